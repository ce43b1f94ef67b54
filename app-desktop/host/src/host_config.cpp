#include "app-desktop/host/host_config.h"

#include <memory>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/file_uri.h"

std::string offloadFolderFor(KXUserSettingsObj& store, const std::string& picturesFolder) {
    std::string stored = store.ValueForKeyString("OffloadDirectoryURI");
    if (!stored.empty()) {
        KavexFileURI uri = makeFileURI(stored);
        if (uri && !uri->getPath().empty()) return uri->getPath();
    }
    return picturesFolder.empty() ? std::string() : picturesFolder + "/Kavex";
}

HostSettingsState runHostSettingsStep(KXUserSettingsObj& store, SettingsProxyQt& settings,
                                      const HostSettingsInput& input) {
    static const char* fn = "KavexHostImpl::loadSettingsFile";
    HostSettingsState st;
    settings.setBoolSetting("KavexVestraInstalled", input.vestraInstalled);
    if (!store.ValueExistsForKey("FirstRun")) {
        settings.setBoolSetting("FirstRun", true);
        st.firstRun = true;
    } else {
        st.firstRun = store.ValueForKeyBool("FirstRun");
    }
    // A missing counter reads as 0. The counter is stored when the library is shown.
    st.launchCount = st.firstRun ? 1 : store.ValueForKeyInt("LaunchCounter") + 1;
    KX_LOG_INFO("%s: m_firstRun = %d, m_launchCount = %d\n", fn, int(st.firstRun), st.launchCount);
    store.SetValueForKey("AppVersion", input.appVersion);
    store.SetValueForKey("KavexUserAgentString", input.userAgent ? input.userAgent() : std::string());

    if (st.firstRun || !store.ValueExistsForKey("AutoLaunchZMR")) settings.SetAutoLaunch(true);
    if (!store.ValueExistsForKey("UseHardwareAcceleration")) settings.SetUseHardwareAcc(true);
    if (!store.ValueExistsForKey("AutoPlayVideos")) settings.SetAutoPlayVideos(false);
    if (!store.ValueExistsForKey("AutoSyncCameraDateTime")) settings.SetAutoSyncCameraDateTime(true);
    if (!store.ValueExistsForKey("UploadToCloudOnBattery")) settings.SetUploadToCloudOnBattery(false);
    if (!store.ValueExistsForKey("AllowSendAnalytics")) settings.SetAllowSendAnalyticsFromSettings(false, 0);

    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (!files) {
        KX_LOG_ERROR("%s: Cannot create file manager.\n", fn);
        return st;
    }
    KX_LOG_INFO("%s: Setting offload URI\n", fn);
    // Before one is stored: "Kavex" in the Pictures folder given (the user's own when none is).
    KavexFileURI folder = store.ValueExistsForKey("OffloadDirectoryURI") || input.picturesFolder.empty()
                              ? settings.GetOffloadDirectoryURI()
                              : makeFileURI(offloadFolderFor(store, input.picturesFolder));
    if (folder && !folder->getPath().empty()) st.offloadFolder = folder->getPath();
    if (!st.offloadFolder.empty() && st.firstRun) {
        KX_LOG_INFO("%s: Evaluating offload directory\n", fn);
        const char* path = st.offloadFolder.c_str();
        if (files->pathExists(folder)) {
            KX_LOG_INFO("%s: Offload location [%s] exists, not creating\n", fn, path);
            st.indexOffloadFolderOnce = true;
        } else {
            KX_LOG_INFO("%s: Offload location [%s] does not exist, creating\n", fn, path);
            if (files->createFolder(folder))
                KX_LOG_INFO("%s: Created offload location [%s]\n", fn, path);
            else
                KX_LOG_ERROR("%s: Error creating offload location [%s]\n", fn, path);
        }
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
    return host.empty() ? std::string(kProductionApiHost) : host;
}
