#pragma once
// A progress report of a running command, shown by the user interface that
// created it (ClientUser::CreateProgress). The server sends a description,
// a total and positions, then the end.

#include <cstdint>

class StrPtr;

class ClientProgress {
public:
    // How a report ends.
    enum Outcome { Finished = 1, Failed = 2 };

    virtual ~ClientProgress() = default;

    // What is measured; units is the server's unit code.
    virtual void Description(const StrPtr& description, int units) = 0;
    virtual void Total(int64_t total) = 0;
    // The current position; non-zero asks the server to cancel.
    virtual int Update(int64_t position) = 0;
    virtual void Done(int outcome) = 0;
};
