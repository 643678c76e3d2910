#pragma once
// What the tests of NetBuffer share: a fixture that puts the tunables back,
// a NetBuffer over a RecordingTransport with the connection's two errors,
// and the bytes the tests send: text-like ones that compress, random ones
// that do not.

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/net_buffer.h"
#include "net/testing/recording_transport.h"
#include "net/testing/tcp_test_support.h"
#include "support/errors/error_info.h"
#include "support/tunables/thread_debug.h"
#include "support/tunables/tunable_table.h"

namespace q7vc::testing {

constexpr int KiB = 1024;
constexpr int MiB = 1024 * 1024;

// The tunables and the thread's "net" trace level are put back after each
// test; Set changes a tunable for the test.
class NetBufferFixture : public ::testing::Test {
protected:
    void TearDown() override { SetThreadDebugLevel(DebugNet, -1); }
    static void Set(int row, int32_t value) { TunableTable[row].value = value; }

private:
    ScopedTunables tunables_;
};

struct NetBufferRig {
    explicit NetBufferRig(RecordingTransport* t = new RecordingTransport)
        : transport(t), buffer(t) {}

    void Queue(const std::string& s) {
        buffer.QueueSend(s.data(), static_cast<int>(s.size()), &receiveError, &sendError);
    }
    void Flush() { buffer.FlushOutput(&receiveError, &sendError); }
    // The n bytes read; empty when the read returned 0.
    std::string Read(int n) {
        std::string out(static_cast<size_t>(n), '\0');
        const int got = buffer.ReceiveExact(&out[0], n, &receiveError, &sendError);
        if (got == 0) {
            return "";
        }
        EXPECT_EQ(got, n);
        return out;
    }
    // The size of every send range offered, in order.
    std::vector<int> Offered() const {
        std::vector<int> sizes;
        for (const auto& call : transport->calls) {
            sizes.push_back(call.offered);
        }
        return sizes;
    }

    RecordingTransport* transport;  // owned by the buffer
    NetBuffer buffer;
    ErrorInfo receiveError;
    ErrorInfo sendError;
};

inline std::string TextLikeBytes(size_t n, uint32_t seed) {
    static const char* const kWords[] = {"client ", "server ", "file ",  "change ", "depot ",
                                         "//a/b ",  "\n",      "edit\t", "0x1f ",   "sync "};
    std::mt19937 random(seed);
    std::string s;
    while (s.size() < n) {
        s += kWords[random() % 10];
    }
    s.resize(n);
    return s;
}

inline std::string RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::string s(n, '\0');
    for (char& c : s) {
        c = static_cast<char>(random());
    }
    return s;
}

}  // namespace q7vc::testing
