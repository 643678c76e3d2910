// Feeds arbitrary bytes to the stand-in service's connection logic, once
// whole and once cut in three pieces, and checks that both give the same
// replies and decisions and that every reply is a well-formed frame.
//
// Input layout: two bytes choosing the cut points, then the byte stream.
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "frontend/service_frame.h"
#include "tools/q7v_standin/standin_session.h"

namespace {

struct Outcome {
    QByteArray replies;
    std::vector<QByteArray> received;
    bool close = false;
    bool shutDown = false;
};

Outcome feedPieces(const char* data, const std::vector<size_t>& cuts) {
    q7vc::StandinSession session;
    Outcome outcome;
    size_t start = 0;
    for (size_t end : cuts) {
        const q7vc::SessionStep step =
            session.feed(data + start, static_cast<qsizetype>(end - start));
        if (outcome.close && (!step.replies.isEmpty() || !step.received.empty())) {
            std::abort();  // nothing may come after a close
        }
        outcome.replies += step.replies;
        outcome.received.insert(outcome.received.end(), step.received.begin(), step.received.end());
        outcome.close = outcome.close || step.close;
        outcome.shutDown = outcome.shutDown || step.shutDown;
        start = end;
    }
    return outcome;
}

// Every reply is one frame holding a JSON object with a single member,
// "message" or "version", whose text has no line break.
void checkReplies(const QByteArray& replies) {
    q7vc::FrameBuffer buffer;
    buffer.append(replies);
    QByteArray payload;
    while (buffer.next(&payload) == q7vc::FrameBuffer::Next::Frame) {
        const QJsonObject reply = QJsonDocument::fromJson(payload).object();
        if (reply.size() != 1 || (!reply.contains("message") && !reply.contains("version"))) {
            std::abort();
        }
        if (payload.contains('\n')) {
            std::abort();
        }
    }
    if (buffer.buffered() != 0) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const char* stream = reinterpret_cast<const char*>(data) + 2;
    const size_t n = size - 2;
    const size_t cut1 = n * data[0] / 255;
    const size_t cut2 = cut1 + (n - cut1) * data[1] / 255;

    const Outcome whole = feedPieces(stream, {n});
    const Outcome pieces = feedPieces(stream, {cut1, cut2, n});
    if (whole.replies != pieces.replies || whole.received != pieces.received ||
        whole.close != pieces.close || whole.shutDown != pieces.shutDown) {
        std::abort();
    }
    if (whole.shutDown && !whole.close) {
        std::abort();
    }
    checkReplies(whole.replies);
    return 0;
}
