#pragma once
// A callback that long waits poll: a wait gives up once IsAlive answers 0.

class KeepAlive {
public:
    virtual ~KeepAlive() = default;
    // 0: stop waiting and give up.
    virtual int IsAlive() = 0;
    // Milliseconds between two polls.
    virtual int PollIntervalMs() { return 500; }
};
