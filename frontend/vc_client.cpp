/*
 * Sends one command to a TCP service as a length-prefixed frame and prints the text or version
 * that its replies carry. connectToService starts an attempt, the socket's connected signal leads
 * to sendCommand, and readyRead takes the reply frames apart, all driven by the event loop. Two
 * flags, each paired with a single-shot timer, mark the open phase: connecting_ until the socket
 * stands, awaitingReply_ until the first reply frame. Closes, timeouts and errors other than a
 * refusal check these flags, so they report nothing once their phase is over. Results go out as
 * signals, and the owner decides what follows.
 */
#include "frontend/vc_client.h"

#include <QNetworkConfigurationManager>
#include <QNetworkSession>
#include <QSettings>
#include <QThread>

#include "frontend/service_link_platform.h"

namespace q7vc {

namespace {

// Writes the UTF-8 bytes by count, so a NUL inside the text does not cut it short.
void writeText(std::ostream& out, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    out.write(bytes.constData(), bytes.size());
}

}  // namespace

VCClient::VCClient(QSharedPointer<CommandMessage> command, QObject* parent)
    : VCClient(std::move(command), std::cout, kReplyTimeoutMs, serviceConnectTimeoutMs(),
               networkSessionRequired, parent) {}

VCClient::VCClient(QSharedPointer<CommandMessage> command, std::ostream& out, int replyTimeoutMs,
                   int connectTimeoutMs, SessionCheck sessionRequired, QObject* parent)
    : QObject(parent),
      out_(out),
      socket_(this),
      command_(std::move(command)),
      sessionRequired_(std::move(sessionRequired)) {
    QObject::connect(&socket_, &QTcpSocket::connected, this, &VCClient::sendCommand);
    QObject::connect(&socket_, &QAbstractSocket::errorOccurred, this, &VCClient::handleSocketError);
    QObject::connect(&socket_, &QTcpSocket::readyRead, this, &VCClient::readyRead);
    QObject::connect(&socket_, &QTcpSocket::disconnected, this, &VCClient::connectionClosed);
    replyTimer_.setSingleShot(true);
    replyTimer_.setInterval(replyTimeoutMs);
    QObject::connect(&replyTimer_, &QTimer::timeout, this, &VCClient::replyTimeout);
    connectTimer_.setSingleShot(true);
    connectTimer_.setInterval(connectTimeoutMs);
    QObject::connect(&connectTimer_, &QTimer::timeout, this, &VCClient::connectTimeout);
}

VCClient::~VCClient() {
    // The socket outlives the members declared after it; closing it must not
    // call back into a half-destroyed client.
    QObject::disconnect(&socket_, nullptr, this, nullptr);
}

void VCClient::connectToService(const QString& host, quint16 port) {
    host_.setAddress(host);
    port_ = port;
    startConnection();
}

void VCClient::startConnection() {
    // The timer starts before the session is opened, so it also bounds a session that never opens.
    beginAttempt();
    if (sessionRequired_ && sessionRequired_()) {
        openNetworkSession();
        return;
    }
    connectSocket();
}

// Network sessions are deprecated in Qt 5.15 but still decide, on platforms
// that need one, when the socket may connect.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
void VCClient::openNetworkSession() {
    QNetworkConfigurationManager manager;
    QSettings settings(QSettings::UserScope, QStringLiteral("Q7VC"));
    settings.beginGroup(QStringLiteral("Q7VCClient"));
    const QString id = settings.value(QStringLiteral("DefaultNetworkConfiguration")).toString();
    settings.endGroup();

    QNetworkConfiguration config = manager.configurationFromIdentifier(id);
    // Discovered (0x6) contains the Defined bit (0x2), so only a comparison with the whole flag
    // turns away a configuration that is merely defined.
    if ((config.state() & QNetworkConfiguration::Discovered) != QNetworkConfiguration::Discovered) {
        config = manager.defaultConfiguration();
    }
    session_.reset(new QNetworkSession(config));
    QObject::connect(session_.data(), &QNetworkSession::opened, this, &VCClient::sessionOpened);
    session_->open();
}
QT_WARNING_POP

void VCClient::sessionOpened() {
    connectSocket();
}

void VCClient::beginAttempt() {
    connecting_ = true;
    connectTimer_.start();
}

void VCClient::connectSocket() {
    socket_.connectToHost(host_, port_, QIODevice::ReadWrite);
}

void VCClient::handleSocketError(QAbstractSocket::SocketError error) {
    if (error != QAbstractSocket::ConnectionRefusedError) {
        // Before the connection stands, nothing retries after such an error
        // (an unanswered connect, for one); once it stands, errors are the
        // reply's business.
        if (connecting_) {
            giveUpConnecting();
        }
        return;
    }
    connectTimer_.stop();
    // The first refusal goes to the owner and costs no retry; nothing more happens until
    // connectToService is called again.
    if (firstAttempt_) {
        firstAttempt_ = false;
        emit connectionRefused(macOs105Mode_);
        return;
    }
    // With a budget of 45, the next 44 refusals each lead to a pause and a new attempt, and the
    // 45th ends in timedOut. connectToService does not refill the budget.
    if (--retries_ == 0) {
        connecting_ = false;
        emit timedOut();
        return;
    }
    // A freshly started service needs a moment; the event loop deliberately
    // does not run during the pause.
    QThread::msleep(kRetryPauseMs);
    beginAttempt();
    connectSocket();
}

void VCClient::connectTimeout() {
    if (connecting_) {
        giveUpConnecting();
    }
}

void VCClient::giveUpConnecting() {
    // Cleared before the abort, so signals raised by it find the phase closed. The abort also
    // keeps a late connect from reaching sendCommand.
    connecting_ = false;
    connectTimer_.stop();
    socket_.abort();
    out_ << "Connection to Q7V server failed...\n";
    emit connectFailed();
}

void VCClient::sendCommand() {
    connecting_ = false;
    connectTimer_.stop();
    // Nothing has been written at this point, so awaitingReply_ stays false and a later close
    // prints no second line.
    if (command_->hasMissingArgument() || socket_.state() != QAbstractSocket::ConnectedState) {
        out_ << "Message couldn't be sent due to being malformed...\n";
        emit clientQuit();
        return;
    }
    const QByteArray payload = command_->toJson();
    socket_.write(encodeFrameLength(static_cast<qint32>(payload.size())));
    socket_.write(payload);
    awaitingReply_ = true;
    replyTimer_.start();
}

void VCClient::readyRead() {
    replies_.append(socket_.readAll());
    bool handled = false;
    for (;;) {
        QByteArray payload;
        const FrameBuffer::Next next = replies_.next(&payload);
        // An unfinished frame stays in replies_ and leaves the reply timer running.
        if (next == FrameBuffer::Next::NeedMore) {
            break;
        }
        // A length that cannot be taken skips its 4 bytes and still counts as
        // an answer.
        handled = true;
        if (next == FrameBuffer::Next::BadLength) {
            continue;
        }
        const CommandMessage reply = CommandMessage::fromReply(payload);
        if (reply.name() == QLatin1String("message")) {
            handleMessageReply(reply);
        } else if (reply.name() == QLatin1String("version")) {
            handleVersionReply(reply);
        }
    }
    // One clientQuit per pass, on top of those the handlers emit: a "received" or version reply
    // gives two, so receivers must tolerate repeats.
    if (handled) {
        awaitingReply_ = false;
        replyTimer_.stop();
        emit clientQuit();
    }
}

void VCClient::handleMessageReply(const CommandMessage& reply) {
    const QString text =
        reply.argumentValue(QStringLiteral("infomessage"), kGeneralValue).toString();
    // Such a reply prints nothing but still counts as the answer, since readyRead sets handled
    // before it dispatches.
    if (text == kDefaultValue) {
        return;
    }
    if (text == QLatin1String("received")) {
        emit clientQuit();
        return;
    }
    writeText(out_, text);
    out_ << "\n";
}

void VCClient::handleVersionReply(const CommandMessage& reply) {
    const QString version =
        reply.argumentValue(QStringLiteral("versionfield"), kGeneralValue).toString();
    out_ << "\n"
         << "Orvex Q7V Version: ";
    writeText(out_, version);
    out_ << "\n"
         << "Orvex Q7VC Version: ";
    writeText(out_, QStringLiteral("%1/%2/%3").arg("NTX86", "2018.3", "1719707"));
    out_ << "\n";
    emit clientQuit();
}

void VCClient::connectionClosed() {
    // Half a frame is no reply: if only 9 bytes of a longer frame came, the flag is still set and
    // the close is reported.
    if (awaitingReply_) {
        giveUpWaiting("Connection to Q7V server closed before a reply...\n");
    }
}

void VCClient::replyTimeout() {
    if (awaitingReply_) {
        giveUpWaiting("No reply from Q7V server...\n");
    }
}

void VCClient::giveUpWaiting(const char* line) {
    // Clearing the flag first lets the close and the timeout report only once between them.
    awaitingReply_ = false;
    replyTimer_.stop();
    out_ << line;
    emit replyMissing();
}

}  // namespace q7vc
