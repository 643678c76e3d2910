// Bulk transfer through the TLS transport against a plain OpenSSL copy
// loop in the same run: the same key, suite (AES256-SHA over TLS 1.2),
// chunk size and loopback, blocking sockets and nothing else for the
// reference. Prints both rates and their ratio (the transport's share of
// the reference's speed).
//
//     ssl_transfer_bench [MIB]     (default 1024)
//
// Needs the openssl program for the key and certificate it makes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/create_end_point.h"
#include "net/net_end_point.h"
#include "net/net_transport.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

namespace {

// One MiB is 16 chunks, so any total in whole MiB is sent without a partial chunk and the received
// count can match it exactly.
constexpr int kChunk = 64 * 1024;

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Fail(const char* what) {
    std::fprintf(stderr, "ssl_transfer_bench: %s\n", what);
    std::exit(1);
}

// Takes the library's own error text as well. Like the other overload it ends the process, so
// callers don't handle a return.
void Fail(const char* what, const ErrorInfo& e) {
    StrBuf text;
    e.Format(text, 0);
    std::fprintf(stderr, "ssl_transfer_bench: %s: %s", what, text.Chars());
    std::exit(1);
}

// Through the library: a TLS listener, a client, SendBytes and
// ReceiveBytes in chunks.
double Ours(int64_t total) {
    ErrorInfo e;
    std::unique_ptr<NetEndPoint> listener(CreateEndPoint("ssl:127.0.0.1:0", &e));
    listener->Listen(&e);
    if (e.Failed()) {
        Fail("listen", e);
    }
    // The listener asked for port 0, so the real port is known only after Listen.
    const std::string address = "ssl:127.0.0.1:" + std::to_string(listener->LocalPort());
    std::unique_ptr<NetEndPoint> connector(CreateEndPoint(address.c_str(), &e));
    std::unique_ptr<NetTransport> client(connector->Connect(&e));
    // One thread can connect and then accept because the kernel completes the TCP connection from
    // the listen queue. The TLS handshakes come later and need both sides at once.
    std::unique_ptr<NetTransport> server(listener->Accept(nullptr, &e));
    if (e.Failed() || !client || !server) {
        Fail("connect", e);
    }
    ErrorInfo serverError;
    int64_t received = 0;
    // The server side gets its own thread: a handshake waits for answers from the peer, and a
    // large send needs someone draining the socket.
    std::thread reader([&] {
        server->DoHandshake(&serverError);
        std::vector<char> buffer(kChunk);
        while (received < total) {
            const int n = server->ReceiveBytes(buffer.data(), kChunk, &serverError);
            if (n <= 0) {
                break;
            }
            received += n;
        }
    });
    client->DoHandshake(&e);
    const std::vector<char> chunk(kChunk, 'x');
    // Taken after the client's handshake, so that key exchange doesn't count as transfer time.
    const auto start = std::chrono::steady_clock::now();
    for (int64_t sent = 0; sent < total && !e.Failed(); sent += kChunk) {
        client->SendBytes(chunk.data(), kChunk, &e);
    }
    // Joining first makes the time include receipt of the last byte, and makes received and
    // serverError safe to read here without a lock.
    reader.join();
    const double seconds = Seconds(start);
    if (e.Failed() || serverError.Failed() || received != total) {
        // The client's error is shown if there is one; otherwise the server's.
        Fail("transfer", e.Failed() ? e : serverError);
    }
    return seconds;
}

// Lets unique_ptr release the OpenSSL object on every way out of the scope.
struct CtxFree {
    void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct SslFree {
    void operator()(SSL* s) const { SSL_free(s); }
};

// The reference: OpenSSL alone on blocking sockets.
double Reference(int64_t total, const std::string& key, const std::string& certificate) {
    std::unique_ptr<SSL_CTX, CtxFree> serverContext(SSL_CTX_new(TLS_server_method()));
    std::unique_ptr<SSL_CTX, CtxFree> clientContext(SSL_CTX_new(TLS_client_method()));
    // Only the server's cipher list is narrowed, which is enough because both sides must agree on
    // a suite. The TLS 1.2 cap is needed too: this list doesn't govern TLS 1.3, which would pick a
    // suite of its own.
    if (!serverContext || !clientContext ||
        SSL_CTX_use_PrivateKey_file(serverContext.get(), key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_use_certificate_file(serverContext.get(), certificate.c_str(), SSL_FILETYPE_PEM) !=
            1 ||
        SSL_CTX_set_cipher_list(serverContext.get(), "AES256-SHA") != 1 ||
        SSL_CTX_set_max_proto_version(serverContext.get(), TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(clientContext.get(), TLS1_2_VERSION) != 1) {
        Fail("reference contexts");
    }
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in address is still 0, so bind picks a free one and getsockname writes it back for
    // the connect below.
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("reference listen");
    }
    const int clientSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(clientSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Fail("reference connect");
    }
    const int serverSocket = accept(listener, nullptr, nullptr);
    close(listener);

    int64_t received = 0;
    std::thread reader([&] {
        std::unique_ptr<SSL, SslFree> ssl(SSL_new(serverContext.get()));
        SSL_set_fd(ssl.get(), serverSocket);
        if (SSL_accept(ssl.get()) != 1) {
            // Leaves received at 0, so the final count check fails the run.
            return;
        }
        std::vector<char> buffer(kChunk);
        while (received < total) {
            // A TLS record carries at most 16 KiB, so a 64 KiB chunk takes several reads; only the
            // running sum matters.
            const int n = SSL_read(ssl.get(), buffer.data(), kChunk);
            if (n <= 0) {
                break;
            }
            received += n;
        }
    });
    std::unique_ptr<SSL, SslFree> ssl(SSL_new(clientContext.get()));
    SSL_set_fd(ssl.get(), clientSocket);
    if (SSL_connect(ssl.get()) != 1) {
        Fail("reference handshake");
    }
    const std::vector<char> chunk(kChunk, 'x');
    const auto start = std::chrono::steady_clock::now();
    for (int64_t sent = 0; sent < total; sent += kChunk) {
        // On a blocking socket SSL_write returns once the whole chunk is written, so any other
        // result is an error.
        if (SSL_write(ssl.get(), chunk.data(), kChunk) != kChunk) {
            Fail("reference write");
        }
    }
    reader.join();
    const double seconds = Seconds(start);
    // SSL_set_fd doesn't hand over ownership of the socket, so it is closed separately, after the
    // SSL object that uses it is gone.
    ssl.reset();
    close(clientSocket);
    close(serverSocket);
    if (received != total) {
        Fail("reference transfer");
    }
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int64_t mib = argc > 1 ? std::atoll(argv[1]) : 1024;
    // Text that isn't a number becomes 0 and also ends up here.
    if (mib <= 0) {
        Fail("usage: ssl_transfer_bench [MIB]");
    }
    const int64_t total = mib << 20;

    // A server folder as the listener wants it: 0700, files 0600.
    char folder[] = "/tmp/ssl_transfer_bench.XXXXXX";
    // Replaces the X's in place, which is why folder is a writable array, and creates the folder
    // with mode 0700.
    if (mkdtemp(folder) == nullptr) {
        Fail("mkdtemp");
    }
    const std::string dir = folder;
    const std::string key = dir + "/privatekey.txt";
    const std::string certificate = dir + "/certificate.txt";
    // -nodes leaves the key unencrypted, so neither side has to ask for a passphrase.
    const std::string command = "openssl req -x509 -newkey rsa:2048 -nodes -keyout '" + key +
                                "' -out '" + certificate + "' -subj /CN=bench -days 2 2>/dev/null";
    if (std::system(command.c_str()) != 0) {
        Fail("openssl req");
    }
    chmod(key.c_str(), 0600);
    chmod(certificate.c_str(), 0600);
    // Has to be set before Ours creates its listener. Reference gets the same two files by path.
    setenv("Q7SSLDIR", folder, 1);

    // The two transfers run one after the other, so they don't compete for the processor.
    const double reference = Reference(total, key, certificate);
    const double ours = Ours(total);
    unlink(key.c_str());
    unlink(certificate.c_str());
    rmdir(folder);

    const double mb = static_cast<double>(total) / (1 << 20);
    std::printf("TLS transfer of %lld MiB over loopback, %d KiB chunks, AES256-SHA, TLS 1.2\n",
                static_cast<long long>(mib), kChunk / 1024);
    std::printf("  plain OpenSSL loop  %8.1f MiB/s\n", mb / reference);
    std::printf("  NetSslTransport     %8.1f MiB/s\n", mb / ours);
    // Both moved the same bytes, so the ratio of speeds is the inverse ratio of times: 2.0 s for
    // the reference and 2.5 s for the transport give 0.80.
    std::printf("  ratio               %8.2f (target >= 0.80)\n", reference / ours);
    return 0;
}
