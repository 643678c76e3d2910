#pragma once
// A connected, bidirectional byte stream: TCP, TLS, a child's pipes, or the
// buffered transport layered on one of them. Failures go to the ErrorInfo
// given; a call that moves nothing and records no error means the peer
// closed the connection. The operations with a body here have the answer
// of a transport without that ability.

#include "net/io_ranges.h"
#include "net/keep_alive.h"

class ErrorInfo;
class StrBuf;
class StrPtr;

// Flags of GetAddress and GetPeerAddress.
enum NetAddressFlags {
    NetAddressName = 1,  // the name by reverse lookup, else the numeric form
    NetAddressPort = 2,  // with ":" and the port
};

class NetTransport : public KeepAlive {
public:
    ~NetTransport() override;

    // 0 when the peer has closed or the connection is unusable.
    int IsAlive() override = 0;

    // Accepting side: classifies the first bytes the peer sent.
    virtual void CheckPeerProtocol(ErrorInfo*) {}
    // The protocol handshake after connecting.
    virtual void DoHandshake(ErrorInfo*) {}
    virtual bool IsSocketTransport() { return false; }

    // The local and the peer address, formatted by the flags above; valid
    // until the next call.
    virtual const StrPtr* GetAddress(int flags) = 0;
    virtual const StrPtr* GetPeerAddress(int flags) = 0;
    // The local port, -1 when it cannot be read.
    virtual int LocalPort() { return -1; }
    virtual bool IsLocalIPv6() { return false; }
    // Whether the transport came from Accept.
    virtual bool IsAccepted() { return false; }

    // Writes all bytes, or records the failure in e.
    virtual void SendBytes(const char* data, int length, ErrorInfo* e) = 0;
    // Reads up to length bytes: the count, 0 when the peer closed, -1 on
    // failure (recorded in e).
    virtual int ReceiveBytes(char* buffer, int length, ErrorInfo* e) = 0;
    virtual void Close() = 0;

    // The callback polled while waiting (not owned; null: none).
    virtual void SetInterruptCheck(KeepAlive*) {}
    // Usable bytes of the system's send and receive buffers.
    virtual int SendCapacity() { return 4096; }
    virtual int ReceiveCapacity() { return 4096; }
    // "encrypted" for TLS; out is emptied otherwise.
    virtual void EncryptionName(StrBuf* out);
    // The server key fingerprint a TLS client saw; out is emptied otherwise.
    virtual void PeerFingerprint(StrBuf* out);

    // Moves bytes in either direction, as far as the connection allows
    // without waiting for nothing; 1 when anything moved.
    virtual int SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) = 0;
    // Whether the dispatcher may read now without waiting.
    virtual int ReadyToRead() { return 1; }
    // Connection statistics as text; false when there are none.
    virtual bool ConnectionInfo(StrBuf*) { return false; }
    // The socket, -1 when there is none.
    virtual int SocketHandle() { return -1; }
    // Looks at received bytes without consuming them; -1 when unsupported.
    virtual int PeekBytes(int socket, char* buffer, int length);
};
