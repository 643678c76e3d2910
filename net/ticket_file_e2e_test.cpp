// Ticket file updates from several real processes at once (ticket_file_probe):
// no update is lost, also when they all start at a stale lock, and a reader
// taking no lock never sees the file missing or half written. Ctrl-C while
// waiting for another process's lock leaves that lock alone; Ctrl-C while
// holding our own removes it; a killed holder leaves it behind.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/ticket_file.h"
#include "support/errors/testing/test_texts.h"
#include "support/strings/str_buf.h"
#include "tools/testsupport/file_checks.h"
#include "tools/testsupport/process_runner.h"
#include "tools/testsupport/temp_dir.h"

namespace {

using q7vc::testing::View;
using q7vc::testsupport::BackgroundProcess;
using q7vc::testsupport::ModeOf;
using q7vc::testsupport::PathExists;
using q7vc::testsupport::ReadFile;
using q7vc::testsupport::TempDir;

// Only guards against a hang; nothing here measures time.
constexpr int kPatienceMs = 240 * 1000;

constexpr int kProcesses = 8;
constexpr int kUpdatesEach = 50;

ino_t InodeOf(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Polls a process's output file until it holds text.
bool WaitForOutput(const std::string& file, const std::string& text) {
    for (int waited = 0; waited < kPatienceMs; waited += 20) {
        if (ReadFile(file).find(text) != std::string::npos) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Reads the file without a lock while it is being rewritten: once it
// exists it must always be there, whole, and never shorter than before.
class Reader {
public:
    explicit Reader(std::string path) : path_(std::move(path)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Reader() { Stop(); }

    void Stop() {
        stop_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    int Reads() const { return reads_; }
    const std::string& Fault() const { return fault_; }

private:
    void Run() {
        const std::regex line("p[0-9]-[0-9]+:1=up[0-9]:v[0-9]+");
        size_t lines = 0;
        bool seen = false;
        while (!stop_ && fault_.empty()) {
            if (!PathExists(path_)) {
                if (seen) {
                    fault_ = "the file was missing";
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            seen = true;
            const std::string content = ReadFile(path_);
            size_t count = 0;
            for (size_t at = 0; at < content.size();) {
                const size_t end = content.find("\r\n", at);
                if (end == std::string::npos ||
                    !std::regex_match(content.substr(at, end - at), line)) {
                    fault_ = "a half or broken file: " + content.substr(at, 80);
                    break;
                }
                ++count;
                at = end + 2;
            }
            if (fault_.empty() && count < lines) {
                fault_ = "entries went missing";
            }
            lines = count;
            ++reads_;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    std::string path_;
    std::atomic<bool> stop_{false};
    std::atomic<int> reads_{0};
    std::string fault_;
    std::thread thread_;
};

class TicketFileProcessesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.ok()); }

    // Starts the probe with its output going to a file named after it.
    std::unique_ptr<BackgroundProcess> Start(const std::vector<std::string>& args,
                                             const std::string& outputName) {
        std::vector<std::string> argv = {TICKET_FILE_PROBE};
        argv.insert(argv.end(), args.begin(), args.end());
        auto process = std::make_unique<BackgroundProcess>();
        EXPECT_TRUE(process->start(argv, {}, dir.filePath(outputName))) << process->error();
        return process;
    }

    // Eight processes, fifty updates each, all let go at once, with a reader
    // alongside.
    void RunConcurrentUpdates() {
        Reader reader(path);
        const std::string start = dir.filePath("start");
        std::vector<std::unique_ptr<BackgroundProcess>> processes;
        for (int p = 0; p < kProcesses; ++p) {
            const std::string name = "p" + std::to_string(p);
            processes.push_back(Start(
                {"-w", start, "update", path, name, std::to_string(kUpdatesEach)}, name + ".out"));
        }
        ASSERT_TRUE(dir.writeFile("start", ""));
        for (int p = 0; p < kProcesses; ++p) {
            const std::string output = dir.filePath("p" + std::to_string(p) + ".out");
            EXPECT_EQ(processes[p]->wait(kPatienceMs), 0) << ReadFile(output);
            EXPECT_EQ(ReadFile(output), "done\n");
        }
        reader.Stop();
        EXPECT_EQ(reader.Fault(), "");
        EXPECT_GT(reader.Reads(), 0);

        // Every update of every process is there.
        TicketFile file(View(path));
        for (int p = 0; p < kProcesses; ++p) {
            const std::string name = "p" + std::to_string(p);
            for (int i = 0; i < kUpdatesEach; ++i) {
                const std::string port = name + "-" + std::to_string(i) + ":1";
                const char* value = file.Lookup(View(port), View("u" + name));
                EXPECT_STREQ(value, ("v" + std::to_string(i)).c_str()) << port;
            }
        }
        const std::string content = ReadFile(path);
        size_t lines = 0;
        for (size_t at = content.find("\r\n"); at != std::string::npos;
             at = content.find("\r\n", at + 2)) {
            ++lines;
        }
        EXPECT_EQ(lines, static_cast<size_t>(kProcesses * kUpdatesEach));
        EXPECT_EQ(ModeOf(path), 0400u);
        EXPECT_FALSE(PathExists(lockPath));
    }

    TempDir dir;
    const std::string path = dir.filePath("tickets.txt");
    const std::string lockPath = path + ".lck";
};

TEST_F(TicketFileProcessesTest, ConcurrentUpdatesLoseNothing) {
    RunConcurrentUpdates();
}

TEST_F(TicketFileProcessesTest, ConcurrentUpdatesStartingAtAStaleLockLoseNothing) {
    ASSERT_TRUE(dir.writeFile("tickets.txt.lck", ""));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 600, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, lockPath.c_str(), times, 0), 0);
    RunConcurrentUpdates();
}

TEST_F(TicketFileProcessesTest, InterruptWhileWaitingLeavesTheOtherLock) {
    ASSERT_TRUE(dir.writeFile("tickets.txt.lck", ""));
    const ino_t theirs = InodeOf(lockPath);
    auto waiter = Start({"-t", "net=1", "update", path, "p0", "1"}, "waiter.out");
    ASSERT_TRUE(WaitForOutput(dir.filePath("waiter.out"), "waiting"));
    ASSERT_EQ(kill(waiter->pid(), SIGINT), 0);
    EXPECT_EQ(waiter->wait(kPatienceMs), 255);
    EXPECT_EQ(InodeOf(lockPath), theirs);
    EXPECT_FALSE(PathExists(path));
}

TEST_F(TicketFileProcessesTest, InterruptWhileHoldingRemovesOurLockAndAKillLeavesIt) {
    auto holder = Start({"hold", path}, "holder.out");
    ASSERT_TRUE(WaitForOutput(dir.filePath("holder.out"), "held"));
    ASSERT_TRUE(PathExists(lockPath));
    ASSERT_EQ(kill(holder->pid(), SIGINT), 0);
    EXPECT_EQ(holder->wait(kPatienceMs), 255);
    EXPECT_FALSE(PathExists(lockPath));

    auto killed = Start({"hold", path}, "killed.out");
    ASSERT_TRUE(WaitForOutput(dir.filePath("killed.out"), "held"));
    ASSERT_EQ(kill(killed->pid(), SIGKILL), 0);
    EXPECT_EQ(killed->wait(kPatienceMs), 128 + SIGKILL);
    EXPECT_TRUE(PathExists(lockPath));  // only its age will free it
}

}  // namespace
