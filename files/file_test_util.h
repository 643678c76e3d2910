/*
 * Tests compare two independent routes to the same path: raw bytes through stdio, and transfers
 * through a FileSys object that Make creates and names but leaves unopened. WriteThrough and
 * ReadThrough then open, loop and close it, reporting failure through the caller's ErrorInfo,
 * which must not already be failed on entry.
 */
#pragma once
// Helpers of the file-object tests: files written and read with the C
// library (independent of the layer), and whole-file transfers through an
// object.

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "files/file_sys.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

namespace filetest {

inline StrPtr View(const std::string& s) {
    return StrPtr(s.c_str(), static_cast<int32_t>(s.size()));
}

inline std::string Text(const ErrorInfo& e) {
    StrBuf out;
    e.Format(out, 0);
    return std::string(out.Chars(), static_cast<size_t>(out.Len()));
}

// A file that cannot be opened gives the same empty string as an empty file.
inline std::string ReadFile(const std::string& path) {
    std::string data;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buffer[65536];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
            data.append(buffer, n);
        }
        std::fclose(f);
    }
    return data;
}

inline bool WriteFile(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    // Closing flushes buffered bytes, so a write error may surface only here; fclose comes first
    // so that a short write still closes the file.
    return std::fclose(f) == 0 && ok;
}

inline bool Exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

inline std::unique_ptr<FileSys> Make(FileType type, const std::string& path) {
    std::unique_ptr<FileSys> file(FileSys::Create(type));
    if (file) {
        file->Set(View(path));
    }
    return file;
}

// Writes data through a new object of type in `chunk`-byte pieces.
inline bool WriteThrough(FileType type, const std::string& path, const std::string& data,
                         ErrorInfo* e, size_t chunk = 1000) {
    auto file = Make(type, path);
    file->Open(FileModeWrite, e);
    for (size_t i = 0; i < data.size() && !e->Failed(); i += chunk) {
        // The last piece may be short: 2500 bytes at chunk 1000 go out as 1000, 1000 and 500.
        // chunk must not be 0, or i would never advance.
        const size_t n = data.size() - i < chunk ? data.size() - i : chunk;
        file->Write(data.data() + i, static_cast<int>(n), e);
    }
    file->Close(e);
    return !e->Failed();
}

// Reads everything through a new object of type with `chunk`-byte reads.
inline std::string ReadThrough(FileType type, const std::string& path, ErrorInfo* e,
                               int chunk = 777) {
    auto file = Make(type, path);
    file->Open(FileModeRead, e);
    std::string data;
    if (e->Failed()) {
        return data;
    }
    std::string buffer(static_cast<size_t>(chunk), '\0');
    int n;
    while ((n = file->Read(&buffer[0], chunk, e)) > 0) {
        // Only the first n bytes are from this read; the rest of buffer is left from earlier ones.
        data.append(buffer, 0, static_cast<size_t>(n));
    }
    file->Close(e);
    return data;
}

}  // namespace filetest
