#pragma once
// The platform side of the interrupt registry: the SIGINT disposition and
// the delivery of an interrupt to a thread where ordinary code may run.

class InterruptSignal {
public:
    // Starts the delivery thread; onInterrupt runs on it once per interrupt
    // of this process and must not return. False when it cannot be started,
    // in which case interrupts keep their current disposition.
    static bool Start(void (*onInterrupt)());

    // Installs the delivering handler for SIGINT and saves the disposition
    // it replaces; a handler function found there is put back at once.
    static void Install();

    // SIGINT ignored.
    static void Ignore();

    // Puts back the disposition that the last Install replaced.
    static void RestorePrevious();

    // Flushes the standard streams and ends the process with status -1
    // (255), without running exit handlers or static destructors.
    [[noreturn]] static void EndProcess();
};
