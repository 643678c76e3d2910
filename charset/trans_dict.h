#pragma once
// Dictionaries that sit in front of another dictionary and convert names and
// values between the local character set and the wrapped dictionary's set
// (UTF-8). Their own entries cache the converted pairs, under the caller's
// names.

#include "charset/charset_cvt.h"
#include "support/dicts/str_buf_dict.h"
#include "support/strings/str_buf.h"

class ErrorInfo;

class TransDict : public StrBufDict {
public:
    // Takes ownership of `toLocal` (wrapped set to local) and makes its
    // inverse; `wrapped` and `error` (optional) are not owned.
    TransDict(StrDict* wrapped, CharSetCvt* toLocal, ErrorInfo* error = nullptr);
    ~TransDict() override;
    TransDict(const TransDict&) = delete;
    TransDict& operator=(const TransDict&) = delete;

    // Resets both converters, the failure and the attached error; a cached
    // pair is returned as it is; otherwise the name is converted away from
    // the local set, looked up, and the value converted to the local set and
    // cached. Null when missing or when a conversion fails (reported on the
    // attached error).
    const StrPtr* LookupVar(const StrPtr& name) override;
    // Stores the name unchanged with the value converted away from the local
    // set; caches the caller's pair.
    void StoreVar(const StrPtr& name, const StrPtr& value) override;
    // The wrapped pair at the index, converted to the local set: a name that
    // cannot be converted becomes "variable<index>", a value
    // "untranslatable".
    int VarAt(int index, StrPtr& name, StrPtr& value) override;
    // After a failed conversion: "No Translation for parameter '%arg%' value
    // '%value%'!" with the bytes that failed in upper-case hex; otherwise
    // the base report.
    void ReportMissing(const StrPtr& name, ErrorInfo* error) override;

    // Whether the last operation failed to convert.
    bool TranslationFailed() const { return failed; }
    StrDict* Wrapped() const { return wrapped; }
    CharSetCvt* ToLocal() const { return toLocal; }
    CharSetCvt* FromLocal() const { return fromLocal; }

private:
    // Converts s with cvt into out; false (and s recorded as the text that
    // failed, unless one is recorded already) on failure.
    bool Convert(CharSetCvt* cvt, const StrPtr& s, StrBuf& out);
    // Stores the pair in the cache in place of an earlier one of that name
    // and returns the cached value.
    const StrPtr* Cache(const StrPtr& name, const StrPtr& value);
    void StartOperation();
    void Report(const StrPtr& name);

    StrDict* wrapped;
    CharSetCvt* toLocal;
    CharSetCvt* fromLocal;
    bool failed = false;
    ErrorInfo* error;
    StrBuf untranslatable;
};

// A view of a TransDict's wrapped dictionary that converts values only, and
// shows characters without a mapping as "?" instead of failing. It borrows
// the TransDict's wrapped dictionary and converter; the TransDict must
// outlive it.
class TransDictQues : public StrBufDict {
public:
    explicit TransDictQues(TransDict& from) : wrapped(from.Wrapped()), toLocal(from.ToLocal()) {}

    // The wrapped value of the name as it is, converted with "?" for
    // characters without a mapping; null when missing.
    const StrPtr* LookupVar(const StrPtr& name) override;
    // The wrapped pair at the index with the value converted; when the value
    // cannot be converted exactly, its "?" form (so an enumeration never
    // ends early).
    int VarAt(int index, StrPtr& name, StrPtr& value) override;

private:
    const StrPtr* Cache(const StrPtr& name, const StrPtr& value);

    StrDict* wrapped;
    CharSetCvt* toLocal;
};
