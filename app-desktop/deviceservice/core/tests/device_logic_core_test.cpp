// The device logic's decisions without a broker: readiness and automatic
// offload, critical firmware, the clock check, the firmware reboot freeze and
// the downloaded-firmware report. Messages are recorded as sent.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "device_core_fakes.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using namespace KavexDeviceService;

namespace {

// A camera that reports its serial number and kind and otherwise answers nothing: requests are
// counted or recorded, so an operation stays open until the test ends it. With isPtp false it is a
// card, that is, mass storage.
class TestCamera : public devcoretest::RecordingCamera {
public:
    explicit TestCamera(std::string serialNumber, bool isPtp) : serial(std::move(serialNumber)) {
        ptp = isPtp;
        // Must come after serial and ptp are set, and in this body rather than a base constructor,
        // because the overrides below can be reached only from here on. Two cameras with the same
        // serial number and kind get the same device id.
        UpdateDeviceId();
    }
    std::string GetSerialNumber() const override { return serial; }
    bool IsKavexCamera() const override { return true; }
    bool IsMassStorage() const override { return !ptp; }
    bool HasAllMetadata() const override { return true; }
    std::string GetModelName() const override { return "VIRO5"; }
    void SetDateTime() override { ++dateSets; }
    std::string serial;
    int dateSets = 0;
};

// Holds a whole controller with its surroundings. The controller keeps the address of send, and
// its time function reads now through this object, so logic is declared last and goes first on
// destruction.
struct Core {
    kztest::TempDir dir;
    devcoretest::RecordingSend send;
    time_t now = 1700000000;
    std::unique_ptr<DeviceLogicController> logic;

    explicit Core(std::shared_ptr<WatchClock> clock = nullptr, std::shared_ptr<KavexFileManager> files = nullptr) {
        // The offload folder reaches the controller through the stored user settings and not
        // through the options, so it is written before the controller starts.
        KXUserSettings settings = newUserSettings();
        settings->SetValueForKey("OffloadDirectoryURI", dir.path());
        settings->Synchronize();
        DeviceLogicOptions options;
        options.database.databasePath = makeFileURI(dir.file("Devices.db"));
        // Read anew at each call, so the controller's time of day stands still at the value of now
        // instead of following the real clock.
        options.now = [this] { return now; };
        // Without the battery threads no background check adds messages to those that a test
        // counts.
        options.batteryThreads = false;
        options.clock = std::move(clock);
        options.files = std::move(files);
        logic = std::make_unique<DeviceLogicController>(&send, options);
        const KXReturnCode initialized = logic->Initialize();
        EXPECT_TRUE(initialized && initialized->GetCode() == 0) << "success is a result of code 0";
    }
    // A camera with one clip whose information and catalogue are complete.
    void connect(TestCamera& camera) {
        // All reports run in one Execute, so work posted by others cannot come between them. The
        // connection comes first because the later reports need the camera's machine, and the
        // catalogue's end comes last, when files, information and storage are known. The clip's 10
        // bytes are what the free space test later subtracts.
        logic->Execute([&] {
            logic->CameraConnected(&camera);
            KavexDevice::KXCameraItemList items;
            auto item = devcoretest::makeItem("KAVX0001.MP4", 10);
            item->SetContentType("public.movie");
            item->SetCreationDate("2022-01-02T03:04:05");
            items.push_back(std::move(item));
            logic->CameraItemsAdded(&camera, std::move(items));
            KavexDevice::KXCameraDeviceInfo info;
            info.Model = "VIRO5";
            info.DeviceVersion = "VR5.02.02.01.49";
            info.SerialNumber = camera.serial;
            logic->UpdateDeviceInfo(&camera, info);
            KavexDevice::KXCameraStorageInfo storage;
            storage.MaxCapacity = 1 << 30;
            storage.FreeSpaceInBytes = 1 << 29;
            logic->UpdateStorageInfo(&camera, storage);
            logic->ContentCatalogComplete(&camera);
        });
    }
    // Looks the machine up on the logic's strand. An answer of -1 means that no machine exists for
    // the id, which tests use to see that a camera has been forgotten.
    int state(const std::string& id) {
        int s = -1;
        logic->Execute([&] {
            if (auto m = logic->StateController()->FindCameraMachine(id)) s = m->GetDeviceState();
        });
        return s;
    }
    // The texts of the sent messages of one type, tabs and line ends dropped.
    std::vector<std::string> sentOf(const std::string& type) {
        // Takes the whole record, so messages of other types are dropped as well and a later call
        // sees only what was sent since. Tests therefore call send.take() before a step to discard
        // the messages of the setup.
        std::vector<std::string> out;
        for (auto& m : send.take()) {
            std::string t;
            for (char ch : m.text)
                if (ch != '\t' && ch != '\n') t += ch;
            // The closing quote is part of the search, so a type whose name merely begins the same
            // does not match. A retained message gets " retained" at its end, which the callers
            // look for.
            if (t.find("\"msgGUID\":\"" + type + "\"") != std::string::npos) out.push_back(t + (m.retain ? " retained" : ""));
        }
        return out;
    }
};

// The versions here lack the model code: a camera that reports "VR5.02.02.01.49" has model code
// VR5.02 and firmware 02.01.49, one step behind the 02.01.50 on offer.
KXFirmwareInfo firmware(bool critical) {
    KXFirmwareInfo f;
    f.IsCritical = critical;
    f.HasUpdate = true;
    f.LatestFirmwareVersion = "02.01.50";
    f.CurrentFirmwareVersion = "02.01.49";
    return f;
}

// Connects a card for a card-swap update whose firmware folder holds one
// file; answers the record to give its machine.
KXFirmwareInfo cardSwapUpdate(Core& c, TestCamera& card) {
    KavexFileManager_Win local;
    // The folder is built from the model code and the record's latest version, and must match both
    // for the update to find its file. A second call writes the same a.bin again, so the folder
    // still holds one file.
    const std::string version = local.firmwareDirectory()->getPath() + "/VR5.02/02.01.50";
    EXPECT_EQ(kztest::runCommand({"sh", "-c", "mkdir -p '" + version + "' && echo fw > '" + version + "/a.bin'"}).exitCode, 0);
    c.connect(card);
    KXFirmwareInfo record = firmware(false);
    // The caller gives the record to the machine itself, because that has to happen on the strand
    // together with the start of the update.
    record.UpdateType = "update_via_card_swap";
    return record;
}


}  // namespace

// A camera waits for the update service's answer and spares itself for a critical update;
// a card, which offloads whatever its firmware, starts once the page is ready, and the
// late answer leaves its running offload alone.
TEST(DeviceLogicRules, AutomaticOffloadWaitsForTheDevicesPageAndACameraAlsoForFirmwareAndSparesCriticalUpdates) {
    // The first round is a camera, the second a card. Both go through the same steps, and only the
    // expected state after the page is ready differs.
    for (bool ptp : {true, false}) {
        Core c;
        TestCamera camera("S1", ptp);
        const std::string id = camera.GetDeviceId();
        c.connect(camera);
        KXReturnCode stored, unknown, saved;
        c.logic->Execute([&] {
            stored = c.logic->UpdateCameraRules(id, "Cam", false, true);
            // Rules for an id that no machine has are still answered with code 0, so success here
            // does not prove that a connected camera was changed.
            unknown = c.logic->UpdateCameraRules("no such camera", "Cam", false, true);
            saved = c.logic->StateController()->FindCameraMachine(id)->SaveRulesForNewCamera();
        });
        for (const KXReturnCode& r : {stored, unknown, saved}) EXPECT_TRUE(r && r->GetCode() == 0) << "success is a result of code 0";
        EXPECT_EQ(c.state(id), DeviceState::Ready);
        c.logic->Execute([&] { c.logic->SetUIReady(); });
        EXPECT_EQ(c.state(id), ptp ? DeviceState::Ready : DeviceState::Offloading) << "no firmware information yet";
        // For the camera this is the answer it waited for, but the update is critical, so it stays
        // Ready. The card is already offloading and goes on.
        c.logic->Execute([&] { c.logic->UpdateFirmwareUpdateAvailable(id, {firmware(true)}); });
        EXPECT_EQ(c.state(id), ptp ? DeviceState::Ready : DeviceState::Offloading) << ptp;
        // For the camera nothing is running, yet the cancel is accepted and leaves it Ready as
        // well.
        c.logic->Execute([&] { c.logic->CancelOffload(id); });
        EXPECT_EQ(c.state(id), DeviceState::Ready);
        EXPECT_TRUE(c.logic->CameraDisconnected(&camera));
    }
}

TEST(DeviceLogicRules, BeginOnlyFromReadyAndCancelReportsItsDefaultCode) {
    Core c;
    TestCamera camera("S2", false);
    const std::string id = camera.GetDeviceId();
    c.connect(camera);
    c.send.take();
    // Both calls share one Execute, so the delete request surely meets a camera that is already
    // offloading.
    c.logic->Execute([&] {
        c.logic->BeginOffloadAllDeviceMedia(id, true);
        c.logic->BeginDeleteAllDeviceMedia(id);  // not Ready: ignored
    });
    EXPECT_EQ(c.state(id), DeviceState::Offloading);
    c.logic->Execute([&] { c.logic->CancelOffload(id); });
    std::vector<std::string> done = c.sentOf("Device::KXOffloadCompleteMsg");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find("\"ErrorCode\":11025"), std::string::npos) << done[0];
    EXPECT_TRUE(c.sentOf("Device::KXDeleteCompletedMsg").empty());
    // No delete is running here, yet the cancel still reports a completed delete, with its own
    // default code 11060 where the offload's was 11025.
    c.logic->Execute([&] { c.logic->CancelDelete(id); });
    done = c.sentOf("Device::KXDeleteCompletedMsg");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find("\"ErrorCode\":11060"), std::string::npos);
    // A cancel sets Ready also on a Ready camera: Ready is then the previous state.
    int previous = -1;
    c.logic->Execute([&] { previous = c.logic->StateController()->FindCameraMachine(id)->GetPreviousDeviceState(); });
    EXPECT_EQ(DeviceState::Ready, previous);
    // A firmware request without firmware files ends at once and leaves the camera Ready.
    c.logic->Execute([&] { c.logic->BeginFirmwareUpdate(id); });
    done = c.sentOf("Device::KXFirmwareUpdateCompletedMsg");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find("\"ErrorCode\":11021"), std::string::npos);
    EXPECT_EQ(c.state(id), DeviceState::Ready);
    EXPECT_TRUE(c.logic->CameraDisconnected(&camera));
}

// A camera names one firmware version, its device information's, and an
// empty one before that information has come.
TEST(DeviceLogicRules, ACameraNamesOneFirmwareVersionEvenBeforeItsInformation) {
    // The first report is the bare connection, without device information. The connect() below
    // then reports the same object again, this time with everything.
    Core c;
    TestCamera camera("S5", false);
    std::vector<std::string> before, after;
    c.logic->Execute([&] {
        c.logic->CameraConnected(&camera);
        before = c.logic->StateController()->FindCameraMachine(camera.GetDeviceId())->GetFirmwareVersionStrings();
    });
    c.connect(camera);
    c.logic->Execute([&] {
        after = c.logic->StateController()->FindCameraMachine(camera.GetDeviceId())->GetFirmwareVersionStrings();
    });
    // The answer is a list with one empty text, not an empty list, so a caller may take the first
    // entry at any time.
    EXPECT_EQ(std::vector<std::string>{""}, before);
    EXPECT_EQ(std::vector<std::string>{"VR5.02.02.01.49"}, after);
}

// The camera object that reports the device information is the one the machine talks to:
// a second object of the same camera, reported while the first was still known, takes over.
TEST(DeviceLogicRules, TheCameraThatReportsItsInformationIsTheMachinesCamera) {
    Core c;
    // The same serial number and kind give both objects the same device id, and so the same
    // machine.
    TestCamera first("S6", false), second("S6", false);
    c.connect(first);
    KavexDevice::KXCamera* bound = nullptr;
    c.logic->Execute([&] {
        c.logic->CameraConnected(&second);
        KavexDevice::KXCameraDeviceInfo info;
        info.Model = "VIRO5";
        info.SerialNumber = "S6";
        // This report, sent by the second object, is what the machine's camera is checked against.
        // The first object is never reported as gone.
        c.logic->UpdateDeviceInfo(&second, info);
        bound = c.logic->StateController()->FindCameraMachine(second.GetDeviceId())->GetCamera();
    });
    EXPECT_EQ(&second, bound);
    EXPECT_TRUE(c.logic->CameraDisconnected(&second));
}

TEST(DeviceLogicClock, ADayOffAsksTheUserAndAutomaticSyncStillSetsTheClock) {
    Core c;
    TestCamera camera("S3", true);
    c.connect(camera);
    c.send.take();
    // Positive means the camera's clock is behind, negative that it is ahead. The limit is a full
    // day of 86400 seconds in both directions: 23 * 3600 + 3599 = 86399 does not ask, 24 * 3600
    // does, and two days ahead does too.
    struct Case {
        long cameraBehind;
        bool asked;
    } cases[] = {{23 * 3600 + 3599, false}, {-(23 * 3600 + 3599), false}, {24 * 3600, true}, {-2 * 86400, true}};
    int sets = 0;
    for (const Case& k : cases) {
        c.logic->Execute([&] { c.logic->CameraDidGetDateTime(&camera, devcoretest::cameraClockText(c.now - k.cameraBehind)); });
        const std::vector<std::string> asked = c.sentOf("Device::KXCameraTimeSyncDialog");
        EXPECT_EQ(asked.size(), k.asked ? 1u : 0u) << k.cameraBehind;
        if (k.asked && !asked.empty()) {
            // The dialog carries the signed difference in seconds, for example 86400 for the third
            // case and -172800 for the last.
            EXPECT_NE(asked[0].find("\"TimeDiffSecs\":" + std::to_string(k.cameraBehind)), std::string::npos) << asked[0];
            EXPECT_NE(asked[0].find(" retained"), std::string::npos);
        }
        // The clock is set once for each answer, whether the user was asked or not, so the count
        // grows by one per case.
        EXPECT_EQ(camera.dateSets, ++sets);
    }
    // No answer, or one that is not a time: the stored offset stays.
    c.logic->Execute([&] {
        c.logic->CameraDidGetDateTime(&camera, "");
        c.logic->CameraDidGetDateTime(&camera, "not a time");
    });
    int32_t offset = 0;
    // The last valid answer was two days ahead, so the offset is still -172800. A text wrongly
    // read as a time would have replaced it.
    c.logic->Execute([&] { offset = c.logic->StateController()->FindCameraMachine(camera.GetDeviceId())->m_clockSecondsOffset; });
    EXPECT_EQ(offset, -2 * 86400);
    EXPECT_TRUE(c.sentOf("Device::KXCameraTimeSyncDialog").empty());
    EXPECT_TRUE(c.logic->CameraDisconnected(&camera));
}

TEST(DeviceLogicFirmware, ALateRemovalOfTheCameraFromBeforeTheRebootKeepsItsReturnsTimeOut) {
    // Shared between the controller and the test: the controller measures its time-outs on it, and
    // its time stands still until advance() is called.
    auto clock = std::make_shared<devcoretest::GatedClock>();
    Core c(clock);
    TestCamera before("S4", true);
    c.connect(before);
    c.logic->Execute([&] {
        auto machine = c.logic->StateController()->FindCameraMachine(before.GetDeviceId());
        machine->SetFirmwareInfo({firmware(false)});
        // Freezing marks the machine as waiting for a reboot into the given version. It needs the
        // firmware record set just before, which the update works on.
        machine->FreezeStateMachine("02.01.50.00");
    });
    // False means that the machine was kept. A frozen camera is expected to vanish during its
    // reboot, so its removal neither ends the update nor forgets the camera.
    EXPECT_FALSE(c.logic->CameraDisconnected(&before));
    // Back (a new object) with the old version: the reboot time-out runs.
    TestCamera back("S4", true);
    c.logic->Execute([&] { c.logic->CameraConnected(&back); });
    // The first object's removal, reported late, is not the returned camera's.
    EXPECT_FALSE(c.logic->CameraDisconnected(&before));
    // Time moves only after the late removal has been handled. If that removal had stopped the
    // returned camera's time-out, the 21 seconds would pass without a message.
    clock->advance(21);
    std::vector<std::string> done;
    // The time-out is noticed on a watch thread, so the message comes a little later in real time.
    // The result is kept in done because each look empties the record, and a second one would not
    // find it again.
    ASSERT_TRUE(kztest::eventually([&] {
        done = c.sentOf("Device::KXFirmwareUpdateCompletedMsg");
        return !done.empty();
    }));
    EXPECT_NE(done[0].find("\"ErrorCode\":11055"), std::string::npos) << done[0];
}

TEST(DeviceLogicFirmware, AFrozenCameraThawsAtTheTargetVersionAndADownloadReportFlipsOnce) {
    Core c;
    TestCamera camera("S4", true);
    const std::string id = camera.GetDeviceId();
    c.connect(camera);
    // Kept across several Execute calls, so the test can go on looking at the same machine while
    // the camera is away.
    std::shared_ptr<CameraStateMachineObj> machine;
    c.logic->Execute([&] {
        machine = c.logic->StateController()->FindCameraMachine(id);
        machine->SetFirmwareInfo({firmware(false)});
        machine->FreezeStateMachine("02.01.50.00");
    });
    c.send.take();
    KavexDevice::KXCameraDeviceInfo info;
    info.Model = "VIRO5";
    info.DeviceVersion = "VR5.02.02.01.49";
    // The camera still reports 02.01.49, not the target, so the machine stays frozen and no
    // completion is sent.
    c.logic->Execute([&] { c.logic->UpdateDeviceInfo(&camera, info); });
    bool frozen = false;
    c.logic->Execute([&] { frozen = machine->IsFrozen(); });
    EXPECT_TRUE(frozen);
    EXPECT_TRUE(c.sentOf("Device::KXFirmwareUpdateCompletedMsg").empty());

    // Gone during the reboot: the machine stays for the camera's return.
    bool gone = c.logic->CameraDisconnected(&camera);
    EXPECT_FALSE(gone);
    info.DeviceVersion = "VR5.02.02.01.50";
    std::string current;
    c.logic->Execute([&] {
        c.logic->UpdateDeviceInfo(&camera, info);
        frozen = machine->IsFrozen();
        // The record now holds the reported version without its model code: "VR5.02.02.01.50"
        // becomes "02.01.50".
        current = machine->GetFirmwareInfo().front()->CurrentFirmwareVersion;
    });
    EXPECT_FALSE(frozen);
    EXPECT_EQ(current, "02.01.50");
    std::vector<std::string> done = c.sentOf("Device::KXFirmwareUpdateCompletedMsg");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find("\"ErrorCode\":0"), std::string::npos);
    EXPECT_NE(done[0].find(" retained"), std::string::npos);

    // The device version is 2.1.50 now; a 2.1.50 download report matches the record.
    KXMessageBus::DeviceService::KXFirmwareUpdateDownloadedMsg report;
    report.setFirmwareVersion("VR5.02.02.01.50");
    report.setError(0);
    bool downloaded = false;
    c.logic->Execute([&] {
        // Cleared first, so that a true value afterwards can come only from the report.
        machine->GetFirmwareInfo().front()->IsDownloaded = false;
        c.logic->UpdateFirmwareUpdateDownloadedState(report);
        downloaded = machine->GetFirmwareInfo().front()->IsDownloaded;
    });
    EXPECT_TRUE(downloaded);
    std::vector<devcoretest::SentMessage> sent = c.send.take();
    // The order is fixed: first the status of the download, then the new device list, which is
    // sent because the record changed. The same report a second time changes nothing, so only the
    // status follows.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].text.find("Device::KXFirmwareUpdateDownloadedStatusMsg"), std::string::npos);
    EXPECT_NE(sent[1].text.find("Device::KXConnectedDevicesMsg"), std::string::npos);
    c.logic->Execute([&] { c.logic->UpdateFirmwareUpdateDownloadedState(report); });
    sent = c.send.take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].text.find("Device::KXFirmwareUpdateDownloadedStatusMsg"), std::string::npos);
    EXPECT_TRUE(c.logic->CameraDisconnected(&camera));
}

namespace {
// A camera that answers a download on the device thread through the logic's strand.
class AnsweringCamera : public TestCamera {
public:
    AnsweringCamera(std::string serialNumber, DeviceLogicController* owner) : TestCamera(std::move(serialNumber), false), logic(owner) {}
    void DownloadFileToURI(KavexDevice::KXCameraItem* item, KavexFileURI, const std::string&) override {
        ++downloadCount;
        // The call comes from the logic itself, so the answer is posted and runs after the current
        // work instead of inside it. It may then arrive when a cancel has already ended the
        // offload. The code is not 0, so the file counts as failed.
        logic->Post([this, item] { logic->UpdateOffloadFileComplete(this, item, makeReturnCode(11041)); });
    }
    DeviceLogicController* logic;
    std::atomic<int> downloadCount{0};
};
}  // namespace

TEST(DeviceLogicThreads, EventsAndCommandsFromFourThreadsAtTwoCamerasKeepOneStrand) {
    Core c;
    AnsweringCamera a("T1", c.logic.get()), b("T2", c.logic.get());
    c.connect(a);
    c.connect(b);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Threads 1 and 3 work on the first camera, 0 and 2 on the second, so each camera gets
            // commands from two threads at once.
            AnsweringCamera& cam = t % 2 ? a : b;
            const std::string id = cam.GetDeviceId();
            for (int i = 0; i < 50; ++i) {
                // The id is copied into the work, because a posted call runs later, when this
                // round's variables may be gone.
                c.logic->Post([&, id] { c.logic->BeginOffloadAllDeviceMedia(id, true); });
                c.logic->Post([&] { c.logic->CameraDidGetBatteryLevel(&cam, 0.5f); });
                c.logic->Post([&, id] { c.logic->CancelOffload(id); });
                // Execute waits until its work has run, so this mixes a blocking call from four
                // threads with the posted ones.
                c.logic->Execute([&] { c.logic->SendConnectedDevicesMessage(); });
                c.logic->Post([&, id] { c.logic->ResetDTOStates(); });
                // Empties the record now and then so it does not grow over the 200 rounds. This is
                // allowed outside the strand because the recorder has its own lock.
                if (i % 10 == 0) c.send.take();
            }
        });
    }
    for (auto& th : threads) th.join();
    // The threads may end while posted work is still waiting, so the states are settled only after
    // this. Each thread's last offload command is a cancel, which is why both cameras must end up
    // Ready.
    c.logic->Drain();
    EXPECT_EQ(c.state(a.GetDeviceId()), DeviceState::Ready);
    EXPECT_EQ(c.state(b.GetDeviceId()), DeviceState::Ready);
    EXPECT_TRUE(c.logic->CameraDisconnected(&a));
    EXPECT_TRUE(c.logic->CameraDisconnected(&b));
}

TEST(DeviceLogicRules, ACameraGoneDuringItsDeleteReportsDisconnection) {
    Core c;
    TestCamera camera("S5", true);  // answers no delete: the step stays open
    const std::string id = camera.GetDeviceId();
    c.connect(camera);
    c.logic->Execute([&] { c.logic->BeginDeleteAllDeviceMedia(id); });
    EXPECT_EQ(c.state(id), DeviceState::Deleting);
    // Drops the messages of the connection and of the delete's start, so the completion found
    // below belongs to the disconnection.
    c.send.take();
    EXPECT_TRUE(c.logic->CameraDisconnected(&camera));
    const std::vector<std::string> done = c.sentOf("Device::KXDeleteCompletedMsg");
    ASSERT_EQ(done.size(), 1u);
    // 11018 is the code for a camera that went away, distinct from 11060, which a cancelled delete
    // reports.
    EXPECT_NE(done[0].find("\"ErrorCode\":11018"), std::string::npos) << done[0];
}

namespace {
// Has only what the look-up needs of a device: a kind, no DFU mode and a serial number, which the
// test sets to a camera's id.
struct Accessory : DeviceIDType {
    int32_t GetKind() const override { return 1; }
    bool IsInDfuMode() const override { return false; }
};
}  // namespace

TEST(DeviceStateLookup, AFrozenCameraFoundByItsIdAsAnAccessoryStopsOfferingEveryUpdateAndReloadsItsInfo) {
    Core c;
    TestCamera camera("S6", true);
    c.connect(camera);
    const std::string id = camera.GetDeviceId();
    auto device = std::make_shared<Accessory>();
    device->SetSerialNumber(id);
    std::shared_ptr<CameraStateMachineObj> machine;
    std::shared_ptr<DeviceStateMachineObj> found;
    LogCapture log;
    c.logic->Execute([&] {
        machine = c.logic->StateController()->FindCameraMachine(id);
        machine->SetFirmwareInfo({firmware(true), firmware(false)});
        machine->FreezeStateMachine("02.01.50.00");
        // The look-up does more than find: on a frozen machine it also clears the offered updates
        // and asks the camera for its information, which the checks below rely on.
        found = c.logic->StateController()->GetStateMachineForDeviceID(device);
    });
    EXPECT_EQ(found, machine);
    // The lines exactly as written: one level tag each.
    const std::string fn = "KavexDeviceService::DeviceStateController::GetStateMachineForDeviceID";
    const std::vector<std::string> lines = log.lines();
    for (const std::string& expected : {"   [INFO]: " + fn, "   [INFO]: " + fn + " ; state machine is frozen",
                                        "   [INFO]: " + fn + " ; zeroing out firmware info during upgrade"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end()) << expected;
    // The second search starts just behind the first tag, so a hit would mean that the line was
    // tagged twice. A line without a tag passes too, since npos + 1 is 0 and the search simply
    // runs again from the start.
    for (const std::string& line : lines) EXPECT_EQ(line.find("]: ", line.find("]: ") + 1), std::string::npos) << line;
    EXPECT_EQ(camera.deviceInfoLoads, 1);
    c.logic->Execute([&] {
        EXPECT_EQ(machine->GetFirmwareUpdateState(), 5u);
        // One record was critical and one was not, and both must end up the same: no update on
        // offer, marked as downloaded and no longer critical.
        for (KXFirmwareInfo* record : machine->GetFirmwareInfo()) {
            EXPECT_FALSE(record->HasUpdate);
            EXPECT_TRUE(record->IsDownloaded);
            EXPECT_FALSE(record->IsCritical);
        }
    });
    // Unfrozen, the same look-up leaves the machine alone.
    TestCamera other("S7", true);
    c.connect(other);
    // The same accessory object now carries the other camera's id. That machine was never frozen,
    // so its camera must get no request for information.
    device->SetSerialNumber(other.GetDeviceId());
    c.logic->Execute([&] { found = c.logic->StateController()->GetStateMachineForDeviceID(device); });
    EXPECT_EQ(other.deviceInfoLoads, 0);
}

namespace {
// Two volumes told apart by folder name; each answers a fixed free count.
class TwoVolumes : public KavexFileManager_Win {
public:
    // A path counts as volume B if it contains "/volB", and as volume A otherwise, so paths that
    // name neither folder fall to A.
    static bool onB(const KavexFileURI& u) { return u->getPath().find("/volB") != std::string::npos; }
    bool onSameVolume(const KavexFileURI& a, const KavexFileURI& b) const override { return onB(a) == onB(b); }
    uint64_t freeSpace(const KavexFileURI& u) const override { return onB(u) ? kB : kA; }
    // The two sizes differ, so an answer worked out for the wrong volume cannot pass by chance.
    static constexpr int64_t kA = 1ll << 40, kB = 2ll << 40;  // far above the offload's reserve
};
}  // namespace

TEST(DeviceStateLookup, ProjectedFreeSpaceCountsEveryCameraOffloadingToTheVolumeAndNoOther) {
    Core c(nullptr, std::make_shared<TwoVolumes>());
    const std::string volA = c.dir.file("volA"), volB = c.dir.file("volB");
    // Changes the stored folder while the controller runs. The third camera connects while the
    // folder is volA but starts after the change to volB, and its bytes are counted on B, so the
    // folder that matters is the one set when an offload starts.
    auto offloadTo = [&](const std::string& folder) {
        KXUserSettings settings = newUserSettings();
        settings->SetValueForKey("OffloadDirectoryURI", folder);
        settings->Synchronize();
    };
    // Cameras that never answer a download stay offloading with their 10 bytes still to copy.
    TestCamera a("V1", true), b("V2", true), d("V3", true);
    offloadTo(volA);
    c.connect(a);
    c.connect(b);
    c.connect(d);
    int64_t none = 0, twoOnA = 0, onB = 0;
    c.logic->Execute([&] {
        // Without a folder the answer is 0, not the free space of some default place.
        none = c.logic->StateController()->GetProjectedFreeSpace(nullptr);
        c.logic->BeginOffloadAllDeviceMedia(a.GetDeviceId(), true);
        c.logic->BeginOffloadAllDeviceMedia(b.GetDeviceId(), true);
    });
    offloadTo(volB);
    c.logic->Execute([&] {
        c.logic->BeginOffloadAllDeviceMedia(d.GetDeviceId(), true);
        // Asks about a subfolder that does not exist yet. The cameras are matched by volume and
        // not by folder, so both that copy to volA still count, and the check at the end shows
        // that the folder has been made.
        twoOnA = c.logic->StateController()->GetProjectedFreeSpace(makeFileURI(volA + "/sub"));
        onB = c.logic->StateController()->GetProjectedFreeSpace(makeFileURI(volB));
    });
    EXPECT_EQ(none, 0);
    EXPECT_EQ(c.state(a.GetDeviceId()), DeviceState::Offloading);
    // Each of the two cameras has its one 10 byte clip still to copy, so A's 1099511627776 bytes
    // become 1099511627756. The third camera takes 10 from B only.
    EXPECT_EQ(twoOnA, TwoVolumes::kA - 10 - 10);
    EXPECT_EQ(onB, TwoVolumes::kB - 10);
    struct stat st{};
    EXPECT_TRUE(stat((volA + "/sub").c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

TEST(DeviceLogicRules, ACancelledDeleteReadsTheCardsStorageAgain) {
    Core c;
    TestCamera camera("S8", true);  // answers no delete: the step stays open
    const std::string id = camera.GetDeviceId();
    c.connect(camera);
    c.logic->Execute([&] { c.logic->BeginDeleteAllDeviceMedia(id); });
    ASSERT_EQ(c.state(id), DeviceState::Deleting);
    // Connecting may already have asked for the storage, so the test compares with this count
    // instead of a fixed number.
    const int loadsBefore = camera.storageLoads;
    c.logic->Execute([&] { c.logic->CancelDelete(id); });
    EXPECT_EQ(c.state(id), DeviceState::Ready);
    // The cancelled delete may have removed some files already, so the camera is asked once to
    // refresh and once for its storage.
    EXPECT_EQ(camera.refreshes, 1);
    EXPECT_EQ(camera.storageLoads, loadsBefore + 1);
    // An offload without a delete asks for no refresh.
    c.logic->Execute([&] {
        c.logic->BeginOffloadAllDeviceMedia(id, true);
        c.logic->CancelOffload(id);
    });
    EXPECT_EQ(camera.refreshes, 1);
}

// A card pulled while its file is being copied (the copy never answers) ends
// the offload as a disconnection, and the camera is forgotten.
TEST(DeviceLogicRules, ACardPulledWhileAFileIsCopiedEndsTheOffloadAsADisconnection) {
    Core c;
    TestCamera card("S11", false);
    const std::string id = card.GetDeviceId();
    c.connect(card);
    c.logic->Execute([&] { c.logic->BeginOffloadAllDeviceMedia(id, true); });
    ASSERT_EQ(c.state(id), DeviceState::Offloading);
    // Drops the messages sent up to here, so the one completion found below was sent by the
    // removal.
    c.send.take();
    EXPECT_TRUE(c.logic->CameraDisconnected(&card));
    const std::vector<std::string> done = c.sentOf("Device::KXOffloadCompleteMsg");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find("\"ErrorCode\":11018"), std::string::npos) << done[0];
    // The clip was still being copied when the card went, so it does not count as offloaded.
    EXPECT_NE(done[0].find("\"FilesOffloaded\":0"), std::string::npos) << done[0];
    EXPECT_EQ(c.state(id), -1) << "the pulled card is forgotten";
}

// The camera's answer ends the delete: the card's storage is read again once
// and the camera is Ready with the delete reported done.
TEST(DeviceLogicRules, ACompletedDeleteReadsTheCardsStorageAgain) {
    Core c;
    TestCamera camera("S10", true);
    const std::string id = camera.GetDeviceId();
    c.connect(camera);
    c.logic->Execute([&] { c.logic->BeginDeleteAllDeviceMedia(id); });
    ASSERT_EQ(c.state(id), DeviceState::Deleting);
    const int loadsBefore = camera.storageLoads;
    c.send.take();
    // A null result stands for success here: the completion below carries code 0. This is the
    // camera's own answer, which the other delete tests never give.
    c.logic->Execute([&] { c.logic->UpdateDeleteFilesComplete(&camera, nullptr); });
    EXPECT_EQ(c.state(id), DeviceState::Ready);
    // Exactly one more load than before, so the end of the delete asks for the storage once and
    // not again for the change to Ready.
    EXPECT_EQ(camera.storageLoads, loadsBefore + 1);
    const std::vector<std::string> done = c.sentOf("Device::KXDeleteCompletedMsg");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find("\"ErrorCode\":0"), std::string::npos) << done[0];
}

TEST(DeviceLogicFirmware, ACardRemovedDuringItsCardSwapUpdateEndsTheUpdate) {
    Core c;
    TestCamera card("S9", false);  // no root path yet: the update waits in its transfer step
    const KXFirmwareInfo record = cardSwapUpdate(c, card);
    const std::string id = card.GetDeviceId();
    c.logic->Execute([&] {
        // The record must be in place before the update starts, in the same Execute. A start
        // without firmware files ends at once with 11021.
        c.logic->StateController()->FindCameraMachine(id)->SetFirmwareInfo({record});
        c.logic->BeginFirmwareUpdate(id);
    });
    ASSERT_EQ(c.state(id), DeviceState::UpdatingFirmware);
    c.send.take();
    // True, unlike for a frozen machine: this update was still in its transfer step and not in a
    // reboot, so the card's return is not awaited.
    EXPECT_TRUE(c.logic->CameraDisconnected(&card));
    const std::vector<std::string> done = c.sentOf("Device::KXFirmwareUpdateCompletedMsg");
    ASSERT_EQ(done.size(), 1u);
    // A firmware update has its own code for a lost card, 11022, where offloads and deletes report
    // 11018.
    EXPECT_NE(done[0].find("\"ErrorCode\":11022"), std::string::npos) << done[0];
}

TEST(DeviceLogicFirmware, ACancelledUpdateLetsGoOfItsFirmwareFiles) {
    Core c;
    TestCamera card("S10", false);  // no root path: the update waits in its transfer step
    const KXFirmwareInfo record = cardSwapUpdate(c, card);
    const std::string id = card.GetDeviceId();
    size_t before = 0, after = 0;
    // Start, both counts and the cancel run in one Execute, so no other work can change the files
    // in between. The first count of 1 proves that the update held the file, so the later 0 comes
    // from the cancel.
    c.logic->Execute([&] {
        auto machine = c.logic->StateController()->FindCameraMachine(id);
        machine->SetFirmwareInfo({record});
        c.logic->BeginFirmwareUpdate(id);
        before = machine->GetFirmwareFiles().size();
        // No result is passed with the cancel, and the completion still carries a code of its own,
        // 11024.
        machine->CancelCameraOperation(true, false, false, nullptr);
        after = machine->GetFirmwareFiles().size();
    });
    EXPECT_EQ(before, 1u);
    EXPECT_EQ(after, 0u);
    const std::vector<std::string> done = c.sentOf("Device::KXFirmwareUpdateCompletedMsg");
    ASSERT_EQ(done.size(), 1u);
    EXPECT_NE(done[0].find("\"ErrorCode\":11024"), std::string::npos) << done[0];
    EXPECT_EQ(c.state(id), DeviceState::Ready);
}
