/*
 * Gives the answers of a transport without encryption, fingerprint or peeking: emptied buffers and
 * -1.
 */
#include "net/net_transport.h"

#include "support/strings/str_buf.h"

NetTransport::~NetTransport() = default;

void NetTransport::EncryptionName(StrBuf* out) {
    out->Reset();
}

void NetTransport::PeerFingerprint(StrBuf* out) {
    out->Reset();
}

int NetTransport::PeekBytes(int, char*, int) {
    return -1;
}
