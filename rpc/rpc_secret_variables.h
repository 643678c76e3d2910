#pragma once
// The received variables that carry a password, a ticket or a crypto
// challenge: their values are traced as "<hidden>". Secrets this side sends
// are marked on the send buffer by the code that adds them.

#include "support/strings/str_ptr.h"

// True when the variable `name` of a message calling `func` (null: the
// message has no "func") carries a secret.
bool RpcIsSecretVariable(const StrPtr* func, const StrPtr& name);
