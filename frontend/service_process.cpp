#include "frontend/service_process.h"

#include "files/command_line.h"
#include "files/command_runner.h"
#include "support/errors/error_info.h"

namespace q7vc {

bool startDetached(const std::vector<std::string>& arguments, bool searchPath) {
    CommandLine command;
    for (const std::string& argument : arguments) {
        command.AddWord(argument);
    }
    // A failed start is reported by the caller's own means (the connection
    // time-out), so the error text is not used.
    ErrorInfo e;
    return CommandRunner::StartDetached(command, searchPath, &e);
}

}  // namespace q7vc
