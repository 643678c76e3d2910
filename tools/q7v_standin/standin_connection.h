#pragma once
// One client connection of the stand-in GUI service: a non-blocking socket,
// its StandinSession (with its own frame buffer), the replies not yet written
// and the time of its last progress, which its idle limit counts from.

#include <QByteArray>
#include <chrono>
#include <vector>

#include "tools/q7v_standin/standin_fd.h"
#include "tools/q7v_standin/standin_session.h"

namespace q7vc {

class StandinConnection {
public:
    using Clock = std::chrono::steady_clock;

    // `socket` must be non-blocking.
    StandinConnection(StandinFd socket, Clock::time_point now);

    int fd() const { return socket_.get(); }

    // What to wait for: writability while replies wait (nothing more is read
    // meanwhile, so a peer that does not read cannot make them pile up),
    // otherwise readability until the session has closed.
    short pollEvents() const;

    // Reads what has arrived and queues the replies; writePending sends
    // them, so that the caller can record the payloads (appended to
    // *received when they parsed) before any reply goes out.
    void readAvailable(Clock::time_point now, std::vector<QByteArray>* received);

    // Writes what the socket takes of the waiting replies.
    void writePending(Clock::time_point now);

    // The peer went away, a write failed, or the session closed and its
    // replies are out.
    bool finished() const;

    // A shutdown message arrived; its reply may still be waiting.
    bool shutDownAsked() const { return shutDown_; }

    // Writes the waiting replies, blocking up to timeoutSeconds.
    void flushBeforeExit(int timeoutSeconds);

    Clock::time_point lastActivity() const { return lastActivity_; }

    // Why the session closed the connection, when it did so for a fault.
    const QString& closeReason() const { return closeReason_; }

private:
    StandinFd socket_;
    StandinSession session_;
    QByteArray outbox_;
    Clock::time_point lastActivity_;
    bool broken_ = false;  // closed by the peer or failed
    bool shutDown_ = false;
    QString closeReason_;
};

}  // namespace q7vc
