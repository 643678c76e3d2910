#pragma once
// The stand-in GUI service's side of one connection, without sockets: bytes
// in, reply frames and decisions out. Kept socket-free so that it can be unit
// tested and fuzzed.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <vector>

#include "frontend/service_frame.h"

namespace q7vc {

// The version text the stand-in reports.
extern const char kStandinVersion[];

// What to do after a piece of the connection's byte stream.
struct SessionStep {
    // Payloads that parsed as JSON objects, in arrival order; bytes that did
    // not parse are never handed on (they are not worth recording).
    std::vector<QByteArray> received;
    QByteArray replies;     // frames to write back, in order
    bool close = false;     // close the connection after the replies
    bool shutDown = false;  // and then stop the service
    QString closeReason;    // why, when closing for a fault
};

class StandinSession {
public:
    // Takes the next bytes of the stream. Once a step has said close, the
    // session is over and further bytes are ignored.
    SessionStep feed(const char* data, qsizetype size);

    bool closed() const { return closed_; }

private:
    void handlePayload(const QByteArray& payload, SessionStep* step);

    FrameBuffer buffer_;
    bool closed_ = false;
};

// The reply payload to one received message; sets *shutDown for "shutdown".
QByteArray standinReply(const QJsonObject& message, bool* shutDown);

}  // namespace q7vc
