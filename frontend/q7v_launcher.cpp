/*
 * Runs the event loop around one VCClient, whose signals decide each step after the first
 * connection attempt. A refusal starts the service, trying the program beside this executable
 * before one on PATH, and then connects to the same port again. A time-out, a missing reply or a
 * failed connection ends the loop with -1, while a finished client ends it with 0 after a short
 * delay.
 */
#include "frontend/q7v_launcher.h"

#include <QTimer>
#include <iostream>

#include "frontend/service_process.h"

namespace q7vc {

namespace {

const char kServiceName[] = "q7v.exe";
const char kServiceMode[] = "-faceless";

}  // namespace

Q7VLauncher::Q7VLauncher(int& argc, char** argv, QSharedPointer<CommandMessage> command)
    : QCoreApplication(argc, argv), client_(std::move(command)) {
    // Our slot named connect() hides QObject::connect, hence the qualification.
    QTimer::singleShot(0, this, &Q7VLauncher::connect);
    QObject::connect(&client_, &VCClient::connectionRefused, this, &Q7VLauncher::retryConnection);
    QObject::connect(&client_, &VCClient::timedOut, this, &Q7VLauncher::connectionTimeout);
    QObject::connect(&client_, &VCClient::clientQuit, this, &Q7VLauncher::clientQuit);
    QObject::connect(&client_, &VCClient::replyMissing, this, &Q7VLauncher::replyMissing);
    QObject::connect(&client_, &VCClient::connectFailed, this, &Q7VLauncher::connectionFailed);
}

Q7VLauncher::~Q7VLauncher() = default;

void Q7VLauncher::connect() {
    port_ = kServicePort;
    client_.connectToService(QStringLiteral("127.0.0.1"), port_);
}

void Q7VLauncher::retryConnection(bool macOs105Mode) {
    macOs105Mode_ = macOs105Mode;
    launchService();
    // The start does not wait for the service, so it may not be listening yet when this attempt is
    // made.
    client_.connectToService(QStringLiteral("127.0.0.1"), port_);
}

void Q7VLauncher::launchService() {
    if (launchNextToSelf()) {
        return;
    }
    // A failed start is not reported here: the connection time-out reports it.
    startDetached({kServiceName, kServiceMode}, /*searchPath=*/true);
}

bool Q7VLauncher::launchNextToSelf() {
    std::string self;
    if (!ownExecutablePath(&self)) {
        return false;
    }
    const size_t slash = self.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    // Keeps the slash: /opt/bin/q7vc gives /opt/bin/q7v.exe.
    const std::string service = self.substr(0, slash + 1) + kServiceName;
    return startDetached({service, kServiceMode}, /*searchPath=*/false);
}

void Q7VLauncher::connectionTimeout() {
    std::cout << "Connection to Q7V server timed out...\n";
    exit(-1);
}

void Q7VLauncher::clientQuit() {
    QTimer::singleShot(kQuitDelayMs, this, &QCoreApplication::quit);
}

void Q7VLauncher::replyMissing() {
    exit(-1);
}

void Q7VLauncher::connectionFailed() {
    exit(-1);
}

}  // namespace q7vc
