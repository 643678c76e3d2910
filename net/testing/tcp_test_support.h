#pragma once
// What the TCP tests share: tunables set for one test, a connected pair of
// transports over loopback made by the library's own listen and accept, a
// KeepAlive that gives up after a number of polls, and the python3 peer of
// net/testing/tcp_peer.py running in the background.

#include <memory>
#include <string>
#include <vector>

#include "net/keep_alive.h"
#include "net/net_end_point.h"
#include "net/net_transport.h"
#include "support/tunables/tunable_table.h"
#include "tools/testsupport/port_announcing_process.h"
#include "tools/testsupport/temp_dir.h"

class ErrorInfo;

namespace q7vc::testing {

// Applies a tunable list ("net.maxwait=1,net=1") and puts the whole table
// back when it goes out of scope.
class ScopedTunables {
public:
    explicit ScopedTunables(const char* list = "");
    ~ScopedTunables();
    ScopedTunables(const ScopedTunables&) = delete;
    ScopedTunables& operator=(const ScopedTunables&) = delete;

private:
    std::vector<TunableRow> saved_;
};

// Alive for `polls` questions, then 0; polls every intervalMs.
class CountdownKeepAlive : public KeepAlive {
public:
    CountdownKeepAlive(int polls, int intervalMs) : left_(polls), intervalMs_(intervalMs) {}
    int IsAlive() override {
        ++asked;
        return left_-- > 0 ? 1 : 0;
    }
    int PollIntervalMs() override { return intervalMs_; }
    int asked = 0;

private:
    int left_;
    int intervalMs_;
};

// Members end in reverse order: the client closes first, so that a server
// closing after a receive finds the peer gone instead of waiting for it.
struct LoopbackPair {
    std::unique_ptr<NetEndPoint> listener;
    std::unique_ptr<NetTransport> server;  // from Accept
    std::unique_ptr<NetTransport> client;  // from Connect
    int port = -1;
};

// Listens on listenSpec (port 0), connects to connectPrefix + port and
// accepts. False with the failure in e.
bool MakeLoopbackPair(const std::string& listenSpec, const std::string& connectPrefix,
                      LoopbackPair* pair, ErrorInfo* e);

// Whether this machine has the IPv6 loopback address.
bool HasIPv6Loopback();

// The python3 peer in the background.
class TcpPeer {
public:
    // Runs "tcp_peer.py args..."; for "listen" waits for the port it prints.
    bool Start(const std::vector<std::string>& args);
    int Port() const { return process_.Port(); }
    // Waits for the peer to end; its exit code, -1 when still running.
    int Wait(int timeoutMs) { return process_.Wait(timeoutMs); }
    // Its output so far.
    std::string Output() const { return process_.Output(); }

private:
    testsupport::PortAnnouncingProcess process_;
};

}  // namespace q7vc::testing
