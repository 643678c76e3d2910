/*
 * Reads the script text into a map from function name to steps, and looks up the steps for a
 * function that arrives. Parsing goes line by line: an "on" line picks the block, and each later
 * line adds one step to it. The new map is built beside the old one and replaces it only once the
 * last line has passed, so a failed parse leaves the working script in force.
 */
#include "tools/q7d_standin/standin_script.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace {

// Gives 0 to 15 for a digit of either case and -1 for other characters, which PercentDecode uses
// as its failure mark.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Splits at runs of whitespace, so indentation is ignored and a space inside a value has to be
// written as %20.
std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        words.push_back(word);
    }
    return words;
}

}  // namespace

bool StandinScript::PercentDecode(const std::string& in, std::string* out) {
    out->clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '%') {
            out->push_back(in[i]);
            continue;
        }
        // The bounds check comes first: in "x%4" the '%' has one character after it, so high is -1
        // and the second digit is not read.
        const int high = i + 2 < in.size() ? HexDigit(in[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(in[i + 2]) : -1;
        if (low < 0) {
            return false;
        }
        out->push_back(static_cast<char>(high * 16 + low));
        // Together with the loop's own step this passes over all three characters of the escape;
        // "%41" gives 4 * 16 + 1 = 65, which is 'A'.
        i += 2;
    }
    return true;
}

bool StandinScript::Parse(const std::string& text, std::string* error) {
    std::map<std::string, std::vector<StandinStep>> blocks;
    std::vector<StandinStep>* current = nullptr;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> words = Words(line);
        // A '#' counts only at the start of the first word; after a step it would be read as one
        // more argument.
        if (words.empty() || words[0][0] == '#') {
            continue;
        }
        const std::string& verb = words[0];
        if (verb == "on") {
            if (words.size() != 2) {
                return fail("\"on\" takes one function name");
            }
            // A second "on" with the same name continues the earlier block, because operator[]
            // returns the existing vector. The pointer stays valid as other blocks are added,
            // since std::map does not move its elements.
            current = &blocks[words[1]];
            continue;
        }
        if (!current) {
            return fail("a step before the first \"on\"");
        }
        StandinStep step;
        if (verb == "wait" || verb == "close") {
            if (words.size() != 1) {
                return fail("\"" + verb + "\" takes nothing");
            }
            step.kind = verb == "wait" ? StandinStep::Wait : StandinStep::Close;
        } else if (verb == "sleep") {
            char* end = nullptr;
            errno = 0;
            const long ms = words.size() == 2 ? std::strtol(words[1].c_str(), &end, 10) : -1;
            // The word count is tested first because end is still null when strtol was not called.
            if (words.size() != 2 || errno != 0 || *end != '\0' || ms < 0 || ms > 600000) {
                return fail("\"sleep\" takes milliseconds from 0 to 600000");
            }
            step.kind = StandinStep::Sleep;
            step.milliseconds = static_cast<int>(ms);
        } else {
            step.function = verb;
            for (size_t i = 1; i < words.size(); ++i) {
                // The split is at the first '=', so "a=b=c" gives the name "a" and the value
                // "b=c". Only the value is percent-decoded.
                const size_t eq = words[i].find('=');
                if (eq == std::string::npos) {
                    return fail("\"" + words[i] + "\" is not name=value");
                }
                StandinVariable variable;
                variable.name = words[i].substr(0, eq);
                if (!PercentDecode(words[i].substr(eq + 1), &variable.value)) {
                    return fail("bad %-escape in \"" + words[i] + "\"");
                }
                step.variables.push_back(std::move(variable));
            }
            if (verb == "diff3-merge") {
                step.kind = StandinStep::Diff3Merge;
                // Checking the names here lets the server look all four up later without handling
                // a missing one.
                for (const char* name : {"handle", "yours", "base", "theirs"}) {
                    const bool given =
                        std::any_of(step.variables.begin(), step.variables.end(),
                                    [&](const StandinVariable& v) { return v.name == name; });
                    if (!given) {
                        return fail(std::string("\"diff3-merge\" needs ") + name + "=");
                    }
                }
            }
        }
        current->push_back(std::move(step));
    }
    blocks_ = std::move(blocks);
    return true;
}

// The result points into the script itself and holds until the next successful Parse or the
// script's end.
const std::vector<StandinStep>* StandinScript::StepsFor(const std::string& function) const {
    auto found = blocks_.find(function);
    if (found == blocks_.end() && function.compare(0, 5, "user-") == 0) {
        found = blocks_.find("*");
    }
    return found == blocks_.end() ? nullptr : &found->second;
}
