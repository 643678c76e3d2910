#pragma once
// Where a connection starts: built from a server address (a NetPortParser),
// asked by a client to Connect, or by a server to Listen and then Accept.
// Either way the result is a NetTransport owned by the caller. An endpoint
// may be deleted once its transport exists: the transport keeps its own
// copy of the address.

#include "net/net_port_parser.h"
#include "support/strings/str_buf.h"

class ErrorInfo;
class KeepAlive;
class NetTransport;

class NetEndPoint {
public:
    NetEndPoint();
    virtual ~NetEndPoint();
    NetEndPoint(const NetEndPoint&) = delete;
    NetEndPoint& operator=(const NetEndPoint&) = delete;

    // The expiry of a TLS listener's certificate; emptied otherwise.
    virtual void GetExpiration(StrBuf* out);
    // The listening socket's address, formatted by NetAddressFlags.
    virtual const StrPtr* GetAddress(int flags) = 0;
    // The address's host part.
    virtual const StrPtr* GetHost() = 0;
    // The host, in "[" "]" when it is an IPv6 literal; here as GetHost.
    virtual void GetPrintableHost(StrBuf* out);
    // A TLS listener's own certificate fingerprint; emptied otherwise.
    virtual void GetFingerprint(StrBuf* out);
    virtual bool IsListener() { return false; }

    virtual void Listen(ErrorInfo* e) = 0;
    // Tries to bind the address, and lets go at once.
    virtual void CheckListen(ErrorInfo* e) = 0;
    // Whether the port in spec names another port than this endpoint's.
    virtual bool DiffersFromPort(const char* spec) = 0;
    virtual void CloseListener() = 0;
    // A new transport (the caller's), or null with the failure in e.
    virtual NetTransport* Connect(ErrorInfo* e) = 0;
    // Waits for a client; keepAlive (may be null: wait without end) is
    // asked between polls whether to go on.
    virtual NetTransport* Accept(KeepAlive* keepAlive, ErrorInfo* e) = 0;
    virtual bool IsPipeEndPoint() = 0;
    virtual int SocketHandle() { return -1; }
    // The port the listening socket is bound to (useful after listening on
    // port 0); -1 when there is none.
    virtual int LocalPort() { return -1; }

    const NetPortParser& PortParser() const { return parser_; }
    void SetPortParser(const NetPortParser& parser) { parser_ = parser; }

protected:
    NetPortParser parser_;
};
