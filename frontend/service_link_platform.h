#pragma once
// Platform answers for the link to the GUI service: whether a network session
// must be open before the socket may connect, and how long the connect may
// take.

namespace q7vc {

// Longest wait for the connection to the service to be made, per attempt.
constexpr int kServiceConnectTimeoutMs = 30 * 1000;

// Whether this platform requires a network session to be opened before the
// socket to the service connects. Where it never does, the answer costs
// nothing: no network configuration is looked at.
bool networkSessionRequired();

// kServiceConnectTimeoutMs, or a shorter wait that tests set through the
// environment variable Q7VC_CONNECT_TIMEOUT_MS (whole milliseconds, 1 up to
// the default; any other text keeps the default).
int serviceConnectTimeoutMs();

}  // namespace q7vc
