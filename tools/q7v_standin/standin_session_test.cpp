/*
 * Feeds byte chunks to a session and compares replies, recorded payloads and decisions with exact
 * expected values. Most cases are rows of one table: feedAll() plays a row's chunks into a fresh
 * session and splitFrames() takes the collected reply bytes apart again. The last two tests cover
 * bytes that arrive after a close, and standinReply() called directly for each known command word.
 */
#include "tools/q7v_standin/standin_session.h"

#include <gtest/gtest.h>

#include "frontend/command_message.h"
#include "frontend/command_words.h"

namespace q7vc {
namespace {

// Replies are compared as bytes, so the members stand in the sorted order QJsonObject writes them
// in.
const QByteArray kReceived =
    R"({"message":{"infomessage":{"enforcement":"optional","generalvalue":"received"}}})";
const QByteArray kVersionReply =
    R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"2026.1/standin"}}})";
const QByteArray kVersion =
    R"({"version":{"versionfield":{"enforcement":"optional","generalvalue":"default"}}})";
// The session hands on the payload as it arrived, not a re-encoded copy, so a row can expect this
// same text in its received list.
const QByteArray kChange =
    R"({"change":{"-C":{"enforcement":"optional","generalvalue":"default"},)"
    R"("-u":{"enforcement":"required","generalvalue":"alice"}},"messageversion":{"msgversion":"1"}})";
const QByteArray kShutdown = R"({"shutdown":{},"messageversion":{"msgversion":"1"}})";

// The text is pasted in without escaping, so a caller must write a quote inside it as \" the way
// JSON does.
QByteArray infoReply(const QString& text) {
    return R"({"message":{"infomessage":{"enforcement":"optional","generalvalue":")" +
           text.toUtf8() + R"("}}})";
}

QByteArray frame(const QByteArray& payload) {
    return encodeFrame(payload);
}

// Builds a bare four-byte length header, highest byte first, so that a test can send lengths
// encodeFrame() would not be asked for. 0xfffffffb becomes ff ff ff fb, which is -5 when read as a
// signed 32-bit number.
QByteArray rawLength(quint32 length) {
    QByteArray header(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // The shifts are 24, 16, 8 and 0, and the cast keeps the low byte of each result.
        header[i] = static_cast<char>(length >> (24 - 8 * i));
    }
    return header;
}

// Stops at the first result that is not a whole frame; bytes left over at that point fail the
// test, which catches a truncated reply.
std::vector<QByteArray> splitFrames(const QByteArray& bytes) {
    FrameBuffer buffer;
    buffer.append(bytes);
    std::vector<QByteArray> payloads;
    QByteArray payload;
    while (buffer.next(&payload) == FrameBuffer::Next::Frame) {
        payloads.push_back(payload);
    }
    EXPECT_EQ(buffer.buffered(), 0) << "replies must be whole frames";
    return payloads;
}

// The outcome of all chunks together, with the replies already taken out of their frames.
struct Fed {
    std::vector<QByteArray> replies;
    std::vector<QByteArray> received;
    bool close = false;
    bool shutDown = false;
};

// Feeds the chunks one by one and collects what the session decided.
Fed feedAll(StandinSession* session, const std::vector<QByteArray>& chunks) {
    Fed fed;
    QByteArray replies;
    for (const QByteArray& chunk : chunks) {
        const SessionStep step = session->feed(chunk.constData(), chunk.size());
        // Joined over all the steps before splitting, so the check is on the stream as the peer
        // would see it, not on single steps.
        replies += step.replies;
        fed.received.insert(fed.received.end(), step.received.begin(), step.received.end());
        // Looks at the previous chunk's result, before the next line replaces it: a row must not
        // list chunks after the one that closes.
        EXPECT_FALSE(fed.close) << "nothing may follow a close";
        fed.close = step.close;
        fed.shutDown = fed.shutDown || step.shutDown;
        // A close has either a fault with a reason or a shutdown behind it, and a step that stays
        // open has neither.
        EXPECT_EQ(step.close, !step.closeReason.isEmpty() || step.shutDown);
    }
    fed.replies = splitFrames(replies);
    return fed;
}

// One row: the chunks as they arrive, then the unframed replies, the payloads handed on, and the
// final state.
struct SessionCase {
    const char* name;
    std::vector<QByteArray> chunks;
    std::vector<QByteArray> replies;
    std::vector<QByteArray> received;
    bool close;
    bool shutDown;
};

class StandinSessionCaseTest : public ::testing::TestWithParam<SessionCase> {};

TEST_P(StandinSessionCaseTest, RepliesAndDecides) {
    const SessionCase& c = GetParam();
    StandinSession session;
    const Fed fed = feedAll(&session, c.chunks);
    EXPECT_EQ(fed.replies, c.replies);
    EXPECT_EQ(fed.received, c.received);
    EXPECT_EQ(fed.close, c.close);
    EXPECT_EQ(fed.shutDown, c.shutDown);
    // The session's own state must agree with what its last step said.
    EXPECT_EQ(session.closed(), c.close);
}

const QByteArray kUnknown = R"({"frobnicate":{},"messageversion":{"msgversion":"1"}})";
const QByteArray kOnlyVersionTag = R"({"messageversion":{"msgversion":"1"}})";
const QByteArray kTwoCommands = R"({"users":{},"groups":{}})";
// A member that is used in replies is still no command word when it is sent to the service.
const QByteArray kReplyShaped = R"({"message":{}})";
// This is not a raw string: the doubled backslashes leave JSON escapes in the payload, so it
// parses and the name then holds a real line feed and a U+0007. Both must come back as "?", giving
// "fro?b?".
const QByteArray kControlChars = "{\"fro\\nb\\u0007\":{}}";
// Longer than the 60 characters a reply shows.
const QByteArray kLongWord = "{\"" + QByteArray(200, 'w') + "\":{}}";

// The cuts are chosen around the four-byte header. SplitEverywhere sends two header bytes, then
// the other two with one payload byte, then the rest; FrameEndsInTheNextChunk stops the second
// frame after its header and three payload bytes. Rows that close on a fault expect the replies
// and payloads from before it to survive. The last function names each test after its row, so
// names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StandinSessionCaseTest,
    ::testing::Values(
        SessionCase{"Version", {frame(kVersion)}, {kVersionReply}, {kVersion}, false, false},
        SessionCase{"Command", {frame(kChange)}, {kReceived}, {kChange}, false, false},
        SessionCase{"Shutdown", {frame(kShutdown)}, {kReceived}, {kShutdown}, true, true},
        SessionCase{"UnknownWord",
                    {frame(kUnknown)},
                    {infoReply(R"(q7v stand-in: unknown command \"frobnicate\")")},
                    {kUnknown},
                    false,
                    false},
        SessionCase{"NoCommand",
                    {frame(kOnlyVersionTag)},
                    {infoReply("q7v stand-in: the message names no command")},
                    {kOnlyVersionTag},
                    false,
                    false},
        SessionCase{"TwoCommands",
                    {frame(kTwoCommands)},
                    {infoReply("q7v stand-in: the message names 2 commands, not one")},
                    {kTwoCommands},
                    false,
                    false},
        SessionCase{"ReplyShapedMessage",
                    {frame(kReplyShaped)},
                    {infoReply(R"(q7v stand-in: unknown command \"message\")")},
                    {kReplyShaped},
                    false,
                    false},
        SessionCase{"ControlCharactersStayOnOneLine",
                    {frame(kControlChars)},
                    {infoReply(R"(q7v stand-in: unknown command \"fro?b?\")")},
                    {kControlChars},
                    false,
                    false},
        SessionCase{
            "LongWordIsCut",
            {frame(kLongWord)},
            {infoReply(R"(q7v stand-in: unknown command \")" + QString(60, 'w') + R"(...\")")},
            {kLongWord},
            false,
            false},
        SessionCase{"SplitEverywhere",
                    {frame(kVersion).left(2), frame(kVersion).mid(2, 3), frame(kVersion).mid(5)},
                    {kVersionReply},
                    {kVersion},
                    false,
                    false},
        SessionCase{"TwoFramesInOneChunk",
                    {frame(kChange) + frame(kVersion)},
                    {kReceived, kVersionReply},
                    {kChange, kVersion},
                    false,
                    false},
        SessionCase{"FrameEndsInTheNextChunk",
                    {frame(kChange) + frame(kVersion).left(7), frame(kVersion).mid(7)},
                    {kReceived, kVersionReply},
                    {kChange, kVersion},
                    false,
                    false},
        SessionCase{"ZeroLengthCloses", {rawLength(0)}, {}, {}, true, false},
        SessionCase{"NegativeLengthCloses", {rawLength(0xfffffffb)}, {}, {}, true, false},
        SessionCase{
            "OversizedLengthCloses", {rawLength(kMaxFramePayload + 1u)}, {}, {}, true, false},
        SessionCase{"RepliesBeforeABadLength",
                    {frame(kVersion) + rawLength(0) + frame(kVersion)},
                    {kVersionReply},
                    {kVersion},
                    true,
                    false},
        SessionCase{"NotJsonCloses", {frame("not json")}, {}, {}, true, false},
        SessionCase{"JsonArrayCloses", {frame("[1,2]")}, {}, {}, true, false},
        // Only payloads that parsed are handed on for the record.
        SessionCase{"KeepsTheGoodBeforeTheBad",
                    {frame(kVersion) + frame(QByteArray(1000, 'x'))},
                    {kVersionReply},
                    {kVersion},
                    true,
                    false},
        SessionCase{"NothingAfterShutdown",
                    {frame(kShutdown) + frame(kVersion)},
                    {kReceived},
                    {kShutdown},
                    true,
                    true},
        SessionCase{"IncompleteFrameWaits", {frame(kVersion).chopped(1)}, {}, {}, false, false}),
    [](const ::testing::TestParamInfo<SessionCase>& info) { return std::string(info.param.name); });

TEST(StandinSessionTest, IgnoresBytesAfterClosing) {
    StandinSession session;
    const QByteArray bad = rawLength(0);
    // A fatal assertion, because the rest means nothing unless the session has closed.
    ASSERT_TRUE(session.feed(bad.constData(), bad.size()).close);
    // A well-formed frame that an open session would answer, so an empty step can only come from
    // the closed state.
    const QByteArray more = frame(kVersion);
    const SessionStep step = session.feed(more.constData(), more.size());
    EXPECT_TRUE(step.replies.isEmpty());
    EXPECT_TRUE(step.received.empty());
}

// Every reply must read back as the front end reads it.
TEST(StandinSessionTest, EveryCommandWordGetsAReplyTheFrontEndUnderstands) {
    // Walks the live word list, so a newly added command word is covered without a change here.
    for (const QString& word : commandWords()) {
        bool shutDown = false;
        // Passes an empty argument object, since the reply depends on the member's name alone.
        const CommandMessage reply =
            CommandMessage::fromReply(standinReply(QJsonObject{{word, QJsonObject{}}}, &shutDown));
        // Also proves that no other word sets the flag.
        EXPECT_EQ(shutDown, word == "shutdown") << word.toStdString();
        if (word == "version") {
            EXPECT_EQ(reply.name(), "version");
            EXPECT_EQ(reply.argumentValue("versionfield", kGeneralValue).toString(),
                      kStandinVersion);
        } else {
            EXPECT_EQ(reply.name(), "message") << word.toStdString();
            EXPECT_EQ(reply.argumentValue("infomessage", kGeneralValue).toString(), "received")
                << word.toStdString();
        }
    }
}

}  // namespace
}  // namespace q7vc
