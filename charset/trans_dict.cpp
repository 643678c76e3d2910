/*
 * Conversions run on whole texts, and what they yield is kept in the dictionary's own entries so
 * that callers get pointers into those rather than into temporaries. In TransDict each lookup,
 * store or enumeration step first clears the failure state, then converts through Convert, which
 * notes a failure, and ends in Report. A TransDict lookup answered from the cache skips both the
 * conversion and Report. TransDictQues shares the toLocal converter but reads the wrapped
 * dictionary on each call, using its entries only to hold results.
 */
#include "charset/trans_dict.h"

#include "support/errors/error_info.h"
#include "support/messages/msg_support.h"
#include "support/strings/str_views.h"
#include "support/strings/text_ops.h"

namespace {

// Converts a text as a whole; the result stays in the converter's buffer.
bool ConvertText(CharSetCvt* cvt, const StrPtr& s, bool lenient, StrPtr* result) {
    int length = 0;
    cvt->ClearErrorState();
    char* converted = lenient ? cvt->ConvertAllLenient(s.Chars(), s.Len(), &length)
                              : cvt->ConvertAll(s.Chars(), s.Len(), &length);
    if (converted == nullptr) {
        return false;
    }
    result->Set(converted, length);
    return true;
}

}  // namespace

TransDict::TransDict(StrDict* wrapped, CharSetCvt* toLocal, ErrorInfo* error)
    : wrapped(wrapped), toLocal(toLocal), fromLocal(toLocal->Inverse()), error(error) {}

TransDict::~TransDict() {
    delete toLocal;
    delete fromLocal;
}

void TransDict::StartOperation() {
    toLocal->ClearErrorState();
    fromLocal->ClearErrorState();
    failed = false;
    untranslatable.Reset();
}

bool TransDict::Convert(CharSetCvt* cvt, const StrPtr& s, StrBuf& out) {
    StrPtr result;
    if (!ConvertText(cvt, s, false, &result)) {
        // The first failure of an operation wins. In VarAt a bad name followed by a bad value
        // leaves the name's bytes for the report.
        if (!failed) {
            untranslatable.AssignText(s);
        }
        failed = true;
        return false;
    }
    out.AssignText(result);
    return true;
}

const StrPtr* TransDict::Cache(const StrPtr& name, const StrPtr& value) {
    // One cached pair per name: the record is reassigned, so a value
    // returned earlier for the name stays valid.
    StrBufDict::DropVar(name);
    StrBufDict::StoreVar(name, value);
    return StrBufDict::LookupVar(name);
}

void TransDict::Report(const StrPtr& name) {
    if (failed && error != nullptr) {
        ReportMissing(name, error);
    }
}

const StrPtr* TransDict::LookupVar(const StrPtr& name) {
    StartOperation();
    if (error != nullptr) {
        error->MakeEmpty();
    }
    // A hit hides later changes made directly to the wrapped dictionary.
    if (const StrPtr* cached = StrBufDict::LookupVar(name)) {
        return cached;
    }
    StrBuf wrappedName;
    const StrPtr* result = nullptr;
    if (Convert(fromLocal, name, wrappedName)) {
        if (const StrPtr* value = wrapped->LookupVar(wrappedName)) {
            StrBuf localValue;
            if (Convert(toLocal, *value, localValue)) {
                result = Cache(name, localValue);
            }
        }
    }
    // A name that is simply absent leaves failed false, so nothing is reported and the caller sees
    // only null.
    Report(name);
    return result;
}

void TransDict::StoreVar(const StrPtr& name, const StrPtr& value) {
    StartOperation();
    StrBuf wrappedValue;
    // When the conversion fails, neither the wrapped dictionary nor the cache is changed.
    if (Convert(fromLocal, value, wrappedValue)) {
        wrapped->StoreVar(name, wrappedValue);
        Cache(name, value);
    }
    Report(name);
}

int TransDict::VarAt(int index, StrPtr& name, StrPtr& value) {
    StartOperation();
    StrPtr wrappedName;
    StrPtr wrappedValue;
    if (!wrapped->VarAt(index, wrappedName, wrappedValue)) {
        return 0;
    }
    StrBuf localName;
    if (!Convert(toLocal, wrappedName, localName)) {
        const StrIndexedName substitute("variable", index);
        localName.AssignText(substitute);
    }
    StrBuf localValue;
    if (!Convert(toLocal, wrappedValue, localValue)) {
        localValue.AssignText(StrLiteral("untranslatable"));
    }
    Cache(localName, localValue);
    // Cache leaves the pair last, so Count() - 1 finds it. Reading it back points name and value
    // at cached text instead of the local buffers, which end with this call.
    StrBufDict::VarAt(Count() - 1, name, value);
    // name is already the output here, so a failed name at index 0 is reported as "variable0".
    Report(name);
    return 1;
}

void TransDict::ReportMissing(const StrPtr& name, ErrorInfo* e) {
    if (e == nullptr) {
        return;
    }
    // failed still describes the latest operation, which is how a caller with its own ErrorInfo
    // can ask after a null lookup.
    if (!failed) {
        StrBufDict::ReportMissing(name, e);
        return;
    }
    StrBuf hex;
    TextOps::HexUpper(untranslatable.Chars(), untranslatable.Len(), hex);
    e->SetMessage(MsgSupport::NoTranslation).AddArg(name).AddArg(hex);
}

const StrPtr* TransDictQues::Cache(const StrPtr& name, const StrPtr& value) {
    StrBufDict::DropVar(name);
    StrBufDict::StoreVar(name, value);
    return StrBufDict::LookupVar(name);
}

const StrPtr* TransDictQues::LookupVar(const StrPtr& name) {
    const StrPtr* value = wrapped->LookupVar(name);
    if (value == nullptr) {
        return nullptr;
    }
    StrPtr local;
    if (!ConvertText(toLocal, *value, true, &local)) {
        return nullptr;
    }
    // local views the buffer of a converter shared with the TransDict, so the text is stored
    // before a pointer is returned.
    return Cache(name, local);
}

int TransDictQues::VarAt(int index, StrPtr& name, StrPtr& value) {
    StrPtr wrappedName;
    StrPtr wrappedValue;
    if (!wrapped->VarAt(index, wrappedName, wrappedValue)) {
        return 0;
    }
    StrPtr local;
    // The exact conversion goes first, and the lenient one runs only if it fails.
    if (!ConvertText(toLocal, wrappedValue, false, &local) &&
        !ConvertText(toLocal, wrappedValue, true, &local)) {
        // 14 is the length of the literal.
        local.Set("untranslatable", 14);
    }
    Cache(wrappedName, local);
    return StrBufDict::VarAt(Count() - 1, name, value);
}
