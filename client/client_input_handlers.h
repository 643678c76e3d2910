#pragma once
// The handlers that ask the user of the running command for something:
// an answer to a prompt (digested or scrambled when it is a password),
// standard input, a text to edit. During the silent discovery they are
// refused as unknown functions are.

class ErrorInfo;
class Rpc;

// "client-Prompt".
void HandlePrompt(Rpc* rpc, ErrorInfo* e);
// "client-InputData".
void HandleInputData(Rpc* rpc, ErrorInfo* e);
// "client-EditData".
void HandleEditData(Rpc* rpc, ErrorInfo* e);
