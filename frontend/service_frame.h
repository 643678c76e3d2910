#pragma once
// Frames on the GUI service connection: a 4-byte big-endian signed payload
// length, then the payload (compact UTF-8 JSON). Used by both ends.

#include <QByteArray>
#include <QtGlobal>

namespace q7vc {

// Longest payload either end accepts. A length above it is never allocated.
constexpr qint32 kMaxFramePayload = 64 * 1024 * 1024;
constexpr int kFrameHeaderSize = 4;

// The 4-byte big-endian length of a payload of `size` bytes.
QByteArray encodeFrameLength(qint32 size);

// Header and payload in one buffer.
QByteArray encodeFrame(const QByteArray& payload);

// Collects bytes as they arrive and hands out whole frames from the front.
// Bytes stay buffered until a frame is complete, so a frame may arrive in any
// number of pieces.
class FrameBuffer {
public:
    enum class Next {
        Frame,      // *payload holds the next frame's payload
        NeedMore,   // fewer bytes than the next header or payload
        BadLength,  // the next length is <= 0 or above kMaxFramePayload; its
                    // 4 bytes have been removed, *badLength holds it
    };

    void append(const QByteArray& bytes);
    void append(const char* data, qsizetype size);

    Next next(QByteArray* payload, qint32* badLength = nullptr);

    // Bytes received and not yet handed out.
    qsizetype buffered() const { return data_.size() - start_; }

private:
    void consume(qsizetype count);

    QByteArray data_;
    qsizetype start_ = 0;  // first byte not yet handed out
};

}  // namespace q7vc
