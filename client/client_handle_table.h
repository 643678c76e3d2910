#pragma once
// The objects a server opens on the client under a name of its choosing (a
// "handle"): files being written, progress reports, reconcile scans, merges.
// Each kind derives from ClientHandle; the table checks the kind before it
// hands an object out, so a handle named for one kind is never used as
// another. An object remembers whether an error occurred on it; whatever
// is left when a command ends is finished (Finish) and deleted.

#include <map>
#include <memory>
#include <string>

class ClientHandle {
public:
    enum class Kind { File, Progress, Reconcile, Merge };

    explicit ClientHandle(Kind kind) : kind_(kind) {}
    virtual ~ClientHandle() = default;
    ClientHandle(const ClientHandle&) = delete;
    ClientHandle& operator=(const ClientHandle&) = delete;

    Kind GetKind() const { return kind_; }
    bool ErrorRecorded() const { return errorRecorded_; }
    void RecordError() { errorRecorded_ = true; }
    // Called once for an object still in the table when its command ends.
    virtual void Finish() {}

private:
    Kind kind_;
    bool errorRecorded_ = false;
};

class ClientHandleTable {
public:
    ClientHandleTable() = default;
    ~ClientHandleTable() { FinishAll(); }
    ClientHandleTable(const ClientHandleTable&) = delete;
    ClientHandleTable& operator=(const ClientHandleTable&) = delete;

    // Replaces (finishing) an object already under the name.
    void Install(const std::string& name, std::unique_ptr<ClientHandle> object);
    // The object under the name when it is of this kind; null otherwise.
    ClientHandle* Find(const std::string& name, ClientHandle::Kind kind) const;
    // Any object under the name, whatever its kind; null when none.
    ClientHandle* FindAny(const std::string& name) const;
    // Removes the object without finishing it and hands it over.
    std::unique_ptr<ClientHandle> Release(const std::string& name);
    // Finishes and deletes every object.
    void FinishAll();
    bool Empty() const { return objects_.empty(); }

private:
    std::map<std::string, std::unique_ptr<ClientHandle>> objects_;
};
