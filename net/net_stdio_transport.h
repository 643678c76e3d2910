#pragma once
// A connection over two descriptors: the pipes to a command this process
// started (the connecting side), or this process's own standard input and
// output (the accepting side, a server started per connection). Reads and
// writes block; with an interrupt check a read waits in steps of the check's
// interval and gives up when the check says so. The started command, when
// there is one, is shared with its endpoint: once both are done with it,
// it is given a bounded time to end after seeing the end of its input.

#include <memory>

#include "net/net_transport.h"
#include "support/strings/str_buf.h"

class CommandRunner;

class NetStdioTransport : public NetTransport {
public:
    // Takes over both descriptors (they may be the same one).
    NetStdioTransport(int readFd, int writeFd, bool accepted,
                      std::shared_ptr<CommandRunner> command = nullptr);
    ~NetStdioTransport() override;  // closes
    NetStdioTransport(const NetStdioTransport&) = delete;
    NetStdioTransport& operator=(const NetStdioTransport&) = delete;

    int IsAlive() override;

    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetPeerAddress(int flags) override;
    bool IsAccepted() override { return accepted_; }

    void SendBytes(const char* data, int length, ErrorInfo* e) override;
    int ReceiveBytes(char* buffer, int length, ErrorInfo* e) override;
    // Closes both descriptors, so that the command sees the end of its
    // input, and lets go of the command.
    void Close() override;

    void SetInterruptCheck(KeepAlive* check) override { check_ = check; }
    int SendCapacity() override { return kCapacity; }
    int ReceiveCapacity() override { return kCapacity; }

    int SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) override;

private:
    // What the capacities answer, and what the server is told as its
    // buffer sizes.
    static constexpr int kCapacity = 2048;

    // Waits for input while asking the check; false when the read must not
    // follow (e holds why).
    bool AwaitInput(ErrorInfo* e);

    bool accepted_;
    int readFd_;
    int writeFd_;
    KeepAlive* check_ = nullptr;  // not owned
    StrBuf address_;
    std::shared_ptr<CommandRunner> command_;
};
