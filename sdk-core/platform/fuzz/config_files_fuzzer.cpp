// libFuzzer target: arbitrary bytes as each configuration file the suite's
// programs read: the user settings ("kavexapp.json", read, changed and read
// again), a debug settings file ("com.kavex.*.json" in the debug folder), the
// bus token file and a mount table in mountinfo form (read, then given as the
// table that appears after an empty one and disappears again). Every file
// lives in a private scratch folder, which is also the home.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "sdk-core/platform/bus_token.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/mount_events.h"
#include "sdk-core/platform/set_aside.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/fuzz_scratch.h"

namespace {

std::string folder(const char* name) {
    const std::string path = kztest::fuzzScratchFolder() + "/" + name;
    ::mkdir(path.c_str(), 0700);
    return path;
}

void write(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kztest::useFuzzScratchHome();
    unsetenv("KAVEX_BUS_TOKEN_CONFIG");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    static const std::string settingsFolder = folder("settings");
    write(settingsFolder + "/" + KXUserSettingsObj::fileName, data, size);
    {
        KXUserSettings settings = newUserSettings(settingsFolder);
        for (const char* key : {"Language", "AutoImport", "ImportFolder", "WindowWidth", "Volume"}) {
            settings->ValueExistsForKey(key);
            settings->ValueForKeyBool(key);
            settings->ValueForKeyInt(key);
            settings->ValueForKeyFloat(key);
            settings->ValueForKeyString(key);
        }
        settings->SetValueForKey("FuzzCount", int32_t(size));
        settings->SetDefaultValueForKey("language", "en");
        settings->RemoveValueForKey("Volume");
    }
    newUserSettings(settingsFolder)->ValueForKeyInt("FuzzCount");
    // A damaged input is moved aside: gone again before the next one.
    for (const SetAsideFile& moved : takeSetAsideFiles()) std::remove(moved.movedTo.c_str());

    DebugSetting debug(text);
    for (const char* key : {"useDebugMenu", "environment", "RemoteSettingsUrl", "serviceUrl"}) debug.getString(key);
    static const std::string debugFile = "com.kavex.fuzz.json";
    write(DebugSettingFile(debugFile).getPath(), data, size);
    if (std::unique_ptr<DebugSetting> loaded = loadDebugSetting(DebugSettingFile(debugFile))) loaded->getString("a");

    static const std::string tokenFile = folder("token") + "/com.kavex.bustoken.json";
    write(tokenFile, data, size);
    setBusTokenConfigPath(tokenFile);
    std::string out;
    if (encryptBusToken("secret", &out)) decryptBusToken(out, &out);
    decryptBusToken("AAECAwQFBgcICQoLDA0ODw==", &out);

    static const std::string mounts = folder("mounts") + "/mountinfo";
    static const std::string uuids = [] {
        const std::string f = folder("uuids");
        std::ofstream(f + "/0123-4567") << "8:1\n";
        return f;
    }();
    write(mounts, data, size);
    std::vector<MountEntry> table;
    newMountInfoSource(mounts)->read(&table);
    write(mounts, nullptr, 0);
    MountEventOptions options;
    options.table = newMountInfoSource(mounts);
    options.uuid = mountUuidFolderLookup(uuids);
    options.watchKernel = false;
    MountEventSource source(std::move(options));
    if (source.open()) {
        std::vector<MountEvent> events;
        write(mounts, data, size);
        source.readEvents(&events);
        write(mounts, nullptr, 0);
        source.readEvents(&events);
    }
    return 0;
}
