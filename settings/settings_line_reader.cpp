/*
 * Serves lines from a fixed buffer that Fill reloads whenever ReadLine has used it up. A line that
 * crosses reloads is gathered piece by piece in the caller's string. The end of the file and a
 * read error both stop the loop, and atEnd_ tells them apart.
 */
#include <cerrno>
#include <cstring>

#include "files/file_ops.h"
#include "settings/settings_file.h"
#include "support/errors/error_info.h"

SettingsLineReader::SettingsLineReader(int fd, const StrPtr& path) : fd_(fd) {
    path_.AppendText(path);
}

SettingsLineReader::~SettingsLineReader() {
    if (fd_ >= 0) {
        FileOps::Close(fd_, path_, nullptr);
    }
}

bool SettingsLineReader::Fill(ErrorInfo* e) {
    pos_ = 0;
    end_ = 0;
    const int got = FileOps::Read(fd_, buffer_, static_cast<int>(sizeof buffer_), path_, e);
    if (got < 0) {
        return false;
    }
    if (got == 0) {
        atEnd_ = true;
        return true;
    }
    // Counts what was really read, so the bound holds whatever size the open saw: exactly 16 MiB
    // passes, one byte more fails.
    total_ += got;
    if (total_ > kSettingsFileMaxBytes) {
        // The file grew after it was opened.
        if (e) {
            e->SetSystemError("read", path_.Chars(), EFBIG);
        }
        return false;
    }
    end_ = got;
    return true;
}

int SettingsLineReader::ReadLine(StrBuf* line, int32_t maxLine, bool* tooLong, ErrorInfo* e) {
    line->Reset();
    *tooLong = false;
    bool any = false;
    int64_t lineBytes = 0;
    for (;;) {
        if (pos_ == end_) {
            if (atEnd_ || !Fill(e)) {
                // Fill returns true at the end of the file, so a false from it with atEnd_ unset
                // is an error. With atEnd_ already set, Fill is not called again.
                if (!atEnd_) {
                    return -1;
                }
                break;
            }
            if (atEnd_) {
                break;
            }
        }
        any = true;
        const char* start = buffer_ + pos_;
        const int available = end_ - pos_;
        const char* newline = static_cast<const char*>(std::memchr(start, '\n', available));
        const int take = newline ? static_cast<int>(newline - start) : available;
        lineBytes += take;
        // Counts dropped bytes too, so a line once too long stays so. The "\r" counts as well:
        // with maxLine 3, "abc\r\n" is too long.
        if (lineBytes > maxLine) {
            *tooLong = true;
        } else {
            line->AppendText(start, take);
        }
        pos_ += take;
        if (newline) {
            ++pos_;
            break;
        }
    }
    if (!any) {
        return 0;
    }
    if (*tooLong) {
        line->Reset();
    } else if (line->Len() > 0 && line->Chars()[line->Len() - 1] == '\r') {
        line->SetLength(line->Len() - 1);
        line->TerminateNul();
    }
    return 1;
}
