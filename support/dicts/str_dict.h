#pragma once
// Ordered dictionaries of named string values, searched linearly. Names
// compare exactly (never under CaseMode). Storing never checks for an existing
// name: lookups find the first pair, and "replace" is ReplaceVar.

#include <cstdint>

#include "support/strings/str_ptr.h"

class ErrorInfo;

class StrDict {
public:
    virtual ~StrDict();

    // The value stored first under `name`, or null. The view stays valid
    // until the dictionary next changes.
    virtual const StrPtr* LookupVar(const StrPtr& name) = 0;
    virtual void StoreVar(const StrPtr& name, const StrPtr& value);
    virtual void DropVar(const StrPtr& name);
    // The pair at `index`; 0 when there is none (the end of an enumeration).
    virtual int VarAt(int index, StrPtr& name, StrPtr& value);
    // Sets "Required parameter '%arg%' not set!" with the name.
    virtual void ReportMissing(const StrPtr& name, ErrorInfo* error);
    virtual void ClearVars();

    const StrPtr* GetVar(const char* name);
    // `name` followed by the decimal index: ("code", 2) finds "code2".
    const StrPtr* GetVar(const StrPtr& name, int index);
    // Reports a missing variable on `error`.
    const StrPtr* GetVar(const char* name, ErrorInfo* error);

    // Nothing is stored for a null value.
    void SetVar(const char* name, const char* value);
    void SetVar(const char* name, const StrPtr* value);
    void SetVar(const char* name, const StrPtr& value);
    void SetVar(const char* name, int64_t value);
    // An empty value.
    void SetVar(const char* name);
    void SetVar(const StrPtr& name, int index, const StrPtr& value);
    void SetVar(const char* name, int index, const StrPtr& value);

    // Drops the first pair of that name, then stores; nothing for a null
    // value.
    void ReplaceVar(const char* name, const char* value);
    void RemoveVar(const char* name);
    // Clears this dictionary, then stores every pair `other` enumerates.
    void CopyVars(StrDict& other);
};
