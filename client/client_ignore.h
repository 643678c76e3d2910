#pragma once
// The ignore list (Q7IGNORE) the reconcile scan and the file check apply:
// Q7IGNORE names a file, looked for in the folder of a path and in each
// folder above it. Each line of such a file is a pattern ("#" starts a
// comment line, empty lines are skipped, a leading "!" takes a file back
// in); "*" matches any run of characters but "/", "?" one character but
// "/". A pattern without "/" matches any component of the path below the
// file's folder; one with "/" (a leading "/" dropped) matches that path or
// a folder at its start. Patterns apply from the outermost file to the
// innermost, later lines after earlier ones; the last that matches decides.

#include <map>
#include <string>
#include <vector>

#include "support/strings/str_buf.h"

class ClientIgnore {
public:
    // fileName: the Q7IGNORE setting; "unset" or empty ignores nothing.
    explicit ClientIgnore(const StrPtr& fileName);

    // path: absolute, "/"-separated, "." and ".." collapsed.
    bool Ignored(const std::string& path);

    // Whether text matches pattern by the rules above.
    static bool Matches(const std::string& pattern, const std::string& text);

private:
    struct Pattern {
        std::string text;
        bool negated = false;
        bool anchored = false;  // holds a "/"
    };
    // The patterns of the ignore file in folder ("" for the root).
    const std::vector<Pattern>& PatternsIn(const std::string& folder);

    std::string fileName_;
    std::map<std::string, std::vector<Pattern>> cache_;
};
