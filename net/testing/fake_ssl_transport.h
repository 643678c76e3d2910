#pragma once
// A transport for tests of what is decided after a handshake: it reports
// an encryption name, the fingerprint of the key the server presented and
// the peer address ("10.0.0.1:1666", "[::1]:1666"), all fields; without
// NetAddressPort the address comes without its port, as from a socket
// transport. It moves no bytes.

#include <string>

#include "net/net_transport.h"
#include "support/strings/str_buf.h"

struct FakeSslTransport : NetTransport {
    std::string encryption = "encrypted";  // empty: a plain transport
    std::string fingerprint;
    std::string peerAddress = "127.0.0.1:1666";

    void EncryptionName(StrBuf* out) override { Give(encryption, out); }
    void PeerFingerprint(StrBuf* out) override { Give(fingerprint, out); }
    const StrPtr* GetPeerAddress(int flags) override {
        std::string text = peerAddress;
        if (!(flags & NetAddressPort)) {
            text = text.substr(0, text.rfind(':'));
            if (text.size() >= 2 && text.front() == '[') {
                text = text.substr(1, text.size() - 2);
            }
        }
        Give(text, &peer_);
        return &peer_;
    }
    const StrPtr* GetAddress(int) override { return &peer_; }

    int IsAlive() override { return 1; }
    void SendBytes(const char*, int, ErrorInfo*) override {}
    int ReceiveBytes(char*, int, ErrorInfo*) override { return 0; }
    void Close() override {}
    int SendOrReceive(IoRanges*, ErrorInfo*, ErrorInfo*) override { return 0; }

private:
    static void Give(const std::string& value, StrBuf* out) {
        out->Reset();
        out->AppendText(value.data(), static_cast<int32_t>(value.size()));
    }
    StrBuf peer_;
};
