#pragma once
// Runs the independent python speaker of the wire format
// (rpc/testing/wire_peer.py) for tests: its named fixture frames, its
// reading of frames we built, and connections that send given bytes.

#include <map>
#include <string>
#include <vector>

namespace q7vc::testing {

// Every fixture frame of the peer by name; empty when python failed.
const std::map<std::string, std::string>& WirePeerFixtures();

// The peer's reading of one frame: "header ok L" or "header bad", a line
// "<name hex> <value hex>" per variable ("-" when empty), "malformed".
std::vector<std::string> WirePeerDecode(const std::string& frame);

// The command line that runs the peer with these arguments.
std::vector<std::string> WirePeerCommand(const std::vector<std::string>& args);

// Bytes as lower-case hex and back.
std::string Hex(const std::string& bytes);
std::string Unhex(const std::string& hex);

}  // namespace q7vc::testing
