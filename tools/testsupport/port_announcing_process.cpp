/*
 * Runs a program with its output going to a file, and learns its port by reading that file again
 * and again. Output() and Lines() read the same file afresh on each call, so they also work after
 * the program has ended.
 */
#include "tools/testsupport/port_announcing_process.h"

#include <chrono>
#include <sstream>
#include <thread>

#include "tools/testsupport/file_checks.h"

namespace q7vc::testsupport {

bool PortAnnouncingProcess::Start(const std::vector<std::string>& argv, const ProcessOptions& opts,
                                  bool announcesPort) {
    if (!dir_.ok() || !process_.start(argv, opts, dir_.filePath("out.txt"))) {
        return false;
    }
    if (!announcesPort) {
        return true;
    }
    // Bounded only so that a broken program cannot stall the suite.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = Output();
        std::istringstream out(text);
        std::string word;
        // The newline shows that the number is complete: without it, "port 79" could be the first
        // part of "port 7999".
        if (text.find('\n') != std::string::npos && out >> word && word == "port" && out >> port_) {
            return true;
        }
        // Ends the wait early when the program has died without announcing a port.
        if (!process_.running()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::string PortAnnouncingProcess::Output() const {
    return ReadFile(dir_.filePath("out.txt"));
}

std::vector<std::string> PortAnnouncingProcess::Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(Output());
    std::string line;
    std::getline(in, line);  // the port
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace q7vc::testsupport
