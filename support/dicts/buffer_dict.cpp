/*
 * Keeps name/value pairs as offsets and lengths into one character buffer, so entries stay correct
 * when the buffer moves. StoreVar appends the texts and records where they landed; LookupVar,
 * DropVar and VarAt work back from those offsets. Dropping or replacing a pair leaves its bytes in
 * the buffer until ClearVars.
 */
#include "support/dicts/buffer_dict.h"

#include <cstring>

namespace {

StrBuf CopyOf(const StrPtr& s) {
    StrBuf copy;
    copy.AppendText(s);
    return copy;
}

}  // namespace

BufferDict::BufferDict(const BufferDict& other)
    : StrDict(), used_(other.used_), buffer_(other.buffer_) {
    // Entries hold offsets, not pointers, so a plain byte copy fits the copied buffer. result_
    // starts empty, since a copied view would point into other's bytes.
    std::memcpy(entries_, other.entries_, sizeof entries_);
}

BufferDict& BufferDict::operator=(const BufferDict& other) {
    if (this != &other) {
        used_ = other.used_;
        std::memcpy(entries_, other.entries_, sizeof entries_);
        buffer_ = other.buffer_;
        result_ = StrPtr();
    }
    return *this;
}

bool BufferDict::NameIs(const Entry& entry, const StrPtr& name) const {
    return entry.nameLength == name.Len() &&
           std::memcmp(buffer_.Chars() + entry.nameOffset, name.Chars(),
                       static_cast<size_t>(name.Len())) == 0;
}

const StrPtr* BufferDict::LookupVar(const StrPtr& name) {
    for (int i = 0; i < used_; ++i) {
        const Entry& entry = entries_[i];
        if (NameIs(entry, name)) {
            result_.Set(buffer_.Chars() + entry.valueOffset, entry.valueLength);
            return &result_;
        }
    }
    return nullptr;
}

bool BufferDict::PointsIntoBuffer(const StrPtr& s) const {
    return buffer_.Size() != 0 && s.Chars() >= buffer_.Chars() &&
           s.Chars() < buffer_.Chars() + buffer_.Size();
}

void BufferDict::StoreVar(const StrPtr& name, const StrPtr& value) {
    if (PointsIntoBuffer(name) || PointsIntoBuffer(value)) {
        // Growing the buffer would move the bytes of a view into it.
        const StrBuf nameCopy = CopyOf(name);
        const StrBuf valueCopy = CopyOf(value);
        // The copies lie outside the buffer, so this call takes the append path below and does not
        // recurse again.
        StoreVar(nameCopy, valueCopy);
        return;
    }
    if (used_ == kMaxEntries) {
        used_ = kMaxEntries - 1;
    }
    // Each text is followed by a NUL inside the buffer, so that the views
    // handed out are NUL-terminated.
    Entry& entry = entries_[used_++];
    // Storing "a" = "alpha" in an empty buffer gives name offset 0, length 1, and value offset 2,
    // length 5; the next pair starts at 8.
    entry.nameOffset = buffer_.Len();
    entry.nameLength = name.Len();
    buffer_.AppendText(name);
    buffer_.AddChar('\0');
    entry.valueOffset = buffer_.Len();
    entry.valueLength = value.Len();
    buffer_.AppendText(value);
    buffer_.AddChar('\0');
}

void BufferDict::DropVar(const StrPtr& name) {
    if (used_ > 0 && NameIs(entries_[used_ - 1], name)) {
        --used_;
    }
}

int BufferDict::VarAt(int index, StrPtr& name, StrPtr& value) {
    if (index < 0 || index >= used_) {
        return 0;
    }
    const Entry& entry = entries_[index];
    // Fills the caller's views and leaves result_ alone, so enumerating does not disturb the last
    // lookup.
    name.Set(buffer_.Chars() + entry.nameOffset, entry.nameLength);
    value.Set(buffer_.Chars() + entry.valueOffset, entry.valueLength);
    return 1;
}

void BufferDict::ClearVars() {
    used_ = 0;
    buffer_.Reset();
}
