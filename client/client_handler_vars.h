#pragma once
// Small readers the file call-backs share.

#include <string>

#include "client/client_handle_table.h"
#include "support/dicts/str_dict.h"
#include "support/errors/error_info.h"
#include "support/messages/msg_os.h"
#include "support/strings/str_buf.h"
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

// A required variable copied, since later lookups may reuse a
// dictionary's cache (the file-name one does); empty, with e set, when
// missing.
inline StrBuf RequiredCopy(StrDict* dict, const char* name, ErrorInfo* e) {
    StrBuf copy;
    if (const StrPtr* value = RequiredVar(dict, name, e)) {
        copy.AssignText(*value);
    }
    return copy;
}

inline std::string HandleKey(const StrPtr& handle) {
    return std::string(handle.Chars(), static_cast<size_t>(handle.Len()));
}

// The object under the handle when it is of kind; null, with
// "%handle%: no such handle!" in e, when there is none or it is of another
// kind.
inline ClientHandle* FindOfKind(ClientHandleTable& table, const StrPtr& handle,
                                ClientHandle::Kind kind, ErrorInfo* e) {
    ClientHandle* object = table.Find(HandleKey(handle), kind);
    if (!object) {
        e->SetMessage(MsgOs::NoSuchHandle).AddArg(handle);
    }
    return object;
}
