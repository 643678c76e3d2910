// The "rpc" trace lines of both message buffers: plain, big, truncated and
// hidden values, open values traced when closed, and received secrets
// masked by the function of the whole message.

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_send_buffer.h"
#include "support/errors/error_info.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/trace_sink.h"
#include "support/tunables/tunable_table.h"

namespace {

// 110 bytes: 40 with a tab, DEL and a byte above 127 among them, then 70.
const std::string kBig =
    "ab\tc" + std::string(1, '\x7f') + "d\xe9" + std::string(33, 'e') + std::string(70, 'z');
// Holds the first 40 bytes of kBig with the tab and DEL escaped and the byte above 127 unchanged;
// the 70 z are cut off. The run of e is a separate string because e is a hex digit and would
// otherwise be read as part of the \xe9 escape.
const std::string kBigTruncated = "<truncated> ab%09c%7Fd\xe9" + std::string(33, 'e');

// Runs the action at the given "rpc" level and returns what it traced. Pending is added to Flushed
// so that text without a closing newline would show up as a difference too.
std::string Traced(int level, const std::function<void()>& action) {
    const int32_t saved = ThreadDebugLevel(DebugRpc);
    SetThreadDebugLevel(DebugRpc, level);
    TraceCaptureSink sink;
    {
        const ScopedTraceSink scope(&sink);
        action();
    }
    SetThreadDebugLevel(DebugRpc, saved);
    return sink.Flushed() + sink.Pending();
}

// Passes the size explicitly, so a value with an embedded NUL is stored whole even though its
// trace line stops at the NUL.
void Add(RpcSendBuffer& send, const char* name, const std::string& value) {
    send.AddVariable(name, value.data(), static_cast<int32_t>(value.size()));
}

struct SendCase {
    const char* what;
    int level;
    std::function<void(RpcSendBuffer&)> build;
    std::string trace;
};

TEST(RpcBufferTrace, SendBufferLines) {
    // The size limit lies between 109 bytes, shown in full, and 110, shown as <big>. Only at level
    // 9 does the start of a big value appear.
    const SendCase cases[] = {
        {"plain", 3, [](RpcSendBuffer& s) { Add(s, "func", "flush2"); },
         "RpcSendBuffer func = flush2\n"},
        {"below level 3", 2, [](RpcSendBuffer& s) { Add(s, "func", "flush2"); }, ""},
        {"up to the first NUL", 3, [](RpcSendBuffer& s) { Add(s, "v", std::string("a\0b", 3)); },
         "RpcSendBuffer v = a\n"},
        {"positional", 3, [](RpcSendBuffer& s) { Add(s, "", "p"); }, "RpcSendBuffer  = p\n"},
        {"109 bytes shown", 3, [](RpcSendBuffer& s) { Add(s, "data", std::string(109, 'x')); },
         "RpcSendBuffer data = " + std::string(109, 'x') + "\n"},
        {"110 bytes big", 3, [](RpcSendBuffer& s) { Add(s, "data", kBig); },
         "RpcSendBuffer data = <big>\n"},
        {"big at 8", 8, [](RpcSendBuffer& s) { Add(s, "data", kBig); },
         "RpcSendBuffer data = <big>\n"},
        {"truncated at 9", 9, [](RpcSendBuffer& s) { Add(s, "data", kBig); },
         "RpcSendBuffer data = " + kBigTruncated + "\n"},
        {"secret variable", 9,
         [](RpcSendBuffer& s) {
             // Hiding goes before the size rules: the 110-byte token stays hidden at level 9,
             // where an ordinary value of that size would be shown truncated. The user added
             // afterwards is shown, so the secrecy belongs to the single variable.
             s.AddSecretVariable("data", "pw", 2);
             s.AddSecretVariable(StrPtr("token", 5), kBig.data(), 110);
             Add(s, "user", "bob");
         },
         "RpcSendBuffer data = <hidden>\nRpcSendBuffer token = <hidden>\n"
         "RpcSendBuffer user = bob\n"},
        {"sensitive until cleared", 3,
         [](RpcSendBuffer& s) {
             // The mark covers later variables, including one written through OpenValue, until
             // Clear. The same token is then shown in plain text, so a sensitive message must be
             // marked anew after each Clear.
             s.MarkSensitive();
             Add(s, "token", "4F2A");
             s.OpenValue("data");
             s.Body().AppendText("secret");
             s.CloseValue();
             s.Clear();
             Add(s, "token", "4F2A");
         },
         "RpcSendBuffer token = <hidden>\nRpcSendBuffer data = <hidden>\n"
         "RpcSendBuffer token = 4F2A\n"},
        {"open value at its close", 3,
         [](RpcSendBuffer& s) {
             // The value's text is unknown until it is closed. Adding func closes it, which is why
             // the data line comes out before the func line.
             s.OpenValue("data");
             s.Body().AppendText("hello");
             Add(s, "func", "f");
             s.OpenValue("big");
             s.Body().AppendText(kBig.data(), 110);
             s.CloseValue();
         },
         "RpcSendBuffer data = hello\nRpcSendBuffer func = f\nRpcSendBuffer big = <big>\n"},
    };
    for (const SendCase& c : cases) {
        RpcSendBuffer send;
        // The variables are added inside Traced because the send buffer traces while it is being
        // built.
        EXPECT_EQ(Traced(c.level, [&] { c.build(send); }), c.trace) << c.what;
    }
}

struct RecvCase {
    const char* what;
    int level;
    std::function<void(RpcSendBuffer&)> build;
    std::string trace;
};

TEST(RpcBufferTrace, ReceiveBufferLinesMaskSecrets) {
    const RecvCase cases[] = {
        {"ticket of client-SetPassword", 3,
         [](RpcSendBuffer& s) {
             // data comes before func here and must still be hidden, so the parser has to know the
             // function before it traces the first variable.
             Add(s, "data", "ABCDEF0123");
             Add(s, "user", "bob");
             Add(s, "func", "client-SetPassword");
         },
         "RpcRecvBuffer data = <hidden>\nRpcRecvBuffer user = bob\n"
         "RpcRecvBuffer func = client-SetPassword\n"},
        {"challenge of client-Crypto", 9,
         [](RpcSendBuffer& s) {
             // Both tokens are hidden even at level 9 and even when big, while confirm in the same
             // message stays readable.
             Add(s, "func", "client-Crypto");
             Add(s, "token", "1234");
             Add(s, "token2", kBig);
             Add(s, "confirm", "dm-Login");
         },
         "RpcRecvBuffer func = client-Crypto\nRpcRecvBuffer token = <hidden>\n"
         "RpcRecvBuffer token2 = <hidden>\nRpcRecvBuffer confirm = dm-Login\n"},
        {"other functions shown", 3,
         [](RpcSendBuffer& s) {
             // The names data and token are masked in the cases above but shown here: the function
             // decides, not the name alone.
             Add(s, "func", "client-OutputInfo");
             Add(s, "data", "text");
             Add(s, "token", "t");
             Add(s, "", "p");
         },
         "RpcRecvBuffer func = client-OutputInfo\nRpcRecvBuffer data = text\n"
         "RpcRecvBuffer token = t\nRpcRecvBuffer  = p\n"},
        {"big", 3, [](RpcSendBuffer& s) { Add(s, "data", kBig); }, "RpcRecvBuffer data = <big>\n"},
        {"truncated without '='", 9, [](RpcSendBuffer& s) { Add(s, "data", kBig); },
         "RpcRecvBuffer data " + kBigTruncated + "\n"},
        {"below level 3", 2, [](RpcSendBuffer& s) { Add(s, "func", "client-SetPassword"); }, ""},
    };
    for (const RecvCase& c : cases) {
        RpcSendBuffer send;
        // Built outside Traced, so the send buffer's own lines do not mix with those of the
        // parser.
        c.build(send);
        RpcRecvBuffer recv;
        recv.Body().AppendText(send.Body());
        ErrorInfo e;
        EXPECT_EQ(Traced(c.level, [&] { recv.Parse(&e); }), c.trace) << c.what;
        // Masking changes only the trace; the message itself must still parse without an error.
        EXPECT_FALSE(e.Failed());
    }
}

}  // namespace
