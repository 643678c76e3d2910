#pragma once
// The parallel transfer through child processes: each copy starts from an
// argument vector (no shell) in a session of its own, so that Ctrl-C at the
// terminal does not reach it, and writes to this process's output.

#include "client/client_transfer.h"

class Q7ExecTranfer : public ClientTransfer {
public:
    bool Run(const CommandLine& command, int count, ErrorInfo* e) override;
};
