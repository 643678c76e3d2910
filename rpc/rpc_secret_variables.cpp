/*
 * Decides which values the trace must hide, by exact match of function and variable name against a
 * fixed table of pairs.
 */
#include "rpc/rpc_secret_variables.h"

#include <cstring>

namespace {

struct SecretVariable {
    const char* func;
    const char* name;
};

// A new ticket or password; the challenge of an authentication.
constexpr SecretVariable kSecretVariables[] = {
    {"client-SetPassword", "data"},
    {"client-Crypto", "token"},
    {"client-Crypto", "token2"},
};

}  // namespace

bool RpcIsSecretVariable(const StrPtr* func, const StrPtr& name) {
    // Without a function name no pair can match, so the value counts as not secret.
    if (func == nullptr) {
        return false;
    }
    for (const SecretVariable& secret : kSecretVariables) {
        if (std::strcmp(func->Chars(), secret.func) == 0 &&
            std::strcmp(name.Chars(), secret.name) == 0) {
            return true;
        }
    }
    return false;
}
