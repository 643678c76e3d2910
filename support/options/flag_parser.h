#pragma once
// Takes the leading options off an argument vector: single letters (-c name,
// -cname, combined flags such as -Vh) described by a flag string, and, when
// the caller allows them, long options (--max=5, --max 5) from the long-option
// table. Each option is stored as it comes; problems are reported through an
// ErrorInfo followed by the caller's usage message.
//
// Flag string: each letter may be followed by
//   ':'  a value: the rest of the same argument, or else the next argument
//   '#'  as ':', and the value must be a non-negative decimal integer
//   '+'  a modifier letter (the next character, the stored sub-flag), then a
//        value as for ':'
//   '.'  the rest of the same argument, possibly empty
// Any other character, or the end of the string: no value (stored as "true").
// Letters are found with a plain character search over the whole string, so
// the modifier characters count as letters too.

#include <cstdint>

#include "support/errors/error_info.h"
#include "support/messages/message_def.h"
#include "support/strings/str_ptr.h"

// How many plain arguments may remain after the options (any combination).
enum FlagParserArgs {
    ArgsOne = 0x01,
    ArgsTwo = 0x02,
    ArgsThree = 0x04,
    ArgsMore = 0x08,  // more than three
    ArgsNone = 0x10,
    // None left: report one argument with a null argument pointer, for
    // callers that then supply a default.
    ArgsDefaultOne = 0x20,
};

class FlagParser {
public:
    // Options stored over the parser's whole life, across Parse calls.
    static constexpr int kMaxOptions = 256;

    FlagParser() = default;

    // Parses options from argv[0] on while argc > 0. On return argc and argv
    // refer to the arguments after the options, or, after a failure, to the
    // argument where parsing stopped. allowedLongCodes lists the long-option
    // table codes accepted, ended by 0 (null or empty: no long options).
    // "--explain" switches this call into explain mode: the usage message and
    // help texts are put into e instead of storing options. A second Parse
    // appends to what is stored. The values point into the arguments' text,
    // which must outlive the parser.
    void Parse(int& argc, StrPtr*& argv, const char* flagString, const int* allowedLongCodes,
               int modeBits, const MessageDef& usage, ErrorInfo* e);

    // The same over C strings, without long options. argv advances by the
    // number of arguments consumed; with ArgsDefaultOne and nothing left it
    // becomes null and argc 1.
    void Parse(int& argc, char**& argv, const char* flagString, int modeBits,
               const MessageDef& usage, ErrorInfo* e);

    // The value of the n-th stored option (0 = first) with this code and
    // sub-flag (0 for none), in the order stored; null when there is none.
    // The code is the letter for short options (as an unsigned char value).
    const StrPtr* ValueOf(int code, int subflag = 0, int n = 0) const;

    // What is stored, in order; i in 0..Count()-1.
    int Count() const { return count; }
    int CodeAt(int i) const { return flags[i]; }
    int SubflagAt(int i) const { return static_cast<unsigned char>(subflags[i]); }
    const StrPtr& ValueAt(int i) const { return values[i]; }

private:
    struct Scan;

    bool ParseLetters(Scan& s);
    bool ParseLongOption(Scan& s);
    void ExplainLetter(Scan& s, unsigned char letter, const StrPtr& rest);
    void CheckRemaining(Scan& s);
    void Store(int code, unsigned char subflag, const StrPtr& value);

    int count = 0;
    int flags[kMaxOptions] = {};
    char subflags[kMaxOptions] = {};
    StrPtr values[kMaxOptions];
};
