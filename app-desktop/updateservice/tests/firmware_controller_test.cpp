// The camera firmware controller against the loopback HTTPS fake (catalogue,
// release notes, packages), its messages kept by a recording delegate; the test
// thread plays the bus client's event thread and, where it calls LoadCatalog or
// DoCheckForFirmwareUpdateAvailable itself, the scheduler and check threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <filesystem>
#include <set>
#include <thread>

#include "app-desktop/updateservice/firmware_update_controller.h"
#include "app-desktop/updateservice/task_scheduler.h"
#include "app-desktop/updateservice/update_config.h"
#include "recording_delegate.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"
#include "update_fixture.h"

namespace {

namespace fs = std::filesystem;
using KavexDevice::KXCameraVersion;
using KXMessageBus::DeviceService::KXConnectedDevicesMsg;
using KXMessageBus::DeviceService::KXFirmwareDataMsg;
using KXMessageBus::DeviceService::KXFirmwareInfoMsg;
using KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg;
using updatetest::CatalogCamera;

// Names under which the recording delegate files the two messages these tests read back. dataFor
// and downloaded pass them to delegate.parsed, so a name that differed from the published one
// would look like silence from the controller.
constexpr const char* kDataMsg = "Device::KXFirmwareDataMsg";
constexpr const char* kDownloadedMsg = "Device::KXFirmwareUpdateDownloadedMsg";
// The last part of this path is also the name the package has on disk while it is fetched:
// partial/VR5_02_02_60_00.zip in the version folder.
constexpr const char* kPackagePath = "/fw/VR5_02_02_60_00.zip";

// The result of Parse is dropped on purpose of use: "unknown" goes through here too, and the tests
// then look at what the controller makes of such a version.
KXCameraVersion parsed(const std::string& text) {
    KXCameraVersion v;
    v.Parse(text);
    return v;
}

// Every file and folder under root, as paths relative to it (find's own view; nothing when root is missing).
std::set<std::string> treeOf(const std::string& root) {
    // Works on the text output of find. Lines that do not start with root and a slash are left
    // out, which drops an error line for a missing root. For root /t/fw the line /t/fw/VR5.02/a
    // becomes VR5.02/a. By default find does not follow symbolic links, so a link is listed by its
    // own name and nothing behind it is.
    std::set<std::string> out;
    const kztest::CommandResult r = kztest::runCommand({"find", root, "-mindepth", "1"});
    size_t start = 0;
    while (start < r.output.size()) {
        size_t end = r.output.find('\n', start);
        // A last line without a newline still counts; it ends where the output ends.
        if (end == std::string::npos) end = r.output.size();
        const std::string line = r.output.substr(start, end - start);
        if (line.rfind(root + "/", 0) == 0) out.insert(line.substr(root.size() + 1));
        start = end + 1;
    }
    return out;
}

// Gives each test a private data folder, an HTTPS fake and a controller wired to both. The usual
// order is make(), then load(), then a check or a download. Changes to config have to come before
// make(), which hands it to the constructor. load, checkNow and the tests go through the
// controller pointer, which is null until make() has run.
class FirmwareController : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves the test body out, but TearDown still runs; resetting the null
        // controller does nothing.
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no HTTPS fake";
        ASSERT_TRUE(fake.running()) << fake.error();
        // Has to be set before a controller or the cleanup thread runs, because the tests expect
        // their files under this temporary data folder. The setting holds for the whole process.
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        fs::create_directories(dir.file("data/Kavex/Debug"));
        // Just the path is set up. The folder itself is left to the code under test, so a test can
        // tell what a download made there.
        firmwareRoot = dir.file("data/Kavex/Firmware");
        const std::string origin = fake.url("");
        config.firmwareHost = origin;
        // The three pages differ in their path alone, which lets a test tell which one was chosen
        // for a camera.
        config.updatePageA = origin + "/pageA";
        config.updatePageB = origin + "/pageB";
        config.updatePageC = origin + "/pageC";
        // The transfers verify the fake's certificate against this file; without it the HTTPS
        // requests to the loopback server would have no root to check against.
        config.transfer.caFile = fake.caFile();
        // Short limits keep a transfer that hangs from holding up the run. The quit test raises
        // the low speed limit for its own purpose.
        config.transfer.connectTimeoutSeconds = 5;
        config.transfer.lowSpeedTimeSeconds = 5;
        package = updatetest::makeRawZip({{"VR5_02.bin", std::string(3000, 'f')}, {"docs/readme.txt", "read me"}});
        ASSERT_FALSE(package.empty());
        packageSha1 = updatetest::sha1sumOf(package);
        // A SHA-1 digest is 40 hex digits, so any other length means that the digest was not
        // obtained and the package tests would fail for the wrong reason.
        ASSERT_EQ(packageSha1.size(), 40u);
    }
    // The controller goes while the delegate, scheduler and freeSpace it was given still exist.
    void TearDown() override { controller.reset(); }

    // Can be called again within a test to start from a controller without a catalogue. The new
    // one is built before the assignment destroys the old one, and a reference returned by an
    // earlier call is then dangling.
    FirmwareUpdateController& make() {
        FirmwareUpdateController::Options options;
        options.scheduler = &scheduler;
        // Read anew on each call, so a test can change the free space after the controller was
        // built. The lambda holds the fixture's address, and so must not outlive it.
        options.freeSpace = [this](const KavexFileURI&) { return freeSpace.load(); };
        controller = std::make_unique<FirmwareUpdateController>(&delegate, config, options);
        return *controller;
    }
    // The default entry describes the fixture's package truthfully, address and digest included,
    // so a test for a failure needs to spoil just one field.
    CatalogCamera vr5(const std::string& version = "02.60.00") {
        return CatalogCamera{"VR5.02", version, fake.url(kPackagePath), packageSha1};
    }
    // Serves the catalogue and loads it as the daily task would.
    void load(const std::vector<CatalogCamera>& cameras) {
        // The route must stand before LoadCatalog asks for it. The controller has to exist
        // already, and the catalogue is there when this returns, since the load runs on the
        // calling thread.
        fake.route("GET", updatetest::kCatalogPath, kztest::HttpsFakeAnswer(200, updatetest::catalogJson(cameras)));
        controller->LoadCatalog();
        // A failed assertion in a helper leaves the helper alone; the test that called it goes on.
        ASSERT_NE(controller->catalog(), nullptr);
    }
    void debugFile(const std::string& json) {
        ASSERT_TRUE(kztest::writeFile(dir.file("data/Kavex/Debug/com.kavex.update.json"), json));
    }

    // Keeps the order of publishing. For a checked camera the first element is the immediate
    // answer and the second the one given once the catalogue is known or given up on.
    std::vector<KXFirmwareDataMsg> dataFor(const std::string& deviceId) {
        std::vector<KXFirmwareDataMsg> out;
        for (const KXFirmwareDataMsg& d : delegate.parsed<KXFirmwareDataMsg>(kDataMsg))
            if (d.getDeviceId() == deviceId) out.push_back(d);
        return out;
    }
    std::vector<KXFirmwareUpdateDownloadedMsg> downloaded() {
        return delegate.parsed<KXFirmwareUpdateDownloadedMsg>(kDownloadedMsg);
    }
    size_t requestsFor(const std::string& method, const std::string& path) {
        size_t n = 0;
        // Both must match exactly, so a HEAD and a GET for the same package are counted apart.
        for (const auto& r : fake.requests())
            if (r.method() == method && r.target() == path) ++n;
        return n;
    }
    // The second answer's records for one camera of the given version texts, checked at once.
    std::vector<KXFirmwareInfoMsg> checkNow(const std::vector<std::string>& versions, bool ptp = false) {
        // Makes the count of two below mean this check alone. It also wipes download reports, so a
        // test has to look at those before it calls checkNow.
        delegate.clear();
        FirmwareCheckItem item;
        item.deviceId = "cam";
        item.deviceIsPTP = ptp;
        item.versions = versions;
        // Runs the check on the calling thread and comes back after the second answer. With no
        // catalogue and the internet connected it blocks until one is loaded.
        controller->DoCheckForFirmwareUpdateAvailable(item);
        const auto answers = dataFor("cam");
        EXPECT_EQ(answers.size(), 2u);
        // An empty list on a wrong count lets the size assertion in the caller stop the test
        // before it indexes a record.
        return answers.size() == 2 ? answers[1].getFirmwareArray() : std::vector<KXFirmwareInfoMsg>();
    }

    kztest::TempDir dir;
    kztest::HttpsFake fake;
    UpdateServiceConfig config;
    RecordingDelegate delegate;
    // The timer stays off, so tests that need a catalogue call LoadCatalog themselves at a point
    // they choose.
    TaskScheduler scheduler{[] {
        TaskScheduler::Options o;
        o.startTimer = false;
        return o;
    }()};
    // In bytes: 2 to the power of 40, about 1.1 million million, far more than a package needs.
    // The cast comes first because shifting a plain int by 40 is undefined. Atomic because
    // downloads can read it on the controller's own threads.
    std::atomic<uint64_t> freeSpace{uint64_t(1) << 40};
    // Declared after the delegate and the scheduler it points to, so it is destroyed before them.
    std::unique_ptr<FirmwareUpdateController> controller;
    std::string firmwareRoot;
    std::string package;
    std::string packageSha1;
};

// A and E are to be checked. B already has firmware info, C needs a card and has none, D has too
// small a card, F lists no version and G lists an empty one.
TEST_F(FirmwareController, ChecksEveryCameraThatCanBeCheckedAndAnswersAtOnceWithoutCatalogueOrInternet) {
    make().Start();  // the catalogue address answers 404: no catalogue
    KXConnectedDevicesMsg devices;
    devices.addDevice(updatetest::connectedDevice("A", "camera", {"VR5.02.02.51.00", "VR3.01.03.02"}));
    auto known = updatetest::connectedDevice("B", "camera", {"VR5.02.02.51.00"});
    known.setHasFirmwareInfo(true);
    devices.addDevice(known);
    auto noCard = updatetest::connectedDevice("C", "msc", {"VR4.01.01.00.00"});
    noCard.setFWUpdateRequiresCard(true);
    devices.addDevice(noCard);
    auto withCard = updatetest::connectedDevice("D", "msc", {"VR4.01.01.00.00"});
    withCard.setFWUpdateRequiresCard(true);
    // D with 0.99 MB is passed over and E with 64 MB is answered, so the smallest accepted card
    // lies somewhere between the two.
    withCard.cardInfo().setCapacityMB(0.99);
    devices.addDevice(withCard);
    withCard.setDeviceId("E");
    withCard.cardInfo().setCapacityMB(64.0);
    devices.addDevice(withCard);
    devices.addDevice(updatetest::connectedDevice("F", "camera", {}));
    devices.addDevice(updatetest::connectedDevice("G", "camera", {""}));
    controller->CheckForFirmwareUpdateAvailable(devices);

    // Both answers come although there is no catalogue: the second does not wait for one here, as
    // the internet was not reported as connected.
    ASSERT_TRUE(kztest::eventually([&] { return dataFor("A").size() == 2 && dataFor("E").size() == 2; }, 15000));
    // The skipped devices are looked at after the others have finished and the controller has
    // stopped, which gives a wrong answer time to show up.
    controller->Stop();
    for (const char* skipped : {"B", "C", "D", "F", "G"}) EXPECT_TRUE(dataFor(skipped).empty()) << skipped;
    for (const KXFirmwareDataMsg& answer : dataFor("A")) {
        // A is of type camera and counts as PTP; E, of type msc, does not.
        EXPECT_TRUE(answer.getDeviceIsPTP());
        const auto records = answer.getFirmwareArray();
        ASSERT_EQ(records.size(), 2u);
        const char* numbers[] = {"02.51.00", "03.02"};
        for (size_t i = 0; i < 2; ++i) {
            EXPECT_FALSE(records[i].getHasUpdate());
            EXPECT_FALSE(records[i].getIsDownloaded());
            EXPECT_FALSE(records[i].getIsCritical());
            EXPECT_EQ(records[i].getCurrentFirmwareVersion(), numbers[i]);
            EXPECT_EQ(records[i].getLatestFirmwareVersion(), numbers[i]);
            EXPECT_FALSE(records[i].hasUpdateType());
        }
    }
    EXPECT_FALSE(dataFor("E")[0].getDeviceIsPTP());
}

// The device list is sent again and again in normal use, so the controller has to remember what it
// warned about for each device and forget a device that is gone.
TEST_F(FirmwareController, AMissingFirmwareInfoWarningIsWrittenOncePerChangeOfTheDevice) {
    make();
    LogCapture log;
    auto known = updatetest::connectedDevice("B", "camera", {"VR5.02.02.51.00"});
    known.setHasFirmwareInfo(true);
    auto noCard = updatetest::connectedDevice("C", "msc", {"VR4.01.01.00.00"});
    noCard.setFWUpdateRequiresCard(true);
    auto send = [&](std::vector<KXMessageBus::DeviceService::KXDeviceInfo> list) {
        KXConnectedDevicesMsg devices;
        for (auto& d : list) devices.addDevice(d);
        // One call stands for one complete device list; a device that is not in it counts as
        // disconnected.
        controller->CheckForFirmwareUpdateAvailable(devices);
    };
    auto warnings = [&](const std::string& id) {
        size_t n = 0;
        for (const auto& m : log.messages())
            if (m.find("Device " + id + " is missing firmware info") != std::string::npos) ++n;
        return n;
    };
    // Five equal lists in a row must give one warning for each of the two devices, not five.
    for (int i = 0; i < 5; ++i) send({known, noCard});
    EXPECT_EQ(warnings("B"), 1u);
    EXPECT_EQ(warnings("C"), 1u);
    // Another reason for the same device warns again, once.
    known.cardInfo().setCapacityMB(32.0);
    // The new card capacity of B makes this first list warn; the equal second one must stay quiet.
    // C has not changed and stays at one.
    send({known, noCard});
    send({known, noCard});
    EXPECT_EQ(warnings("B"), 2u);
    EXPECT_EQ(warnings("C"), 1u);
    // A device that left the list warns again when it comes back.
    send({known});
    // C was absent from the list before this one, so its count goes from 1 to 2. B was in both and
    // unchanged, and stays at 2.
    send({known, noCard});
    EXPECT_EQ(warnings("B"), 2u);
    EXPECT_EQ(warnings("C"), 2u);
}

TEST_F(FirmwareController, NewerFirmwareComesWithTheCataloguesTextsAndTheWayToInstallIt) {
    make();
    load({{"VR2", "08.12.71", fake.url("/fw/a.zip"), "x"},
          {"VR3.01", "03.03", fake.url("/fw/b.zip"), "x"},
          {"VR3.10", "03.10", fake.url("/fw/c.zip"), "x", {"en"}, true},
          {"VR4.01", "01.01.00", fake.url("/fw/d.zip"), "x"},
          {"QGS.01", "01.01.00", fake.url("/fw/e.zip"), "x"}});
    // One row per way to install. The installed version matters as well as the model: VR3.10 at
    // 02.05 goes to a web page, at 03.02 to a card swap. PTP wins over the web page for the same
    // VR2 version. The QGS.05 camera has to find the QGS.01 entry, the sole QGS one in the
    // catalogue.
    struct Case {
        const char* version;
        bool ptp;
        const char* type;
        const char* page;  // nullptr: no "UpdateURL"
    } const cases[] = {
        {"VR2.08.12.70", false, "update_via_website", "/pageA"},
        {"VR3.01.03.02", false, "update_via_website", "/pageB"},
        {"VR3.10.02.05", false, "update_via_website", "/pageC"},
        {"VR3.10.03.02", false, "update_via_card_swap", nullptr},
        {"VR4.01.01.00.00", false, "update_via_card_swap", nullptr},
        {"QGS.05.01.00.00", false, "update_via_ptp", nullptr},
        {"VR2.08.12.70", true, "update_via_ptp", nullptr},
    };
    for (const Case& c : cases) {
        // The catalogue is loaded once before the loop, so the check has it at hand and does not
        // wait.
        const auto records = checkNow({c.version}, c.ptp);
        ASSERT_EQ(records.size(), 1u) << c.version;
        const KXFirmwareInfoMsg& r = records[0];
        const KXCameraVersion v = parsed(c.version);
        // The same lookup by model supplies the expected latest version, so the table need not
        // repeat it.
        const KXFirmwareInfo* entry = controller->catalog()->FindEntry(v);
        ASSERT_NE(entry, nullptr) << c.version;
        EXPECT_TRUE(r.getHasUpdate()) << c.version;
        EXPECT_EQ(r.getCurrentFirmwareVersion(), v.GetVersionNumberString());
        EXPECT_EQ(r.getLatestFirmwareVersion(), entry->LatestFirmwareVersion);
        // VR3.10 is the one entry that was listed as critical above.
        EXPECT_EQ(r.getIsCritical(), v.GetModelCode() == "VR3.10") << c.version;
        EXPECT_FALSE(r.getIsDownloaded());
        // The served notes carry the model code, so notes taken from another entry would show.
        EXPECT_EQ(r.getReleaseNotes(), "<p>notes " + v.GetModelCode() + "</p>");
        EXPECT_EQ(r.getLicense(), "<p>license</p>");
        EXPECT_EQ(r.getReleaseDate(), "2024-05-01");
        EXPECT_DOUBLE_EQ(r.getInstallFootprint(), 12.5);
        EXPECT_EQ(r.getUpdateType(), c.type) << c.version;
        // Asks whether the field is present at all, which an empty address would not tell.
        EXPECT_EQ(r.hasUpdateURL(), c.page != nullptr) << c.version;
        if (c.page) {
            EXPECT_EQ(r.getUpdateURL(), fake.url(c.page));
        }
    }
}

// Guards against comparing with another model's entry. VR5.02 at 02.10.00 is ahead of its own
// 02.09.99, yet would look outdated against the 02.10.01 of VR5.03.
TEST_F(FirmwareController, ComparesTheCameraWithTheCataloguesNewestVersionOfItsModel) {
    make();
    // VR6.01's entry gives no version: no newest firmware, so nothing to offer or fetch.
    load({vr5("02.09.99"), {"VR5.03", "02.10.01", fake.url("/fw/x.zip"), "x"},
          {"VR6.01", "", fake.url("/fw/y.zip"), "x"}});
    struct Case {
        const char* camera;
        bool newer;
    } const cases[] = {
        {"VR5.02.02.10.00", false}, {"VR5.03.02.10.00", true}, {"VR5.03.02.10.01", false},
        {"VR5.03.02.09.99", true},  {"VR6.01.01.00.00", false}, {"unknown", false},
    };
    // A version that names no model in the catalogue, like "unknown", has nothing newer, and
    // neither has a camera that runs exactly the listed version.
    for (const Case& c : cases) EXPECT_EQ(controller->IsNewerFirmwareAvailable(parsed(c.camera)), c.newer) << c.camera;

    // The same version: one record, no update, current = latest.
    const auto records = checkNow({"VR5.02.02.09.99", "VR6.01.01.00.00"});
    // The records keep the order of the version texts, so index 1 is the VR6.01 camera.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_FALSE(records[0].getHasUpdate());
    EXPECT_EQ(records[0].getLatestFirmwareVersion(), "02.09.99");
    EXPECT_FALSE(records[1].getHasUpdate());
    // With no newest version in the catalogue the record repeats the camera's own number.
    EXPECT_EQ(records[1].getLatestFirmwareVersion(), "01.00.00");
    // The return code is the one sign of this refusal: no report is published and the server is
    // not asked, neither by HEAD nor by GET.
    EXPECT_EQ(controller->DownloadNewFirmware(parsed("VR6.01.01.00.00"))->GetCode(), -1);
    EXPECT_TRUE(downloaded().empty());
    EXPECT_EQ(requestsFor("HEAD", "/fw/y.zip") + requestsFor("GET", "/fw/y.zip"), 0u);
}

TEST_F(FirmwareController, DebugSettingsForceUpdatesAndMoveTheCatalogue) {
    // This catalogue lists the very version the camera runs, so an update can be offered through
    // the force flag alone.
    fake.route("GET", "/other/catalog", kztest::HttpsFakeAnswer(200, updatetest::catalogJson({vr5("02.51.00")})));
    debugFile(R"({"FirmwareCatalogURL": ")" + fake.url("/other/catalog") +
              R"(", "FirmwareForceUpdate": "True", "FirmwareForceCriticalUpdate": "true"})");
    // The settings must be read before the load, or the catalogue would be fetched from the
    // configured address.
    make().ReadDebugSettings();
    controller->LoadCatalog();
    ASSERT_NE(controller->catalog(), nullptr);
    EXPECT_EQ(requestsFor("GET", updatetest::kCatalogPath), 0u);
    // Both spellings, "True" and "true", switch a flag on; "yes" further down does not.
    const auto records = checkNow({"VR5.02.02.51.00"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].getHasUpdate());
    EXPECT_TRUE(records[0].getIsCritical());

    // Without the flags the same camera is current; an address that is not https is ignored.
    debugFile(R"({"FirmwareCatalogURL": "http://127.0.0.1/other", "FirmwareForceUpdate": "yes"})");
    // Reading again replaces the earlier settings: the critical flag is missing from the new file
    // and has to fall back to off. The catalogue loaded before is still in use.
    controller->ReadDebugSettings();
    const auto again = checkNow({"VR5.02.02.51.00"});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_FALSE(again[0].getHasUpdate());
    EXPECT_FALSE(again[0].getIsCritical());
}

TEST_F(FirmwareController, TheCatalogueIsLocalisedAtLoadAndOnEveryLanguageChange) {
    for (const char* language : {"de", "en"}) {
        // In these addresses the dots of model and version become underscores: VR5.02 at 02.60.00
        // in German ends in /VR5_02/02_60_00/de.
        const std::string tail = std::string("/VR5_02/02_60_00/") + language;
        const std::string text = language[0] == 'd' ? "Deutsch" : "English";
        fake.route("GET", "/v2/firmware/release-notes" + tail,
                   kztest::HttpsFakeAnswer(200, "{\"release_html\": \"notes " + text + "\"}"));
        fake.route("GET", "/v2/firmware/license" + tail,
                   kztest::HttpsFakeAnswer(200, "{\"license_html\": \"license " + text + "\"}"));
    }
    // The language is remembered although there is no catalogue, and the load below then fetches
    // the German texts.
    make().SetReleaseNoteLanguage("de");  // no catalogue yet: nothing to fetch
    CatalogCamera camera = vr5();
    // Both languages have to be listed for the entry, as the test switches between them.
    camera.languages = {"en", "de"};
    load({camera});
    // Holding this pointer plays a reader that is still busy with the old catalogue during the
    // change.
    const std::shared_ptr<const FirmwareCatalog> german = controller->catalog();
    EXPECT_EQ(german->entries().at("VR5.02").ReleaseNotes, "notes Deutsch");
    EXPECT_EQ(german->entries().at("VR5.02").License, "license Deutsch");

    // The new texts are in place when the call returns, so the next line can read them without
    // waiting.
    controller->SetReleaseNoteLanguage("en");
    EXPECT_EQ(controller->catalog()->entries().at("VR5.02").ReleaseNotes, "notes English");
    // A reader's catalogue is never changed under it: the localised one replaced it.
    EXPECT_EQ(german->entries().at("VR5.02").ReleaseNotes, "notes Deutsch");

    // A catalogue checked less than a day ago is not fetched again, but the devices are asked for.
    controller->LoadCatalog();
    EXPECT_EQ(requestsFor("GET", updatetest::kCatalogPath), 1u);
    // LoadCatalog ran twice, once in load and once just above, and both runs asked for the devices
    // though one of them fetched nothing.
    EXPECT_EQ(delegate.ofType("Device::KXAllDevicesRequestMsg").size(), 2u);
    const std::string checked = newUserSettings()->ValueForKeyString("LastFirmwareCatalogCheckTime");
    // The check time is stored as text of a fixed length and has to be readable as a date again,
    // since the once-a-day rule depends on it.
    EXPECT_EQ(checked.size(), 27u) << checked;
    EXPECT_NE(isoDateTimeSeconds(checked), 0) << checked;
}

TEST_F(FirmwareController, AGoodPackageIsUnpackedIntoItsVersionFolderOnce) {
    make();
    load({[&] {
        CatalogCamera c = vr5();
        for (char& ch : c.sha1) ch = static_cast<char>(toupper(ch));  // case does not matter
        return c;
    }()});
    fake.route("GET", kPackagePath, kztest::HttpsFakeAnswer(200, package));
    const KXCameraVersion camera = parsed("VR5.02.02.51.00");
    // The whole download runs on this thread, so report and files can be checked as soon as it
    // returns.
    ASSERT_EQ(controller->DownloadNewFirmware(camera)->GetCode(), 0);

    const auto reports = downloaded();
    ASSERT_EQ(reports.size(), 1u);
    // The report names the version that was fetched, 02.60.00, not the 02.51.00 the camera runs.
    EXPECT_EQ(reports[0].getFirmwareVersion(), "VR5.02.02.60.00");
    EXPECT_EQ(reports[0].getError(), 0);
    const std::string version = firmwareRoot + "/VR5.02/02.60.00";
    // unzip -l names what the folder now holds (no folders are made: docs/ lands at the top).
    kztest::writeFile(dir.file("package.zip"), package);
    const kztest::CommandResult listing = kztest::runCommand({"unzip", "-l", dir.file("package.zip")});
    ASSERT_EQ(listing.exitCode, 0) << listing.output;
    EXPECT_NE(listing.output.find("VR5_02.bin"), std::string::npos);
    EXPECT_NE(listing.output.find("docs/readme.txt"), std::string::npos);
    // An exact match, which also shows that the partial folder and the package in it are gone
    // after a good unpack.
    EXPECT_EQ(treeOf(version), (std::set<std::string>{"VR5_02.bin", "readme.txt"}));
    EXPECT_EQ(kztest::readFile(version + "/VR5_02.bin"), std::string(3000, 'f'));
    EXPECT_TRUE(controller->IsFirmwareDownloaded(parsed("VR5.02.02.60.00")));

    // A second camera of the model and version: nothing fetched, nothing published.
    ASSERT_EQ(controller->DownloadNewFirmware(camera)->GetCode(), 0);
    EXPECT_EQ(requestsFor("GET", kPackagePath), 1u);
    // Has to come before checkNow, which clears the recorded messages.
    EXPECT_EQ(downloaded().size(), 1u);
    // Its check says so and queues nothing.
    const auto records = checkNow({"VR5.02.02.51.00"});
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].getIsDownloaded());
    // The catalogue's entry records it too.
    EXPECT_TRUE(controller->catalog()->FindEntry(camera)->IsDownloaded);
}

// A check waiting for the catalogue goes on waiting when the internet drops,
// and answers with the catalogue once it comes.
TEST_F(FirmwareController, ACheckWaitsForTheCatalogueThroughALostConnection) {
    make();
    // Needed for the wait: with no connection and no catalogue the check would give its second
    // answer at once.
    controller->setInternetConnected(true);
    std::vector<KXFirmwareInfoMsg> records;
    // The check blocks, so it gets its own thread. The records are written there and read here
    // after the join, which keeps the two accesses apart.
    std::thread check([&] { records = checkNow({"VR5.02.02.51.00"}); });
    // The first answer shows that the check is under way, so the connection drops during its wait
    // and not before it.
    ASSERT_TRUE(kztest::eventually([&] { return dataFor("cam").size() == 1; }, 10000));
    controller->setInternetConnected(false);
    // Time in which a check woken by the lost connection would publish its second answer.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(dataFor("cam").size(), 1u) << "still waiting";
    // Loading from this thread is what lets the waiting check finish.
    load({vr5()});
    check.join();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(records[0].getHasUpdate());
    EXPECT_EQ(records[0].getLatestFirmwareVersion(), "02.60.00");
}

TEST_F(FirmwareController, PackagesThatCannotBeTrustedOrStoredAreReportedAndNotKept) {
    // Each case spoils one step of a download. The published error and the returned code are
    // separate numbers: 60002 goes with 30011 when a transfer breaks and with 30010 when the
    // address gives no usable file name.
    struct Case {
        const char* what;
        std::function<void(CatalogCamera&)> catalogue;
        std::function<void()> serve;
        uint64_t freeSpace;  // 0: plenty
        int32_t error;       // published "error"; -1 for nothing published
        int32_t result;
        bool packageKept;
    };
    const uint64_t n = package.size();
    const auto good = [&] { fake.route("GET", kPackagePath, kztest::HttpsFakeAnswer(200, package)); };
    // A null catalogue function leaves the good entry as it is. The rows follow the steps of a
    // download: free space, transfer, size and digest, unpacking, then addresses that are refused.
    // The "no zip" row carries the right digest for its bytes, so it gets past that check and
    // fails in the unpacking, where the package stays.
    const std::vector<Case> cases = {
        {"2.2 times the package is not free", nullptr, good, n * 22 / 10 - 1, 60001, 30015, false},
        {"the server fails the transfer", nullptr,
         [&] {
             // HEAD succeeds here, so it is the GET that fails.
             fake.route("HEAD", kPackagePath, kztest::HttpsFakeAnswer(200, package));
             fake.route("GET", kPackagePath, kztest::HttpsFakeAnswer(500, "oops"));
         },
         0, 60002, 30011, false},
        {"the transfer is cut", nullptr,
         [&] {
             kztest::HttpsFakeAnswer cut(200, package);
             // The connection ends after 100 bytes of the package. What arrived stays in the
             // partial folder, unlike after the 500 answer above.
             cut.cutAfter = 100;
             fake.route("GET", kPackagePath, cut);
         },
         0, 60002, 30011, true},
        {"the size differs from the server's", nullptr,
         [&] {
             // HEAD announces 5 bytes more than GET delivers. The digest still matches, so the
             // size alone has to stop the package.
             fake.route("HEAD", kPackagePath, kztest::HttpsFakeAnswer(200, package + "extra"));
             fake.route("GET", kPackagePath, kztest::HttpsFakeAnswer(200, package));
         },
         0, 60003, 30051, false},
        {"the digest differs", [](CatalogCamera& c) { c.sha1 = std::string(40, '0'); }, good, 0, 60003, 30051, false},
        {"the catalogue gives no digest", [](CatalogCamera& c) { c.sha1.clear(); }, good, 0, 60003, 30051, false},
        {"the package is no zip", [&](CatalogCamera& c) { c.sha1 = updatetest::sha1sumOf("no zip"); },
         [&] { fake.route("GET", kPackagePath, kztest::HttpsFakeAnswer(200, "no zip")); }, 0, 60004, -1, true},
        {"the address names no plain file", [&](CatalogCamera& c) { c.url = fake.url("/fw/"); }, good, 0, 60002,
         30010, false},
        {"the file name is not plain", [&](CatalogCamera& c) { c.url = fake.url("/fw/a%20b.zip"); }, good, 0, 60002,
         30010, false},
        {"the address is not https", [&](CatalogCamera& c) { c.url = "http://127.0.0.1/fw/a.zip"; }, good, 0, -1,
         30011, false},
        {"the server does not have it", nullptr, [] {}, 0, -1, 30016, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Files, routes, requests and messages of the case before would otherwise answer for this
        // one, for example a package left in partial.
        fs::remove_all(firmwareRoot);
        fake.clearRoutes();
        fake.clearRequests();
        delegate.clear();
        freeSpace = c.freeSpace ? c.freeSpace : uint64_t(1) << 40;
        make();
        CatalogCamera camera = vr5();
        // The entry is changed before the load, because the controller works from the catalogue it
        // has loaded.
        if (c.catalogue) c.catalogue(camera);
        load({camera});
        c.serve();
        const KXReturnCode rc = controller->DownloadNewFirmware(parsed("VR5.02.02.51.00"));
        EXPECT_EQ(rc->GetCode(), c.result) << rc->toString();
        const auto reports = downloaded();
        if (c.error < 0) {
            EXPECT_TRUE(reports.empty());
        } else {
            ASSERT_EQ(reports.size(), 1u);
            EXPECT_EQ(reports[0].getError(), c.error);
            // A failed download still names the version it was for.
            EXPECT_EQ(reports[0].getFirmwareVersion(), "VR5.02.02.60.00");
        }
        const std::string partial = firmwareRoot + "/VR5.02/02.60.00/partial/VR5_02_02_60_00.zip";
        EXPECT_EQ(fs::exists(partial), c.packageKept);
        // A package that lies in partial does not make its version count as downloaded.
        EXPECT_FALSE(controller->IsFirmwareDownloaded(parsed("VR5.02.02.60.00")));
        // Nothing but the firmware folder's own layout was made.
        for (const std::string& path : treeOf(firmwareRoot))
            EXPECT_TRUE(path == "VR5.02" || path == "VR5.02/02.60.00" || path == "VR5.02/02.60.00/partial" ||
                        path == "VR5.02/02.60.00/partial/VR5_02_02_60_00.zip")
                << path;
    }
    // The space check's margin: just over 2.2 times passes.
    fs::remove_all(firmwareRoot);
    fake.clearRoutes();
    delegate.clear();
    // The division rounds down, so adding 2 lands above the limit whatever the size. For 1003
    // bytes the limit is 2206.6: the refused case has 2206 - 1 = 2205 and this one 2206 + 2 =
    // 2208.
    freeSpace = n * 22 / 10 + 2;
    make();
    load({vr5()});
    good();
    EXPECT_EQ(controller->DownloadNewFirmware(parsed("VR5.02.02.51.00"))->GetCode(), 0);
}

TEST_F(FirmwareController, APackageWritesNothingOutsideItsVersionFolder) {
    const std::string outside = dir.file("outside");
    fs::create_directories(outside);
    // The entries climb out by one and by two folders, name an absolute path, and go through a
    // link to the outside folder. An ordinary firmware file comes last.
    const std::string evil = updatetest::makeRawZip({{"../escape.txt", "up"},
                                                     {"../../escape2.txt", "up"},
                                                     {outside + "/absolute.txt", "abs"},
                                                     {"link", "->" + outside},
                                                     {"link/through-link.txt", "via link"},
                                                     {"VR5_02.bin", "firmware"}});
    ASSERT_FALSE(evil.empty());
    make();
    CatalogCamera camera = vr5();
    // The digest fits this package, so the download gets as far as unpacking it.
    camera.sha1 = updatetest::sha1sumOf(evil);
    load({camera});
    fake.route("GET", kPackagePath, kztest::HttpsFakeAnswer(200, evil));
    // Taken after the catalogue load, so what is new below comes from the download.
    const std::set<std::string> before = treeOf(dir.path());
    controller->DownloadNewFirmware(parsed("VR5.02.02.51.00"));

    const std::string version = "data/Kavex/Firmware/VR5.02/02.60.00";
    for (const std::string& path : treeOf(dir.path()))
        if (!before.count(path)) {
            // A new path must lie under the version folder or be one of the folders leading to it,
            // such as data/Kavex/Firmware/VR5.02; the second test covers those by looking for the
            // path at the start of the version folder's.
            EXPECT_TRUE(path.rfind("data/Kavex/Firmware", 0) == 0 &&
                        (path.rfind(version, 0) == 0 || version.rfind(path, 0) == 0))
                << path;
        }
    EXPECT_TRUE(treeOf(outside).empty());
    // The ordinary entry is still unpacked, even after the ones before it.
    EXPECT_EQ(kztest::readFile(dir.file(version + "/VR5_02.bin")), "firmware");
}

TEST_F(FirmwareController, AQuitDuringADownloadReportsItAndDropsTheQueuedOnes) {
    // Must precede make(). At 120 seconds it is longer than the server's 60 second pause, so the
    // slow transfer is not given up for lack of speed.
    config.transfer.lowSpeedTimeSeconds = 120;  // the stalled transfer ends by the quit only
    make();
    load({vr5(), {"VR6.01", "03.00.00", fake.url("/fw/VR6_01.zip"), "x"}});
    kztest::HttpsFakeAnswer slow(200, package);
    // The server sends 100 bytes and then goes quiet, which holds the first download in the middle
    // of its transfer.
    slow.pauseAfter = 100;
    slow.pauseMs = 60000;
    fake.route("GET", kPackagePath, slow);
    fake.route("GET", "/fw/VR6_01.zip", kztest::HttpsFakeAnswer(200, package));
    controller->Start();
    KXConnectedDevicesMsg devices;
    devices.addDevice(updatetest::connectedDevice("A", "camera", {"VR5.02.02.51.00"}));
    devices.addDevice(updatetest::connectedDevice("B", "camera", {"VR6.01.02.00.00"}));
    controller->CheckForFirmwareUpdateAvailable(devices);
    // One GET means that the first download is running; two answers for B mean that its check is
    // done while that download still blocks the queue.
    ASSERT_TRUE(kztest::eventually([&] { return requestsFor("GET", kPackagePath) == 1 && dataFor("B").size() == 2; },
                                   15000));

    controller->Stop();
    const auto reports = downloaded();
    // The interrupted download is reported as a failed transfer; the queued one for VR6.01 ends
    // without a report or a request.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].getFirmwareVersion(), "VR5.02.02.60.00");
    EXPECT_EQ(reports[0].getError(), 60002);
    EXPECT_EQ(requestsFor("GET", "/fw/VR6_01.zip") + requestsFor("HEAD", "/fw/VR6_01.zip"), 0u);
}

TEST_F(FirmwareController, TheStartUpCleanupKeepsTheNewestVersionOfEachModel) {
    const std::string outside = dir.file("outside");
    // The folders cover what may go and what must stay: older versions, partial folders at both
    // levels, a folder that is no version (mine), a model with a single version, and a folder that
    // is no model (FILES).
    for (const char* folder :
         {"VR5.02/05.00.00", "VR5.02/10.01.00", "VR5.02/01.00.00/partial", "VR5.02/partial", "VR5.02/mine",
          "VR6.01/02.00.00", "FILES"})
        fs::create_directories(firmwareRoot + "/" + folder);
    for (const char* file : {"VR5.02/05.00.00/fw.bin", "VR5.02/10.01.00/fw.bin",
                                    "VR5.02/01.00.00/partial/fw.zip", "VR5.02/mine/keep.txt",
                                    "VR6.01/02.00.00/fw.bin", "FILES/a.txt"})
        ASSERT_TRUE(kztest::writeFile(firmwareRoot + "/" + file, "x"));
    fs::create_directories(outside + "/01.00.00");
    fs::create_directories(outside + "/02.00.00");
    ASSERT_TRUE(kztest::writeFile(outside + "/01.00.00/fw.bin", "x"));
    // Outside holds two version folders, so a cleanup that followed this link would take the older
    // one for outdated and delete it.
    fs::create_directory_symlink(outside, firmwareRoot + "/LINKED");
    // This link is named like an old version of VR5.02. The link itself and the folder it points
    // to must both survive.
    fs::create_directory_symlink(outside + "/01.00.00", firmwareRoot + "/VR5.02/03.00.00");

    // Runs without a controller and is not told the folder; it finds it through the data folder
    // set in SetUp.
    FirmwareCleanupThread cleanup;
    ASSERT_EQ(cleanup.start(nullptr), 0);
    // The tree may be compared only after the thread has ended.
    cleanup.join();

    // 10.01.00 stays as the newest and 05.00.00 goes. 01.00.00 goes together with the partial
    // folder inside it.
    EXPECT_EQ(treeOf(firmwareRoot),
              (std::set<std::string>{"VR5.02", "VR5.02/10.01.00", "VR5.02/10.01.00/fw.bin", "VR5.02/mine",
                                     "VR5.02/mine/keep.txt", "VR5.02/03.00.00", "VR6.01", "VR6.01/02.00.00",
                                     "VR6.01/02.00.00/fw.bin", "FILES", "FILES/a.txt", "LINKED"}));
    EXPECT_EQ(treeOf(outside), (std::set<std::string>{"01.00.00", "01.00.00/fw.bin", "02.00.00"}));
}

}  // namespace
