/*
 * Picks the form in which a value is traced, testing for a secret first so that not even its size
 * shows.
 */
#include "rpc/rpc_trace_value.h"

#include "support/strings/text_ops.h"

RpcTraceValue::RpcTraceValue(const StrPtr& value, bool secret, int level) : text_(value.Chars()) {
    if (secret) {
        text_ = "<hidden>";
    } else if (value.Len() >= kBigValue && level >= kTruncatedLevel) {
        // A value of 110 bytes gets here at level 9; at level 8 it shows as "<big>".
        StrBuf encoded;
        TextOps::PercentEncode(StrPtr(value.Chars(), kTruncatedBytes), encoded, false, false);
        shown_.AppendText("<truncated> ");
        shown_.AppendText(encoded);
        text_ = shown_.Chars();
        truncated_ = true;
    } else if (value.Len() >= kBigValue) {
        text_ = "<big>";
    }
}
