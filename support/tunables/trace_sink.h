#pragma once
// Where a thread's trace output goes instead of standard output.
//
// TracePrint uses a sink like this: Reserve(80, &room), format into the room;
// when the text did not fit, Reserve again with three times the request and
// format again into the same place; Commit the formatted bytes; when the text
// just added ends in a newline, Flush.

#include <cstdint>
#include <string>
#include <vector>

class TraceSink {
public:
    virtual ~TraceSink() = default;

    // Room for at least n bytes after the pending text. Returns where they
    // start and stores in *room how many may be written (at least n). The
    // pending text is unchanged; a later Reserve may move the room.
    virtual char* Reserve(int32_t n, int32_t* room) = 0;

    // The first n bytes of the last room join the pending text.
    virtual void Commit(int32_t n) = 0;

    // Sends the pending text on and empties it.
    virtual void Flush() = 0;
};

// A sink that keeps everything in memory: tests and tools read what was
// traced, how it was reserved and how often it was flushed.
class TraceCaptureSink : public TraceSink {
public:
    char* Reserve(int32_t n, int32_t* room) override;
    void Commit(int32_t n) override;
    void Flush() override;

    // Every flushed text, in order.
    const std::string& Flushed() const { return flushed_; }
    // Text committed but not flushed yet.
    std::string Pending() const { return std::string(buffer_.data(), pendingLength_); }
    // The n of every Reserve call, in order.
    const std::vector<int32_t>& Reserves() const { return reserves_; }
    int FlushCount() const { return flushCount_; }

    void Clear();

private:
    std::vector<char> buffer_;
    size_t pendingLength_ = 0;
    std::string flushed_;
    std::vector<int32_t> reserves_;
    int flushCount_ = 0;
};

// Installs a sink on the calling thread for the length of a scope and puts
// the previous one back afterwards.
class ScopedTraceSink {
public:
    explicit ScopedTraceSink(TraceSink* sink);
    ~ScopedTraceSink();
    ScopedTraceSink(const ScopedTraceSink&) = delete;
    ScopedTraceSink& operator=(const ScopedTraceSink&) = delete;

private:
    TraceSink* previous_;
};
