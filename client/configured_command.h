#pragma once
// A command the user configured (Q7ZEROSYNC, Q7LOGINSSO) that receives
// values from the server through %name% references. The configured text is
// split into words first, by the command runner's rules, and only then are
// the references filled in, each inside its own word: whatever a value
// holds (blanks, quotes, shell syntax) it never adds, joins or reinterprets
// a word. There is no shell. A reference to a name the dictionary lacks
// becomes empty; a "%" that starts no reference stays.

class CommandLine;
class StrDict;
class StrPtr;

void BuildConfiguredCommand(const StrPtr& text, StrDict& values, CommandLine* out);
