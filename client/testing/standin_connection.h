#pragma once
// The client library against the real stand-in server, for tests of the
// connection and its call-back handlers: q7d-standin runs a script, and a
// ClientApi in this process connects to it from a scratch world (its own
// HOME, registry root, ticket and trust files, working directory), with a
// user that records what the command showed.

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/client.h"
#include "client/client_api.h"
#include "client/client_user.h"
#include "support/errors/error_info.h"
#include "tools/testsupport/port_announcing_process.h"
#include "tools/testsupport/scoped_env.h"
#include "tools/testsupport/temp_dir.h"

namespace q7vc::testing {

// A console user whose output lands in events, one entry per call:
//   "error <text>"         WriteError (HandleError and OutputError end here)
//   "info <level> <text>"  WriteInfo
//   "text <bytes>"         WriteText
//   "binary <bytes>"       WriteBinary (only calls with data)
//   "prompt <text>"        Prompt, with " (noecho)" when asked so
//   "finished"             CommandFinished
// Prompts take their answers from answers; none left is end of input.
class RecordingUser : public ClientUser {
public:
    std::vector<std::string> events;
    std::deque<std::string> answers;

    using ClientUser::Prompt;
    void WriteError(const char* text) override;
    void WriteInfo(char level, const char* text) override;
    void WriteText(const char* data, int length) override;
    void WriteBinary(const char* data, int length) override;
    void Prompt(const StrPtr& message, StrBuf* answer, bool noEcho, bool noOutput,
                ErrorInfo* e) override;
    void CommandFinished() override;
};

class StandinConnection {
public:
    // Starts the server with the script; env entries ("NAME", value; a null
    // value unsets) are set for the length of the test on top of the scratch
    // world's (Q7PORT to the server, Q7CHARSET "none" so that no discovery
    // runs unless the entries unset it, Q7USER "tester", Q7CLIENT "ws").
    // With once false the server takes any number of connections and
    // Finish stops it. With sslDir set the server listens with TLS, with the
    // key and certificate of that folder, and Q7PORT has the "ssl:" prefix.
    explicit StandinConnection(const std::string& script,
                               const std::vector<std::pair<std::string, const char*>>& env = {},
                               bool once = true, const std::string& sslDir = "");
    ~StandinConnection();

    // False when the world or the server could not be set up (see Output).
    bool Started() const { return started_; }
    // The scratch folder: HOME, and the working directory of the test.
    const std::string& Dir() const { return dir_.path(); }
    // The server's numeric address, without the "ssl:" prefix.
    std::string Port() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

    ClientApi& Api() { return *api_; }
    Client& GetClient() { return api_->GetClient(); }

    // OpenConnection; its error as Format writes it ("" for none).
    std::string Open();
    // A fresh ClientApi in place of the first (which is closed by its
    // destruction), as a second run of a program would have.
    void Renew();
    // RunCommand and WaitForCommands for the user.
    void Run(const char* command, ClientUser* user);
    // Closes the connection (CloseConnection), waits for the server to end
    // that many connections and returns its transcript after the port line.
    // closeResult receives CloseConnection's result when not null.
    std::vector<std::string> Finish(int* closeResult = nullptr, int connections = 1);
    // What the server printed so far.
    std::string Output() const { return server_.Output(); }

private:
    testsupport::TempDir dir_;
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env_;
    testsupport::PortAnnouncingProcess server_;
    std::unique_ptr<ClientApi> api_;
    std::string oldCwd_;
    bool once_ = true;
    bool started_ = false;
    bool finished_ = false;
};

// The transcript lines beginning with prefix.
std::vector<std::string> LinesStartingWith(const std::vector<std::string>& lines,
                                           const std::string& prefix);

}  // namespace q7vc::testing
