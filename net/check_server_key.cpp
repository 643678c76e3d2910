/*
 * Decides whether a server's key is accepted, and reports a refusal by setting a message in e;
 * acceptance leaves e untouched. The transport supplies the encryption name, the fingerprint and
 * the peer address, and the address selects entries in the trust file. The trusted entry is tried
 * first and the replacement entry second, and only a match on the second rewrites the file.
 */
#include "net/check_server_key.h"

#include <cstring>

#include "net/net_transport.h"
#include "net/ticket_file.h"
#include "net/ticket_line.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// An exact, case-sensitive match of length and bytes. A missing entry (null) matches nothing.
bool SameBytes(const char* stored, const StrPtr& fingerprint) {
    return stored != nullptr && std::strlen(stored) == static_cast<size_t>(fingerprint.Len()) &&
           std::memcmp(stored, fingerprint.Chars(), static_cast<size_t>(fingerprint.Len())) == 0;
}

}  // namespace

void CheckServerKey(NetTransport* transport, const StrPtr& trustFile, const char* sidePrefix,
                    ErrorInfo* e) {
    if (transport == nullptr) {
        return;
    }
    StrBuf encryption;
    transport->EncryptionName(&encryption);
    if (encryption.Len() == 0) {
        return;  // plain TCP or pipes: no key to check
    }
    StrBuf fingerprint;
    transport->PeerFingerprint(&fingerprint);
    if (fingerprint.Len() == 0) {
        // An encrypted connection whose key is unknown is never trusted.
        e->SetMessage(MsgNet::SslCredentialsMissing);
        return;
    }
    StrBuf address;
    if (const StrPtr* peer = transport->GetPeerAddress(NetAddressPort)) {
        address.AssignText(*peer);
    }
    if (TunableValue(DebugRpc) >= 1) {
        TracePrint("%sChecking host %s pubkey %s\n", sidePrefix ? sidePrefix : "", address.Chars(),
                   fingerprint.Chars());
    }

    const StrLiteral trustedUser(kTicketTrustedKey);
    const StrLiteral replacementUser(kTicketReplacementKey);
    TicketFile trust(trustFile);
    const char* trusted = trust.Lookup(address, trustedUser);
    if (SameBytes(trusted, fingerprint)) {
        return;
    }
    // Kept as a flag so that the choice of message below does not depend on the pointer after
    // further calls on trust.
    const bool hadTrusted = trusted != nullptr;
    if (SameBytes(trust.Lookup(address, replacementUser), fingerprint)) {
        // The change was authorised in advance: accepted even when the
        // file cannot be rewritten now.
        ErrorInfo update;
        // The new trusted entry is written before the replacement entry is removed. If the first
        // write fails, the replacement entry stays and the same key is still accepted next time.
        // Failures go to a local ErrorInfo, so they reach the trace but not the caller.
        trust.Update(address, trustedUser, fingerprint, false, &update);
        if (!update.Failed()) {
            trust.Update(address, replacementUser, fingerprint, true, &update);
        }
        if (update.Failed() && TunableValue(DebugRpc) >= 1) {
            StrBuf text;
            update.Format(text, 0);
            TracePrint("%sPromoting the key of %s failed: %s\n", sidePrefix ? sidePrefix : "",
                       address.Chars(), text.Chars());
        }
        return;
    }
    e->SetMessage(hadTrusted ? MsgNet::FingerprintChanged : MsgNet::ServerNotTrusted)
        .AddArg(address)
        .AddArg(fingerprint);
}
