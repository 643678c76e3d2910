/*
 * Sets up what TCP tests run on and undoes it afterwards. A loopback pair is built in a single
 * thread by listening, connecting to the port obtained and only then accepting. Tunables live in
 * one global table, so a scope copies its rows and later writes them back.
 */
#include "net/testing/tcp_test_support.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "net/create_end_point.h"
#include "net/keep_alive.h"
#include "support/errors/error_info.h"
#include "tools/testsupport/file_checks.h"

namespace q7vc::testing {

// The copy is taken before the body applies the list; nested scopes must therefore end in reverse
// order.
ScopedTunables::ScopedTunables(const char* list)
    : saved_(TunableTable, TunableTable + TunableRowCount) {
    ApplyTunableList(list);
}

ScopedTunables::~ScopedTunables() {
    std::copy(saved_.begin(), saved_.end(), TunableTable);
}

bool MakeLoopbackPair(const std::string& listenSpec, const std::string& connectPrefix,
                      LoopbackPair* pair, ErrorInfo* e) {
    pair->listener.reset(CreateEndPoint(listenSpec.c_str(), e));
    if (!pair->listener) {
        return false;
    }
    pair->listener->Listen(e);
    if (e->Failed()) {
        return false;
    }
    // Read only after Listen, since a spec with port 0 leaves the choice to the kernel.
    pair->port = pair->listener->LocalPort();
    const std::string target = connectPrefix + std::to_string(pair->port);
    std::unique_ptr<NetEndPoint> connector(CreateEndPoint(target.c_str(), e));
    if (!connector) {
        return false;
    }
    pair->client.reset(connector->Connect(e));
    if (!pair->client) {
        return false;
    }
    // The kernel completed the connection already: it waits in the queue.
    CountdownKeepAlive patience(20, 500);
    // 20 polls of 500 ms bound the wait to roughly ten seconds.
    pair->server.reset(pair->listener->Accept(&patience, e));
    return pair->server != nullptr;
}

bool HasIPv6Loopback() {
    std::ifstream interfaces("/proc/net/if_inet6");
    std::string line;
    while (std::getline(interfaces, line)) {
        // The kernel writes ::1 as 32 hex digits without colons; rfind from position 0 matches
        // only a prefix.
        if (line.rfind("00000000000000000000000000000001", 0) == 0) {
            return true;
        }
    }
    return false;
}

bool TcpPeer::Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3", Q7VC_SOURCE_DIR "/net/testing/tcp_peer.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return process_.Start(argv, {}, !args.empty() && args[0] == "listen");
}

}  // namespace q7vc::testing
