/*
 * Turns the argument list into StandinOptions in one pass from left to right and stops at the
 * first fault, with a message in *error. Options before the fault have already been stored by
 * then, so the caller should use *opts only after true. When an option is repeated, the last value
 * wins.
 */
#include "tools/q7v_standin/standin_options.h"

#include <climits>

namespace q7vc {

const char kStandinUsage[] =
    "usage: q7v.exe [-faceless] [-record FILE] [-stamp FILE] [-idle SECONDS]";

namespace {

// Longest idle limit: its milliseconds still fit an int.
constexpr int kMaxIdleSeconds = INT_MAX / 1000;

bool parseSeconds(const std::string& text, int* seconds) {
    // Seven digits are enough for the limit of 2147483 and keep value at 9999999 or less, so the
    // sum below cannot overflow an int.
    if (text.empty() || text.size() > 7) {
        return false;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    if (value <= 0 || value > kMaxIdleSeconds) {
        return false;
    }
    *seconds = value;
    return true;
}

}  // namespace

bool parseStandinOptions(const std::vector<std::string>& args, StandinOptions* opts,
                         std::string* error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-faceless") {
            continue;  // the stand-in never shows a window
        }
        if (arg != "-record" && arg != "-stamp" && arg != "-idle") {
            *error = "unknown option \"" + arg + "\"";
            return false;
        }
        if (i + 1 >= args.size() || args[i + 1].empty()) {
            *error = arg + " needs a value";
            return false;
        }
        // Takes the value and steps over it, so a value that looks like an option, as in "-record
        // -idle", is still a value.
        const std::string& value = args[++i];
        if (arg == "-record") {
            opts->recordFile = value;
        } else if (arg == "-stamp") {
            opts->stampFile = value;
        } else if (!parseSeconds(value, &opts->idleSeconds)) {
            *error = "-idle needs a whole number of seconds from 1 to " +
                     std::to_string(kMaxIdleSeconds) + ", not \"" + value + "\"";
            return false;
        }
    }
    return true;
}

}  // namespace q7vc
