#pragma once
// The file call-backs that live beside their classes, for the table of
// client_file_handlers.cpp.

class ErrorInfo;
class Rpc;
class StrPtr;

// "client-ReconcileAdd" and "client-ReconcileFlush" (client_reconcile.cpp).
void ClientReconcileAdd(Rpc* rpc, ErrorInfo* e);
void ClientReconcileFlush(Rpc* rpc, ErrorInfo* e);
// "client-ReceiveFiles" (client_transfer.cpp).
void ClientReceiveFiles(Rpc* rpc, ErrorInfo* e);

// The digest kind a server names in "digestType" ("md5" when absent; also
// "GitText", "GitBinary", "sha256"); 0 for a name not known.
int ClientDigestKind(const StrPtr* digestType);
