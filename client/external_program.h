#pragma once
// Runs the user's external programs (editor, diff, merge, pager) through
// the command runner: argument vectors, no shell, the program on this
// process's terminal and waited for. Ctrl-C is ignored here while it runs,
// so that it reaches the program alone; the interrupt handler is installed
// again afterwards.

class CommandLine;
class ErrorInfo;
class FileSys;

namespace ExternalProgram {

// Adds the system name of file as one word; a relative name beginning with
// "-" gets "./" in front, so that it cannot read as an option. False (and
// the error in e) when the name names nothing on this system.
bool AddFileName(CommandLine* command, FileSys* file, ErrorInfo* e);

// Flushes standard output, runs command and waits for it.
void Run(const CommandLine& command, ErrorInfo* e);

// The same with the output piped into pager (a configured command text).
void RunPaged(const CommandLine& command, const char* pager, ErrorInfo* e);

}  // namespace ExternalProgram
