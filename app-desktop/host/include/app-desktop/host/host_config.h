#pragma once
// The host's settings step at every start: first-run state, launch counter,
// version and user-agent texts, the defaults of the preferences and, on the
// first run, the offload folder.
#include <functional>
#include <string>

#include "plugin/settings_proxy_qt.h"
#include "sdk-core/platform/user_settings.h"

struct HostSettingsState {
    bool firstRun = false;
    int launchCount = 0;
    std::string offloadFolder;
    // First run and the offload folder already existed: index it once.
    bool indexOffloadFolderOnce = false;
};

struct HostSettingsInput {
    std::string appVersion;
    // Built once "AppVersion" is stored, since the user agent reads its version there.
    std::function<std::string()> userAgent;
    // The default offload folder's parent (the user's Pictures folder).
    std::string picturesFolder;
    // Whether the older editor's program is installed (the pages offer it only then).
    bool vestraInstalled = false;
};

// The settings steps of KavexHostImpl::loadSettingsFile, which calls it; they live apart so that
// they are tested over a settings store without a window.
// Reads and writes the texts through the settings object's store accessors and
// the rest through its named setters, which announce them. Writes only what is
// missing, plus the texts; the launch count is 1 on the first run, else the
// stored counter plus one (stored when the library is shown). Never throws; a
// store that cannot be read is left untouched (logged).
HostSettingsState runHostSettingsStep(SettingsProxyQt& settings, const HostSettingsInput& input);


// The programs' version text, fixed by the build; "0.1.0.2" when the build sets none.
std::string hostAppVersion();

// Host name the connectivity probe connects to: the setting "CloudApiHost",
// else the production API host.
constexpr const char* kProductionApiHost = "api.kavex.com";
std::string connectivityApiHost(KXUserSettingsObj& store);
