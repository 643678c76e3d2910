#pragma once
// The help lines of the resolve dialogues (null-ended, for PrintHelp).

extern const char* const kTwoWayMergeHelp[];
extern const char* const kThreeWayMergeHelp[];
