#pragma once
// Expansion of argument words holding "*" or "?" into the names of the
// matching files, done before the command line is parsed (the shell of the
// platform the program was made for leaves this to the program).

#include <string>
#include <vector>

namespace q7vc {

// Names in `directory` ("." for the working directory) other than "." and
// "..", in byte order; empty when the directory cannot be read.
std::vector<std::string> listDirectory(const std::string& directory);

// Whether `name` matches `pattern`, where "*" matches any run of bytes and
// "?" any one byte; every other byte matches itself exactly.
bool matchWildcard(const std::string& pattern, const std::string& name);

// Expands one word: the word's directory part (up to its last "/" or "\")
// stays in front of every matching name. A word without wildcards, with a
// drive colon, or matching nothing comes back unchanged.
std::vector<std::string> expandWildcardWord(const std::string& word);

// Expands every word but the first (the program path).
std::vector<std::string> expandWildcardArguments(int argc, char** argv);

}  // namespace q7vc
