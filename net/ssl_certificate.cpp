/*
 * Reads three things from a certificate that stays the caller's: whether it is valid now, the
 * SHA-1 fingerprint of its public key, and its expiry date as text. Fingerprint failures pass
 * through FingerprintFailed to RecordSslFailure, which moves OpenSSL's queued error into the
 * ErrorInfo. The expiry text has no ErrorInfo: a failure is at most traced and leaves the output
 * empty. Both ways empty the thread's OpenSSL error queue, so a later call is not blamed for an
 * old error.
 */
#include "net/ssl_certificate.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"
#include "support/messages/msg_os.h"
#include "support/strings/str_buf.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// A public key's encoding is a few hundred bytes; anything near this is no
// key a server would use.
constexpr int kMaxPublicKeyDer = 20480;
constexpr unsigned kSha1Length = 20;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

void TraceSuccess(const char* step) {
    if (TunableValue(DebugSsl) >= 2) {
        TracePrint("%s Successfully called.\n", step);
    }
}

// A fingerprint step that failed: the step, then the common message.
bool FingerprintFailed(const char* step, StrBuf* out, ErrorInfo* e) {
    // Emptied so that a caller cannot take an earlier fingerprint for this certificate's.
    out->Reset();
    RecordSslFailure(e, step, "public key");
    e->SetMessage(MsgNet::NoPublicKeyForToken);
    return false;
}

}  // namespace

bool SslCertificateDatesValid(X509* certificate) {
    if (certificate == nullptr) {
        return false;
    }
    // Both times belong to the certificate and must not be freed.
    const ASN1_TIME* notBefore = X509_get0_notBefore(certificate);
    const ASN1_TIME* notAfter = X509_get0_notAfter(certificate);
    // X509_cmp_time: -1 earlier than now, 1 later, 0 an error.
    return notBefore != nullptr && notAfter != nullptr && X509_cmp_time(notBefore, nullptr) == -1 &&
           X509_cmp_time(notAfter, nullptr) == 1;
}

bool SslKeyFingerprint(X509* certificate, StrBuf* out, ErrorInfo* e) {
    // Only the key with its algorithm is hashed, not the certificate, so a certificate renewed
    // with the same key keeps its fingerprint. The pointer stays the certificate's.
    X509_PUBKEY* publicKey = certificate ? X509_get_X509_PUBKEY(certificate) : nullptr;
    // A failed encoding answers a negative length: never a buffer size.
    const int length = publicKey ? i2d_X509_PUBKEY(publicKey, nullptr) : 0;
    if (length <= 0 || length > kMaxPublicKeyDer) {
        return FingerprintFailed("GetFingerprintFromCert cert zero or too big", out, e);
    }
    std::vector<unsigned char> der(static_cast<size_t>(length));
    unsigned char* end = der.data();
    // The first call only measured; this one writes and moves end past the last byte. Both checks
    // must agree before the buffer is hashed.
    if (i2d_X509_PUBKEY(publicKey, &end) != length || end != der.data() + length) {
        return FingerprintFailed("GetFingerprintFromCert OVERRUN", out, e);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned digestLength = 0;
    if (EVP_Digest(der.data(), der.size(), digest, &digestLength, EVP_sha1(), nullptr) != 1 ||
        digestLength != kSha1Length) {
        return FingerprintFailed("GetFingerprintFromCert EVP_Digest", out, e);
    }
    if (TunableValue(DebugSsl) >= 2) {
        TracePrint("pubkey len is: %d\n", length);
        TracePrint("digest len is: %u\n", digestLength);
    }
    out->Reset();
    for (unsigned i = 0; i < digestLength; ++i) {
        char pair[4];
        // Two digits, a colon except after the last byte, and the NUL fill pair exactly. Bytes 0A
        // FF give "0A:FF"; a 20-byte digest gives 59 characters.
        std::snprintf(pair, sizeof pair, i + 1 < digestLength ? "%02X:" : "%02X", digest[i]);
        out->AppendText(pair);
    }
    if (TunableValue(DebugSsl) >= 2) {
        TracePrint("GetFingerprintFromCert Fingerprint is: %s\n", out->Chars());
    }
    return true;
}

void SslCertificateExpiration(X509* certificate, StrBuf* out) {
    out->Reset();
    if (certificate == nullptr) {
        return;
    }
    // Owns the buffer that text points into below, so text must be used before this goes out of
    // scope.
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!bio) {
        if (TunableValue(DebugSsl) >= 1) {
            char detail[256] = "failed";
            // Peeking leaves the error queued; the clearing below removes it whether or not
            // tracing is on.
            if (const unsigned long code = ERR_peek_last_error()) {
                ERR_error_string_n(code, detail, sizeof detail);
            }
            TracePrint("%s Failed: %s\n", "NetSslCredentials::GetExpiration BIO_new", detail);
        }
        ERR_clear_error();
        return;
    }
    BUF_MEM* text = nullptr;
    if (ASN1_TIME_print(bio.get(), X509_get0_notAfter(certificate)) != 1 ||
        BIO_get_mem_ptr(bio.get(), &text) != 1 || text == nullptr) {
        if (TunableValue(DebugSsl) >= 1) {
            TracePrint("%s Failed.\n", "NetSslCredentials::GetExpiration BIO_get_mem_ptr");
        }
        ERR_clear_error();
        return;
    }
    TraceSuccess("NetSslCredentials::GetExpiration BIO_get_mem_ptr");
    // The buffer of a memory BIO has no closing NUL, so its length must be passed along.
    out->AppendText(text->data, static_cast<int32_t>(text->length));
}

void RecordSslFailure(ErrorInfo* e, const char* step, const char* arg) {
    char detail[256] = "failed";
    // Takes the oldest queued error, the nearest to the cause, and drops the rest. With an empty
    // queue, as when a key is merely too big, detail stays "failed".
    if (const unsigned long code = ERR_get_error()) {
        ERR_error_string_n(code, detail, sizeof detail);
    }
    ERR_clear_error();
    if (TunableValue(DebugSsl) >= 1) {
        TracePrint("%s Failed: %s\n", step, detail);
    }
    e->SetMessage(MsgOs::NetworkError).AddArg(step).AddArg(arg).AddArg(detail);
}
