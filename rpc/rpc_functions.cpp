#include "rpc/rpc_functions.h"

#include <cstdio>
#include <cstring>

#include "rpc/rpc.h"
#include "rpc/rpc_transport.h"
#include "support/strings/text_ops.h"

namespace {

// The decimal value of a variable; 0 when absent or not a number.
int64_t IntVar(Rpc* rpc, const char* name) {
    const StrPtr* value = rpc->GetVar(name);
    return value ? TextOps::ParseInt64(value->Chars()) : 0;
}

// The peer sends compressed from here on; our answer goes out before we
// compress too, so the peer reads it as it is.
void Compress1(Rpc* rpc, ErrorInfo* e) {
    RpcTransport* transport = rpc->Transport();
    if (!transport) {
        return;
    }
    transport->BeginReceiveCompression(e);
    rpc->Invoke("compress2");
    if (rpc->Transport()) {
        rpc->Transport()->BeginSendCompression(e);
    }
}

void Compress2(Rpc* rpc, ErrorInfo* e) {
    if (rpc->Transport()) {
        rpc->Transport()->BeginReceiveCompression(e);
    }
}

void Echo(Rpc* rpc, ErrorInfo*) {
    const StrPtr* arg = rpc->GetVar("arg");
    if (arg) {
        std::fwrite(arg->Chars(), 1, static_cast<size_t>(arg->Len()), stdout);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Echoes every named variable but "func" and "data" in "flush2".
void Flush1(Rpc* rpc, ErrorInfo*) {
    StrPtr name;
    StrPtr value;
    for (int i = 0; rpc->VarAt(i, name, value); ++i) {
        if (std::strcmp(name.Chars(), "func") != 0 && std::strcmp(name.Chars(), "data") != 0) {
            rpc->StoreVar(name, value);
        }
    }
    rpc->Invoke("flush2");
}

void Flush2(Rpc* rpc, ErrorInfo*) {
    rpc->Acknowledge(IntVar(rpc, "fseq"), IntVar(rpc, "rseq"));
}

void Protocol(Rpc* rpc, ErrorInfo*) {
    const StrPtr* level = rpc->GetVar("server2");
    if (!level) {
        level = rpc->GetVar("server");
    }
    rpc->SetServerProtocol(level ? static_cast<int>(TextOps::ParseInt64(level->Chars())) : 0);
}

void Release(Rpc* rpc, ErrorInfo*) {
    rpc->Release();
}

const RpcDispatch kFunctions[] = {
    {"compress1", Compress1}, {"compress2", Compress2}, {"echo", Echo},
    {"flush1", Flush1},       {"flush2", Flush2},       {"protocol", Protocol},
    {"release", Release},     {"release2", Release},    {nullptr, nullptr},
};

}  // namespace

const RpcDispatch* RpcOwnFunctions() {
    return kFunctions;
}
