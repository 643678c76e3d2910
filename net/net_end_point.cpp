/*
 * Default answers for endpoints: expiration and fingerprint come back empty, and the printable
 * host copies GetHost's text.
 */
#include "net/net_end_point.h"

NetEndPoint::NetEndPoint() = default;

NetEndPoint::~NetEndPoint() = default;

void NetEndPoint::GetExpiration(StrBuf* out) {
    out->Reset();
}

void NetEndPoint::GetPrintableHost(StrBuf* out) {
    out->Reset();
    out->AppendText(*GetHost());
}

void NetEndPoint::GetFingerprint(StrBuf* out) {
    out->Reset();
}
