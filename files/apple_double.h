#pragma once
// AppleSingle and AppleDouble streams (RFC 1740): a big-endian header (magic,
// version, 16 filler bytes, entry count), a table of entries (id, offset,
// length) and the entries' bytes. On disk the data fork (id 1) is the plain
// file and every other entry lives in an AppleDouble header file beside it.
//
// The splitter takes a stream piecewise and never holds an entry in memory:
// lengths come from outside, so entries are streamed to their files as they
// arrive, in offset order, gaps skipped. Overlapping entries, entries inside
// the header, more than 1000 entries or a bad magic are "corrupted".

#include <cstdint>
#include <string>
#include <vector>

class ErrorInfo;

struct AppleEntry {
    uint32_t id;
    uint32_t offset;
    uint32_t length;
};

constexpr uint32_t kAppleSingleMagic = 0x00051600;
constexpr uint32_t kAppleDoubleMagic = 0x00051607;
constexpr uint32_t kAppleDoubleVersion = 0x00020000;
constexpr uint32_t kAppleDataFork = 1;
constexpr int kAppleMaxEntries = 1000;
constexpr int kAppleHeaderSize = 26;
constexpr int kAppleEntrySize = 12;

// Where the splitter's pieces go; false stops it (the error in e).
class AppleSink {
public:
    virtual ~AppleSink() = default;
    // The table is known: the entries other than the data fork, in the order
    // their bytes will arrive.
    virtual bool Start(const std::vector<AppleEntry>& others, ErrorInfo* e) = 0;
    virtual bool DataFork(const char* data, int length, ErrorInfo* e) = 0;
    virtual bool Other(const char* data, int length, ErrorInfo* e) = 0;
};

class AppleSplitter {
public:
    explicit AppleSplitter(AppleSink* sink) : sink_(sink) {}
    // False on failure (in e); later calls do nothing.
    bool Feed(const char* data, int length, ErrorInfo* e);
    // The stream has ended: false with "Premature end of AppleSingle/Double
    // data." when an entry (or the header) is incomplete.
    bool Finish(ErrorInfo* e);

private:
    bool Fail(ErrorInfo* e, bool corrupted);
    bool TakeTable(ErrorInfo* e);

    enum Phase { kHead, kTable, kBody, kDone, kFailed };
    AppleSink* sink_;
    Phase phase_ = kHead;
    std::string head_;
    uint32_t count_ = 0;
    std::vector<AppleEntry> entries_;  // by offset
    size_t current_ = 0;
    uint64_t position_ = 0;
};

// Parses a complete AppleDouble header file; every entry must lie within
// bytes. False with "AppleSingle/Double corrupted." otherwise.
bool ParseAppleDouble(const std::string& bytes, std::vector<AppleEntry>* entries, ErrorInfo* e);

// The header and table of a stream or file whose entries follow the table
// in the order given; offsets are filled in.
std::string AppleHeaderBytes(uint32_t magic, std::vector<AppleEntry>* entries);
