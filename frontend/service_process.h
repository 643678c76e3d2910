#pragma once
// Platform operations the service launcher needs: where the running program
// lives, and starting a program detached from this one.

#include <string>
#include <vector>

namespace q7vc {

// Full path of the running executable; false when it cannot be found.
bool ownExecutablePath(std::string* path);

// Starts the program named by arguments[0] with those arguments as a
// detached process in a session of its own, with its standard streams on
// the null device and no other inherited descriptors, through the client
// library's command runner. Never waits for it. `searchPath`: a program
// without "/" is looked up in PATH only. True when the process was created.
bool startDetached(const std::vector<std::string>& arguments, bool searchPath);

}  // namespace q7vc
