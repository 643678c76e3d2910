// FileIOBuffer: buffered reading and writing with line-end translation.

#include "files/file_io_buffer.h"

#include <cstring>

#include "support/errors/error_info.h"
#include "support/messages/msg_support.h"
#include "support/tunables/tunable_table.h"

// Translates line ends between the caller and the disk through one buffer, on top of the optional
// gzip layer. Read empties the buffer or, for large requests, translates in the caller's memory;
// ReadLine works off the same buffer. Write translates into it and flushes when it is full. Three
// flags carry a CR LF pair across a boundary: crPending_ and skipLF_ on input, lfOwed_ on output.
// Close has to push out what is still buffered before the layer below finishes its stream and
// closes the descriptor.
FileIOBuffer::FileIOBuffer(FileType type, LineEndMode lineEnd)
    : FileIOCompress(type), lineEnd_(lineEnd), bufferSize_(TunableValue(TunFilesysBufsize)) {
    buffer_.resize(static_cast<size_t>(bufferSize_));
}

FileIOBuffer::~FileIOBuffer() {
    CloseAndCleanUp();
}

void FileIOBuffer::SetBufferSize(int bytes) {
    // Two bytes is the least that works: the direct path in Read may spend one byte on a held CR
    // and must still have room to read, because a result of 0 counts as the end of the file.
    if (!IsOpen() && bytes >= 2) {
        bufferSize_ = bytes;
        buffer_.assign(static_cast<size_t>(bytes), 0);
    }
}

void FileIOBuffer::ResetBuffers() {
    readPos_ = inCount_ = outCount_ = 0;
    crPending_ = skipLF_ = lfOwed_ = false;
}

void FileIOBuffer::Open(int mode, ErrorInfo* e) {
    if (compression_ == 2) {
        if (e != nullptr) {
            e->SetMessage(MsgSupport::DeflateFailed);
        }
        return;
    }
    ResetBuffers();
    // With a configured size of 4096, a write-only open gets 65536 bytes, while reading keeps
    // 4096, the length at which ReadLine splits.
    const bool writeOnly = mode == FileModeWrite || mode == FileModeUntranslatedWrite;
    const int size = writeOnly && bufferSize_ < kWriteBuffer ? kWriteBuffer : bufferSize_;
    buffer_.resize(static_cast<size_t>(size));
    FileIOCompress::Open(mode, e);
}

int FileIOBuffer::FillBuffer(ErrorInfo* e) {
    readPos_ = 0;
    inCount_ = 0;
    const int got = CompressRead(buffer_.data(), static_cast<int>(buffer_.size()), e);
    if (got < 0) {
        return -1;
    }
    inCount_ = got;
    return got;
}

void FileIOBuffer::FlushBuffer(ErrorInfo* e) {
    // The count is cleared before the write, so bytes whose write failed are dropped and not sent
    // a second time.
    const int n = outCount_;
    outCount_ = 0;
    CompressWrite(buffer_.data(), n, e);
}

void FileIOBuffer::FlushAll(ErrorInfo* e) {
    while (outCount_ > 0) {
        const int before = outCount_;
        FlushBuffer(e);
        // FlushBuffer is virtual, so an override might leave the count as it was; giving up then
        // keeps this loop from running forever.
        if ((e != nullptr && e->Failed()) || outCount_ >= before) {
            outCount_ = 0;
            return;
        }
    }
}

int FileIOBuffer::ReadDirect(char* out, int length, ErrorInfo* e) {
    return CompressRead(out, length, e);
}

int FileIOBuffer::TranslateInPlace(char* p, int n) {
    char* const end = p + n;
    switch (lineEnd_) {
        case LineEndLF:
            return n;
        case LineEndCR:
            for (char* cr = p; (cr = static_cast<char*>(std::memchr(cr, '\r', end - cr)));) {
                *cr++ = '\n';
            }
            return n;
        case LineEndCRLF:
        case LineEndAny: {
            // Runs between CRs move down over the bytes dropped so far.
            const bool any = lineEnd_ == LineEndAny;
            char* r = p;
            // The previous block ended in a CR that was already given out as LF, so an LF at the
            // front here is the rest of that pair.
            if (any && skipLF_ && n > 0) {
                skipLF_ = false;
                if (*r == '\n') {
                    ++r;
                }
            }
            // w trails r by the bytes dropped. In CR LF mode the 6 bytes "a\r\nb\rc" become the 5
            // bytes "a\nb\rc": the pair shrinks to LF, the lone CR stays, and the text after the
            // pair moves down by one.
            char* w = p;
            for (;;) {
                char* cr = static_cast<char*>(std::memchr(r, '\r', end - r));
                const size_t run = static_cast<size_t>((cr ? cr : end) - r);
                if (w != r) {
                    std::memmove(w, r, run);
                }
                w += run;
                if (cr == nullptr) {
                    break;
                }
                r = cr + 1;
                // The next byte is not known yet. With any line end accepted, the CR is a line end
                // whatever follows, so LF goes out now; in CR LF mode the answer depends on that
                // byte, so nothing is kept for it.
                if (r == end) {
                    if (any) {
                        *w++ = '\n';
                        skipLF_ = true;
                    } else {
                        crPending_ = true;  // the pair may go on
                    }
                    break;
                }
                if (*r == '\n') {
                    *w++ = '\n';
                    ++r;
                } else {
                    *w++ = any ? '\n' : '\r';
                }
            }
            return static_cast<int>(w - p);
        }
    }
    return n;
}

int FileIOBuffer::Read(char* out, int length, ErrorInfo* e) {
    int got = 0;
    while (got < length) {
        // Allowed only with an empty buffer, since buffered bytes come earlier in the file and
        // must be handed out first.
        if (inCount_ == 0 && length - got >= bufferSize_) {
            // A CR held back goes in front of what comes next.
            const int lead = crPending_ ? 1 : 0;
            if (crPending_) {
                out[got] = '\r';
                crPending_ = false;
            }
            const int direct = ReadDirect(out + got + lead, length - got - lead, e);
            if (direct < 0) {
                return -1;
            }
            if (direct == 0) {
                got += lead;  // a CR at the end of the file stays
                break;
            }
            // The held CR is translated together with the new bytes: CR plus "\nx" gives "\nx", so
            // got grows by 2. The result can be 0 when a lone CR was all that arrived, and the
            // loop then reads on, as returning 0 would look like the end of the file.
            got += TranslateInPlace(out + got, lead + direct);
            continue;
        }
        if (inCount_ == 0) {
            const int filled = FillBuffer(e);
            if (filled < 0) {
                return -1;
            }
            if (filled == 0) {
                if (crPending_) {
                    out[got++] = '\r';  // a CR at the end of the file stays
                    crPending_ = false;
                    continue;
                }
                break;
            }
        }
        const char* p = buffer_.data() + readPos_;
        const int room = length - got;
        int used = 0;
        switch (lineEnd_) {
            case LineEndLF: {
                used = inCount_ < room ? inCount_ : room;
                std::memcpy(out + got, p, static_cast<size_t>(used));
                got += used;
                break;
            }
            case LineEndCR: {
                used = inCount_ < room ? inCount_ : room;
                for (int i = 0; i < used; ++i) {
                    out[got++] = p[i] == '\r' ? '\n' : p[i];
                }
                break;
            }
            case LineEndCRLF: {
                // The first byte settles the held CR. An LF completes the pair and is used up; for
                // any other byte the CR goes out alone and used stays 0, so that byte is examined
                // on the next turn.
                if (crPending_) {
                    crPending_ = false;
                    if (p[0] == '\n') {
                        used = 1;
                        out[got++] = '\n';
                    } else {
                        out[got++] = '\r';
                    }
                    break;
                }
                const int span = inCount_ < room ? inCount_ : room;
                const char* cr = static_cast<const char*>(std::memchr(p, '\r', span));
                const int run = cr ? static_cast<int>(cr - p) : span;
                std::memcpy(out + got, p, static_cast<size_t>(run));
                got += run;
                used = run;
                // With the output full, the CR stays unread in the buffer for the next call.
                if (cr == nullptr || got == length) {
                    break;
                }
                // The look-ahead is bounded by inCount_, not span, because a pair takes two bytes
                // in but only one out. With room for 3 and "ab\r\nc" buffered, run is 2, the pair
                // adds one LF, and 4 bytes are used.
                if (run + 1 < inCount_) {
                    if (p[run + 1] == '\n') {
                        out[got++] = '\n';
                        used += 2;
                    } else {
                        out[got++] = '\r';
                        used += 1;
                    }
                } else {
                    // The pair may go on in the next buffer.
                    crPending_ = true;
                    used += 1;
                }
                break;
            }
            case LineEndAny: {
                while (used < inCount_ && got < length) {
                    char c = p[used++];
                    // The flag outlives this loop, so the LF of a pair is dropped even when it
                    // arrives in a later buffer or a later call.
                    if (skipLF_) {
                        skipLF_ = false;
                        if (c == '\n') {
                            continue;
                        }
                    }
                    if (c == '\r') {
                        c = '\n';
                        skipLF_ = true;
                    }
                    out[got++] = c;
                }
                break;
            }
        }
        readPos_ += used;
        inCount_ -= used;
    }
    return got;
}

void FileIOBuffer::Write(const char* data, int length, ErrorInfo* e) {
    // The loop stops on a failed flush, so it needs an error object to ask even when the caller
    // passes none.
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    const int size = static_cast<int>(buffer_.size());
    int i = 0;
    // An owed LF keeps the loop going after the caller's data is used up, so a pair is finished
    // before a normal return.
    while (i < length || lfOwed_) {
        if (outCount_ == size) {
            const int before = outCount_;
            FlushBuffer(err);
            if (err->Failed()) {
                return;
            }
            if (outCount_ >= before) {
                return;  // no progress possible
            }
            continue;
        }
        char* dst = buffer_.data() + outCount_;
        int room = size - outCount_;
        if (lfOwed_) {
            *dst = '\n';
            ++outCount_;
            lfOwed_ = false;
            continue;
        }
        const char* p = data + i;
        const int span = length - i < room ? length - i : room;
        switch (lineEnd_) {
            // Accepting any line end applies to input only; output in that mode keeps the caller's
            // LF.
            case LineEndLF:
            case LineEndAny:
                std::memcpy(dst, p, static_cast<size_t>(span));
                outCount_ += span;
                i += span;
                break;
            case LineEndCR:
                for (int k = 0; k < span; ++k) {
                    dst[k] = p[k] == '\n' ? '\r' : p[k];
                }
                outCount_ += span;
                i += span;
                break;
            case LineEndCRLF: {
                // With 4 bytes of room and "abc\nd" to write, "abc" and the CR fill the buffer and
                // the LF is owed. After the flush the LF comes first, then "d". The CR fits
                // because an LF found within span leaves run below room.
                const char* lf = static_cast<const char*>(std::memchr(p, '\n', span));
                const int run = lf ? static_cast<int>(lf - p) : span;
                std::memcpy(dst, p, static_cast<size_t>(run));
                outCount_ += run;
                i += run;
                if (lf != nullptr) {
                    // CR now; the LF may have to follow after a flush.
                    dst[run] = '\r';
                    ++outCount_;
                    ++i;
                    lfOwed_ = true;
                }
                break;
            }
        }
    }
    // The digest covers the caller's bytes with their LF ends, so it does not depend on the line
    // ends on disk. A write cut short above does not reach it.
    DigestWritten(data, length);
}

void FileIOBuffer::Close(ErrorInfo* e) {
    // After an earlier error the buffered output is discarded, but the reset and the close below
    // still take place.
    if (IsOpen() && IsWriting() && (e == nullptr || !e->Failed())) {
        // An LF is still owed here only if Write returned early at a flush. It joins the buffer if
        // there is room; otherwise the full buffer goes first and the LF follows alone.
        if (lfOwed_ && outCount_ < static_cast<int>(buffer_.size())) {
            buffer_[static_cast<size_t>(outCount_++)] = '\n';
            lfOwed_ = false;
        }
        FlushAll(e);
        if (lfOwed_) {
            buffer_[0] = '\n';
            outCount_ = 1;
            lfOwed_ = false;
            FlushAll(e);
        }
    }
    ResetBuffers();
    CompressClose(e);
}

// Returns 1 for a line whose end was found and removed, -1 for text without its end, and 0 when
// nothing is left. With a limit of 4096, a line of 5000 plain characters comes as 4096 with -1,
// then 904 with 1. A failed refill gives -1 or 0 as well, so failure has to be read from e.
int FileIOBuffer::ReadLine(StrBuf* out, ErrorInfo* e) {
    out->Reset();
    // No call returns more than the buffer size, wherever the line starts:
    // each step looks at most at what is left of that many bytes.
    const int limit = bufferSize_;
    for (;;) {
        if (inCount_ == 0) {
            if (FillBuffer(e) <= 0) {
                out->TerminateNul();
                return out->Len() > 0 ? -1 : 0;
            }
        }
        const char* p = buffer_.data() + readPos_;
        if (skipLF_) {
            skipLF_ = false;
            if (p[0] == '\n') {
                ++readPos_;
                --inCount_;
                continue;
            }
        }
        const int left = limit - out->Len();
        // At least 1: inCount_ is not 0 here, and the loop returns as soon as out reaches the
        // limit. The look at p[window - 1] below relies on this.
        const int window = inCount_ < left ? inCount_ : left;
        const char* end = nullptr;
        if (lineEnd_ == LineEndCR) {
            for (int i = 0; i < window; ++i) {
                if (p[i] == '\n' || p[i] == '\r') {
                    end = p + i;
                    break;
                }
            }
        } else {
            end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(window)));
        }
        const bool crEnds = lineEnd_ == LineEndCRLF || lineEnd_ == LineEndAny;
        if (end != nullptr) {
            int keep = static_cast<int>(end - p);
            // For "ab\r\n" the LF is at 3, so keep drops to 2 while all 4 bytes are used.
            if (crEnds && keep > 0 && p[keep - 1] == '\r') {
                --keep;
            } else if (crEnds && keep == 0 && out->Len() > 0 &&
                       out->Chars()[out->Len() - 1] == '\r') {
                out->SetLength(out->Len() - 1);
            }
            out->AppendText(p, keep);
            const int used = static_cast<int>(end - p) + 1;
            readPos_ += used;
            inCount_ -= used;
            return 1;
        }
        if (crEnds && p[window - 1] == '\r') {
            // A CR closing the data looked at ends the line; its LF, if it
            // follows, is skipped.
            out->AppendText(p, window - 1);
            readPos_ += window;
            inCount_ -= window;
            skipLF_ = true;
            return 1;
        }
        out->AppendText(p, window);
        readPos_ += window;
        inCount_ -= window;
        if (out->Len() >= limit) {
            return -1;
        }
    }
}

void FileIOBuffer::Seek(int64_t offset, ErrorInfo* e) {
    // Pending output belongs at the old position, so it is written before the descriptor moves.
    // Read-ahead and held line-end state are then void and get cleared.
    if (IsWriting()) {
        FlushAll(e);
    }
    ResetBuffers();
    FileIOCompress::Seek(offset, e);
}

int64_t FileIOBuffer::Tell() {
    // position_ is where the descriptor stands. Buffered output lies beyond it and unread input
    // before it: after a plain read of 4096 with 4000 bytes still buffered, the result is 96.
    return position_ + outCount_ - inCount_;
}
