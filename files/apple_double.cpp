// The AppleSingle/AppleDouble splitter and header codec.

#include "files/apple_double.h"

#include <algorithm>

#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"

namespace {

uint32_t Be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    // The bytes are read as unsigned, since a plain char from 0x80 up may be negative and would
    // spill ones into the higher bits.
    return uint32_t{u[0]} << 24 | uint32_t{u[1]} << 16 | uint32_t{u[2]} << 8 | uint32_t{u[3]};
}

void PutBe32(std::string* out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out->push_back(static_cast<char>(v >> shift));
    }
}

// Checks and sorts a table read from a header of headerSize bytes (the table
// included); limit bounds the entries' ends (0: none).
bool CheckTable(std::vector<AppleEntry>* entries, uint64_t headerSize, uint64_t limit) {
    // The table may list its entries in any order. Sorting by offset lets one pass find overlaps
    // and lets AppleSplitter take the bodies as they stream by.
    std::stable_sort(entries->begin(), entries->end(),
                     [](const AppleEntry& a, const AppleEntry& b) { return a.offset < b.offset; });
    uint64_t end = headerSize;
    for (const AppleEntry& entry : *entries) {
        if (entry.offset < end) {
            return false;  // inside the header or overlapping the one before
        }
        // The sum is taken in 64 bits: offset 0xFFFFFFF0 with length 0x20 would wrap to 0x10 in 32
        // bits and pass the checks.
        end = uint64_t{entry.offset} + entry.length;
        if (limit != 0 && end > limit) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Ends the splitting for good: with phase_ at kFailed, later calls of Feed and Finish return
// false. corrupted is false when the sink refused, and then no message is set here.
bool AppleSplitter::Fail(ErrorInfo* e, bool corrupted) {
    phase_ = kFailed;
    if (e != nullptr && corrupted) {
        e->SetMessage(MsgAdHoc::AppleCorrupted);
    }
    return false;
}

// Runs once, when head_ holds the header and the whole table. The total size is not known while
// streaming, so CheckTable gets no limit, and entries that run past the input show up only in
// Finish. The sink hears of the entries other than the data fork before any body bytes, in the
// order in which their bytes will follow.
bool AppleSplitter::TakeTable(ErrorInfo* e) {
    for (uint32_t i = 0; i < count_; ++i) {
        const char* p = head_.data() + kAppleHeaderSize + i * kAppleEntrySize;
        entries_.push_back({Be32(p), Be32(p + 4), Be32(p + 8)});
    }
    if (!CheckTable(&entries_, head_.size(), 0)) {
        return Fail(e, true);
    }
    std::vector<AppleEntry> others;
    for (const AppleEntry& entry : entries_) {
        if (entry.id != kAppleDataFork) {
            others.push_back(entry);
        }
    }
    if (!sink_->Start(others, e)) {
        return Fail(e, false);
    }
    phase_ = kBody;
    return true;
}

// Input may be cut anywhere. Each pass of the loop handles what the current phase can use, and the
// state in head_, position_ and current_ lets the next call go on from there. A pass may use no
// bytes and only move to the next phase or entry.
bool AppleSplitter::Feed(const char* data, int length, ErrorInfo* e) {
    while (length > 0) {
        switch (phase_) {
            case kHead:
            case kTable: {
                // want is the full size head_ must reach, not what is still to come, as the header
                // stays in front of the table. With 26 header bytes and 12 per entry, two entries
                // need 50.
                const size_t want = phase_ == kHead
                                        ? kAppleHeaderSize
                                        : kAppleHeaderSize + size_t{count_} * kAppleEntrySize;
                const size_t take = std::min(want - head_.size(), static_cast<size_t>(length));
                head_.append(data, take);
                data += take;
                length -= static_cast<int>(take);
                position_ += take;
                if (head_.size() < want) {
                    return true;
                }
                if (phase_ == kHead) {
                    const uint32_t magic = Be32(head_.data());
                    count_ = static_cast<uint32_t>(static_cast<unsigned char>(head_[24])) << 8 |
                             static_cast<unsigned char>(head_[25]);
                    if ((magic != kAppleSingleMagic && magic != kAppleDoubleMagic) ||
                        count_ > kAppleMaxEntries) {
                        return Fail(e, true);
                    }
                    phase_ = kTable;
                    // An empty table needs no more bytes, so it is taken at once. Otherwise input
                    // that stops right after the header would still be in kTable, and Finish would
                    // report a premature end.
                    if (count_ == 0 && !TakeTable(e)) {
                        return false;
                    }
                } else if (!TakeTable(e)) {
                    return false;
                }
                break;
            }
            case kBody: {
                if (current_ == entries_.size()) {
                    phase_ = kDone;
                    break;
                }
                const AppleEntry& entry = entries_[current_];
                // Bytes in a gap before the next entry are dropped without telling the sink.
                if (position_ < entry.offset) {
                    const uint64_t skip =
                        std::min<uint64_t>(entry.offset - position_, static_cast<uint64_t>(length));
                    data += skip;
                    length -= static_cast<int>(skip);
                    position_ += skip;
                    break;
                }
                const uint64_t end = uint64_t{entry.offset} + entry.length;
                // position_ cannot be past end, because CheckTable refused overlaps, so the
                // subtraction does not wrap. For an entry at 50 of length 10, position 55 and 100
                // bytes of input, take is 5 and the other 95 wait for the next pass.
                const int take = static_cast<int>(
                    std::min<uint64_t>(end - position_, static_cast<uint64_t>(length)));
                // An entry of length 0 causes no sink call but still advances current_ below.
                if (take > 0) {
                    const bool ok = entry.id == kAppleDataFork ? sink_->DataFork(data, take, e)
                                                               : sink_->Other(data, take, e);
                    if (!ok) {
                        return Fail(e, false);
                    }
                }
                data += take;
                length -= take;
                position_ += static_cast<uint64_t>(take);
                if (position_ == end) {
                    ++current_;
                }
                break;
            }
            case kDone:
                return true;  // bytes after the last entry are ignored
            case kFailed:
                return false;
        }
    }
    // Entries of length 0 at the end complete without more input.
    while (phase_ == kBody && current_ < entries_.size() &&
           position_ == uint64_t{entries_[current_].offset} + entries_[current_].length) {
        ++current_;
    }
    return phase_ != kFailed;
}

// To be called after the last Feed. Input that ended within the header, the table or an entry's
// body fails here, and so does empty input.
bool AppleSplitter::Finish(ErrorInfo* e) {
    if (phase_ == kFailed) {
        return false;
    }
    if (phase_ == kBody) {
        while (current_ < entries_.size() && entries_[current_].length == 0 &&
               position_ >= entries_[current_].offset) {
            ++current_;
        }
    }
    if (phase_ == kDone || (phase_ == kBody && current_ == entries_.size())) {
        return true;
    }
    phase_ = kFailed;
    if (e != nullptr) {
        e->SetMessage(MsgAdHoc::ApplePrematureEnd);
    }
    return false;
}

// Works on a complete file in memory, so unlike the splitter it can also refuse entries that reach
// past the end. On success the entries are sorted by offset, with a data fork entry kept among
// them; on failure the vector is left empty.
bool ParseAppleDouble(const std::string& bytes, std::vector<AppleEntry>* entries, ErrorInfo* e) {
    entries->clear();
    bool ok = bytes.size() >= static_cast<size_t>(kAppleHeaderSize);
    uint32_t count = 0;
    if (ok) {
        const uint32_t magic = Be32(bytes.data());
        count = static_cast<uint32_t>(static_cast<unsigned char>(bytes[24])) << 8 |
                static_cast<unsigned char>(bytes[25]);
        ok = (magic == kAppleDoubleMagic || magic == kAppleSingleMagic) &&
             count <= kAppleMaxEntries &&
             bytes.size() >= kAppleHeaderSize + size_t{count} * kAppleEntrySize;
    }
    // The loop tests ok because the table bytes are known to be there only when the size check
    // passed.
    for (uint32_t i = 0; ok && i < count; ++i) {
        const char* p = bytes.data() + kAppleHeaderSize + i * kAppleEntrySize;
        entries->push_back({Be32(p), Be32(p + 4), Be32(p + 8)});
    }
    ok = ok &&
         CheckTable(entries, kAppleHeaderSize + uint64_t{count} * kAppleEntrySize, bytes.size());
    if (!ok) {
        entries->clear();
        if (e != nullptr) {
            e->SetMessage(MsgAdHoc::AppleCorrupted);
        }
    }
    return ok;
}

// Sets the offsets in the caller's entries as well as writing them, from the lengths already
// filled in. Bodies are packed in vector order right after the table: two entries of lengths 32
// and 100 get offsets 50 and 82. The bodies must be appended in that same order.
std::string AppleHeaderBytes(uint32_t magic, std::vector<AppleEntry>* entries) {
    std::string out;
    PutBe32(&out, magic);
    PutBe32(&out, kAppleDoubleVersion);
    // These 16 bytes follow two 4-byte words and so put the entry count at offset 24, where Feed
    // and ParseAppleDouble read it.
    out.append(16, '\0');
    out.push_back(static_cast<char>(entries->size() >> 8));
    out.push_back(static_cast<char>(entries->size()));
    uint32_t offset = static_cast<uint32_t>(kAppleHeaderSize + entries->size() * kAppleEntrySize);
    for (AppleEntry& entry : *entries) {
        entry.offset = offset;
        offset += entry.length;
        PutBe32(&out, entry.id);
        PutBe32(&out, entry.offset);
        PutBe32(&out, entry.length);
    }
    return out;
}
