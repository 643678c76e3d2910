// The error log: header line, kinds, log file, event sink, hook, and the
// console lock between processes and threads.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include "support/errors/error_info.h"
#include "support/errors/error_log.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/temp_dir.h"
#include "tools/testsupport/unique_fd.h"

namespace {

using q7vc::testsupport::ReadFile;

using q7vc::testsupport::TempDir;
using q7vc::testsupport::UniqueFd;

// Runs fn with file descriptor fd (1 or 2) sent to a scratch file and
// returns what was written there.
std::string CaptureFd(int fd, const std::function<void()>& fn) {
    TempDir dir;
    const std::string path = dir.filePath("captured");
    fflush(nullptr);
    UniqueFd file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
    UniqueFd saved(dup(fd));
    if (!file || !saved || dup2(file.get(), fd) < 0) {
        ADD_FAILURE() << "cannot redirect descriptor " << fd;
        return {};
    }
    fn();
    fflush(nullptr);
    dup2(saved.get(), fd);
    return ReadFile(path);
}

int OpenDescriptors() {
    int count = 0;
    for (int fd = 0; fd < 1024; ++fd) {
        if (fcntl(fd, F_GETFD) != -1) {
            ++count;
        }
    }
    return count;
}

// An error holding "first x" and then "second line", both of the severity
// in severityBits.
void TwoMessages(ErrorInfo* e, uint32_t severityBits = 0x30000000) {
    e->SetMessage(MessageDef{severityBits | 0x01000001, "first %what%"}).AddArg("x");
    e->SetMessage(MessageDef{severityBits | 0x0002, "second line"});
}

struct Event {
    std::string source;
    EventType type;
    std::string text;
};

class CapturingSink : public EventSink {
public:
    void WriteEvent(const char* source, EventType type, const char* text) override {
        events.push_back({source, type, text});
    }
    std::vector<Event> events;
};

TEST(ErrorLogTest, HeaderLineAndIndentOnStandardError) {
    ErrorInfo e;
    TwoMessages(&e);
    ErrorLog log;
    std::string out;
    const std::string err = CaptureFd(2, [&] {
        out = CaptureFd(1, [&] {
            log.Report(&e, ErrorLog::WithHeader);
            log.Report(&e, 0);
        });
    });
    EXPECT_EQ(err, "Error error:\n\tsecond line\n\tfirst x\nsecond line\nfirst x\n");
    EXPECT_EQ(out, "");
}

TEST(ErrorLogTest, StandardOutputWithOwnTag) {
    ErrorInfo e;
    TwoMessages(&e, 0x20000000);
    ErrorLog log;
    log.SetTag("Q7VC");
    log.SetKind(ErrorLog::ToStdout);
    std::string out;
    const std::string err =
        CaptureFd(2, [&] { out = CaptureFd(1, [&] { log.Report(&e, ErrorLog::WithHeader); }); });
    EXPECT_EQ(out, "Q7VC warning:\n\tsecond line\n\tfirst x\n");
    EXPECT_EQ(err, "");
    log.SetTag(nullptr);
    EXPECT_STREQ(log.GetTag(), "Error");
}

// The header names the error's severity; values a peer may send beyond 4
// still read "error".
TEST(ErrorLogTest, SeverityNamesInTheHeader) {
    const std::pair<uint32_t, const char*> rows[] = {
        {0x10000000, "info"},  {0x20000000, "warning"}, {0x30000000, "error"},
        {0x40000000, "error"}, {0x70000000, "error"},   {0xF0000000, "error"},
    };
    ErrorLog log;
    for (const auto& [bits, name] : rows) {
        SCOPED_TRACE(name);
        ErrorInfo e;
        e.SetMessage(MessageDef{bits | 1, "text"});
        EXPECT_EQ(CaptureFd(2, [&] { log.Report(&e, ErrorLog::WithHeader); }),
                  std::string("Error ") + name + ":\n\ttext\n");
    }
    EXPECT_STREQ(ErrorSeverityName(0), "empty");
    EXPECT_STREQ(ErrorSeverityName(-1), "error");
    EXPECT_STREQ(ErrorSeverityName(1 << 30), "error");
}

TEST(ErrorLogTest, EventLogRecordTypes) {
    struct Row {
        uint32_t bits;
        EventType type;
    };
    const Row rows[] = {
        {0x40000000, EventType::Error},   {0x70000000, EventType::Error},
        {0x30000000, EventType::Warning}, {0x20000000, EventType::Warning},
        {0x10000000, EventType::Warning},
    };
    CapturingSink sink;
    ErrorLog log;
    log.SetKind(ErrorLog::ToEventLog);
    log.SetTag("q7vc-test");
    log.SetEventSink(&sink);
    const std::string err = CaptureFd(2, [&] {
        for (const Row& r : rows) {
            ErrorInfo e;
            TwoMessages(&e, r.bits);
            log.Report(&e, ErrorLog::WithHeader);
        }
        ErrorInfo e;
        TwoMessages(&e);
        log.Report(&e, 0);
    });
    EXPECT_EQ(err, "");
    ASSERT_EQ(sink.events.size(), std::size(rows) + 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sink.events[i].source, "q7vc-test");
        EXPECT_EQ(sink.events[i].type, rows[i].type);
        EXPECT_EQ(sink.events[i].text, "\tsecond line\n\tfirst x\n");
    }
    EXPECT_EQ(sink.events.back().text, "second line\nfirst x\n");
}

void CountingHook(void* userData, const ErrorInfo* error) {
    auto* seen = static_cast<std::vector<const ErrorInfo*>*>(userData);
    seen->push_back(error);
}

TEST(ErrorLogTest, HookOnlyWithItsFlagAndOnlyForErrors) {
    std::vector<const ErrorInfo*> seen;
    ErrorLog::SetHook(CountingHook, &seen);
    CapturingSink sink;
    ErrorLog log;
    log.SetKind(ErrorLog::ToEventLog);
    log.SetEventSink(&sink);

    ErrorInfo e;
    TwoMessages(&e);
    log.Report(&e, ErrorLog::CallHook);
    log.Report(&e, ErrorLog::WithHeader);
    ErrorInfo empty;
    ErrorInfo emptied;
    TwoMessages(&emptied);
    emptied.MakeEmpty();
    log.Report(&empty, ErrorLog::CallHook | ErrorLog::WithHeader);
    log.Report(&emptied, ErrorLog::CallHook);
    log.Report(nullptr, ErrorLog::CallHook);
    ErrorLog::SetHook(nullptr, nullptr);
    log.Report(&e, ErrorLog::CallHook);

    EXPECT_EQ(seen, std::vector<const ErrorInfo*>{&e});
    EXPECT_EQ(sink.events.size(), 3u);
}

TEST(ErrorLogTest, LogFileIsAppendedToOnEveryReport) {
    TempDir dir;
    ASSERT_TRUE(dir.writeFile("errors.log", "earlier\n"));
    const std::string path = dir.filePath("errors.log");
    const std::string fresh = dir.filePath("fresh.log");
    CapturingSink sink;
    ErrorLog log;
    log.SetEventSink(&sink);
    log.SetCriticalSection(true);
    ErrorInfo e;
    TwoMessages(&e);
    const int descriptorsBefore = OpenDescriptors();
    const mode_t oldMask = umask(022);
    const std::string err = CaptureFd(2, [&] {
        log.SetLogFile(path.c_str());
        log.Report(&e, ErrorLog::WithHeader);
        log.Report(&e, 0);
        log.SetLogFile(fresh.c_str());
        log.Report(&e, 0);
    });
    umask(oldMask);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(sink.events.empty());
    EXPECT_EQ(ReadFile(path),
              "earlier\nError error:\n\tsecond line\n\tfirst x\nsecond line\nfirst x\n");
    EXPECT_EQ(ReadFile(fresh), "second line\nfirst x\n");
    struct stat st {};
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(OpenDescriptors(), descriptorsBefore);
}

// A log file that cannot be opened sends its error and the text to the
// event log instead, so the report is not lost.
TEST(ErrorLogTest, UnwritableLogFileGoesToTheEventLog) {
    TempDir dir;
    CapturingSink sink;
    ErrorLog log;
    log.SetEventSink(&sink);
    log.SetLogFile(dir.path().c_str());  // a directory
    ErrorInfo e;
    TwoMessages(&e, 0x40000000);
    const std::string err = CaptureFd(2, [&] { log.Report(&e, ErrorLog::WithHeader); });
    EXPECT_EQ(err, "");
    ASSERT_EQ(sink.events.size(), 1u);
    EXPECT_EQ(sink.events[0].source, "Error");
    EXPECT_EQ(sink.events[0].type, EventType::Warning);
    EXPECT_EQ(sink.events[0].text, "open for write: " + dir.path() + ": " + strerror(EISDIR) +
                                       "\nError error:\n\tsecond line\n\tfirst x\n");
}

// Records written by many writers to one output, which must come out whole:
// each is a header and 20 lines of about 900 bytes, so that one record is
// more than the stream's buffer and more than a pipe writes in one piece.
constexpr int kRecordLines = 20;
constexpr size_t kPadding = 900;

struct RecordFormats {
    RecordFormats() {
        const std::string padding(kPadding, 'x');
        for (int k = 0; k < kRecordLines; ++k) {
            char line[32];
            snprintf(line, sizeof line, " l%02d ", k);
            texts.push_back("w%writer% r%record%" + std::string(line) + padding);
        }
    }
    std::vector<std::string> texts;
};

void ReportRecords(ErrorLog& log, const RecordFormats& formats, int writer, int records) {
    ErrorInfo e;
    for (int r = 0; r < records; ++r) {
        e.MakeEmpty();
        e.SetMessage(MessageDef{0x32000001, formats.texts[0].c_str()}).AddArg(writer).AddArg(r);
        for (int k = 1; k < kRecordLines; ++k) {
            e.SetMessage(MessageDef{0x30000001, formats.texts[k].c_str()});
        }
        log.Report(&e, ErrorLog::WithHeader);
    }
}

// Checks that text is writers x records whole records, each exactly once.
void ExpectWholeRecords(const std::string& text, int writers, int records) {
    const std::string padding(kPadding, 'x');
    std::istringstream in(text);
    std::string line;
    std::set<std::pair<int, int>> seen;
    int broken = 0;
    while (std::getline(in, line)) {
        if (line != "Error error:") {
            ++broken;
            continue;
        }
        int writer = -1;
        int record = -1;
        for (int k = kRecordLines - 1; k >= 0; --k) {
            int w = -2;
            int r = -2;
            int l = -2;
            char rest[kPadding + 1] = {};
            if (!std::getline(in, line) ||
                sscanf(line.c_str(), "\tw%d r%d l%d %900s", &w, &r, &l, rest) != 4 || l != k ||
                rest != padding || (writer >= 0 && (w != writer || r != record))) {
                ++broken;
                break;
            }
            writer = w;
            record = r;
        }
        if (writer >= 0) {
            seen.insert({writer, record});
        }
    }
    EXPECT_EQ(broken, 0);
    EXPECT_EQ(seen.size(), static_cast<size_t>(writers * records));
}

// The children share one pipe as stdout, as processes started with the same
// redirection do, and each reports from two threads: the byte lock keeps
// processes apart, the mutex keeps one thread from releasing the process's
// lock while another is still writing. A record is larger than what a pipe
// writes in one piece, so without either lock the pieces of records mix.
TEST(ErrorLogTest, ConsoleRecordsFromManyWritersDoNotInterleave) {
    constexpr int kProcesses = 4;
    constexpr int kThreads = 2;
    constexpr int kRecords = 40;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    UniqueFd readEnd(fds[0]);
    UniqueFd writeEnd(fds[1]);
    const RecordFormats formats;
    fflush(nullptr);
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(writeEnd.get(), 1);
            close(readEnd.get());
            close(writeEnd.get());
            ErrorLog log;
            log.SetKind(ErrorLog::ToStdout);
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                threads.emplace_back(
                    [&, t] { ReportRecords(log, formats, p * kThreads + t, kRecords); });
            }
            for (std::thread& t : threads) {
                t.join();
            }
            fflush(nullptr);
            _exit(0);
        }
        children.push_back(pid);
    }
    writeEnd.reset();
    std::string text;
    char buf[1024];  // small reads keep the pipe full and the writers waiting
    for (ssize_t n; (n = read(readEnd.get(), buf, sizeof buf)) != 0;) {
        if (n > 0) {
            text.append(buf, static_cast<size_t>(n));
        } else if (errno != EINTR) {
            break;
        }
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ExpectWholeRecords(text, kProcesses * kThreads, kRecords);
}

// Error texts carry "%" from peers; the system log must take them as text.
// With the text used as a format, "%n" would write through a stray pointer.
TEST(ErrorLogTest, SystemLogTakesPercentSignsAsText) {
    SystemEventSink().WriteEvent("q7vc-test", EventType::Information,
                                 "errors_platform_test: 100% %s %n %x");
    ErrorLog log;
    log.SetKind(ErrorLog::ToEventLog);
    log.SetTag("q7vc-test");
    ErrorInfo e;
    e.SetMessage(MessageDef{0x20000001, "%text%"}).AddArg("errors_platform_test: %n%n%s");
    log.Report(&e, 0);
}

TEST(ErrorLogTest, ProcessLogIsOneObject) {
    EXPECT_EQ(&ProcessErrorLog(), &ProcessErrorLog());
    EXPECT_STREQ(ProcessErrorLog().GetTag(), "Error");
    EXPECT_EQ(ProcessErrorLog().GetKind(), ErrorLog::ToStderr);
}

}  // namespace
