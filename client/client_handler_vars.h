#pragma once
// Small readers the file call-backs share.

#include <string>

#include "support/dicts/str_dict.h"
#include "support/errors/error_info.h"
#include "support/strings/str_ptr.h"

// A required variable: null, with "Required parameter '%arg%' not set!" in
// e, when it is missing. Nothing is looked up once e has failed, so the
// first missing variable is the one reported.
inline const StrPtr* RequiredVar(StrDict* dict, const char* name, ErrorInfo* e) {
    if (e->Failed()) {
        return nullptr;
    }
    return dict->GetVar(name, e);
}

inline std::string HandleKey(const StrPtr& handle) {
    return std::string(handle.Chars(), static_cast<size_t>(handle.Len()));
}
