// Bulk transfer between two processes over loopback TCP: 1 GiB (by default)
// as 1 MiB "data" values through the remote-call library, plain and with
// stream compression, next to references measured in the same run: a raw
// TCP copy of the same bytes between two processes, and zlib deflating the
// same bytes at the same level and flush pattern in one process.
//
// Run from a Release build: ./bin/rpc_transfer_bench [MiB [plain]]
// ("plain" skips the compressed runs). Q7BENCH_TUNABLES="name=value,..."
// sets tunables for both sides, e.g. "net.tcpsize=4m".
// Targets: plain ≥ 0.8× the raw throughput; compressed within 1.1× of the
// deflate time (the receiver inflates on the other core meanwhile).

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "rpc/rpc.h"
#include "rpc/rpc_service.h"
#include "rpc/rpc_transport.h"
#include "support/errors/error_info.h"
#include "support/tunables/tunable_table.h"

namespace {

constexpr size_t kBlock = size_t{1} << 20;

// Text-like bytes that deflate to about a third, the same in every run.
std::string Block() {
    std::string block(kBlock, ' ');
    const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "if (x) {\n", "0123 ", "}\n"};
    unsigned state = 12345;
    for (size_t i = 0; i < kBlock;) {
        state = state * 1103515245 + 12345;
        const char* w = words[(state >> 16) % 7];
        for (; *w && i < kBlock; ++w) {
            block[i++] = *w;
        }
        if ((state >> 8) % 5 == 0 && i < kBlock) {
            block[i++] = static_cast<char>('A' + (state >> 20) % 26);
        }
    }
    return block;
}

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

[[noreturn]] void Fail(const char* what) {
    std::perror(what);
    std::exit(1);
}

// Raw TCP: the child reads until end of stream, then answers one byte.
double RawTcp(const std::string& block, int blocks) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Fail("listen");
    }
    const pid_t child = fork();
    if (child == 0) {
        const int peer = accept(listener, nullptr, nullptr);
        std::string buffer(kBlock, '\0');
        while (read(peer, &buffer[0], buffer.size()) > 0) {
        }
        const char done = 1;
        (void)!write(peer, &done, 1);
        _exit(0);
    }
    close(listener);
    const auto start = std::chrono::steady_clock::now();
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        Fail("connect");
    }
    for (int i = 0; i < blocks; ++i) {
        for (size_t sent = 0; sent < block.size();) {
            const ssize_t n = send(s, block.data() + sent, block.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) {
                Fail("send");
            }
            sent += static_cast<size_t>(n);
        }
    }
    shutdown(s, SHUT_WR);
    char done = 0;
    (void)!read(s, &done, 1);
    const double seconds = Since(start);
    close(s);
    waitpid(child, nullptr, 0);
    return seconds;
}

// The receiving side of the library: swallows "dm-Data", releases at
// "user-done".
void Swallow(Rpc*, ErrorInfo*) {}
void Done(Rpc* rpc, ErrorInfo*) {
    rpc->Invoke("release");
}
const RpcDispatch kSink[] = {{"dm-Data", Swallow}, {"user-done", Done}, {nullptr, nullptr}};

double Library(const std::string& block, int blocks, bool compressed) {
    int portPipe[2];
    if (pipe(portPipe) != 0) {
        Fail("pipe");
    }
    const pid_t child = fork();
    if (child == 0) {
        RpcService service;
        service.AddTable(kSink);
        ErrorInfo e;
        service.Listen("127.0.0.1:0", &e);
        const int port = service.ListenPort();
        (void)!write(portPipe[1], &port, sizeof port);
        Rpc rpc(&service);
        rpc.Connect(&e);
        while (!e.Failed() && !rpc.ReceiveError().Failed()) {
            rpc.Dispatch(Rpc::DispatchUntilReleased);
        }
        rpc.Disconnect();
        _exit(0);
    }
    int port = -1;
    if (read(portPipe[0], &port, sizeof port) != sizeof port || port <= 0) {
        Fail("server port");
    }
    close(portPipe[0]);
    close(portPipe[1]);

    const auto start = std::chrono::steady_clock::now();
    RpcService service;
    ErrorInfo e;
    service.SetEndpoint(("127.0.0.1:" + std::to_string(port)).c_str(), &e);
    Rpc rpc(&service);
    rpc.Connect(&e);
    if (e.Failed()) {
        Fail("rpc connect");
    }
    if (compressed) {
        rpc.Invoke("compress1");
        rpc.Transport()->BeginSendCompression(&e);
    }
    const StrPtr name("data", 4);
    const StrPtr value(block.data(), static_cast<int32_t>(block.size()));
    for (int i = 0; i < blocks; ++i) {
        rpc.StoreVar(name, value);
        rpc.Invoke("dm-Data");
    }
    rpc.Invoke("user-done");
    rpc.Dispatch(Rpc::DispatchUntilReleased);
    const double seconds = Since(start);
    if (rpc.SendError().Failed() || rpc.ReceiveError().Failed()) {
        std::fprintf(stderr, "transfer failed\n");
        std::exit(1);
    }
    rpc.Disconnect();
    waitpid(child, nullptr, 0);
    return seconds;
}

// zlib alone: the same bytes, level, window and one full flush per message.
double Deflate(const std::string& block, int blocks, size_t* outBytes) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        Fail("deflateInit2");
    }
    std::string out(deflateBound(&z, kBlock) + 64, '\0');
    *outBytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < blocks; ++i) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(block.data()));
        z.avail_in = static_cast<uInt>(block.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(&out[0]);
            z.avail_out = static_cast<uInt>(out.size());
            deflate(&z, Z_FULL_FLUSH);
            *outBytes += out.size() - z.avail_out;
        } while (z.avail_out == 0);
    }
    const double seconds = Since(start);
    deflateEnd(&z);
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    const int mib = argc > 1 ? std::atoi(argv[1]) : 1024;
    const bool plainOnly = argc > 2 && std::strcmp(argv[2], "plain") == 0;
    if (mib <= 0) {
        std::fprintf(stderr, "usage: rpc_transfer_bench [MiB [plain]]\n");
        return 2;
    }
    ApplyTunableList("net.maxwait=600");
    if (const char* extra = std::getenv("Q7BENCH_TUNABLES")) {
        ApplyTunableList(extra);
    }
    const std::string block = Block();
    const double total = static_cast<double>(mib) * kBlock / 1e6;

    const double raw = RawTcp(block, mib);
    const double plain = Library(block, mib, false);
    std::printf("%d MiB over loopback between two processes\n", mib);
    std::printf("  raw TCP copy          %7.2f s  %8.0f MB/s\n", raw, total / raw);
    std::printf("  library, plain        %7.2f s  %8.0f MB/s\n", plain, total / plain);
    std::printf("ratio plain throughput / raw TCP:      %.2f  (target >= 0.80)\n", raw / plain);
    if (plainOnly) {
        return 0;
    }
    size_t deflated = 0;
    const double zlib = Deflate(block, mib, &deflated);
    const double compressed = Library(block, mib, true);
    std::printf("  zlib deflate alone    %7.2f s  (%.0f%% of the bytes)\n", zlib,
                100.0 * static_cast<double>(deflated) / (total * 1e6));
    std::printf("  library, compressed   %7.2f s  %8.0f MB/s\n", compressed, total / compressed);
    std::printf("ratio compressed time / zlib deflate:  %.2f  (target <= 1.10)\n",
                compressed / zlib);
    return 0;
}
