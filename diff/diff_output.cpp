// DiffOutput: construction, where the text goes, the deleted-file form.

#include "diff/diff_output.h"

#include <cerrno>
#include <cstring>

#include "diff/diff_analysis.h"
#include "diff/diff_sequence.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/errors/system_error.h"
#include "support/strings/str_buf.h"

namespace {

// Output is collected up to this size before it is written.
constexpr size_t kFlushAt = 64 * 1024;

}  // namespace

// Two files are read into sequences and analysed, and text from the Put methods then passes
// through one buffer to a file or a stream. Construction stops at the first error with built_
// false, and Changes and CommonUnits then give empty results. A write failure is not returned
// where it happens: it stays in writeErrno_, stops further sending and is reported by Finish,
// which therefore has to be called after the last output.
DiffOutput::DiffOutput(FileSys* first, FileSys* second, const DiffFlags& flags, ErrorInfo* e) {
    if (e->Failed()) {
        return;
    }
    first_ = std::make_unique<DiffSequence>(first, flags.reader, e);
    if (e->Failed()) {
        return;
    }
    second_ = std::make_unique<DiffSequence>(second, flags.reader, e, first_.get());
    if (e->Failed()) {
        return;
    }
    // The analysis keeps references to both sequences; they are declared before it in the class
    // and so are destroyed after it.
    analysis_ = std::make_unique<DiffAnalysis>(*first_, *second_, e);
    built_ = !e->Failed();
}

// A file is still held here only when Finish was not called; text left in the buffer is then not
// written.
DiffOutput::~DiffOutput() {
    if (file_) {
        file_->Close(nullptr);
    }
}

void DiffOutput::OpenFile(const StrPtr& name, ErrorInfo* e) {
    file_.reset(FileSys::Create(FileTypeBinary));
    file_->Set(name);
    ErrorInfo opening;
    file_->Open(FileModeWrite, &opening);
    // Read straight after the open, before releasing the file object can change the system error.
    const int saved = LastSystemError();
    if (opening.Failed()) {
        file_.reset();
        e->SetSystemError("write", name.Chars(), saved != 0 ? saved : EIO);
        return;
    }
    // Send looks at stream_ first, so a stream left set would take the text meant for the file.
    stream_ = nullptr;
    textCopy_ = false;
    lineEnd_ = "\r\n";
    buffer_.reserve(kFlushAt + 1024);
}

void DiffOutput::UseStream(FILE* stream) {
    file_.reset();
    stream_ = stream;
    textCopy_ = true;
    lineEnd_ = "\n";
    buffer_.reserve(kFlushAt + 1024);
}

void DiffOutput::Finish(ErrorInfo* e) {
    Flush();
    // Buffered stream data may fail only when flushed, so this result counts as a write failure
    // too.
    if (stream_ != nullptr && writeErrno_ == 0 && std::fflush(stream_) != 0) {
        Failure(LastSystemError());
    }
    if (file_) {
        ErrorInfo closing;
        file_->Close(&closing);
        if (closing.Failed()) {
            Failure(LastSystemError());
        }
        // With file_ empty the destructor does not close the file a second time.
        file_.reset();
    }
    if (writeErrno_ != 0 && !e->Failed()) {
        e->SetSystemError("write", "diff", writeErrno_);
    }
}

int64_t DiffOutput::CommonUnits() const {
    return built_ ? analysis_->CommonUnits() : 0;
}

void DiffOutput::Failure(int savedErrno) {
    if (writeErrno_ == 0) {
        // writeErrno_ doubles as the failure flag, so an error number of 0 is replaced by EIO.
        // Later failures leave the first one in place.
        writeErrno_ = savedErrno != 0 ? savedErrno : EIO;
    }
}

void DiffOutput::Flush() {
    if (!buffer_.empty()) {
        Send(buffer_.data(), buffer_.size());
        buffer_.clear();
    }
}

void DiffOutput::Send(const char* data, size_t length) {
    while (writeErrno_ == 0 && length > 0) {
        // The file's Write takes its length as an int, so pieces stop at 1 GiB: 2.5 GiB goes out
        // as 1, 1 and 0.5. With neither stream nor file set, the text is dropped.
        const size_t piece = length > (size_t{1} << 30) ? size_t{1} << 30 : length;
        if (stream_ != nullptr) {
            if (std::fwrite(data, 1, piece, stream_) != piece) {
                Failure(LastSystemError());
            }
        } else if (file_) {
            ErrorInfo writing;
            file_->Write(data, static_cast<int>(piece), &writing);
            if (writing.Failed()) {
                Failure(LastSystemError());
            }
        } else {
            return;
        }
        data += piece;
        length -= piece;
    }
}

void DiffOutput::Put(const char* text, size_t length) {
    // The buffer is emptied first, or the long piece would overtake text put before it.
    if (length >= kFlushAt) {
        // Long pieces go out directly, not through the buffer.
        Flush();
        Send(text, length);
        return;
    }
    buffer_.append(text, length);
    if (buffer_.size() >= kFlushAt) {
        Flush();
    }
}

void DiffOutput::Put(const char* text) {
    Put(text, std::strlen(text));
}

void DiffOutput::PutLineEnd() {
    Put(lineEnd_);
}

void DiffOutput::PutNumber(int64_t value) {
    // The longest value, the minimum int64_t, takes 20 characters and the terminator.
    char digits[24];
    const int n = std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(value));
    Put(digits, static_cast<size_t>(n));
}

void DiffOutput::PutUnit(const DiffSequence& seq, int i) {
    const char* text = seq.UnitText(i);
    size_t length = static_cast<size_t>(seq.UnitLength(i));
    if (!textCopy_) {
        Put(text, length);
        return;
    }
    // Each CR LF as LF.
    while (length > 0) {
        const void* cr = std::memchr(text, '\r', length);
        if (cr == nullptr) {
            Put(text, length);
            return;
        }
        const size_t before = static_cast<size_t>(static_cast<const char*>(cr) - text);
        // Only the CR is dropped; its LF begins the remaining text and is copied in a later step.
        // For "a\r\nb" this puts "a", then "\nb". A CR followed by anything else, or at the end of
        // the unit, is kept.
        if (before + 1 < length && text[before + 1] == '\n') {
            Put(text, before);
        } else {
            Put(text, before + 1);
        }
        text += before + 1;
        length -= before + 1;
    }
}

void DiffOutput::PutLines(const char* prefix, const DiffSequence& seq, int from, int to,
                          MissingLineEnd missing) {
    for (int i = from; i < to; ++i) {
        Put(prefix);
        PutUnit(seq, i);
    }
    // Only the last unit is checked for its LF. The test also keeps an empty range from asking for
    // unit to - 1.
    if (to > from) {
        const int64_t length = seq.UnitLength(to - 1);
        const bool endsLine = length > 0 && seq.UnitText(to - 1)[length - 1] == '\n';
        if (!endsLine && missing != EndAsIs) {
            PutLineEnd();
            if (missing == EndWithMarker) {
                Put("\\ No newline at end of file");
                PutLineEnd();
            }
        }
    }
}

std::vector<DiffOutput::Change> DiffOutput::Changes() const {
    std::vector<Change> changes;
    if (!built_) {
        return changes;
    }
    const std::vector<CommonRun>& runs = analysis_->Runs();
    // A change is the gap between two neighbouring runs, and the closing runs at both ends expose
    // changes at the start and end. For a, b, c against a, x, c the runs [0,1) and [2,3) give the
    // change {1, 2, 1, 2}; the empty gaps around them are skipped. Writing i + 1 < size also copes
    // with an empty list.
    for (size_t i = 0; i + 1 < runs.size(); ++i) {
        const Change change{runs[i].e1, runs[i + 1].s1, runs[i].e2, runs[i + 1].s2};
        if (change.b1 > change.a1 || change.b2 > change.a2) {
            changes.push_back(change);
        }
    }
    return changes;
}

void DiffOutput::WriteDeletedFile(FileSys* file, ErrorInfo* e) {
    ErrorInfo held;
    // The earlier error is set aside because e has to be empty to show whether this read fails.
    // After a successful read it is not restored.
    held.CopyFrom(*e);
    e->MakeEmpty();
    DiffSequence lines(file, DiffReaderLines, e);
    if (e->Failed()) {
        e->CopyFrom(held);
        return;
    }
    Put("@@ -1,");
    PutNumber(lines.Count());
    Put(" +1,0 @@");
    PutLineEnd();
    PutLines("-", lines, 0, lines.Count(), EndWithMarker);
    Flush();
}
