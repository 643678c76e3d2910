/*
 * Keeps one process-wide pointer to a replacement platform; while it is null, Current hands out
 * the system's.
 */
#include "settings/settings_platform.h"

namespace {

SettingsPlatform* installed = nullptr;

}  // namespace

SettingsPlatform::~SettingsPlatform() = default;

SettingsPlatform& SettingsPlatform::Current() {
    return installed ? *installed : System();
}

void SettingsPlatform::SetCurrent(SettingsPlatform* platform) {
    installed = platform;
}
