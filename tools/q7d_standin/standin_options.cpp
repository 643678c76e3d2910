/*
 * Turns the argument vector into a StandinOptions in one pass from left to right, with the checks
 * that depend on several arguments held back until the pass has ended. A port is therefore only
 * remembered in the loop, and its place before or after the options makes no difference. The
 * listen address is filled in last, so it stays as the caller left it whenever parsing fails,
 * while other fields may already have changed.
 */
#include "tools/q7d_standin/standin_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

// Accepts a decimal number only when strtol consumes the whole text and the value lies in low to
// high; out is untouched otherwise. "20x" fails because end stops at 'x', and "" because end never
// moves.
bool Number(const char* text, long low, long high, int* out) {
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return false;
    }
    *out = static_cast<int>(value);
    return true;
}

}  // namespace

bool ParseStandinOptions(int argc, char** argv, StandinOptions* options, std::string* error) {
    std::string port;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        // An option in last place has no value, so its own branch is passed over and it ends in
        // the "missing value" error.
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(arg, "--once") == 0) {
            options->once = true;
        } else if (std::strcmp(arg, "--stdio") == 0) {
            options->stdio = true;
            // Standard input and output can carry only one connection, so the serving loop must
            // end after it.
            options->once = true;
        } else if (std::strcmp(arg, "--transcript") == 0 && hasValue) {
            options->transcriptFile = argv[++i];
        } else if (std::strcmp(arg, "--script") == 0 && hasValue) {
            options->scriptFile = argv[++i];
        } else if (std::strcmp(arg, "--tunables") == 0 && hasValue) {
            options->tunables = argv[++i];
        } else if (std::strcmp(arg, "--read-delay") == 0 && hasValue) {
            if (!Number(argv[++i], 0, 60000, &options->readDelayMs)) {
                *error = "--read-delay takes milliseconds from 0 to 60000";
                return false;
            }
        } else if (std::strcmp(arg, "--deadline") == 0 && hasValue) {
            if (!Number(argv[++i], 0, 86400, &options->deadlineSeconds)) {
                *error = "--deadline takes seconds from 0 to 86400";
                return false;
            }
        } else if (arg[0] == '-' && arg[1] != '\0') {
            *error = std::string("unknown option or missing value: ") + arg;
            return false;
        } else if (port.empty()) {
            port = arg;
        } else {
            *error = std::string("unexpected argument: ") + arg;
            return false;
        }
    }
    if (options->stdio) {
        if (!port.empty()) {
            *error = "--stdio takes no port";
            return false;
        }
        // Any command address: the endpoint only serves standard input and
        // output.
        options->listenAddress = "rsh:stdio";
        return true;
    }
    if (port.empty()) {
        *error = "no port given";
        return false;
    }
    const bool digitsOnly = port.find_first_not_of("0123456789") == std::string::npos;
    options->listenAddress = digitsOnly ? "127.0.0.1:" + port : port;
    return true;
}
