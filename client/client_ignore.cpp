/*
 * Decides whether a path is ignored by walking its folders from the root down and testing the
 * patterns of each folder's ignore file against the part of the path below it. The verdict starts
 * as not ignored and is overwritten by each pattern that hits. Parsed files stay in a cache for
 * the life of the object, so an ignore file edited after its first use is not read again.
 */
#include "client/client_ignore.h"

#include <memory>

#include "files/file_ops.h"
#include "files/file_sys.h"
#include "support/errors/error_info.h"

namespace {

// Ignore files are the user's own; lines beyond this are not read.
constexpr int kMaxPatterns = 10000;

// Empty segments are dropped, so "/a//b/" gives "a" and "b". The last segment sets start to size +
// 1, which ends the loop.
std::vector<std::string> Components(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t stop = path.find('/', start);
        if (stop == std::string::npos) {
            stop = path.size();
        }
        if (stop > start) {
            parts.push_back(path.substr(start, stop - start));
        }
        start = stop + 1;
    }
    return parts;
}

std::string Joined(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i) {
        if (!out.empty()) {
            out += '/';
        }
        out += parts[i];
    }
    return out;
}

}  // namespace

ClientIgnore::ClientIgnore(const StrPtr& fileName) {
    const std::string name(fileName.Chars(), static_cast<size_t>(fileName.Len()));
    // "unset" leaves fileName_ empty, the one state Ignored tests for.
    if (name != "unset") {
        fileName_ = name;
    }
}

// Runs through the pattern once, keeping every text prefix that can match so far, so several "*"
// need no backtracking. The cost is pattern length times text length.
bool ClientIgnore::Matches(const std::string& pattern, const std::string& text) {
    // matched[j]: pattern[0, i) matches text[0, j).
    std::vector<char> matched(text.size() + 1, 0);
    matched[0] = 1;
    for (const char p : pattern) {
        std::vector<char> next(text.size() + 1, 0);
        if (p == '*') {
            next[0] = matched[0];
            for (size_t j = 1; j <= text.size(); ++j) {
                // Either "*" takes nothing more (matched[j]) or it grows by one character that is
                // not "/". For "*.o" on "dir/a.o" it stops after "dir", so the "." finds no match.
                next[j] = matched[j] || (next[j - 1] && text[j - 1] != '/');
            }
        } else {
            for (size_t j = 1; j <= text.size(); ++j) {
                const char t = text[j - 1];
                next[j] = matched[j - 1] && (p == '?' ? t != '/' : p == t);
            }
        }
        matched.swap(next);
    }
    return matched[text.size()] != 0;
}

const std::vector<ClientIgnore::Pattern>& ClientIgnore::PatternsIn(const std::string& folder) {
    const auto found = cache_.find(folder);
    if (found != cache_.end()) {
        return found->second;
    }
    // The entry is made before the file is looked for, so a folder without one is also remembered,
    // as an empty list. Later insertions into a std::map leave the returned reference valid.
    std::vector<Pattern>& patterns = cache_[folder];
    std::unique_ptr<FileSys> file(FileSys::Create(FileTypeBinary));
    const std::string path = folder + "/" + fileName_;
    file->Set(StrPtr(path.data(), static_cast<int32_t>(path.size())));
    if (!(file->Stat() & FileStatExists)) {
        return patterns;
    }
    ErrorInfo e;
    file->Open(FileModeRead, &e);
    StrBuf line;
    // The limit counts patterns kept; comments and blank lines do not use it up.
    while (!e.Failed() && patterns.size() < kMaxPatterns && file->ReadLine(&line, &e) != 0) {
        std::string text(line.Chars(), static_cast<size_t>(line.Len()));
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (text.empty() || text[0] == '#') {
            continue;
        }
        Pattern pattern;
        if (text[0] == '!') {
            pattern.negated = true;
            text.erase(0, 1);
        }
        if (!text.empty() && text[0] == '/') {
            text.erase(0, 1);
            pattern.anchored = true;
        }
        // Stripped before the search for "/" below, so "build/" becomes "build" and still matches
        // at any depth.
        while (!text.empty() && text.back() == '/') {
            text.pop_back();
        }
        if (text.empty()) {
            continue;
        }
        pattern.anchored = pattern.anchored || text.find('/') != std::string::npos;
        pattern.text = text;
        patterns.push_back(pattern);
    }
    ErrorInfo closing;
    file->Close(&closing);
    return patterns;
}

bool ClientIgnore::Ignored(const std::string& path) {
    if (fileName_.empty()) {
        return false;
    }
    const std::vector<std::string> parts = Components(path);
    bool ignored = false;
    // The folders above the file, outermost first: parts[0, k).
    for (size_t k = 0; k + 1 <= parts.size(); ++k) {
        const std::string folder = "/" + Joined(parts, 0, k);
        // The root is passed as "" because PatternsIn adds the "/" itself.
        for (const Pattern& pattern : PatternsIn(k == 0 ? "" : folder)) {
            bool hit = false;
            // Trying each longer prefix or next component lets a pattern that hits a folder cover
            // everything beneath it.
            for (size_t end = k + 1; end <= parts.size() && !hit; ++end) {
                hit = pattern.anchored ? Matches(pattern.text, Joined(parts, k, end))
                                       : Matches(pattern.text, parts[end - 1]);
            }
            if (hit) {
                ignored = !pattern.negated;
            }
        }
    }
    return ignored;
}
