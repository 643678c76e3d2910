#pragma once
// Runs rpc/testing/script_peer.py, the python3 side of scripted
// conversations with a connection, in the background for one test.

#include <string>
#include <vector>

#include "tools/testsupport/port_announcing_process.h"

namespace q7vc::testing {

class ScriptPeer {
public:
    // Starts the scenario and waits for the port it listens on.
    bool Start(const std::string& scenario);
    int Port() const { return process_.Port(); }
    // Waits for the peer to end; its exit code, -1 when still running.
    int Wait(int timeoutMs) { return process_.Wait(timeoutMs); }
    // The lines it printed after the port line.
    std::vector<std::string> Transcript() const { return process_.Lines(); }

private:
    testsupport::PortAnnouncingProcess process_;
};

}  // namespace q7vc::testing
