#pragma once
// The dictionary behind StrBufDict (copies of names and values) and
// StrPtrDict (views only): individually allocated entry records, so that a
// returned value stays put when the array grows, kept after ClearVars so that
// a refilled dictionary does not allocate.

#include <cstring>
#include <memory>
#include <vector>

#include "support/dicts/str_dict.h"
#include "support/strings/str_buf.h"

template <class Text>
class EntryListDict : public StrDict {
public:
    const StrPtr* LookupVar(const StrPtr& name) override {
        for (int i = 0; i < used_; ++i) {
            if (std::strcmp(entries_[i]->name.Chars(), name.Chars()) == 0) {
                return &entries_[i]->value;
            }
        }
        return nullptr;
    }

    void StoreVar(const StrPtr& name, const StrPtr& value) override {
        if (used_ == static_cast<int>(entries_.size())) {
            entries_.push_back(std::make_unique<Entry>());
        }
        Entry& entry = *entries_[used_++];
        Assign(entry.name, name);
        Assign(entry.value, value);
    }

    // The first entry of that name changes places with the last one.
    void DropVar(const StrPtr& name) override {
        for (int i = 0; i < used_; ++i) {
            if (std::strcmp(entries_[i]->name.Chars(), name.Chars()) == 0) {
                std::swap(entries_[i], entries_[used_ - 1]);
                --used_;
                return;
            }
        }
    }

    int VarAt(int index, StrPtr& name, StrPtr& value) override {
        if (index < 0 || index >= used_) {
            return 0;
        }
        name.Set(entries_[index]->name);
        value.Set(entries_[index]->value);
        return 1;
    }

    void ClearVars() override { used_ = 0; }

    int Count() const { return used_; }

private:
    struct Entry {
        Text name;
        Text value;
    };

    static void Assign(StrBuf& to, const StrPtr& from) { to.AssignText(from); }
    static void Assign(StrPtr& to, const StrPtr& from) { to.Set(from); }

    std::vector<std::unique_ptr<Entry>> entries_;
    int used_ = 0;
};
