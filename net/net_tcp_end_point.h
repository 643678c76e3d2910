#pragma once
// A TCP endpoint. Resolution tries at most two addresses, the first of the
// preferred family and the first of the other, in the order the address's
// kind gives (NetPortParser's family rules). A connect hands its socket to
// a NetTcpTransport; a listener keeps its socket until CloseListener or
// destruction. The TLS endpoint builds on the protected steps.

#include "net/net_end_point.h"
#include "support/strings/str_buf.h"

class AddressLookup;

class NetTcpEndPoint : public NetEndPoint {
public:
    // What a socket is made for.
    enum SocketMode {
        ModeListen = 0,
        ModeTestBind = 1,
        ModeConnect = 2,
    };

    NetTcpEndPoint();
    ~NetTcpEndPoint() override;  // closes a listening socket

    const StrPtr* GetAddress(int flags) override;
    const StrPtr* GetHost() override;
    void GetPrintableHost(StrBuf* out) override;
    bool IsListener() override { return listener_; }

    void Listen(ErrorInfo* e) override;
    void CheckListen(ErrorInfo* e) override;
    bool DiffersFromPort(const char* spec) override;
    void CloseListener() override;
    NetTransport* Connect(ErrorInfo* e) override;
    NetTransport* Accept(KeepAlive* keepAlive, ErrorInfo* e) override;
    bool IsPipeEndPoint() override { return false; }
    int SocketHandle() override { return socket_; }
    int LocalPort() override;

    // Called for every new socket before it is bound or connected.
    virtual void SetupHook(int socket, int mode, ErrorInfo* e);

protected:
    const char* Mark() const;

    // Resolves host and service into lookup with the hints of mode; false
    // with the failure in e.
    bool GetAddrInfo(int mode, AddressLookup* lookup, const char* host, const char* service,
                     ErrorInfo* e);
    // A socket bound (listen, test-bind) or connected; -1 with the failure
    // in e.
    int CreateSocket(int mode, ErrorInfo* e);
    // Tries the first address of family (0: the first address; with
    // afterFirst, the first of the other family than the first address's).
    int TryAddresses(int mode, const AddressLookup& lookup, int family, bool afterFirst,
                     ErrorInfo* e);
    // Socket buffers, and IPv6-only for listeners.
    void SetupSocket(int socket, int family, int mode);
    // The family tried first: 0 for the resolver's own order.
    int FirstFamily() const;
    // Waits for a connection on the listener, asking keepAlive (when given)
    // every poll, and accepts it: the new socket; -1 with e set when the
    // wait ended; kAcceptFailed with the system error in e, for the caller
    // to add its own message.
    static constexpr int kAcceptFailed = -2;
    int AcceptSocket(KeepAlive* keepAlive, ErrorInfo* e);

    StrBuf address_;
    StrBuf host_;
    int socket_ = -1;
    bool listener_ = false;
};
