/*
 * Runs the openssl program to make a server key with its certificate, and to hash the public key
 * held in a certificate.
 */
#include "tools/testsupport/server_key_folder.h"

#include <sys/stat.h>

#include <cctype>

#include "tools/testsupport/process_runner.h"

namespace q7vc::testsupport {

bool MakeServerKeyFolder(const std::string& folder, std::string* error) {
    // The result is not needed: an existing folder will do, and if there is none openssl fails to
    // write its files.
    mkdir(folder.c_str(), 0700);
    const ProcessResult made =
        runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    folder + "/privatekey.txt", "-out", folder + "/certificate.txt", "-subj",
                    "/CN=q7d", "-days", "2"});
    if (!made.started || made.exitCode != 0) {
        *error = made.started ? made.err : made.error;
        return false;
    }
    chmod((folder + "/privatekey.txt").c_str(), 0600);
    chmod((folder + "/certificate.txt").c_str(), 0600);
    chmod(folder.c_str(), 0700);
    return true;
}

std::string KeyFingerprint(const std::string& certificate) {
    const ProcessResult r = runProcess({"sh", "-c",
                                        "openssl x509 -in '" + certificate +
                                            "' -noout -pubkey | openssl pkey -pubin -outform DER"
                                            " | openssl dgst -sha1 -c"});
    // The hash follows a label and "= ", so it begins two characters after the match.
    const size_t at = r.out.find("= ");
    if (r.exitCode != 0 || at == std::string::npos) {
        return "";
    }
    std::string digest = r.out.substr(at + 2);
    digest.erase(digest.find_last_not_of("\r\n") + 1);
    for (char& c : digest) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return digest;
}

}  // namespace q7vc::testsupport
