/*
 * Checks the encoding against literal bytes and drives FrameBuffer as a receiver would, appending
 * a piece and then calling next() until it needs more. Good frames and bad lengths share one
 * stream, which shows that a bad length costs only its own 4 bytes.
 */
#include "frontend/service_frame.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace q7vc {
namespace {

QByteArray header(qint32 length) {
    return encodeFrameLength(length);
}

TEST(ServiceFrameTest, LengthIsBigEndianSigned) {
    // The size 7 is needed because the leading zero bytes would otherwise end the string. The
    // literal is split because "abc" would be read as further hex digits of \x03.
    EXPECT_EQ(encodeFrame("abc"), QByteArray("\0\0\0\x03"
                                             "abc",
                                             7));
    EXPECT_EQ(header(0x01020304), QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_EQ(header(-1), QByteArray("\xff\xff\xff\xff", 4));
}

// Feeding a stream byte by byte must give the same frames as feeding it whole.
TEST(ServiceFrameTest, FramesSurviveAnySplit) {
    const QByteArray stream = encodeFrame("first") + header(0) + encodeFrame("second") +
                              header(-7) + header(kMaxFramePayload + 1) + encodeFrame("x");
    // The stream has 36 bytes: pieces of 1 to 5 cut through headers and payloads, and 1000
    // delivers it whole.
    for (int piece : {1, 2, 3, 5, 1000}) {
        SCOPED_TRACE(piece);
        FrameBuffer buffer;
        QStringList seen;
        for (int at = 0; at < stream.size(); at += piece) {
            buffer.append(stream.mid(at, piece));
            QByteArray payload;
            qint32 bad = 0;
            for (FrameBuffer::Next n;
                 (n = buffer.next(&payload, &bad)) != FrameBuffer::Next::NeedMore;) {
                seen << (n == FrameBuffer::Next::Frame ? QString::fromUtf8(payload)
                                                       : QString("bad %1").arg(bad));
            }
        }
        EXPECT_EQ(seen, (QStringList{"first", "bad 0", "second", "bad -7",
                                     QString("bad %1").arg(kMaxFramePayload + 1), "x"}));
        EXPECT_EQ(buffer.buffered(), 0);
    }
}

TEST(ServiceFrameTest, LargestFrameWaitsForItsBytes) {
    FrameBuffer buffer;
    buffer.append(header(kMaxFramePayload) + QByteArray(10, 'a'));
    QByteArray payload;
    EXPECT_EQ(buffer.next(&payload), FrameBuffer::Next::NeedMore);
    // 4 header bytes and 10 payload bytes: NeedMore must consume nothing.
    EXPECT_EQ(buffer.buffered(), 14);
}

}  // namespace
}  // namespace q7vc
