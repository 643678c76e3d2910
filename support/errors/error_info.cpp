/*
 * Collects the messages of an error, ties arguments to the placeholders in their formats and
 * expands the result to text. SetMessage adds a message and puts the cursor at the start of its
 * format; AddArg then takes the name for its value from the next placeholder, so arguments must
 * follow their message in format order. Format expands the stored formats with those named values.
 * An empty severity makes Format print nothing and the next SetMessage start afresh.
 */
#include "support/errors/error_info.h"

#include <cstring>

#include "support/errors/error_detail.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"

void ErrorDetail::Clear() {
    count = 0;
    dict.ClearVars();
    // Only the embedded dictionary was cleared; a foreign one is let go with its contents
    // untouched.
    args = &dict;
    fmtOwnership = FormatsConstant;
    cursor = -1;
}

void ErrorDetail::MakeFormatsPrivate(const int32_t* lengths) {
    // All texts go in first and the slots are pointed afterwards, so that a
    // growing buffer never leaves a slot behind.
    StrBuf copies;
    int32_t offsets[ErrorInfo::kMaxMessages];
    for (int i = 0; i < count; ++i) {
        const char* fmt = messages[i].fmt;
        offsets[i] = copies.Len();
        copies.AppendText(fmt, lengths ? lengths[i] : static_cast<int32_t>(std::strlen(fmt)));
        copies.AddChar('\0');
    }
    // The slots may have pointed into the old fmtCopies, so it is replaced only after every format
    // has been copied. Formats "ab" and "cde" land at offsets 0 and 3.
    fmtCopies = std::move(copies);
    for (int i = 0; i < count; ++i) {
        messages[i].fmt = fmtCopies.Chars() + offsets[i];
    }
    fmtOwnership = FormatsPrivate;
}

void ErrorDetail::TakeArgsHome() {
    // If args already is the embedded dictionary, the clear below would wipe the source.
    if (args == &dict) {
        return;
    }
    dict.ClearVars();
    StrPtr name, value;
    for (int i = 0; args->VarAt(i, name, value); ++i) {
        dict.StoreVar(name, value);
    }
    args = &dict;
}

namespace {

// Stores under the name [from, to) given as a NUL-terminated copy, since some
// dictionaries read names as C strings; short names need no allocation.
void StoreArg(StrDict& args, const char* from, const char* to, const StrPtr& value) {
    const auto n = static_cast<int32_t>(to - from);
    char small[64];
    // Names of up to 63 bytes fit with their NUL; longer ones go through a StrBuf.
    if (static_cast<size_t>(n) < sizeof small) {
        std::memcpy(small, from, static_cast<size_t>(n));
        small[n] = '\0';
        args.StoreVar(StrPtr(small, n), value);
        return;
    }
    StrBuf name;
    name.AppendText(from, n);
    args.StoreVar(name, value);
}

}  // namespace

ErrorInfo::ErrorInfo() = default;

ErrorInfo::~ErrorInfo() = default;

ErrorInfo::ErrorInfo(const ErrorInfo& other) {
    CopyFrom(other);
}

ErrorInfo& ErrorInfo::operator=(const ErrorInfo& other) {
    CopyFrom(other);
    return *this;
}

// args may point at the dictionary inside the detail. The detail changes owner but not address, so
// that pointer still holds.
ErrorInfo::ErrorInfo(ErrorInfo&& other) noexcept
    : severity_(other.severity_), generic_(other.generic_), detail_(std::move(other.detail_)) {
    other.severity_ = SeverityEmpty;
    other.generic_ = 0;
}

ErrorInfo& ErrorInfo::operator=(ErrorInfo&& other) noexcept {
    if (this != &other) {
        severity_ = other.severity_;
        generic_ = other.generic_;
        detail_ = std::move(other.detail_);
        other.severity_ = SeverityEmpty;
        other.generic_ = 0;
    }
    return *this;
}

ErrorDetail& ErrorInfo::Detail() {
    if (!detail_) {
        detail_ = std::make_unique<ErrorDetail>();
    }
    return *detail_;
}

void ErrorInfo::TakeSeverity(uint32_t code) {
    const int s = static_cast<int>(code >> 28);
    // The top four bits are the severity, bits 16 to 23 the generic code. After 0x40110000 has
    // given 4 and 17, 0x30050000 changes nothing, while another code of severity 4 replaces the
    // generic code.
    if (s >= severity_) {
        severity_ = s;
        generic_ = static_cast<int>((code >> 16) & 0xff);
    }
}

ErrorInfo& ErrorInfo::SetMessage(const MessageDef& id) {
    ErrorDetail& d = Detail();
    // The detail outlives its messages, so leftovers from earlier use are discarded here.
    if (severity_ == SeverityEmpty) {
        d.Clear();
    }
    TakeSeverity(id.code);
    // When the slots are full, the new message overwrites the last one and the earlier ones stay.
    if (d.count == kMaxMessages) {
        d.count = kMaxMessages - 1;
    }
    d.messages[d.count++] = id;
    d.cursor = 0;
    return *this;
}

ErrorInfo& ErrorInfo::AddArg(const char* value) {
    // Null becomes an empty argument, so it still uses up its placeholder and later values keep
    // their places.
    return AddArg(StrPtr(value ? value : "", value ? static_cast<int32_t>(std::strlen(value)) : 0));
}

ErrorInfo& ErrorInfo::AddArg(int64_t value) {
    const StrInt text(value);
    return AddArg(static_cast<const StrPtr&>(text));
}

ErrorInfo& ErrorInfo::AddArg(const StrPtr& value) {
    if (!detail_ || detail_->count == 0 || detail_->cursor < 0) {
        return *this;
    }
    ErrorDetail& d = *detail_;
    const char* fmt = d.messages[d.count - 1].fmt;
    // With "Copy %from% to %to%" the first value is stored as "from" and the cursor moves to 11;
    // the second is stored as "to", cursor 19. A third finds no percent sign, sets the cursor to
    // -1 and is dropped.
    const char* p = fmt + d.cursor;
    for (;;) {
        p = std::strchr(p, '%');
        if (p == nullptr) {
            d.cursor = -1;
            return *this;
        }
        ++p;
        // Jumps over a stretch between %' and '%, so percent signs inside it do not count as
        // placeholders.
        if (*p == '\'') {
            const char* close = std::strstr(p + 1, "'%");
            if (close == nullptr) {
                d.cursor = -1;
                return *this;
            }
            p = close + 2;
            continue;
        }
        if (*p == '%') {
            ++p;
            continue;
        }
        const char* nameEnd = std::strchr(p, '%');
        if (nameEnd == nullptr) {
            return *this;  // the value is dropped; the cursor stays
        }
        // Names beginning with "!" take a value without keeping it.
        if (*p != '!') {
            StoreArg(*d.args, p, nameEnd, value);
        }
        d.cursor = static_cast<int>(nameEnd + 1 - fmt);
        return *this;
    }
}

void ErrorInfo::Format(int index, StrBuf& out, int options) const {
    if (severity_ == SeverityEmpty) {
        return;
    }
    // Info text is appended to what out already holds; other severities replace it.
    if (severity_ != SeverityInfo) {
        out.Reset();
    }
    if (!detail_) {
        return;
    }
    const ErrorDetail& d = *detail_;
    static const StrLiteral kOverride("lfmt");
    // Runs from the newest message to the first. index counts from 1 and -1 picks all, so three
    // messages come out as 3, 2, 1 with a newline between them.
    for (int i = d.count; i >= 1; --i) {
        if (index != -1 && index != i) {
            continue;
        }
        const MessageDef& m = d.messages[i - 1];
        if (options & FmtWithCode) {
            const StrInt code(m.UniqueCode());
            out.AppendText(code);
            out.AppendText(":", 1);
        }
        if (options & FmtIndent) {
            out.AppendText("\t", 1);
        }
        const char* fmt = m.fmt;
        if (!(options & FmtNoOverride)) {
            // The name counts from 0: "lfmt0" replaces the format of message 1.
            if (const StrPtr* override = d.args->GetVar(kOverride, i - 1)) {
                fmt = override->Chars();
            }
        }
        TextOps::ExpandMessage(out, fmt, *d.args);
        if (index == -1 && (i != 1 || (options & FmtTrailingNewline))) {
            out.AppendText("\n", 1);
        }
    }
}

int ErrorInfo::MessageCount() const {
    return detail_ ? detail_->count : 0;
}

const MessageDef* ErrorInfo::MessageAt(int index) const {
    // index counts from 0 here, unlike in Format.
    if (!detail_ || index < 0 || index >= detail_->count) {
        return nullptr;
    }
    return &detail_->messages[index];
}

int ErrorInfo::Matches(const MessageDef& id) const {
    if (severity_ == SeverityEmpty || !detail_ || detail_->count == 0) {
        return 0;
    }
    // Only the first message is compared. The two masks together cover the low 16 bits, so
    // 0x40111234 matches 0x30051234 although severity and generic code differ.
    const uint32_t first = detail_->messages[0].code;
    return (first & 0xfc00) == (id.code & 0xfc00) && (first & 0x3ff) == (id.code & 0x3ff);
}

void ErrorInfo::CopyFrom(const ErrorInfo& other) {
    if (&other == this) {
        return;
    }
    severity_ = other.severity_;
    if (severity_ == SeverityEmpty) {
        return;
    }
    ErrorDetail& d = Detail();
    generic_ = other.generic_;
    if (!other.detail_) {
        return;
    }
    const ErrorDetail& o = *other.detail_;
    d.count = o.count;
    std::copy(o.messages, o.messages + o.count, d.messages);
    d.fmtOwnership = o.fmtOwnership;
    // args is never left pointing into other: an embedded dictionary is copied and args aimed at
    // the copy, while a foreign one is read through args and then brought home.
    if (o.args == &o.dict) {
        d.dict = o.dict;
        d.args = &d.dict;
    } else {
        d.args = o.args;
        d.TakeArgsHome();
    }
    // The copied slots still point at other's copies or a foreign buffer; constant formats can be
    // shared as they are.
    if (d.fmtOwnership != FormatsConstant) {
        d.MakeFormatsPrivate();
    }
    // The cursor is an offset, so it fits the copied formats too and AddArg can go on where other
    // stopped.
    d.cursor = o.cursor;
}

void ErrorInfo::Detach() {
    if (!detail_) {
        return;
    }
    ErrorDetail& d = *detail_;
    d.TakeArgsHome();
    // Private formats already live in fmtCopies and constant ones have static lifetime, so neither
    // needs copying.
    if (d.fmtOwnership == FormatsForeign) {
        d.MakeFormatsPrivate();
    }
}

StrDict* ErrorInfo::Args() const {
    return detail_ ? detail_->args : nullptr;
}
