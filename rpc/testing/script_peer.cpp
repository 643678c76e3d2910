#include "rpc/testing/script_peer.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "tools/testsupport/file_checks.h"

namespace q7vc::testing {

bool ScriptPeer::Start(const std::string& scenario) {
    const std::vector<std::string> argv = {"python3", Q7VC_SOURCE_DIR "/rpc/testing/script_peer.py",
                                           scenario};
    if (!dir_.ok() || !process_.start(argv, {}, dir_.filePath("out.txt"))) {
        return false;
    }
    // Bounded only so that a broken python cannot stall the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = testsupport::ReadFile(dir_.filePath("out.txt"));
        std::istringstream out(text);
        std::string word;
        if (text.find('\n') != std::string::npos && out >> word && word == "port" && out >> port_) {
            return true;
        }
        if (!process_.running()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<std::string> ScriptPeer::Transcript() const {
    std::vector<std::string> lines;
    std::istringstream in(testsupport::ReadFile(dir_.filePath("out.txt")));
    std::string line;
    std::getline(in, line);  // the port
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace q7vc::testing
