#pragma once
// A server program run in the background for a test that announces the
// port it listens on as its first output line, "port N". Its output (stdout
// and stderr) goes to a file the test can read at any time.

#include <string>
#include <vector>

#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc::testsupport {

class PortAnnouncingProcess {
public:
    // Starts argv and waits until it announces its port; false when it could
    // not start, ended first, or said nothing within 20 seconds. A program
    // started in a mode that does not listen is not waited for
    // (announcesPort false).
    bool Start(const std::vector<std::string>& argv, const ProcessOptions& opts = {},
               bool announcesPort = true);
    int Port() const { return port_; }
    // Everything it printed so far.
    std::string Output() const;
    // The lines it printed after the port line.
    std::vector<std::string> Lines() const;
    // Waits for it to end: its exit code, -1 when still running.
    int Wait(int timeoutMs) { return process_.wait(timeoutMs); }
    int Stop() { return process_.stop(); }

private:
    TempDir dir_;
    BackgroundProcess process_;
    int port_ = -1;
};

}  // namespace q7vc::testsupport
