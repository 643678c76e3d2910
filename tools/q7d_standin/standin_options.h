#pragma once
// The stand-in server's command line:
//
//   q7d-standin [--once] [--script FILE] [--tunables LIST]
//               [--read-delay MS] [--deadline SECONDS] [--transcript FILE]
//               PORT | --stdio
//
// PORT is a port number (listened on at 127.0.0.1; 0 picks a free one) or
// a full address such as "[::1]:0". With --stdio the server takes no port:
// it serves one connection on its own standard input and output, as a
// command a client starts (an "rsh:" address), and its transcript goes to
// standard error. --transcript writes the transcript to FILE instead.

#include <string>

struct StandinOptions {
    std::string listenAddress;
    std::string scriptFile;      // empty: the built-in script
    std::string tunables;        // "name=value,..." applied before listening
    std::string transcriptFile;  // empty: standard output (error with stdio)
    bool once = false;           // serve one connection, then exit
    bool stdio = false;          // serve one connection on standard input and output
    int readDelayMs = 0;         // pause before each received message: a slow reader
    int deadlineSeconds = 0;     // give up waiting after this long; 0: never
};

// False with a message in error for a bad command line.
bool ParseStandinOptions(int argc, char** argv, StandinOptions* options, std::string* error);
