// The connected-devices status published retained through the endpoint and
// read back by a late subscriber; the rules rows checked with sqlite3.
#include <gtest/gtest.h>

#include <map>

#include "app-desktop/deviceservice/core/connected_devices_report.h"
#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "endpoint_fixture.h"
#include "sdk-core/gcore/logger.h"
#include "testsupport/log_capture.h"

using namespace KavexDeviceService;

namespace {

// A device state controller's view made of plain snapshots.
class SnapshotSource : public IConnectedDevicesSource {
public:
    // The entry is what FindDevice hands out, the snapshot what the Describe methods serve. They
    // are set apart, so a test can mark an entry as destroying and leave its snapshot whole.
    struct Camera {
        Entry entry;
        CameraSnapshot snapshot;
    };
    // Ids of both maps in one sorted list, which fixes the positions the tests index in
    // DeviceArray: "GRIP77" comes before the "KXID..." cameras, whatever order the test added them
    // in.
    std::vector<std::string> GetDeviceIds() override {
        std::vector<std::string> ids;
        for (const auto& c : cameras) ids.push_back(c.first);
        for (const auto& a : accessories) ids.push_back(a.first);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    // Cameras are looked up first. For an accessory only the kind and type are filled and the
    // camera pointer stays as the caller had it; for an unknown id the entry is left untouched and
    // the answer is false.
    bool FindDevice(const std::string& id, Entry& entry) override {
        if (cameras.count(id)) {
            entry = cameras[id].entry;
            return true;
        }
        if (accessories.count(id)) {
            entry.kind = Kind::Accessory;
            entry.type = accessories[id].type;
            return true;
        }
        return false;
    }
    void DescribeCamera(const std::string& id, CameraSnapshot& s) override {
        // An int does not derive from std::exception, so a handler for standard exceptions alone
        // would let it pass. This check has to come before the next one, whose condition also
        // holds when throwOther is set.
        if (throwFor == id && throwOther) throw 7;
        if (throwFor == id) throw std::runtime_error("describe failed");
        s = cameras[id].snapshot;
    }
    // Each logs that it was asked, so that a test sees when, among the report's lines.
    void DescribeCameraRules(const std::string& id, KavexDevice::KXCameraRules& rules) override {
        KX_LOG_INFO("asked: rules %s\n", id.c_str());
        rules = cameras[id].snapshot.rules;
    }
    uint32_t CameraFilesOffloaded(const std::string& id) override {
        KX_LOG_INFO("asked: offloaded %s\n", id.c_str());
        return cameras[id].snapshot.filesForDelete;
    }
    bool CameraUpdateToDelete(const std::string& id) override {
        KX_LOG_INFO("asked: VIRO3+ %s\n", id.c_str());
        return cameras[id].snapshot.updateToDelete;
    }
    void DescribeAccessory(const std::string& id, AccessorySnapshot& s) override { s = accessories[id]; }
    // Writes into the same snapshot that DescribeCamera and DescribeCameraRules read, so rules
    // kept during one report are what the next report sees.
    void KeepCameraRules(const std::string& id, const KavexDevice::KXCameraRules& rules) override {
        cameras[id].snapshot.rules = rules;
    }

    std::map<std::string, Camera> cameras;
    std::map<std::string, AccessorySnapshot> accessories;
    // The id whose DescribeCamera throws; left empty, it matches none of the ids used here.
    std::string throwFor;
    bool throwOther = false;  // something that is no standard exception
};

// HasUpdate is set by the caller and not worked out from the two versions, so a test can offer or
// withhold an update without changing the version text.
KXFirmwareInfo firmwareEntry(const std::string& current, bool hasUpdate) {
    KXFirmwareInfo f;
    f.CurrentFirmwareVersion = current;
    f.LatestFirmwareVersion = "VR5.02.02.60.00";
    f.HasUpdate = hasUpdate;
    f.UpdateURL = "https://fw.example.invalid/update";
    return f;
}

// The serial number is the id without its first four characters, so "KXIDB0002" gives "B0002"; an
// id shorter than four makes substr throw. The KXCamera is held as a plain pointer and must live
// as long as the report may reach it.
SnapshotSource::Camera camera(KavexDevice::KXCamera* cam, const std::string& id, const std::string& model) {
    SnapshotSource::Camera c;
    c.entry.kind = IConnectedDevicesSource::Kind::Camera;
    c.entry.type = "camera";
    c.entry.camera = cam;
    c.snapshot.deviceId = id;
    c.snapshot.type = "camera";
    c.snapshot.modelName = model;
    c.snapshot.firmwareVersionStrings = {"VR5.02.02.51.00"};
    c.snapshot.deviceInfo.Model = model;
    c.snapshot.deviceInfo.SerialNumber = id.substr(4);
    c.snapshot.rules.m_usbId = id;
    c.snapshot.rules.m_cameraType = "camera";
    c.snapshot.rules.m_isNew = true;
    c.snapshot.state = 2;
    c.snapshot.previousState = 1;
    return c;
}

// The controller's status over snapshots in place of its machines.
class SnapshotController : public DeviceLogicController {
public:
    // The source is kept by reference: it must outlive the controller, and changes a test makes to
    // it show in the next report.
    SnapshotController(IDeviceServiceClientSendDelegate* send, DeviceLogicOptions options, SnapshotSource& source)
        : DeviceLogicController(send, std::move(options)), m_source(source) {}

protected:
    // The report asks this for its devices, so no camera or accessory has to be connected to give
    // it some.
    IConnectedDevicesSource& ConnectedDevicesSource() override { return m_source; }

private:
    SnapshotSource& m_source;
};

// Members are destroyed in reverse order, so the controller, declared last, goes first, while the
// source it refers to, the client and the database folder still exist.
struct StatusFixture {
    devtest::Endpoint e;
    kztest::TempDir dbDir;
    SnapshotSource source;
    std::unique_ptr<SnapshotController> logic;
    StatusFixture() {
        DeviceLogicOptions options;
        options.database.databasePath = makeFileURI(dbDir.path() + "/Devices.db");
        options.batteryThreads = false;
        logic = std::make_unique<SnapshotController>(e.client.get(), options, source);
        // The result is tested as a pointer before its code is read, so a null result fails the
        // expectation instead of being dereferenced.
        const KXReturnCode initialized = logic->Initialize();
        EXPECT_TRUE(initialized && initialized->GetCode() == 0);
    }
    void send() {
        logic->Execute([&] { logic->SendConnectedDevicesMessage(); });
    }
    // The retained status as a late subscriber receives it, through jq.
    std::string retained(const std::string& filter) {
        // The subscriber connects after the send, so what it gets is the retained message; it
        // leaves after one message or ten seconds. NUL bytes are dropped because jq would reject
        // them. The filter stands between single quotes and cannot contain one. The exit code is
        // that of jq, the last command of the pipe, so a timeout shows as empty output.
        const std::string command = "mosquitto_sub -h 127.0.0.1 -p " + std::to_string(e.broker.port()) +
                                    " -t kavex/device/status/connectedDevices -C 1 -W 10 | tr -d '\\000' | jq -c '" + filter + "'";
        const kztest::CommandResult r = kztest::runCommand({"bash", "-c", command});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        // Only line ends at the very end are cut; a filter with two results still has a newline
        // between them, as in "false\n..." of the first test.
        std::string out = r.output;
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    std::string sqlite(const std::string& sql) {
        const kztest::CommandResult r = kztest::runCommand({"sqlite3", dbDir.path() + "/Devices.db", sql});
        EXPECT_EQ(r.exitCode, 0) << r.output;
        return r.output;
    }
};

TEST(ConnectedDevicesStatus, NoDevicesGiveNoArray) {
    StatusFixture f;
    f.send();
    // With no devices the key itself is absent, which is different from an empty array; the
    // message header is still published.
    EXPECT_EQ(f.retained("has(\"DeviceArray\"), .msgGUID"), "false\n\"Device::KXConnectedDevicesMsg\"");
}

TEST(ConnectedDevicesStatus, CamerasAndAccessoriesFromSnapshots) {
    StatusFixture f;
    KavexDevice::KXCamera cardCam, nameless, gone, noCard;
    // A camera with a card and an update: megabytes of the card, one firmware record of two.
    auto withCard = camera(&cardCam, "KXIDB0002", "VIRO5 Black");
    withCard.snapshot.rules.m_friendlyName = "Bike";
    withCard.snapshot.haveStorageInfo = true;
    // In units of 1048576 bytes this is 61056, and the free space below is 30528, so the used part
    // is 61056 - 30528 = 30528, the figures expected from CardInfo.
    withCard.snapshot.maxCapacity = 64021856256ull;
    withCard.snapshot.freeSpaceInBytes = 32010928128ull;
    withCard.snapshot.filesForImport = 7;
    withCard.snapshot.filesForDelete = 3;
    withCard.snapshot.firstFirmware = firmwareEntry("VR5.02.02.51.00", true);
    f.source.cameras["KXIDB0002"] = withCard;
    // No storage information yet: the card record is the header alone, no firmware.
    auto early = camera(&nameless, "KXIDA0001", "VIRO5 Silver");
    early.snapshot.firstFirmware = firmwareEntry("VR5.02.02.51.00", true);
    f.source.cameras["KXIDA0001"] = early;
    // No card: the update is not offered.
    auto cardless = camera(&noCard, "KXIDC0003", "VIRO5 Black");
    cardless.snapshot.rules.m_friendlyName = "Helmet";
    cardless.snapshot.haveStorageInfo = true;
    // Storage information is present but no capacity is set. The firmware record is still
    // published for this camera, with HasUpdate turned to false although the entry here says true.
    cardless.snapshot.firstFirmware = firmwareEntry("VR5.02.02.51.00", true);
    f.source.cameras["KXIDC0003"] = cardless;
    // Being destroyed: absent.
    auto destroying = camera(&gone, "KXID0000", "VIRO5");
    // This id sorts right after "GRIP77", so if the record were not left out, the positions of the
    // three cameras checked below would shift by one.
    destroying.entry.destroying = true;
    f.source.cameras["KXID0000"] = destroying;
    AccessorySnapshot grip;
    grip.deviceId = "GRIP77";
    grip.type = "aerolgrip";
    grip.displayName = "Aerol Grip";
    // Published as the text "Ready", which the check of the accessory's record expects.
    grip.state = 2;
    // Both entries are published, unlike a camera's single firmware record.
    grip.firmware = {firmwareEntry("QGS.01.01.00.00", true), firmwareEntry("QGB.01.01.00.00", false)};
    f.source.accessories["GRIP77"] = grip;

    f.send();
    // Building the report must leave no camera marked busy, or later work on it would find it
    // taken.
    EXPECT_FALSE(cardCam.IsBusy() || nameless.IsBusy() || noCard.IsBusy());
    EXPECT_EQ(f.retained("[.DeviceArray[].DeviceId]"), R"(["GRIP77","KXIDA0001","KXIDB0002","KXIDC0003"])");
    // CardInfo is JSON text inside the JSON record, hence the fromjson before its fields can be
    // read.
    EXPECT_EQ(f.retained(".DeviceArray[2].CardInfo|fromjson|[.CapacityMB,.UsedMB,.FilesForImport,.FilesForDelete]"),
              "[61056,30528,7,3]");
    EXPECT_EQ(f.retained(".DeviceArray[2]|[.HasFirmwareInfo,(.FirmwareArray|length),.FirmwareArray[0].HasUpdate]"),
              "[true,1,true]");
    EXPECT_EQ(f.retained(".DeviceArray[1]|[.HasFirmwareInfo,(.CardInfo|fromjson|has(\"CapacityMB\")),"
                         "(.CardInfo|fromjson|.msgGUID)]"),
              R"([false,false,"Device::KXCardInfoMsg"])");
    EXPECT_EQ(f.retained(".DeviceArray[3].FirmwareArray[0].HasUpdate"), "false");
    EXPECT_EQ(f.retained(".DeviceArray[0]|[.Type,.FriendlyName,.DeviceIsPTP,(.FirmwareArray|length),.DeviceState]"),
              R"(["aerolgrip","Aerol Grip",false,2,"Ready"])");
    // The nameless camera got its model name, stored and shown again next time.
    EXPECT_EQ(f.retained(".DeviceArray[1].FriendlyName"), "\"VIRO5 Silver\"");
    EXPECT_NE(f.sqlite("SELECT * FROM tblCAMERAS;").find("VIRO5 Silver"), std::string::npos);
    // The second report starts from what the first left in the source and the database; the name
    // given then must stay the same.
    f.send();
    EXPECT_EQ(f.retained(".DeviceArray[1].FriendlyName"), "\"VIRO5 Silver\"");
}

// A camera's rules are read after its DeviceInfo line, its offloaded count only
// with storage information and its VIRO3+ test only for a firmware record.
TEST(ConnectedDevicesStatus, EachCameraValueIsReadWhereTheRecordUsesIt) {
    StatusFixture f;
    KavexDevice::KXCamera a, b, c;
    f.source.cameras["KXIDA0001"] = camera(&a, "KXIDA0001", "VIRO5");  // no storage information
    auto full = camera(&b, "KXIDB0002", "VIRO5");
    full.snapshot.haveStorageInfo = true;
    // Any nonzero capacity would do here: 1 << 30 is 1 GiB and still fits an int.
    full.snapshot.maxCapacity = 1 << 30;
    full.snapshot.firstFirmware = firmwareEntry("VR5.02.02.51.00", true);
    f.source.cameras["KXIDB0002"] = full;
    auto noFirmware = camera(&c, "KXIDC0003", "VIRO5");
    // Storage information without a firmware record: the offloaded count is asked for, the VIRO3+
    // test is not.
    noFirmware.snapshot.haveStorageInfo = true;
    f.source.cameras["KXIDC0003"] = noFirmware;
    // Capturing starts after the fixture is set up, so the lines of the controller's start are not
    // among those read below.
    LogCapture log;
    f.send();
    std::vector<std::string> order;
    for (const std::string& m : log.messages()) {
        // The DeviceInfo line ends with the serial number after its last equals sign; adding 2
        // skips the sign and the blank, leaving for example "A0001".
        if (m.find("SendConnectedDevicesMessage: DeviceInfo:") != std::string::npos)
            order.push_back("DeviceInfo " + m.substr(m.rfind('=') + 2));
        else if (m.rfind("asked: ", 0) == 0)
            order.push_back(m.substr(7));
    }
    // The source's own lines and the report's lines share one log, so this single list proves the
    // order between them, camera by camera.
    EXPECT_EQ(order, (std::vector<std::string>{"DeviceInfo A0001", "rules KXIDA0001", "DeviceInfo B0002", "rules KXIDB0002",
                                               "offloaded KXIDB0002", "VIRO3+ KXIDB0002", "DeviceInfo C0003",
                                               "rules KXIDC0003", "offloaded KXIDC0003"}));
}

TEST(ConnectedDevicesStatus, AFailureWhileBuildingPublishesNothingAndFreesTheCamera) {
    StatusFixture f;
    KavexDevice::KXCamera cam;
    f.source.cameras["KXIDA0001"] = camera(&cam, "KXIDA0001", "VIRO5");
    // A good report first, so that a retained status exists and it can be seen that the failing
    // ones do not replace it.
    f.send();
    f.source.throwFor = "KXIDA0001";
    // Once with a standard exception and once with the thrown int; both must end the report inside
    // the send and release the camera.
    for (bool other : {false, true}) {
        f.source.throwOther = other;
        f.send();
        EXPECT_FALSE(cam.IsBusy());
        EXPECT_EQ(f.retained("[.DeviceArray[].DeviceId]"), R"(["KXIDA0001"])");  // the earlier status stays
    }
}

}  // namespace
