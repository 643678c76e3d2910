// The three forms in which errors travel: dictionary variables, the packed
// binary form and the printf form. Every length, offset and count read from a
// peer is checked against the data it came with.
#include <algorithm>
#include <cstring>

#include "support/errors/error_detail.h"
#include "support/errors/error_info.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"

namespace {

const StrLiteral kCode("code");
const StrLiteral kFmt("fmt");

bool StartsWith(const StrPtr& name, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return static_cast<size_t>(name.Len()) >= n && std::memcmp(name.Chars(), prefix, n) == 0;
}

// Severities from a peer outside 0..4 count as fatal, so that no received
// error can pass for success.
int ClampSeverity(int64_t severity) {
    return severity < 0 || severity > SeverityFatal ? SeverityFatal : static_cast<int>(severity);
}

// A cursor over received bytes.
class Reader {
public:
    explicit Reader(const StrPtr& data)
        : p_(data.Chars()), end_(data.Chars() + std::max<int32_t>(data.Len(), 0)) {}

    size_t Left() const { return static_cast<size_t>(end_ - p_); }
    const char* Here() const { return p_; }
    void Skip(size_t n) { p_ += std::min(n, Left()); }

    // A 4-byte little-endian integer; 0, consuming nothing, when fewer than 4
    // bytes are left.
    uint32_t Int32() {
        if (Left() < 4) {
            return 0;
        }
        const auto* b = reinterpret_cast<const unsigned char*>(p_);
        p_ += 4;
        return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24);
    }

    // A length-prefixed string, cut to what is left.
    StrPtr String() {
        const uint32_t declared = Int32();
        const size_t n = std::min<size_t>(declared, Left());
        const StrPtr s(p_, static_cast<int32_t>(n));
        p_ += n;
        return s;
    }

    // Decimal text (optional "-") ended by a NUL; false at the end of the
    // data. Text without a NUL runs to the end of the data.
    bool Decimal(int64_t* value) {
        if (Left() == 0) {
            return false;
        }
        const char* nul = static_cast<const char*>(std::memchr(p_, '\0', Left()));
        const char* stop = nul ? nul : end_;
        bool negative = false;
        const char* q = p_;
        if (q < stop && *q == '-') {
            negative = true;
            ++q;
        }
        uint64_t v = 0;
        for (; q < stop && *q >= '0' && *q <= '9'; ++q) {
            v = v * 10 + static_cast<uint64_t>(*q - '0');
        }
        *value = static_cast<int64_t>(negative ? 0 - v : v);
        p_ = nul ? nul + 1 : end_;
        return true;
    }

private:
    const char* p_;
    const char* end_;
};

// Rebuilds a printf-style text from the block: "%%" stays one "%", every
// other two-byte placeholder takes the next argument string while one is
// left; then every "%" is doubled so that the text formats literally.
void RebuildPrintfText(const char* block, const char* blockEnd, int64_t offset, StrBuf& out) {
    if (offset < 0 || offset >= blockEnd - block) {
        return;
    }
    const char* fmt = block + offset;
    const char* fmtEnd = static_cast<const char*>(std::memchr(fmt, '\0', blockEnd - fmt));
    if (fmtEnd == nullptr) {
        fmtEnd = blockEnd;
    }
    const char* arg = fmtEnd < blockEnd ? fmtEnd + 1 : blockEnd;
    auto appendDoubled = [&out](const char* from, const char* to) {
        for (const char* c = from; c < to; ++c) {
            out.AppendText(c, 1);
            if (*c == '%') {
                out.AppendText("%", 1);
            }
        }
    };
    for (const char* c = fmt; c < fmtEnd;) {
        if (*c != '%' || c + 1 == fmtEnd) {
            appendDoubled(c, c + 1);
            ++c;
            continue;
        }
        if (c[1] == '%') {
            appendDoubled(c, c + 1);
        } else if (arg < blockEnd) {
            const char* argEnd = static_cast<const char*>(std::memchr(arg, '\0', blockEnd - arg));
            if (argEnd == nullptr) {
                argEnd = blockEnd;
            }
            appendDoubled(arg, argEnd);
            arg = argEnd < blockEnd ? argEnd + 1 : blockEnd;
        } else {
            appendDoubled(c, c + 2);  // no argument left: the placeholder stays
        }
        c += 2;
    }
}

}  // namespace

void ErrorInfo::MarshalToDict(StrDict& out, bool raw) const {
    if (!detail_) {
        return;
    }
    const ErrorDetail& d = *detail_;
    StrBuf stripped;
    for (int i = 0; i < d.count; ++i) {
        const StrInt code(static_cast<int32_t>(d.messages[i].code));
        out.SetVar(kCode, i, code);
        if (raw) {
            out.SetVar(kFmt, i, StrLiteral(d.messages[i].fmt));
        } else {
            stripped.Reset();
            TextOps::StripQuotedText(stripped, d.messages[i].fmt);
            out.SetVar(kFmt, i, stripped);
        }
    }
    if (d.args == &out) {
        return;  // the arguments are there already
    }
    StrPtr name, value;
    for (int i = 0; d.args->VarAt(i, name, value); ++i) {
        if (!StartsWith(name, "code") && !StartsWith(name, "fmt") &&
            !(name.Len() == 4 && std::memcmp(name.Chars(), "func", 4) == 0)) {
            out.StoreVar(name, value);
        }
    }
}

void ErrorInfo::UnmarshalFromDict(StrDict& in) {
    ErrorDetail& d = Detail();
    d.Clear();
    severity_ = SeverityEmpty;
    generic_ = 0;
    d.args = &in;
    d.fmtOwnership = FormatsForeign;
    for (int i = 0; i < kMaxMessages; ++i) {
        const StrPtr* code = in.GetVar(kCode, i);
        const StrPtr* fmt = code ? in.GetVar(kFmt, i) : nullptr;
        if (fmt == nullptr) {
            break;
        }
        // Written as a signed 32-bit number; read back modulo 2^32.
        const auto value = static_cast<uint32_t>(code->ToInt64());
        d.messages[d.count++] = MessageDef{value, fmt->Chars()};
        TakeSeverity(value);
    }
    d.cursor = d.count > 0 ? 0 : -1;
}

void ErrorInfo::UnmarshalPacked(const StrPtr& data) {
    Reader in(data);
    const uint32_t severity = in.Int32();
    ErrorDetail& d = Detail();
    d.Clear();
    severity_ = SeverityEmpty;
    generic_ = 0;
    if (severity == 0) {
        return;
    }
    const auto generic = static_cast<int32_t>(in.Int32());
    const uint32_t count = std::min<uint32_t>(in.Int32(), kMaxMessages);

    int32_t lengths[kMaxMessages];
    bool terminated = true;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t code = in.Int32();
        const StrPtr fmt = in.String();
        // Each format should be followed by its NUL inside the data; one that
        // is not gets a private, terminated copy below.
        if (in.Left() > 0 && *in.Here() == '\0') {
            in.Skip(1);
        } else {
            terminated = false;
        }
        d.messages[d.count] = MessageDef{code, fmt.Chars()};
        lengths[d.count++] = fmt.Len();
    }
    d.fmtOwnership = FormatsForeign;
    if (!terminated) {
        d.MakeFormatsPrivate(lengths);
    }
    while (in.Left() >= 4) {
        const StrPtr name = in.String();
        const StrPtr value = in.String();
        d.args->StoreVar(name, value);
    }
    if (const StrPtr* walk = d.args->GetVar("errorMarshall2WalkOffset")) {
        const int64_t k = walk->ToInt64();
        if (d.count > 0 && k >= 0 &&
            k < static_cast<int64_t>(std::strlen(d.messages[d.count - 1].fmt))) {
            d.cursor = static_cast<int>(k);
        }
        d.args->RemoveVar("errorMarshall2WalkOffset");
    }
    severity_ = ClampSeverity(severity);
    generic_ = generic;
}

void ErrorInfo::UnmarshalPrintf(const StrPtr& data) {
    Reader in(data);
    int64_t severity = 0, generic = 0, count = 0;
    ErrorDetail& d = Detail();
    d.Clear();
    severity_ = SeverityEmpty;
    generic_ = 0;
    if (!in.Decimal(&severity) || severity == 0 || !in.Decimal(&generic) || !in.Decimal(&count)) {
        return;
    }
    // Every offset pair is read, also beyond the twenty messages kept, so
    // that the block is found where the sender put it.
    int64_t offsets[kMaxMessages];
    int kept = 0;
    for (int64_t i = 0; i < count; ++i) {
        int64_t ignored = 0, offset = 0;
        if (!in.Decimal(&ignored) || !in.Decimal(&offset)) {
            return;
        }
        if (kept < kMaxMessages) {
            offsets[kept++] = offset;
        }
    }
    int64_t blockLength = 0;
    if (!in.Decimal(&blockLength)) {
        return;
    }
    const char* block = in.Here();
    const char* blockEnd =
        block + static_cast<size_t>(std::clamp<int64_t>(blockLength, 0, in.Left()));

    StrBuf texts;
    int32_t starts[kMaxMessages];
    for (int i = 0; i < kept; ++i) {
        starts[i] = texts.Len();
        RebuildPrintfText(block, blockEnd, offsets[i], texts);
        texts.AddChar('\0');
    }
    d.fmtCopies = std::move(texts);
    const uint32_t code = (static_cast<uint32_t>(ClampSeverity(severity)) << 28) |
                          ((static_cast<uint32_t>(generic) & 0xff) << 16);
    for (int i = 0; i < kept; ++i) {
        SetMessage(MessageDef{code, d.fmtCopies.Chars() + starts[i]});
    }
    d.fmtOwnership = FormatsPrivate;
}
