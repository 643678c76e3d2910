#pragma once
// TLS keys for tests, made and read by the openssl program (an oracle
// independent of our own TLS code).

#include <string>

namespace q7vc::testsupport {

// A new RSA key and a self-signed certificate for it in folder, as a server
// reads them: privatekey.txt and certificate.txt, mode 0600, the folder
// 0700. False with openssl's complaint in *error otherwise.
bool MakeServerKeyFolder(const std::string& folder, std::string* error);

// The fingerprint a client shows and trusts for the certificate's key: the
// SHA-1 of the DER public key as upper-case hex pairs joined by ":"; empty
// when openssl cannot read the certificate.
std::string KeyFingerprint(const std::string& certificate);

}  // namespace q7vc::testsupport
