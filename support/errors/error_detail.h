#pragma once
// The body of an ErrorInfo, allocated on its first message and reused for
// its whole life. Private to the errors code.

#include "support/dicts/buffer_dict.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

// Where the format pointers of the message slots point.
enum FormatOwnership {
    FormatsConstant = 0,  // catalog texts with static lifetime
    FormatsPrivate = 1,   // copies in fmtCopies
    FormatsForeign = 2,   // a received buffer or dictionary
};

struct ErrorDetail {
    StrDict* args = &dict;  // the embedded dictionary, or a foreign one
    BufferDict dict;
    int count = 0;
    MessageDef messages[ErrorInfo::kMaxMessages] = {};
    StrBuf fmtCopies;
    int fmtOwnership = FormatsConstant;
    // Offset into the last message's format where the next argument is
    // matched; -1 when there is none.
    int cursor = -1;

    // Discards the messages and arguments, keeping the buffers.
    void Clear();
    // Copies every format into fmtCopies (lengths given, or strlen when
    // `lengths` is null) and points the slots at the copies.
    void MakeFormatsPrivate(const int32_t* lengths = nullptr);
    // Copies the variables of a foreign args dictionary into the embedded one.
    void TakeArgsHome();
};
