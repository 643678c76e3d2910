#include "net/net_ssl_credentials.h"

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "files/file_hooks.h"
#include "files/file_ops.h"
#include "files/file_sys.h"
#include "files/path_sys.h"
#include "net/local_identity.h"
#include "net/ssl_certificate.h"
#include "settings/settings_store.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"
#include "support/messages/msg_os.h"
#include "support/strings/str_views.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

namespace {

// A PEM key or certificate is a few kilobytes; larger files are refused
// rather than read.
constexpr int64_t kCredentialFileMaxBytes = int64_t{1} << 20;

// Permission codes: the folder 0700 or 0500, the files 0600 or 0400.
constexpr int kFolderWritable = 5;
constexpr int kFolderReadOnly = 3;
constexpr int kFileWritable = 4;
constexpr int kFileReadOnly = 2;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// File bytes that may be a private key: wiped before they are freed.
struct SecretBytes {
    ~SecretBytes() {
        if (!bytes.empty()) {
            OPENSSL_cleanse(bytes.data(), bytes.size());
        }
    }
    std::vector<char> bytes;
};

void TraceSuccess(const char* step) {
    if (TunableValue(DebugSsl) >= 2) {
        TracePrint("%s Successfully called.\n", step);
    }
}

void TraceFailure(const char* step, const ErrorInfo& e) {
    if (TunableValue(DebugSsl) >= 1) {
        StrBuf text;
        e.Format(text, 0);
        TracePrint("%s Failed: %s\n", step, text.Chars());
    }
}

std::unique_ptr<FileSys> FileObject(const StrPtr& path) {
    std::unique_ptr<FileSys> file(FileSys::Create(FileTypeBinary));
    file->Set(path);
    return file;
}

// Whether the file object passes for one of two permission codes.
bool HasEither(const StrPtr& path, int code, int otherCode) {
    std::unique_ptr<FileSys> file = FileObject(path);
    return file->HasOnlyPerms(code) || file->HasOnlyPerms(otherCode);
}

// The whole file, at most kCredentialFileMaxBytes.
bool ReadCredentialFile(const StrPtr& path, const char* step, SecretBytes* out, ErrorInfo* e) {
    std::unique_ptr<FileSys> file = FileObject(path);
    file->Open(FileModeRead, e);
    if (e->Failed()) {
        return false;
    }
    char buffer[4096];
    int n;
    while ((n = file->Read(buffer, sizeof buffer, e)) > 0) {
        if (static_cast<int64_t>(out->bytes.size()) + n > kCredentialFileMaxBytes) {
            file->Close(nullptr);
            e->SetMessage(MsgOs::NetworkError).AddArg(step).AddArg(path).AddArg("file too large");
            return false;
        }
        out->bytes.insert(out->bytes.end(), buffer, buffer + n);
        OPENSSL_cleanse(buffer, sizeof buffer);
    }
    file->Close(e);
    return !e->Failed();
}

// A memory BIO over the bytes (not copied).
std::unique_ptr<BIO, BioFree> MemoryBio(const SecretBytes& data) {
    return std::unique_ptr<BIO, BioFree>(
        BIO_new_mem_buf(data.bytes.data(), static_cast<int>(data.bytes.size())));
}

}  // namespace

void NetSslCredentials::KeyFree::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

void NetSslCredentials::CertificateFree::operator()(X509* certificate) const {
    X509_free(certificate);
}

NetSslCredentials::NetSslCredentials() {
    subject_.country.AppendText("US");
    LocalHostName(&subject_.host);
    subject_.state.AppendText("CA");
    subject_.locality.AppendText("Varnhold");
    subject_.organisation.AppendText("Kestova Autogen Cert");
}

NetSslCredentials::NetSslCredentials(const NetSslCredentials& other)
    : fingerprint_(other.fingerprint_),
      subject_(other.subject_),
      sslDir_(other.sslDir_),
      sslDirKnown_(other.sslDirKnown_) {
    if (other.key_ && EVP_PKEY_up_ref(other.key_.get()) == 1) {
        key_.reset(other.key_.get());
    }
    if (other.certificate_ && X509_up_ref(other.certificate_.get()) == 1) {
        certificate_.reset(other.certificate_.get());
    }
}

NetSslCredentials& NetSslCredentials::operator=(const NetSslCredentials& other) {
    if (this != &other) {
        NetSslCredentials copy(other);
        key_ = std::move(copy.key_);
        certificate_ = std::move(copy.certificate_);
        fingerprint_ = std::move(copy.fingerprint_);
        subject_ = std::move(copy.subject_);
        sslDir_ = std::move(copy.sslDir_);
        sslDirKnown_ = copy.sslDirKnown_;
    }
    return *this;
}

NetSslCredentials::~NetSslCredentials() = default;

void NetSslCredentials::SetSslDir(const StrPtr& dir) {
    sslDir_.AssignText(dir);
    sslDirKnown_ = true;
}

const StrBuf& NetSslCredentials::SslDir() {
    if (!sslDirKnown_) {
        SettingsStore settings;
        sslDir_.Reset();
        sslDir_.AppendText(settings.GetValue("Q7SSLDIR"));
        sslDirKnown_ = true;
    }
    return sslDir_;
}

void NetSslCredentials::CredentialPath(const char* name, StrBuf* out) {
    PathNT path;
    path.SetLocal(SslDir(), StrLiteral(name));
    out->AssignText(path);
}

void NetSslCredentials::ReadCredentials(ErrorInfo* e) {
    key_.reset();
    certificate_.reset();
    fingerprint_.Reset();
    ValidateSslDir(e);
    if (e->Failed()) {
        TraceFailure("NetSslCredentials::ReadCredentials ValidateSslDir", *e);
        return;
    }
    TraceSuccess("NetSslCredentials::ReadCredentials ValidateSslDir");
    ValidateCredentialFiles(e);
    if (e->Failed()) {
        TraceFailure("NetSslCredentials::ReadCredentials ValidateCredentialFiles", *e);
        return;
    }
    TraceSuccess("NetSslCredentials::ReadCredentials ValidateCredentialFiles");

    StrBuf keyPath;
    StrBuf certificatePath;
    CredentialPath(kKeyFileName, &keyPath);
    CredentialPath(kCertificateFileName, &certificatePath);
    ERR_clear_error();

    const char* keyStep = "NetSslCredentials::ReadCredentials PEM_read_PrivateKey";
    std::unique_ptr<EVP_PKEY, KeyFree> key;
    {
        SecretBytes pem;
        if (!ReadCredentialFile(keyPath, keyStep, &pem, e)) {
            e->SetMessage(MsgNet::SslKeyFilesMissing);
            return;
        }
        std::unique_ptr<BIO, BioFree> bio = MemoryBio(pem);
        if (bio) {
            key.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
        }
    }
    if (!key) {
        RecordSslFailure(e, keyStep, keyPath.Chars());
        e->SetMessage(MsgNet::SslKeyFilesMissing);
        return;
    }
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        e->SetMessage(MsgNet::KeyNotRsa);
        return;
    }

    const char* certificateStep = "NetSslCredentials::ReadCredentials PEM_read_X509";
    std::unique_ptr<X509, CertificateFree> certificate;
    {
        SecretBytes pem;
        if (!ReadCredentialFile(certificatePath, certificateStep, &pem, e)) {
            e->SetMessage(MsgNet::SslKeyFilesMissing);
            return;
        }
        std::unique_ptr<BIO, BioFree> bio = MemoryBio(pem);
        if (bio) {
            certificate.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
        }
    }
    if (!certificate) {
        RecordSslFailure(e, certificateStep, certificatePath.Chars());
        e->SetMessage(MsgNet::SslKeyFilesMissing);
        return;
    }
    if (!SslCertificateDatesValid(certificate.get())) {
        e->SetMessage(MsgNet::CertificateDatesInvalid);
        TraceFailure("NetSslCredentials::ReadCredentials ValidateCertDateRange", *e);
        return;
    }
    TraceSuccess("NetSslCredentials::ReadCredentials ValidateCertDateRange");

    StrBuf fingerprint;
    if (!SslKeyFingerprint(certificate.get(), &fingerprint, e)) {
        return;
    }
    key_ = std::move(key);
    certificate_ = std::move(certificate);
    fingerprint_ = std::move(fingerprint);
}

void NetSslCredentials::ValidateSslDir(ErrorInfo* e) {
    const StrBuf& dir = SslDir();
    if (dir.Len() == 0 || !(FileOps::Stat(dir, FileNameCharset) & FileStatDirectory)) {
        e->SetMessage(MsgNet::SslDirInvalid);
        return;
    }
    if (!HasEither(dir, kFolderWritable, kFolderReadOnly)) {
        e->SetMessage(MsgNet::SslDirNotSecure);
        return;
    }
    TraceSuccess("NetSslCredentials::ValidateSslDir CompareDirUid");
}

void NetSslCredentials::ValidateCredentialFiles(ErrorInfo* e) {
    StrBuf keyPath;
    StrBuf certificatePath;
    CredentialPath(kKeyFileName, &keyPath);
    CredentialPath(kCertificateFileName, &certificatePath);
    if (!FileSys::FileExists(keyPath) || !FileSys::FileExists(certificatePath)) {
        e->SetMessage(MsgNet::SslKeyFilesMissing);
        return;
    }
    TraceSuccess("NetSslCredentials::ValidateCredentialFiles CompareFileUids");
    if (!HasEither(keyPath, kFileWritable, kFileReadOnly) ||
        !HasEither(certificatePath, kFileWritable, kFileReadOnly)) {
        e->SetMessage(MsgNet::SslDirNotSecure);
    }
}

void NetSslCredentials::ValidateCertDateRange(ErrorInfo* e) {
    if (!SslCertificateDatesValid(certificate_.get())) {
        e->SetMessage(MsgNet::CertificateDatesInvalid);
    }
}

void NetSslCredentials::GetFingerprintFromCert(ErrorInfo* e) {
    if (!certificate_) {
        e->SetMessage(MsgNet::SslCredentialsMissing);
        return;
    }
    SslKeyFingerprint(certificate_.get(), &fingerprint_, e);
}

void NetSslCredentials::SetPeerCertificate(X509* certificate, ErrorInfo* e) {
    fingerprint_.Reset();
    if (certificate == nullptr) {
        e->SetMessage(MsgNet::SslCredentialsMissing);
        return;
    }
    if (!SslCertificateDatesValid(certificate)) {
        e->SetMessage(MsgNet::CertificateDatesInvalid);
        return;
    }
    SslKeyFingerprint(certificate, &fingerprint_, e);
}

void NetSslCredentials::GetExpiration(StrBuf* out) {
    SslCertificateExpiration(certificate_.get(), out);
}
