#include "app-desktop/host/host_config.h"

#include <sys/stat.h>

#include <filesystem>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_uri.h"

std::string offloadFolderFor(KXUserSettingsObj& store, const std::string& picturesFolder) {
    std::string stored = store.ValueForKeyString("OffloadDirectoryURI");
    if (!stored.empty()) {
        KavexFileURI uri = makeFileURI(stored);
        if (uri && !uri->getPath().empty()) return uri->getPath();
    }
    return picturesFolder.empty() ? std::string() : picturesFolder + "/Kavex";
}

HostSettingsState runHostSettingsStep(KXUserSettingsObj& store, const HostSettingsInput& input) {
    HostSettingsState st;
    if (!store.ValueExistsForKey("FirstRun")) {
        store.SetValueForKey("FirstRun", true);
        st.firstRun = true;
    } else {
        st.firstRun = store.ValueForKeyBool("FirstRun");
    }
    // A missing counter reads as 0. The counter is stored when the library is shown.
    st.launchCount = st.firstRun ? 1 : store.ValueForKeyInt("LaunchCounter") + 1;
    KX_LOG_INFO("KavexHostImpl::loadSettingsFile: m_firstRun = %d, m_launchCount = %d\n", int(st.firstRun),
                st.launchCount);
    store.SetValueForKey("AppVersion", input.appVersion);
    store.SetValueForKey("KavexUserAgentString", input.userAgent);
    store.SetValueForKey("KavexVestraInstalled", input.vestraInstalled);

    if (st.firstRun || !store.ValueExistsForKey("AutoLaunchZMR")) store.SetValueForKey("AutoLaunchZMR", true);
    store.SetDefaultValueForKey("UseHardwareAcceleration", true);
    store.SetDefaultValueForKey("AutoPlayVideos", false);
    store.SetDefaultValueForKey("AutoSyncCameraDateTime", true);
    store.SetDefaultValueForKey("UploadToCloudOnBattery", false);
    if (!store.ValueExistsForKey("AllowSendAnalytics")) {
        store.SetValueForKey("AllowSendAnalytics", false);
        store.SetValueForKey("AllowSendAnalyticsDate", int32_t(0));
    }

    st.offloadFolder = offloadFolderFor(store, input.picturesFolder);
    if (st.firstRun && !st.offloadFolder.empty()) {
        std::error_code ec;
        if (std::filesystem::is_directory(st.offloadFolder, ec)) {
            KX_LOG_INFO("HostSettings: Offload location [%s] exists, not creating\n", st.offloadFolder.c_str());
            st.indexOffloadFolderOnce = true;
        } else if (std::filesystem::create_directories(st.offloadFolder, ec)) {
            KX_LOG_INFO("HostSettings: Created offload location [%s]\n", st.offloadFolder.c_str());
        } else {
            KX_LOG_ERROR("HostSettings: Error creating offload location [%s]\n", st.offloadFolder.c_str());
        }
        KavexFileURI uri = makeFileURI(st.offloadFolder);
        store.SetValueForKey("OffloadDirectoryURI", uri ? uri->getPath() : st.offloadFolder);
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

std::string configureFeatureFlags(KXUserSettingsObj& store) {
    static const char* fn = "KavexHostImpl::configureFeatureFlags";
    const DebugSettingFile file("com.kavex.features.json");
    bool exists = file.fileExists();
    if (exists) {
        // A file that is not JSON counts as missing.
        std::unique_ptr<DebugSetting> parsed = loadDebugSetting(file);
        exists = parsed && parsed->hasDocument();
    }
    KX_LOG_INFO("%s: %s exists = %d\n", fn, file.name().c_str(), int(exists));
    const std::string value = exists ? file.ReadFileContents() : std::string("{}");
    store.SetValueForKey("FeatureFlags", value);
    KX_LOG_INFO("%s: %s.%s = %s\n", fn, file.name().c_str(), "FeatureFlags", value.c_str());
    return value;
}

std::string connectivityApiHost(KXUserSettingsObj& store) {
    const std::string host = store.ValueForKeyString("CloudApiHost");
    return host.empty() ? std::string(kProductionApiHost) : host;
}
