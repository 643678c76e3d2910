// SSL credentials against keys and certificates the openssl program makes
// at run time (so their dates are current): fingerprints against openssl's
// own digest of the public key, one key under two certificates, date
// checks, the server's folder and file checks, and the guards of the
// fingerprint on certificates built in memory.

#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/net_ssl_credentials.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/server_key_folder.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::Formatted;
using q7vc::testing::Text;
using q7vc::testing::View;
using q7vc::testsupport::KeyFingerprint;
using q7vc::testsupport::runProcess;
using q7vc::testsupport::ScopedEnv;
using q7vc::testsupport::TempDir;

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

// Runs openssl; the test fails when it does.
std::string Openssl(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"openssl"};
    argv.insert(argv.end(), args.begin(), args.end());
    const auto r = runProcess(argv);
    EXPECT_TRUE(r.started && r.exitCode == 0) << args[0] << ": " << r.err;
    return r.out;
}

X509Ptr LoadCertificate(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) {
        return nullptr;
    }
    X509Ptr certificate(PEM_read_X509(f, nullptr, nullptr, nullptr));
    std::fclose(f);
    return certificate;
}

// Fixtures shared by every test: made once, they take a few seconds.
class SslFixtures {
public:
    SslFixtures() {
        const std::string d = dir.path() + "/";
        rsaKey = d + "rsa.key";
        rsaCert = d + "rsa.crt";
        rsaCert2 = d + "rsa2.crt";
        ecKey = d + "ec.key";
        ecCert = d + "ec.crt";
        expiredCert = d + "expired.crt";
        futureCert = d + "future.crt";
        Openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", rsaKey, "-out",
                 rsaCert, "-subj", "/CN=one", "-days", "2"});
        Openssl(
            {"req", "-x509", "-key", rsaKey, "-out", rsaCert2, "-subj", "/CN=two", "-days", "30"});
        Openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                 "-nodes", "-keyout", ecKey, "-out", ecCert, "-subj", "/CN=ec", "-days", "2"});
        // Dates of our choosing need the signing command with a small
        // configuration of its own.
        const std::string request = d + "rsa.csr";
        Openssl({"req", "-new", "-key", rsaKey, "-subj", "/CN=dated", "-out", request});
        dir.writeFile("index.txt", "");
        dir.writeFile("serial.txt", "01\n");
        dir.writeFile("ca.cnf", "[ ca ]\ndefault_ca = d\n[ d ]\ndatabase = " + d +
                                    "index.txt\nnew_certs_dir = " + d + "\nserial = " + d +
                                    "serial.txt\ndefault_md = sha256\npolicy = p\n"
                                    "unique_subject = no\n[ p ]\ncommonName = supplied\n");
        const auto dated = [&](const std::string& out, const char* start, const char* end) {
            Openssl({"ca", "-batch", "-config", d + "ca.cnf", "-selfsign", "-keyfile", rsaKey,
                     "-in", request, "-out", out, "-startdate", start, "-enddate", end});
        };
        dated(expiredCert, "20200101000000Z", "20200102000000Z");
        dated(futureCert, "20990101000000Z", "20990102000000Z");
    }

    TempDir dir;
    std::string rsaKey, rsaCert, rsaCert2, ecKey, ecCert, expiredCert, futureCert;
};

class NetSslCredentialsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixtures = new SslFixtures(); }
    static void TearDownTestSuite() {
        delete fixtures;
        fixtures = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(scratch.ok()); }

    // A server folder holding copies of key and certificate with the modes
    // given; returns its path.
    std::string ServerFolder(const std::string& key, const std::string& certificate,
                             mode_t folderMode = 0700, mode_t keyMode = 0600,
                             mode_t certificateMode = 0400) {
        const std::string name = "ssl" + std::to_string(folders++);
        const std::string folder = scratch.filePath(name);
        EXPECT_TRUE(scratch.makeDir(name));
        if (!key.empty()) {
            EXPECT_TRUE(scratch.writeFile(name + "/privatekey.txt", Read(key)));
            EXPECT_EQ(chmod((folder + "/privatekey.txt").c_str(), keyMode), 0);
        }
        if (!certificate.empty()) {
            EXPECT_TRUE(scratch.writeFile(name + "/certificate.txt", Read(certificate)));
            EXPECT_EQ(chmod((folder + "/certificate.txt").c_str(), certificateMode), 0);
        }
        EXPECT_EQ(chmod(folder.c_str(), folderMode), 0);
        return folder;
    }

    static std::string Read(const std::string& path) {
        std::string data;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            char buffer[4096];
            size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
                data.append(buffer, n);
            }
            std::fclose(f);
        }
        return data;
    }

    static SslFixtures* fixtures;
    TempDir scratch;
    int folders = 0;
};

SslFixtures* NetSslCredentialsTest::fixtures = nullptr;

TEST_F(NetSslCredentialsTest, PeerFingerprintMatchesTheOracle) {
    for (const std::string& path : {fixtures->rsaCert, fixtures->rsaCert2, fixtures->ecCert}) {
        SCOPED_TRACE(path);
        X509Ptr certificate = LoadCertificate(path);
        ASSERT_TRUE(certificate);
        NetSslCredentials credentials;
        ErrorInfo e;
        credentials.SetPeerCertificate(certificate.get(), &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        const std::string fingerprint = Text(*credentials.Fingerprint());
        EXPECT_EQ(fingerprint, KeyFingerprint(path));
        EXPECT_EQ(fingerprint.size(), 59u);
        // The client keeps no certificate, only its fingerprint.
        EXPECT_EQ(credentials.Certificate(), nullptr);
    }
}

// The fingerprint is the key's: two certificates of one key share it.
TEST_F(NetSslCredentialsTest, OneKeyTwoCertificatesOneFingerprint) {
    std::string seen[2];
    int i = 0;
    for (const std::string& path : {fixtures->rsaCert, fixtures->rsaCert2}) {
        X509Ptr certificate = LoadCertificate(path);
        NetSslCredentials credentials;
        ErrorInfo e;
        credentials.SetPeerCertificate(certificate.get(), &e);
        seen[i++] = Text(*credentials.Fingerprint());
    }
    EXPECT_FALSE(seen[0].empty());
    EXPECT_EQ(seen[0], seen[1]);
}

TEST_F(NetSslCredentialsTest, PeerCertificateOutsideItsDatesIsRefused) {
    for (const std::string& path : {fixtures->expiredCert, fixtures->futureCert}) {
        SCOPED_TRACE(path);
        X509Ptr certificate = LoadCertificate(path);
        ASSERT_TRUE(certificate);
        NetSslCredentials credentials;
        ErrorInfo e;
        credentials.SetPeerCertificate(certificate.get(), &e);
        EXPECT_EQ(Formatted(e), "Certificate date range invalid.");
        EXPECT_EQ(credentials.Fingerprint()->Len(), 0);
    }
    NetSslCredentials credentials;
    ErrorInfo e;
    credentials.SetPeerCertificate(nullptr, &e);
    EXPECT_EQ(Formatted(e), "SSL credentials do not exist.");
}

// Certificates built in memory with current dates: a public key whose
// encoding fails (a negative length) and one far too large.
TEST_F(NetSslCredentialsTest, FingerprintGuardsTheEncodingLength) {
    const auto dated = [] {
        X509Ptr certificate(X509_new());
        X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
        X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 3600);
        return certificate;
    };
    X509Ptr empty = dated();
    X509Ptr huge = dated();
    const int hugeLength = 30000;
    auto* bits = static_cast<unsigned char*>(OPENSSL_malloc(hugeLength));
    ASSERT_NE(bits, nullptr);
    std::memset(bits, 0x5a, hugeLength);
    ASSERT_EQ(
        X509_PUBKEY_set0_param(X509_get_X509_PUBKEY(huge.get()), OBJ_nid2obj(NID_rsaEncryption),
                               V_ASN1_NULL, nullptr, bits, hugeLength),
        1);
    for (X509* certificate : {empty.get(), huge.get()}) {
        NetSslCredentials credentials;
        ErrorInfo e;
        credentials.SetPeerCertificate(certificate, &e);
        const std::string text = Formatted(e);
        EXPECT_EQ(text.rfind("Unable to get public key for token generation.\n"
                             "GetFingerprintFromCert cert zero or too big: ",
                             0),
                  0u)
            << text;
        EXPECT_EQ(credentials.Fingerprint()->Len(), 0);
    }
    NetSslCredentials none;
    ErrorInfo e;
    none.GetFingerprintFromCert(&e);
    EXPECT_EQ(Formatted(e), "SSL credentials do not exist.");
}

TEST_F(NetSslCredentialsTest, ServerReadsItsCredentials) {
    for (const auto& modes :
         {std::vector<mode_t>{0700, 0600, 0400}, std::vector<mode_t>{0500, 0400, 0600}}) {
        const std::string folder =
            ServerFolder(fixtures->rsaKey, fixtures->rsaCert, modes[0], modes[1], modes[2]);
        NetSslCredentials credentials;
        credentials.SetSslDir(View(folder));
        ErrorInfo e;
        credentials.ReadCredentials(&e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        EXPECT_EQ(Text(*credentials.Fingerprint()), KeyFingerprint(fixtures->rsaCert));
        ASSERT_NE(credentials.Key(), nullptr);
        EXPECT_EQ(EVP_PKEY_get_base_id(credentials.Key()), EVP_PKEY_RSA);
        ASSERT_NE(credentials.Certificate(), nullptr);

        std::string end = Openssl({"x509", "-in", fixtures->rsaCert, "-noout", "-enddate"});
        end = end.substr(end.find('=') + 1);
        end.erase(end.find_last_not_of('\n') + 1);
        StrBuf expiration;
        credentials.GetExpiration(&expiration);
        EXPECT_EQ(Text(expiration), end);
    }
}

TEST_F(NetSslCredentialsTest, FolderNamedByTheSetting) {
    const std::string folder = ServerFolder(fixtures->rsaKey, fixtures->rsaCert);
    ScopedEnv setting("Q7SSLDIR", folder.c_str());
    NetSslCredentials credentials;
    ErrorInfo e;
    credentials.ReadCredentials(&e);
    EXPECT_FALSE(e.Failed()) << Formatted(e);
    EXPECT_EQ(Text(credentials.SslDir()), folder);
}

struct RefusalCase {
    const char* name;
    std::string key;  // empty: no file
    std::string certificate;
    mode_t folderMode, keyMode, certificateMode;
    const char* expected;  // the first line of the formatted error
};

TEST_F(NetSslCredentialsTest, ServerRefusals) {
    const std::string garbage = scratch.filePath("garbage.pem");
    ASSERT_TRUE(scratch.writeFile("garbage.pem", "-----BEGIN PRIVATE KEY-----\nAAAA\n"));
    const char* notSecure = "Q7SSLDIR directory or key and certificate files not secure.";
    const char* missing = "Either privatekey.txt or certificate.txt files do not exist.";
    const RefusalCase cases[] = {
        {"folder 0750", fixtures->rsaKey, fixtures->rsaCert, 0750, 0600, 0400, notSecure},
        {"folder 0755", fixtures->rsaKey, fixtures->rsaCert, 0755, 0600, 0400, notSecure},
        {"folder 0777", fixtures->rsaKey, fixtures->rsaCert, 0777, 0600, 0400, notSecure},
        {"key 0640", fixtures->rsaKey, fixtures->rsaCert, 0700, 0640, 0400, notSecure},
        {"key 0644", fixtures->rsaKey, fixtures->rsaCert, 0700, 0644, 0400, notSecure},
        {"certificate 0644", fixtures->rsaKey, fixtures->rsaCert, 0700, 0600, 0644, notSecure},
        {"certificate 0700", fixtures->rsaKey, fixtures->rsaCert, 0700, 0600, 0700, notSecure},
        {"no key", "", fixtures->rsaCert, 0700, 0600, 0400, missing},
        {"no certificate", fixtures->rsaKey, "", 0700, 0600, 0400, missing},
        {"EC key", fixtures->ecKey, fixtures->ecCert, 0700, 0600, 0400,
         "Fail load key, not of type RSA."},
        {"expired", fixtures->rsaKey, fixtures->expiredCert, 0700, 0600, 0400,
         "Certificate date range invalid."},
        {"not yet valid", fixtures->rsaKey, fixtures->futureCert, 0700, 0600, 0400,
         "Certificate date range invalid."},
        {"broken key", garbage, fixtures->rsaCert, 0700, 0600, 0400, missing},
        {"broken certificate", fixtures->rsaKey, garbage, 0700, 0600, 0400, missing},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder =
            ServerFolder(c.key, c.certificate, c.folderMode, c.keyMode, c.certificateMode);
        NetSslCredentials credentials;
        credentials.SetSslDir(View(folder));
        ErrorInfo e;
        credentials.ReadCredentials(&e);
        const std::string text = Formatted(e);
        EXPECT_EQ(text.substr(0, text.find('\n')), c.expected);
        EXPECT_EQ(credentials.Key(), nullptr);
        EXPECT_EQ(credentials.Certificate(), nullptr);
        EXPECT_EQ(credentials.Fingerprint()->Len(), 0);
    }
}

TEST_F(NetSslCredentialsTest, FolderThatIsNoFolder) {
    ASSERT_TRUE(scratch.writeFile("plain", "x"));
    for (const std::string& dir :
         {std::string(), scratch.filePath("absent"), scratch.filePath("plain")}) {
        NetSslCredentials credentials;
        credentials.SetSslDir(View(dir));
        ErrorInfo e;
        credentials.ReadCredentials(&e);
        EXPECT_EQ(Formatted(e), "Q7SSLDIR not defined or does not reference a valid directory.")
            << dir;
    }
}

TEST_F(NetSslCredentialsTest, OtherOwnerIsRefused) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving files away needs root";
    }
    for (const char* owned : {"", "/privatekey.txt", "/certificate.txt"}) {
        const std::string folder = ServerFolder(fixtures->rsaKey, fixtures->rsaCert);
        ASSERT_EQ(chown((folder + owned).c_str(), 65534, 65534), 0);
        NetSslCredentials credentials;
        credentials.SetSslDir(View(folder));
        ErrorInfo e;
        credentials.ReadCredentials(&e);
        EXPECT_EQ(Formatted(e), "Q7SSLDIR directory or key and certificate files not secure.")
            << owned;
    }
}

// A copy holds its own references: it outlives the original.
TEST_F(NetSslCredentialsTest, CopiesShareKeyAndCertificate) {
    auto original = std::make_unique<NetSslCredentials>();
    original->SetSslDir(View(ServerFolder(fixtures->rsaKey, fixtures->rsaCert)));
    ErrorInfo e;
    original->ReadCredentials(&e);
    ASSERT_FALSE(e.Failed()) << Formatted(e);
    NetSslCredentials copy(*original);
    NetSslCredentials assigned;
    assigned = copy;
    EXPECT_EQ(copy.Key(), original->Key());
    original.reset();
    EXPECT_EQ(EVP_PKEY_get_bits(copy.Key()), 2048);
    EXPECT_EQ(EVP_PKEY_get_bits(assigned.Key()), 2048);
    EXPECT_EQ(Text(*assigned.Fingerprint()), KeyFingerprint(fixtures->rsaCert));
    StrBuf expiration;
    assigned.GetExpiration(&expiration);
    EXPECT_GT(expiration.Len(), 0);
}

}  // namespace
