#pragma once
// Platform operations the service launcher needs: where the running program
// lives, and starting a program detached from this one.

#include <string>
#include <vector>

namespace q7vc {

// Full path of the running executable; false when it cannot be found.
bool ownExecutablePath(std::string* path);

// Starts `program` with `arguments` (arguments[0] is the program's own name)
// as a detached process in a session of its own, with its standard streams
// on the null device and no other inherited descriptors. Never waits for it.
// `searchPath`: a program without "/" is looked up in PATH only.
// True when the process was created.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments,
                   bool searchPath);

}  // namespace q7vc
