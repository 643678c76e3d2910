#include "client/testing/standin_connection.h"

#include <unistd.h>

#include <climits>

#include "support/errors/testing/test_texts.h"
#include "support/messages/msg_client.h"

namespace q7vc::testing {

void RecordingUser::WriteError(const char* text) {
    events.push_back(std::string("error ") + text);
}

void RecordingUser::WriteInfo(char level, const char* text) {
    events.push_back(std::string("info ") + level + " " + text);
}

void RecordingUser::WriteText(const char* data, int length) {
    events.push_back("text " + std::string(data, static_cast<size_t>(length)));
}

void RecordingUser::WriteBinary(const char* data, int length) {
    if (length > 0) {
        events.push_back("binary " + std::string(data, static_cast<size_t>(length)));
    }
}

void RecordingUser::Prompt(const StrPtr& message, StrBuf* answer, bool noEcho, bool noOutput,
                           ErrorInfo* e) {
    (void)noOutput;
    // Recorded before an answer is looked for, so a prompt that meets the end of input still shows
    // in events.
    events.push_back("prompt " + Text(message) + (noEcho ? " (noecho)" : ""));
    // Cleared first, so that the end-of-input path leaves an empty answer and not the caller's old
    // text.
    answer->Reset();
    if (answers.empty()) {
        e->SetMessage(MsgClient::EofReadingTerminal);
        return;
    }
    answer->AppendText(answers.front().c_str());
    answers.pop_front();
}

void RecordingUser::CommandFinished() {
    events.push_back("finished");
}

StandinConnection::StandinConnection(const std::string& script,
                                     const std::vector<std::pair<std::string, const char*>>& env,
                                     bool once, const std::string& sslDir)
    : once_(once) {
    char cwd[PATH_MAX];
    // Goes before both the listening address and Q7PORT, so that server and client agree on TLS:
    // the server gets "0" without sslDir and "ssl:0" with it.
    const std::string prefix = sslDir.empty() ? "" : "ssl:";
    std::vector<std::string> argv = {Q7VC_BIN_DIR "/q7d-standin", "--deadline", "120", "--script",
                                     dir_.filePath("script.txt"), prefix + "0"};
    if (once) {
        argv.insert(argv.begin() + 1, "--once");
    }
    testsupport::ProcessOptions serverOptions;
    if (!sslDir.empty()) {
        serverOptions.env.push_back("Q7SSLDIR=" + sslDir);
    }
    // The script and the registry folder must exist before the server starts. A failure at any
    // step leaves started_ false, api_ null and oldCwd_ empty.
    if (!dir_.ok() || !getcwd(cwd, sizeof cwd) || !dir_.writeFile("script.txt", script) ||
        !dir_.makeDir("registry") || !server_.Start(argv, serverOptions)) {
        return;
    }
    oldCwd_ = cwd;
    const std::string port = prefix + Port();
    const std::vector<std::pair<std::string, std::string>> world = {
        {"HOME", dir_.path()},
        {"KESTOVA_REGISTRY_ROOT", dir_.filePath("registry")},
        {"Q7PORT", port},
        {"Q7CHARSET", "none"},
        {"Q7USER", "tester"},
        {"Q7CLIENT", "ws"},
        {"Q7TICKETS", dir_.filePath("tickets.txt")},
        {"Q7TRUST", dir_.filePath("trust.txt")},
        {"PWD", dir_.path()},
    };
    for (const auto& entry : world) {
        env_.emplace_back(new testsupport::ScopedEnv(entry.first.c_str(), entry.second.c_str()));
    }
    for (const char* name : {"Q7CONFIG", "Q7ENVIRO", "Q7PASSWD", "Q7CLIENTPATH", "Q7HOST"}) {
        env_.emplace_back(new testsupport::ScopedEnv(name, nullptr));
    }
    // Set after the scratch world's values, so that a test's entry for the same name wins.
    for (const auto& entry : env) {
        env_.emplace_back(new testsupport::ScopedEnv(entry.first.c_str(), entry.second));
    }
    if (chdir(dir_.path().c_str()) != 0) {
        return;
    }
    api_.reset(new ClientApi());
    started_ = true;
}

StandinConnection::~StandinConnection() {
    // A test that did not finish does not wait for the server either.
    api_.reset();
    server_.Stop();
    // Empty when set-up ended before the folder change. The scratch folder is left here, before
    // dir_ is destroyed; as the first member it goes last.
    if (!oldCwd_.empty()) {
        (void)!chdir(oldCwd_.c_str());
    }
}

std::string StandinConnection::Open() {
    ErrorInfo e;
    api_->OpenConnection(&e);
    return e.Failed() ? Formatted(e) : "";
}

void StandinConnection::Renew() {
    // Emptied first, because a single reset would construct the second client while the first
    // still exists.
    api_.reset();
    api_.reset(new ClientApi());
}

void StandinConnection::Run(const char* command, ClientUser* user) {
    GetClient().RunCommand(command, user);
    GetClient().WaitForCommands(user);
}

// Needs a client, so Started() must be true. The connections count matters only when once_ is
// false.
std::vector<std::string> StandinConnection::Finish(int* closeResult, int connections) {
    finished_ = true;
    ErrorInfo e;
    const int result = GetClient().CloseConnection(&e);
    if (closeResult) {
        *closeResult = result;
    }
    if (once_) {
        server_.Wait(60 * 1000);
    } else {
        // Lets the server print the end of every connection first.
        for (int i = 0; i < 500; ++i) {
            if (LinesStartingWith(server_.Lines(), "end").size() >=
                static_cast<size_t>(connections)) {
                break;
            }
            // 500 polls of 20 ms end after about 10 seconds, so a missing "end" line delays the
            // test but cannot hang it.
            usleep(20 * 1000);
        }
        server_.Stop();
    }
    return server_.Lines();
}

std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix) {
    std::vector<std::string> kept;
    for (const std::string& line : lines) {
        // A backward search from position 0 can match only at the start of the line.
        if (line.rfind(prefix, 0) == 0) {
            kept.push_back(line);
        }
    }
    return kept;
}

}  // namespace q7vc::testing
