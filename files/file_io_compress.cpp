// FileIOCompress: gzip storage and gzip streams over a descriptor.

#include "files/file_io_compress.h"

#include "files/file_ops.h"
#include "files/gzip_stream.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_ad_hoc.h"
#include "support/tunables/tunable_table.h"

// Passes bytes between the caller and the descriptor, through a Gzip object when compression_ is
// not 0. With 1 the disk holds gzip, so reads decompress and writes compress; any other nonzero
// value gives the caller the gzip side and reverses both. io_ holds the disk side: unread input
// from ioStart_ to ioEnd_ when reading, pending output up to ioEnd_ when writing. CompressClose
// has to run last, to finish the stream and flush io_ before the descriptor closes.
FileIOCompress::FileIOCompress(FileType type)
    : FileIOBinary(type), compression_(FileTypeCompression(type)) {}

FileIOCompress::~FileIOCompress() {
    CloseAndCleanUp();
}

void FileIOCompress::Open(int mode, ErrorInfo* e) {
    OpenCompressed(mode, FileOps::OpenFlagsForMode(mode, false), true, e);
}

void FileIOCompress::OpenCompressed(int mode, int flags, bool plainFile, ErrorInfo* e) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    if (compression_ != 0) {
        gzip_.reset(new Gzip);
        io_.resize(static_cast<size_t>(TunableValue(TunFilesysBufsize)));
        ioStart_ = ioEnd_ = 0;
        eof_ = false;
    }
    OpenWithFlags(mode, flags, plainFile, err);
    // Without gzip_, later calls fall through to ReadFd and WriteFd, which handle a closed
    // descriptor.
    if (!IsOpen()) {
        gzip_.reset();
        std::vector<char>().swap(io_);
    }
}

bool FileIOCompress::FlushIo(ErrorInfo* e) {
    const int n = ioEnd_;
    ioEnd_ = 0;
    return WriteFd(io_.data(), n, e);
}

int FileIOCompress::CompressRead(char* buffer, int length, ErrorInfo* e) {
    if (!gzip_) {
        return ReadFd(buffer, length, e);
    }
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    Gzip& gz = *gzip_;
    gz.os = buffer;
    gz.oe = buffer + length;
    const bool reading = !IsWriting();
    for (;;) {
        gz.is = io_.data() + ioStart_;
        gz.ie = io_.data() + ioEnd_;
        bool full;
        if (compression_ == 1) {
            full = reading ? gz.Decompress(err) : false;
        } else {
            full = reading ? gz.Compress(eof_, err) : false;
        }
        // Input not yet taken stays in io_, so the next call resumes there when the caller's
        // buffer filled up first.
        ioStart_ = static_cast<int>(gz.is - io_.data());
        if (gz.Failed() || err->Failed()) {
            return -1;
        }
        if (full || gz.Done() || !reading) {
            break;
        }
        if (ioStart_ < ioEnd_) {
            continue;
        }
        // The buffer is used up and the stream needs more.
        if (eof_) {
            break;
        }
        const int got = ReadFd(io_.data(), static_cast<int>(io_.size()), err);
        if (got < 0) {
            return -1;
        }
        ioStart_ = 0;
        ioEnd_ = got;
        // Stored gzip that runs out before its stream is done is an error. When compressing for
        // the caller, it is just the end of the input, and one more turn with eof_ set lets the
        // stream finish.
        if (got == 0) {
            if (compression_ == 1) {
                err->SetMessage(MsgAdHoc::UnexpectedEndOfFile);
                return -1;
            }
            eof_ = true;  // finishes the gzip stream
        }
    }
    return static_cast<int>(gz.os - buffer);
}

bool FileIOCompress::CompressWrite(const char* data, int length, ErrorInfo* e) {
    if (!gzip_) {
        return WriteFd(data, length, e);
    }
    if (length <= 0) {
        return true;
    }
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    Gzip& gz = *gzip_;
    gz.is = data;
    gz.ie = data + length;
    for (;;) {
        gz.os = io_.data() + ioEnd_;
        gz.oe = io_.data() + io_.size();
        const bool full = compression_ == 1 ? gz.Compress(false, err) : gz.Decompress(err);
        ioEnd_ = static_cast<int>(gz.os - io_.data());
        if (gz.Failed() || err->Failed()) {
            return false;
        }
        // Not full means the input was taken and io_ has room left. The output waits there for the
        // next write or for CompressClose.
        if (!full) {
            return true;
        }
        if (!FlushIo(err)) {
            return false;
        }
    }
}

void FileIOCompress::CompressClose(ErrorInfo* e) {
    ErrorInfo local;
    ErrorInfo* err = e != nullptr ? e : &local;
    if (gzip_ && IsOpen() && IsWriting() && !gzip_->Failed()) {
        Gzip& gz = *gzip_;
        if (compression_ == 1) {
            gz.is = gz.ie = nullptr;
            bool more = true;
            // No input remains, so each turn only draws closing output from the stream and writes
            // it, until Compress reports no more.
            while (more && !err->Failed()) {
                gz.os = io_.data() + ioEnd_;
                gz.oe = io_.data() + io_.size();
                more = gz.Compress(true, err);
                ioEnd_ = static_cast<int>(gz.os - io_.data());
                if (!gz.Failed() && (more || ioEnd_ > 0)) {
                    FlushIo(err);
                }
            }
        } else {
            FlushIo(err);
            // A stream that never started is accepted, so closing without having written anything
            // is no error.
            if (gz.Started() && !gz.Done() && !err->Failed()) {
                // A gzip stream cut short is not the file it claims to be.
                err->SetMessage(MsgAdHoc::UnexpectedEndOfFile);
            }
        }
    }
    gzip_.reset();
    std::vector<char>().swap(io_);
    ioStart_ = ioEnd_ = 0;
    // Reached after a failure too, so the descriptor is released either way.
    FileIOBinary::Close(err);
}

int FileIOCompress::Read(char* buffer, int length, ErrorInfo* e) {
    return CompressRead(buffer, length, e);
}

void FileIOCompress::Write(const char* data, int length, ErrorInfo* e) {
    if (CompressWrite(data, length, e)) {
        DigestWritten(data, length);
    }
}

void FileIOCompress::Close(ErrorInfo* e) {
    CompressClose(e);
}

void FileIOCompress::Seek(int64_t offset, ErrorInfo* e) {
    // An offset in the content has no fixed place in a gzip stream, so with compression the seek
    // is ignored.
    if (compression_ == 0) {
        FileIOBinary::Seek(offset, e);
    }
}
