/*
 * Holds one process-wide pointer to a replacement system; while it is null, Current falls back to
 * System().
 */
#include "net/local_system.h"

namespace {

LocalSystem* installed = nullptr;

}  // namespace

LocalSystem::~LocalSystem() = default;

LocalSystem& LocalSystem::Current() {
    return installed ? *installed : System();
}

LocalSystem* LocalSystem::SetCurrent(LocalSystem* system) {
    LocalSystem* previous = installed;
    installed = system;
    return previous;
}
