#pragma once
// A dictionary of views: it stores the caller's pointers and lengths, and the
// caller keeps the bytes alive.

#include "dicts/entry_list.h"
#include "dicts/str_dict.h"

class StrPtrDict : public StrDict {
public:
    const StrPtr* LookupVar(const StrPtr& name) override { return entries_.Lookup(name); }
    void StoreVar(const StrPtr& name, const StrPtr& value) override { entries_.Store(name, value); }
    void DropVar(const StrPtr& name) override { entries_.Drop(name); }
    int VarAt(int index, StrPtr& name, StrPtr& value) override {
        return entries_.At(index, name, value);
    }
    void ClearVars() override { entries_.Clear(); }

    int Count() const { return entries_.Used(); }

private:
    EntryList<StrPtr> entries_;
};
