#pragma once
// The TLS identity of one side of an SSL connection. A listening server
// loads its RSA key and certificate from the folder the setting Q7SSLDIR
// names (ReadCredentials); a client hands the server's certificate to
// SetPeerCertificate, which checks its dates and keeps only its fingerprint.
// There is no chain verification: a client knows a server by the
// fingerprint of its public key (check_server_key.h), the SHA-1 of the DER
// SubjectPublicKeyInfo as 20 upper-case hex pairs joined by ":".
//
// Key and certificate are OpenSSL's reference-counted objects: every copy
// holds its own reference, so copies and the original end in any order.
// The subject texts and the lifetime are the parameters of a self-made
// server certificate; nothing here makes keys or certificates.

#include <openssl/types.h>

#include <memory>

#include "support/strings/str_buf.h"

class ErrorInfo;

// The subject of a self-made server certificate and its lifetime.
struct NetSslSubject {
    StrBuf country;
    StrBuf host;  // the local host name
    StrBuf state;
    StrBuf locality;
    StrBuf organisation;
    int lifetimeSeconds = 730 * 86400;
};

class NetSslCredentials {
public:
    // The file names inside the SSL folder.
    static constexpr char kKeyFileName[] = "privatekey.txt";
    static constexpr char kCertificateFileName[] = "certificate.txt";

    NetSslCredentials();
    NetSslCredentials(const NetSslCredentials& other);
    NetSslCredentials& operator=(const NetSslCredentials& other);
    ~NetSslCredentials();

    // Server: loads the key (RSA only) and the certificate from the SSL
    // folder after checking the folder and both files (owned by the
    // effective user, no access for anyone else), then the certificate's
    // dates, and computes the fingerprint. On failure nothing is held.
    void ReadCredentials(ErrorInfo* e);
    // The checks ReadCredentials runs.
    void ValidateSslDir(ErrorInfo* e);
    void ValidateCredentialFiles(ErrorInfo* e);
    void ValidateCertDateRange(ErrorInfo* e);

    // The fingerprint of the held certificate.
    void GetFingerprintFromCert(ErrorInfo* e);
    // Client: checks the dates of the server's certificate and keeps its
    // fingerprint (emptied on failure); no reference to it is kept.
    void SetPeerCertificate(X509* certificate, ErrorInfo* e);
    // The end of the held certificate's validity as OpenSSL prints it
    // ("Jan  2 00:00:00 2030 GMT"); empty without one.
    void GetExpiration(StrBuf* out);
    const StrPtr* Fingerprint() const { return &fingerprint_; }

    // The SSL folder: the one set here, else the setting Q7SSLDIR, read at
    // the first need (only servers need it).
    void SetSslDir(const StrPtr& dir);
    const StrBuf& SslDir();

    // Borrowed; null when not loaded.
    EVP_PKEY* Key() const { return key_.get(); }
    X509* Certificate() const { return certificate_.get(); }

    NetSslSubject& Subject() { return subject_; }
    const NetSslSubject& Subject() const { return subject_; }

private:
    struct KeyFree {
        void operator()(EVP_PKEY* key) const;
    };
    struct CertificateFree {
        void operator()(X509* certificate) const;
    };

    // The path of a file inside the SSL folder.
    void CredentialPath(const char* name, StrBuf* out);

    std::unique_ptr<EVP_PKEY, KeyFree> key_;
    std::unique_ptr<X509, CertificateFree> certificate_;
    StrBuf fingerprint_;
    NetSslSubject subject_;
    StrBuf sslDir_;
    bool sslDirKnown_ = false;
};
