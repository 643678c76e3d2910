#pragma once
// The two byte ranges one SendOrReceive call works on: [sendBegin, sendEnd)
// waits to be sent and sendBegin advances as bytes go out; [receiveBegin,
// receiveEnd) is free space to fill and receiveBegin advances as bytes
// arrive. An empty range means nothing to do in that direction.

struct IoRanges {
    char* sendBegin = nullptr;
    char* sendEnd = nullptr;
    char* receiveBegin = nullptr;
    char* receiveEnd = nullptr;
};
