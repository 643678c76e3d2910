/*
 * Makes a command, or this process's own standard streams, the peer of a connection. Connect takes
 * the command line from parser_, splits it into words, starts the command on two pipes and hands
 * their descriptors to a NetStdioTransport; Accept needs no earlier Connect and starts nothing.
 * The command is held by command_ and the transport at once, so whichever lets go last runs the
 * bounded wait set up in NewCommand.
 */
#include "net/net_stdio_end_point.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "files/command_line.h"
#include "files/command_line_words.h"
#include "files/command_runner.h"
#include "net/net_stdio_transport.h"
#include "net/socket_calls.h"
#include "net/stdio_calls.h"
#include "support/errors/error_info.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

constexpr int kExitWaitMs = 5000;

// A runner that, once nobody holds it, waits for its command a bounded
// time instead of without end.
std::shared_ptr<CommandRunner> NewCommand() {
    return std::shared_ptr<CommandRunner>(new CommandRunner(), [](CommandRunner* runner) {
        runner->StopChild(NetStdioEndPoint::ExitWaitMs());
        delete runner;
    });
}

}  // namespace

NetStdioEndPoint::NetStdioEndPoint(bool jsh) : rsh_(!jsh) {
    // Sends to a command that has gone must fail, not end this process.
    SocketLibraryStart();
    address_.AppendText("unknown");
}

NetStdioEndPoint::~NetStdioEndPoint() = default;

int NetStdioEndPoint::ExitWaitMs() {
    // Widened to 64 bits before the multiplication, so that a large setting cannot overflow. A
    // setting of 1 gives 1000 ms, while 0, a negative value and 10 give 5000.
    const int64_t maxwait = int64_t{TunableValue(TunNetMaxwait)} * 1000;
    return maxwait > 0 && maxwait < kExitWaitMs ? static_cast<int>(maxwait) : kExitWaitMs;
}

const StrPtr* NetStdioEndPoint::GetAddress(int) {
    return &address_;
}

const StrPtr* NetStdioEndPoint::GetHost() {
    host_.Reset();
    return &host_;
}

void NetStdioEndPoint::Listen(ErrorInfo*) {
    listener_ = true;
    StdioIgnoreInterrupts();
}

void NetStdioEndPoint::BuildCommand(const StrPtr& text, CommandLine* out) {
    std::vector<std::string> words;
    SplitCommandLine(text, &words);
    for (const std::string& word : words) {
        out->AddWord(word);
    }
}

NetTransport* NetStdioEndPoint::Connect(ErrorInfo* e) {
    const StrPtr& text = parser_.Host();
    if (TunableValue(DebugNet) >= 1) {
        TracePrint("NetStdioEndPoint: cmd='%s'\n", text.Chars());
    }
    CommandLine command;
    BuildCommand(text, &command);
    // A command of an earlier connect is let go of first.
    command_.reset();
    std::shared_ptr<CommandRunner> runner = NewCommand();
    int descriptors[2] = {-1, -1};
    const int flags =
        CommandRunner::StartOwnErrorStream | (rsh_ ? CommandRunner::StartRemoteShell : 0);
    runner->StartPiped(command, flags, descriptors, e);
    // The start is judged by its descriptors: unless both were filled in there is no transport,
    // command_ stays empty and the local runner is released on return.
    if (descriptors[0] < 0 || descriptors[1] < 0) {
        return nullptr;
    }
    // Copied before the move below, so that the endpoint and the transport each hold a share.
    command_ = runner;
    return new NetStdioTransport(descriptors[0], descriptors[1], false, std::move(runner));
}

NetTransport* NetStdioEndPoint::Accept(KeepAlive*, ErrorInfo* e) {
    int input = -1;
    int output = -1;
    const int rc = StdioTakeStandardStreams(&input, &output);
    if (rc != 0) {
        e->SetSystemError("dup", "stdio", rc);
        return nullptr;
    }
    return new NetStdioTransport(input, output, true);
}
