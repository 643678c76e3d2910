// The gzip member state machines.

#include "files/gzip_stream.h"

#include <zlib.h>

#include <cstring>

#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/messages/msg_support.h"

namespace {

// The phase is what lets a call stop at any byte and a later call carry on there. The header
// phases must stay in the order the fields have in the member, because nextField in Decompress
// compares them with "<". In kDone and kFailed a further call returns false without doing any
// work.
enum Phase {
    kStart,
    // Compressing.
    kDeflate,
    kFinish,
    kTrailerOut,
    // Decompressing.
    kHeader,
    kExtraLength,
    kExtra,
    kName,
    kComment,
    kHeaderCrc,
    kInflate,
    kTrailerIn,
    // Both.
    kDone,
    kFailed,
};

// Bits of the fourth header byte. For example, flags 0x0C announce an extra field (4) followed by
// a name (8).
constexpr unsigned char kFlagHcrc = 2;
constexpr unsigned char kFlagExtra = 4;
constexpr unsigned char kFlagName = 8;
constexpr unsigned char kFlagComment = 16;

// Shifts instead of a memory copy keep the result independent of the host byte order: 0x11223344
// is stored as 44 33 22 11.
void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

// Each byte is widened before its shift, since a byte of 0x80 or more moved up by 24 bits would
// not fit a signed int.
uint32_t GetLe32(const unsigned char* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

struct Gzip::State {
    z_stream zs{};
    // True while zlib holds memory for zs, so that EndZ releases it exactly once.
    bool zInit = false;
    bool deflating = false;
    Phase phase = kStart;
    // Running CRC-32 of the plain bytes: those taken in when compressing, those produced when
    // decompressing.
    uLong crc = 0;
    uint64_t total = 0;  // plain bytes; the trailer keeps them mod 2^32
    // Header and trailer bytes: written ones wait in pending, read ones are
    // collected in it.
    unsigned char pending[16];
    // Writing sends the bytes from pendingAt up to pendingEnd. Reading leaves pendingAt alone and
    // uses pendingEnd as the count collected so far.
    int pendingAt = 0;
    int pendingEnd = 0;
    unsigned char flags = 0;
    uint32_t skip = 0;  // FEXTRA bytes still to skip
    // Set when the last inflate call filled the output range. zlib may then hold more plain bytes
    // even though the input is used up.
    bool outputWasFull = false;
    bool started = false;

    ~State() { EndZ(); }
    // May be called repeatedly. The deflating flag must match the init call that set zInit,
    // because zlib has a separate end function for each direction.
    void EndZ() {
        if (zInit) {
            if (deflating) {
                deflateEnd(&zs);
            } else {
                inflateEnd(&zs);
            }
            zInit = false;
        }
    }
};

Gzip::Gzip() : s_(new State) {}
// Defined here because unique_ptr needs the complete State to delete it.
Gzip::~Gzip() = default;

bool Gzip::Done() const {
    return s_->phase == kDone;
}
bool Gzip::Failed() const {
    return s_->phase == kFailed;
}
bool Gzip::Started() const {
    return s_->started;
}

// Each turn of the loop first drains pending and then performs one step of the current phase,
// until input or room runs out or the stream ends.
bool Gzip::Compress(bool finish, ErrorInfo* e) {
    State& s = *s_;
    for (;;) {
        // Header or trailer bytes first.
        while (s.pendingAt < s.pendingEnd) {
            if (os == oe) {
                return true;
            }
            *os++ = static_cast<char>(s.pending[s.pendingAt++]);
        }
        switch (s.phase) {
            case kStart:
                s.crc = crc32(0, Z_NULL, 0);
                s.deflating = true;
                // Negative window bits select raw DEFLATE, so zlib adds no header or trailer of
                // its own around the data; both are written here.
                if (deflateInit2(&s.zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8,
                                 Z_DEFAULT_STRATEGY) != Z_OK) {
                    s.phase = kFailed;
                    e->SetMessage(MsgSupport::DeflateInitFailed);
                    return false;
                }
                s.zInit = true;
                static const unsigned char kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};
                std::memcpy(s.pending, kHeader, sizeof kHeader);
                s.pendingAt = 0;
                s.pendingEnd = sizeof kHeader;
                // The phase moves on while the header still waits in pending. The drain at the top
                // of the loop guarantees that it goes out before any compressed byte.
                s.phase = kDeflate;
                break;
            case kDeflate: {
                if (is == ie) {
                    if (!finish) {
                        // Deflate may still buffer output at this point. It comes out with later
                        // input or in kFinish.
                        return false;
                    }
                    s.phase = kFinish;
                    break;
                }
                if (os == oe) {
                    return true;
                }
                // Not reached for empty input: finishing then still writes a complete member, but
                // Started stays false.
                s.started = true;
                s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(is));
                s.zs.avail_in = static_cast<uInt>(ie - is);
                s.zs.next_out = reinterpret_cast<Bytef*>(os);
                s.zs.avail_out = static_cast<uInt>(oe - os);
                const int rc = deflate(&s.zs, Z_NO_FLUSH);
                // Z_BUF_ERROR means only that no progress was possible, so it is not a failure;
                // the range checks on the next turn decide what the caller must supply.
                if (rc != Z_OK && rc != Z_BUF_ERROR) {
                    s.phase = kFailed;
                    e->SetMessage(MsgSupport::DeflateFailed);
                    return false;
                }
                const char* used = reinterpret_cast<const char*>(s.zs.next_in);
                // Deflate may take just part of the input. Only the bytes it consumed are counted,
                // and this must happen before the input pointer moves, or the rest would be
                // counted twice or missed.
                s.crc =
                    crc32(s.crc, reinterpret_cast<const Bytef*>(is), static_cast<uInt>(used - is));
                s.total += static_cast<uint64_t>(used - is);
                is = used;
                os = reinterpret_cast<char*>(s.zs.next_out);
                break;
            }
            case kFinish: {
                if (os == oe) {
                    return true;
                }
                // All input was consumed in kDeflate, so just the buffered output remains.
                // Z_FINISH is repeated with fresh room until zlib reports the end of the stream.
                s.zs.next_in = Z_NULL;
                s.zs.avail_in = 0;
                s.zs.next_out = reinterpret_cast<Bytef*>(os);
                s.zs.avail_out = static_cast<uInt>(oe - os);
                const int rc = deflate(&s.zs, Z_FINISH);
                os = reinterpret_cast<char*>(s.zs.next_out);
                if (rc == Z_STREAM_END) {
                    const int end = deflateEnd(&s.zs);
                    // Cleared before the result is tested, so that the destructor does not end the
                    // stream a second time after a failure.
                    s.zInit = false;
                    if (end != Z_OK) {
                        s.phase = kFailed;
                        e->SetMessage(MsgSupport::DeflateEndFailed);
                        return false;
                    }
                    PutLe32(s.pending, static_cast<uint32_t>(s.crc));
                    // The cast keeps the length mod 2^32: 5368709120 plain bytes (5 GiB) are
                    // recorded as 1073741824.
                    PutLe32(s.pending + 4, static_cast<uint32_t>(s.total));
                    s.pendingAt = 0;
                    s.pendingEnd = 8;
                    s.phase = kTrailerOut;
                } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                    s.phase = kFailed;
                    e->SetMessage(MsgSupport::DeflateFailed);
                    return false;
                }
                break;
            }
            case kTrailerOut:
                // Reached only after the drain above has sent all eight trailer bytes, so Done is
                // not reported early.
                s.phase = kDone;
                break;
            default:
                return false;
        }
    }
}

// Runs the header, data and trailer phases in turn. Whatever a phase has gathered stays in the
// state when input runs out, so the input may be cut at any byte.
bool Gzip::Decompress(ErrorInfo* e) {
    State& s = *s_;
    // Collects header or trailer bytes up to need; true when complete.
    auto collect = [&](int need) {
        while (s.pendingEnd < need && is < ie) {
            s.pending[s.pendingEnd++] = static_cast<unsigned char>(*is++);
        }
        return s.pendingEnd == need;
    };
    // The next optional header field after the current one.
    auto nextField = [&](Phase after) {
        // Emptying pending here lets the next fixed-size field be collected from index 0.
        s.pendingEnd = 0;
        // Only fields later than the current one qualify. With flags 0x18, kHeader leads to kName,
        // kName to kComment, and kComment to kInflate.
        if (after < kExtraLength && (s.flags & kFlagExtra)) {
            return kExtraLength;
        }
        if (after < kName && (s.flags & kFlagName)) {
            return kName;
        }
        if (after < kComment && (s.flags & kFlagComment)) {
            return kComment;
        }
        if (after < kHeaderCrc && (s.flags & kFlagHcrc)) {
            return kHeaderCrc;
        }
        return kInflate;
    };
    // Releases zlib's memory at once and returns false, so that a phase can leave with a single
    // return statement.
    auto fail = [&](const MessageDef& message) {
        s.phase = kFailed;
        s.EndZ();
        e->SetMessage(message);
        return false;
    };
    for (;;) {
        if (is < ie) {
            s.started = true;
        }
        switch (s.phase) {
            case kStart:
                s.crc = crc32(0, Z_NULL, 0);
                s.deflating = false;
                if (inflateInit2(&s.zs, -15) != Z_OK) {
                    return fail(MsgSupport::InflateInitFailed);
                }
                s.zInit = true;
                s.pendingEnd = 0;
                s.phase = kHeader;
                break;
            case kHeader:
                if (!collect(10)) {
                    return false;
                }
                // The two gzip signature bytes, then method 8, which is DEFLATE.
                if (s.pending[0] != 0x1f || s.pending[1] != 0x8b || s.pending[2] != 8) {
                    return fail(MsgSupport::GzipBadMagic);
                }
                s.flags = s.pending[3];
                s.phase = nextField(kHeader);
                break;
            case kExtraLength:
                if (!collect(2)) {
                    return false;
                }
                s.skip = uint32_t{s.pending[0]} | uint32_t{s.pending[1]} << 8;
                s.phase = kExtra;
                break;
            case kExtra: {
                // Skips what is available and remembers the rest: with 300 bytes to skip and 100
                // at hand, skip becomes 200 and the next call goes on. A length of zero passes
                // straight through.
                const uint32_t n = static_cast<uint32_t>(ie - is) < s.skip
                                       ? static_cast<uint32_t>(ie - is)
                                       : s.skip;
                is += n;
                s.skip -= n;
                if (s.skip > 0) {
                    return false;
                }
                s.phase = nextField(kExtra);
                break;
            }
            case kName:
            case kComment: {
                // The text ends at its NUL. Without one, the whole input belongs to the field and
                // is dropped, and the phase stays for the next call.
                const void* nul = std::memchr(is, 0, static_cast<size_t>(ie - is));
                if (nul == nullptr) {
                    is = ie;
                    return false;
                }
                is = static_cast<const char*>(nul) + 1;
                s.phase = nextField(s.phase);
                break;
            }
            case kHeaderCrc:
                if (!collect(2)) {
                    return false;
                }
                s.phase = nextField(kHeaderCrc);
                break;
            case kInflate: {
                // Used-up input alone is no reason to stop: after a full output range, inflate
                // must be asked again for the bytes it may still hold.
                if (is == ie && !s.outputWasFull) {
                    return false;
                }
                if (os == oe) {
                    return true;
                }
                s.zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(is));
                s.zs.avail_in = static_cast<uInt>(ie - is);
                s.zs.next_out = reinterpret_cast<Bytef*>(os);
                s.zs.avail_out = static_cast<uInt>(oe - os);
                const int rc = inflate(&s.zs, Z_NO_FLUSH);
                char* produced = reinterpret_cast<char*>(s.zs.next_out);
                // The checksum covers the bytes just produced, so it is taken before the output
                // pointer moves past them.
                s.crc = crc32(s.crc, reinterpret_cast<const Bytef*>(os),
                              static_cast<uInt>(produced - os));
                s.total += static_cast<uint64_t>(produced - os);
                os = produced;
                is = reinterpret_cast<const char*>(s.zs.next_in);
                s.outputWasFull = s.zs.avail_out == 0;
                if (rc == Z_STREAM_END) {
                    // Inflate stops right after the last DEFLATE byte, so the input pointer now
                    // stands on the trailer.
                    inflateEnd(&s.zs);
                    s.zInit = false;
                    s.pendingEnd = 0;
                    s.phase = kTrailerIn;
                } else if (rc == Z_BUF_ERROR) {
                    // No progress possible: more input or more room needed.
                    s.outputWasFull = false;
                    // With no progress, a full output range asks for room and an empty input for
                    // more data. If both were available, the data cannot be decoded.
                    if (os == oe) {
                        return true;
                    }
                    if (is == ie) {
                        return false;
                    }
                    return fail(MsgSupport::InflateFailed);
                } else if (rc != Z_OK) {
                    return fail(MsgSupport::InflateFailed);
                }
                break;
            }
            case kTrailerIn:
                if (!collect(8)) {
                    return false;
                }
                // Both values are compared as 32 bits, the width the trailer stores, so members
                // over 4 GiB also match.
                if (GetLe32(s.pending) != static_cast<uint32_t>(s.crc) ||
                    GetLe32(s.pending + 4) != static_cast<uint32_t>(s.total)) {
                    return fail(MsgSupport::InflateFailed);
                }
                s.phase = kDone;
                break;
            default:
                return false;
        }
    }
}
