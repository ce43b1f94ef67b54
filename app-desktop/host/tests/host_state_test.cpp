/*
 * Checks what the host decides at start: which settings it writes, whether it is the first
 * instance, and what it says about the system. Each test works in temporary folders, so the store,
 * the lock and the system files it reads belong to that test alone. The settings tests run the
 * step several times over one folder and reopen the store to see what was really kept. The
 * instance tests hold two instances in one process, so the Qt event loop has to run before the
 * first one hears the second.
 */
#include <sys/stat.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QWidget>

#include <filesystem>

#include "app-desktop/host/host_config.h"
#include "plugin/settings_proxy_qt.h"
#include "app-desktop/host/single_instance.h"
#include "app-desktop/host/system_state.h"
#include "host_fixture.h"
#include "qt_fixture.h"

namespace {

namespace fs = std::filesystem;

TEST(HostSettingsStep, FirstRunWritesStateAndDefaultsLaterRunsOnlyCount) {
    hosttest::qtApp();
    kztest::TempDir settings, pictures;
    HostSettingsInput input{"1.2.3", [] { return std::string("Kavex Desktop App/1.2.3 (Linux)"); }, pictures.path()};
    SettingsProxyQt proxy(nullptr, settings.path());
    // What the step writes through the settings object is announced to the pages, in its order.
    QStringList announced;
    // Connected before the step runs, so no announcement is missed. Each payload is read as a JSON
    // object and only its first key is kept; one that does not parse adds an empty string and
    // fails the list comparison below.
    QObject::connect(&proxy, &SettingsProxyQt::GlobalSettingUpdate, [&](const QString& json) {
        announced << QJsonDocument::fromJson(json.toUtf8()).object().keys().value(0);
    });
    {
        KXUserSettings store = newUserSettings(settings.path());
        // Stored before the first run so the step has something to overwrite: the table below
        // expects true for this key, which shows that a first run resets it.
        store->SetValueForKey("AutoLaunchZMR", false);
        HostSettingsState st = runHostSettingsStep(proxy, input);
        EXPECT_TRUE(st.firstRun);
        EXPECT_EQ(st.launchCount, 1);
        // The folder did not exist before, so the step makes it and there is nothing in it to
        // index.
        EXPECT_FALSE(st.indexOffloadFolderOnce);
        EXPECT_TRUE(fs::is_directory(pictures.file("Kavex")));
    }
    KXUserSettings store = newUserSettings(settings.path());
    struct Expect {
        const char* key;
        bool value;
    } defaults[] = {{"FirstRun", true},        {"AutoLaunchZMR", true},          {"UseHardwareAcceleration", true},
                    {"AutoPlayVideos", false}, {"AutoSyncCameraDateTime", true}, {"UploadToCloudOnBattery", false},
                    {"AllowSendAnalytics", false}};
    for (const auto& d : defaults) {
        // Presence is checked apart from the value, so a row that expects false also proves that
        // the key was written.
        EXPECT_TRUE(store->ValueExistsForKey(d.key)) << d.key;
        EXPECT_EQ(store->ValueForKeyBool(d.key), d.value) << d.key;
    }
    EXPECT_FALSE(store->ValueExistsForKey("LaunchCounter")) << "stored when the library is shown";
    EXPECT_EQ(store->ValueForKeyString("OffloadDirectoryURI"), pictures.file("Kavex"));
    EXPECT_EQ(store->ValueForKeyString("AppVersion"), "1.2.3");
    // The order matters here, because whole lists are compared. AppVersion is stored as well but
    // is not announced, so it has no place in the list.
    EXPECT_EQ(announced, (QStringList{"KavexVestraInstalled", "FirstRun", "AutoLaunchZMR", "UseHardwareAcceleration",
                                      "AutoPlayVideos", "AutoSyncCameraDateTime", "UploadToCloudOnBattery",
                                      "AllowSendAnalytics", "OffloadDirectoryURI"}));
    announced.clear();

    // The user changes a preference and the library has been shown seven times.
    store->SetValueForKey("AutoPlayVideos", true);
    store->SetValueForKey("FirstRun", false);
    store->SetValueForKey("LaunchCounter", int32_t(7));
    HostSettingsState later = runHostSettingsStep(proxy, input);
    EXPECT_FALSE(later.firstRun);
    // The step answers the stored 7 plus this run, 8, and leaves the 7 in the store, as the fresh
    // read below confirms.
    EXPECT_EQ(later.launchCount, 8);
    KXUserSettings after = newUserSettings(settings.path());
    EXPECT_EQ(after->ValueForKeyInt("LaunchCounter"), 7);
    EXPECT_TRUE(after->ValueForKeyBool("AutoPlayVideos"));
    EXPECT_FALSE(after->ValueForKeyBool("FirstRun"));
    EXPECT_EQ(announced, QStringList{"KavexVestraInstalled"}) << "a later run writes only what is missing";

    // A first run counts 1 whatever counter an earlier installation left.
    after->SetValueForKey("FirstRun", true);
    // The counter is still 7 here, so a step that ignored FirstRun would answer 8.
    EXPECT_EQ(runHostSettingsStep(proxy, input).launchCount, 1);
}

// A damaged store is kept aside whole, and the step writes its defaults into a new one.
TEST(HostSettingsStep, ExistingOffloadFolderOnFirstRunIsIndexedOnceAndADamagedStoreStartsAnew) {
    hosttest::qtApp();
    kztest::TempDir settings, pictures;
    fs::create_directories(pictures.file("Kavex"));
    SettingsProxyQt proxy(nullptr, settings.path());
    HostSettingsState st = runHostSettingsStep(proxy, {"1", nullptr, pictures.path()});
    EXPECT_TRUE(st.indexOffloadFolderOnce);

    kztest::TempDir damaged;
    ASSERT_TRUE(kztest::writeFile(damaged.file("kavexapp.json"), "{not json"));
    SettingsProxyQt damagedProxy(nullptr, damaged.path());
    EXPECT_TRUE(runHostSettingsStep(damagedProxy, {"1", nullptr, pictures.path()}).firstRun);
    EXPECT_EQ(newUserSettings(damaged.path())->ValueForKeyString("AppVersion"), "1");
    // The folder goes to the shell as $0, so its path is never parsed as part of the command. The
    // pattern finds the set-aside file without knowing its suffix.
    const std::string aside = kztest::runCommand({"sh", "-c", "ls \"$0\"/kavexapp.json.damaged-*", damaged.path()}).output;
    ASSERT_FALSE(aside.empty());
    // Drops the newline that ls puts after the name. The check for an empty result has to come
    // first, since size() - 1 would wrap around.
    EXPECT_EQ(kztest::readFile(aside.substr(0, aside.size() - 1)), "{not json");
}

TEST(SingleInstanceTest, SecondStartRestoresAMinimisedWindowAndLeavesAVisibleOneAlone) {
    hosttest::qtApp();
    kztest::TempDir runtime;
    chmod(runtime.path().c_str(), 0700);
    SingleInstance first(QString::fromStdString(runtime.path()));
    ASSERT_TRUE(first.acquire());
    QWidget window;
    int activations = 0;
    // The instance only signals the request; restoring the window is left to this handler, which
    // also counts the calls.
    QObject::connect(&first, &SingleInstance::activateRequested, [&] {
        ++activations;
        SingleInstance::restoreIfMinimised(&window);
    });

    struct Row {
        const char* name;
        bool minimise;
    } rows[] = {{"visible", false}, {"minimised", true}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        window.showNormal();
        window.resize(300, 200);
        if (row.minimise) window.showMinimized();
        hosttest::processUntil([&] { return window.isMinimized() == row.minimise; }, 2000);
        // Taken after events have been processed, so a late move or resize from showing the window
        // is not blamed on the activation.
        const QRect before = window.geometry();
        SingleInstance second(QString::fromStdString(runtime.path()));
        EXPECT_FALSE(second.acquire());
        // The counter runs on across the rows, so the wait is for one more than now: 1 in the
        // first row, 2 in the second.
        int seen = activations;
        EXPECT_TRUE(second.activateFirst());
        ASSERT_TRUE(hosttest::processUntil([&] { return activations == seen + 1; }));
        EXPECT_FALSE(window.isMinimized());
        EXPECT_TRUE(window.isVisible());
        if (!row.minimise) {
            EXPECT_EQ(window.geometry(), before);
        }
    }
}

// A lock that cannot be made tells nothing about a first instance: the start goes on.
TEST(SingleInstanceTest, ALockThatCannotBeMadeLetsTheStartGoOn) {
    hosttest::qtApp();
    hosttest::captureQtMessages();
    kztest::TempDir runtime;
    // The folder "missing" is never created, so the lock has no place to go.
    SingleInstance single(QString::fromStdString(runtime.path() + "/missing"));
    EXPECT_TRUE(single.acquire());
    EXPECT_EQ(hosttest::capturedMessages().filter("CreateMutex() failed, error 2").size(), 1)
        << hosttest::capturedMessages().join("\n").toStdString();
    // A null handler puts Qt's default one back, so later tests do not write into the captured
    // list.
    qInstallMessageHandler(nullptr);
}

TEST(UserAgentTest, SystemTextsAreCleanUtf8AndUnreadableOnesStayEmpty) {
    kztest::TempDir root;
    fs::create_directories(root.file("etc"));
    fs::create_directories(root.file("sys/class/dmi/id"));
    fs::create_directories(root.file("proc"));
    ASSERT_TRUE(kztest::writeFile(root.file("etc/os-release"), "NAME=x\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"));
    // The byte 0xff cannot occur in UTF-8 and 0x01 is a control character; both are dropped, which
    // leaves "Acme Corp".
    ASSERT_TRUE(kztest::writeFile(root.file("sys/class/dmi/id/sys_vendor"), "Acme\xff\x01 Corp\n"));
    ASSERT_TRUE(kztest::writeFile(root.file("proc/cpuinfo"), "model name\t: Test CPU @ 3.00GHz\n"));
    kztest::TempDir settings;
    ASSERT_TRUE(newUserSettings(settings.path())->SetValueForKey("AppVersion", std::string("2.0")));
    KXUserAgent ua(settings.path(), root.path() + "/");
    EXPECT_EQ(ua.getOperatingSystem(), "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(ua.getComputerModel(), "Acme Corp");
    EXPECT_EQ(ua.getProcessor(), "Test CPU @ 3.00GHz");
    EXPECT_EQ(ua.userAgentString(),
              "Kavex Desktop App/2.0 (Linux Debian GNU/Linux 12 (bookworm); Acme Corp; Test CPU @ 3.00GHz)");

    // Neither the settings folder nor the root exists, so the texts come back empty while the
    // platform name, which needs no file, stays.
    KXUserAgent bare(settings.file("none"), root.file("missing") + "/");
    EXPECT_EQ(bare.getOperatingSystem(), "");
    EXPECT_EQ(bare.getComputerModel(), "");
    EXPECT_EQ(bare.getPlatform(), "Linux");
    // rfind with position 0 matches only at the start, so this pins the prefix with its empty
    // version and leaves the rest open.
    EXPECT_EQ(bare.userAgentString().rfind("Kavex Desktop App/ (Linux ", 0), 0u) << "no stored version";
}

}  // namespace
