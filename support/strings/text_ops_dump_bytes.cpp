// Kept apart from the other routines so that only its users link the trace.
#include "support/strings/text_ops.h"

#include "support/strings/ascii_bytes.h"
#include "support/tunables/trace_print.h"

void TextOps::DumpBytes(const StrPtr& s) {
    static const char kDigits[] = "0123456789abcdef";
    // One line in one call, so that a trace sink sees it whole.
    StrBuf line;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s.Chars());
    for (int32_t i = 0; i < s.Len(); ++i) {
        const unsigned char c = p[i];
        if (ascii::IsPrintable(c)) {
            line.AddChar(static_cast<char>(c));
        } else {
            const char escaped[4] = {'<', kDigits[c >> 4], kDigits[c & 0x0f], '>'};
            line.AppendText(escaped, 4);
        }
    }
    line.TerminateNul();
    TracePrint("%s\n", line.Chars());
}
