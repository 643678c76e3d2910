#pragma once
// The endpoint for a server address: a NetStdioEndPoint for the command
// kinds (rsh, jsh), TCP for every kind but those and the TLS kinds (ssl,
// ssl4, ...), whose endpoint is not part of this library yet; for those the
// answer is null with an error that says so.

class ErrorInfo;
class NetEndPoint;

// A new endpoint (the caller's) holding the parsed address, or null with
// the reason in e.
NetEndPoint* CreateEndPoint(const char* spec, ErrorInfo* e);
