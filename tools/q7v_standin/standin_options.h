#pragma once
// Command line of the stand-in GUI service.

#include <string>
#include <vector>

namespace q7vc {

struct StandinOptions {
    std::string recordFile;  // each received payload appended as one line
    std::string stampFile;   // one CLOCK_MONOTONIC nanosecond stamp per received frame
    int idleSeconds = 0;     // exit after this long without a connection; 0: never
};

extern const char kStandinUsage[];

// Reads the arguments after the program name. False with *error set on an
// unknown option, a missing value or a bad number.
bool parseStandinOptions(const std::vector<std::string>& args, StandinOptions* opts,
                         std::string* error);

}  // namespace q7vc
