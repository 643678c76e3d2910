#pragma once
// The stand-in version-control server: accepts connections of the remote-call
// library, answers the connection's own functions ("protocol", "flush1", the
// compression switches, ...), runs the script's steps for every function a
// client invokes, and prints a transcript line for every message received.
// One connection at a time.

#include <cstdio>
#include <string>

#include "net/keep_alive.h"
#include "rpc/rpc_service.h"
#include "tools/q7d_standin/standin_options.h"
#include "tools/q7d_standin/standin_script.h"

class Rpc;
class ErrorInfo;

class StandinServer {
public:
    StandinServer(const StandinOptions& options, const StandinScript& script);
    ~StandinServer();
    StandinServer(const StandinServer&) = delete;
    StandinServer& operator=(const StandinServer&) = delete;

    // Listens and prints "port N" (nothing with --stdio). False with the
    // reason in error.
    bool Listen(std::string* error);
    // Serves connections; with --once returns after the first. The exit
    // status: 0, or 1 when accepting failed.
    int Serve();

    // The steps run when nothing is scripted: answer any "user-" command
    // like a plain server would, then release the client.
    static const char* DefaultScript();

private:
    // Gives up every wait after the deadline; never without one.
    class Deadline : public KeepAlive {
    public:
        explicit Deadline(int seconds);
        int IsAlive() override;
        int PollIntervalMs() override { return 100; }

    private:
        long long endMs_;
    };

    static void OnMessage(Rpc* rpc, ErrorInfo* e);
    static void OnError(Rpc* rpc, ErrorInfo* e);
    void Handle(Rpc* rpc, ErrorInfo* e);
    void RunSteps(Rpc* rpc, const std::vector<StandinStep>& steps);
    // One client-WriteMerge per piece of diff3's merge of the files the
    // variables name; false (with an error line) when diff3 failed.
    bool StreamDiff3Merge(Rpc* rpc, const std::vector<StandinVariable>& variables);
    void Print(const std::string& line);

    static StandinServer* current_;
    std::FILE* transcript_ = stdout;  // owned when it is a file of its own
    StandinOptions options_;
    StandinScript script_;
    RpcService service_;
    Deadline deadline_;
    bool closeRequested_ = false;
};
