#pragma once

#include <QHostAddress>
#include <QObject>
#include <QSharedPointer>
#include <QTcpSocket>
#include <QTimer>
#include <functional>
#include <iostream>

#include "frontend/command_message.h"
#include "frontend/service_frame.h"

class QNetworkSession;

namespace q7vc {

// Delivers the command to the GUI service over loopback TCP and prints what
// its replies ask for.
class VCClient : public QObject {
    Q_OBJECT

public:
    static constexpr quint16 kRetryBudget = 45;
    static constexpr unsigned long kRetryPauseMs = 1000;
    static constexpr int kReplyTimeoutMs = 30000;

    // Answers whether a network session must be open before connecting.
    using SessionCheck = std::function<bool()>;

    // Prints to standard output; the connect time-out and the session
    // question are the platform's (frontend/service_link_platform.h).
    explicit VCClient(QSharedPointer<CommandMessage> command, QObject* parent = nullptr);
    // `out` receives everything the client prints; `replyTimeoutMs` bounds the
    // wait for the first reply once the command is sent, `connectTimeoutMs`
    // each attempt to connect (including the wait for a network session).
    VCClient(QSharedPointer<CommandMessage> command, std::ostream& out, int replyTimeoutMs,
             int connectTimeoutMs, SessionCheck sessionRequired, QObject* parent = nullptr);
    ~VCClient() override;

    void connectToService(const QString& host, quint16 port);

signals:
    void connectionRefused(bool macOs105Mode);
    void timedOut();
    void clientQuit();
    // The service closed the connection or stayed silent before any reply;
    // the line saying so has been printed.
    void replyMissing();
    // The connection could not be made for a reason other than a refusal;
    // the line saying so has been printed.
    void connectFailed();

public slots:
    void sendCommand();
    void sessionOpened();
    void handleSocketError(QAbstractSocket::SocketError error);
    void readyRead();

private slots:
    void connectionClosed();
    void replyTimeout();
    void connectTimeout();

private:
    void startConnection();
    void openNetworkSession();
    void beginAttempt();
    void connectSocket();
    void giveUpConnecting();
    void handleMessageReply(const CommandMessage& reply);
    void handleVersionReply(const CommandMessage& reply);
    void giveUpWaiting(const char* line);

    std::ostream& out_;
    QTcpSocket socket_;
    QSharedPointer<QNetworkSession> session_;
    QHostAddress host_;
    quint16 port_ = 0;
    quint16 retries_ = kRetryBudget;
    QSharedPointer<CommandMessage> command_;
    bool firstAttempt_ = true;
    bool macOs105Mode_ = false;
    SessionCheck sessionRequired_;

    // Runs from the start of each attempt until the socket connects or the
    // attempt ends.
    QTimer connectTimer_;
    bool connecting_ = false;

    // Replies may arrive in pieces; bytes are kept until a frame is whole.
    FrameBuffer replies_;
    QTimer replyTimer_;
    bool awaitingReply_ = false;
};

}  // namespace q7vc
