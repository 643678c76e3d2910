// Received messages of arbitrary bytes given to the client's output, prompt
// and authentication call-backs, on a Client without a connection whose
// command has a user that answers prompts and input with fixed texts and
// never starts a program. Whatever the variables hold, a handler must read
// them without crashing, looping or reading outside the message; a failure
// goes through "errorHandler" as the dispatcher would send it.
//
// Input: one byte choosing the handler, then the message body.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "client/client.h"
#include "client/client_handlers.h"
#include "client/client_progress.h"
#include "client/client_user_null.h"
#include "rpc/rpc_recv_buffer.h"
#include "rpc/rpc_service.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_net.h"

namespace {

// Settings, tickets and the registry stand-in in a folder of the target's
// own, removed at exit; no configured command, editor or password from
// outside.
class ScratchFolder {
public:
    ScratchFolder() {
        char name[] = "/tmp/q7vc-fuzz-handlers-XXXXXX";
        if (const char* made = mkdtemp(name)) {
            path_ = made;
        }
        const std::string path = path_.empty() ? "/nonexistent" : path_;
        for (const char* variable : {"HOME", "KESTOVA_REGISTRY_ROOT", "TEMP", "TMP", "TMPDIR"}) {
            setenv(variable, path.c_str(), 1);
        }
        setenv("Q7TICKETS", (path + "/tickets.txt").c_str(), 1);
        setenv("Q7TRUST", (path + "/trust.txt").c_str(), 1);
        setenv("Q7CHARSET", "none", 1);
        setenv("Q7PORT", "127.0.0.1:1", 1);
        for (const char* variable : {"Q7CONFIG", "Q7ENVIRO", "Q7PASSWD", "Q7LOGINSSO", "Q7ZEROSYNC",
                                     "Q7EDITOR", "EDITOR"}) {
            unsetenv(variable);
        }
    }
    ~ScratchFolder() {
        if (!path_.empty()) {
            std::error_code ignored;
            std::filesystem::remove_all(path_, ignored);
        }
    }

private:
    std::string path_;
};

class CountingProgress : public ClientProgress {
public:
    void Description(const StrPtr&, int) override {}
    void Total(int64_t) override {}
    int Update(int64_t) override { return 0; }
    void Done(int) override {}
};

class FixedUser : public ClientUserNULL {
public:
    FixedUser() : ClientUserNULL(nullptr) {}
    void InputData(StrBuf* buffer, ErrorInfo*) override { buffer->AppendText("input\n"); }
    using ClientUserNULL::Prompt;
    void Prompt(const StrPtr&, StrBuf* answer, bool, bool, ErrorInfo*) override {
        answer->Reset();
        answer->AppendText("answer");
    }
    void EditFile(FileSys*, ErrorInfo*) override {}
    void WriteBinary(const char*, int) override {}
    ClientProgress* CreateProgress(int) override { return new CountingProgress; }
};

// A connection whose received message is the fuzzer's.
class MessageClient : public Client {
public:
    explicit MessageClient(RpcRecvBuffer* message) : message_(message) {}
    const StrPtr* LookupVar(const StrPtr& name) override { return message_->LookupVar(name); }
    int VarAt(int index, StrPtr& name, StrPtr& value) override {
        return message_->VarAt(index, name, value);
    }

private:
    RpcRecvBuffer* message_;
};

const RpcDispatch* Find(const RpcDispatch* table, const char* name) {
    for (; table->name; ++table) {
        if (std::string(table->name) == name) {
            return table;
        }
    }
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536) {
        return 0;
    }
    static const ScratchFolder scratch;
    std::vector<const RpcDispatch*> handlers;
    for (const RpcDispatch* table : {ClientOutputHandlers(), ClientAuthHandlers()}) {
        for (const RpcDispatch* entry = table; entry->name; ++entry) {
            handlers.push_back(entry);
        }
    }
    const RpcDispatch* handler = handlers[data[0] % handlers.size()];

    RpcRecvBuffer message;
    message.Body().AppendText(reinterpret_cast<const char*>(data + 1),
                              static_cast<int32_t>(size - 1));
    ErrorInfo parse;
    message.Parse(&parse);

    MessageClient client(&message);
    FixedUser user;
    // Without a connection the first command ends at once; the second one
    // stays the command being served.
    client.RunCommand("first", &user);
    client.RunCommand("fuzz", &user);

    ErrorInfo e;
    handler->handler(&client, &e);
    if (e.Failed()) {
        if (e.GetSeverity() >= SeverityFatal) {
            e.SetMessage(MsgNet::OperationFailed).AddArg(handler->name);
        }
        e.Detach();
        Find(ClientProtocolHandlers(), "errorHandler")->handler(&client, &e);
    }
    client.WaitForCommands(nullptr);
    return 0;
}
