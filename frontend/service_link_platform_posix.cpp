#include <cstdlib>
#include <cstring>

#include "frontend/service_link_platform.h"

namespace q7vc {

// No POSIX system we build for ever requires a network session: sockets
// connect as soon as asked. Qt's configuration manager would load bearer
// plugins and D-Bus just to say so.
bool networkSessionRequired() {
    return false;
}

int serviceConnectTimeoutMs() {
    const char* text = std::getenv("Q7VC_CONNECT_TIMEOUT_MS");
    if (text == nullptr || *text == '\0' || std::strlen(text) > 5) {
        return kServiceConnectTimeoutMs;
    }
    int value = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9') {
            return kServiceConnectTimeoutMs;
        }
        value = value * 10 + (*p - '0');
    }
    return value >= 1 && value <= kServiceConnectTimeoutMs ? value : kServiceConnectTimeoutMs;
}

}  // namespace q7vc
