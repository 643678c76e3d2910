#pragma once

#include <QCoreApplication>
#include <QSharedPointer>

#include "frontend/command_message.h"
#include "frontend/vc_client.h"

namespace q7vc {

// The application object: delivers the command through its VCClient, starts
// the GUI service when the first connection attempt is refused, and ends the
// event loop with 0 once the client is done or -1 when it gives up.
class Q7VLauncher : public QCoreApplication {
    Q_OBJECT

public:
    static constexpr quint16 kServicePort = 7999;
    static constexpr int kQuitDelayMs = 500;

    Q7VLauncher(int& argc, char** argv, QSharedPointer<CommandMessage> command);
    ~Q7VLauncher() override;

public slots:
    void retryConnection(bool macOs105Mode);
    void connectionTimeout();
    void connect();
    void clientQuit();
    void replyMissing();
    void connectionFailed();

private:
    void launchService();
    bool launchNextToSelf();

    VCClient client_;
    quint16 port_ = 0;
    bool macOs105Mode_ = false;
};

}  // namespace q7vc
