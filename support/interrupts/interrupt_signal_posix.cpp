// SIGINT through a self-pipe. The signal handler only writes one byte; a
// thread that waits on the pipe runs the registry's callbacks, which may
// lock, allocate and do I/O, none of which is allowed in a signal handler
// (and the interrupted thread may hold the registry's lock).
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "support/interrupts/interrupt_signal.h"

namespace {

int wakeRead = -1;
std::atomic<int> wakeWrite{-1};
// The process that owns the delivery thread. A child forked without exec
// inherits the handler and the pipe but not the thread.
std::atomic<pid_t> ownerPid{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free,
              "read from a signal handler");
void (*deliver)() = nullptr;

std::mutex dispositionLock;
struct sigaction previous;
bool havePrevious = false;

void HandleInterrupt(int) {
    const int savedErrno = errno;
    if (getpid() != ownerPid.load()) {
        // Not ours to handle: the default action, once this handler returns.
        struct sigaction byDefault = {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(SIGINT, &byDefault, nullptr);
        raise(SIGINT);
    } else {
        const char byte = 'i';
        // Full pipe: an interrupt is already on its way.
        [[maybe_unused]] const ssize_t n = write(wakeWrite.load(), &byte, 1);
    }
    errno = savedErrno;
}

bool IsOurHandler(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) == 0 && action.sa_handler == HandleInterrupt;
}

bool IsHandlerFunction(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 ||
           (action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN);
}

void* WaitForInterrupts(void*) {
    for (;;) {
        char byte = 0;
        const ssize_t n = read(wakeRead, &byte, 1);
        if (n == 1) {
            deliver();  // does not return
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        return nullptr;
    }
}

}  // namespace

bool InterruptSignal::Start(void (*onInterrupt)()) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        return false;
    }
    if (fcntl(fds[1], F_SETFL, O_NONBLOCK) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    wakeRead = fds[0];
    deliver = onInterrupt;

    // The delivery thread blocks every signal: it only ever waits on the
    // pipe, and a signal arriving there would be handled late.
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    pthread_t thread;
    const int rc = pthread_create(&thread, &attributes, WaitForInterrupts, nullptr);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        close(fds[0]);
        close(fds[1]);
        wakeRead = -1;
        return false;
    }
    ownerPid.store(getpid());
    wakeWrite.store(fds[1]);
    return true;
}

void InterruptSignal::Install() {
    if (wakeWrite.load() < 0) {
        return;  // nothing would deliver the interrupt
    }
    struct sigaction ours = {};
    ours.sa_handler = HandleInterrupt;
    sigemptyset(&ours.sa_mask);
    // Blocking calls of the interrupted thread continue rather than fail
    // while the callbacks run.
    ours.sa_flags = SA_RESTART;

    std::lock_guard<std::mutex> hold(dispositionLock);
    struct sigaction replaced;
    if (sigaction(SIGINT, &ours, &replaced) != 0) {
        return;
    }
    if (IsOurHandler(replaced)) {
        return;  // installed again: keep what the first install replaced
    }
    previous = replaced;
    havePrevious = true;
    if (IsHandlerFunction(replaced)) {
        sigaction(SIGINT, &replaced, nullptr);
    }
}

void InterruptSignal::Ignore() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    std::lock_guard<std::mutex> hold(dispositionLock);
    sigaction(SIGINT, &ignore, nullptr);
}

void InterruptSignal::RestorePrevious() {
    std::lock_guard<std::mutex> hold(dispositionLock);
    if (havePrevious) {
        sigaction(SIGINT, &previous, nullptr);
    }
}

void InterruptSignal::EndProcess() {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(255);
}
