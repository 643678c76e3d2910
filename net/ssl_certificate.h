#pragma once
// What the SSL credentials ask of a certificate: whether today lies inside
// its validity, the fingerprint of its public key, its end date as text;
// and how an OpenSSL failure is recorded.

#include <openssl/types.h>

class ErrorInfo;
class StrBuf;

// Whether the certificate's start lies in the past and its end in the
// future; dates that cannot be compared are not valid.
bool SslCertificateDatesValid(X509* certificate);

// Replaces out with the SHA-1 of the DER SubjectPublicKeyInfo as 20
// upper-case hex pairs joined by ":". On failure (an encoding of no bytes,
// a failed one, or one over 20480 bytes) out is emptied, the failing step
// and "Unable to get public key for token generation." go to e, and false
// is returned.
bool SslKeyFingerprint(X509* certificate, StrBuf* out, ErrorInfo* e);

// Replaces out with the certificate's end date as OpenSSL prints it; empty
// when that fails.
void SslCertificateExpiration(X509* certificate, StrBuf* out);

// Records "<step>: <arg>: <OpenSSL's oldest queued error>" ("failed" when
// the queue is empty) as a network error, traces it at ssl >= 1, and
// empties OpenSSL's error queue.
void RecordSslFailure(ErrorInfo* e, const char* step, const char* arg);
