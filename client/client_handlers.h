#pragma once
// The functions a server may call on the client while a command runs, in
// groups of one table each (every table ends with a null entry). A handler
// reads the received variables from the connection, acts, mostly through
// the user of the command being served (Client::CurrentUser), and often
// answers with Client::ReplyWith to a function the server named.

struct RpcDispatch;
class Client;
class ClientHandle;
class ErrorInfo;
class Rpc;

// "protocol" and "errorHandler".
const RpcDispatch* ClientProtocolHandlers();
// Text, errors, messages, fstat records, prompts, input and edited data.
const RpcDispatch* ClientOutputHandlers();
// Passwords, tickets, challenges, sign-on, acknowledgements, pings,
// progress.
const RpcDispatch* ClientAuthHandlers();
// Local files: open/write/close, delete, chmod, convert, check, move,
// send, reconcile, matches, parallel transfers.
const RpcDispatch* ClientFileHandlers();
// Merges and resolves.
const RpcDispatch* ClientMergeHandlers();

// The connection a handler runs on.
Client* ClientOf(Rpc* rpc);

// During the silent "discover" of OpenConnection, a server that was reached
// without being asked for may not make the client touch files, prompt, run
// an editor or a command: such a call is refused as an unknown function is
// (true, with the error set). False otherwise.
bool RefusedWhileDiscovering(Rpc* rpc, ErrorInfo* e);
// The start of such a call: the connection with its translations reset,
// or null (with e set) when the call is refused.
Client* BeginRestrictedCall(Rpc* rpc, ErrorInfo* e);

// A handler's non-fatal error: counted, shown to the user with
// HandleError, then cleared with the last prompt answer. A fatal one stays
// in e for the dispatcher.
void ReportHandlerError(Client* client, ErrorInfo* e);
// The same for a call on an object under a handle: the object (when any)
// remembers the failure first, so that later calls on it are refused.
void ReportObjectError(Client* client, ClientHandle* object, ErrorInfo* e);
