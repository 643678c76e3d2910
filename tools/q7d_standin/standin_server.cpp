/*
 * Accepts connections one after another and answers each received message from the script, writing
 * a transcript line as things happen. The service calls a static handler, which passes the message
 * through current_ to the server object; there it is recorded, given to the library's own handler
 * if it has one, and then matched with script steps. A "wait" step dispatches again from inside
 * the running handler, and the next message that is not flow control ends that inner dispatch.
 * Listen must succeed before Serve, since it opens the transcript and the endpoint.
 */
#include "tools/q7d_standin/standin_server.h"

#include <chrono>
#include <cstring>
#include <map>
#include <thread>

#include "net/net_transport.h"
#include "rpc/rpc.h"
#include "rpc/rpc_functions.h"
#include "support/errors/error_info.h"
#include "support/strings/str_buf.h"
#include "support/strings/str_views.h"
#include "tools/q7d_standin/diff3_pieces.h"
#include "tools/q7d_standin/standin_transcript.h"

namespace {

// The steady clock does not jump when the system time is set, so a deadline cannot move with it.
long long NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The error on one line: its lines joined by " | ".
std::string OneLine(const ErrorInfo& e) {
    StrBuf text;
    e.Format(text, 0);
    std::string line(text.Chars(), static_cast<size_t>(text.Len()));
    // Trailing newlines go first, so "a\nb\n" becomes "a | b" with no separator left hanging at
    // the end.
    while (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    for (size_t at = line.find('\n'); at != std::string::npos; at = line.find('\n', at)) {
        line.replace(at, 1, " | ");
    }
    return line;
}

// These messages may arrive at any moment during a "wait", so they must not be taken for the
// client's answer.
bool IsFlowControl(const char* function) {
    return std::strcmp(function, "flush1") == 0 || std::strcmp(function, "flush2") == 0;
}

// Walks the library's table up to the entry with a null name; the result is null for a function
// that is not the connection's own.
const RpcDispatch* OwnFunction(const char* name) {
    for (const RpcDispatch* entry = RpcOwnFunctions(); entry->name; ++entry) {
        if (std::strcmp(entry->name, name) == 0) {
            return entry;
        }
    }
    return nullptr;
}

}  // namespace

StandinServer* StandinServer::current_ = nullptr;

// The time runs from the server's construction and covers all its connections together: 120
// seconds gives an end 120000 ms from now. An end of 0 stands for no deadline.
StandinServer::Deadline::Deadline(int seconds)
    : endMs_(seconds > 0 ? NowMs() + seconds * 1000LL : 0) {}

int StandinServer::Deadline::IsAlive() {
    return endMs_ == 0 || NowMs() < endMs_ ? 1 : 0;
}

const char* StandinServer::DefaultScript() {
    return "on *\n"
           "protocol server2=49\n"
           "release\n";
}

StandinServer::StandinServer(const StandinOptions& options, const StandinScript& script)
    : options_(options), script_(script), deadline_(options.deadlineSeconds) {
    // The connection's own functions are shadowed so that they are recorded
    // too; the recording handler then runs the real one.
    static const RpcDispatch table[] = {
        {"compress1", OnMessage},  {"compress2", OnMessage}, {"echo", OnMessage},
        {"flush1", OnMessage},     {"flush2", OnMessage},    {"protocol", OnMessage},
        {"release", OnMessage},    {"release2", OnMessage},  {"funcHandler", OnMessage},
        {"errorHandler", OnError}, {nullptr, nullptr},
    };
    service_.AddTable(table);
    // The handlers are plain functions without a context argument, so they find the server through
    // this pointer. Only one server may therefore exist at a time.
    current_ = this;
}

StandinServer::~StandinServer() {
    current_ = nullptr;
    // The standard streams belong to the process; only a file opened by Listen is closed here.
    if (transcript_ != stdout && transcript_ != stderr) {
        std::fclose(transcript_);
    }
}

bool StandinServer::Listen(std::string* error) {
    if (!options_.transcriptFile.empty()) {
        // Opened before listening, so an unwritable transcript fails before any client can
        // connect.
        std::FILE* file = std::fopen(options_.transcriptFile.c_str(), "w");
        if (!file) {
            *error = "cannot write " + options_.transcriptFile;
            return false;
        }
        transcript_ = file;
    } else if (options_.stdio) {
        // Standard output is the connection.
        transcript_ = stderr;
    }
    ErrorInfo e;
    service_.Listen(options_.listenAddress.c_str(), &e);
    if (e.Failed()) {
        *error = OneLine(e);
        return false;
    }
    if (!options_.stdio) {
        // With port 0 the system chooses the number, and this line is how whoever started the
        // server learns it.
        Print("port " + std::to_string(service_.ListenPort()));
    }
    return true;
}

int StandinServer::Serve() {
    for (;;) {
        // A new Rpc for each connection, so errors of the last one do not stop the next.
        Rpc rpc(&service_);
        rpc.SetInterruptCheck(&deadline_);
        ErrorInfo e;
        rpc.Connect(&e);
        if (e.Failed()) {
            Print("error " + OneLine(e));
            // An accept that fails ends the server even without --once.
            return 1;
        }
        const StrPtr* peer = rpc.GetPeerAddress(NetAddressPort);
        Print(std::string("accept ") + (peer ? peer->Chars() : "?"));
        closeRequested_ = false;
        // One dispatch may return while the connection is still good, so it is repeated until a
        // "close" step or an error on either side.
        while (!closeRequested_ && !rpc.ReceiveError().Failed() && !rpc.SendError().Failed()) {
            rpc.Dispatch(Rpc::DispatchUntilReleased);
        }
        std::string end = "end";
        // The receive error is reported in preference to the send error when both are set.
        if (rpc.ReceiveError().Failed()) {
            end += " " + OneLine(rpc.ReceiveError());
        } else if (rpc.SendError().Failed()) {
            end += " " + OneLine(rpc.SendError());
        }
        rpc.Disconnect();
        Print(end);
        if (options_.once) {
            return 0;
        }
    }
}

void StandinServer::OnMessage(Rpc* rpc, ErrorInfo* e) {
    current_->Handle(rpc, e);
}

void StandinServer::OnError(Rpc* rpc, ErrorInfo* e) {
    (void)rpc;
    current_->Print("error " + OneLine(*e));
}

// The order matters: the message is recorded before anything answers it, so its "recv" line stands
// ahead of the "send" lines it causes.
void StandinServer::Handle(Rpc* rpc, ErrorInfo* e) {
    if (options_.readDelayMs > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options_.readDelayMs));
    }
    const StrPtr* func = rpc->GetVar("func");
    // Copied, because the name is needed again after the steps, and a "wait" among them receives
    // other messages in between.
    const std::string function = func ? func->Chars() : "";
    Print(TranscriptReceived(rpc));
    // The table's entries hide the library's handlers, so the real one is called here. A scripted
    // command such as "user-discover" has none and goes straight to its steps.
    if (const RpcDispatch* own = OwnFunction(function.c_str())) {
        own->handler(rpc, e);
    }
    if (const std::vector<StandinStep>* steps = script_.StepsFor(function)) {
        RunSteps(rpc, *steps);
    }
    // A message other than flow control is what a "wait" step waits for.
    if (rpc->DispatchDepth() >= 2 && !IsFlowControl(function.c_str())) {
        rpc->EndNestedDispatch();
    }
}

void StandinServer::RunSteps(Rpc* rpc, const std::vector<StandinStep>& steps) {
    for (const StandinStep& step : steps) {
        // Tested before every step, so the rest of a block is dropped once the connection has
        // failed, for instance during a "wait".
        if (rpc->SendError().Failed() || rpc->ReceiveError().Failed()) {
            return;
        }
        switch (step.kind) {
            case StandinStep::Invoke:
                for (const StandinVariable& v : step.variables) {
                    // Passed with explicit lengths, since a decoded value may contain zero bytes;
                    // an empty name marks a positional value.
                    rpc->StoreVar(StrPtr(v.name.data(), static_cast<int32_t>(v.name.size())),
                                  StrPtr(v.value.data(), static_cast<int32_t>(v.value.size())));
                }
                Print("send " + step.function);
                rpc->Invoke(step.function.c_str());
                break;
            case StandinStep::Wait:
                // Waits do not nest. The message that ends a wait may run its own block, but a
                // "wait" in that block stops the block with an error line.
                if (rpc->DispatchDepth() >= 2) {
                    Print("error \"wait\" inside a nested wait");
                    return;
                }
                rpc->Dispatch(Rpc::DispatchUntilReleased);
                break;
            case StandinStep::Sleep:
                std::this_thread::sleep_for(std::chrono::milliseconds(step.milliseconds));
                break;
            case StandinStep::Close:
                // Makes the loop in Serve stop; the release ends the dispatch that is running, so
                // that the loop gets to test the flag.
                closeRequested_ = true;
                rpc->Release();
                return;
            case StandinStep::Diff3Merge:
                if (!StreamDiff3Merge(rpc, step.variables)) {
                    return;
                }
                break;
        }
    }
}

bool StandinServer::StreamDiff3Merge(Rpc* rpc, const std::vector<StandinVariable>& variables) {
    std::map<std::string, std::string> named;
    for (const StandinVariable& v : variables) {
        // When a name is given twice the last value wins. Parse has made sure that all four names
        // are present.
        named[v.name] = v.value;
    }
    std::vector<q7vc::standin::MergePiece> pieces;
    std::string why;
    // All pieces are computed before the first is sent, so a failing diff3 sends the client
    // nothing.
    if (!q7vc::standin::Diff3Pieces(named["yours"], named["base"], named["theirs"], &pieces,
                                    &why)) {
        Print("error diff3-merge: " + why);
        return false;
    }
    const std::string& handle = named["handle"];
    for (const q7vc::standin::MergePiece& piece : pieces) {
        const std::string bits = std::to_string(piece.bits);
        // The handle goes with every piece, as each one is a message of its own.
        rpc->StoreVar(StrLiteral("handle"),
                      StrPtr(handle.data(), static_cast<int32_t>(handle.size())));
        rpc->StoreVar(StrLiteral("bits"), StrPtr(bits.data(), static_cast<int32_t>(bits.size())));
        rpc->StoreVar(StrLiteral("data"),
                      StrPtr(piece.text.data(), static_cast<int32_t>(piece.text.size())));
        Print("send client-WriteMerge bits=" + bits);
        rpc->Invoke("client-WriteMerge");
        if (rpc->SendError().Failed()) {
            return false;
        }
    }
    return true;
}

void StandinServer::Print(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), transcript_);
    std::fputc('\n', transcript_);
    // Flushed line by line, so that a reader sees each event while the server is still waiting for
    // the next.
    std::fflush(transcript_);
}
