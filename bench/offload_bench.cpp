// Offload speed: a card fixture offloaded by the device service in this process
// (broker, endpoint, device logic, card camera) beside `cp -r` of the same files
// on the same file system; the pre-offload pass (order, grouping, the
// already-copied check) over 5,000 records beside `find -printf '%s'` over the
// same destination files; progress messages per file. The card's size comes
// from KZ_OFFLOAD_BENCH_MB (default 256; 1024 for the 1 GiB figure). A camera
// video of 5 GiB copied over MTP from the fake camera (its bytes made as they are
// read) beside `cp` of a file of the same bytes.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <memory>
#include <string>

#include "app-desktop/deviceservice/core/camera_state_machine.h"
#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/core/device_service_bus_client.h"
#include "app-desktop/deviceservice/fakes/fake_dfu_manager.h"
#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp_camera.h"
#include "app-desktop/deviceservice/fakes/scripted_device_events.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

using namespace KavexDeviceService;

// Hands back only the command's output; the exit code is dropped. Callers put paths in single
// quotes, so a path must not contain one.
std::string benchShell(const std::string& command) { return kztest::runCommand({"sh", "-c", command}).output; }

// Unset, non-numeric, zero and negative values all fall back to 256, since atoi gives 0 for text
// such as "abc". The fixture and the byte counts both call this, so they agree as long as the
// variable stays the same.
int cardMegabytes() {
    const char* env = std::getenv("KZ_OFFLOAD_BENCH_MB");
    return env && std::atoi(env) > 0 ? std::atoi(env) : 256;
}

// A card of 64 clips of equal size under a temporary folder.
struct CardFixture {
    // Must stay ahead of the card path, whose initialiser uses it.
    kztest::TempDir dir;
    std::string card = dir.file("card");
    CardFixture() {
        // 256 MB gives 4096 KiB per clip, and 64 clips of 4 MiB make up the card again; 1024 MB
        // gives 16 MiB clips.
        const int perFile = std::max(1, cardMegabytes() * 1024 / 64);  // KiB
        benchShell("mkdir -p '" + card + "/MISC' '" + card + "/DCIM/100KAVX'");
        // The serial number B1 returns in the id KXIDB1, under which the offload benchmark looks
        // the camera up.
        kztest::writeFile(card + "/MISC/version.txt",
                          "{\"camera type\":\"VIRO5\",\"firmware version\":\"VR4.02.05.00.00\",\"camera serial number\":\"B1\"}");
        // Only the first clip is drawn from /dev/urandom; the other 63 are copies of it, which
        // keeps the setup short.
        benchShell("cd '" + card + "/DCIM/100KAVX' && head -c " + std::to_string(perFile) +
                   "K /dev/urandom > KAVX0001.MP4 && for i in $(seq 2 64); do cp KAVX0001.MP4 $(printf KAVX%04d.MP4 $i); done");
    }
};

// Runs the real service against a scripted mount event: settings, controller and client are built
// first, then the card is announced, and the loop starts once the camera's catalogue is complete.
// Each iteration offloads the whole card and ends at the offloadFinished message.
void BM_CardOffloadByTheService(benchmark::State& state) {
    CardFixture fixture;
    kztest::MosquittoBroker broker;
    const std::string offload = fixture.dir.file("Offload");
    // The settings (where offloads go) live in a home of the bench's own.
    setenv("HOME", fixture.dir.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", fixture.dir.file("config").c_str(), 1);
    setenv("XDG_DATA_HOME", fixture.dir.file("data").c_str(), 1);
    {
        // Stored and synchronised before the service is built, so the offload folder is already
        // set when the service starts.
        KXUserSettings s = newUserSettings();
        s->SetValueForKey("OffloadDirectoryURI", offload);
        s->Synchronize();
    }
    FakeDfuManager dfu;
    DeviceServiceOptions options;
    DeviceLogicOptions logicOptions;
    logicOptions.database.databasePath = makeFileURI(fixture.dir.file("Devices.db"));
    DeviceLogicController* logic = nullptr;
    auto factory = DeviceLogicController::Factory(logicOptions);
    // Wraps the factory to keep a plain pointer to the controller it makes. Ownership goes to the
    // caller through the returned c, so the pointer must not be used after client.reset().
    options.makeController = [&](IDeviceServiceClientSendDelegate* d) {
        auto c = factory(d);
        logic = static_cast<DeviceLogicController*>(c.get());
        return c;
    };
    auto scripted = std::make_unique<KavexDevice::ScriptedDeviceEventSource>();
    // Taken before the move below, because the benchmark still has to push the mount event after
    // the browser owns the source.
    KavexDevice::ScriptedDeviceEventSource* events = scripted.get();
    options.browser.events = std::move(scripted);
    // The card is an ordinary temporary folder, so the check for a removable drive is answered
    // with yes.
    options.browser.isRemovable = [](const std::string&) { return true; };
    options.readInstalledConfig = false;
    // Installed before the client exists and removed after it is gone, so the client does not
    // outlive the fake it may reach.
    DeviceManager::setInstance(&dfu);
    KXMsgBus bus("device", "127.0.0.1", broker.port());
    auto client = std::make_unique<DeviceServiceMsgBusClient>(&bus, std::move(options));
    bus.connect();
    // Subscribed before the mount is announced.
    kztest::MqttObserver observer(broker.port(), {"kavex/device/event/#"});
    events->push(KavexDevice::ScriptedDeviceEventSource::mount(fixture.card));
    kztest::eventually([&] { return !client->connectedCameras().empty(); }, 20000);
    // Ready alone is not enough: the catalogue must also be complete, or the offload could start
    // with fewer than the 64 clips. The machine is looked at inside Execute, and the flag is
    // captured by reference, so this relies on Execute returning after the lambda has run.
    kztest::eventually([&] {
        bool ready = false;
        logic->Execute([&] {
            auto m = logic->StateController()->FindCameraMachine("KXIDB1");
            ready = m && m->GetDeviceState() == DeviceState::Ready && m->m_contentCatalogComplete;
        });
        return ready;
    }, 20000);
    double progress = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The destination is emptied with the clock paused; files left from the last round would
        // otherwise meet the already-copied check.
        benchShell("rm -rf '" + offload + "' && mkdir -p '" + offload + "'");
        // Without this, the offloadFinished message of the previous round would end the next wait
        // at once.
        observer.clear();
        state.ResumeTiming();
        logic->Execute([&] { logic->BeginOffloadAllDeviceMedia("KXIDB1", true); });
        observer.waitForTopic("kavex/device/event/offloadFinished", nullptr, 600000);
        state.PauseTiming();
        size_t n = 0;
        // Overwritten in each round, so the counter shows the last one: 128 progress messages over
        // 64 files would give 2.
        for (auto& m : observer.messages()) n += m.topic == "kavex/device/event/offloadProgress";
        progress = static_cast<double>(n) / 64.0;
        state.ResumeTiming();
    }
    state.counters["progress_messages_per_file"] = progress;
    // The cast comes first so that the product is computed in 64 bits; 256 MB is 268,435,456 bytes
    // per iteration.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * cardMegabytes() * (1ll << 20));
    // The order of the teardown matters: events stop, the bus disconnects, the client goes, and
    // only then is the global DFU instance cleared. The fake must be idle before it leaves scope.
    client->stopEvents();
    bus.disconnect();
    client.reset();
    DeviceManager::setInstance(nullptr);
    dfu.waitIdle();
}
BENCHMARK(BM_CardOffloadByTheService)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_CardCopyByCpR(benchmark::State& state) {
    CardFixture fixture;
    const std::string target = fixture.dir.file("copy");
    for (auto _ : state) {
        state.PauseTiming();
        // If the target still existed, cp -r would put 100KAVX inside it instead of creating the
        // target as the copy.
        benchShell("rm -rf '" + target + "'");
        state.ResumeTiming();
        benchShell("cp -r '" + fixture.card + "/DCIM/100KAVX' '" + target + "'");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * cardMegabytes() * (1ll << 20));
}
BENCHMARK(BM_CardCopyByCpR)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The service's copies reach the disk before they count (the camera's files may be
// deleted right after): the same copy flushed to disk file by file, as it does.
void BM_CardCopyByCpRAndSync(benchmark::State& state) {
    CardFixture fixture;
    const std::string target = fixture.dir.file("copy");
    for (auto _ : state) {
        state.PauseTiming();
        // The sync flushes writes still pending from the setup or an earlier round, so the timed
        // sync does not pay for them.
        benchShell("rm -rf '" + target + "' && sync");
        state.ResumeTiming();
        benchShell("cp -r '" + fixture.card + "/DCIM/100KAVX' '" + target + "' && sync -d '" + target + "'/*");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * cardMegabytes() * (1ll << 20));
}
BENCHMARK(BM_CardCopyByCpRAndSync)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Zeros with a mark every MiB: the bytes of the 5 GiB video, in the fake and on disk.
constexpr uint64_t kLargeVideo = (5ull << 30) + 4321;
// The bytes depend only on their position in the file, so the camera's reads and the file writer's
// 8 MiB chunks give the same content however the range is split.
void largeVideoBytes(uint64_t offset, uint8_t* out, size_t n) {
    std::memset(out, 0, n);
    // Rounds the offset up to the next whole MiB: offset 5 starts at 1 MiB, while offset 1 MiB
    // starts at itself. The mark is the MiB number with its lowest bit set, cut to a byte, so it
    // is never zero: MiB 0 gives 1, and MiB 2 and 3 both give 3.
    for (uint64_t o = (offset + (1u << 20) - 1) & ~uint64_t{(1u << 20) - 1}; o < offset + n; o += 1u << 20)
        out[o - offset] = static_cast<uint8_t>(o >> 20 | 1);
}

void BM_MtpFiveGibVideoCopy(benchmark::State& state) {
    kztest::TempDir dir;
    KavexMtp::FakePtpResponder fake;
    const uint32_t storage = KavexMtp::FakePtpResponder::kDefaultStorage;
    const uint32_t dcim = fake.addFolder(storage, 0, "DCIM");
    const uint32_t folder = fake.addFolder(storage, dcim, "100KAVX");
    // The stream has a size and a function to read from, so the 5 GiB are not held in memory.
    auto stream = std::make_shared<KavexMtp::FakeStream>();
    stream->size = kLargeVideo;
    stream->read = largeVideoBytes;
    fake.addStreamedFile(storage, folder, "KAVX0001.MP4", stream);
    auto source = std::make_shared<KavexMtp::FakeUsbDeviceSource>();
    // The source gets a plain pointer to the fake, which is declared earlier and so outlives both
    // source and camera.
    source->addDevice(KavexMtp::FakeUsbDeviceSource::MakerEntry("C3124"), &fake);
    KavexDevice::KXMtpCamera camera(source);
    // The path ends in C3124, the same string the device was added with.
    camera.UpdateDevice("USB\\VID_2DDC&PID_0001\\C3124");
    camera.EnumerateMedia();
    KavexDevice::KXCameraFileWin item;
    // The folder has a single child, so front() is the video just added.
    item.SetIdentifier(KavexMtp::ObjectIdOf(fake.children(storage, folder).front()));
    item.SetName("KAVX0001.MP4");
    const std::string target = dir.file("copy");
    for (auto _ : state) {
        state.PauseTiming();
        benchShell("rm -rf '" + target + "' && mkdir -p '" + target + "' && sync");
        state.ResumeTiming();
        camera.DownloadFileToURI(&item, makeFileURI(target), item.GetName());
    }
    // The leading "0" keeps stoull from throwing when stat prints nothing; the size then reads as
    // 0 and the row fails. Only the copy of the last iteration is still there to be checked.
    if (std::stoull("0" + benchShell("stat -c %s '" + target + "/KAVX0001.MP4'")) != kLargeVideo)
        state.SkipWithError("the copy is not whole");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeVideo));
}
BENCHMARK(BM_MtpFiveGibVideoCopy)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_FiveGibFileCopyByCp(benchmark::State& state) {
    kztest::TempDir dir;
    const std::string original = dir.file("KAVX0001.MP4"), target = dir.file("copy.MP4");
    {
        FILE* f = std::fopen(original.c_str(), "wb");
        std::vector<uint8_t> chunk(8u << 20);
        // 5 GiB fills 640 chunks of 8 MiB exactly, and a last short chunk carries the remaining
        // 4321 bytes.
        for (uint64_t at = 0; f && at < kLargeVideo; at += chunk.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk.size(), kLargeVideo - at));
            largeVideoBytes(at, chunk.data(), n);
            std::fwrite(chunk.data(), 1, n, f);
        }
        if (f) std::fclose(f);
    }
    for (auto _ : state) {
        state.PauseTiming();
        benchShell("rm -f '" + target + "' && sync");
        state.ResumeTiming();
        // Every byte written, as the camera copy does (no holes), and on disk before it counts.
        benchShell("cp --sparse=never '" + original + "' '" + target + "' && sync -d '" + target + "'");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kLargeVideo));
}
BENCHMARK(BM_FiveGibFileCopyByCp)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

// 5,000 records, half of them already at their destination.
struct RecordFixture {
    kztest::TempDir dir;
    std::string root = dir.file("Offload");
    std::vector<std::unique_ptr<KavexDevice::KXCameraFileWin>> items;
    std::shared_ptr<CameraStateMachineObj> machine;
    RecordFixture() {
        MachineLinks links;
        links.batteryThread = false;
        machine = std::make_shared<CameraStateMachineObj>(nullptr, links);
        // Works on a copy of the machine's rules and hands it back through KeepRules.
        KavexDevice::KXCameraRules rules = *machine->GetCameraRules();
        rules.m_friendlyName = "Bench";
        rules.m_id = 1;
        rules.SetOffloadLocation(makeFileURI(root));
        machine->KeepRules(rules);
        // Spells out the creation date, friendly name and id set on the records and rules here. It
        // has to match the folder the machine works out, or the files written below would not be
        // found as already copied.
        const std::string folder = root + "/2022-01-02/Bench 1";
        benchShell("mkdir -p '" + folder + "'");
        KavexDevice::KXCameraItemList list;
        for (int i = 0; i < 5000; ++i) {
            char name[32];
            // Every third record is a photo: 0 is KAVX0000.JPG, 1 is KAVX0001.MP4. The content
            // type further down follows the same test.
            snprintf(name, sizeof name, "KAVX%04d.%s", i % 10000, i % 3 ? "MP4" : "JPG");
            auto item = std::make_unique<KavexDevice::KXCameraFileWin>();
            item->SetName(name);
            // Equals the length of the "x" written to the destination, so the record and its copy
            // agree in size.
            item->SetSize(1);
            item->SetCreationDate("2022-01-02T03:04:05");
            item->SetContentType(i % 3 ? "public.movie" : "public.image");
            // Takes a plain pointer while the item is still owned here. Moving the unique_ptr into
            // the list later leaves the object at the same address.
            machine->AddMediaInfo(item.get());
            // Odd records get a file, which makes 2,500 of the 5,000.
            if (i % 2) kztest::writeFile(folder + "/" + name, "x");
            list.push_back(std::move(item));
        }
        machine->TakeItems(std::move(list));
    }
};

// The fixture is built once outside the loop, so later iterations go over records that an earlier
// one has already been through. DoNotOptimize keeps the two results from being optimised away.
void BM_MarkSortAndCount5000(benchmark::State& state) {
    RecordFixture f;
    for (auto _ : state) {
        f.machine->MarkPreviouslyTransferred();
        benchmark::DoNotOptimize(f.machine->GetCountInState(FileState::PreviouslyTransferred));
        benchmark::DoNotOptimize(f.machine->GetTotalMediaSizeToOffload());
    }
}
BENCHMARK(BM_MarkSortAndCount5000)->Unit(benchmark::kMillisecond);

void BM_FindPrintfSizes5000(benchmark::State& state) {
    RecordFixture f;
    // Lists the 2,500 files that exist on disk, not the 5,000 records, and includes the start of
    // the shell, find and wc.
    for (auto _ : state) benchmark::DoNotOptimize(benchShell("find '" + f.root + "' -type f -printf '%s\\n' | wc -l"));
}
BENCHMARK(BM_FindPrintfSizes5000)->Unit(benchmark::kMillisecond);

}  // namespace
