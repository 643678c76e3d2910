// The ErrorInfo setters for operating-system and network errors. Each one
// reads errno before anything else can change it, and leaves errno as it
// found it.

#include <cstdint>

#include "support/errors/error_info.h"
#include "support/errors/net_error.h"
#include "support/errors/system_error.h"
#include "support/messages/msg_os.h"

namespace {

const char* OrEmpty(const char* s) {
    return s ? s : "";
}

}  // namespace

void ErrorInfo::SetSystemError(const char* op, const char* arg) {
    const int saved = LastSystemError();
    SetSystemError(op, arg, saved);
}

void ErrorInfo::SetSystemError(const char* op, const char* arg, int savedError) {
    const int entry = LastSystemError();
    const SystemErrorText text(savedError);
    SetMessage(MsgOs::SystemError).AddArg(OrEmpty(op)).AddArg(OrEmpty(arg)).AddArg(text.Chars());
    SetLastSystemError(entry);
}

void ErrorInfo::SetNetworkError(const char* op, const char* arg) {
    const int saved = LastSystemError();
    const NetError net = NetLastError();
    if (net.source == NetErrorNone && saved != 0) {
        // The failing call was not a socket or resolver call (or did not
        // record its error): its errno text, never an older network error.
        const SystemErrorText text(saved);
        SetMessage(MsgOs::NetworkError)
            .AddArg(OrEmpty(op))
            .AddArg(OrEmpty(arg))
            .AddArg(text.Chars());
    } else if (const char* name = NetErrorName(net.code)) {
        SetMessage(MsgOs::NetworkError).AddArg(OrEmpty(op)).AddArg(OrEmpty(arg)).AddArg(name);
    } else {
        SetMessage(MsgOs::UnknownNetworkError)
            .AddArg(OrEmpty(op))
            .AddArg(OrEmpty(arg))
            .AddArg(static_cast<int64_t>(NetErrorNumber(net)));
    }
    SetLastSystemError(saved);
}

void ErrorInfo::SetNetworkSystemError(const char* op, const char* arg) {
    const int saved = LastSystemError();
    NetError net = NetLastError();
    if (net.source == NetErrorNone) {
        net.source = NetErrorErrno;
        net.original = saved;
    }
    const NetErrorText text(net);
    SetMessage(MsgOs::EndpointSystemError)
        .AddArg(OrEmpty(op))
        .AddArg(OrEmpty(arg))
        .AddArg(text.Chars());
    SetLastSystemError(saved);
}
