// FileIOUnicode and its UTF-16 and UTF-8 kinds: conversion between the
// buffer (UTF-8) and the raw bytes of the file.

#include "files/file_io_unicode.h"

#include <climits>
#include <cstring>

#include "charset/charset_cvt.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_support.h"
#include "support/tunables/tunable_table.h"

// Puts a character set converter between the text buffer and the raw bytes of the file. When
// reading, FillBuffer and ReadDirect both go through ConvertRaw, which tops up the raw bytes,
// converts part of them and keeps the rest for the next call; when writing, FlushBuffer converts
// the buffer and passes the result to CompressWrite. With no converter, these calls fall back to
// the base class. The UTF-16 and UTF-8 kinds install their own converter after each successful
// Open, and Close drops it again.
FileIOUnicode::~FileIOUnicode() {
    CloseAndCleanUp();
}

void FileIOUnicode::SetTranslator(CharSetCvt* translator) {
    translator_ = translator;
    // Raw bytes held for the previous converter are discarded, so a converter has to be set before
    // reading starts or read-ahead data is lost.
    rawStart_ = rawCount_ = 0;
    if (translator_ != nullptr) {
        translator_->ResetCounters();
        translator_->StartOfText();
        if (rawWindow_ == 0) {
            rawWindow_ = TunableValue(TunFilesysBufsize);
        }
    }
}

void FileIOUnicode::UseOwnTranslator(CharSetCvt* translator) {
    // Destroys the converter owned before, to which translator_ may still point; SetTranslator
    // must follow at once to replace that pointer.
    owned_.reset(translator);
    SetTranslator(translator);
}

void FileIOUnicode::TranslationFailed(ErrorInfo* e) {
    if (e != nullptr) {
        e->SetMessage(MsgSupport::FileTranslationFailed)
            .AddArg(int64_t{translator_->LineNumber()})
            .AddArg(path_);
    }
}

int FileIOUnicode::ConvertRaw(char* out, int room, int window, ErrorInfo* e) {
    // The read-ahead on top of the window means a refill still has at least 64 KiB of room when
    // just under a window is held.
    const size_t capacity = static_cast<size_t>(rawWindow_) + kRawReadAhead;
    if (raw_.size() < capacity) {
        raw_.resize(capacity);
    }
    for (;;) {
        bool atEnd = false;
        bool readSome = false;
        // Refills only when less than a window is held, first moving the unread bytes to the front
        // so that the free space is in one piece. A character split between two reads is joined
        // this way.
        if (rawCount_ < rawWindow_) {
            if (rawStart_ > 0) {
                std::memmove(raw_.data(), raw_.data() + rawStart_, static_cast<size_t>(rawCount_));
                rawStart_ = 0;
            }
            const int got =
                CompressRead(raw_.data() + rawCount_, static_cast<int>(raw_.size()) - rawCount_, e);
            if (got < 0) {
                return -1;
            }
            atEnd = got == 0;
            readSome = got > 0;
            rawCount_ += got;
        }
        if (rawCount_ == 0) {
            return 0;
        }
        translator_->ClearErrorState();
        const char* const begin = raw_.data() + rawStart_;
        const char* in = begin;
        char* o = out;
        // Converts the smaller of what is held and the window: with 10000 bytes held and a window
        // of 4096, the first 4096 are offered. ReadDirect passes INT_MAX, so there everything held
        // is offered and only the output room limits the step.
        const int rc = translator_->ConvertSome(
            &in, begin + (rawCount_ < window ? rawCount_ : window), &o, out + room);
        const int consumed = static_cast<int>(in - begin);
        const int produced = static_cast<int>(o - out);
        // Bytes the converter did not take, such as the first half of a character, stay held and
        // are offered again together with the bytes that follow.
        rawStart_ += consumed;
        rawCount_ -= consumed;
        if (rc == CharSetCvt::NOMAPPING) {
            rawStart_ = rawCount_ = 0;
            TranslationFailed(e);
            return -1;
        }
        // Input can be consumed without output, for example a byte-order mark that is skipped.
        // Returning 0 then would look like the end of the file, so the loop goes round again.
        if (produced > 0) {
            return produced;
        }
        // Bytes still held at the end of the file can't form a whole character. This is reported
        // through e, while the result is 0 as at a normal end.
        if (atEnd) {
            if (rawCount_ > 0 && e != nullptr) {
                e->SetMessage(MsgSupport::PartialCharacter);
            }
            rawStart_ = rawCount_ = 0;
            return 0;
        }
        if (!readSome && consumed == 0) {
            // No room for even one character (a buffer of a few bytes): no
            // progress is possible.
            rawStart_ = rawCount_ = 0;
            TranslationFailed(e);
            return -1;
        }
    }
}

int FileIOUnicode::FillBuffer(ErrorInfo* e) {
    if (translator_ == nullptr) {
        return FileIOBuffer::FillBuffer(e);
    }
    // Cleared before converting, so that after the end or a failure the buffer counts as empty and
    // old text isn't read twice.
    readPos_ = 0;
    inCount_ = 0;
    const int produced =
        ConvertRaw(buffer_.data(), static_cast<int>(buffer_.size()), rawWindow_, e);
    if (produced > 0) {
        inCount_ = produced;
    }
    return produced;
}

int FileIOUnicode::ReadDirect(char* out, int length, ErrorInfo* e) {
    if (translator_ == nullptr) {
        return FileIOBuffer::ReadDirect(out, length, e);
    }
    return ConvertRaw(out, length, INT_MAX, e);
}

void FileIOUnicode::FlushBuffer(ErrorInfo* e) {
    if (translator_ == nullptr) {
        FileIOBuffer::FlushBuffer(e);
        return;
    }
    // Room for the buffer grown fourfold (UTF-8 to UTF-32) and a mark.
    const size_t need = 4 * buffer_.size() + 16;
    if (raw_.size() < need) {
        raw_.resize(need);
    }
    translator_->ClearErrorState();
    const char* in = buffer_.data();
    char* out = raw_.data();
    const int rc =
        translator_->ConvertSome(&in, buffer_.data() + outCount_, &out, raw_.data() + raw_.size());
    const int consumed = static_cast<int>(in - buffer_.data());
    const int produced = static_cast<int>(out - raw_.data());
    if (rc == CharSetCvt::NOMAPPING) {
        outCount_ = 0;
        TranslationFailed(e);
        return;
    }
    // No progress means the buffer holds just an incomplete character. It is dropped, since
    // offering the same bytes again would give the same result.
    if (consumed == 0 && produced == 0) {
        outCount_ = 0;
        if (e != nullptr) {
            e->SetMessage(MsgSupport::PartialCharacter);
        }
        return;
    }
    // An incomplete character at the end moves to the front and waits for more text: with
    // outCount_ 10 and 8 consumed, 2 bytes remain. The ranges may overlap, hence memmove.
    std::memmove(buffer_.data(), in, static_cast<size_t>(outCount_ - consumed));
    outCount_ -= consumed;
    CompressWrite(raw_.data(), produced, e);
}

void FileIOUnicode::Close(ErrorInfo* e) {
    // The base class closes first, while the converter is still installed, so that any text
    // flushed during the close is still converted.
    FileIOBuffer::Close(e);
    rawStart_ = rawCount_ = 0;
    translator_ = nullptr;
    owned_.reset();
}

FileIOUTF16::FileIOUTF16(FileType type, LineEndMode lineEnd) : FileIOUnicode(type, lineEnd) {
    contentCharset_ = CharSetApi::CsUtf16;
}

void FileIOUTF16::Open(int mode, ErrorInfo* e) {
    FileIOUnicode::Open(mode, e);
    if (!IsOpen()) {
        return;
    }
    // Reading starts little-endian; a mark of either order decides.
    UseOwnTranslator(mode == FileModeRead
                         ? CharSetCvt::FindConverter(CharSetApi::CsUtf16, CharSetApi::CsUtf8)
                         : CharSetCvt::FindConverter(CharSetApi::CsUtf8, CharSetApi::CsUtf16));
}

FileIOUTF8::FileIOUTF8(FileType type, LineEndMode lineEnd) : FileIOUnicode(type, lineEnd) {
    TakeBomSetting();
}

void FileIOUTF8::TakeBomSetting() {
    contentCharset_ =
        TunableValue(TunFilesysUtf8bom) != 0 ? CharSetApi::CsUtf8Bom : CharSetApi::CsUtf8;
}

void FileIOUTF8::Set(const StrPtr& path, ErrorInfo* e) {
    FileIOUnicode::Set(path, e);
    // With a null e the path changes but the setting isn't read again, and the earlier character
    // set stays.
    if (e != nullptr) {
        TakeBomSetting();
    }
}

void FileIOUTF8::Open(int mode, ErrorInfo* e) {
    FileIOUnicode::Open(mode, e);
    if (!IsOpen()) {
        return;
    }
    if (mode == FileModeRead) {
        // Validates, and skips a leading mark.
        UseOwnTranslator(CharSetCvt::FindConverter(CharSetApi::CsUtf8Bom, CharSetApi::CsUtf8));
    } else {
        UseOwnTranslator(CharSetCvt::FindConverter(CharSetApi::CsUtf8, contentCharset_));
    }
}
