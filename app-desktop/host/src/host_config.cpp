/*
 * Brings the user settings up to date at a start and returns what the host takes from them: the
 * first-run flag, the launch number, the offload folder and whether to index it once. Most
 * defaults fill missing keys alone, so a user's choices survive. The offload folder is created and
 * stored only on a first run.
 */
#include "app-desktop/host/host_config.h"

#include <memory>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/file_uri.h"

HostSettingsState runHostSettingsStep(SettingsProxyQt& settings, const HostSettingsInput& input) {
    static const char* fn = "KavexHostImpl::loadSettingsFile";
    HostSettingsState st;
    settings.setBoolSetting("KavexVestraInstalled", input.vestraInstalled);
    if (!settings.hasSetting("FirstRun")) {
        settings.setBoolSetting("FirstRun", true);
        st.firstRun = true;
    } else {
        // Stays true until the library is first shown (KavexHostImpl::updateSettingsFile clears
        // it), so a start that ends at sign-in is followed by another first run.
        st.firstRun = settings.boolSetting("FirstRun");
    }
    // A missing counter reads as 0. The counter is stored when the library is shown.
    st.launchCount = st.firstRun ? 1 : settings.intSetting("LaunchCounter") + 1;
    // A stored counter of 4 makes this launch 5; a first run is 1 whatever is stored.
    KX_LOG_INFO("%s: m_firstRun = %d, m_launchCount = %d\n", fn, int(st.firstRun), st.launchCount);
    settings.setStringSetting("AppVersion", input.appVersion);
    settings.setStringSetting("KavexUserAgentString", input.userAgent ? input.userAgent() : std::string());

    // A first run turns this on even over a stored value; the defaults below respect one.
    if (st.firstRun || !settings.hasSetting("AutoLaunchZMR")) settings.SetAutoLaunch(true);
    if (!settings.hasSetting("UseHardwareAcceleration")) settings.SetUseHardwareAcc(true);
    if (!settings.hasSetting("AutoPlayVideos")) settings.SetAutoPlayVideos(false);
    if (!settings.hasSetting("AutoSyncCameraDateTime")) settings.SetAutoSyncCameraDateTime(true);
    if (!settings.hasSetting("UploadToCloudOnBattery")) settings.SetUploadToCloudOnBattery(false);
    if (!settings.hasSetting("AllowSendAnalytics")) settings.SetAllowSendAnalyticsFromSettings(false, 0);

    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (!files) {
        KX_LOG_ERROR("%s: Cannot create file manager.\n", fn);
        // The settings written so far stand; the empty offload folder means nothing is indexed.
        return st;
    }
    KX_LOG_INFO("%s: Setting offload URI\n", fn);
    // Before one is stored: "Kavex" in the Pictures folder given (the user's own when none is).
    KavexFileURI folder = settings.hasSetting("OffloadDirectoryURI") || input.picturesFolder.empty()
                              ? settings.GetOffloadDirectoryURI()
                              : makeFileURI(input.picturesFolder + "/Kavex");
    if (folder && !folder->getPath().empty()) st.offloadFolder = folder->getPath();
    if (!st.offloadFolder.empty() && st.firstRun) {
        KX_LOG_INFO("%s: Evaluating offload directory\n", fn);
        const char* path = st.offloadFolder.c_str();
        if (files->pathExists(folder)) {
            KX_LOG_INFO("%s: Offload location [%s] exists, not creating\n", fn, path);
            // A folder that was already there may hold media, so the host indexes it once its
            // services are ready; a newly created one has none.
            st.indexOffloadFolderOnce = true;
        } else {
            KX_LOG_INFO("%s: Offload location [%s] does not exist, creating\n", fn, path);
            if (files->createFolder(folder))
                KX_LOG_INFO("%s: Created offload location [%s]\n", fn, path);
            else
                KX_LOG_ERROR("%s: Error creating offload location [%s]\n", fn, path);
        }
        // Stored also when creating the folder failed.
        settings.SetOffloadDirectory(folder);
    } else {
        KX_LOG_INFO("%s: Offload location already created (not first time run or trashed folder)\n", fn);
    }
    return st;
}

std::string hostAppVersion() {
#ifdef KZ_APP_VERSION
    return KZ_APP_VERSION;
#else
    return "0.1.0.2";
#endif
}

std::string connectivityApiHost(KXUserSettingsObj& store) {
    const std::string host = store.ValueForKeyString("CloudApiHost");
    // An empty stored host counts as unset. requestServices asks here only when its apiHost option
    // is empty.
    return host.empty() ? std::string(kProductionApiHost) : host;
}
