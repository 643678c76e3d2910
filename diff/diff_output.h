#pragma once
// DiffOutput: compares two files and writes the result in one of the six
// styles of DiffFlags (normal, context, unified, RCS, marked-up, summary).
//
// Construction reads both files (see DiffSequence) and finds their common
// runs; then OpenFile or UseStream chooses where the text goes, Write writes
// it and Finish flushes and reports the first output error. Lines the writer
// generates end with CR LF in a file opened here and with LF on a stream;
// copied lines go to a file byte for byte, and to a stream with each CR LF
// written as LF.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "diff/diff_flags.h"

class DiffAnalysis;
class DiffSequence;
class ErrorInfo;
class FileSys;
class StrPtr;

class DiffOutput {
public:
    // Builds the first sequence, then the second, then the analysis; stops
    // at the first error, which stays in e. The file objects stay the
    // caller's; each is opened, read to its end and closed here.
    DiffOutput(FileSys* first, FileSys* second, const DiffFlags& flags, ErrorInfo* e);
    ~DiffOutput();
    DiffOutput(const DiffOutput&) = delete;
    DiffOutput& operator=(const DiffOutput&) = delete;

    // Output into the file name (created or truncated through the file
    // layer); a failure is "write" with the name.
    void OpenFile(const StrPtr& name, ErrorInfo* e);
    // Output to stream (not closed here).
    void UseStream(FILE* stream);

    // Writes the comparison in the style of flags (nothing when the
    // construction failed).
    void Write(const DiffFlags& flags);
    // The whole of file as deleted, in the unified form "@@ -1,n +1,0 @@".
    // A construction error held in e is cleared first; when file cannot be
    // read either, that error is put back and nothing is written.
    void WriteDeletedFile(FileSys* file, ErrorInfo* e);
    // Flushes; closes a file opened here. The first write failure is
    // reported ("write" with "diff") when e holds no error yet.
    void Finish(ErrorInfo* e);

    // The units of the common runs, counted in the first file; 0 when the
    // construction failed.
    int64_t CommonUnits() const;
    const DiffAnalysis* Analysis() const { return analysis_.get(); }

private:
    struct Change {
        int a1, b1;  // deleted: [a1, b1) of the first file
        int a2, b2;  // added: [a2, b2) of the second file
    };
    // How a group of prefixed lines ends when its last line has no LF.
    enum MissingLineEnd { EndAsIs, EndWithLineEnd, EndWithMarker };

    std::vector<Change> Changes() const;
    void WriteNormal(const std::vector<Change>& changes);
    void WriteContext(const std::vector<Change>& changes, int context);
    void WriteUnified(const std::vector<Change>& changes, int context);
    void WriteRcs(const std::vector<Change>& changes);
    void WriteMarkup(const std::vector<Change>& changes);
    void WriteSummary(const std::vector<Change>& changes);
    // Hunks: [first, last] indexes of changes joined by the context.
    size_t HunkEnd(const std::vector<Change>& changes, size_t first, int context) const;

    void Put(const char* text, size_t length);
    void Put(const char* text);
    void PutNumber(int64_t value);
    void PutLineEnd();
    void PutRange(int first, int last);
    void PutUnit(const DiffSequence& seq, int i);
    void PutLines(const char* prefix, const DiffSequence& seq, int from, int to,
                  MissingLineEnd missing);
    void Flush();
    void Send(const char* data, size_t length);
    void Failure(int savedErrno);

    std::unique_ptr<DiffSequence> first_;
    std::unique_ptr<DiffSequence> second_;
    std::unique_ptr<DiffAnalysis> analysis_;
    bool built_ = false;

    std::unique_ptr<FileSys> file_;  // output opened here
    FILE* stream_ = nullptr;
    bool textCopy_ = false;  // CR LF in copied lines becomes LF
    const char* lineEnd_ = "\n";
    std::string buffer_;
    int writeErrno_ = 0;  // the first output failure
};
