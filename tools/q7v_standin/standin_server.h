#pragma once
// The stand-in GUI service's sockets: listens on 127.0.0.1:7999 and serves
// its connections side by side, each with a StandinConnection; one that makes
// no progress for 30 s is closed, and beyond 16 open connections the longest
// idle one makes room for a new one.

#include "tools/q7v_standin/standin_options.h"

namespace q7vc {

constexpr int kStandinPort = 7999;

// Runs until a shutdown message, SIGTERM/SIGINT or the idle limit; returns
// the process exit code (1 when the port cannot be taken or a file opened).
int runStandinServer(const StandinOptions& opts);

}  // namespace q7vc
