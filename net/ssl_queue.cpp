/*
 * Turns the state of OpenSSL's error queue into a recorded failure or a trace line. Both tests
 * only peek and leave the emptying to RecordSslFailure, which needs the entry for its text.
 */
#include "net/ssl_queue.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "net/ssl_certificate.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

void SslClearQueue() {
    ERR_clear_error();
}

bool SslQueueTest(const char* step, ErrorInfo* e) {
    if (ERR_peek_error() != 0) {
        RecordSslFailure(e, step, "SSL");
        return false;
    }
    if (TunableValue(DebugSsl) >= 2) {
        TracePrint("%s: Successfully called\n", step);
    }
    return true;
}

bool SslResultTest(int result, const char* step, ErrorInfo* e) {
    if (result != 1) {
        RecordSslFailure(e, step, "SSL");
        return false;
    }
    // A result of 1 does not settle it: an entry left in the queue still makes the step fail.
    return SslQueueTest(step, e);
}

void SslQueueText(char* out, int size) {
    if (size <= 0) {
        return;
    }
    out[0] = '\0';
    if (const unsigned long code = ERR_peek_error()) {
        // Cuts the text to size and ends it with a NUL.
        ERR_error_string_n(code, out, static_cast<size_t>(size));
    }
}

bool SslQueueHoldsUnexpectedEof() {
    const unsigned long code = ERR_peek_error();
    return code != 0 && ERR_GET_LIB(code) == ERR_LIB_SSL &&
           ERR_GET_REASON(code) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
}
