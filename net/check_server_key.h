#pragma once
// The client's decision whether to talk to an SSL server, made after the
// handshake from the fingerprint of the key the server presented and the
// trust file: the numeric peer address with its port is the key of the
// lookup.
//
// - not SSL (the transport reports no encryption name): nothing to check;
// - SSL without a fingerprint: refused ("SSL credentials do not exist.");
// - the trusted entry ("**++**") holds the fingerprint exactly: trusted;
// - the replacement entry ("++++++") holds it exactly: it becomes the
//   trusted entry and the replacement entry is removed (the key change was
//   authorised beforehand); trusted;
// - otherwise the first-contact message (no trusted entry) or the
//   identity-changed message (another key is trusted), with the address as
//   %host% and the fingerprint as %key%; %cmd% is left for the caller.

class ErrorInfo;
class NetTransport;
class StrPtr;

// sidePrefix begins the trace line (rpc >= 1), as the connection's other
// traces do.
void CheckServerKey(NetTransport* transport, const StrPtr& trustFile, const char* sidePrefix,
                    ErrorInfo* e);
