// Bytes from the GUI service: split into frames in pieces of varying size,
// each payload read as a reply, as the front end's client does.
#include <cstddef>
#include <cstdint>

#include "frontend/command_message.h"
#include "frontend/service_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the piece size, so that splits are explored too.
    const size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;

    q7vc::FrameBuffer buffer;
    for (size_t at = 0; at < length; at += piece) {
        buffer.append(bytes + at, static_cast<qsizetype>(std::min(piece, length - at)));
        QByteArray payload;
        for (q7vc::FrameBuffer::Next next;
             (next = buffer.next(&payload)) != q7vc::FrameBuffer::Next::NeedMore;) {
            if (next != q7vc::FrameBuffer::Next::Frame) {
                continue;
            }
            const q7vc::CommandMessage reply = q7vc::CommandMessage::fromReply(payload);
            reply.argumentValue(QStringLiteral("infomessage"), q7vc::kGeneralValue).toString();
            reply.argumentValue(QStringLiteral("versionfield"), q7vc::kGeneralValue).toString();
            reply.hasMissingArgument();
        }
    }
    // The whole input as one payload as well.
    q7vc::CommandMessage::fromReply(QByteArray(bytes, static_cast<int>(length))).toJson();
    return 0;
}
