#pragma once
// A scratch world for running the q7vc program end to end: a folder with
// "home", "registry" and "work", the faceless stand-in GUI service on the
// service port recording every payload it receives, and process options
// that run a program in "work" with HOME and the registry root in the
// folder and none of the caller's own q7vc settings.

#include <string>

#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc::testsupport {

class FrontEndWorld {
public:
    FrontEndWorld() = default;
    // Stops the service.
    ~FrontEndWorld();
    FrontEndWorld(const FrontEndWorld&) = delete;
    FrontEndWorld& operator=(const FrontEndWorld&) = delete;

    // Makes the folders and starts binDir's q7v.exe; false, with the reason
    // in why(), when the folder, the port or the service fails.
    bool start(const std::string& binDir);
    const std::string& why() const { return why_; }

    const TempDir& dir() const { return dir_; }
    // What the service has recorded so far: one payload a line.
    std::string recorded() const;
    // The options of a run, for the caller to extend.
    ProcessOptions& options() { return options_; }

private:
    TempDir dir_;
    BackgroundProcess service_;
    std::string record_;
    ProcessOptions options_;
    std::string why_;
};

}  // namespace q7vc::testsupport
