#include "settings/settings_platform.h"

#include "settings/settings_platform_posix.h"

namespace {

SettingsPlatform* installed = nullptr;

}  // namespace

SettingsPlatform::~SettingsPlatform() = default;

SettingsPlatform& SettingsPlatform::Current() {
    static PosixSettingsPlatform system;
    return installed ? *installed : system;
}

void SettingsPlatform::SetCurrent(SettingsPlatform* platform) {
    installed = platform;
}
