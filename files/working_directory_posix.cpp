/*
 * Reads the current path from the system, and compares directories by device and inode, so two
 * spellings of one directory count as equal.
 */
#include "files/working_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "support/strings/str_buf.h"

bool ProcessWorkingDirectory(StrBuf* out) {
    out->Reset();
    std::vector<char> buffer(512);
    while (!getcwd(buffer.data(), buffer.size())) {
        // Only ERANGE means the buffer was too small; it doubles from 512 up to 65536, past which
        // the call fails.
        if (errno != ERANGE || buffer.size() >= 65536) {
            return false;
        }
        buffer.resize(buffer.size() * 2);
    }
    out->AppendText(buffer.data());
    return true;
}

bool NamesWorkingDirectory(const char* path) {
    if (path == nullptr || path[0] != '/') {
        return false;
    }
    struct stat named;
    struct stat current;
    return stat(path, &named) == 0 && stat(".", &current) == 0 && S_ISDIR(named.st_mode) &&
           named.st_dev == current.st_dev && named.st_ino == current.st_ino;
}
