#pragma once
// Helpers of the diff tests: compare two byte strings through real files and
// the engine, with the text written to a stream, and run the system's diff
// and patch on the same files.

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "diff/diff_flags.h"
#include "diff/diff_output.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace difftest {

inline std::string ErrorText(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
    return std::string(out.Chars(), static_cast<size_t>(out.Len()));
}

inline std::unique_ptr<FileSys> Open(const std::string& path, FileType type = FileTypeBinary) {
    std::unique_ptr<FileSys> file(FileSys::Create(type));
    file->Set(StrPtr(path.c_str(), static_cast<int32_t>(path.size())));
    return file;
}

// The engine's stream output for the files at p1 and p2.
inline std::string DiffPaths(const std::string& p1, const std::string& p2, const char* options,
                             ErrorInfo* e, FileType type = FileTypeBinary) {
    const DiffFlags flags(options);
    auto f1 = Open(p1, type);
    auto f2 = Open(p2, type);
    DiffOutput diff(f1.get(), f2.get(), flags, e);
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = open_memstream(&data, &size);
    diff.UseStream(stream);
    diff.Write(flags);
    diff.Finish(e);
    std::fclose(stream);
    std::string out(data, size);
    std::free(data);
    return out;
}

// Two files in a temporary folder: a and b.
class FilePair {
public:
    FilePair(const std::string& first, const std::string& second) {
        dir_.writeFile("a", first);
        dir_.writeFile("b", second);
    }
    std::string A() const { return dir_.filePath("a"); }
    std::string B() const { return dir_.filePath("b"); }
    std::string Path(const std::string& name) const { return dir_.filePath(name); }
    const q7vc::testsupport::TempDir& Dir() const { return dir_; }

    std::string Diff(const char* options) const {
        ErrorInfo e;
        std::string out = DiffPaths(A(), B(), options, &e);
        return e.Failed() ? "error: " + ErrorText(e) : out;
    }
    // The system's diff with these arguments before the two names.
    std::string Gnu(std::vector<std::string> args) const {
        args.insert(args.begin(), "diff");
        args.push_back(A());
        args.push_back(B());
        return q7vc::testsupport::runProcess(args).out;
    }
    // Applies a patch text to a copy of a with the system's patch (format
    // option such as "--normal", "-c", "-u"); the patched bytes, or
    // "patch failed: ..." when patch refused it.
    std::string Patch(const std::string& format, const std::string& patchText) const {
        dir_.writeFile("work", q7vc::testsupport::ReadFile(A()));
        dir_.writeFile("patch", patchText);
        const auto result =
            q7vc::testsupport::runProcess({"patch", "-s", "-f", "--no-backup-if-mismatch", format,
                                           "-r", Path("rej"), "-i", Path("patch"), Path("work")});
        if (result.exitCode != 0) {
            return "patch failed: " + result.out + result.err;
        }
        return q7vc::testsupport::ReadFile(Path("work"));
    }

private:
    q7vc::testsupport::TempDir dir_;
};

// Applies an RCS-style edit script to a text (lines end after LF; the last
// may lack one); "bad script" on a malformed one.
inline std::string ApplyRcs(const std::string& text, const std::string& script) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    std::vector<std::string> result;
    size_t next = 0;  // first line of text not yet taken
    for (size_t at = 0; at < script.size();) {
        const size_t lf = script.find('\n', at);
        if (lf == std::string::npos) {
            return "bad script";
        }
        const std::string command = script.substr(at, lf - at);
        at = lf + 1;
        char kind = 0;
        long line = 0, count = 0;
        if (std::sscanf(command.c_str(), "%c%ld %ld", &kind, &line, &count) != 3 || count <= 0) {
            return "bad script";
        }
        if (kind == 'd') {
            if (line < 1 || static_cast<size_t>(line - 1) < next ||
                static_cast<size_t>(line - 1 + count) > lines.size()) {
                return "bad script";
            }
            while (next < static_cast<size_t>(line - 1)) {
                result.push_back(lines[next++]);
            }
            next += static_cast<size_t>(count);
        } else if (kind == 'a') {
            if (static_cast<size_t>(line) < next || static_cast<size_t>(line) > lines.size()) {
                return "bad script";
            }
            while (next < static_cast<size_t>(line)) {
                result.push_back(lines[next++]);
            }
            for (long k = 0; k < count; ++k) {
                if (at >= script.size()) {
                    return "bad script";
                }
                const size_t end = script.find('\n', at);
                const size_t stop = end == std::string::npos ? script.size() : end + 1;
                result.push_back(script.substr(at, stop - at));
                at = stop;
            }
        } else {
            return "bad script";
        }
    }
    while (next < lines.size()) {
        result.push_back(lines[next++]);
    }
    std::string out;
    for (const std::string& l : result) {
        out += l;
    }
    return out;
}

}  // namespace difftest
