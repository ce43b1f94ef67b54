// libFuzzer target: arbitrary bytes as what the update service reads from
// outside: the remote features file (the settings of the running version and
// the time-to-live), the application feed's newest version, the installed
// configuration "com.kavex.updateservice.json", and a downloaded archive
// (release notes, firmware package) through the file manager's checked unzip.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "app-desktop/deviceservice/firmware/version_numbers.h"
#include "app-desktop/updateservice/remote_settings.h"
#include "app-desktop/updateservice/update_config.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/platform/file_manager.h"
#include "testsupport/fuzz_scratch.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kztest::useFuzzScratchHome();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (std::unique_ptr<KXMessageBus::JsonItem> doc = KXMessageBus::jsonParse(text)) {
        for (const char* version : {"3.5.0.0", "3.5.2.17", "10.0", "0"})
            (void)RemoteSettingsController::ParseSettings(*doc, version);
        (void)RemoteSettingsController::ParseTTL(*doc);
    }
    KXVersionNumbers newest;
    newest.Parse(text);
    (void)(newest.ToString() < "3.5");

    UpdateServiceConfig config;
    if (UpdateServiceConfig::load(kztest::writeFuzzInput(UpdateServiceConfig::kFileName, data, size), &config)) {
        (void)config.installerBaseUrl();
        (void)config.featuresUrl();
        (void)config.firmwareCatalogUrl();
    }

    const std::string archive = kztest::writeFuzzInput("package.zip", data, size);
    const std::string into = kztest::fuzzScratchFolder() + "/unpacked";
    std::filesystem::remove_all(into);
    ::mkdir(into.c_str(), 0700);
    ::mkdir((into + "/docs").c_str(), 0700);
    UnzipLimits limits;
    limits.maxTotalBytes = 1 << 20;
    limits.maxEntries = 64;
    KavexFileManager_Win().unzipArchive(makeFileURI(archive), makeFileURI(into), limits);
    return 0;
}
