/*
 * Maps network error numbers to the text or number that a message prints. A range test decides
 * whether a number is reported by name, and a scan of a constant table then finds that name.
 * Numbers outside the ranges get a null name, on which SetNetworkError prints the reduced number
 * instead. The thread's slot is not touched here; callers pass in what they read from it.
 */
#include "support/errors/net_error.h"

namespace {

struct NamedCode {
    int code;
    const char* name;
};

// The socket library's public error constants. Codes of 10001-10112 that it
// leaves unnamed are reported as "NO_ERROR".
constexpr NamedCode kNames[] = {
    {10004, "WSAEINTR"},
    {10009, "WSAEBADF"},
    {10013, "WSAEACCES"},
    {10014, "WSAEFAULT"},
    {10022, "WSAEINVAL"},
    {10024, "WSAEMFILE"},
    {10035, "WSAEWOULDBLOCK"},
    {10036, "WSAEINPROGRESS"},
    {10037, "WSAEALREADY"},
    {10038, "WSAENOTSOCK"},
    {10039, "WSAEDESTADDRREQ"},
    {10040, "WSAEMSGSIZE"},
    {10041, "WSAEPROTOTYPE"},
    {10042, "WSAENOPROTOOPT"},
    {10043, "WSAEPROTONOSUPPORT"},
    {10044, "WSAESOCKTNOSUPPORT"},
    {10045, "WSAEOPNOTSUPP"},
    {10046, "WSAEPFNOSUPPORT"},
    {10047, "WSAEAFNOSUPPORT"},
    {10048, "WSAEADDRINUSE"},
    {10049, "WSAEADDRNOTAVAIL"},
    {10050, "WSAENETDOWN"},
    {10051, "WSAENETUNREACH"},
    {10052, "WSAENETRESET"},
    {10053, "WSAECONNABORTED"},
    {10054, "WSAECONNRESET"},
    {10055, "WSAENOBUFS"},
    {10056, "WSAEISCONN"},
    {10057, "WSAENOTCONN"},
    {10058, "WSAESHUTDOWN"},
    {10059, "WSAETOOMANYREFS"},
    {10060, "WSAETIMEDOUT"},
    {10061, "WSAECONNREFUSED"},
    {10062, "WSAELOOP"},
    {10063, "WSAENAMETOOLONG"},
    {10064, "WSAEHOSTDOWN"},
    {10065, "WSAEHOSTUNREACH"},
    {10066, "WSAENOTEMPTY"},
    {10067, "WSAEPROCLIM"},
    {10068, "WSAEUSERS"},
    {10069, "WSAEDQUOT"},
    {10070, "WSAESTALE"},
    {10071, "WSAEREMOTE"},
    {10091, "WSASYSNOTREADY"},
    {10092, "WSAVERNOTSUPPORTED"},
    {10093, "WSANOTINITIALISED"},
    {10101, "WSAEDISCON"},
    {10102, "WSAENOMORE"},
    {10103, "WSAECANCELLED"},
    {10104, "WSAEINVALIDPROCTABLE"},
    {10105, "WSAEINVALIDPROVIDER"},
    {10106, "WSAEPROVIDERFAILEDINIT"},
    {10107, "WSASYSCALLFAILURE"},
    {10108, "WSASERVICE_NOT_FOUND"},
    {10109, "WSATYPE_NOT_FOUND"},
    {10110, "WSA_E_NO_MORE"},
    {10111, "WSA_E_CANCELLED"},
    {10112, "WSAEREFUSED"},
    {11001, "WSAHOST_NOT_FOUND"},
    {11002, "WSATRY_AGAIN"},
    {11003, "WSANO_RECOVERY"},
    {11004, "WSANO_DATA"},
};

}  // namespace

// Tests the ranges, not the table: 10005 passes without an entry in kNames, while 10113 to 11000
// fail.
bool NetErrorHasName(int code) {
    return (code >= 10001 && code <= 10112) || (code >= 11001 && code <= 11004);
}

// The result points to a string literal, so callers never free it.
const char* NetErrorName(int code) {
    if (!NetErrorHasName(code)) {
        return nullptr;
    }
    for (const NamedCode& n : kNames) {
        if (n.code == code) {
            return n.name;
        }
    }
    // Reached only for gaps in the lower range, such as 10005, because 11001 to 11004 all have
    // entries.
    return "NO_ERROR";
}

int NetErrorNumber(const NetError& error) {
    if (error.code != 0) {
        // 10061 gives 61; a code below 10000 is returned as it is, so the subtraction cannot turn
        // it negative.
        return error.code >= 10000 ? error.code - 10000 : error.code;
    }
    // An errno without a mapping is recorded with code 0, so its original value is printed; an
    // empty slot gives 0 whatever `original` holds.
    return error.source == NetErrorNone ? 0 : error.original;
}
