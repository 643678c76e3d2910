#pragma once
// What the stand-in server does when a client invokes a function: a script
// of steps per function name, read from a small text form.
//
//   # comment
//   on user-discover          the steps for "user-discover"; "on *" for
//                             every other "user-" command
//   protocol server2=49       invoke "protocol" with these variables
//   client-Prompt data=Password%3a confirm=dm-Answer
//   wait                      receive until the client's next message
//   sleep 200                 pause, in milliseconds
//   release                   invoke "release" (any function name works)
//   diff3-merge handle=H yours=F base=F theirs=F
//                             stream GNU diff3's merge of the three files as
//                             one client-WriteMerge per piece (see
//                             diff3_pieces.h)
//   close                     end the connection after this step
//
// A word "name=value" adds a variable and "=value" a positional value;
// values are percent-decoded (%XX), so any byte and empty values can be
// sent. The block of a function ends at the next "on".

#include <map>
#include <string>
#include <vector>

struct StandinVariable {
    std::string name;  // empty: a positional value
    std::string value;
};

struct StandinStep {
    enum Kind { Invoke, Wait, Sleep, Close, Diff3Merge };
    Kind kind = Invoke;
    std::string function;  // Invoke
    // Invoke: the message's variables; Diff3Merge: handle, yours, base,
    // theirs.
    std::vector<StandinVariable> variables;
    int milliseconds = 0;  // Sleep
};

class StandinScript {
public:
    // Replaces the script by text. False with "line N: why" in error and
    // the script unchanged when a line is malformed.
    bool Parse(const std::string& text, std::string* error);

    // The steps for a received function: its own block, else the "*" block
    // for a "user-" command; null when there is none.
    const std::vector<StandinStep>* StepsFor(const std::string& function) const;

    // "%41" → "A"; false for a '%' not followed by two hexadecimal digits.
    static bool PercentDecode(const std::string& in, std::string* out);

private:
    std::map<std::string, std::vector<StandinStep>> blocks_;
};
