#include <netdb.h>

#include <cerrno>

#include "support/errors/net_error.h"

namespace {

thread_local NetError tlsNetError;

struct CodePair {
    int from;
    int to;
};

// errno values of socket calls and their network error numbers. EPIPE is
// what a send on a connection the peer has reset gives here.
constexpr CodePair kErrnoCodes[] = {
    {EINTR, 10004},           {EBADF, 10009},           {EACCES, 10013},
    {EFAULT, 10014},          {EINVAL, 10022},          {EMFILE, 10024},
    {EAGAIN, 10035},          {EWOULDBLOCK, 10035},     {EINPROGRESS, 10036},
    {EALREADY, 10037},        {ENOTSOCK, 10038},        {EDESTADDRREQ, 10039},
    {EMSGSIZE, 10040},        {EPROTOTYPE, 10041},      {ENOPROTOOPT, 10042},
    {EPROTONOSUPPORT, 10043}, {ESOCKTNOSUPPORT, 10044}, {EOPNOTSUPP, 10045},
    {EPFNOSUPPORT, 10046},    {EAFNOSUPPORT, 10047},    {EADDRINUSE, 10048},
    {EADDRNOTAVAIL, 10049},   {ENETDOWN, 10050},        {ENETUNREACH, 10051},
    {ENETRESET, 10052},       {ECONNABORTED, 10053},    {ECONNRESET, 10054},
    {EPIPE, 10054},           {ENOBUFS, 10055},         {EISCONN, 10056},
    {ENOTCONN, 10057},        {ESHUTDOWN, 10058},       {ETOOMANYREFS, 10059},
    {ETIMEDOUT, 10060},       {ECONNREFUSED, 10061},    {ELOOP, 10062},
    {ENAMETOOLONG, 10063},    {EHOSTDOWN, 10064},       {EHOSTUNREACH, 10065},
    {ENOTEMPTY, 10066},       {EUSERS, 10068},          {EDQUOT, 10069},
    {ESTALE, 10070},          {EREMOTE, 10071},
};

// Resolver errors. EAI_MEMORY and EAI_OVERFLOW take the numbers the socket
// library uses for the same conditions (no buffer space; result buffer too
// small), so that they are reported by name too.
constexpr CodePair kResolverCodes[] = {
    {EAI_NONAME, 11001},     {EAI_AGAIN, 11002},  {EAI_FAIL, 11003},
#ifdef EAI_NODATA
    {EAI_NODATA, 11004},
#endif
#ifdef EAI_ADDRFAMILY
    {EAI_ADDRFAMILY, 11004},
#endif
    {EAI_SERVICE, 10109},    {EAI_FAMILY, 10047}, {EAI_SOCKTYPE, 10044},
    {EAI_BADFLAGS, 10022},   {EAI_MEMORY, 10055}, {EAI_OVERFLOW, 10014},
};

template <size_t N>
int Lookup(const CodePair (&table)[N], int from) {
    for (const CodePair& p : table) {
        if (p.from == from) {
            return p.to;
        }
    }
    return 0;
}

}  // namespace

NetError NetLastError() {
    return tlsNetError;
}

void SetNetLastError(const NetError& error) {
    tlsNetError = error;
}

void ClearNetLastError() {
    tlsNetError = NetError();
}

int NetErrorFromErrno(int err) {
    return Lookup(kErrnoCodes, err);
}

int NetErrorFromResolver(int eai, int savedErrno) {
    if (eai == EAI_SYSTEM) {
        return NetErrorFromErrno(savedErrno);
    }
    return Lookup(kResolverCodes, eai);
}

void SetNetLastErrorFromErrno(int err) {
    tlsNetError.code = NetErrorFromErrno(err);
    tlsNetError.source = NetErrorErrno;
    tlsNetError.original = err;
}

void SetNetLastErrorFromResolver(int eai, int savedErrno) {
    if (eai == EAI_SYSTEM) {
        // The resolver failed in a system call: that call's errno is the error.
        SetNetLastErrorFromErrno(savedErrno);
        return;
    }
    tlsNetError.code = NetErrorFromResolver(eai, savedErrno);
    tlsNetError.source = NetErrorResolver;
    tlsNetError.original = eai;
}
