#pragma once
// The one table of long options (--name, --name=value) that callers of the
// flag parser select rows from by code.

#include "support/messages/message_def.h"

struct LongOptionRow {
    // Matched exactly (case-sensitive) against the text after "--" up to "="
    // or the end. Null only in the row that ends the table.
    const char* name;
    // The letter's code when the row has a short form of that letter,
    // otherwise a number of 1000 or more. Never 0: lists of codes end with 0.
    int code;
    // The letter stored for the option; 0 for long-only rows, which store
    // `code` instead.
    int shortFlag;
    // ':' a value, '#' a non-negative integer value, '?' an optional value
    // given only after "=", 0 no value.
    int type;
    // Shown in explain mode; null when the row has no help text.
    const MessageDef* help;
};

inline constexpr int kLongOptionRowCount = 279;

// The rows, then one row with a null name.
extern const LongOptionRow kLongOptionTable[kLongOptionRowCount + 1];

// The first row with `code`, or null.
const LongOptionRow* FindLongOptionRow(int code);
