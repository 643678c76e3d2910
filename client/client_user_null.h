#pragma once
// The silent user interface, for commands the library runs on its own (the
// character-set discovery when a connection opens): it writes nothing to
// standard output or standard error and copies every error it is given into
// the error object supplied at construction. Everything else behaves as the
// console user does.

#include "client/client_user.h"
#include "support/errors/error_info.h"

class ClientUserNULL : public ClientUser {
public:
    // errors (not owned, may be null) receives the errors.
    explicit ClientUserNULL(ErrorInfo* errors) : errors_(errors) {}

    // Copies e into the error object, independent of any received buffer.
    void HandleError(ErrorInfo* e) override;
    void WriteError(const char*) override {}
    void WriteInfo(char, const char*) override {}
    void WriteText(const char*, int) override {}

private:
    ErrorInfo* errors_;
};
