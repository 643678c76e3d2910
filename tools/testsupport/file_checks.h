#pragma once
// Small checks tests make on files they did not write themselves.

#include <sys/types.h>

#include <string>
#include <vector>

namespace q7vc::testsupport {

// The whole content of a file; empty when it cannot be read.
std::string ReadFile(const std::string& path);

// Whether a directory entry of that name exists (a dangling link counts).
bool PathExists(const std::string& path);

// The permission bits of a file (following links); 0 when it does not exist.
mode_t ModeOf(const std::string& path);

// The names in a directory, sorted, without "." and ".."; empty when it
// cannot be read.
std::vector<std::string> DirEntries(const std::string& dir);

}  // namespace q7vc::testsupport
