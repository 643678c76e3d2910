// Two connections of the library over loopback TCP, one accepting on a
// thread of its own: calls both ways with a nested dispatch, the send window
// of duplex sending acknowledged by the other side, the Ctrl-C flush, and
// the connect errors.

#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/testing/tcp_test_support.h"
#include "rpc/rpc.h"
#include "rpc/rpc_transport.h"
#include "support/errors/error_info.h"
#include "support/errors/testing/test_texts.h"
#include "support/interrupts/interrupt_registry.h"
#include "support/messages/msg_net.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"

namespace {

using q7vc::testing::CountdownKeepAlive;
using q7vc::testing::Formatted;
using q7vc::testing::ScopedTunables;
using q7vc::testing::Text;

std::string Var(Rpc* rpc, const char* name) {
    const StrPtr* value = rpc->GetVar(name);
    return value ? Text(*value) : "<none>";
}

// The accepting side: listens on a free port, then accepts and dispatches
// on its own thread until the other side goes away.
class Server {
public:
    // Runs `rounds` dispatch loops (each until released) before it
    // disconnects.
    explicit Server(const RpcDispatch* table, int rounds = 1) : rpc_(&service_) {
        service_.AddTable(table);
        ErrorInfo e;
        service_.Listen("127.0.0.1:0", &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        rpc_.SetInterruptCheck(&keepAlive_);
        thread_ = std::thread([this, rounds] {
            ErrorInfo e;
            rpc_.Connect(&e);
            for (int i = 0; i < rounds && !e.Failed(); ++i) {
                rpc_.Dispatch(Rpc::DispatchUntilReleased);
            }
            rpc_.Disconnect();
        });
    }
    ~Server() { Join(); }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(service_.ListenPort()); }
    Rpc& Connection() { return rpc_; }

private:
    RpcService service_;
    CountdownKeepAlive keepAlive_{120, 250};  // gives up after half a minute
    Rpc rpc_;
    std::thread thread_;
};

// A connecting side with its own table.
struct Client {
    explicit Client(const RpcDispatch* table, const std::string& address) : rpc(&service) {
        if (table) {
            service.AddTable(table);
        }
        ErrorInfo e;
        service.SetEndpoint(address.c_str(), &e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
        rpc.Connect(&e);
        EXPECT_FALSE(e.Failed()) << Formatted(e);
    }
    RpcService service;
    Rpc rpc;
};

// Calls both ways. The server's "user-ask" calls back and waits in a nested
// dispatch for "user-answer", which ends only that level; afterwards the
// outer handler still reads its own message.
std::string answerSeen;
std::string resultSeen;

void ServerAsk(Rpc* rpc, ErrorInfo*) {
    const std::string q = Var(rpc, "q");
    rpc->SetVar("n", q.c_str());
    rpc->Invoke("client-compute");
    rpc->Dispatch(Rpc::DispatchUntilReleased);
    rpc->SetVar("q", Var(rpc, "q").c_str());
    rpc->SetVar("answer", answerSeen.c_str());
    rpc->Invoke("client-result");
    rpc->Invoke("release");
}

void ServerAnswer(Rpc* rpc, ErrorInfo*) {
    answerSeen = Var(rpc, "v");
    rpc->EndNestedDispatch();
}

void ClientCompute(Rpc* rpc, ErrorInfo*) {
    const int64_t n = TextOps::ParseInt64(Var(rpc, "n").c_str());
    rpc->SetVar("v", n * n);
    rpc->Invoke("user-answer");
}

void ClientResult(Rpc* rpc, ErrorInfo*) {
    resultSeen = "q=" + Var(rpc, "q") + " answer=" + Var(rpc, "answer");
}

const RpcDispatch kServerCalls[] = {
    {"user-ask", ServerAsk}, {"user-answer", ServerAnswer}, {nullptr, nullptr}};
const RpcDispatch kClientCalls[] = {
    {"client-compute", ClientCompute}, {"client-result", ClientResult}, {nullptr, nullptr}};

TEST(Rpc, TwoConnectionsCallEachOtherWithANestedDispatch) {
    ScopedTunables tunables("net.maxwait=30");
    answerSeen.clear();
    resultSeen.clear();
    Server server(kServerCalls);
    {
        Client client(kClientCalls, server.Address());
        client.service.AddProtocolVariable("server2", "7");
        client.rpc.SetVar("q", "12");
        client.rpc.Invoke("user-ask");
        client.rpc.Dispatch(Rpc::DispatchUntilReleased);
        EXPECT_EQ(resultSeen, "q=12 answer=144");
        EXPECT_FALSE(client.rpc.IsDropped());
        EXPECT_FALSE(client.rpc.LastHandlerError().Failed());
    }
    server.Join();
    Rpc& s = server.Connection();
    EXPECT_EQ(s.ServerProtocol(), 7);
    // The nested end left the outer loop running until the client went.
    EXPECT_EQ(Formatted(s.ReceiveError()), "Partner exited unexpectedly.");
    EXPECT_TRUE(s.IsDropped());
    EXPECT_EQ(s.Stats().messagesReceived, 3);  // protocol, user-ask, user-answer
}

TEST(Rpc, TwoConnectionsTalkCompressedAfterCompress1) {
    ScopedTunables tunables("net.maxwait=30");
    answerSeen.clear();
    resultSeen.clear();
    Server server(kServerCalls);
    {
        Client client(kClientCalls, server.Address());
        // The side asking compresses everything after its "compress1".
        client.rpc.Invoke("compress1");
        ErrorInfo e;
        client.rpc.Transport()->BeginSendCompression(&e);
        ASSERT_FALSE(e.Failed()) << Formatted(e);
        client.rpc.SetVar("q", "-3");
        client.rpc.Invoke("user-ask");
        client.rpc.Dispatch(Rpc::DispatchUntilReleased);
        EXPECT_EQ(resultSeen, "q=-3 answer=9");
        EXPECT_FALSE(client.rpc.IsDropped());
    }
    server.Join();
    EXPECT_EQ(Formatted(server.Connection().ReceiveError()), "Partner exited unexpectedly.");
}

// Nesting: "user-outer" dispatches again, where "user-inner" finds a third
// level refused and "release" ends both levels; the next loop starts afresh.
std::vector<std::string> nestingSeen;

void NestOuter(Rpc* rpc, ErrorInfo*) {
    rpc->Dispatch(Rpc::DispatchUntilReleased);
    nestingSeen.push_back("outer tag=" + Var(rpc, "tag") + " depth " +
                          std::to_string(rpc->DispatchDepth()));
}

void NestInner(Rpc* rpc, ErrorInfo*) {
    rpc->Dispatch(Rpc::DispatchUntilReleased);  // a third level: returns at once
    nestingSeen.push_back("inner tag=" + Var(rpc, "tag") + " depth " +
                          std::to_string(rpc->DispatchDepth()));
}

void NestAfter(Rpc* rpc, ErrorInfo*) {
    nestingSeen.push_back("after depth " + std::to_string(rpc->DispatchDepth()));
}

const RpcDispatch kNesting[] = {{"user-outer", NestOuter},
                                {"user-inner", NestInner},
                                {"user-after", NestAfter},
                                {nullptr, nullptr}};

TEST(Rpc, ReleaseInANestedDispatchEndsBothLevels) {
    ScopedTunables tunables("net.maxwait=30");
    nestingSeen.clear();
    Server server(kNesting, 2);
    {
        Client client(nullptr, server.Address());
        const char* calls[][2] = {{"user-outer", "o"},
                                  {"user-inner", "i"},
                                  {"release", ""},
                                  {"user-after", "a"},
                                  {"release", ""}};
        for (const auto& call : calls) {
            client.rpc.SetVar("tag", call[1]);
            client.rpc.Invoke(call[0]);
        }
    }
    server.Join();
    EXPECT_EQ(nestingSeen, (std::vector<std::string>{"inner tag=i depth 2", "outer tag=o depth 1",
                                                     "after depth 1"}));
    EXPECT_FALSE(server.Connection().ReceiveError().Failed());
}

// Handler failures: a fatal one is named with its function, every failure
// reaches "errorHandler", and dispatch goes on.
std::vector<std::string> failuresSeen;

void FailFatal(Rpc*, ErrorInfo* e) {
    e->SetMessage(MsgNet::RpcNotOpened);
}

void FailPlain(Rpc*, ErrorInfo* e) {
    e->SetMessage(MsgNet::PartnerExited);
}

void RecordFailure(Rpc* rpc, ErrorInfo* e) {
    failuresSeen.push_back(Formatted(*e) + " | last: " + Formatted(rpc->LastHandlerError()));
}

void Stop(Rpc* rpc, ErrorInfo*) {
    rpc->Release();
}

const RpcDispatch kFailing[] = {{"user-fatal", FailFatal},
                                {"user-plain", FailPlain},
                                {"user-stop", Stop},
                                {"errorHandler", RecordFailure},
                                {nullptr, nullptr}};

TEST(Rpc, HandlerFailuresReachTheErrorHandler) {
    ScopedTunables tunables("net.maxwait=30");
    failuresSeen.clear();
    Server server(kFailing);
    {
        Client client(nullptr, server.Address());
        for (const char* call : {"user-fatal", "user-plain", "user-missing", "user-stop"}) {
            client.rpc.Invoke(call);
        }
    }
    server.Join();
    EXPECT_EQ(failuresSeen,
              (std::vector<std::string>{
                  // Formatted last added first.
                  "Operation 'user-fatal' failed.\nConnection attempt on unopened rpc! | last: "
                  "Connection attempt on unopened rpc!",
                  "Partner exited unexpectedly. | last: Partner exited unexpectedly.",
                  "Internal function 'user-missing' unregistered! | last: Partner exited "
                  "unexpectedly.",
              }));
    EXPECT_FALSE(server.Connection().ReceiveError().Failed());
}

// Duplex sending: every Invoke keeps the window, inserting "flush1" after
// rpc.lowmark bytes; the other side's "flush2" takes them off again.
int dataSeen = 0;
bool dataInOrder = true;

void ServerData(Rpc* rpc, ErrorInfo*) {
    dataInOrder = dataInOrder && Var(rpc, "seq") == std::to_string(dataSeen);
    ++dataSeen;
}

void ServerDone(Rpc* rpc, ErrorInfo*) {
    rpc->Invoke("release");
}

const RpcDispatch kSink[] = {
    {"user-data", ServerData}, {"user-done", ServerDone}, {nullptr, nullptr}};

TEST(Rpc, DuplexSendingIsAcknowledgedByFlush2) {
    ScopedTunables tunables("net.maxwait=30");
    dataSeen = 0;
    dataInOrder = true;
    constexpr int kMessages = 300;
    Server server(kSink);
    int64_t sent = 0;
    {
        Client client(nullptr, server.Address());
        Rpc& rpc = client.rpc;
        rpc.SetDuplexReceive(1);
        const std::string filler(100, 'f');
        for (int i = 0; i < kMessages; ++i) {
            rpc.SetVar("seq", i);
            rpc.SetVar("fill", filler.c_str());
            rpc.Invoke("user-data");
            // Never more than the high-water mark plus one message and a flush
            // in flight, as long as acknowledgements keep coming.
            EXPECT_LE(rpc.BytesSinceFlush(), 700 + 200);
        }
        // Sent outside the window, so that no flush1 follows it before the
        // one Dispatch sends below.
        rpc.InvokeMessage("user-done");
        const int32_t unflushed = rpc.BytesSinceFlush();
        rpc.Dispatch(Rpc::DispatchUntilReleased);
        // Every flush1 before "user-done" came back before the release; only
        // the one sent now is still open.
        EXPECT_EQ(rpc.Unacknowledged(), unflushed > 0 ? unflushed + 60 : 0);
        EXPECT_EQ(rpc.DuplexReceive(), 1);
        sent = rpc.Stats().messagesSent;
        EXPECT_FALSE(rpc.IsDropped());
    }
    server.Join();
    EXPECT_EQ(dataSeen, kMessages);
    EXPECT_TRUE(dataInOrder);
    const int64_t received = server.Connection().Stats().messagesReceived;
    EXPECT_EQ(sent, received - 1);  // the protocol message is not counted as sent
    EXPECT_GE(received - kMessages - 2, 2) << "flush1 messages";
}

// Ctrl-C: the callback sends what is still queued.
std::promise<std::string>* noteArrived = nullptr;

void ServerNote(Rpc* rpc, ErrorInfo*) {
    noteArrived->set_value(Var(rpc, "text"));
}

const RpcDispatch kNote[] = {{"user-note", ServerNote}, {nullptr, nullptr}};

TEST(Rpc, TheInterruptCallbackFlushesQueuedOutput) {
    ScopedTunables tunables("net.maxwait=30");
    std::promise<std::string> arrived;
    noteArrived = &arrived;
    Server server(kNote);
    {
        Client client(nullptr, server.Address());
        client.rpc.SetVar("text", "before exit");
        client.rpc.Invoke("user-note");  // small: stays queued
        InterruptRegistry::Instance().RunCallbacksForTest();
        auto note = arrived.get_future();
        ASSERT_EQ(note.wait_for(std::chrono::seconds(30)), std::future_status::ready);
        EXPECT_EQ(note.get(), "before exit");
        client.rpc.Disconnect();
        // Deregistered with the transport: nothing left to call.
        InterruptRegistry::Instance().RunCallbacksForTest();
    }
    server.Join();
    noteArrived = nullptr;
}

// Ctrl-C while the owner waits inside the transport: the callback neither
// waits for it nor disturbs the conversation.
std::promise<void>* callbacksRan = nullptr;

void ServerHoldThenRelease(Rpc* rpc, ErrorInfo*) {
    callbacksRan->get_future().wait();
    rpc->Invoke("release");
}

const RpcDispatch kHold[] = {{"user-hold", ServerHoldThenRelease}, {nullptr, nullptr}};

TEST(Rpc, TheInterruptCallbackDoesNotWaitForABusyConnection) {
    ScopedTunables tunables("net.maxwait=30");
    std::promise<void> ran;
    callbacksRan = &ran;
    Server server(kHold);
    {
        Client client(nullptr, server.Address());
        std::thread owner([&client] {
            client.rpc.Invoke("user-hold");
            client.rpc.Dispatch(Rpc::DispatchUntilReleased);
        });
        InterruptRegistry::Instance().RunCallbacksForTest();
        ran.set_value();
        owner.join();
        EXPECT_FALSE(client.rpc.IsDropped());
        EXPECT_FALSE(client.rpc.SendError().Failed());
    }
    server.Join();
    callbacksRan = nullptr;
}

TEST(Rpc, ConnectFailuresStayOnTheConnection) {
    struct Row {
        const char* name;
        const char* address;  // null: no endpoint
        int mode;
        const char* expected;
    };
    const Row rows[] = {
        {"no endpoint", nullptr, RpcService::ModeConnect, "Connection attempt on unopened rpc!"},
        {"mode neither", "127.0.0.1:1", 3, "Connection attempt on unopened rpc!"},
        {"refused", "127.0.0.1:1", RpcService::ModeConnect, "TCP connect to 127.0.0.1:1 failed."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        RpcService service;
        ErrorInfo e;
        if (row.address) {
            service.SetEndpoint(row.address, &e);
            ASSERT_FALSE(e.Failed());
        }
        service.SetMode(row.mode);
        Rpc rpc(&service);
        rpc.Connect(&e);
        EXPECT_NE(Formatted(e).find(row.expected), std::string::npos) << Formatted(e);
        EXPECT_EQ(Formatted(rpc.SendError()), Formatted(e));
        EXPECT_EQ(Formatted(rpc.ReceiveError()), Formatted(e));
        EXPECT_TRUE(rpc.IsDropped());
        EXPECT_EQ(rpc.InvokeMessage("user-x"), 0);
        rpc.Dispatch(Rpc::DispatchUntilReleased);  // returns at once
    }
}

TEST(Rpc, ASecondConnectIsRefused) {
    ScopedTunables tunables("net.maxwait=30");
    Server server(kNote);
    Client client(nullptr, server.Address());
    ErrorInfo e;
    client.rpc.Connect(&e);
    EXPECT_EQ(Formatted(e), "Can't connect an existing connection!");
    EXPECT_FALSE(client.rpc.IsDropped());
    client.rpc.Disconnect();
    server.Join();
}

TEST(Rpc, WithoutAMessageTheDictionaryIsEmpty) {
    RpcService service;
    Rpc rpc(&service);
    EXPECT_EQ(rpc.GetVar("func"), nullptr);
    EXPECT_EQ(rpc.GetArg(0), nullptr);
    EXPECT_EQ(rpc.ArgCount(), 0);
    EXPECT_EQ(rpc.GetAddress(0), nullptr);
    EXPECT_EQ(rpc.GetPeerAddress(0), nullptr);
    EXPECT_EQ(rpc.RoleIndex(), 12);
}

}  // namespace
