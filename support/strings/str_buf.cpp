/*
 * Manages the heap block behind a growable text: copying, moving, growing and editing in place. A
 * buffer without a block has size 0 and points at one shared empty text, so code that frees,
 * reallocates or writes has to tell the two states apart. Appends that do not fit go through
 * Regrow, which picks a size with GrowthSize and swaps the block. Length excludes the ending NUL,
 * and several operations leave that NUL unwritten. Impossible sizes and failed allocations end the
 * process, so callers get no error to handle.
 */
#include "support/strings/str_buf.h"

#include <cstdio>
#include <cstdlib>

#include "support/strings/ascii_bytes.h"

// Static and const, so it must never reach free or realloc, nor be written through.
const char StrBuf::sharedEmpty[1] = {'\0'};

namespace {

// A request no StrBuf may satisfy is a fault of the program, not of its
// input: stop at once, with one line that says why, and never by a signal.
[[noreturn]] void FailStop(const char* line) {
    std::fputs(line, stdout);
    // _Exit need not flush stdio buffers, so without this the line could be lost.
    std::fflush(stdout);
    std::_Exit(255);
}

[[noreturn]] void TooLarge() {
    FailStop("Fatal: a string buffer of 1879048192 bytes or more was requested.\n");
}

[[noreturn]] void BadCount() {
    FailStop("Fatal: a negative string length was requested.\n");
}

[[noreturn]] void OutOfMemory() {
    FailStop("Fatal: out of memory for a string buffer.\n");
}

char* Allocate(uint32_t size) {
    char* block = static_cast<char*>(std::malloc(size));
    if (block == nullptr) {
        OutOfMemory();
    }
    return block;
}

// realloc, so that large blocks can grow in place or by remapping instead
// of being copied and faulted in again.
char* Resize(char* block, uint32_t size) {
    char* resized = static_cast<char*>(std::realloc(block, size));
    if (resized == nullptr) {
        OutOfMemory();
    }
    return resized;
}

void Release(char* block) {
    std::free(block);
}

}  // namespace

StrBuf::~StrBuf() {
    if (!IsSharedEmpty()) {
        Release(text);
    }
}

// Starts as a valid empty buffer, so an empty source costs no allocation.
StrBuf::StrBuf(const StrBuf& other) : StrBuf() {
    if (other.length > 0) {
        AppendText(other.text, other.length);
    }
}

// Self-assignment of a non-empty buffer ends at the pointer test in AssignText, before the text is
// reset.
StrBuf& StrBuf::operator=(const StrBuf& other) {
    if (other.length == 0) {
        Reset();
    } else {
        AssignText(other);
    }
    return *this;
}

StrBuf::StrBuf(StrBuf&& other) noexcept : StrPtr(other.text, other.length), size(other.size) {
    // The source goes back to the shared empty state; otherwise both destructors would free the
    // same block.
    other.text = SharedEmptyText();
    other.length = 0;
    other.size = 0;
}

StrBuf& StrBuf::operator=(StrBuf&& other) noexcept {
    // Without this test a self-move would free the block and then lose the text.
    if (this != &other) {
        if (!IsSharedEmpty()) {
            Release(text);
        }
        text = other.text;
        length = other.length;
        size = other.size;
        other.text = SharedEmptyText();
        other.length = 0;
        other.size = 0;
    }
    return *this;
}

// The result is never below needed, provided needed is under kSizeLimit, which Regrow checks
// first. A first block is nearly exact: 4 gives 5, and 4096 stays 4096. Later growth adds about
// half: 100 gives (300 + 90) / 2 = 195.
uint32_t StrBuf::GrowthSize(uint32_t needed, bool fromSharedEmpty) {
    if (fromSharedEmpty) {
        return needed < 4096 ? needed + 1 : needed;
    }
    // 64-bit, so that large sizes cannot wrap below `needed`; capped at the
    // largest size a StrBuf can use, so that a length can never pass it.
    const uint64_t grown = (uint64_t{needed} * 3 + 90) / 2;
    return static_cast<uint32_t>(grown < kSizeLimit ? grown : kSizeLimit - 1);
}

// Makes room for needed bytes and leaves length alone. Returns the old block only when
// readsOldBlock is set and a block existed; the caller must then release it after its copy. In the
// other cases it returns null, and any earlier pointer into the text may be stale.
char* StrBuf::Regrow(uint64_t needed, int32_t keep, bool readsOldBlock) {
    if (needed >= kSizeLimit) {
        TooLarge();
    }
    const bool shared = IsSharedEmpty();
    const uint32_t newSize = GrowthSize(static_cast<uint32_t>(needed), shared);
    char* old = nullptr;
    if (shared) {
        text = Allocate(newSize);
    } else if (!readsOldBlock) {
        text = Resize(text, newSize);  // keeps at least the first `keep` bytes
    } else {
        char* block = Allocate(newSize);
        if (keep > 0) {
            std::memcpy(block, text, static_cast<size_t>(keep));
        }
        old = text;
        text = block;
    }
    size = newSize;
    return old;
}

// Compares as integers because ordering pointers to unrelated objects is not defined. Size 0 rules
// out the shared empty text, which is never freed.
bool StrBuf::InBlock(const char* p) const {
    const uintptr_t block = reinterpret_cast<uintptr_t>(text);
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return size != 0 && at >= block && at < block + size;
}

void StrBuf::AppendGrowing(const char* p, int32_t n) {
    if (n < 0) {
        BadCount();
    }
    // Counts the ending NUL, in 64 bits so the sum cannot wrap: length 5 plus 3 bytes needs 9.
    const uint64_t needed = uint64_t{static_cast<uint32_t>(length)} + static_cast<uint32_t>(n) + 1;
    if (needed <= size) {
        // memmove, as p may point into this same text and overlap the target.
        std::memmove(text + length, p, static_cast<size_t>(n));
    } else {
        // p may point into the old block: then that block is freed only
        // after the copy.
        char* old = Regrow(needed, length, n > 0 && InBlock(p));
        if (n > 0) {
            std::memcpy(text + length, p, static_cast<size_t>(n));
        }
        // Null unless the source lay in the old block, and free ignores null.
        Release(old);
    }
    length += n;
    text[length] = '\0';
}

// Makes room for the character but writes no NUL; TerminateNul has to follow before the text is
// used as a C string.
void StrBuf::AddCharGrowing(char c) {
    Regrow(uint64_t{static_cast<uint32_t>(length)} + 1, length, false);
    text[length++] = c;
}

// The returned n bytes are already counted in length but not initialised, so the caller must fill
// them. No NUL is written, and the pointer lasts only until the block next changes.
char* StrBuf::ReserveTailGrowing(int32_t n) {
    if (n < 0) {
        BadCount();
    }
    Regrow(uint64_t{static_cast<uint32_t>(length)} + static_cast<uint32_t>(n), length, false);
    char* tail = text + length;
    length += n;
    return tail;
}

void StrBuf::TerminateGrowing() {
    Regrow(uint64_t{static_cast<uint32_t>(length)} + 1, length, false);
    text[length] = '\0';
}

void StrBuf::AssignText(const StrPtr& s) {
    if (s.Chars() == text) {
        return;
    }
    Reset();
    AppendText(s.Chars(), s.Len());
}

// Overwrites existing characters only; length stays, and a zero or negative n does nothing.
void StrBuf::FillWith(char c, int32_t n) {
    const int32_t count = n < length ? n : length;
    if (count > 0) {
        std::memset(text, static_cast<unsigned char>(c), static_cast<size_t>(count));
    }
}

void StrBuf::TrimBlanks() {
    int32_t start = 0;
    int32_t end = length;
    while (start < end && text[start] == ' ') {
        ++start;
    }
    while (end > start && text[end - 1] == ' ') {
        --end;
    }
    const int32_t kept = end - start;
    // Writes only when something was trimmed, so the shared empty text is never touched. For "  ab
    // " start is 2 and end is 4, so 2 bytes move to the front.
    if (kept < length) {
        std::memmove(text, text + start, static_cast<size_t>(kept));
        length = kept;
        text[length] = '\0';
    }
}

void StrBuf::TruncateBlanks() {
    int32_t end = length;
    while (end > 0 && text[end - 1] == ' ') {
        --end;
    }
    if (end < length) {
        length = end;
        text[length] = '\0';
    }
}

void StrBuf::LowerAscii() {
    for (int32_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>(ascii::Fold(static_cast<unsigned char>(text[i])));
    }
}

// Stops at the first NUL even when length reaches further, so bytes after it keep their value.
void StrBuf::ReplaceChar(char from, char to) {
    for (int32_t i = 0; i < length && text[i] != '\0'; ++i) {
        if (text[i] == from) {
            text[i] = to;
        }
    }
}

// Removes at most one \n and then one \r: "ab\r\n" and "ab\r" both give "ab", while "ab\n\r" keeps
// its \n.
void StrBuf::ChopLineEnd() {
    if (length > 0 && text[length - 1] == '\n') {
        --length;
    }
    if (length > 0 && text[length - 1] == '\r') {
        --length;
    }
    // The shared empty text already ends in NUL and must not be written.
    if (!IsSharedEmpty()) {
        TerminateNul();
    }
}

// Allocates without slack and without counting a NUL. Added bytes are uninitialised, and a smaller
// length keeps the block as it is.
void StrBuf::GrowExact(int32_t newLength) {
    if (newLength < 0) {
        BadCount();
    }
    if (static_cast<uint32_t>(newLength) >= kSizeLimit) {
        TooLarge();
    }
    if (static_cast<uint32_t>(newLength) > size) {
        text = IsSharedEmpty() ? Allocate(static_cast<uint32_t>(newLength))
                               : Resize(text, static_cast<uint32_t>(newLength));
        size = static_cast<uint32_t>(newLength);
    }
    length = newLength;
}

// Accepts n equal to size, which leaves no room for a NUL; none is written here.
void StrBuf::SetLength(int32_t n) {
    if (n < 0 || static_cast<uint32_t>(n) > size) {
        FailStop("Fatal: a string length beyond the buffer was set.\n");
    }
    length = n;
}
