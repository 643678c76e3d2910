/*
 * Replaces argument words whose last path component holds "*" or "?" with the directory entries
 * that match. expandWildcardArguments passes the words after the first through expandWildcardWord,
 * which splits off the directory, lists it and filters the entries with matchWildcard. No word
 * vanishes: where nothing matches, the word itself is the result.
 */
#include "frontend/wildcard_args.h"

namespace q7vc {

bool matchWildcard(const std::string& pattern, const std::string& name) {
    // Iterative matcher with one backtrack point for the last "*": linear in
    // practice and never recursive, whatever the pattern.
    size_t p = 0, n = 0;
    size_t starP = std::string::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string::npos) {
            // On a mismatch the last "*" takes one more byte: for "a*c" and "abcc", starN goes
            // from 1 to 2 to 3, where "c" meets the final byte.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<std::string> expandWildcardWord(const std::string& word) {
    const size_t sep = word.find_last_of("/\\:");
    const std::string pattern = sep == std::string::npos ? word : word.substr(sep + 1);
    if (pattern.find_first_of("*?") == std::string::npos) {
        return {word};
    }
    // A drive colon names nothing on this platform.
    if ((word.size() > 1 && word[1] == ':') || (sep != std::string::npos && word[sep] == ':')) {
        return {word};
    }
    const std::string prefix = sep == std::string::npos ? std::string() : word.substr(0, sep + 1);
    // Only the listing sees forward slashes: "src\*.c" lists "src/" but yields names such as
    // "src\a.c".
    std::string directory = prefix.empty() ? std::string(".") : prefix;
    for (char& c : directory) {
        if (c == '\\') {
            c = '/';
        }
    }
    std::vector<std::string> names;
    for (const std::string& entry : listDirectory(directory)) {
        if (matchWildcard(pattern, entry)) {
            names.push_back(prefix + entry);
        }
    }
    if (names.empty()) {
        return {word};
    }
    return names;
}

std::vector<std::string> expandWildcardArguments(int argc, char** argv) {
    std::vector<std::string> words;
    if (argc > 0) {
        words.emplace_back(argv[0]);
    }
    for (int i = 1; i < argc; ++i) {
        for (std::string& w : expandWildcardWord(argv[i])) {
            words.push_back(std::move(w));
        }
    }
    return words;
}

}  // namespace q7vc
