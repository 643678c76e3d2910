#pragma once
// Speaks the GUI service's frame format directly over loopback TCP, so that
// tests can play either end of the connection: a 4-byte big-endian signed
// payload length, then the payload.

#include <string>

#include "tools/testsupport/unique_fd.h"

namespace q7vc::testsupport {

constexpr int kServicePort = 7999;
// Longest payload readFrame() accepts (the limit both real ends use).
constexpr int kMaxPayload = 64 * 1024 * 1024;

// The payload that asks the service to shut down.
extern const char kShutdownPayload[];

// Header and payload in one buffer.
std::string encodeFrame(const std::string& payload);

// Connects to 127.0.0.1:port; an invalid fd when nothing accepted within
// timeoutMs.
UniqueFd connectLoopback(int port, int timeoutMs);

// Writes all bytes as they are (also for deliberately broken frames).
bool sendBytes(int fd, const std::string& bytes);

// Writes one frame holding payload.
bool sendFrame(int fd, const std::string& payload);

// Reads one whole frame. False on time-out, end of stream, an error, or a
// length outside 1..kMaxPayload.
bool readFrame(int fd, std::string* payload, int timeoutMs);

// Reads and discards until the peer closes the connection. True when it
// did so within timeoutMs.
bool waitUntilPeerCloses(int fd, int timeoutMs);

// Polls until something accepts connections on the port.
bool waitUntilListening(int port, int timeoutMs);

// Polls until nothing accepts connections on the port any more.
bool waitUntilFree(int port, int timeoutMs);

// A loopback port with nothing listening on it (bound and released again);
// 0 when none could be had.
int closedLoopbackPort();

// Sends the shutdown frame, reads the reply and waits for the port to become
// free. True when a service acknowledged and the port is free again.
bool shutdownService(int port = kServicePort, int timeoutMs = 10000);

}  // namespace q7vc::testsupport
