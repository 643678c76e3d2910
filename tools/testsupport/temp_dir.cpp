/*
 * Makes a uniquely named directory, creates files and directories below it on request, and deletes
 * the whole tree on destruction. Names are checked before anything is created for them, and
 * missing parent directories are made on the way.
 */
#include "tools/testsupport/temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace q7vc::testsupport {

namespace {

// Names stay inside the directory: relative, no empty and no ".." parts.
bool isSafeRelativeName(const std::string& name) {
    // An embedded zero byte would cut the path short in the system calls.
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string::npos) {
        return false;
    }
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) {
            end = name.size();
        }
        const std::string part = name.substr(start, end - start);
        // Compares whole parts, so "a..b" passes while "a/../b" is refused.
        if (part == "..") {
            return false;
        }
        start = end + 1;
    }
    return true;
}

bool makeDirs(const std::string& path) {
    // Starts at 1 to skip a leading slash. "/tmp/x/a" creates "/tmp", "/tmp/x" and "/tmp/x/a" in
    // turn, and those that exist are accepted.
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) {
            return false;
        }
        if (slash == std::string::npos) {
            return true;
        }
    }
}

int removeEntry(const char* path, const struct stat*, int, FTW*) {
    // Removes files and empty directories alike; a nonzero result ends the walk.
    return std::remove(path);
}

}  // namespace

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base ? base : "/tmp");
    pattern += "/q7vc-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so it needs a writable, zero-terminated
    // buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data())) {
        path_ = buf.data();
    }
}

TempDir::~TempDir() {
    if (ok()) {
        // Depth first, without following symbolic links out of the directory.
        nftw(path_.c_str(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
}

std::string TempDir::filePath(const std::string& name) const {
    return path_ + "/" + name;
}

bool TempDir::writeFile(const std::string& name, const std::string& content) const {
    if (!ok() || !isSafeRelativeName(name)) {
        return false;
    }
    const std::string path = filePath(name);
    const size_t slash = path.rfind('/');
    if (!makeDirs(path.substr(0, slash))) {
        return false;
    }
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Closing flushes buffered data, so the check comes afterwards to catch late write errors.
    file.close();
    return !file.fail();
}

bool TempDir::makeDir(const std::string& name) const {
    return ok() && isSafeRelativeName(name) && makeDirs(filePath(name));
}

}  // namespace q7vc::testsupport
