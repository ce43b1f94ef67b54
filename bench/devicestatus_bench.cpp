// Device status speed: one connected-devices publication for four cameras
// (rules written to Devices.db for each) beside the floor of the same work done
// by outside tools: a one-row sqlite3 query and a mosquitto_pub of the same
// payload. And the offload order and counts over 5,000 camera files beside sort
// over the same names.
#include <atomic>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>

#include "app-desktop/deviceservice/core/camera_media_list.h"
#include "app-desktop/deviceservice/core/connected_devices_report.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "testsupport/testsupport.h"

namespace {

using namespace KavexDeviceService;

// Plays both ends of the send path: the controller sees a send delegate, the broker sees a bus
// client. The four callbacks are empty because the benchmark only needs messages to go out.
class BenchPublisher : public KXMsgBusClient, public IDeviceServiceClientSendDelegate {
public:
    explicit BenchPublisher(KXMsgBus* bus) : KXMsgBusClient(bus, "devicebench") {}
    void onConnect(int) override {}
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string&, KXMsgBusMessage*, int) override {}
    // Any nonzero retain value counts as true. The text kept in last is serialized within the
    // send, so a timed publication pays for it too.
    void SendMessage(KXMessageBus::KXMsgBase* message, int retain) override {
        publishMessage(message, retain != 0, 2);
        last = message->serialize();
    }
    std::string last;
};

class FourCameras : public IConnectedDevicesSource {
public:
    FourCameras() {
        for (int i = 0; i < 4; ++i) {
            CameraSnapshot s;
            s.deviceId = "KXIDBENCH" + std::to_string(i);
            s.type = "camera";
            s.modelName = "VIRO5 Black";
            s.firmwareVersionStrings = {"VR5.02.02.51.00"};
            s.rules.m_usbId = s.deviceId;
            s.rules.m_cameraType = "camera";
            s.rules.m_friendlyName = "Camera " + std::to_string(i);
            s.haveStorageInfo = true;
            // Half of the card is free: 32010928128 is exactly 64021856256 / 2.
            s.maxCapacity = 64021856256ull;
            s.freeSpaceInBytes = 32010928128ull;
            KXFirmwareInfo f;
            f.CurrentFirmwareVersion = "VR5.02.02.51.00";
            f.LatestFirmwareVersion = "VR5.02.02.60.00";
            s.firstFirmware = f;
            m_cameras[s.deviceId] = s;
        }
    }
    std::vector<std::string> GetDeviceIds() override {
        std::vector<std::string> ids;
        for (const auto& c : m_cameras) ids.push_back(c.first);
        return ids;
    }
    // Fills the entry even for an unknown id, so the caller must go by the return value. Every id
    // shares the one m_camera object; what differs between cameras comes from the Describe calls.
    bool FindDevice(const std::string& id, Entry& entry) override {
        entry.kind = Kind::Camera;
        entry.type = "camera";
        entry.camera = &m_camera;
        return m_cameras.count(id) != 0;
    }
    // Expects an id that GetDeviceIds returned. operator[] would add an empty camera under any
    // other id, and later listings would include it. The same holds for the other lookups below.
    void DescribeCamera(const std::string& id, CameraSnapshot& s) override { s = m_cameras[id]; }
    void DescribeCameraRules(const std::string& id, KavexDevice::KXCameraRules& r) override { r = m_cameras[id].rules; }
    uint32_t CameraFilesOffloaded(const std::string& id) override { return m_cameras[id].filesForDelete; }
    bool CameraUpdateToDelete(const std::string& id) override { return m_cameras[id].updateToDelete; }
    void DescribeAccessory(const std::string&, AccessorySnapshot&) override {}
    // Stores the rules back into the snapshot, so the next DescribeCameraRules or DescribeCamera
    // for this id returns what was kept last.
    void KeepCameraRules(const std::string& id, const KavexDevice::KXCameraRules& r) override {
        m_cameras[id].rules = r;
    }

private:
    KavexDevice::KXCamera m_camera;
    std::map<std::string, CameraSnapshot> m_cameras;
};

// The controller's status over the four snapshots in place of its machines.
class FourCameraController : public DeviceLogicController {
public:
    FourCameraController(IDeviceServiceClientSendDelegate* send, DeviceLogicOptions options)
        : DeviceLogicController(send, std::move(options)) {}

protected:
    // m_source is constructed after the base class and destroyed before it, so this may only be
    // called between the two. The benchmark calls Initialize once the object is complete.
    IConnectedDevicesSource& ConnectedDevicesSource() override { return m_source; }

private:
    FourCameras m_source;
};

// Member order matters: the bus needs the broker's port, the publisher needs the bus, and the
// controller is given the publisher. Destruction runs the other way, with the broker last.
struct StatusBench {
    kztest::MosquittoBroker broker;
    kztest::TempDir dir;
    KXMsgBus bus{"devicebench", "127.0.0.1", broker.port()};
    BenchPublisher publisher{&bus};
    std::unique_ptr<FourCameraController> logic;
    StatusBench() {
        // Connected before Initialize, so the controller starts with a bus that has already been
        // told to connect.
        bus.connect();
        DeviceLogicOptions options;
        options.database.databasePath = makeFileURI(dir.path() + "/Devices.db");
        options.batteryThreads = false;
        logic = std::make_unique<FourCameraController>(&publisher, options);
        logic->Initialize();
    }
    // The controller goes first because it holds a pointer to the publisher, which sends through
    // the bus. Only then is the bus disconnected, while the broker is still alive.
    ~StatusBench() {
        logic.reset();
        bus.disconnect();
    }
    // Called as a machine's state change calls it, off the controller's strand.
    void send() { logic->SendConnectedDevicesMessage(); }
};

void BM_ConnectedDevicesPublicationFourCameras(benchmark::State& state) {
    // Built outside the loop, so starting the broker, connecting and initializing the controller
    // are not timed.
    StatusBench b;
    for (auto _ : state) b.send();
}
BENCHMARK(BM_ConnectedDevicesPublicationFourCameras)->Unit(benchmark::kMillisecond);

// The floor: the same database and broker reached by their own command-line tools.
void BM_Sqlite3QueryAndMosquittoPubAnchor(benchmark::State& state) {
    StatusBench b;
    // One untimed publication fills publisher.last with the payload that mosquitto_pub will send.
    b.send();
    const std::string payload = b.publisher.last;
    const std::string db = b.dir.path() + "/Devices.db";
    for (auto _ : state) {
        // Each tool runs as a process of its own, so the time includes starting two processes per
        // iteration.
        kztest::runCommand({"sqlite3", db, "SELECT * FROM tblCAMERAS LIMIT 1;"});
        kztest::runCommand({"mosquitto_pub", "-h", "127.0.0.1", "-p", std::to_string(b.broker.port()), "-q", "2",
                            "-r", "-t", "kavex/device/status/connectedDevices", "-m", payload});
    }
}
BENCHMARK(BM_Sqlite3QueryAndMosquittoPubAnchor)->Unit(benchmark::kMillisecond);

// The generator is seeded with a constant, so two calls with the same count in this program return
// the same names. Both sorting benchmarks rely on that to work on equal input.
std::vector<std::string> cameraNames(size_t count) {
    static const char* const kPrefixes[] = {"KAVX", "KX01", "KX02", "K001", "KY01", "KH02"};
    static const char* const kExtensions[] = {".MP4", ".JPG", ".LRV", ".THM"};
    std::mt19937 rng(7);
    std::vector<std::string> names;
    char digits[8];
    for (size_t i = 0; i < count; ++i) {
        // The remainder keeps the number within 0 to 9999, so it takes four digits and a
        // terminator, which fit the 8 bytes. For example, 42 becomes "0042".
        std::snprintf(digits, sizeof digits, "%04u", static_cast<unsigned>(rng() % 10000));
        // There are 6 * 10000 * 4 = 240,000 possible names and nothing removes repeats, so 5,000
        // draws may hold some names twice.
        names.push_back(std::string(kPrefixes[rng() % 6]) + digits + kExtensions[rng() % 4]);
    }
    return names;
}

void BM_SortFileListAndCountsOf5000(benchmark::State& state) {
    const std::vector<std::string> names = cameraNames(5000);
    std::vector<std::unique_ptr<KavexDevice::KXCameraFileWin>> items;
    std::atomic<bool> destroying{false};
    std::atomic<bool> doneDeleting{true};
    // The list is given raw pointers and the two flags. It is declared after items and the flags,
    // so it is destroyed before them.
    CameraMediaList media("KXIDBENCH", nullptr, destroying, doneDeleting);
    for (const auto& n : names) {
        items.push_back(std::make_unique<KavexDevice::KXCameraFileWin>());
        items.back()->SetName(n);
        items.back()->SetSize(1000);
        media.add(items.back().get());
    }
    for (auto _ : state) {
        // The list is not refilled between iterations, so from the second one on sort() starts
        // from the order the previous pass left.
        media.sort();
        benchmark::DoNotOptimize(media.discoveredCountExcluding({"SES", "KXR"}));
        benchmark::DoNotOptimize(media.mediaSizeToOffload());
        benchmark::DoNotOptimize(media.filesOffloaded());
    }
}
BENCHMARK(BM_SortFileListAndCountsOf5000)->Unit(benchmark::kMillisecond);

void BM_SortProgramOverTheSameNamesAnchor(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string path = dir.path() + "/names.txt";
    {
        // The inner scope closes the stream, which flushes all names to disk before sort reads the
        // file.
        std::ofstream out(path);
        for (const auto& n : cameraNames(5000)) out << n << "\n";
    }
    // The result goes to a file through -o, and the time includes starting the process and reading
    // and writing the files.
    for (auto _ : state) kztest::runCommand({"sort", path, "-o", dir.path() + "/sorted.txt"});
}
BENCHMARK(BM_SortProgramOverTheSameNamesAnchor)->Unit(benchmark::kMillisecond);

}  // namespace
