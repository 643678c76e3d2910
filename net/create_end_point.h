#pragma once
// The endpoint for a server address: a NetStdioEndPoint for the command
// kinds (rsh, jsh), TLS for the ssl kinds (ssl, ssl4, ssl6, ssl46, ssl64),
// TCP for every other kind.

class ErrorInfo;
class NetEndPoint;

// A new endpoint (the caller's) holding the parsed address. Every kind can
// be built now, so e receives nothing; a bad address fails when the
// endpoint is used.
NetEndPoint* CreateEndPoint(const char* spec, ErrorInfo* e);
