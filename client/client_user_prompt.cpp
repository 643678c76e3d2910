// ClientUser: reading standard input (InputData, the prompts, ErrorPause).

#include <cerrno>
#include <cstdio>
#include <memory>

#include "client/client_user.h"
#include "client/terminal_echo.h"
#include "client/terminal_io.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_client.h"
#include "support/strings/str_views.h"

namespace {

// InputData stops with an error before a buffer would reach the string
// limit.
constexpr int64_t kInputLimit = StrBuf::kSizeLimit - (int64_t{1} << 20);

}  // namespace

// Appends standard input to whatever the buffer already holds, until the end of input or an error.
// Text read before an error stays in the buffer.
void ClientUser::InputData(StrBuf* buffer, ErrorInfo* e) {
    constexpr int kChunk = 64 * 1024;
    for (;;) {
        // The sum is taken in 64 bits, so a length near the int limit cannot overflow before the
        // comparison.
        if (int64_t{buffer->Len()} + kChunk > kInputLimit) {
            e->SetSystemError("read", "stdin", EFBIG);
            break;
        }
        char* tail = buffer->ReserveTail(kChunk);
        const int n = TerminalIO::ReadInput(tail, kChunk);
        // errno is saved at once, since the calls that follow may change it.
        const int saved = errno;
        // The reserved chunk counts towards Len, so the unused part is taken off again: 4 bytes
        // held and 13 read gives 65540 - 65536 + 13 = 17. A failed read adds nothing.
        buffer->SetLength(buffer->Len() - kChunk + (n > 0 ? n : 0));
        if (n < 0) {
            e->SetSystemError("read", "stdin", saved);
            break;
        }
        if (n == 0) {
            break;
        }
    }
    buffer->TerminateNul();
}

void ClientUser::Prompt(const StrPtr& message, StrBuf* answer, bool noEcho, bool noOutput,
                        ErrorInfo* e) {
    if (!noOutput) {
        std::fwrite(message.Chars(), 1, static_cast<size_t>(message.Len()), stdout);
    }
    // The message has no newline to push it out, so it must be flushed before the wait for input.
    std::fflush(stdout);
    TerminalIO::FlushPendingInput();

    std::unique_ptr<TerminalEcho> echo;
    if (noEcho) {
        echo.reset(new TerminalEcho());
    }
    // Byte by byte, so that nothing after the line is taken from the input.
    char line[kPromptLimit];
    int length = 0;
    // A line longer than the limit is cut there, and its rest stays in the input for the next
    // read.
    while (length < kPromptLimit) {
        char c;
        if (TerminalIO::ReadInput(&c, 1) != 1) {
            break;
        }
        line[length++] = c;
        if (c == '\n') {
            break;
        }
    }
    // Ends the no-echo state as soon as the line is in, before the answer is handled.
    echo.reset();

    answer->Reset();
    // Zero bytes means the input ended or failed before anything arrived. An empty line still has
    // its newline, so it gives length 1 and an empty answer without error.
    if (length == 0) {
        e->SetMessage(MsgClient::EofReadingTerminal);
        return;
    }
    if (line[length - 1] == '\n') {
        --length;
    }
    // One carriage return at most is removed, so "a\r\r\n" gives "a\r".
    if (length > 0 && line[length - 1] == '\r') {
        --length;
    }
    answer->AppendText(line, length);
}

void ClientUser::Prompt(const StrPtr& message, StrBuf* answer, bool noEcho, ErrorInfo* e) {
    Prompt(message, answer, noEcho, false, e);
}

void ClientUser::Prompt(const ErrorInfo& message, StrBuf* answer, bool noEcho, bool noOutput,
                        ErrorInfo* e) {
    StrBuf text;
    message.Format(text, 0);
    Prompt(text, answer, noEcho, noOutput, e);
}

void ClientUser::Prompt(const ErrorInfo& message, StrBuf* answer, bool noEcho, ErrorInfo* e) {
    StrBuf text;
    message.Format(text, 0);
    Prompt(text, answer, noEcho, e);
}

// The reply is discarded, and the kept file is deleted even when the prompt reports an error in e.
void ClientUser::ErrorPause(const char* text, ErrorInfo* e) {
    OutputError(text);
    StrBuf discarded;
    Prompt(StrLiteral("Hit return to continue..."), &discarded, false, e);
    DeleteKeptFile();
}
