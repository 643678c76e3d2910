// The registry's list, run in-process without ending the process. Real
// interrupts are in interrupt_probe_e2e_test.cpp.
#include "support/interrupts/interrupt_registry.h"

#include <algorithm>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

// Global because a callback is a plain function pointer that gets only its data pointer. Each
// recording callback appends here, so the string shows the order of the calls.
std::string calls;

struct Mark {
    char letter;
};

void Record(void* data) {
    calls += static_cast<Mark*>(data)->letter;
}
// Leaves a different trace for the same Mark, 'A' becoming 'a', so a test can tell which of two
// entries with one data pointer ran.
void RecordLower(void* data) {
    calls += static_cast<char>(static_cast<Mark*>(data)->letter - 'A' + 'a');
}

class InterruptRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }
    std::string Run() {
        calls.clear();
        registry.RunCallbacksForTest();
        return calls;
    }
    InterruptRegistry& registry = InterruptRegistry::Instance();
    // The registry outlives each fixture and keeps bare pointers to these marks, so a test must
    // end with its entries deregistered, or a later run would call back with a destroyed mark.
    Mark a{'A'}, b{'B'}, c{'C'};
};

TEST_F(InterruptRegistryTest, NewestFirstAndDeregisterByDataPointer) {
    registry.Register(Record, &a);
    registry.Register(Record, &b);
    registry.Register(Record, &c);
    EXPECT_EQ(Run(), "CBA");

    Mark stranger{'X'};
    registry.Deregister(&stranger);
    EXPECT_EQ(Run(), "CBA");

    registry.Deregister(&b);
    EXPECT_EQ(Run(), "CA");
    registry.Deregister(&c);
    registry.Deregister(&a);
    EXPECT_EQ(Run(), "");
    registry.Deregister(&a);
    EXPECT_EQ(Run(), "");
}

TEST_F(InterruptRegistryTest, SameDataPointerIsRemovedNewestFirst) {
    registry.Register(Record, &a);
    registry.Register(RecordLower, &a);
    EXPECT_EQ(Run(), "aA");
    registry.Deregister(&a);
    EXPECT_EQ(Run(), "A");
    registry.Deregister(&a);
    EXPECT_EQ(Run(), "");
}

// A callback that deregisters entries (its own and one still to come) while
// the run walks the list: the run calls what was registered when it began.
Mark* victim = nullptr;
void DeregisterDuringRun(void* data) {
    InterruptRegistry::Instance().Deregister(data);
    InterruptRegistry::Instance().Deregister(victim);
    calls += 'D';
}

TEST_F(InterruptRegistryTest, CallbacksMayDeregister) {
    Mark d{'D'};
    victim = &a;
    registry.Register(Record, &a);
    registry.Register(DeregisterDuringRun, &d);
    // d is newest and runs first, removing both entries from the list. a is still called from the
    // copy taken at the start, giving "DA", and the second run finds nothing.
    EXPECT_EQ(Run(), "DA");
    EXPECT_EQ(Run(), "");
}

TEST_F(InterruptRegistryTest, RegisteringFromManyThreads) {
    Mark marks[4] = {{'A'}, {'B'}, {'C'}, {'D'}};
    std::thread workers[4];
    for (int i = 0; i < 4; ++i) {
        workers[i] = std::thread([this, &marks, i] {
            for (int n = 0; n < 1000; ++n) {
                registry.Register(Record, &marks[i]);
                registry.Deregister(&marks[i]);
            }
            registry.Register(Record, &marks[i]);
        });
    }
    std::thread runner([this] {
        for (int n = 0; n < 100; ++n) {
            registry.RunCallbacksForTest();
        }
    });
    for (std::thread& w : workers) {
        w.join();
    }
    // Run clears and reads calls outside the registry's lock, so the runner must be finished
    // first.
    runner.join();
    std::string run = Run();
    // The order of the workers' last Register calls varies, so only the set of letters is fixed.
    std::sort(run.begin(), run.end());
    EXPECT_EQ(run, "ABCD");
    for (Mark& m : marks) {
        registry.Deregister(&m);
    }
    EXPECT_EQ(Run(), "");
}

}  // namespace
