#pragma once
// Up to twenty pairs packed into one buffer: the argument list of an error.
// The buffer only grows until ClearVars. LookupVar answers through one result
// slot that the next lookup overwrites, and every returned view dies when the
// next store grows the buffer.

#include "support/dicts/str_dict.h"
#include "support/strings/str_buf.h"

class BufferDict : public StrDict {
public:
    static constexpr int kMaxEntries = 20;

    BufferDict() = default;
    BufferDict(const BufferDict& other);
    BufferDict& operator=(const BufferDict& other);

    const StrPtr* LookupVar(const StrPtr& name) override;
    // A twenty-first pair replaces the twentieth.
    void StoreVar(const StrPtr& name, const StrPtr& value) override;
    // Only the last stored pair can be dropped.
    void DropVar(const StrPtr& name) override;
    int VarAt(int index, StrPtr& name, StrPtr& value) override;
    void ClearVars() override;

    int Count() const { return used_; }

private:
    struct Entry {
        int nameOffset;
        int nameLength;
        int valueOffset;
        int valueLength;
    };

    bool NameIs(const Entry& entry, const StrPtr& name) const;
    bool PointsIntoBuffer(const StrPtr& s) const;

    StrPtr result_;
    int used_ = 0;
    Entry entries_[kMaxEntries] = {};
    StrBuf buffer_;
};
