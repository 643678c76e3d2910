/*
 * Finds the running program through the link /proc/self/exe, doubling the buffer until the path
 * fits.
 */
#include <sys/types.h>
#include <unistd.h>

#include "frontend/service_process.h"

namespace q7vc {

bool ownExecutablePath(std::string* path) {
    std::string buffer(256, '\0');
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            return false;
        }
        // readlink cuts a long path without an error, so a completely filled buffer counts as too
        // small.
        if (static_cast<size_t>(n) < buffer.size()) {
            buffer.resize(static_cast<size_t>(n));
            *path = buffer;
            return true;
        }
        if (buffer.size() >= 65536) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace q7vc
