/*
 * Reads and writes the calling thread's own debug levels and trace sink, so no locking is needed.
 */
#include "support/tunables/thread_debug.h"

void SetThreadDebugLevel(int category, int32_t level) {
    if (category >= 0 && category < DebugCategoryCount) {
        // A level below -1 is stored as -1: -5 reads back as -1.
        threadDebugRecord.levels[category] = level < -1 ? -1 : level;
    }
}

int32_t ThreadDebugLevel(int category) {
    if (category >= 0 && category < DebugCategoryCount) {
        return threadDebugRecord.levels[category];
    }
    return -1;
}

TraceSink* SetThreadTraceSink(TraceSink* sink) {
    TraceSink* const previous = threadDebugRecord.sink;
    threadDebugRecord.sink = sink;
    return previous;
}

TraceSink* ThreadTraceSink() {
    return threadDebugRecord.sink;
}
