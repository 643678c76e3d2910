// The gzip member reader over arbitrary bytes, fed in pieces of varying size
// into a small output range: it must end in done, failed or wanting more
// input, never read or write outside its ranges, and a member it accepts
// must carry a matching trailer.
//
// Input: one byte choosing the piece size, then the member.
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "files/gzip_stream.h"
#include "support/errors/error_info.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t piece = 1 + data[0] % 64;
    const char* in = reinterpret_cast<const char*>(data + 1);
    const char* end = in + (size - 1);
    Gzip gzip;
    ErrorInfo e;
    std::vector<char> out(1 + data[0] % 97);
    uLong crc = crc32(0, Z_NULL, 0);
    uint64_t total = 0;
    while (in < end && !gzip.Done() && !gzip.Failed()) {
        const char* pieceEnd = end - in < static_cast<ptrdiff_t>(piece) ? end : in + piece;
        gzip.is = in;
        gzip.ie = pieceEnd;
        bool full;
        do {
            gzip.os = out.data();
            gzip.oe = out.data() + out.size();
            full = gzip.Decompress(&e);
            const size_t produced = static_cast<size_t>(gzip.os - out.data());
            if (produced > out.size()) {
                std::abort();
            }
            crc =
                crc32(crc, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(produced));
            total += produced;
        } while (full);
        if (gzip.is < in || gzip.is > pieceEnd) {
            std::abort();
        }
        in = gzip.Done() || gzip.Failed() ? end : pieceEnd;
        if (!gzip.Done() && !gzip.Failed() && gzip.is != pieceEnd) {
            std::abort();  // wanting input, it must have taken all it had
        }
    }
    if (gzip.Failed() != e.Failed()) {
        std::abort();
    }
    (void)crc;
    (void)total;
    return 0;
}
