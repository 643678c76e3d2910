/*
 * Runs the python peer as a child process and turns its printed lines into C++ values. Frames
 * cross the process border as hex text, so NUL and newline bytes survive. Fixtures are loaded on
 * first use and then kept, while decoding starts a new run per call.
 */
#include "rpc/testing/wire_peer.h"

#include <sstream>

#include "tools/testsupport/process_runner.h"

namespace q7vc::testing {

using q7vc::testsupport::ProcessOptions;
using q7vc::testsupport::runProcess;

std::vector<std::string> WirePeerCommand(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"python3", Q7VC_SOURCE_DIR "/rpc/testing/wire_peer.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::map<std::string, std::string> LoadFixtures() {
    std::map<std::string, std::string> fixtures;
    const auto result = runProcess(WirePeerCommand({"fixtures"}));
    if (result.exitCode != 0) {
        return fixtures;
    }
    for (const std::string& line : Lines(result.out)) {
        const size_t blank = line.find(' ');
        fixtures[line.substr(0, blank)] = Unhex(line.substr(blank + 1));
    }
    return fixtures;
}

}  // namespace

const std::map<std::string, std::string>& WirePeerFixtures() {
    // Initialised once, even with several threads calling; a failed run leaves an empty map for
    // the rest of the process.
    static const std::map<std::string, std::string> fixtures = LoadFixtures();
    return fixtures;
}

std::vector<std::string> WirePeerDecode(const std::string& frame) {
    ProcessOptions options;
    options.stdinText = Hex(frame) + "\n";
    const auto result = runProcess(WirePeerCommand({"decode"}), options);
    if (result.exitCode != 0) {
        return {"peer failed: " + result.err};
    }
    return Lines(result.out);
}

std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    // Unsigned, so that byte 0xff gives the digits 15 and 15 and not a negative index.
    for (unsigned char c : bytes) {
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

std::string Unhex(const std::string& hex) {
    std::string bytes;
    // Steps by whole pairs, so an odd last digit is dropped: "abc" gives the one byte 0xab.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

}  // namespace q7vc::testing
