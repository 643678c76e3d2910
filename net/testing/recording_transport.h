#pragma once
// An in-memory transport for tests of what sits on a transport: it records
// every SendOrReceive call (bytes offered and taken, room offered and
// filled), keeps every byte taken, and delivers scripted input. Input comes
// as pieces: one call delivers from the current piece only, at most
// maxReceive bytes, so a test decides where the network splits the stream.
// Once the input is used up and nothing is offered for sending, a call moves
// nothing and answers 0, as a transport whose peer has closed.

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "net/net_transport.h"
#include "support/errors/error_info.h"
#include "support/strings/str_ptr.h"

class RecordingTransport : public NetTransport {
public:
    struct Call {
        int offered = 0;                  // bytes in the send range
        int sent = 0;                     // bytes taken from it
        int room = 0;                     // bytes of free receive space
        int received = 0;                 // bytes stored into it
        const char* sendAt = nullptr;     // where the send range began
        const char* receiveAt = nullptr;  // where the receive range began
    };

    // Appends input as one piece, or as pieces of at most pieceSize bytes.
    void AddInput(const std::string& bytes, size_t pieceSize = SIZE_MAX) {
        pieceSize = std::max<size_t>(pieceSize, 1);
        for (size_t at = 0; at < bytes.size(); at += pieceSize) {
            pieces.push_back(bytes.substr(at, pieceSize));
        }
    }
    bool InputLeft() const { return !pieces.empty(); }

    int IsAlive() override { return alive; }
    const StrPtr* GetAddress(int) override { return &address; }
    const StrPtr* GetPeerAddress(int) override { return &address; }
    void SendBytes(const char* data, int length, ErrorInfo*) override { sent.append(data, length); }
    int ReceiveBytes(char*, int, ErrorInfo*) override { return 0; }
    void Close() override { ++closeCount; }
    int ReadyToRead() override { return ready; }

    int SendOrReceive(IoRanges* ranges, ErrorInfo* sendError, ErrorInfo* receiveError) override {
        Call call;
        call.sendAt = ranges->sendBegin;
        call.receiveAt = ranges->receiveBegin;
        call.offered = static_cast<int>(ranges->sendEnd - ranges->sendBegin);
        if (call.offered > 0 && !sendError->Failed()) {
            call.sent = std::min(call.offered, maxSend);
            sent.append(ranges->sendBegin, static_cast<size_t>(call.sent));
            ranges->sendBegin += call.sent;
        }
        call.room = static_cast<int>(ranges->receiveEnd - ranges->receiveBegin);
        if (call.room > 0 && !receiveError->Failed() && !pieces.empty()) {
            std::string& piece = pieces.front();
            const size_t n = std::min({piece.size() - pieceUsed, static_cast<size_t>(call.room),
                                       static_cast<size_t>(maxReceive)});
            std::memcpy(ranges->receiveBegin, piece.data() + pieceUsed, n);
            ranges->receiveBegin += n;
            call.received = static_cast<int>(n);
            pieceUsed += n;
            if (pieceUsed == piece.size()) {
                pieces.pop_front();
                pieceUsed = 0;
            }
        }
        if (recordCalls) {
            calls.push_back(call);
        }
        ++callCount;
        return call.sent > 0 || call.received > 0 ? 1 : 0;
    }

    std::vector<Call> calls;  // every call, while recordCalls is set
    long callCount = 0;
    bool recordCalls = true;
    std::string sent;  // every byte taken, in order
    int maxSend = INT_MAX;
    int maxReceive = INT_MAX;
    int alive = 1;
    int ready = 0;  // ReadyToRead's answer
    int closeCount = 0;

private:
    std::deque<std::string> pieces;
    size_t pieceUsed = 0;
    StrPtr address;
};
