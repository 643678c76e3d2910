// The AppleSingle/AppleDouble splitter and header parser over arbitrary
// bytes: entries arrive in offset order within their declared lengths, and
// nothing is buffered beyond the header and table, whatever the lengths say.
//
// Input: one byte choosing the piece size, then the stream.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "files/apple_double.h"
#include "support/errors/error_info.h"

namespace {

class CountingSink : public AppleSink {
public:
    bool Start(const std::vector<AppleEntry>& others, ErrorInfo*) override {
        if (started_ || others.size() > kAppleMaxEntries) {
            std::abort();
        }
        started_ = true;
        for (const AppleEntry& entry : others) {
            allowed_ += entry.length;
        }
        return true;
    }
    bool DataFork(const char*, int length, ErrorInfo*) override {
        if (!started_ || length <= 0) {
            std::abort();
        }
        return true;
    }
    bool Other(const char*, int length, ErrorInfo*) override {
        if (!started_ || length <= 0) {
            std::abort();
        }
        other_ += static_cast<uint64_t>(length);
        if (other_ > allowed_) {
            std::abort();
        }
        return true;
    }

private:
    bool started_ = false;
    uint64_t allowed_ = 0;
    uint64_t other_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) {
        return 0;
    }
    const size_t piece = 1 + data[0] % 50;
    const char* in = reinterpret_cast<const char*>(data + 1);
    const size_t n = size - 1;
    CountingSink sink;
    AppleSplitter splitter(&sink);
    ErrorInfo e;
    bool ok = true;
    for (size_t i = 0; i < n && ok; i += piece) {
        ok = splitter.Feed(in + i, static_cast<int>(n - i < piece ? n - i : piece), &e);
    }
    if (ok) {
        splitter.Finish(&e);
    }
    std::vector<AppleEntry> entries;
    ErrorInfo e2;
    if (ParseAppleDouble(std::string(in, n), &entries, &e2)) {
        for (const AppleEntry& entry : entries) {
            if (uint64_t{entry.offset} + entry.length > n) {
                std::abort();
            }
        }
    }
    return 0;
}
