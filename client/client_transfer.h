#pragma once
// A parallel transfer ("client-ReceiveFiles"): the server asks the client to
// start several copies of a transfer program that fetch files over their
// own connections. ClientTransfer is what runs them; Q7ExecTranfer (spelt
// so) runs local child processes.

class CommandLine;
class ErrorInfo;

class ClientTransfer {
public:
    // The most children one request may start; a server asking for more
    // gets an error and none is started (the error's text names it too).
    static constexpr int kMaxChildren = 32;

    virtual ~ClientTransfer() = default;

    // Runs count copies of command and waits for all of them. False, with
    // the failure in e, when one could not start or ended with an error.
    virtual bool Run(const CommandLine& command, int count, ErrorInfo* e) = 0;
};
