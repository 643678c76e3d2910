/*
 * Tries SocketSetOption once; on failure the thread's network error is traced at DebugNet 1 or
 * higher, and the caller, who gets no result, simply carries on.
 */
#include "net/socket_option_trace.h"

#include "support/errors/net_error.h"
#include "support/tunables/trace_print.h"
#include "support/tunables/tunable_table.h"

void SetOptionOrTrace(const char* className, int socket, SocketOption option,
                      const char* optionName, int value) {
    if (SocketSetOption(socket, option, value) == 0) {
        return;
    }
    if (TunableValue(DebugNet) >= 1) {
        const NetErrorText text(NetLastError());
        TracePrint("%s setsockopt(%s, %d) failed, error = %s\n", className, optionName, value,
                   text.Chars());
    }
}
