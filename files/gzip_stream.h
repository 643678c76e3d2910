#pragma once
// One gzip member over zlib's raw DEFLATE, as two resumable state machines
// that work between a caller's input and output ranges. We write our own
// 10-byte header (no name, time 0, OS 3) and the trailer (CRC-32 and length,
// little-endian); on reading, the optional header fields are skipped byte by
// byte (they may straddle any buffer boundary) and the trailer is checked.
// Bytes after the first member are ignored.

#include <cstdint>
#include <memory>

class ErrorInfo;

class Gzip {
public:
    Gzip();
    ~Gzip();
    Gzip(const Gzip&) = delete;
    Gzip& operator=(const Gzip&) = delete;

    // The caller's ranges; the calls advance is and os.
    const char* is = nullptr;
    const char* ie = nullptr;
    char* os = nullptr;
    char* oe = nullptr;

    // Compresses [is, ie) into [os, oe). With finish the stream is ended
    // once the input is used up. True when the output range is full and
    // more output follows (make room and call again); false when the input
    // is used up, when the stream is complete (Done), or on failure (in e).
    bool Compress(bool finish, ErrorInfo* e);
    // Decompresses [is, ie) into [os, oe). True when the output range is
    // full and more may follow; false when the input is used up, when the
    // member is complete and its trailer checked (Done), or on failure.
    bool Decompress(ErrorInfo* e);

    bool Done() const;
    bool Failed() const;
    // Some input was taken.
    bool Started() const;

private:
    struct State;
    std::unique_ptr<State> s_;
};
