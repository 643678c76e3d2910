#pragma once
// The last network error of the calling thread, in the numbering of the
// Windows socket library (WSAECONNREFUSED = 10061 ...), which is what the
// network error messages name.
//
// The socket and resolver wrappers own this slot: each clears it when it
// starts and records its failure in it. The resolver does not set errno, so
// errno alone cannot carry its errors. A report whose slot is empty falls
// back to the plain errno text, so a failure of some other call is never
// reported as an old network error.

#include "support/errors/system_error.h"

// Where the recorded error came from.
enum NetErrorSource {
    NetErrorNone = 0,      // the slot holds nothing
    NetErrorErrno = 1,     // an errno value of a socket call
    NetErrorResolver = 2,  // an EAI_* value of getaddrinfo / getnameinfo
};

struct NetError {
    int code = 0;  // network error number; 0 when the original has none
    int source = NetErrorNone;
    int original = 0;  // the errno or EAI_* value as the system gave it
};

// The calling thread's slot.
NetError NetLastError();
// Puts back a slot saved with NetLastError (e.g. around address formatting).
void SetNetLastError(const NetError& error);
void ClearNetLastError();

// Records a failed socket call's errno, or a failed resolver call's EAI_*
// value (`savedErrno` is used for EAI_SYSTEM), in the slot.
void SetNetLastErrorFromErrno(int err);
void SetNetLastErrorFromResolver(int eai, int savedErrno);

// The network error number of an errno value or of an EAI_* value; 0 when it
// has none.
int NetErrorFromErrno(int err);
int NetErrorFromResolver(int eai, int savedErrno);

// Whether a network error number is reported by its constant name.
bool NetErrorHasName(int code);
// The constant name of a network error ("WSAECONNREFUSED"); "NO_ERROR" for an
// unnamed code in 10001-10112; null outside 10001-10112 and 11001-11004.
const char* NetErrorName(int code);

// The number printed for an error without a name: the network error number
// less 10000, or the original errno / EAI value when it has no number.
int NetErrorNumber(const NetError& error);

// The system's text for a recorded error, in the C locale: strerror for
// errno values, gai_strerror for resolver values. Cut at 255 bytes.
class NetErrorText : public SystemErrorText {
public:
    explicit NetErrorText(const NetError& error)
        : SystemErrorText(error.source == NetErrorNone ? 0 : error.original,
                          error.source == NetErrorResolver ? FromResolver : FromErrno) {}
};
