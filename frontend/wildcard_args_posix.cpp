// Directory listing for wildcard expansion on POSIX.
#include <dirent.h>

#include <algorithm>
#include <memory>

#include "frontend/wildcard_args.h"

namespace q7vc {

std::vector<std::string> listDirectory(const std::string& directory) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory.c_str()), closedir);
    if (!dir) {
        return names;
    }
    while (const dirent* entry = readdir(dir.get())) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") {
            names.push_back(name);
        }
    }
    // readdir order is arbitrary; byte order matches what a shell would give.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace q7vc
