#pragma once
// A dictionary that owns copies of its names and values.

#include "dicts/entry_list.h"
#include "dicts/str_dict.h"

class StrBufDict : public StrDict {
public:
    const StrPtr* LookupVar(const StrPtr& name) override { return entries_.Lookup(name); }
    void StoreVar(const StrPtr& name, const StrPtr& value) override { entries_.Store(name, value); }
    // The dropped pair's place is taken by the last pair.
    void DropVar(const StrPtr& name) override { entries_.Drop(name); }
    int VarAt(int index, StrPtr& name, StrPtr& value) override {
        return entries_.At(index, name, value);
    }
    void ClearVars() override { entries_.Clear(); }

    int Count() const { return entries_.Used(); }

private:
    EntryList<StrBuf> entries_;
};
