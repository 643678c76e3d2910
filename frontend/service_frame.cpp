/*
 * Turns payloads into length-prefixed frames and a received byte stream back into payloads.
 * FrameBuffer appends at the end of data_ and reads at start_, which consume() moves forward.
 * Callers repeat next() until it returns NeedMore, since one append() may complete several frames.
 */
#include "frontend/service_frame.h"

#include <QtEndian>

namespace q7vc {

QByteArray encodeFrameLength(qint32 size) {
    QByteArray header(kFrameHeaderSize, '\0');
    qToBigEndian<qint32>(size, header.data());
    return header;
}

QByteArray encodeFrame(const QByteArray& payload) {
    return encodeFrameLength(static_cast<qint32>(payload.size())) + payload;
}

void FrameBuffer::append(const QByteArray& bytes) {
    append(bytes.constData(), bytes.size());
}

void FrameBuffer::append(const char* data, qsizetype size) {
    if (start_ > 0 && start_ == data_.size()) {
        data_.clear();
        start_ = 0;
    }
    data_.append(data, static_cast<int>(size));
}

FrameBuffer::Next FrameBuffer::next(QByteArray* payload, qint32* badLength) {
    if (buffered() < kFrameHeaderSize) {
        return Next::NeedMore;
    }
    const qint32 length = qFromBigEndian<qint32>(data_.constData() + start_);
    if (length <= 0 || length > kMaxFramePayload) {
        // Only the header goes, so the following call reads the bytes after it as a new header.
        consume(kFrameHeaderSize);
        if (badLength) {
            *badLength = length;
        }
        return Next::BadLength;
    }
    // The header stays buffered and is read again on the next call.
    if (buffered() - kFrameHeaderSize < length) {
        return Next::NeedMore;
    }
    *payload = data_.mid(static_cast<int>(start_ + kFrameHeaderSize), length);
    consume(kFrameHeaderSize + length);
    return Next::Frame;
}

void FrameBuffer::consume(qsizetype count) {
    start_ += count;
    // Drop handed-out bytes once they make up most of the buffer, so that a
    // long stream of small frames neither grows the buffer nor copies it often.
    if (start_ == data_.size()) {
        data_.clear();
        start_ = 0;
    } else if (start_ > 4096 && start_ * 2 > data_.size()) {
        // With 5000 of 9000 bytes handed out, 10000 > 9000 holds and the remaining 4000 move to
        // the front.
        data_.remove(0, static_cast<int>(start_));
        start_ = 0;
    }
}

}  // namespace q7vc
