// Firmware updates through the device service in this process on a real
// broker: cameras over MTP (the fake camera behind the USB seam) and cards
// by swap, accessories through the scripted firmware manager. The firmware
// time-outs run on a clock the test moves.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "device_core_fakes.h"
#include "app-desktop/deviceservice/core/accessory_state_machine.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/device_service_bus_client.h"
#include "app-desktop/deviceservice/core/watch_threads.h"
#include "app-desktop/deviceservice/fakes/fake_dfu_manager.h"
#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/fakes/scripted_device_events.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"
#include "service_options.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using KavexDevice::ScriptedDeviceEventSource;

namespace {

// Gives back only the output and drops the exit code. A test that must know whether a command
// succeeded ends it with "&& echo same", which prints only after success.
std::string fwsh(const std::string& command) { return kztest::runCommand({"sh", "-c", command}).output; }

// Takes the text by value because it cuts trailing NULs and newlines off before jq sees them. The
// result loses its newline as well, and -r prints strings without quotes, so an ErrorCode compares
// directly with text such as "11027".
std::string fwjq(std::string json, const std::string& filter) {
    while (!json.empty() && (json.back() == '\0' || json.back() == '\n')) json.pop_back();
    kztest::TempDir tmp;
    kztest::writeFile(tmp.file("m.json"), json);
    std::string out = kztest::runCommand({"jq", "-r", filter, tmp.file("m.json")}).output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

constexpr uint32_t kStorage = KavexMtp::FakePtpResponder::kDefaultStorage;

// Makes the parent folders too. Random bytes keep two images from being equal by chance, so a diff
// or cmp that finds no difference shows that the right file arrived.
void randomFile(const std::string& path, long bytes) {
    fwsh("mkdir -p \"$(dirname '" + path + "')\" && head -c " + std::to_string(bytes) + " /dev/urandom > '" + path + "'");
}

// A whole service with its surroundings. Commands go in over the observer's connection, the logic
// acts on the fake camera, the card folder or the fake manager, and the outcome comes back as
// messages the observer collects. Members are destroyed in reverse order, so the broker and the
// folder, declared first, outlive the bus and the client that use them.
struct FirmwareService {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    // Initialised from dir, so it has to stay declared below it.
    std::string card = dir.file("card");
    std::string firmware;
    FakeDfuManager dfu;
    devtest::InstalledDfu installedDfu{&dfu};
    KavexMtp::FakePtpResponder fakeCamera;
    std::shared_ptr<KavexMtp::FakeUsbDeviceSource> usb = std::make_shared<KavexMtp::FakeUsbDeviceSource>();
    // Shared with the logic through its options. Firmware time-outs pass when a test calls
    // advance(), not by waiting.
    std::shared_ptr<devcoretest::GatedClock> clock = std::make_shared<devcoretest::GatedClock>();
    // This pointer and logic below are filled in through the options, which take their addresses.
    // Neither is owned here, and they must not be used once the client is gone.
    ScriptedDeviceEventSource* events = nullptr;
    KavexDeviceService::DeviceLogicController* logic = nullptr;
    std::unique_ptr<KXMsgBus> bus;
    std::unique_ptr<DeviceServiceMsgBusClient> client;
    std::unique_ptr<kztest::MqttObserver> observer;

    FirmwareService() {
        KavexFileManager_Win local;
        firmware = local.firmwareDirectory()->getPath();
        // The firmware folder comes from the file manager and does not lie under dir, so it can
        // still hold the versions of an earlier test. It is emptied before the service starts, or
        // a leftover version could be chosen.
        fwsh("rm -rf '" + firmware + "' && mkdir -p '" + firmware + "' '" + dir.file("Offload") + "' '" + card + "/MISC' '" +
             card + "/DCIM/100KAVX'");
        // Makes the folder a camera card: the serial number C7 gives the device id KXIDC7, and
        // VR4.02.05.00.00 reads as model VR4.02 with version 05.00.00. Firmware for it therefore
        // lies under VR4.02/, for example VR4.02/05.10.00.
        kztest::writeFile(card + "/MISC/version.txt",
                          "{\"camera type\":\"VIRO5\",\"firmware version\":\"VR4.02.05.00.00\",\"camera serial number\":\"C7\"}");
        KXUserSettings settings = newUserSettings();
        settings->SetValueForKey("OffloadDirectoryURI", dir.file("Offload"));
        settings->Synchronize();
        // The observer subscribes before the service connects, so the service's first messages are
        // collected too.
        observer = std::make_unique<kztest::MqttObserver>(
            broker.port(), std::vector<std::string>{"kavex/device/event/#", "kavex/device/status/connectedDevices"});
        EXPECT_TRUE(observer->ok());
        DeviceServiceOptions options = devtest::fakeDeviceOptions(fakeCamera, usb, &events);
        KavexDeviceService::DeviceLogicOptions logicOptions;
        logicOptions.database.databasePath = makeFileURI(dir.file("Devices.db"));
        logicOptions.clock = clock;
        logicOptions.batteryThreads = false;
        // A fixed answer keeps the tests independent of what the machine can decode.
        logicOptions.hevcProbe = [] { return true; };
        devtest::useDeviceLogic(options, logicOptions, &logic);
        bus = std::make_unique<KXMsgBus>("device", "127.0.0.1", broker.port());
        client = std::make_unique<DeviceServiceMsgBusClient>(bus.get(), std::move(options));
        EXPECT_EQ(bus->connect(), 0);
    }
    ~FirmwareService() {
        // The manager's thread is let run dry first, while the logic its reports go to still
        // exists. The client was built on bus.get(), so it is destroyed before the bus.
        dfu.waitIdle();
        if (client) client->stopEvents();
        bus->disconnect();
        client.reset();
    }
    void pub(const std::string& topic, const std::string& payload) { EXPECT_TRUE(observer->publish(topic, payload)); }

    // Relies on Execute having run the function before it returns, since ready is a local taken by
    // reference. A machine that does not exist yet counts as not ready, so callers can poll from
    // before the connection. The state Ready alone is not enough: the content catalogue must be
    // complete as well.
    bool machineReady(const std::string& id) {
        bool ready = false;
        logic->Execute([&] {
            auto m = logic->StateController()->FindCameraMachine(id);
            ready = m && m->GetDeviceState() == KavexDeviceService::DeviceState::Ready && m->m_contentCatalogComplete;
        });
        return ready;
    }
    // Only KXIDC7 selects the card. Any other id connects the same USB camera C3124, and the id is
    // then just the machine to wait for; the test with an unparsed version waits for KXID00000000
    // this way. A failed ASSERT leaves this function only, and the calling test goes on.
    void connectCamera(const std::string& id) {
        if (id == "KXIDC7")
            events->push(ScriptedDeviceEventSource::mount(card));
        else
            events->push(ScriptedDeviceEventSource::usbCamera("/sys/u/1-1", 0x0001, "C3124"));
        pub("kavex/device/command/uiready", "");
        ASSERT_TRUE(kztest::eventually([&] { return machineReady(id); }, 20000));
    }
    // The update service's firmware record for the device.
    void offerFirmware(const std::string& id, const std::string& type, const std::string& latest, double footprint = 0) {
        KXMessageBus::DeviceService::KXFirmwareInfoMsg record;
        record.setHasUpdate(true);
        record.setIsDownloaded(true);
        record.setCurrentFirmwareVersion("");
        record.setLatestFirmwareVersion(latest);
        record.setIsCritical(false);
        record.setUpdateType(type);
        record.setInstallFootprint(footprint);
        KXMessageBus::DeviceService::KXFirmwareDataMsg message;
        message.setDeviceId(id);
        message.addFirmwareInfo(record);
        pub("kavex/device/status/firmwareDataInfo", message.serialize());
    }
    void update(const std::string& id) {
        pub("kavex/device/command/firmwareUpdate",
            "{\"msgGUID\":\"Device::KXFirmwareUpdateMsg\",\"DeviceId\":\"" + id + "\"}");
    }
    // One file of the camera's model sent over MTP, until the camera is told to reboot.
    void sendUntilReboot(const std::string& version) {
        // The path splits the way a camera version does: VR5.02.02.51.00 is model VR5.02 with
        // version 02.51.00. A test that sets another identity before this call must keep the model
        // VR5.02, or this folder does not belong to its camera.
        randomFile(firmware + "/VR5.02/" + version + "/a.bin", 100);
        connectCamera("KXIDC3124");
        offerFirmware("KXIDC3124", "update_via_mtp", version);
        update("KXIDC3124");
        ASSERT_TRUE(kztest::eventually([&] { return fakeCamera.rebootCount() == 1; }, 20000));
    }
    // count is the total on the topic since the observer started, not the number of new messages:
    // after one finished update the next is awaited with 2. The result may hold more than count,
    // and the function does not check the number itself, so callers compare the size or the
    // contents.
    std::vector<kztest::ObservedMessage> waitTopic(const std::string& topic, size_t count, int timeoutMs = 30000) {
        std::vector<kztest::ObservedMessage> all = observer->waitFor(
            [&](const std::vector<kztest::ObservedMessage>& m) {
                return static_cast<size_t>(std::count_if(m.begin(), m.end(), [&](const kztest::ObservedMessage& x) {
                           return x.topic == topic;
                       })) >= count;
            },
            timeoutMs);
        std::vector<kztest::ObservedMessage> out;
        for (auto& m : all)
            if (m.topic == topic) out.push_back(m);
        return out;
    }
    // Holds the codes of earlier updates too, so the n-th update is judged by
    // finishedCodes(n).back(). After two refusals the list may be {"11021", "11066"}.
    std::vector<std::string> finishedCodes(size_t count) {
        std::vector<std::string> codes;
        for (auto& m : waitTopic("kavex/device/event/firmwareUpdateFinished", count))
            codes.push_back(fwjq(m.bytes, ".ErrorCode"));
        return codes;
    }
    // The progress messages once `count` of them have arrived: they travel on the
    // service's own connection, so a marker sent on another one can overtake them.
    std::string progress(size_t count) {
        waitTopic("kavex/device/event/firmwareUpdateProgress", count);
        std::string out;
        // Reads every message seen so far, not just the first count, so a surplus one shows in the
        // text and fails the comparison. Phase 1 at 50 percent becomes "(1,50)". With a count of 0
        // there is no wait, and the text is empty if nothing came.
        for (auto& m : observer->messages())
            if (m.topic == "kavex/device/event/firmwareUpdateProgress")
                out += "(" + fwjq(m.bytes, "[.FirmwareUpdateTransferPhase,.ProgressPercent]|map(tostring)|join(\",\")") + ")";
        return out;
    }
    // Writes the camera's UPDATE folder out of the fake, one file per object.
    std::string dumpCameraUpdateFolder() {
        const std::string out = dir.file("camera-update");
        fwsh("rm -rf '" + out + "' && mkdir -p '" + out + "'");
        // Parent 0 lists the top level of the storage; the files are the children of the folder
        // named UPDATE there.
        for (uint32_t h : fakeCamera.children(kStorage, 0)) {
            KavexMtp::FakeObject folder = fakeCamera.object(h);
            if (folder.name != "UPDATE") continue;
            for (uint32_t f : fakeCamera.children(kStorage, h)) {
                KavexMtp::FakeObject o = fakeCamera.object(f);
                // An object without data still becomes an empty file, so a comparison of folders
                // sees it.
                kztest::writeFile(out + "/" + o.name, o.data ? std::string(o.data->begin(), o.data->end()) : std::string());
            }
        }
        return out;
    }
    // Ends a marker through the broker, so every message before it has arrived.
    void settle() {
        // Work still queued in the logic could publish after the marker, so the queue is emptied
        // first. The wait is for the first marker, so a test calls this at most once.
        logic->Drain();
        pub("kavex/device/event/marker", "{}");
        waitTopic("kavex/device/event/marker", 1);
    }
};

// Answers with a bool because GTEST_SKIP leaves only the function it stands in; the test body has
// to do the skipping.
bool firmwareToolsPresent() {
    for (const char* tool : {"jq", "diff", "mosquitto_sub"})
        if (!kztest::haveProgram(tool)) {
            kztest::reportMissingTool(tool);
            return false;
        }
    return true;
}

}  // namespace

TEST(CameraFirmware, MtpSendsTheFilesLastFirstRebootsAndEndsWhenTheCameraReturnsUpdated) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    const std::string version = s.firmware + "/VR5.02/02.60.00";
    randomFile(version + "/a.bin", 3000);
    randomFile(version + "/b.bin", 5000);
    // Neither this file nor "y" may reach the camera: the order and the folder comparison below
    // know only a.bin and b.bin.
    kztest::writeFile(version + "/._b.bin", "resource fork");
    kztest::writeFile(version + "/y", "one character");
    // The camera's own version and a name that is no version lie beside 02.60.00, and the choice
    // must pass over both.
    fwsh("mkdir -p '" + s.firmware + "/VR5.02/02.51.00' '" + s.firmware + "/VR5.02/junk'");
    s.connectCamera("KXIDC3124");
    s.offerFirmware("KXIDC3124", "update_via_mtp", "02.60.00");
    s.update("KXIDC3124");

    ASSERT_TRUE(kztest::eventually([&] { return s.fakeCamera.rebootCount() == 1; }, 20000));
    s.settle();
    // The percentage counts files, not bytes. b.bin goes first with 5000 of 8000 bytes, which
    // would be 62 percent by size, but one file of two gives 50.
    EXPECT_EQ(s.progress(5), "(1,0)(1,0)(1,50)(1,100)(3,0)");
    // Last file first: b.bin was announced before a.bin.
    std::vector<std::string> order;
    for (uint32_t h : s.fakeCamera.children(kStorage, 0))
        for (uint32_t f : s.fakeCamera.children(kStorage, h)) order.push_back(s.fakeCamera.object(f).name);
    EXPECT_EQ(order, (std::vector<std::string>{"b.bin", "a.bin"}));
    const std::string dumped = s.dumpCameraUpdateFolder();
    // Only the two images are copied to the expected folder. diff -r also reports a file found on
    // one side only, so anything extra on the camera fails here.
    EXPECT_EQ(fwsh("mkdir -p '" + s.dir.file("expected") + "' && cp '" + version + "/a.bin' '" + version + "/b.bin' '" +
                   s.dir.file("expected") + "' && diff -r '" + dumped + "' '" + s.dir.file("expected") + "' && echo same"),
              "same\n");

    // The camera reboots and comes back with the new version: the frozen machine ends the update with 0.
    s.events->push(ScriptedDeviceEventSource::usbRemoval("/sys/u/1-1"));
    // Changed before the camera is announced again, so the reconnection finds model VR5.02 with
    // version 02.60.00, the one that was offered.
    s.fakeCamera.setIdentity("Kavex", "VIRO5", "VR5.02.02.60.00", "C3124");
    s.events->push(ScriptedDeviceEventSource::usbCamera("/sys/u/1-1", 0x0001, "C3124"));
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"0"});
    uint32_t reboots = 0;
    bool frozen = true;
    // An ASSERT inside the lambda leaves only the lambda. The starting values 0 and true are the
    // failing ones, so a missing machine also fails the checks that follow.
    s.logic->Execute([&] {
        auto m = s.logic->StateController()->FindCameraMachine("KXIDC3124");
        ASSERT_TRUE(m);
        reboots = m->GetFirmwareRebootCount();
        frozen = m->IsFrozen();
    });
    EXPECT_EQ(reboots, 1u);
    EXPECT_FALSE(frozen);
    // Retained for a page that subscribes later.
    const std::string late = kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(s.broker.port()),
                                                 "-t", "kavex/device/event/firmwareUpdateFinished", "-C", "1", "-W", "10",
                                                 "-F", "%r %p"})
                                 .output;
    // %r prints the retain flag, so a leading "1 " proves that the broker delivered a stored
    // message to this late subscriber. The payload starts at position 2, after the flag and the
    // space.
    EXPECT_EQ(late.substr(0, 2), "1 ") << late;
    EXPECT_EQ(fwjq(late.substr(2), ".ErrorCode"), "0");
}

TEST(CameraFirmware, ACameraThatDoesNotReturnUpdatedEndsByItsTimeOut) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    s.sendUntilReboot("02.60.00");

    // A VIRO5 back with the old version that does not reboot a second time: 11055 once.
    s.events->push(ScriptedDeviceEventSource::usbRemoval("/sys/u/1-1"));
    s.events->push(ScriptedDeviceEventSource::usbCamera("/sys/u/1-1", 0x0001, "C3124"));
    // The return must have been counted before the clock moves, so that the 21 seconds below fall
    // into the wait for a second reboot and not into the one for the first.
    ASSERT_TRUE(kztest::eventually(
        [&] {
            uint32_t count = 0;
            s.logic->Execute([&] {
                if (auto m = s.logic->StateController()->FindCameraMachine("KXIDC3124")) count = m->GetFirmwareRebootCount();
            });
            return count == 1;
        },
        20000));
    s.clock->advance(21);
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"11055"});
    s.clock->advance(600);  // the completion time-out was stopped with the update
    s.settle();
    // If the completion time-out were still running, the 600 seconds would have added a second
    // message and the size would be 2.
    EXPECT_EQ(s.waitTopic("kavex/device/event/firmwareUpdateFinished", 1).size(), 1u);
}

TEST(CameraFirmware, ACameraThatNeverComesBackEndsAfterEightMinutes) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    s.fakeCamera.setIdentity("Kavex", "VIRO4", "VR5.02.02.51.00", "C3124");
    s.sendUntilReboot("02.60.00");
    s.events->push(ScriptedDeviceEventSource::usbRemoval("/sys/u/1-1"));
    // The clock counts in seconds: eight minutes are 480, and 481 is just past them.
    s.clock->advance(481);
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"11027"});
}

TEST(CameraFirmware, SpaceRefusalsAndUnsafeFilesEndWithTheirCodes) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    const std::string version = s.firmware + "/VR5.02/02.60.00";
    randomFile(version + "/a.bin", 20000000);
    randomFile(version + "/b.bin", 30000000);
    // 50,000,000 bytes of files and no footprint need 154,857,600 bytes.
    s.fakeCamera.addStorage(kStorage, "SD Card", "KAVEX", 1ull << 30, 154857599);
    s.connectCamera("KXIDC3124");
    // Files but no firmware record: nothing says which road or how much space.
    s.update("KXIDC3124");
    EXPECT_EQ(s.finishedCodes(1).back(), "11021");
    s.offerFirmware("KXIDC3124", "update_via_mtp", "02.60.00");
    s.update("KXIDC3124");
    EXPECT_EQ(s.finishedCodes(2).back(), "11066");
    // Turning AutoDelete on leaves the shortage as it was and changes only the code, from 11066 to
    // 11065.
    s.pub("kavex/device/command/cameraSettingsUpdate",
          "{\"msgGUID\":\"Device::KXCameraSettingsUpdateMsg\",\"DeviceId\":\"KXIDC3124\",\"FriendlyName\":\"Cam\","
          "\"AutoOffload\":false,\"AutoDelete\":true}");
    s.update("KXIDC3124");
    EXPECT_EQ(s.finishedCodes(3).back(), "11065");

    // The update service's footprint is not carried over: a footprint that
    // would fit does not stand in for the files' size.
    s.offerFirmware("KXIDC3124", "update_via_mtp", "02.60.00", 100000000);
    s.update("KXIDC3124");
    EXPECT_EQ(s.finishedCodes(4).back(), "11065");

    // Files that fit; the camera refuses the data: 11022.
    fwsh("rm '" + version + "/b.bin'");
    // With b.bin gone the need falls to 20,000,000 + 104,857,600 = 124,857,600 bytes, which is
    // under the 154,857,599 free. The update now gets past the space check and reaches the
    // injected refusal.
    s.fakeCamera.injectFault({KavexMtp::FakeFault::Kind::Response, 0x100D, 0x2002, true});
    s.update("KXIDC3124");
    EXPECT_EQ(s.finishedCodes(5).back(), "11022");
    // The camera refuses the folder's object information: 11022 too.
    s.fakeCamera.injectFault({KavexMtp::FakeFault::Kind::Response, 0x100C, 0x2002, true});
    s.update("KXIDC3124");
    EXPECT_EQ(s.finishedCodes(6).back(), "11022");

    // The last file (sent first) is a link to a file outside the version folder: refused, nothing sent.
    fwsh("rm '" + version + "/a.bin'");
    randomFile(s.dir.file("outside.bin"), 100);
    ASSERT_EQ(symlink(s.dir.file("outside.bin").c_str(), (version + "/z.bin").c_str()), 0);
    // Earlier updates in this test got as far as sending data, so their records are dropped before
    // the update whose records are checked.
    s.fakeCamera.clearRecords();
    s.update("KXIDC3124");
    EXPECT_EQ(s.finishedCodes(7).back(), "11021");
    // 0x100D is the operation refused earlier to stand for refused data. No record of it means
    // that no file contents went to the camera.
    for (const KavexMtp::FakeRecord& r : s.fakeCamera.records()) EXPECT_NE(r.code, 0x100D);
}

// A file of 4 GiB does not fit an MTP object size: refused before anything is read.
TEST(CameraFirmware, AFileTooLargeForAnObjectIsRefusedUnsent) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    const std::string version = s.firmware + "/VR5.02/02.60.00";
    // 4 GiB is 4,294,967,296 bytes, one more than a 32-bit size can hold. truncate makes a sparse
    // file, so the test needs hardly any disk space.
    fwsh("mkdir -p '" + version + "' && truncate -s 4G '" + version + "/z.bin'");
    // 8 GiB free are plenty for the file, so the refusal cannot come from the space check.
    s.fakeCamera.addStorage(kStorage, "SD Card", "KAVEX", 16ull << 30, 8ull << 30);
    s.connectCamera("KXIDC3124");
    s.offerFirmware("KXIDC3124", "update_via_mtp", "02.60.00");
    s.update("KXIDC3124");
    EXPECT_EQ(s.finishedCodes(1).back(), "11021");
    for (const KavexMtp::FakeRecord& r : s.fakeCamera.records()) EXPECT_NE(r.code, 0x100D);
}

TEST(CameraFirmware, ACardSwapCopiesEveryFileOntoTheCardAndKeepsWhatIsThere) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    const std::string version = s.firmware + "/VR4.02/05.10.00";
    randomFile(version + "/a.bin", 1000);
    randomFile(version + "/b.bin", 2000);
    randomFile(version + "/c.bin", 3000);
    // b.bin is already on the card with the same bytes but a date in 2001. If the update wrote it
    // again, the year read at the end would change.
    fwsh("mkdir -p '" + s.card + "/UPDATE' && cp '" + version + "/b.bin' '" + s.card + "/UPDATE/' && touch -d 2001-01-01 '" +
         s.card + "/UPDATE/b.bin'");
    s.connectCamera("KXIDC7");
    s.offerFirmware("KXIDC7", "update_via_card_swap", "05.10.00");
    s.update("KXIDC7");
    // A completed card copy ends with 11064 and not with 0; the comparison below shows that all
    // the files are there.
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"11064"});
    s.settle();
    // Three files give 33, 66 and 100, rounded down, and the one already on the card counts as a
    // step too. By bytes the first step, c.bin with 3000 of 6000, would have shown 50.
    EXPECT_EQ(s.progress(4), "(1,0)(1,33)(1,66)(1,100)");
    EXPECT_EQ(fwsh("diff -r '" + s.card + "/UPDATE' '" + version + "' && echo same"), "same\n");
    EXPECT_EQ(fwsh("date -u -r '" + s.card + "/UPDATE/b.bin' +%Y"), "2001\n");

    // A file named "UPDATE" counts as there: nothing is made, and the first
    // copy into it fails.
    fwsh("rm -r '" + s.card + "/UPDATE' && echo x > '" + s.card + "/UPDATE'");
    // The next update is sent only when the machine is Ready again after the first.
    ASSERT_TRUE(kztest::eventually([&] { return s.machineReady("KXIDC7"); }, 20000));
    s.update("KXIDC7");
    EXPECT_EQ(s.finishedCodes(2).back(), "11022");
    EXPECT_EQ(fwsh("cat '" + s.card + "/UPDATE'"), "x\n");
}

namespace {

// Inside "unshare -rm": the card is bound over itself read-only before it is mounted.
void readOnlyCardSwap() {
    FirmwareService s;
    randomFile(s.firmware + "/VR4.02/05.10.00/a.bin", 100);
    // The constructor has already written version.txt to the card, which would fail once the card
    // is read-only. It takes two calls because Linux ignores MS_RDONLY in the call that makes a
    // bind mount; only the remount applies it.
    ASSERT_EQ(mount(s.card.c_str(), s.card.c_str(), nullptr, MS_BIND, nullptr), 0) << strerror(errno);
    ASSERT_EQ(mount(nullptr, s.card.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0) << strerror(errno);
    s.connectCamera("KXIDC7");
    s.offerFirmware("KXIDC7", "update_via_card_swap", "05.10.00");
    s.update("KXIDC7");
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"11056"});
    struct stat st {};
    // The refusal must come before anything is made, so the UPDATE folder must not exist.
    EXPECT_NE(lstat((s.card + "/UPDATE").c_str(), &st), 0);
    // Undone before s, whose folder contains the mount point, is destroyed.
    umount(s.card.c_str());
}

// Inside "unshare -rm": the card's UPDATE folder is a file system too small for the file.
void fullCardSwap() {
    FirmwareService s;
    const std::string file = s.firmware + "/VR4.02/05.10.00/a.bin";
    randomFile(file, 100000);
    const std::string update = s.card + "/UPDATE";
    fwsh("mkdir -p '" + update + "'");
    // 8k is 8192 bytes and the image has 100,000, so the copy starts and runs out of space part
    // way.
    ASSERT_EQ(mount("tmpfs", update.c_str(), "tmpfs", 0, "size=8k"), 0) << strerror(errno);
    // Listens from before the update starts, so the line about the failed copy is caught.
    LogCapture log;
    s.connectCamera("KXIDC7");
    s.offerFirmware("KXIDC7", "update_via_card_swap", "05.10.00");
    s.update("KXIDC7");
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"11022"});
    EXPECT_TRUE(log.contains("Card KXIDC7: Copying file " + file + " to " + update + "/a.bin failed with code -1\n"));
    EXPECT_EQ(fwsh("ls -A '" + update + "'"), "");  // nothing half-written is left
    umount(update.c_str());
}

// Runs one test of this program again inside a mount namespace of its own,
// where it finds env set.
void inMountNamespace(const char* env, const char* test) {
    // The test body runs twice. The outer run comes here and starts this program again with env
    // set and a filter for the one test; the inner run sees the variable and does the real work.
    // Skips are decided in the outer run, before anything is started.
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    if (!kztest::haveProgram("unshare")) GTEST_SKIP() << "unshare is missing";
    // Some systems do not let ordinary users make namespaces. Trying it with "true" first turns
    // that into a skip and not a failure.
    const kztest::CommandResult probe = kztest::runCommand({"unshare", "-rm", "true"});
    if (probe.exitCode != 0) GTEST_SKIP() << "mount namespaces refused: " << probe.output;
    char self[4096];
    // readlink does not end its result with a NUL, so one byte of the buffer is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    self[n] = '\0';
    // -r maps the user to root in a new user namespace, which is what permits mount() there. -m
    // keeps the mounts private to the child, so they vanish with it.
    const kztest::CommandResult r = kztest::runCommand(
        {"env", std::string(env) + "=1", "unshare", "-rm", self, std::string("--gtest_filter=") + test});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // Exit code 0 is not enough: a filter that matches no test, or an inner test that is skipped,
    // also exits with 0. The summary must count one passed test.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}

}  // namespace

TEST(CameraFirmware, ACardMountedReadOnlyIsRefused) {
    // Has to come first: if the inner run went on to inMountNamespace, it would start the program
    // again without end.
    if (std::getenv("KZ_FIRMWARE_RO_CARD")) return readOnlyCardSwap();
    // The text must equal this test's full name. After a rename it would match nothing, and the
    // check for one passed test would fail.
    inMountNamespace("KZ_FIRMWARE_RO_CARD", "CameraFirmware.ACardMountedReadOnlyIsRefused");
}

TEST(CameraFirmware, AFailedCopyOntoTheCardEndsTheUpdateAndNamesTheFile) {
    if (std::getenv("KZ_FIRMWARE_FULL_CARD")) return fullCardSwap();
    inMountNamespace("KZ_FIRMWARE_FULL_CARD", "CameraFirmware.AFailedCopyOntoTheCardEndsTheUpdateAndNamesTheFile");
}

TEST(CameraFirmware, ForceFirmwareUpdateSendsTheSameVersionAgain) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    KavexFileManager_Win local;
    const std::string debug = local.debugDirectory()->withChild("com.kavex.device.json")->getPath();
    fwsh("mkdir -p \"$(dirname '" + debug + "')\"");
    // Written before a service is constructed, so the blocks below start with the setting in
    // place.
    kztest::writeFile(debug, "{\"ForceFirmwareUpdate\":\"true\"}");
    {
        FirmwareService s;
        s.sendUntilReboot("02.51.00");  // the camera's own version
        EXPECT_EQ(fwsh("cmp '" + s.dumpCameraUpdateFolder() + "/a.bin' '" + s.firmware + "/VR5.02/02.51.00/a.bin' && echo same"),
                  "same\n");
    }
    {
        // A camera version that does not parse names no model: forced or
        // not, nothing of the firmware folder is chosen for it.
        FirmwareService s;
        s.fakeCamera.setIdentity("Kavex", "VIRO4", "unparsed", "C3124");
        randomFile(s.firmware + "/VR5.02/02.51.00/a.bin", 100);
        // With an empty model name the search path would be the firmware folder itself, so a file
        // lying loose in it would be picked up.
        randomFile(s.firmware + "/loose.bin", 100);
        s.connectCamera("KXID00000000");  // no serial either, without a version
        s.offerFirmware("KXID00000000", "update_via_mtp", "02.51.00");
        s.update("KXID00000000");
        EXPECT_EQ(s.finishedCodes(1).back(), "11021");
        for (const KavexMtp::FakeRecord& r : s.fakeCamera.records()) EXPECT_NE(r.code, 0x100D);
    }
    {
        // The same for an accessory whose version does not parse.
        FirmwareService s;
        randomFile(s.firmware + "/QVR.01/02.00.00/a.dfu", 64);
        randomFile(s.firmware + "/loose.dfu", 64);
        s.dfu.setVersions("V4", 0, {{"Internal Version", "x"}});
        s.dfu.connect("V4", 1);
        s.dfu.waitIdle();
        // Waits for the machine and not for a version, since "x" does not parse and the version
        // text may stay empty for good.
        ASSERT_TRUE(kztest::eventually(
            [&] {
                bool known = false;
                s.logic->Execute([&] { known = s.logic->StateController()->FindStateMachineForId("V4") != nullptr; });
                return known;
            },
            20000));
        s.logic->Drain();
        s.update("V4");
        // With nothing to install an accessory ends with 11027, where a camera ends with 11021.
        EXPECT_EQ(s.finishedCodes(1).back(), "11027");
        EXPECT_TRUE(s.dfu.updateRequests().empty());
    }
    // The file lies outside the services' own folders and would force updates in later tests too.
    unlink(debug.c_str());
}

// ---- accessories ---------------------------------------------------------------------------

namespace {

// Puts a comma after each version, also the last. An accessory that is not known yet and one
// without a version both give "", so polling for a text that is not empty works, while expecting
// "" needs proof that the reports are in.
std::string accessoryVersions(FirmwareService& s, const std::string& id) {
    std::string out;
    s.logic->Execute([&] {
        auto m = s.logic->StateController()->FindStateMachineForId(id);
        if (!m) return;
        for (const std::string& v : m->GetFirmwareVersionStrings()) out += v + ",";
    });
    return out;
}

// Lists the images of all accessories since the start, in the order written. Only the part after
// the last slash is kept: "QGB.01/02.00.00/b.bin" gives "b.bin".
std::vector<std::string> writtenImages(FirmwareService& s) {
    std::vector<std::string> out;
    for (auto& r : s.dfu.updateRequests()) out.push_back(r.second.substr(r.second.rfind('/') + 1));
    return out;
}

}  // namespace

TEST(AccessoryFirmware, VersionsFromTheManagerAndRecovery) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    s.dfu.setVersions("V1", 0, {{"Internal Version", "1.10.0.12"}});
    s.dfu.connect("V1", 1);
    // An empty version list is not the same as a list without a usable entry: V2 falls back to
    // QVR.01.00.00.00, while V3 below ends up with no version.
    s.dfu.setVersions("V2", 0, {});
    s.dfu.connect("V2", 1);
    s.dfu.connect("G1", 0, true);  // in DFU mode: status 11
    s.dfu.setVersions("V3", 0, {{"Serial", "no version in it"}});
    s.dfu.connect("V3", 1);
    s.dfu.waitIdle();
    ASSERT_TRUE(kztest::eventually([&] { return accessoryVersions(s, "G1") != ""; }, 20000));
    // waitIdle has let the manager finish its reports, and this empties the logic's queue. Without
    // both, the empty text expected for V3 could just mean "not known yet".
    s.logic->Drain();
    EXPECT_EQ(accessoryVersions(s, "V1"), "QVR.01.10.00.12,");
    EXPECT_EQ(accessoryVersions(s, "V2"), "QVR.01.00.00.00,");
    EXPECT_EQ(accessoryVersions(s, "G1"), "QGS.01.00.00.00,QGB.01.00.00.00,");
    // The status names the accessories with their kinds.
    auto status = s.waitTopic("kavex/device/status/connectedDevices", 1);
    ASSERT_FALSE(status.empty());
    EXPECT_EQ(fwjq(status.back().bytes, "[.DeviceArray[]|select(.DeviceId==\"V1\")|.Type,.FriendlyName,.DeviceState]|join(\",\")"),
              "vuko,Vuko,Discovering");
    // A voice remote without any version cannot choose files: its update ends at once.
    EXPECT_EQ(accessoryVersions(s, "V3"), "");
    s.update("V3");
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"11027"});
}

TEST(AccessoryFirmware, ImagesAreWrittenLastChosenFirstAndFailuresEndTheUpdate) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    for (const char* f : {"QMT.01/02.00.00/m.bin", "QGS.01/02.00.00/s.bin", "QGB.01/02.00.00/b.bin",
                          "QVR.01/02.00.00/a.dfu", "QVR.01/02.00.00/b.dfu", "QVR.01/02.00.00/c.txt"})
        randomFile(s.firmware + "/" + f, 64);
    // The manager names b, m and s in this order, yet b, s and m are written. The order therefore
    // comes from how the families are chosen, not from this list or its reverse.
    s.dfu.setVersions("G1", 0, {{"b", "QGB.01.01.00.00"}, {"m", "QMT.01.01.00.00"}, {"s", "QGS.01.01.00.00"}});
    s.dfu.connect("G1", 0);
    // The last field, 99, comes out as 00, giving QVR.01.01.00.00. In the other tests a last field
    // of 12 or 4 is kept.
    s.dfu.setVersions("V1", 0, {{"Internal Version", "1.1.0.99"}});
    s.dfu.connect("V1", 1);
    s.dfu.waitIdle();
    ASSERT_TRUE(kztest::eventually([&] { return accessoryVersions(s, "V1") == "QVR.01.01.00.00,"; }, 20000));
    ASSERT_TRUE(kztest::eventually([&] { return accessoryVersions(s, "G1") != ""; }, 20000));

    s.update("G1");
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"0"});
    EXPECT_EQ(writtenImages(s), (std::vector<std::string>{"b.bin", "s.bin", "m.bin"}));
    s.update("V1");
    EXPECT_EQ(s.finishedCodes(2).back(), "0");
    // The list goes on from the grip's three images. V1's folder gives a.dfu, b.dfu and c.txt,
    // written from the end; outside recovery the .txt file is written too.
    EXPECT_EQ(writtenImages(s), (std::vector<std::string>{"b.bin", "s.bin", "m.bin", "c.txt", "b.dfu", "a.dfu"}));

    // Status 5 on the second image: 11026, the third never written, the versions read again.
    const int asked = s.dfu.versionRequests("V1");
    // Scripts are used up one for each image: the empty one lets the first image through, and the
    // next gives the second image its status 5.
    s.dfu.scriptUpdate("V1", {});
    s.dfu.scriptUpdate("V1", {{0, 100}, 5});
    s.update("V1");
    EXPECT_EQ(s.finishedCodes(3).back(), "11026");
    // Six images from the two updates before, plus the two tried here. The failed one counts
    // because the request was made.
    EXPECT_EQ(writtenImages(s).size(), 8u);
    s.dfu.waitIdle();
    EXPECT_GT(s.dfu.versionRequests("V1"), asked);
    // A status the library table does not know is no success.
    s.dfu.scriptUpdate("V1", {{}, 17});
    s.update("V1");
    EXPECT_EQ(s.finishedCodes(4).back(), "11027");

    // In recovery a voice remote writes only its "dfu" images, a grip only its QGS ones.
    s.dfu.disconnect("V1");
    s.dfu.disconnect("G1");
    s.dfu.connect("V1", 1, true);
    s.dfu.connect("G1", 0, true);
    s.dfu.waitIdle();
    // Waits for the exact text, because the versions from before the disconnection are not empty
    // either and would end a simple wait at once.
    ASSERT_TRUE(kztest::eventually([&] { return accessoryVersions(s, "G1") == "QGS.01.00.00.00,QGB.01.00.00.00,"; }, 20000));
    ASSERT_TRUE(kztest::eventually([&] { return accessoryVersions(s, "V1") == "QVR.01.00.00.00,"; }, 20000));
    const size_t before = writtenImages(s).size();
    s.update("V1");
    EXPECT_EQ(s.finishedCodes(5).back(), "0");
    s.update("G1");
    EXPECT_EQ(s.finishedCodes(6).back(), "0");
    const std::vector<std::string> all = writtenImages(s);
    // Looks only at what was written in recovery. c.txt is left out for the voice remote, and
    // b.bin for the grip, although the grip also reports a QGB version.
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"b.dfu", "a.dfu", "s.bin"}));
}

// An image the checks refuse (a link out of its version folder) ends the
// update with 11027 before it is announced: no progress (1, 0) comes first.
TEST(AccessoryFirmware, ARefusedFirstImageIsNeverAnnounced) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    randomFile(s.dir.file("elsewhere.dfu"), 64);
    // The link has an ordinary image name and lies in the right version folder; only its target
    // lies outside.
    fwsh("mkdir -p '" + s.firmware + "/QVR.01/02.00.00' && ln -s '" + s.dir.file("elsewhere.dfu") + "' '" +
         s.firmware + "/QVR.01/02.00.00/a.dfu'");
    s.dfu.setVersions("V1", 0, {{"Internal Version", "1.1.0.99"}});
    s.dfu.connect("V1", 1);
    s.dfu.waitIdle();
    ASSERT_TRUE(kztest::eventually([&] { return accessoryVersions(s, "V1") == "QVR.01.01.00.00,"; }, 20000));
    s.update("V1");
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"11027"});
    // No wait is needed: the end of the update has arrived, and progress sent on the same service
    // connection would have come before it.
    EXPECT_EQ(s.progress(0), "");
    EXPECT_TRUE(s.dfu.updateRequests().empty());
}

TEST(AccessoryFirmware, AReconnectionDuringAnUpdateKeepsItUpdating) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    s.dfu.connect("V1", 1);
    s.dfu.waitIdle();
    ASSERT_TRUE(kztest::eventually([&] { return accessoryVersions(s, "V1") != ""; }, 20000));
    int state = 0;
    // Both reports are given to the logic in one Execute, so nothing else runs between the start
    // of the operation and the reconnection. The cast is needed to reach the accessory's device.
    s.logic->Execute([&] {
        auto m = std::dynamic_pointer_cast<KavexDeviceService::AccessoryStateMachineObj>(
            s.logic->StateController()->FindStateMachineForId("V1"));
        ASSERT_TRUE(m);
        s.logic->DFUOperationStarted(m->GetDevice());
        s.logic->DFUDeviceConnected({m->GetDevice(), 1});
        state = m->GetDeviceState();
    });
    EXPECT_EQ(state, KavexDeviceService::DeviceState::UpdatingFirmware);
    // Without newer firmware on disk an update ends at once with 11027.
    s.update("V1");
    EXPECT_EQ(s.finishedCodes(1), std::vector<std::string>{"11027"});
}

// The manager's thread reports while bus commands arrive; every report is only
// queued for the logic, so nothing races (run under ThreadSanitizer too).
TEST(AccessoryFirmware, ManagerReportsAndBusCommandsMeetOnlyOnTheLogicStrand) {
    if (!firmwareToolsPresent()) GTEST_SKIP() << "a tool the firmware tests need is missing";
    FirmwareService s;
    randomFile(s.firmware + "/QVR.01/03.00.00/a.dfu", 64);
    s.dfu.setVersions("V1", 0, {{"Internal Version", "1.2.3.4"}});
    s.dfu.connect("V1", 1);
    s.dfu.waitIdle();
    ASSERT_TRUE(kztest::eventually([&] { return accessoryVersions(s, "V1") == "QVR.01.02.03.04,"; }, 20000));
    for (int i = 0; i < 20; ++i) {
        s.update("V1");
        s.pub("kavex/device/command/uiready", "");
        // Even rounds connect the grip in recovery and odd ones normally, so both kinds of report
        // mix with the commands.
        s.dfu.connect("G" + std::to_string(i), 0, i % 2 == 0);
        s.pub("kavex/device/command/settingsUpdate",
              "{\"msgGUID\":\"Device::KXOffloadSettingsChanged\",\"SettingsKey\":\"x\"}");
        s.dfu.disconnect("G" + std::to_string(i));
        // Waiting for the round's own result, 1 message in round 0 and 20 in round 19, keeps one
        // update of V1 from running into the next.
        ASSERT_EQ(s.waitTopic("kavex/device/event/firmwareUpdateFinished", static_cast<size_t>(i) + 1).size(),
                  static_cast<size_t>(i) + 1);
    }
    EXPECT_EQ(s.finishedCodes(20), std::vector<std::string>(20, "0"));
    // One image for each update. The test does not change V1's version, so 03.00.00 stays newer in
    // all 20 rounds, and the grips that come and go add no request.
    EXPECT_EQ(s.dfu.updateRequests().size(), 20u);
}
