/*
 * Prepares file names as command words and runs the finished command, alone or piped into a pager.
 * Both ways of running hold an InterruptsIgnored for as long as the runner works.
 */
#include "client/external_program.h"

#include <cstdio>
#include <string>

#include "files/command_line.h"
#include "files/command_runner.h"
#include "files/file_sys.h"
#include "files/os_name.h"
#include "support/errors/error_info.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/strings/str_views.h"

namespace {

// Scope guard: interrupts are ignored from construction to destruction. A copy would install the
// handler again too early, so copying is ruled out.
class InterruptsIgnored {
public:
    InterruptsIgnored() {
        // Buffered text must go out first, or it would appear after the program's own output.
        std::fflush(stdout);
        InterruptRegistry::Instance().IgnoreInterrupts();
    }
    ~InterruptsIgnored() { InterruptRegistry::Instance().InstallHandler(); }
    InterruptsIgnored(const InterruptsIgnored&) = delete;
    InterruptsIgnored& operator=(const InterruptsIgnored&) = delete;
};

}  // namespace

namespace ExternalProgram {

bool AddFileName(CommandLine* command, FileSys* file, ErrorInfo* e) {
    StrBuf name;
    const int failure = OsName(*file->Name(), file->GetCharSetPriv(), &name);
    if (failure != 0) {
        e->SetSystemError("open", file->Name()->Chars(), failure);
        return false;
    }
    std::string word(name.Chars(), static_cast<size_t>(name.Len()));
    // For example "-r.txt" becomes "./-r.txt", which names the same file.
    if (!word.empty() && word[0] == '-') {
        word.insert(0, "./");
    }
    command->AddWord(word);
    return true;
}

void Run(const CommandLine& command, ErrorInfo* e) {
    // Declared before runner, so it is destroyed after it.
    InterruptsIgnored ignored;
    CommandRunner runner;
    runner.RunAndWait(command, e);
}

void RunPaged(const CommandLine& command, const char* pager, ErrorInfo* e) {
    CommandLine consumer;
    QuoteProgram(&consumer, StrLiteral(pager));
    InterruptsIgnored ignored;
    CommandRunner runner;
    runner.RunPipeline(command, consumer, e);
}

}  // namespace ExternalProgram
