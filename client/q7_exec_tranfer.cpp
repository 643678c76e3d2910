/*
 * Starts up to count copies of one command side by side, then waits for them in the order they
 * were started. An error in e stops further starts and decides the result, so e must arrive
 * without one.
 */
#include "client/q7_exec_tranfer.h"

#include <memory>
#include <vector>

#include "files/command_line.h"
#include "files/command_runner.h"
#include "files/file_ops.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"

bool Q7ExecTranfer::Run(const CommandLine& command, int count, ErrorInfo* e) {
    std::vector<std::unique_ptr<CommandRunner>> children;
    for (int i = 0; i < count && !e->Failed(); ++i) {
        children.emplace_back(new CommandRunner);
        // The -1 marks a descriptor that was not filled in, which the loop below skips.
        int descriptors[2] = {-1, -1};
        children.back()->StartPiped(
            command, CommandRunner::StartNoOutputPipe | CommandRunner::StartOwnErrorStream,
            descriptors, e);
        // The children read nothing from here.
        for (int fd : descriptors) {
            if (fd >= 0) {
                FileOps::Close(fd, StrPtr(), nullptr);
            }
        }
    }
    // Every child started is waited for, even after a failure.
    for (const std::unique_ptr<CommandRunner>& child : children) {
        const int code = child->WaitForExit();
        // The first error is kept: a later non-zero exit code does not replace it.
        if (code != 0 && !e->Failed()) {
            e->SetMessage(MsgAdHoc::TransferFailed);
        }
    }
    return !e->Failed();
}
