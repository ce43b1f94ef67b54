// Device service speed: a download through the MTP container layer, and one
// through the MTP device into a new file, from the fake camera beside memcpy of
// the same bytes (the anchor; the layer should keep at least half its rate); the
// MTP camera's and the card camera's walks of 5,000 files beside find over the
// same tree on disk; the card camera's copy of a 1 GiB file beside cp on the
// same file system (aim: within 10 %); storing a camera's rules in Devices.db
// beside a one-row UPDATE through SQLite directly on the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/fakes/fake_ptp_responder.h"
#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/msc_camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp_camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operations.h"
#include "testsupport/testsupport.h"

namespace {

// Measures downloads, directory walks, file copies and database writes of the device service, each
// near a plain anchor that handles the same data. The inputs are built once per process in
// function statics: a 64 MiB object, a tree of 5,000 files and a card with a 1 GiB clip.
// Benchmarks that write a file delete it with the clock paused, so every pass creates a new one.
// The walks share one tree on disk, and the card walk adds a folder to it, so their order matters.
constexpr size_t kObjectBytes = 64u << 20;

std::shared_ptr<const std::vector<uint8_t>> objectBytes() {
    // The lambda runs on the first call only, and later callers share the same 64 MiB through the
    // pointer. The bytes are i * 31 cut to 8 bits, so byte 1 is 31 and byte 9 is 23.
    static auto bytes = [] {
        auto v = std::make_shared<std::vector<uint8_t>>(kObjectBytes);
        for (size_t i = 0; i < v->size(); ++i) (*v)[i] = static_cast<uint8_t>(i * 31);
        return v;
    }();
    return bytes;
}

void BM_MemcpyAnchor(benchmark::State& state) {
    auto source = objectBytes();
    // The vector is filled with zeros here, so its pages are already in memory before the first
    // timed copy.
    std::vector<uint8_t> target(kObjectBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), source->data(), kObjectBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kObjectBytes));
}
BENCHMARK(BM_MemcpyAnchor)->Unit(benchmark::kMillisecond);

void BM_ContainerDownload(benchmark::State& state) {
    static kztest::TempDir logs;  // the MTP log of this run
    // The variable is set before any camera object exists, so that the log goes to the temporary
    // folder. The folder is static because the library may call this function several times.
    setenv("XDG_STATE_HOME", logs.path().c_str(), 1);
    KavexMtp::FakePtpResponder camera;
    const uint32_t handle = camera.addFile(KavexMtp::FakePtpResponder::kDefaultStorage, 0, "KAVX0001.MP4", objectBytes());
    KavexMtp::PtpTransport transport(camera);
    KavexMtp::DeviceOperations ops(&transport);
    int32_t de = 0;
    uint32_t rc = 0;
    // This operation runs once before the loop, and its cost is not measured. The parameter has to
    // be set before the call that sends it.
    ops.SetParameter(0, 1);
    ops.RunOperation(0x1002, &de, &rc);
    std::vector<uint8_t> target(kObjectBytes);
    for (auto _ : state) {
        size_t at = 0;
        // The sink holds a reference to at, which lives for one iteration only, so a new sink is
        // set each time. It appends every piece at the running offset, and at ends up as the
        // number of bytes received.
        ops.SetReadSink([&](const uint8_t* data, size_t size) {
            std::memcpy(target.data() + at, data, size);
            at += size;
            return true;
        });
        ops.SetParameter(0, handle);
        // A pass counts only if the call returned 0, the response code is 0x2001 and all 64 MiB
        // arrived; the last test catches a transfer that ended early.
        if (ops.RunOperation(0x1009, &de, &rc) != 0 || rc != 0x2001 || at != kObjectBytes) state.SkipWithError("download failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kObjectBytes));
}
BENCHMARK(BM_ContainerDownload)->Unit(benchmark::kMillisecond);

// Where a download lands: memory-backed when the machine has /dev/shm, so the
// figure is the layer's and not the disk's.
std::string downloadFolder() {
    struct stat st {};
    // An empty string tells the caller that there is no such directory and that it must find a
    // folder itself.
    return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) ? "/dev/shm" : "";
}

void BM_MtpDeviceDownloadToFile(benchmark::State& state) {
    static kztest::TempDir logs;
    setenv("XDG_STATE_HOME", logs.path().c_str(), 1);
    KavexMtp::FakePtpResponder camera;
    const uint32_t handle = camera.addFile(KavexMtp::FakePtpResponder::kDefaultStorage, 0, "KAVX0001.MP4", objectBytes());
    // The device works through the camera declared above it, which is therefore destroyed after
    // the device.
    KavexMtp::CDevice device("usb#vid_2ddc&pid_0001#bench", KavexMtp::BorrowPipe(camera));
    const std::string shm = downloadFolder();
    // Stays null when /dev/shm is used. Otherwise the conditional below creates the folder, and
    // this pointer keeps it until the function returns.
    std::unique_ptr<kztest::TempDir> disk;
    std::string folder = shm.empty() ? (disk = std::make_unique<kztest::TempDir>())->path() : shm;
    // The process id keeps two runs at the same time from writing to the same file in the shared
    // folder.
    const std::string target = folder + "/kz-bench-download-" + std::to_string(getpid()) + ".mp4";
    for (auto _ : state) {
        if (device.TransferObjectToFile(KavexMtp::ObjectIdOf(handle), target, nullptr) != 0)
            state.SkipWithError("download failed");
        // Removing the file outside the timed part makes each pass create it anew and frees its 64
        // MiB.
        state.PauseTiming();
        unlink(target.c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kObjectBytes));
    state.SetLabel(shm.empty() ? "into the temporary folder" : "into /dev/shm");
}
BENCHMARK(BM_MtpDeviceDownloadToFile)->Unit(benchmark::kMillisecond);

// 5,000 files in five camera folders of 1,000, on disk and mirrored into the fake.
const std::string& walkTree() {
    static kztest::TempDir dir;
    // The tree is built on the first call. It needs dir, so dir must be declared before it.
    static const std::string tree = [] {
        const std::string root = dir.file("DCIM");
        mkdir(root.c_str(), 0755);
        for (int f = 0; f < 5; ++f) {
            const std::string folder = root + "/" + std::to_string(100 + f) + "KAVX";
            mkdir(folder.c_str(), 0755);
            for (int i = 0; i < 1000; ++i) {
                char name[32];
                // The number runs on across the folders, so no name occurs twice: file 7 of folder
                // 3 is KAVX3007.MP4. Odd numbers become MP4 and even ones JPG, and the highest
                // number, 4999, still fits the four digits.
                std::snprintf(name, sizeof name, "/KAVX%04d.%s", f * 1000 + i, i % 2 ? "MP4" : "JPG");
                // The files are empty, so the walks measure the handling of names and entries, not
                // the reading of data.
                kztest::writeFile(folder + name, "");
            }
        }
        return dir.path();
    }();
    return tree;
}

void BM_MtpCameraWalkOf5000Objects(benchmark::State& state) {
    static kztest::TempDir logs;
    setenv("XDG_STATE_HOME", logs.path().c_str(), 1);
    KavexMtp::FakePtpResponder camera;
    // Copies the structure of the tree into the fake camera before the loop. The number returned
    // is shown beside the time as a counter.
    const size_t objects = KavexMtp::MirrorFolderIntoCamera(camera, walkTree());
    auto source = std::make_shared<KavexMtp::FakeUsbDeviceSource>();
    source->addDevice(KavexMtp::FakeUsbDeviceSource::MakerEntry("BENCH"), &camera);
    KavexDevice::KXMtpCamera mtp(source);
    // A true result means failure here. The last part of the id is the same BENCH under which the
    // source registered the camera.
    if (mtp.UpdateDevice("USB\\VID_2DDC&PID_0001\\BENCH")) state.SkipWithError("no device");
    for (auto _ : state) {
        mtp.EnumerateMedia();
        if (!mtp.HasAllMetadata()) state.SkipWithError("walk failed");
    }
    state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_MtpCameraWalkOf5000Objects)->Unit(benchmark::kMillisecond);

void BM_FindOverTheSameTree(benchmark::State& state) {
    const std::string command = "find '" + walkTree() + "' -type f | wc -l";
    for (auto _ : state) {
        const kztest::CommandResult r = kztest::runCommand({"sh", "-c", command});
        // Comparing the whole output also catches a failing find, because the exit code of a pipe
        // is that of wc. The time includes starting the shell and both programs.
        if (r.output != "5000\n") state.SkipWithError("find did not count 5000 files");
    }
}
BENCHMARK(BM_FindOverTheSameTree)->Unit(benchmark::kMillisecond);

// The same tree as a card: MISC/version.txt beside its DCIM.
void BM_CardCameraWalkOf5000Files(benchmark::State& state) {
    static kztest::TempDir logs;
    setenv("XDG_STATE_HOME", logs.path().c_str(), 1);
    const std::string root = walkTree();
    // This changes the tree that the other walks use. The find benchmark is registered earlier and
    // so runs first by default; with version.txt present it would count 5001 files.
    mkdir((root + "/MISC").c_str(), 0755);
    kztest::writeFile(root + "/MISC/version.txt",
                      "{\"camera type\":\"Viro5\",\"firmware version\":\"VR4.02.05.00.00\","
                      "\"camera serial number\":\"BENCH\"}");
    KavexDevice::KXMscCamera card;
    // Both a null result and a code of 0 mean that the file was read.
    if (const KXReturnCode read = card.ReadVersionFile(root); read && read->GetCode() != 0) state.SkipWithError("no version file");
    for (auto _ : state) {
        card.EnumerateMedia();
        // The count must be 5000 after every walk, so version.txt is not counted, and a repeated
        // walk replaces the old result where adding to it would give 10000.
        if (card.GetFileCount() != 5000) state.SkipWithError("the walk did not count 5000 files");
    }
}
BENCHMARK(BM_CardCameraWalkOf5000Files)->Unit(benchmark::kMillisecond);

// A card holding one 1 GiB clip, and an offload folder on the same file system.
struct CopyCard {
    static constexpr uint64_t kBytes = 1ull << 30;
    // Members are initialised in the order of declaration, and each path below is built from the
    // ones above it, so this order must be kept.
    kztest::TempDir dir;
    std::string root = dir.file("card");
    std::string clip = root + "/DCIM/100KAVX/KAVX0001.MP4";
    std::string offload = dir.file("offload");

    // One card serves both copy benchmarks, so the 1 GiB clip is written once per process.
    static CopyCard& get() {
        static CopyCard card;
        return card;
    }
    CopyCard() {
        // Parents are listed before their children because mkdir creates one level at a time.
        for (const std::string& folder : {root, root + "/DCIM", root + "/DCIM/100KAVX", root + "/MISC", offload})
            mkdir(folder.c_str(), 0755);
        kztest::writeFile(root + "/MISC/version.txt",
                          "{\"camera type\":\"Viro5\",\"firmware version\":\"VR4.02.05.00.00\","
                          "\"camera serial number\":\"BENCH\"}");
        // Closes the file when the constructor ends, so the clip is complete before a copy starts.
        // If it cannot be opened the pointer is null, the loop below does not run and fclose is
        // not called.
        std::unique_ptr<FILE, int (*)(FILE*)> out(std::fopen(clip.c_str(), "wb"), std::fclose);
        std::vector<uint8_t> block(8u << 20);
        for (uint64_t at = 0; out && at < kBytes; at += block.size()) {
            // Changes one byte in every 4096, which gives neighbouring pages different contents at
            // little cost: page 5 gets 5 and page 300 gets 300 - 256 = 44. The 8 MiB block is
            // written 128 times to reach 1 GiB.
            for (size_t i = 0; i < block.size(); i += 4096) block[i] = static_cast<uint8_t>((at + i) >> 12);
            std::fwrite(block.data(), 1, block.size(), out.get());
        }
    }
    // The camera copy and cp both write to this path, and both benchmarks delete it between
    // passes.
    std::string target() const { return offload + "/KAVX0001.MP4"; }
};

struct CopyAnswer : KavexDevice::IKXCameraDownloadDelegate {
    // Starts as a failure, so a first copy that never reports back is not taken for a success.
    int32_t code = -1;
    void CameraDidDownloadFile(KavexDevice::KXCamera*, KavexDevice::KXCameraItem*, KXReturnCode result) override {
        // A null result stands for success and becomes 0.
        code = result ? result->GetCode() : 0;
    }
    void CameraDidUpdateDownloadProgress(KavexDevice::KXCamera*, KavexDevice::KXCameraItem*, uint64_t,
                                         uint64_t) override {}
};

void BM_CardCameraCopyOf1GiB(benchmark::State& state) {
    static kztest::TempDir logs;
    setenv("XDG_STATE_HOME", logs.path().c_str(), 1);
    CopyCard& card = CopyCard::get();
    KavexDevice::KXMscCamera camera;
    CopyAnswer answer;
    camera.SetDownloadDelegate(&answer);
    if (const KXReturnCode read = camera.ReadVersionFile(card.root); read && read->GetCode() != 0) state.SkipWithError("no version file");
    camera.EnumerateMedia();  // the walk's table is what a copy looks the item up in
    KavexDevice::KXCameraFileWin clip;
    clip.SetIdentifier("100KAVX/KAVX0001.MP4");
    clip.SetName("KAVX0001.MP4");
    for (auto _ : state) {
        // The answer is read straight after this call, so the benchmark relies on the delegate
        // having been called by the time it returns.
        camera.DownloadFileToURI(&clip, makeFileURI(card.offload), clip.GetName());
        if (answer.code != 0) state.SkipWithError("copy failed");
        state.PauseTiming();
        unlink(card.target().c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CopyCard::kBytes));
}
BENCHMARK(BM_CardCameraCopyOf1GiB)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// cp alone, and cp followed by syncing the copy: the card camera syncs every
// copy before it counts as done (the offload may delete the card's file next),
// so the second is the like-for-like anchor.
void BM_CpOfTheSameFile(benchmark::State& state) {
    CopyCard& card = CopyCard::get();
    // The command goes through a shell because the second form needs && to sync only after cp has
    // succeeded.
    const std::string command = state.range(0) ? "cp '" + card.clip + "' '" + card.target() + "' && sync '" +
                                                     card.target() + "'"
                                               : "cp '" + card.clip + "' '" + card.target() + "'";
    for (auto _ : state) {
        if (kztest::runCommand({"sh", "-c", command}).exitCode != 0) state.SkipWithError("cp failed");
        state.PauseTiming();
        unlink(card.target().c_str());
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * CopyCard::kBytes));
    state.SetLabel(state.range(0) ? "cp, then sync of the copy" : "cp");
}
// Real time is needed because the work happens in another process, whose CPU time does not count
// towards this one. Three iterations limit the writing to 3 GiB for each argument.
BENCHMARK(BM_CpOfTheSameFile)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PutRulesForDeviceId(benchmark::State& state) {
    kztest::TempDir dir;
    KavexDeviceService::DeviceDALOptions options;
    // The options take the database path as a file URI, whereas sqlite3_open in the next benchmark
    // is given the plain path.
    options.databasePath = makeFileURI(dir.file("Devices.db"));
    KavexDeviceService::DeviceDALObj dal(options);
    if (dal.Initialize()->GetCode() != 0) state.SkipWithError("no database");
    KavexDevice::KXCameraRules rules;
    rules.m_usbId = "KXIDC3124";
    rules.m_cameraType = "VIRO5";
    rules.m_modelCode = "VR5.02";
    int64_t i = 0;
    for (auto _ : state) {
        rules.m_friendlyName = (i++ & 1) ? "Odd" : "Even";  // a real change every call
        if (dal.PutRulesForDeviceId(rules)->GetCode() != 0) state.SkipWithError("put failed");
    }
}
BENCHMARK(BM_PutRulesForDeviceId)->Unit(benchmark::kMicrosecond);

void BM_SqliteOneRowUpdate(benchmark::State& state) {
    kztest::TempDir dir;
    {
        // The block makes the service create the database, its table and the row that the UPDATE
        // below changes. Its end destroys the service object before SQLite opens the same file
        // directly.
        KavexDeviceService::DeviceDALOptions options;
        options.databasePath = makeFileURI(dir.file("Devices.db"));
        KavexDeviceService::DeviceDALObj dal(options);
        dal.Initialize();
        KavexDevice::KXCameraRules rules;
        rules.m_usbId = "KXIDC3124";
        rules.m_cameraType = "VIRO5";
        dal.PutRulesForDeviceId(rules);
    }
    sqlite3* db = nullptr;
    sqlite3_open(dir.file("Devices.db").c_str(), &db);
    sqlite3_stmt* update = nullptr;
    // Prepared once outside the loop, so the figure covers binding and running the statement but
    // not parsing it.
    sqlite3_prepare_v2(db, "UPDATE tblCAMERAS SET CameraFriendlyName = ? WHERE USBID = 'KXIDC3124';", -1, &update,
                       nullptr);
    int64_t i = 0;
    for (auto _ : state) {
        // SQLITE_STATIC spares a copy of the text, which is allowed because string literals live
        // as long as the program.
        sqlite3_bind_text(update, 1, (i++ & 1) ? "Odd" : "Even", -1, SQLITE_STATIC);
        // With no transaction open, each step commits on its own. An UPDATE that matches no row
        // also ends with SQLITE_DONE, so the figure depends on the row put in above.
        if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError("update failed");
        // The statement must be reset before the next pass, as SQLite rejects a bind on one that
        // has been stepped and not reset.
        sqlite3_reset(update);
    }
    // Finalizing comes first, because sqlite3_close refuses to close a connection that still has
    // statements.
    sqlite3_finalize(update);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteOneRowUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
