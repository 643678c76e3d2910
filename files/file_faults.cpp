/*
 * Keeps a table of failures to inject, one entry for each kind of operation, plus one pending
 * short write and one error number that counts as transient. The FileFaults functions change the
 * table under its mutex, and TakeFileFault and TakeShortWrite use up one armed call at a time. The
 * armed counter equals the sum of all remaining and skip counts, plus one for a pending short
 * write, so it can be tested without the lock.
 */
#include "files/file_faults.h"

#include <atomic>
#include <mutex>

namespace {

struct Fault {
    int error = 0;
    int remaining = 0;
    int skip = 0;  // calls let through before the failures
};

struct FaultTable {
    std::mutex mutex;
    Fault faults[static_cast<int>(FileOpKind::Count)];
    int shortWrite = -1;
    int transientError = 0;
};

FaultTable& Table() {
    // Never deleted, so file calls made while static objects are destroyed still find the table
    // and its mutex.
    static FaultTable* table = new FaultTable();
    return *table;
}

// Calls armed; the fast path of every system call reads only this.
std::atomic<int> armed{0};

}  // namespace

void FileFaults::FailNext(FileOpKind kind, int error, int count, int skip) {
    if (kind == FileOpKind::Count || count <= 0 || skip < 0) {
        return;
    }
    FaultTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    Fault& fault = table.faults[static_cast<int>(kind)];
    // The new fault replaces the earlier one of this kind, so only the difference is added: count
    // 2 and skip 1 over a leftover of 1 adds 2.
    armed.fetch_add(count + skip - fault.remaining - fault.skip);
    fault.error = error;
    fault.remaining = count;
    fault.skip = skip;
}

void FileFaults::ShortNextWrite(int bytes) {
    FaultTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.shortWrite < 0) {
        armed.fetch_add(1);
    }
    table.shortWrite = bytes < 0 ? 0 : bytes;
}

void FileFaults::SetTransientError(int error) {
    FaultTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.transientError = error;
}

void FileFaults::Clear() {
    FaultTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    for (Fault& fault : table.faults) {
        fault = Fault();
    }
    table.shortWrite = -1;
    table.transientError = 0;
    armed.store(0);
}

int TakeFileFault(FileOpKind kind) {
    if (armed.load(std::memory_order_relaxed) == 0) {
        return 0;
    }
    FaultTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    Fault& fault = table.faults[static_cast<int>(kind)];
    // With count 1 and skip 2, two calls return 0 here and the third gets the error.
    if (fault.skip > 0) {
        --fault.skip;
        armed.fetch_sub(1);
        return 0;
    }
    if (fault.remaining == 0) {
        return 0;
    }
    --fault.remaining;
    armed.fetch_sub(1);
    return fault.error;
}

int TakeShortWrite(int wanted) {
    if (armed.load(std::memory_order_relaxed) == 0) {
        return wanted;
    }
    FaultTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (table.shortWrite < 0) {
        return wanted;
    }
    // The limit is spent even when it does not bite: a limit of 10 with 4 wanted allows 4 and
    // disarms.
    const int allowed = table.shortWrite < wanted ? table.shortWrite : wanted;
    table.shortWrite = -1;
    armed.fetch_sub(1);
    return allowed;
}

bool IsTransientFileError(int error) {
    // 0 is also the table's unset value, so without this test success would compare equal and
    // count as transient.
    if (error == 0) {
        return false;
    }
    FaultTable& table = Table();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.transientError == error;
}
