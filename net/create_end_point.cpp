/*
 * Parses a server address once, picks the endpoint class from its kind and hands the parsed
 * address to the new endpoint.
 */
#include "net/create_end_point.h"

#include "net/net_port_parser.h"
#include "net/net_ssl_end_point.h"
#include "net/net_stdio_end_point.h"
#include "net/net_tcp_end_point.h"
#include "support/errors/error_info.h"

NetEndPoint* CreateEndPoint(const char* spec, ErrorInfo*) {
    const NetPortParser parsed(spec);
    if (parsed.IsRsh() || parsed.IsJsh()) {
        NetEndPoint* endPoint = new NetStdioEndPoint(parsed.IsJsh());
        endPoint->SetPortParser(parsed);
        return endPoint;
    }
    // The cast gives both branches a common pointer type, which the conditional operator needs.
    NetEndPoint* endPoint =
        parsed.IsSsl() ? static_cast<NetEndPoint*>(new NetSslEndPoint()) : new NetTcpEndPoint();
    endPoint->SetPortParser(parsed);
    return endPoint;
}
