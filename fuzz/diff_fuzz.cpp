// The diff engine over an arbitrary pair of files: every reader and style
// runs without a fault, and the RCS edit script of the line reader, applied
// here, turns the first file into the second.
//
// Input: one byte choosing the style, reader and context, one byte choosing
// where the rest splits into the two files, then the files.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "diff/diff_output.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"

namespace {

bool WriteAll(const char* path, const std::string& data) {
    FILE* f = std::fopen(path, "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::string ReadAll(const char* path) {
    std::string data;
    if (FILE* f = std::fopen(path, "rb")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            data.append(buffer, n);
        }
        std::fclose(f);
    }
    return data;
}

std::unique_ptr<FileSys> Open(const char* path) {
    std::unique_ptr<FileSys> file(FileSys::Create(FileTypeBinary));
    file->Set(StrPtr(path, static_cast<int32_t>(std::strlen(path))));
    return file;
}

// The output in the style of flags: to a stream, or with out named into
// that file (copied lines byte for byte there).
std::string Run(const char* a, const char* b, const DiffFlags& flags, const char* out = nullptr) {
    auto f1 = Open(a);
    auto f2 = Open(b);
    ErrorInfo e;
    DiffOutput diff(f1.get(), f2.get(), flags, &e);
    if (e.Failed()) {
        abort();
    }
    char* data = nullptr;
    size_t size = 0;
    FILE* stream = nullptr;
    if (out != nullptr) {
        diff.OpenFile(StrPtr(out, static_cast<int32_t>(std::strlen(out))), &e);
    } else {
        stream = open_memstream(&data, &size);
        diff.UseStream(stream);
    }
    diff.Write(flags);
    diff.Finish(&e);
    if (e.Failed()) {
        abort();
    }
    if (out != nullptr) {
        return ReadAll(out);
    }
    std::fclose(stream);
    std::string text(data, size);
    std::free(data);
    return text;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t lf = text.find('\n', at);
        const size_t end = lf == std::string::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Applies "d<line> <count>" and "a<line> <count>" + lines; stops the run on
// a script that does not fit the text.
std::string ApplyRcs(const std::string& text, const std::string& script) {
    const std::vector<std::string> lines = Lines(text);
    std::string out;
    size_t next = 0;
    size_t at = 0;
    while (at < script.size()) {
        char kind = 0;
        unsigned long line = 0, count = 0;
        if (std::sscanf(script.c_str() + at, "%c%lu %lu", &kind, &line, &count) != 3 ||
            count == 0 || script.find('\n', at) == std::string::npos) {
            abort();
        }
        at = script.find('\n', at) + 1;
        const size_t until = kind == 'd' ? line - 1 : line;
        if (until < next || until > lines.size() || (kind != 'a' && kind != 'd')) {
            abort();
        }
        for (; next < until; ++next) {
            out += lines[next];
        }
        if (kind == 'd') {
            next += count;
            continue;
        }
        for (unsigned long k = 0; k < count; ++k) {
            const size_t lf = script.find('\n', at);
            const size_t end = lf == std::string::npos ? script.size() : lf + 1;
            out += script.substr(at, end - at);
            at = end;
        }
    }
    for (; next < lines.size(); ++next) {
        out += lines[next];
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = rest.size() * data[1] / 255;
    const std::string first = rest.substr(0, split);
    const std::string second = rest.substr(split);
    // Three files made once and rewritten by every run (creating and
    // removing files each run would cost more than the comparison).
    static char a[] = "/tmp/q7vc_diff_fuzzXXXXXX";
    static char b[] = "/tmp/q7vc_diff_fuzzXXXXXX";
    static char out[] = "/tmp/q7vc_diff_fuzzXXXXXX";
    static const bool made = [] {
        bool ok = true;
        for (char* name : {a, b, out}) {
            const int fd = mkstemp(name);
            ok = ok && fd >= 0;
            if (fd >= 0) {
                close(fd);
            }
        }
        std::atexit([] {
            unlink(a);
            unlink(b);
            unlink(out);
        });
        return ok;
    }();
    if (!made || !WriteAll(a, first) || !WriteAll(b, second)) {
        return 0;
    }
    static const char* const styles[] = {"", "c", "u", "n", "h", "s"};
    static const char* const readers[] = {"", "h", "l", "b", "w", "v"};
    std::string options = std::string(styles[data[0] % 6]) + readers[(data[0] / 6) % 6] +
                          std::to_string(data[0] / 36 % 4);
    Run(a, b, DiffFlags(options.c_str()));
    if (ApplyRcs(first, Run(a, b, DiffFlags("n"), out)) != second) {
        abort();
    }
    return 0;
}
