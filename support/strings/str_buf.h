#pragma once
// A StrPtr that owns a growable heap block. An empty StrBuf shares one static
// empty text and allocates nothing; growth is geometric; Reset keeps the
// block so that a buffer reused in a loop stops allocating.
//
// States: shared-empty (text is the static empty text, size 0) or owned (text
// is a heap block of exactly `size` bytes). After every operation except
// AddChar, ReserveTail, GrowExact and SetLength the byte at `length` is NUL.
//
// A StrBuf holds fewer than kSizeLimit bytes, its NUL included. A request
// beyond that, a negative count or a failed allocation ends the process with
// one line on standard output and exit code 255: callers that read outside
// input cap it well below the limit and report an error themselves.

#include <cstdint>
#include <cstring>

#include "support/strings/str_ptr.h"

class StrBuf : public StrPtr {
public:
    static constexpr uint32_t kSizeLimit = 0x70000000;

    StrBuf() : StrPtr(SharedEmptyText(), 0), size(0) {}
    ~StrBuf();

    // Deep copy; a copy of an empty text allocates nothing.
    StrBuf(const StrBuf& other);
    StrBuf& operator=(const StrBuf& other);
    // Takes the block; the source is left shared-empty.
    StrBuf(StrBuf&& other) noexcept;
    StrBuf& operator=(StrBuf&& other) noexcept;

    // A StrBuf owns its text: it cannot be re-pointed like a view.
    void Set(char*, int32_t) = delete;
    void Set(const char*, int32_t) = delete;
    void Set(const StrPtr&) = delete;

    // Bytes allocated for text (0 in the shared-empty state).
    uint32_t Size() const { return size; }
    bool IsSharedEmpty() const { return text == SharedEmptyText(); }

    // Length 0; the block and its old bytes stay (a NUL goes at the start).
    void Reset() {
        length = 0;
        if (size != 0) {
            text[0] = '\0';
        }
    }

    // Appends the C string with its NUL (a null pointer appends nothing).
    void AppendText(const char* s) { AppendText(s, s ? static_cast<int32_t>(std::strlen(s)) : 0); }
    // Appends n bytes from p, then a NUL. p may point into this buffer.
    void AppendText(const char* p, int32_t n) {
        if (n >= 0 && uint64_t{static_cast<uint32_t>(length)} + static_cast<uint32_t>(n) < size) {
            std::memmove(text + length, p, static_cast<size_t>(n));
            length += n;
            text[length] = '\0';
            return;
        }
        AppendGrowing(p, n);
    }
    void AppendText(const StrPtr& s) { AppendText(s.Chars(), s.Len()); }

    // Reset and append s, except that s with this buffer's own text pointer
    // leaves the buffer unchanged.
    void AssignText(const StrPtr& s);

    // Stores c at the end; no terminator.
    void AddChar(char c) {
        if (static_cast<uint32_t>(length) < size) {
            text[length++] = c;
            return;
        }
        AddCharGrowing(c);
    }

    // Lengthens the text by n bytes and returns the first of them for the
    // caller to fill; no terminator.
    char* ReserveTail(int32_t n) {
        if (n >= 0 && uint64_t{static_cast<uint32_t>(length)} + static_cast<uint32_t>(n) <= size) {
            char* tail = text + length;
            length += n;
            return tail;
        }
        return ReserveTailGrowing(n);
    }

    // Stores a NUL after the last byte, growing when there is no room.
    void TerminateNul() {
        if (static_cast<uint32_t>(length) < size) {
            text[length] = '\0';
            return;
        }
        TerminateGrowing();
    }

    // Overwrites the first min(n, length) bytes with c.
    void FillWith(char c, int32_t n);
    // Removes leading and trailing blanks (0x20 only).
    void TrimBlanks();
    // Cuts a trailing run of blanks (0x20 only).
    void TruncateBlanks();
    // A-Z to a-z over the whole length.
    void LowerAscii();
    // Every byte `from` before the first NUL becomes `to`.
    void ReplaceChar(char from, char to);
    // Drops one trailing "\n", then one trailing "\r".
    void ChopLineEnd();

    // Sets the length to newLength. When that exceeds the size, the block
    // is regrown to exactly newLength bytes, keeping its old bytes. No
    // terminator. For buffers whose length is their capacity.
    void GrowExact(int32_t newLength);

    // Sets the length without writing a terminator; 0 <= n <= Size().
    void SetLength(int32_t n);

    // The size a growth to `needed` bytes allocates (needed < kSizeLimit):
    // from the shared-empty state needed + 1 below 4096 and needed above;
    // from an owned block (needed + 30) * 3 / 2, at most kSizeLimit - 1.
    static uint32_t GrowthSize(uint32_t needed, bool fromSharedEmpty);

private:
    static char* SharedEmptyText() { return const_cast<char*>(sharedEmpty); }

    void AppendGrowing(const char* p, int32_t n);
    void AddCharGrowing(char c);
    char* ReserveTailGrowing(int32_t n);
    void TerminateGrowing();
    // Moves to a block for `needed` bytes that holds the first `keep` bytes.
    // When the caller still reads the old block, that block is returned for
    // the caller to free afterwards; otherwise nullptr.
    char* Regrow(uint64_t needed, int32_t keep, bool readsOldBlock);
    bool InBlock(const char* p) const;

    static const char sharedEmpty[1];

    uint32_t size;
};
