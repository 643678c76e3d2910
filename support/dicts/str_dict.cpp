/*
 * Turns C strings, integers and indexed names into views and hands them to the virtual LookupVar,
 * StoreVar, DropVar and VarAt, where each kind decides how pairs are kept. The base storing calls
 * do nothing and the base VarAt reports an empty enumeration, so a kind that only answers lookups
 * need supply just LookupVar. Some views built here refer to locals, so a dictionary that keeps
 * them beyond the call must copy the bytes.
 */
#include "support/dicts/str_dict.h"

#include <cstring>

#include "support/errors/error_info.h"
#include "support/messages/msg_support.h"
#include "support/strings/str_views.h"

namespace {

// s must not be null, since strlen reads it.
StrPtr View(const char* s) {
    return StrPtr(s, static_cast<int32_t>(std::strlen(s)));
}

}  // namespace

StrDict::~StrDict() = default;

void StrDict::StoreVar(const StrPtr&, const StrPtr&) {}

void StrDict::DropVar(const StrPtr&) {}

int StrDict::VarAt(int, StrPtr&, StrPtr&) {
    return 0;
}

void StrDict::ReportMissing(const StrPtr& name, ErrorInfo* error) {
    error->SetMessage(MsgSupport::RequiredParameterNotSet).AddArg(name);
}

void StrDict::ClearVars() {}

const StrPtr* StrDict::GetVar(const char* name) {
    return LookupVar(View(name));
}

const StrPtr* StrDict::GetVar(const StrPtr& name, int index) {
    const StrIndexedName indexed(name, index);
    return LookupVar(indexed);
}

const StrPtr* StrDict::GetVar(const char* name, ErrorInfo* error) {
    const StrPtr n = View(name);
    const StrPtr* value = LookupVar(n);
    if (value == nullptr) {
        // The base ReportMissing dereferences error, so it must not be null when the name is
        // missing.
        ReportMissing(n, error);
    }
    return value;
}

void StrDict::SetVar(const char* name, const char* value) {
    if (value != nullptr) {
        StoreVar(View(name), View(value));
    }
}

void StrDict::SetVar(const char* name, const StrPtr* value) {
    if (value != nullptr) {
        StoreVar(View(name), *value);
    }
}

void StrDict::SetVar(const char* name, const StrPtr& value) {
    StoreVar(View(name), value);
}

void StrDict::SetVar(const char* name, int64_t value) {
    const StrInt text(value);
    StoreVar(View(name), text);
}

void StrDict::SetVar(const char* name) {
    StoreVar(View(name), StrPtr());
}

void StrDict::SetVar(const StrPtr& name, int index, const StrPtr& value) {
    const StrIndexedName indexed(name, index);
    StoreVar(indexed, value);
}

void StrDict::SetVar(const char* name, int index, const StrPtr& value) {
    SetVar(View(name), index, value);
}

void StrDict::ReplaceVar(const char* name, const char* value) {
    if (value == nullptr) {
        return;
    }
    const StrPtr n = View(name);
    if (LookupVar(n) != nullptr) {
        // At most one pair goes, so an older duplicate left in the dictionary is found before the
        // value appended below.
        DropVar(n);
    }
    StoreVar(n, View(value));
}

void StrDict::RemoveVar(const char* name) {
    DropVar(View(name));
}

void StrDict::CopyVars(StrDict& other) {
    // ClearVars would empty the source before it was read.
    if (&other == this) {
        return;
    }
    ClearVars();
    StrPtr name, value;
    for (int i = 0; other.VarAt(i, name, value); ++i) {
        StoreVar(name, value);
    }
}
