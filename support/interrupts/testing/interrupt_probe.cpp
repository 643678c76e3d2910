// Test helper for the interrupt registry. Sets the registry up as its one
// argument says, prints "ready" and waits for SIGINT while reading standard
// input. Callbacks write their letter straight to standard output.
//
//   order      register A, B, C; leaves "tail" unflushed in stdout's buffer;
//              the main thread's read must go on through the interrupt
//   disabled   register A, disable, register B
//   own        a handler of its own for SIGINT is kept (set before the
//              registry exists when INTERRUPT_PROBE_EARLY_HANDLER is set,
//              else installed later and followed by InstallHandler)
//   ignore     register A, B, C and ignore interrupts; after a line on
//              stdin install the handler again and print "again"
//   threads    register A, B, C; two threads register and deregister
//              without pause while the interrupt arrives
//   fork       register A, B, C; a child forked without exec interrupts
//              itself and must die of it; its fate is printed
//
// When standard input ends it prints "alive" and exits 0.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "support/interrupts/interrupt_registry.h"

namespace {

char letterA = 'A';
char letterB = 'B';
char letterC = 'C';

void WriteText(const char* text) {
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, text, std::strlen(text));
}

void WriteLetter(void* data) {
    [[maybe_unused]] const ssize_t n = write(STDOUT_FILENO, data, 1);
}

void Nothing(void*) {}

// Runs last: gives an interrupted read that was not restarted time to show.
void Linger(void*) {
    usleep(200 * 1000);
}

void OwnHandler(int) {
    WriteText("own\n");
}

void InstallOwnHandler() {
    struct sigaction own = {};
    own.sa_handler = OwnHandler;
    sigemptyset(&own.sa_mask);
    own.sa_flags = SA_RESTART;
    sigaction(SIGINT, &own, nullptr);
}

// Runs before the library's static objects, so before the registry exists.
struct EarlyHandler {
    EarlyHandler() {
        if (std::getenv("INTERRUPT_PROBE_EARLY_HANDLER") != nullptr) {
            InstallOwnHandler();
        }
    }
} earlyHandler __attribute__((init_priority(101)));

void RegisterABC() {
    InterruptRegistry& registry = InterruptRegistry::Instance();
    registry.Register(WriteLetter, &letterA);
    registry.Register(WriteLetter, &letterB);
    registry.Register(WriteLetter, &letterC);
}

void Ready(const char* line = "ready\n") {
    std::fputs(line, stdout);
    std::fflush(stdout);
}

// Reads standard input up to a newline (or to its end with untilEnd).
// A read failing with EINTR means the handler did not restart it.
void ReadInput(bool untilEnd) {
    for (;;) {
        char c = 0;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) {
            WriteText("EINTR\n");
            continue;
        }
        if (n <= 0 || (!untilEnd && c == '\n')) {
            return;
        }
    }
}

[[noreturn]] void Churn() {
    int self = 0;
    InterruptRegistry& registry = InterruptRegistry::Instance();
    for (;;) {
        registry.Register(Nothing, &self);
        registry.Deregister(&self);
    }
}

int ForkAndInterruptChild() {
    const pid_t child = fork();
    if (child < 0) {
        return 1;
    }
    if (child == 0) {
        raise(SIGINT);
        _exit(0);  // survived the interrupt
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        std::printf("child signal %d\n", WTERMSIG(status));
    } else {
        std::printf("child exit %d\n", WEXITSTATUS(status));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    InterruptRegistry& registry = InterruptRegistry::Instance();
    if (scenario == "order") {
        registry.Register(Linger, nullptr);
        RegisterABC();
        Ready();
        std::fputs("tail", stdout);
    } else if (scenario == "disabled") {
        registry.Register(WriteLetter, &letterA);
        registry.Disable();
        registry.Register(WriteLetter, &letterB);
        Ready();
    } else if (scenario == "own") {
        if (std::getenv("INTERRUPT_PROBE_EARLY_HANDLER") == nullptr) {
            InstallOwnHandler();
            registry.InstallHandler();
        }
        RegisterABC();
        Ready();
    } else if (scenario == "ignore") {
        RegisterABC();
        registry.IgnoreInterrupts();
        Ready();
        ReadInput(false);
        registry.InstallHandler();
        Ready("again\n");
    } else if (scenario == "threads") {
        RegisterABC();
        std::thread(Churn).detach();
        Ready();
        Churn();
    } else if (scenario == "fork") {
        RegisterABC();
        if (ForkAndInterruptChild() != 0) {
            return 1;
        }
        Ready();
    } else {
        std::fprintf(stderr, "interrupt_probe: unknown scenario '%s'\n", scenario.c_str());
        return 2;
    }
    ReadInput(true);
    std::fflush(stdout);
    WriteText("alive\n");
    return 0;
}
