// q7v.exe: a stand-in for the GUI service, for tests and benchmarks of the
// front end. See standin_server.h and standin_session.h.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/q7v_standin/standin_options.h"
#include "tools/q7v_standin/standin_server.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    q7vc::StandinOptions opts;
    std::string error;
    if (!q7vc::parseStandinOptions(args, &opts, &error)) {
        std::fprintf(stderr, "q7v.exe: %s\n%s\n", error.c_str(), q7vc::kStandinUsage);
        return 2;
    }
    return q7vc::runStandinServer(opts);
}
