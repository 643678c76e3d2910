#pragma once
// Clean-up on Ctrl-C. Objects that must not be left half done (files being
// written, a console with echo off, unsent connection output) register a
// callback here. On an interrupt the callbacks run, newest first, on a
// thread of their own while the rest of the program is stopped at nothing in
// particular; then the process ends with exit status -1 (255). A callback
// must therefore only close, delete, flush or restore, and never wait for
// another thread.
//
// The registry exists before main runs and lives until the process ends.
// Its handler acts only in the process that created the registry: in a
// process forked without exec an interrupt has its default effect.
// Code that starts another program resets SIGINT and SIGPIPE to their
// default actions and clears the signal mask in the child, so that Ctrl-C
// reaches that program and not only this one.

#include <atomic>
#include <memory>
#include <mutex>

class InterruptRegistry {
public:
    using Callback = void (*)(void* data);

    // The process's registry.
    static InterruptRegistry& Instance();

    // Adds callback(data) to the front of the list; nothing once disabled.
    void Register(Callback callback, void* data);

    // Removes the newest entry whose data pointer is data; entries are
    // matched by data pointer only. Nothing once disabled.
    void Deregister(void* data);

    // From now on Register, Deregister and the callbacks do nothing; an
    // interrupt still ends the process with -1. Cannot be undone.
    void Disable();

    // Makes the registry handle SIGINT and saves the disposition it
    // replaces. A handler function of the program that was already in force
    // is put back at once and keeps priority.
    void InstallHandler();

    // Lets SIGINT be ignored (around an external program; InstallHandler
    // afterwards).
    void IgnoreInterrupts();

    // Runs the callbacks, newest first, as an interrupt would, but leaves the
    // signal disposition alone and does not end the process. For tests.
    void RunCallbacksForTest();

    InterruptRegistry(const InterruptRegistry&) = delete;
    InterruptRegistry& operator=(const InterruptRegistry&) = delete;

private:
    struct Entry {
        Callback callback;
        void* data;
        std::unique_ptr<Entry> next;
    };

    InterruptRegistry();
    ~InterruptRegistry() = delete;  // lives until the process ends

    // Calls every entry under the lock, newest first. Returns with the lock
    // still held when keepLocked is set, so that nothing deregisters (and
    // frees) while the process ends.
    void RunCallbacks(bool keepLocked);
    [[noreturn]] static void OnInterrupt();

    // Recursive: a callback may deregister its own entry on the same thread.
    std::recursive_mutex lock_;
    std::unique_ptr<Entry> head_;
    std::atomic<int> disabled_{0};
};
