// q7d-standin: a stand-in version-control server for tests and benchmarks.
// See standin_options.h for its command line and standin_script.h for its
// scripts.

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/tunables/tunable_table.h"
#include "tools/q7d_standin/standin_options.h"
#include "tools/q7d_standin/standin_script.h"
#include "tools/q7d_standin/standin_server.h"

// Exit status 2 means a bad command line or script, 1 that the server could not listen; otherwise
// the status is what Serve returns.
int main(int argc, char** argv) {
    StandinOptions options;
    std::string error;
    if (!ParseStandinOptions(argc, argv, &options, &error)) {
        std::fprintf(stderr, "q7d-standin: %s\n", error.c_str());
        std::fprintf(stderr,
                     "usage: q7d-standin [--once] [--script FILE] [--tunables LIST] "
                     "[--read-delay MS] [--deadline SECONDS] [--transcript FILE] "
                     "PORT | --stdio\n");
        return 2;
    }
    // Stays in use when no --script is given.
    std::string text = StandinServer::DefaultScript();
    if (!options.scriptFile.empty()) {
        // Binary mode hands the parser the file's bytes without line-end translation.
        std::ifstream in(options.scriptFile, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "q7d-standin: cannot read %s\n", options.scriptFile.c_str());
            return 2;
        }
        std::ostringstream content;
        content << in.rdbuf();
        text = content.str();
    }
    StandinScript script;
    // Parsing comes before Listen, so a faulty script ends the program before a port is opened.
    // The parser's message already names the line; the file name is put in front.
    if (!script.Parse(text, &error)) {
        std::fprintf(stderr, "q7d-standin: %s: %s\n", options.scriptFile.c_str(), error.c_str());
        return 2;
    }
    // Applied before the server is built, so its construction and Listen already run with these
    // settings.
    if (!options.tunables.empty()) {
        ApplyTunableList(options.tunables.c_str());
    }
    StandinServer server(options, script);
    if (!server.Listen(&error)) {
        std::fprintf(stderr, "q7d-standin: %s\n", error.c_str());
        return 1;
    }
    return server.Serve();
}
