/*
 * Prepares everything an end-to-end run needs, in order: folders, a free port, the service, then
 * the options for the caller's runs. The first step that fails sets why_ and ends start().
 */
#include "tools/testsupport/front_end_world.h"

#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/service_peer.h"

namespace q7vc::testsupport {

FrontEndWorld::~FrontEndWorld() {
    service_.stop();
}

bool FrontEndWorld::start(const std::string& binDir) {
    if (!dir_.ok() || !dir_.makeDir("home") || !dir_.makeDir("registry") || !dir_.makeDir("work")) {
        why_ = "no scratch folder";
        return false;
    }
    // Must come before the start: another program listening there would satisfy the wait below and
    // be taken for our service.
    if (!waitUntilFree(kServicePort, 10000)) {
        why_ = "port " + std::to_string(kServicePort) + " is busy";
        return false;
    }
    record_ = dir_.filePath("record.txt");
    if (!service_.start({binDir + "/q7v.exe", "-faceless", "-record", record_, "-idle", "120"}) ||
        !waitUntilListening(kServicePort, 10000)) {
        why_ = "the stand-in service did not start";
        return false;
    }
    options_.workingDirectory = dir_.filePath("work");
    options_.env = {"HOME=" + dir_.filePath("home"),
                    "KESTOVA_REGISTRY_ROOT=" + dir_.filePath("registry")};
    // Dropped from the inherited environment, so the result does not depend on who runs the tests.
    options_.unsetEnv = {"Q7CLIENT", "Q7CHARSET",       "Q7COMMANDCHARSET", "Q7CONFIG",
                         "Q7ENVIRO", "Q7PASSWD",        "Q7TICKETS",        "Q7TRUST",
                         "Q7HOST",   "XDG_CONFIG_HOME", "USERPROFILE"};
    return true;
}

std::string FrontEndWorld::recorded() const {
    return ReadFile(record_);
}

}  // namespace q7vc::testsupport
