#pragma once
// The lines the stand-in server prints for what it receives and does, one
// line each, so that a test can compare them:
//
//   recv user-discover prog=q7vc client=84 ... func=user-discover
//   send protocol
//
// Short values are printed with blanks, '=', '%' and control and non-ASCII
// bytes as %XX; values over 64 bytes as "<N bytes crc32 xxxxxxxx>" (zlib's
// CRC-32), so bulk data stays checkable without filling the transcript.

#include <cstddef>
#include <string>

class Rpc;

// One value as the transcript shows it.
std::string TranscriptValue(const char* data, size_t length);

// "recv " + the function and every variable of the message being
// dispatched, in the order received, positional values as "=value".
std::string TranscriptReceived(Rpc* rpc);
