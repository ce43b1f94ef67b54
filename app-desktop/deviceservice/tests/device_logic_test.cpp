// The device logic in this process on a real broker: a card mounted through the
// scripted device events, offloaded into a folder of the test, with the
// messages checked as the broker delivers them.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/device_service_bus_client.h"
#include "app-desktop/deviceservice/fakes/fake_dfu_manager.h"
#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/fakes/scripted_device_events.h"
#include "app-desktop/mediaservice/zemi/zemi.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"
#include "testsupport/mqtt_observer.h"
#include "service_options.h"
#include "testsupport/testsupport.h"

using KavexDevice::ScriptedDeviceEventSource;

namespace {

// The exit code is dropped, so a failing command shows only as unexpected output. Paths are put
// between single quotes by the callers and must not contain one.
std::string sh(const std::string& command) { return kztest::runCommand({"sh", "-c", command}).output; }

// Free space and volume presence under the test's control.
class SteeredFiles : public KavexFileManager_Win {
public:
    // A negative forced value means the real free space; zero is a forced value too and stands for
    // a full disk.
    uint64_t freeSpace(const KavexFileURI& uri) const override {
        const int64_t forced = forcedFree.load();
        return forced >= 0 ? static_cast<uint64_t>(forced) : KavexFileManager_Win::freeSpace(uri);
    }
    // The flag can only take a volume away; with it unset, the real check still decides.
    bool VolumeExists(const KavexFileURI& uri) const override {
        return !volumeGone.load() && KavexFileManager_Win::VolumeExists(uri);
    }
    // Atomic because a test changes these while the service is running.
    std::atomic<int64_t> forcedFree{-1};
    std::atomic<bool> volumeGone{false};
};

// One jq answer over a message's text (its trailing NUL dropped), without the line end.
std::string field(std::string json, const std::string& filter) { return kztest::jq(std::move(json), filter); }

// One device service over a broker of its own, with a folder as the card and an observer that both
// publishes commands and collects the answers. A test first puts files on the card, then calls
// mountCard, which waits for them to be listed, then offloads and checks messages and folders.
// Files changed after mountCard differ from the listing, which some tests use on purpose.
struct LogicService {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    std::string offload = dir.file("Offload");
    std::string card = dir.file("card");
    FakeDfuManager dfu;
    devtest::InstalledDfu installedDfu{&dfu};
    KavexMtp::FakePtpResponder fakeCamera;
    std::shared_ptr<KavexMtp::FakeUsbDeviceSource> usb = std::make_shared<KavexMtp::FakeUsbDeviceSource>();
    // Borrowed pointers, filled through the addresses handed over in the constructor and not
    // deleted here.
    ScriptedDeviceEventSource* events = nullptr;
    KavexDeviceService::DeviceLogicController* logic = nullptr;
    // Shared with the logic's options, so a test can change free space and volume presence between
    // two offloads.
    std::shared_ptr<SteeredFiles> files = std::make_shared<SteeredFiles>();
    std::atomic<bool> hevc{true};
    // The client holds a plain pointer to the bus and therefore has to go first; the destructor
    // resets it by hand.
    std::unique_ptr<KXMsgBus> bus;
    std::unique_ptr<DeviceServiceMsgBusClient> client;
    std::unique_ptr<kztest::MqttObserver> observer;

    LogicService() {
        sh("mkdir -p '" + offload + "' '" + card + "/MISC' '" + card + "/DCIM/100KAVX'");
        // The serial number C7 gives the device id KXIDC7 that the helpers use by default.
        kztest::writeFile(card + "/MISC/version.txt",
                          "{\"camera type\":\"VIRO5\",\"firmware version\":\"VR4.02.05.00.00\",\"camera serial number\":\"C7\"}");
        KXUserSettings settings = newUserSettings();
        // The destination is stored before the client is built, so that the first offload already
        // finds it.
        settings->SetValueForKey("OffloadDirectoryURI", offload);
        settings->Synchronize();
        // Subscribed before the service connects, so its first messages are not missed. Of the
        // status topics only connectedDevices is collected; waiting for another one here would run
        // into the timeout.
        observer = std::make_unique<kztest::MqttObserver>(
            broker.port(), std::vector<std::string>{"kavex/device/event/#", "kavex/media/#", "kavex/alert/#",
                                                    "kavex/device/status/connectedDevices"});
        EXPECT_TRUE(observer->ok());
        DeviceServiceOptions options = devtest::fakeDeviceOptions(fakeCamera, usb, &events);
        KavexDeviceService::DeviceLogicOptions logicOptions;
        logicOptions.database.databasePath = makeFileURI(dir.file("Devices.db"));
        logicOptions.files = files;
        // The flag is read at each call of the probe, so a test may still change it after the
        // service is built.
        logicOptions.hevcProbe = [this] { return hevc.load(); };
        // This changes the options and therefore has to come before they are moved into the client
        // below.
        devtest::useDeviceLogic(options, logicOptions, &logic);
        bus = std::make_unique<KXMsgBus>("device", "127.0.0.1", broker.port());
        client = std::make_unique<DeviceServiceMsgBusClient>(bus.get(), std::move(options));
        EXPECT_EQ(bus->connect(), 0);
    }
    // Order matters: device events stop first so that none starts new work, then the bus is
    // disconnected, then the client that uses it is destroyed, and then the firmware fake is
    // waited for, while the members they use still exist.
    ~LogicService() {
        if (client) client->stopEvents();
        bus->disconnect();
        client.reset();
        dfu.waitIdle();
        // The check is needed because the unset value is -1, and kill with -1 signals every
        // process the user may signal. The waitpid reaps the child so that no zombie stays behind.
        if (mediaPid > 0) {
            kill(mediaPid, SIGKILL);
            int status = 0;
            waitpid(mediaPid, &status, 0);
        }
    }
    // The media service on the same broker, its library (and trash) in a folder of the test, which
    // is its home too: the offload folder lies inside it, as the user's own does.
    pid_t mediaPid = -1;
    // The database's place below XDG_DATA_HOME, which startMediaService points at the mediadata
    // folder.
    std::string library() const { return dir.file("mediadata") + "/Kavex/Databases/media.db"; }
    // Starts the program with changed variables by changing this process's own environment for the
    // moment of the spawn. Call it before the offload, so that the library service is listening
    // when the adds are published.
    void startMediaService(const char* program) {
        std::vector<std::pair<std::string, std::string>> saved;
        for (const auto& [name, value] : {std::pair<const char*, std::string>{"XDG_DATA_HOME", dir.file("mediadata")},
                                          {"HOME", dir.path()}}) {
            const char* old = getenv(name);
            // A variable that is not set is saved as empty text, which the restoring loop below
            // turns back into unset.
            saved.emplace_back(name, old ? old : "");
            setenv(name, value.c_str(), 1);
        }
        // Subscribed before the program starts, since a ready message sent earlier would be lost.
        kztest::MqttObserver ready(broker.port(), {"kavex/media/command/ready"});
        const std::string port = std::to_string(broker.port());
        // posix_spawn takes pointers to non-const char and a null at the end of the list; the
        // port's text is a named variable so that its pointer stays valid during the call.
        std::vector<char*> argv = {const_cast<char*>(program), const_cast<char*>(port.c_str()), nullptr};
        EXPECT_EQ(posix_spawn(&mediaPid, program, nullptr, nullptr, argv.data(), environ), 0);
        // The child has its own copy of the environment by now, so the old values can be put back
        // at once.
        for (const auto& [name, value] : saved) {
            if (value.empty())
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        EXPECT_TRUE(ready.waitForTopic("kavex/media/command/ready", nullptr, 20000));
    }
    // The SQL stands between double quotes for the shell, so its literals use single quotes.
    // Errors are hidden and give an empty result, which lets a caller poll before the database or
    // its tables exist. A result keeps its line end: a count of one reads "1\n".
    std::string query(const std::string& sql) { return sh("sqlite3 '" + library() + "' \"" + sql + "\" 2>/dev/null"); }
    // The update service's answer for a connected camera: the devices' rules then apply.
    void offerFirmware(const std::string& id = "KXIDC7") {
        // Current and latest version are the same and HasUpdate is false, so the answer leaves no
        // update to carry out.
        pub("kavex/device/status/firmwareDataInfo",
            "{\"msgGUID\":\"Device::KXFirmwareDataMsg\",\"DeviceId\":\"" + id + "\",\"DeviceIsPTP\":false,"
            "\"FirmwareArray\":[{\"HasUpdate\":false,\"IsDownloaded\":false,\"CurrentFirmwareVersion\":\"02.05.00\","
            "\"LatestFirmwareVersion\":\"02.05.00\",\"IsCritical\":false}]}");
    }
    // Connected-devices records of the camera published since the observer was cleared, as jq reads them.
    std::vector<std::string> cameraRecords(const std::string& id = "KXIDC7") {
        std::vector<std::string> out;
        // Each record becomes the state and the import count, such as "Ready 2". The question
        // marks in the filter let a status without DeviceArray, or a CardInfo that does not parse,
        // pass without an error.
        for (auto& m : observer->messages())
            if (m.topic == "kavex/device/status/connectedDevices")
                for (const std::string& r : {field(m.bytes, ".DeviceArray[]? | select(.DeviceId == \"" + id +
                                                                "\") | [.DeviceState, (.CardInfo | fromjson? | "
                                                                ".FilesForImport)] | map(tostring) | join(\" \")")})
                    if (!r.empty()) out.push_back(r);
        return out;
    }
    void pub(const std::string& topic, const std::string& payload) {
        EXPECT_TRUE(observer->publish(topic, payload));
    }
    // Mounts the card and waits until its machine is Ready with every file listed.
    void mountCard(const std::string& id = "KXIDC7") {
        // Only the default card is mounted here. For another id the test pushes the device event
        // itself beforehand, and this function then just waits for that camera.
        if (id == "KXIDC7") events->push(ScriptedDeviceEventSource::mount(card));
        pub("kavex/device/command/uiready", "");
        // A failed ASSERT in a helper returns from the helper only; the test itself goes on and
        // fails at its later checks.
        ASSERT_TRUE(kztest::eventually([&] {
            bool ready = false;
            // The machine is looked up and read inside Execute, and the result is taken from a
            // local variable right after, so this relies on Execute having run the function before
            // it returns.
            logic->Execute([&] {
                // Until the device event has been handled there is no machine, and the null result
                // simply counts as not ready.
                auto m = logic->StateController()->FindCameraMachine(id);
                ready = m && m->GetDeviceState() == KavexDeviceService::DeviceState::Ready && m->m_contentCatalogComplete;
            });
            return ready;
        }, 20000));
    }
    // Counts the topic's messages since the observer was last cleared, not since this call. On a
    // timeout it returns what has arrived, perhaps nothing, and it may return more than asked for,
    // so callers check the size before indexing.
    std::vector<kztest::ObservedMessage> waitTopic(const std::string& topic, size_t count, int timeoutMs = 30000) {
        std::vector<kztest::ObservedMessage> all = observer->waitFor(
            [&](const std::vector<kztest::ObservedMessage>& m) {
                return static_cast<size_t>(std::count_if(m.begin(), m.end(),
                                                         [&](const kztest::ObservedMessage& x) { return x.topic == topic; })) >= count;
            },
            timeoutMs);
        std::vector<kztest::ObservedMessage> out;
        for (auto& m : all)
            if (m.topic == topic) out.push_back(m);
        return out;
    }
    // finishedSoFar is the number of offloadFinished messages already collected. A second offload
    // passes 1: it waits for two messages and returns the one at index 1. After the observer is
    // cleared the count starts at 0 again. If the message does not come, the result is empty text.
    std::string offloadAndWait(size_t finishedSoFar = 0, const std::string& id = "KXIDC7") {
        pub("kavex/device/command/offload", "{\"msgGUID\":\"Device::KXOffloadAllMsg\",\"DeviceId\":\"" + id + "\"}");
        auto done = waitTopic("kavex/device/event/offloadFinished", finishedSoFar + 1);
        EXPECT_GT(done.size(), finishedSoFar);
        return done.size() > finishedSoFar ? done[finishedSoFar].bytes : std::string();
    }
    // One line per file with its path below the offload folder, a blank and its size. Sorting by
    // byte values makes two listings comparable whatever the locale.
    std::string tree() { return sh("cd '" + offload + "' && find . -type f -printf '%P %s\\n' | LC_ALL=C sort"); }
};

// A picture of one plain colour; different colours give different bytes, so photos can be told
// apart by their hash.
void jpeg(const std::string& path, const std::string& colour) {
    kztest::CommandResult r = kztest::runCommand({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                  "color=c=" + colour + ":s=32x24", "-frames:v", "1", path});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// Fifteen of these files are to be offloaded: three and four numbered photos, one single photo,
// four videos and the KXR, WAV and SES files. IMG_0001.JPG, the THM and the LRV are there to be
// left behind.
void fillCard(const std::string& card) {
    const std::string d = card + "/DCIM/100KAVX/";
    const char* colours[] = {"red", "green", "blue", "white", "black", "yellow", "gray"};
    for (int i = 1; i <= 3; ++i) jpeg(d + "K001000" + std::to_string(i) + ".JPG", colours[i - 1]);
    // The index i + 2 runs from 3 to 6, so these four photos use the colours the first three did
    // not.
    for (int i = 1; i <= 4; ++i) jpeg(d + "K002000" + std::to_string(i) + ".JPG", colours[i + 2]);
    jpeg(d + "KAVX0011.JPG", "pink");
    jpeg(d + "IMG_0001.JPG", "navy");
    kztest::makeTestMp4(d + "KAVX0012.MP4", 0.3, 160, 120, 10, true);
    // Shares its last four digits with KAVX0012.MP4; its add message is expected to carry the
    // parentzemi key, which a lone file's does not.
    kztest::makeTestMp4(d + "KX010012.MP4", 0.4, 160, 120, 10, true);
    kztest::makeTestMp4(d + "KY010013.MP4", 0.3, 160, 120, 10, false);
    kztest::makeTestMp4(d + "KH010014.MP4", 0.3, 160, 120, 10, false);
    kztest::writeFile(d + "KAVX0012.THM", "thumbnail");
    kztest::writeFile(d + "KAVX0012.LRV", "low resolution");
    kztest::writeFile(d + "KAVX0015.KXR", "raw");
    kztest::writeFile(d + "KAVX0016.WAV", "wave");
    kztest::writeFile(d + "KAVX0017.SES", "session");
    // The dates are set last, because writing a file afterwards would move them. The numbered K00
    // photos get a day in 2023 and the others one in 2022, so the offload has to make two day
    // folders. The wildcards stand outside the quotes so that the shell expands them.
    sh("exiftool -q -overwrite_original -FileModifyDate='2023:05:06 07:08:09' '" + d + "'K00* && "
       "exiftool -q -overwrite_original -FileModifyDate='2022:01:02 03:04:05' '" + d + "'KAVX* '" + d + "'K[XYH]* '" + d + "'IMG*");
}

// Names the first missing tool and stops there; the callers then skip their test.
bool toolsPresent() {
    for (const char* tool : {"ffmpeg", "exiftool", "jq", "sha256sum", "uuidparse"})
        if (!kztest::haveProgram(tool)) {
            kztest::reportMissingTool(tool);
            return false;
        }
    return true;
}

}  // namespace

// One run checked from every side: the finished message, the folders, the bytes of some copies,
// the add messages for the library and the alert. A second run then has to leave all of it as it
// was.
TEST(DeviceLogic, ACardOffloadsIntoDatedCameraAndSequenceFolders) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    LogicService s;
    fillCard(s.card);
    s.mountCard();
    const std::string finished = s.offloadAndWait();
    EXPECT_EQ(field(finished, ".ErrorCode"), "0");
    EXPECT_EQ(field(finished, ".HasHevcFiles"), "true");
    EXPECT_EQ(field(finished, ".HasHevcSupported"), "true");

    // Day of the file's local time; the camera folder is the model name and the row id.
    const std::string a = "2022-01-02/VIRO5 1/", b = "2023-05-06/VIRO5 1/";
    const std::string tree = s.tree();
    // The blank added to each name is the one before the size in the listing, so a longer file
    // name that merely starts the same does not match.
    for (const std::string& expected :
         {b + "Burst Sequence 1/K0010001.JPG", b + "Burst Sequence 1/K0010003.JPG", b + "Time Lapse 1/K0020004.JPG",
          a + "KAVX0012.MP4", a + "KX010012.MP4", a + "KY010013.MP4", a + "KH010014.MP4", a + "KAVX0011.JPG",
          a + "KAVX0015.KXR", a + "KAVX0016.WAV", a + "KAVX0017.SES"})
        EXPECT_NE(tree.find(expected + " "), std::string::npos) << expected << "\n" << tree;
    // Names the camera does not make, and the card's sidecars, stay on the card.
    for (const char* absent : {"IMG_0001", ".THM", ".LRV"}) EXPECT_EQ(tree.find(absent), std::string::npos) << absent;
    // sha256sum prints the path after the hash, so sed cuts everything up to the last slash on the
    // offload side; what is left can be compared with the bare names from the card.
    EXPECT_EQ(sh("cd '" + s.card + "/DCIM/100KAVX' && for f in K0010002.JPG KAVX0012.MP4 KX010012.MP4; do sha256sum \"$f\"; done"),
              sh("cd '" + s.offload + "' && for f in '" + b + "Burst Sequence 1/K0010002.JPG' '" + a + "KAVX0012.MP4' '" + a +
                 "KX010012.MP4'; do sha256sum \"$f\" | sed 's|  .*/|  |'; done"));

    std::map<std::string, std::string> adds;
    // Fifteen is the number of offloaded files: 3 + 4 + 1 photos, 4 videos and 3 others. The map
    // is keyed by the destination path, so the order of arrival does not matter.
    for (auto& m : s.waitTopic("kavex/media/command/mediaadd", 15)) adds[field(m.bytes, ".path")] = m.bytes;
    // A path that was not announced gives empty text, and the checks on it then fail instead of
    // the lookup.
    const auto add = [&](const std::string& rel) { return adds[s.offload + "/" + rel]; };
    EXPECT_EQ(field(add(b + "Burst Sequence 1/K0010003.JPG"), "[.type,.subtype]|join(\",\")"), "photo,burst");
    EXPECT_EQ(field(add(b + "Time Lapse 1/K0020002.JPG"), ".subtype"), "timelapse");
    EXPECT_EQ(field(add(a + "KAVX0011.JPG"), ".subtype"), "still");
    EXPECT_EQ(field(add(a + "KY010013.MP4"), "[.type,.subtype]|join(\",\")"), "video,video");
    // Three cases of parentzemi: the first photo of a sequence has no such key, a chapter file has
    // it with an empty value, and the later photos of a sequence carry the value of the first.
    EXPECT_EQ(field(add(b + "Burst Sequence 1/K0010001.JPG"), "has(\"parentzemi\")"), "false");
    EXPECT_EQ(field(add(a + "KX010012.MP4"), ".parentzemi"), "");
    EXPECT_EQ(field(add(a + "KX010012.MP4"), "has(\"parentzemi\")"), "true");
    std::string firstZemi;
    // Worked out here from the copied file, so the value in the messages is compared with an
    // independent calculation.
    ZEMICalculator().Calculate(s.offload + "/" + b + "Burst Sequence 1/K0010001.JPG", &firstZemi);
    EXPECT_FALSE(firstZemi.empty());
    EXPECT_EQ(field(add(b + "Burst Sequence 1/K0010003.JPG"), ".parentzemi"), firstZemi);
    // All files of one offload share one batch id, and uuidparse has to recognise it as a random
    // UUID.
    const std::string batch = field(add(a + "KAVX0012.MP4"), ".batchid");
    EXPECT_EQ(sh("uuidparse -o TYPE -n '" + batch + "'"), "random\n");
    for (auto& entry : adds) EXPECT_EQ(field(entry.second, ".batchid"), batch);

    auto alerts = s.waitTopic("kavex/alert/command/alertrequest", 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(field(alerts[0].bytes, ".alert.alert_id"), "DS114");
    EXPECT_EQ(field(alerts[0].bytes, ".alert.alert_parameters|keys|length"), "5") << alerts[0].bytes;

    // A second run copies nothing and keeps the sequence numbers.
    const std::string before = tree;
    // The 1 stands for the finished message of the first run. The equal listing below also shows
    // that no second "Burst Sequence" folder was made.
    const std::string again = s.offloadAndWait(1);
    EXPECT_EQ(field(again, ".FilesOffloaded"), "0");
    EXPECT_EQ(s.tree(), before);
}

namespace {
// Besides the two rules this gives the camera the name "Cam", so tests that publish it look for
// their files in "Cam 1" instead of "VIRO5 1".
std::string settingsUpdate(bool autoOffload, bool autoDelete) {
    return std::string("{\"msgGUID\":\"Device::KXCameraSettingsUpdateMsg\",\"DeviceId\":\"KXIDC7\",\"FriendlyName\":\"Cam\","
                       "\"AutoOffload\":") +
           (autoOffload ? "true" : "false") + ",\"AutoDelete\":" + (autoDelete ? "true" : "false") + "}";
}
bool cardHas(const std::string& card, const std::string& name) {
    struct stat st;
    return stat((card + "/DCIM/100KAVX/" + name).c_str(), &st) == 0;
}
}  // namespace

TEST(DeviceLogic, ACardWhoseVersionFileNamesNoCameraTypeStillGetsItsRowAndNumber) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    LogicService s;
    // Replaces the file the constructor wrote; it has to happen before the card is mounted.
    kztest::writeFile(s.card + "/MISC/version.txt",
                      "{\"camera type\":\"\",\"firmware version\":\"VR4.02.05.00.00\",\"camera serial number\":\"C7\"}");
    kztest::makeTestMp4(s.card + "/DCIM/100KAVX/KAVX0001.MP4", 0.2, 64, 48, 10, false);
    sh("exiftool -q -overwrite_original -FileModifyDate='2022:01:02 03:04:05' '" + s.card + "/DCIM/100KAVX/'*");
    s.mountCard();
    EXPECT_EQ(field(s.offloadAndWait(0), ".ErrorCode"), "0");
    // The position must be 0, so the listing has to begin with this path; the camera folder is an
    // empty name, a blank and the row id 1.
    EXPECT_EQ(s.tree().find("2022-01-02/ 1/KAVX0001.MP4 "), 0u) << s.tree();  // no friendly name: a blank and the id
    EXPECT_EQ(sh("sqlite3 '" + s.dir.file("Devices.db") + "' 'SELECT rowid FROM tblCAMERAS'"), "1\n");
}

// Four failures on one card, one after another: no space, no volume, a name already taken and a
// file that has become shorter. The delete rule is on throughout, so the card's files still being
// there shows that the failures held it back.
TEST(DeviceLogic, FailuresEndTheOffloadWithTheirCodesAndNeverTouchForeignFiles) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    LogicService s;
    const std::string d = s.card + "/DCIM/100KAVX/";
    for (const char* name : {"KAVX0001.MP4", "KAVX0002.MP4", "KAVX0003.MP4"}) kztest::makeTestMp4(d + name, 0.2, 64, 48, 10, false);
    sh("exiftool -q -overwrite_original -FileModifyDate='2022:01:02 03:04:05' '" + d + "'*");
    s.mountCard();
    s.pub("kavex/device/command/cameraSettingsUpdate", settingsUpdate(false, true));
    const std::string camera = s.offload + "/2022-01-02/Cam 1/";

    // Too little projected space: every file fails with 11020 and nothing is deleted.
    s.files->forcedFree = 100ll << 20;
    std::string done = s.offloadAndWait(0);
    EXPECT_EQ(field(done, ".ErrorCode"), "11020");
    EXPECT_EQ(field(done, ".ErrorFiles|length"), "3");
    EXPECT_EQ(field(done, ".ErrorCodes|map(tostring)|join(\",\")"), "11020,11020,11020");
    EXPECT_TRUE(cardHas(s.card, "KAVX0001.MP4"));
    // Back to the real free space, or the next steps would fail for this reason and not for their
    // own.
    s.files->forcedFree = -1;

    // The destination volume is gone: 11026 at once.
    s.files->volumeGone = true;
    done = s.offloadAndWait(1);
    EXPECT_EQ(field(done, ".ErrorCode"), "11026");
    s.files->volumeGone = false;

    // Someone else's file of the same name stays as it is and the card's file takes a name of its own;
    // a file cut after the walk fails without a copy.
    sh("mkdir -p '" + camera + "' && printf foreign > '" + camera + "KAVX0002.MP4'");
    const std::string foreignHash = sh("sha256sum < '" + camera + "KAVX0002.MP4'");
    // The card was listed at mounting, so the listed size is now one byte more than the file
    // holds, and the copy comes out short.
    sh("truncate -s -1 '" + d + "KAVX0003.MP4'");
    // Starts the count again, so the next offload passes 0 and the add messages read below belong
    // to that run alone.
    s.observer->clear();
    done = s.offloadAndWait(0);
    // The run as a whole reports 11019, while the code of the single file, 11068, is in ErrorCodes
    // at the same position as its name in ErrorFiles.
    EXPECT_EQ(field(done, ".ErrorCode"), "11019");
    EXPECT_EQ(field(done, ".ErrorFiles|join(\",\")"), "KAVX0003.MP4");
    EXPECT_EQ(field(done, ".ErrorCodes|map(tostring)|join(\",\")"), "11068")
        << "the copy is shorter than the listed file";
    EXPECT_EQ(sh("sha256sum < '" + camera + "KAVX0002.MP4'"), foreignHash);
    // The copy gets " (2)" before its extension, and its bytes are those of the card's file.
    EXPECT_EQ(sh("cmp '" + d + "KAVX0002.MP4' '" + camera + "KAVX0002 (2).MP4' && echo same"), "same\n");
    EXPECT_FALSE(fileExists((camera + "KAVX0003.MP4").c_str()));
    auto adds = s.observer->messages();
    std::vector<std::string> added;
    for (auto& m : adds)
        if (m.topic == "kavex/media/command/mediaadd") added.push_back(field(m.bytes, ".path"));
    // An exact list: the two copied files under the names they got, and nothing for the file that
    // failed.
    EXPECT_EQ(added, (std::vector<std::string>{camera + "KAVX0001.MP4", camera + "KAVX0002 (2).MP4"}));
    // The failed files keep the delete from running, and a later delete says why.
    EXPECT_TRUE(cardHas(s.card, "KAVX0001.MP4"));
    // Even a delete asked for by message is refused after the failed offload: it answers with that
    // offload's 11019 and leaves the card as it is.
    s.pub("kavex/device/command/deleteMedia", "{\"msgGUID\":\"Device::KXDeleteAllMsg\",\"DeviceId\":\"KXIDC7\"}");
    auto deleted = s.waitTopic("kavex/device/event/deleteFinished", 1);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(field(deleted[0].bytes, ".ErrorCode"), "11019");
    EXPECT_TRUE(cardHas(s.card, "KAVX0001.MP4"));
}

TEST(DeviceLogic, DeleteRemovesOnlyWhatThisOffloadCopiedWithItsSidecars) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    LogicService s;
    // The machine now claims it cannot play HEVC. The file is still copied, but the finished
    // message lists it as unsupported.
    s.hevc = false;
    const std::string d = s.card + "/DCIM/100KAVX/";
    for (int i = 1; i <= 10; ++i) {
        char name[16];
        snprintf(name, sizeof name, "KAVX%04d", i);
        kztest::makeTestMp4(d + name + ".MP4", 0.2, 64, 48, 10, false);
        kztest::writeFile(d + name + ".THM", "t");
        kztest::writeFile(d + name + ".LRV", "l");
    }
    kztest::makeTestMp4(d + "KY010011.MP4", 0.2, 64, 48, 10, false);
    sh("exiftool -q -overwrite_original -FileModifyDate='2022:01:02 03:04:05' '" + d + "'*.MP4");
    s.mountCard();
    s.pub("kavex/device/command/cameraSettingsUpdate", settingsUpdate(false, true));
    const std::string camera = s.offload + "/2022-01-02/Cam 1/";
    // Copies of the first three videos are already at the destination. The offload has no need to
    // copy them, and since it did not, the delete must leave them and their sidecars on the card.
    sh("mkdir -p '" + camera + "' && cp '" + d + "KAVX0001.MP4' '" + d + "KAVX0002.MP4' '" + d + "KAVX0003.MP4' '" + camera + "'");

    const std::string done = s.offloadAndWait(0);
    EXPECT_EQ(field(done, ".ErrorCode"), "0");
    EXPECT_EQ(field(done, "[.HasHevcFiles,.HasHevcSupported]|map(tostring)|join(\",\")"), "true,false");
    EXPECT_EQ(field(done, ".UnsupportedFiles|join(\",\")"), camera + "KY010011.MP4");
    // No delete was asked for by message; this one comes from the AutoDelete rule set above, after
    // an offload without errors.
    auto finished = s.waitTopic("kavex/device/event/deleteFinished", 1);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(field(finished[0].bytes, ".ErrorCode"), "0");
    for (int i = 1; i <= 10; ++i) {
        char name[16];
        snprintf(name, sizeof name, "KAVX%04d", i);
        // Videos 1 to 3 were at the destination beforehand; 4 to 10 were copied by this offload
        // and must be gone with their THM and LRV files.
        const bool kept = i <= 3;
        for (const char* ext : {".MP4", ".THM", ".LRV"})
            EXPECT_EQ(cardHas(s.card, std::string(name) + ext), kept) << name << ext;
    }
    auto progress = s.waitTopic("kavex/device/event/deleteProgress", 1);
    ASSERT_FALSE(progress.empty());
    // Eight of eleven videos are gone: the progress counts every video on the camera.
    EXPECT_EQ(field(progress.back().bytes, ".ProgressPercent"), "73");
    std::string ds113;
    // Waits for two alerts because the offload raises one of its own. If DS113 is not among them
    // the text stays empty and the checks below fail.
    for (auto& m : s.waitTopic("kavex/alert/command/alertrequest", 2))
        if (field(m.bytes, ".alert.alert_id") == "DS113") ds113 = m.bytes;
    EXPECT_EQ(field(ds113, ".alert.alert_parameters|keys|sort|join(\",\")"), "camera_id,total_count");
    // The alert carries the camera's friendly name here, not its device id.
    EXPECT_EQ(field(ds113, ".alert.alert_parameters.camera_id"), "Cam");

    // A cancelled delete answers 11060.
    s.pub("kavex/device/command/deleteMediaCancelled", "{\"msgGUID\":\"Device::KXDeleteCancelledMsg\",\"DeviceId\":\"KXIDC7\"}");
    finished = s.waitTopic("kavex/device/event/deleteFinished", 2);
    ASSERT_EQ(finished.size(), 2u);
    EXPECT_EQ(field(finished[1].bytes, ".ErrorCode"), "11060");
}

// Forty files of equal size make each file worth 2.5 percent. A message is allowed when the
// percentage has changed or the file number is at least five further than in the message before.
TEST(DeviceLogic, ProgressComesOncePerPercentOrEveryFiveFiles) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    LogicService s;
    const std::string d = s.card + "/DCIM/100KAVX/";
    for (int i = 1; i <= 40; ++i) {
        char name[32];
        snprintf(name, sizeof name, "KAVX%04d.WAV", i);
        kztest::writeFile(d + name, "x");
    }
    s.mountCard();
    s.offloadAndWait(0);
    auto progress = s.waitTopic("kavex/device/event/offloadProgress", 1);
    ASSERT_FALSE(progress.empty());
    // Start values that no message can have, so the first message passes the rule in the loop.
    int lastPercent = -1, lastFile = -100;
    for (auto& m : progress) {
        const int percent = std::stoi(field(m.bytes, ".ProgressPercent"));
        const int file = std::stoi(field(m.bytes, ".FileNumber"));
        EXPECT_TRUE(percent != lastPercent || file >= lastFile + 5) << m.bytes;
        lastPercent = percent;
        lastFile = file;
    }
    EXPECT_EQ(lastPercent, 100);
    // At most one message per file; the last one has to reach 100 percent.
    EXPECT_LE(progress.size(), 40u);
}

TEST(DeviceLogic, ACardRemovedDuringItsDownloadEndsTheOffloadAndIsForgotten) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    LogicService s;
    const std::string d = s.card + "/DCIM/100KAVX/";
    // Six files of 30 MB, so that the copy is likely to be still running when the card goes.
    for (int i = 1; i <= 6; ++i) sh("head -c 30000000 /dev/urandom > '" + d + "KAVX000" + std::to_string(i) + ".WAV'");
    s.mountCard();
    s.pub("kavex/device/command/offload", "{\"msgGUID\":\"Device::KXOffloadAllMsg\",\"DeviceId\":\"KXIDC7\"}");
    ASSERT_FALSE(s.waitTopic("kavex/device/event/offloadProgress", 1).empty());
    // Only the event is sent; the folder and its files stay readable. The offload therefore has to
    // end because of the event and not because a read fails.
    s.events->push(ScriptedDeviceEventSource::unmount(s.card));
    auto done = s.waitTopic("kavex/device/event/offloadFinished", 1);
    ASSERT_EQ(done.size(), 1u);
    // Removed mid-way (11018), or, on a quick machine, after the last copy (0).
    const std::string code = field(done[0].bytes, ".ErrorCode");
    EXPECT_TRUE(code == "11018" || code == "0") << code;
    // The camera must disappear from the client's list and, checked next, from the state
    // controller as well.
    EXPECT_TRUE(kztest::eventually([&] { return s.client->connectedCameras().empty(); }, 20000));
    bool gone = false;
    s.logic->Execute([&] { gone = !s.logic->StateController()->FindCameraMachine("KXIDC7"); });
    EXPECT_TRUE(gone);
}

#ifdef MEDIA_SERVICE_PROGRAM
// The whole way from card to library: the offload's add messages are taken up by the real media
// service, and the rows are read from its database.
TEST(DeviceLogic, TheMediaServiceOnTheSameBrokerAddsWhatTheOffloadCopied) {
    if (!toolsPresent() || !kztest::haveProgram("sqlite3")) GTEST_SKIP() << "a tool the offload or the library check needs is missing";
    LogicService s;
    s.startMediaService(MEDIA_SERVICE_PROGRAM);

    const std::string d = s.card + "/DCIM/100KAVX/";
    jpeg(d + "KAVX0001.JPG", "red");
    kztest::makeTestMp4(d + "KAVX0002.MP4", 0.3, 160, 120, 10, true);
    sh("exiftool -q -overwrite_original -FileModifyDate='2022:01:02 03:04:05' '" + d + "'*");
    s.mountCard();
    EXPECT_EQ(field(s.offloadAndWait(0), ".ErrorCode"), "0");
    const std::string library = s.library();
    const std::string camera = s.offload + "/2022-01-02/VIRO5 1/";
    const std::string expected = camera + "KAVX0001.JPG\n" + camera + "KAVX0002.MP4\n";
    // The library is filled after the offload has finished, so it is polled. The query is sorted,
    // which makes the expected text independent of the order of adding.
    EXPECT_TRUE(kztest::eventually(
        [&] { return sh("sqlite3 '" + library + "' 'SELECT filename FROM media ORDER BY filename' 2>/dev/null") == expected; },
        30000))
        << sh("sqlite3 '" + library + "' 'SELECT filename FROM media'");
    EXPECT_EQ(kztest::runCommand({"ffprobe", "-v", "error", camera + "KAVX0002.MP4"}).exitCode, 0);
}

namespace {
// The text ends with a newline, which std::stod ignores when the callers convert it.
std::string probeSeconds(const std::string& path) {
    return kztest::runCommand({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", path}).output;
}
// A clip of one colour throughout, so that any picture taken from it tells which file it came
// from.
void colourClip(const std::string& path, const char* colour, int seconds) {
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
         std::string("color=c=") + colour + ":s=320x180:r=25:d=" + std::to_string(seconds), "-c:v", "libx264",
         "-pix_fmt", "yuv420p", path});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}
}  // namespace

// A recording the camera kept in two chapter files is one library item after
// its offload, though the offload's add for the second chapter names no
// parent: its length is both files', its pictures come from both, and deleting
// it takes both files.
TEST(DeviceLogic, AChapteredRecordingIsOneLibraryItemAfterItsOffload) {
    if (!toolsPresent() || !kztest::haveProgram("sqlite3")) GTEST_SKIP() << "a tool the offload or the library check needs is missing";
    LogicService s;
    s.startMediaService(MEDIA_SERVICE_PROGRAM);
    const std::string d = s.card + "/DCIM/100KAVX/";
    // Red for two seconds and blue for one: the lengths add up to three, and a blue picture can
    // only come from the second chapter.
    colourClip(d + "KAVX0001.MP4", "red", 2);
    colourClip(d + "KX010001.MP4", "blue", 1);
    sh("exiftool -q -overwrite_original -FileModifyDate='2022:01:02 03:04:05' '" + d + "'*");
    s.mountCard();
    EXPECT_EQ(field(s.offloadAndWait(0), ".ErrorCode"), "0");
    const std::string camera = s.offload + "/2022-01-02/VIRO5 1/";
    const std::string first = camera + "KAVX0001.MP4", second = camera + "KX010001.MP4";
    // The link between the chapters is made by the media service after the adds, so the test waits
    // until exactly one row has a parent.
    ASSERT_TRUE(kztest::eventually([&] { return s.query("SELECT count(*) FROM media WHERE parent_zemi <> ''") == "1\n"; }, 30000))
        << s.query("SELECT filename, parent_zemi FROM media");
    // Joins the child to its parent through the zemi, and expects the KX file as the child and the
    // KAVX file as the parent.
    EXPECT_EQ(s.query("SELECT m.filename, p.filename FROM media m JOIN media p ON p.zemi = m.parent_zemi"),
              second + "|" + first + "\n");
    // The one item's length is both files' as ffprobe reads them, in whole seconds.
    const double seconds = std::stod(probeSeconds(first)) + std::stod(probeSeconds(second));
    // Only the parent row, the one without a parent_zemi, is read; its duration changes once the
    // second chapter has been joined, from 2 to 3 for these clips.
    ASSERT_TRUE(kztest::eventually([&] {
        return s.query("SELECT duration FROM media WHERE parent_zemi = ''") == std::to_string(int(seconds)) + "\n";
    }, 30000)) << s.query("SELECT filename, duration FROM media");
    EXPECT_EQ(s.query("SELECT sum(size) FROM media"), std::to_string(std::filesystem::file_size(first) + std::filesystem::file_size(second)) + "\n");
    // Its last picture is from the second chapter.
    const std::string late = s.query("SELECT path FROM media_derivatives d JOIN media m ON m.media_id = d.media_id "
                                     "WHERE m.parent_zemi = '' AND d.type = 'thumb' ORDER BY d.position DESC LIMIT 1");
    ASSERT_FALSE(late.empty());
    const std::string reference = s.dir.file("blue.png");
    // A frame of the second chapter, scaled to the size of the library's picture, since the two
    // are compared pixel by pixel.
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-i", second, "-frames:v", "1", "-vf", "scale=480:270",
                                  reference}).exitCode, 0);
    // The query result's line end is cut from the path. Compression costs a little, hence a limit
    // of 30 and not equality; a red picture would fall far below it.
    EXPECT_GE(kztest::psnr(late.substr(0, late.size() - 1), reference), 30.0);

    const std::string zemi = s.query("SELECT zemi FROM media WHERE parent_zemi = ''");
    // The request names the parent's zemi alone, without the line end of the query result; the
    // second chapter has to go with it.
    s.pub("kavex/media/command/mediareq", "{\"msgGUID\":\"MediaService::DeleteMediaRequest\",\"zemi\":\"" +
                                              zemi.substr(0, zemi.size() - 1) + "\"}");
    EXPECT_TRUE(kztest::eventually([&] { return !fileExists(first.c_str()) && !fileExists(second.c_str()); }, 30000));
    // The rows go once the files are in the trash.
    EXPECT_TRUE(kztest::eventually([&] { return s.query("SELECT count(*) FROM media") == "0\n"; }, 30000));
}

// A clip the user deleted from the library stays off it: when the card is seen
// again, its automatic import leaves the clip on the card and does not count it
// as new; the user's own Import takes it again.
TEST(DeviceLogic, AClipDeletedFromTheLibraryIsNotImportedAgainAutomatically) {
    if (!toolsPresent() || !kztest::haveProgram("sqlite3")) GTEST_SKIP() << "a tool the offload or the library check needs is missing";
    LogicService s;
    s.startMediaService(MEDIA_SERVICE_PROGRAM);
    const std::string d = s.card + "/DCIM/100KAVX/";
    kztest::makeTestMp4(d + "KAVX0001.MP4", 0.3, 160, 120, 10, false);
    kztest::makeTestMp4(d + "KAVX0002.MP4", 0.4, 160, 120, 10, false);
    sh("exiftool -q -overwrite_original -FileModifyDate='2022:01:02 03:04:05' '" + d + "'*");
    s.mountCard();
    // Automatic import on and automatic delete off, so both clips stay on the card and can be met
    // again later.
    s.pub("kavex/device/command/cameraSettingsUpdate", settingsUpdate(true, false));
    // A card's rule runs without the update service's answer: here it comes once the rule is set.
    s.offerFirmware();
    auto done = s.waitTopic("kavex/device/event/offloadFinished", 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(field(done[0].bytes, ".FilesOffloaded"), "2");
    const std::string deleted = s.offload + "/2022-01-02/Cam 1/KAVX0002.MP4";
    // Both rows must exist before the zemi is read, or the query below would give empty text and
    // substr would be called with a length below zero.
    ASSERT_TRUE(kztest::eventually([&] { return s.query("SELECT count(*) FROM media") == "2\n"; }, 30000));
    const std::string zemi = s.query("SELECT zemi FROM media WHERE filename = '" + deleted + "'");
    s.pub("kavex/media/command/mediareq", "{\"msgGUID\":\"MediaService::DeleteMediaRequest\",\"zemi\":\"" +
                                              zemi.substr(0, zemi.size() - 1) + "\"}");
    // The deletion has to be complete before the card returns, since the file's absence is checked
    // again after that.
    ASSERT_TRUE(kztest::eventually([&] { return !fileExists(deleted.c_str()); }, 30000));

    // The card is seen again: its rules run once more, with nothing new on it.
    s.events->push(ScriptedDeviceEventSource::unmount(s.card));
    // The camera must be forgotten first; otherwise the wait in mountCard could be satisfied by
    // its old machine.
    ASSERT_TRUE(kztest::eventually([&] { return s.client->connectedCameras().empty(); }, 20000));
    // Drops the first import's finished message and records, so what is found below comes from the
    // second mounting.
    s.observer->clear();
    s.mountCard();
    ASSERT_TRUE(kztest::eventually([&] {
        // "Ready 0" is the state and the import count: the card still holds both clips, but one is
        // in the library and the other was deleted from it.
        const auto records = s.cameraRecords();
        return std::find(records.begin(), records.end(), "Ready 0") != records.end();
    }, 20000)) << "no new file is announced";
    // Gives a wrongly started import time to show itself; the next line waits two seconds more for
    // a finished message that must not come.
    sleep(1);
    EXPECT_TRUE(s.waitTopic("kavex/device/event/offloadFinished", 1, 2000).empty());
    EXPECT_FALSE(fileExists(deleted.c_str()));
    EXPECT_EQ(s.query("SELECT count(*) FROM media"), "1\n");

    // The user asks for it: it comes back.
    const std::string again = s.offloadAndWait(0);
    // Just the deleted clip is copied; the other is still at its destination.
    EXPECT_EQ(field(again, ".FilesOffloaded"), "1");
    // The clip returns under the same path it had before it was deleted.
    EXPECT_EQ(sh("cmp '" + d + "KAVX0002.MP4' '" + deleted + "' && echo same"), "same\n");
    EXPECT_TRUE(kztest::eventually([&] { return s.query("SELECT count(*) FROM media") == "2\n"; }, 30000));
}
#endif

// A card pulled in the middle of an automatic import: the import's end names
// every file it did not copy and why, and the results log counts them; the
// card put back counts only what is left and imports it, as its rule says.
TEST(DeviceLogic, APulledCardNamesWhatWasNotImportedAndItsReturnImportsTheRest) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    // Made before the service, so it also outlives it and catches the results the offload logs.
    LogCapture log;
    LogicService s;
    const std::string d = s.card + "/DCIM/100KAVX/";
    for (int i = 1; i <= 6; ++i) sh("head -c 30000000 /dev/urandom > '" + d + "KAVX000" + std::to_string(i) + ".MP4'");
    s.mountCard();
    s.pub("kavex/device/command/cameraSettingsUpdate", settingsUpdate(true, false));
    s.offerFirmware();
    // The first add message shows that one file is complete, so the card is pulled with something
    // copied and, in the usual case, something still to do.
    ASSERT_FALSE(s.waitTopic("kavex/media/command/mediaadd", 1).empty()) << "the first file is in";
    s.events->push(ScriptedDeviceEventSource::unmount(s.card));
    auto done = s.waitTopic("kavex/device/event/offloadFinished", 1);
    ASSERT_EQ(done.size(), 1u);
    // The names of the finished copies, separated by commas. Unfinished copies have names
    // beginning with ".kavex-part-" and are not matched.
    const std::string copied = sh("cd '" + s.offload + "' && find . -name 'KAVX*' -printf '%f\\n' | sort | tr '\\n' ,");
    std::string missing;
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "KAVX000" + std::to_string(i) + ".MP4";
        // Built in the order of the numbers, which is the order the sorted ErrorFiles are expected
        // in.
        if (copied.find(name) == std::string::npos) missing += (missing.empty() ? "" : ",") + name;
    }
    if (missing.empty()) GTEST_SKIP() << "the import ended before the card left";
    EXPECT_EQ(field(done[0].bytes, ".ErrorCode"), "11018");
    EXPECT_EQ(field(done[0].bytes, ".ErrorFiles|sort|join(\",\")"), missing);
    // One more than the commas: three missing names have two commas between them. The list is
    // known not to be empty here.
    const size_t left = static_cast<size_t>(std::count(missing.begin(), missing.end(), ',') + 1);
    EXPECT_EQ(field(done[0].bytes, ".FilesRemainingorOffload"), std::to_string(left));
    EXPECT_TRUE(log.contains("Files in Error: " + std::to_string(left))) << "the results log counts them";
    EXPECT_EQ(sh("find '" + s.offload + "' -name '.kavex-part-*'"), "") << "no unfinished copy stays";
    ASSERT_TRUE(kztest::eventually([&] { return s.client->connectedCameras().empty(); }, 20000));

    // Back in: only what is left counts, and the rule imports it, without waiting for the update service.
    s.observer->clear();
    // The firmware answer is not offered a second time, so the import below has to start without
    // it.
    s.mountCard();
    done = s.waitTopic("kavex/device/event/offloadFinished", 1);
    ASSERT_EQ(done.size(), 1u) << "the automatic import ran";
    EXPECT_EQ(field(done[0].bytes, ".ErrorCode"), "0");
    EXPECT_EQ(field(done[0].bytes, ".FilesOffloaded"), std::to_string(left));
    // The first records after the card's return still show the count before the import, which must
    // be the number of files left and not six.
    const auto records = s.cameraRecords();
    EXPECT_NE(std::find(records.begin(), records.end(), "Ready " + std::to_string(left)), records.end())
        << "the card counts only the files left";
    for (int i = 1; i <= 6; ++i) {
        const std::string name = "KAVX000" + std::to_string(i) + ".MP4";
        // The result of find is quoted, so two copies of one name would become a single wrong path
        // and the comparison would fail.
        EXPECT_EQ(sh("cmp '" + d + name + "' \"$(find '" + s.offload + "' -name " + name + ")\" && echo same"), "same\n") << name;
    }
}

// The user's cancel ends a running offload, and the next offload of the same
// camera copies every file: the cancel does not outlive the offload it ended.
TEST(DeviceLogic, AnOffloadStartedAgainAfterACancelCopiesEveryFile) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    LogicService s;
    const std::string d = s.card + "/DCIM/100KAVX/";
    for (int i = 1; i <= 4; ++i) sh("head -c 30000000 /dev/urandom > '" + d + "KAVX000" + std::to_string(i) + ".MP4'");
    s.mountCard();
    s.pub("kavex/device/command/offload", "{\"msgGUID\":\"Device::KXOffloadAllMsg\",\"DeviceId\":\"KXIDC7\"}");
    // The cancel is sent only after a first file is in, so it meets a running offload.
    ASSERT_FALSE(s.waitTopic("kavex/media/command/mediaadd", 1).empty()) << "the first file is in";
    s.pub("kavex/device/command/offloadCancelled", "{\"msgGUID\":\"Device::KXOffloadCancelledMsg\",\"DeviceId\":\"KXIDC7\"}");
    auto done = s.waitTopic("kavex/device/event/offloadFinished", 1);
    ASSERT_EQ(done.size(), 1u);
    // On a quick machine all four copies may be done before the cancel arrives; then there is
    // nothing to check.
    if (field(done[0].bytes, ".ErrorCode") == "0") GTEST_SKIP() << "the offload ended before the cancel";
    EXPECT_EQ(field(done[0].bytes, ".ErrorCode"), "11025");

    // The cancelled run has already sent one finished message, hence the 1.
    const std::string again = s.offloadAndWait(1);
    EXPECT_EQ(field(again, ".ErrorCode"), "0") << again;
    for (int i = 1; i <= 4; ++i) {
        const std::string name = "KAVX000" + std::to_string(i) + ".MP4";
        EXPECT_EQ(sh("cmp '" + d + name + "' \"$(find '" + s.offload + "' -name " + name + ")\" && echo same"), "same\n") << name;
    }
}

TEST(DeviceLogic, AnMtpCameraOffloadsItsFilesThroughTheSameSteps) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    LogicService s;
    const uint32_t dcim = s.fakeCamera.addFolder(KavexMtp::FakePtpResponder::kDefaultStorage, 0, "DCIM");
    const uint32_t folder = s.fakeCamera.addFolder(KavexMtp::FakePtpResponder::kDefaultStorage, dcim, "100KAVX");
    // A thousand bytes of the same value, not a real video: the offload is expected to go by name
    // and size and to succeed anyway.
    s.fakeCamera.addFile(KavexMtp::FakePtpResponder::kDefaultStorage, folder, "KAVX0001.MP4",
                         std::make_shared<std::vector<uint8_t>>(1000, 7));
    s.fakeCamera.addFile(KavexMtp::FakePtpResponder::kDefaultStorage, folder, "KAVX0002.JPG",
                         std::make_shared<std::vector<uint8_t>>(300, 9));
    // The serial C3124 gives the id KXIDC3124. The files have to be on the fake camera before this
    // event, as mountCard waits for the complete listing.
    s.events->push(ScriptedDeviceEventSource::usbCamera("/sys/u/1-1", 0x0001, "C3124"));
    s.mountCard("KXIDC3124");
    const std::string done = s.offloadAndWait(0, "KXIDC3124");
    EXPECT_EQ(field(done, ".ErrorCode"), "0") << done;
    EXPECT_EQ(field(done, ".FilesOffloaded"), "2");
    // Names and sizes only, so the check does not depend on the day and camera folders the files
    // land in.
    EXPECT_EQ(sh("cd '" + s.offload + "' && find . -type f -printf '%f %s\\n' | LC_ALL=C sort"), "KAVX0001.MP4 1000\nKAVX0002.JPG 300\n")
        << s.tree();
    EXPECT_EQ(s.waitTopic("kavex/media/command/mediaadd", 2).size(), 2u);
}

namespace {
// Zeros but for 4 KiB of pattern at the start, the middle and the end.
struct MarkedStream {
    uint64_t size;
    // The product repeats every 256 bytes; adding the offset divided by 512 changes the pattern
    // from block to block, so data copied to the wrong place is noticed.
    static uint8_t at(uint64_t o) { return static_cast<uint8_t>(o * 7 + (o >> 9) + 1); }
    void read(uint64_t offset, uint8_t* out, size_t n) const {
        std::memset(out, 0, n);
        for (const uint64_t start : {uint64_t{0}, size / 2, size - 4096}) {
            // The part of the mark that lies in the requested range. Where they do not meet, from
            // is not below to and the loop does nothing. The size must be at least 4096, or the
            // start of the last mark would wrap around.
            const uint64_t from = std::max(start, offset), to = std::min(start + 4096, offset + n);
            for (uint64_t o = from; o < to; ++o) out[o - offset] = at(o);
        }
    }
};
}  // namespace

// A camera video of 4 GiB and more: its size is the object's 64-bit size, not the
// 32-bit one that caps at 4 GiB; a camera that has no 64-bit size is taken at the
// bytes its completed transfer delivered. Either way the copy is kept whole, and
// the next offload finds it there.
TEST(DeviceLogic, AnMtpFileOfFiveGibibytesIsCopiedWhole) {
    if (!toolsPresent()) GTEST_SKIP() << "a tool the offload needs is missing";
    for (const bool answersSize64 : {true, false}) {
        SCOPED_TRACE(answersSize64 ? "with the 64-bit size" : "without the 64-bit size");
        LogicService s;
        // Claims 64 GiB free, so that the projected space check does not refuse the file on a
        // smaller disk.
        s.files->forcedFree = 64ll << 30;
        // Set before the camera is plugged in, because the sizes are asked for while its files are
        // listed.
        s.fakeCamera.setAnswersObjectSize64(answersSize64);
        // 5368721465 bytes. Cut to 32 bits it would be 1073754169, so a size kept in too small a
        // type cannot pass the checks below.
        const MarkedStream marks{(5ull << 30) + 12345};
        auto stream = std::make_shared<KavexMtp::FakeStream>();
        stream->size = marks.size;
        // The marks are captured by value, since the stream is shared with the fake camera and may
        // be read after this scope's variable is gone.
        stream->read = [marks](uint64_t offset, uint8_t* out, size_t n) { marks.read(offset, out, n); };
        const uint32_t dcim = s.fakeCamera.addFolder(KavexMtp::FakePtpResponder::kDefaultStorage, 0, "DCIM");
        const uint32_t folder = s.fakeCamera.addFolder(KavexMtp::FakePtpResponder::kDefaultStorage, dcim, "100KAVX");
        s.fakeCamera.addStreamedFile(KavexMtp::FakePtpResponder::kDefaultStorage, folder, "KAVX0001.MP4", stream);
        s.events->push(ScriptedDeviceEventSource::usbCamera("/sys/u/1-1", 0x0001, "C3124"));
        s.mountCard("KXIDC3124");
        const std::string done = s.offloadAndWait(0, "KXIDC3124");
        EXPECT_EQ(field(done, ".ErrorCode"), "0") << done;
        EXPECT_EQ(field(done, ".FilesOffloaded"), "1");
        const std::string copy = sh("find '" + s.offload + "' -name KAVX0001.MP4 | tr -d '\\n'");
        ASSERT_FALSE(copy.empty()) << s.tree();
        EXPECT_EQ(sh("stat -c %s '" + copy + "'"), std::to_string(marks.size) + "\n");
        const int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Three windows, one at each mark. The middle one begins 8 bytes early, so it also covers
        // the change from zeros to pattern.
        for (const uint64_t at : {uint64_t{0}, marks.size / 2 - 8, marks.size - 4096}) {
            std::vector<uint8_t> got(4096), want(4096);
            ASSERT_EQ(pread(fd, got.data(), got.size(), static_cast<off_t>(at)), 4096) << at;
            marks.read(at, want.data(), want.size());
            EXPECT_EQ(got, want) << "bytes at " << at;
        }
        close(fd);
        // The copy must be recognised as the camera's file even when the camera reports no 64-bit
        // size; otherwise the five gibibytes would be copied again.
        const std::string again = s.offloadAndWait(1, "KXIDC3124");
        EXPECT_EQ(field(again, ".ErrorCode"), "0") << again;
        EXPECT_EQ(field(again, ".FilesOffloaded"), "0");
        EXPECT_EQ(sh("stat -c %s '" + copy + "'"), std::to_string(marks.size) + "\n");
        // Frees the space before the next round writes its own copy.
        unlink(copy.c_str());
    }
}
