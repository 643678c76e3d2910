/*
 * Captures trace text in memory: the pending bytes sit at the front of one buffer with the
 * reserved room behind them, and a flush appends them to a separate string.
 */
#include "support/tunables/trace_sink.h"

#include "support/tunables/thread_debug.h"

char* TraceCaptureSink::Reserve(int32_t n, int32_t* room) {
    const size_t wanted = n > 0 ? static_cast<size_t>(n) : 0;
    reserves_.push_back(n);
    if (buffer_.size() < pendingLength_ + wanted) {
        buffer_.resize(pendingLength_ + wanted);
    }
    // Exactly the room asked for, so that callers' retry steps are visible.
    *room = static_cast<int32_t>(wanted);
    return buffer_.data() + pendingLength_;
}

void TraceCaptureSink::Commit(int32_t n) {
    // A count that would run past the buffer is ignored, not cut down.
    if (n > 0 && pendingLength_ + static_cast<size_t>(n) <= buffer_.size()) {
        pendingLength_ += static_cast<size_t>(n);
    }
}

void TraceCaptureSink::Flush() {
    flushed_.append(buffer_.data(), pendingLength_);
    // The buffer keeps its size, so the next text overwrites the old bytes from the start.
    pendingLength_ = 0;
    ++flushCount_;
}

void TraceCaptureSink::Clear() {
    pendingLength_ = 0;
    flushed_.clear();
    reserves_.clear();
    flushCount_ = 0;
}

ScopedTraceSink::ScopedTraceSink(TraceSink* sink) : previous_(SetThreadTraceSink(sink)) {}

ScopedTraceSink::~ScopedTraceSink() {
    SetThreadTraceSink(previous_);
}
