/*
 * Starts and reaps child processes through the platform's Child functions. A non-zero child_ is a
 * child not yet waited for: RunAndWait and StartPiped wait for it before they start another, and
 * WaitForExit and StopChild clear it. RunWithIO builds on StartPiped but keeps the pipe ends in
 * descriptors_, where ReadOutput finds them. RunPipeline and StartDetached hold their children in
 * local variables and leave the runner's state alone.
 */
#include "files/command_runner.h"

#include <algorithm>

#include "files/command_line.h"
#include "files/command_runner_platform.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"

namespace {

void ReportStartFailure(ErrorInfo* e, const CommandLine& command, int error) {
    e->SetSystemError("Execution Failed", command.Display().Chars(), error);
}

}  // namespace

CommandRunner::~CommandRunner() {
    // The child sees the end of its input before we wait for it.
    CloseDescriptors();
    WaitForExit();
}

void CommandRunner::CloseDescriptors() {
    ChildClose(&descriptors_[0]);
    ChildClose(&descriptors_[1]);
}

int CommandRunner::RunAndWait(const CommandLine& command, ErrorInfo* e) {
    // Spawning overwrites child_, so an earlier child has to be collected first or its id would be
    // lost.
    WaitForExit();
    const int rc = ChildSpawn(command, ChildStart(), &child_);
    ownSession_ = false;
    if (rc != 0) {
        ReportStartFailure(e, command, rc);
        return -1;
    }
    return WaitForExit();
}

void CommandRunner::StartPiped(const CommandLine& command, int flags, int descriptors[2],
                               ErrorInfo* e) {
    WaitForExit();
    descriptors[0] = -1;
    descriptors[1] = -1;
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int rc = ChildPipe(input);
    if (rc == 0 && !(flags & StartNoOutputPipe)) {
        rc = ChildPipe(output);
        // When the second pipe fails, the first is already open and has to be given back here.
        if (rc != 0) {
            ChildClose(&input[0]);
            ChildClose(&input[1]);
        }
    }
    if (rc != 0) {
        e->SetSystemError("pipe", "", rc);
        return;
    }

    ChildStart start;
    start.input = input[0];
    if (!(flags & StartNoOutputPipe)) {
        // Output and errors share one write end, so they reach the reader as a single stream.
        start.output = output[1];
        if (!(flags & StartOwnErrorStream)) {
            start.error = output[1];
        }
    }
    start.newSession = !(flags & StartHidden);
    rc = ChildSpawn(command, start, &child_);
    ownSession_ = start.newSession;
    // The child has its own copies by now. If this process kept output[1] open, a reader of
    // output[0] would not see the end after the child exits.
    ChildClose(&input[0]);
    ChildClose(&output[1]);
    if (rc != 0) {
        ChildClose(&input[1]);
        ChildClose(&output[0]);
        ReportStartFailure(e, command, rc);
        return;
    }
    // With StartNoOutputPipe, output[0] still holds its initial -1, which tells the caller there
    // is nothing to read.
    descriptors[0] = output[0];
    descriptors[1] = input[1];
}

int CommandRunner::RunWithIO(const CommandLine& command, const StrPtr& input, StrBuf* output,
                             ErrorInfo* e, int64_t maxOutput) {
    // Has to come before StartPiped, which waits for a child still held and then overwrites the
    // array. Closing the old input lets a child that reads to the end of it finish.
    CloseDescriptors();
    StartPiped(command, StartHidden, descriptors_, e);
    // StartPiped returns nothing; it cleared child_ by waiting first, so a zero here means that
    // this start failed.
    if (child_ == 0) {
        return -1;
    }
    output->Reset();
    // A maxOutput of 5000 stays 5000; -1 or anything above 1 << 30 becomes 1 << 30.
    const int64_t limit = maxOutput < 0 ? kOutputLimit : std::min(maxOutput, kOutputLimit);
    int writeError = 0;
    const int rc =
        ChildExchange(&descriptors_[1], &descriptors_[0], input, output, limit, &writeError);
    // The child is still held after this return; a later start, WaitForExit, StopChild or the
    // destructor collects it.
    if (rc != 0) {
        e->SetSystemError("read", "command", rc);
        return -1;
    }
    if (writeError != 0) {
        // A separate ErrorInfo keeps e free of an error that does not fail the run. The text put
        // in front counts as output, so the "no error message" fallback below is then not used.
        ErrorInfo failed;
        failed.SetSystemError("write", "command", writeError);
        StrBuf text;
        failed.Format(text, FmtTrailingNewline);
        text.AppendText(*output);
        *output = std::move(text);
    }
    const int code = WaitForExit();
    if (code != 0 && output->Len() == 0) {
        output->AppendText("no error message");
    }
    output->ChopLineEnd();
    return code;
}

int CommandRunner::ReadOutput(char* buffer, int n, ErrorInfo* e) {
    // A child that reads its input to the end before answering would otherwise keep the read below
    // waiting.
    ChildClose(&descriptors_[1]);
    if (descriptors_[0] < 0) {
        return 0;
    }
    int got = 0;
    const int rc = ChildRead(descriptors_[0], buffer, n, &got);
    if (rc != 0) {
        e->SetSystemError("read", "command", rc);
        return -1;
    }
    if (got == 0) {
        ChildClose(&descriptors_[0]);
    }
    return got;
}

int CommandRunner::WaitForExit() {
    if (child_ == 0) {
        return 0;
    }
    const int code = ChildWait(child_);
    // Forgotten at once, since the system may give the same id to another process after the wait.
    child_ = 0;
    return code;
}

// With graceMs 500 a stubborn child gets SIGTERM after 500 ms and SIGKILL after 1000 ms; the last
// wait has no limit. An ended of 0 means still running, and ownSession_ tells ChildSignal whether
// the child leads a group of its own.
int CommandRunner::StopChild(int graceMs) {
    if (child_ == 0) {
        return 0;
    }
    int code = -1;
    int ended = ChildWaitWithin(child_, graceMs, &code);
    if (ended == 0) {
        ChildSignal(child_, ownSession_, false);
        ended = ChildWaitWithin(child_, graceMs, &code);
    }
    if (ended == 0) {
        ChildSignal(child_, ownSession_, true);
        code = ChildWait(child_);
    }
    child_ = 0;
    return code;
}

// The consumer starts first, so a pager that cannot be started is reported before the producer has
// run at all.
int CommandRunner::RunPipeline(const CommandLine& producer, const CommandLine& consumer,
                               ErrorInfo* e) {
    int pipe[2] = {-1, -1};
    int rc = ChildPipe(pipe);
    if (rc != 0) {
        e->SetSystemError("pipe", "", rc);
        return -1;
    }
    ChildStart reader;
    reader.input = pipe[0];
    ChildId readerId = 0;
    rc = ChildSpawn(consumer, reader, &readerId);
    ChildClose(&pipe[0]);
    if (rc != 0) {
        ChildClose(&pipe[1]);
        ReportStartFailure(e, consumer, rc);
        return -1;
    }
    ChildStart writer;
    writer.output = pipe[1];
    ChildId writerId = 0;
    rc = ChildSpawn(producer, writer, &writerId);
    // From here only the children hold the pipe: the consumer sees its end
    // when the producer ends.
    ChildClose(&pipe[1]);
    if (rc != 0) {
        ReportStartFailure(e, producer, rc);
        // The write end is closed by now, so the consumer meets the end of its input and this wait
        // can finish.
        ChildWait(readerId);
        return -1;
    }
    // The producer's exit code is dropped; the consumer's is the result.
    ChildWait(writerId);
    return ChildWait(readerId);
}

bool CommandRunner::StartDetached(const CommandLine& command, bool searchPath, ErrorInfo* e) {
    ChildStart start;
    start.input = kChildStreamNull;
    start.output = kChildStreamNull;
    start.error = kChildStreamNull;
    start.newSession = true;
    start.searchPath = searchPath;
    // The id stays local and is dropped on return, so no later call or destructor waits for this
    // child.
    ChildId child = 0;
    const int rc = ChildSpawn(command, start, &child);
    if (rc != 0) {
        ReportStartFailure(e, command, rc);
        return false;
    }
    return true;
}
