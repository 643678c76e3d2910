// Test helper for the ticket file tests that need processes of their own.
//
//   ticket_file_probe [-t tunables] [-w start] update <file> <name> <count>
//       updates the entries "<name>-<i>:1" of user "u<name>" with "v<i>",
//       i = 0 .. count-1, one update each; prints "done" and exits 0, or
//       prints the first error and exits 1.
//   ticket_file_probe [-t tunables] hold <file>
//       takes the file's lock, prints "held" and waits for a signal.
//
// -t applies a tunable list such as "net=1,filesys.locktry=3" first (with
// "net=1" the lock traces its waits); -w waits until the named file exists,
// so that several probes begin at the same moment. Ctrl-C is handled as in the client:
// the registered clean-up runs and the process exits with 255.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "net/ticket_file.h"
#include "net/ticket_file_lock.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/strings/str_buf.h"
#include "support/tunables/tunable_table.h"

namespace {

using q7vc::testing::View;

void Say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}

int Fail(const ErrorInfo& e) {
    StrBuf text;
    e.Format(text, 0);
    Say(std::string(text.Chars(), static_cast<size_t>(text.Len())) + "\n");
    return 1;
}

int Update(const std::string& path, const std::string& name, int count) {
    for (int i = 0; i < count; ++i) {
        TicketFile file(View(path));
        ErrorInfo e;
        file.Update(View(name + "-" + std::to_string(i) + ":1"), View("u" + name),
                    View("v" + std::to_string(i)), false, &e);
        if (e.Failed()) {
            return Fail(e);
        }
    }
    Say("done\n");
    return 0;
}

int Hold(const std::string& path) {
    TicketFileLock lock(View(path), 0);
    ErrorInfo e;
    if (!lock.Acquire(&e)) {
        return Fail(e);
    }
    Say("held\n");
    for (;;) {
        pause();
    }
}

}  // namespace

int main(int argc, char** argv) {
    InterruptRegistry::Instance().InstallHandler();
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-t") == 0) {
        ApplyTunableList(argv[arg + 1]);
        arg += 2;
    }
    if (arg + 1 < argc && std::strcmp(argv[arg], "-w") == 0) {
        while (access(argv[arg + 1], F_OK) != 0) {
            usleep(1000);
        }
        arg += 2;
    }
    const int left = argc - arg;
    if (left == 4 && std::strcmp(argv[arg], "update") == 0) {
        return Update(argv[arg + 1], argv[arg + 2], std::atoi(argv[arg + 3]));
    }
    if (left == 2 && std::strcmp(argv[arg], "hold") == 0) {
        return Hold(argv[arg + 1]);
    }
    Say("usage: ticket_file_probe [-t tunables] [-w start] update <file> <name> <count> | hold "
        "<file>\n");
    return 2;
}
