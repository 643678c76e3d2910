/*
 * Keeps the named objects in a map that owns them. Replacing and finishing both take an object out
 * of the map before calling its Finish, so Finish runs against a table that no longer lists it.
 */
#include "client/client_handle_table.h"

void ClientHandleTable::Install(const std::string& name, std::unique_ptr<ClientHandle> object) {
    std::unique_ptr<ClientHandle> old = Release(name);
    if (old) {
        old->Finish();
    }
    objects_[name] = std::move(object);
}

ClientHandle* ClientHandleTable::Find(const std::string& name, ClientHandle::Kind kind) const {
    ClientHandle* object = FindAny(name);
    return object && object->GetKind() == kind ? object : nullptr;
}

ClientHandle* ClientHandleTable::FindAny(const std::string& name) const {
    const auto found = objects_.find(name);
    return found == objects_.end() ? nullptr : found->second.get();
}

std::unique_ptr<ClientHandle> ClientHandleTable::Release(const std::string& name) {
    const auto found = objects_.find(name);
    if (found == objects_.end()) {
        return nullptr;
    }
    // Moved out before the erase, which would otherwise destroy the object along with its map
    // entry.
    std::unique_ptr<ClientHandle> object = std::move(found->second);
    objects_.erase(found);
    return object;
}

void ClientHandleTable::FinishAll() {
    // Finishing may report through the user; take each out first so that a
    // report cannot see a half-finished table.
    while (!objects_.empty()) {
        // begin() is asked for afresh each round, so no iterator is held across Finish.
        std::unique_ptr<ClientHandle> object = std::move(objects_.begin()->second);
        objects_.erase(objects_.begin());
        object->Finish();
    }
}
