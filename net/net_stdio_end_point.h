#pragma once
// The endpoint of the command kinds ("rsh", "jsh", which behave the same):
// the address is a command line. Connect starts the command, split into
// words by the Windows run-time rules and started without a shell (program
// names searched in PATH only), in a session of its own, with its standard
// input and output on two pipes and its standard error on ours; the pipes
// become the transport. Accept makes a transport of this process's own
// standard input and output, for a server started per connection.
//
// The started command belongs to the endpoint and its transport together.
// When both have let go of it (the transport closed, the endpoint gone or
// connecting again) it is waited for a bounded time (ExitWaitMs) after
// seeing the end of its input, then asked to stop (SIGTERM), and after as
// long again ended (SIGKILL).

#include <memory>

#include "net/net_end_point.h"
#include "support/strings/str_buf.h"

class CommandLine;
class CommandRunner;

class NetStdioEndPoint : public NetEndPoint {
public:
    explicit NetStdioEndPoint(bool jsh);
    ~NetStdioEndPoint() override;

    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetHost() override;
    bool IsListener() override { return listener_; }

    // Marks the endpoint as the accepting side; this process then ignores
    // interrupts (SIGINT).
    void Listen(ErrorInfo* e) override;
    void CheckListen(ErrorInfo*) override {}
    bool DiffersFromPort(const char*) override { return false; }
    void CloseListener() override {}
    NetTransport* Connect(ErrorInfo* e) override;
    NetTransport* Accept(KeepAlive* keepAlive, ErrorInfo* e) override;
    bool IsPipeEndPoint() override { return true; }

    // The program and its arguments of a command line, as Connect starts
    // them.
    static void BuildCommand(const StrPtr& text, CommandLine* out);

    // How long the command is given to end at each step: 5 s, or
    // "net.maxwait" when that is shorter.
    static int ExitWaitMs();

private:
    bool listener_ = false;
    bool rsh_;
    StrBuf address_;
    StrBuf host_;
    std::shared_ptr<CommandRunner> command_;
};
