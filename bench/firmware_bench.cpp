// Firmware update speed: the card-swap copy of a package of firmware files
// (checked, never replacing, synced) beside `cp -r` of the same folder on the
// same file system (aim: within 10 %); an MTP firmware send streamed from disk
// through the fake camera beside memcpy of the same bytes. Sizes come from
// KZ_FIRMWARE_BENCH_MB (card copy, default 256; 1024 for the 1 GiB figure)
// and KZ_FIRMWARE_SEND_MB (MTP send, default 512).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/firmware_folder.h"
#include "app-desktop/deviceservice/fakes/fake_ptp_responder.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operations.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_transport.h"
#include "sdk-core/platform/file_uri.h"
#include "testsupport/testsupport.h"

namespace {

int benchMegabytes(const char* name, int fallback) {
    const char* env = std::getenv(name);
    return env && std::atoi(env) > 0 ? std::atoi(env) : fallback;
}

std::string fwBenchShell(const std::string& command) { return kztest::runCommand({"sh", "-c", command}).output; }

// A version folder of eight equal files.
struct FirmwarePackage {
    kztest::TempDir dir;
    std::string version = dir.file("VR5.02/02.60.00");
    std::vector<std::string> files;
    FirmwarePackage() {
        const int perFileKiB = benchMegabytes("KZ_FIRMWARE_BENCH_MB", 256) * 1024 / 8;
        fwBenchShell("mkdir -p '" + version + "'");
        for (int i = 0; i < 8; ++i) {
            files.push_back(version + "/part" + std::to_string(i) + ".bin");
            fwBenchShell("head -c " + std::to_string(perFileKiB) + "K /dev/urandom > '" + files.back() + "'");
        }
    }
};

FirmwarePackage& package() {
    static FirmwarePackage p;
    return p;
}

void BM_CardSwapCopy(benchmark::State& state) {
    FirmwarePackage& p = package();
    const std::string update = p.dir.file("card/UPDATE");
    for (auto _ : state) {
        state.PauseTiming();
        fwBenchShell("rm -rf '" + update + "' && mkdir -p '" + update + "'");
        state.ResumeTiming();
        for (const std::string& f : p.files)
            if (KavexDeviceService::CopyFirmwareFileInto(makeFileURI(f), makeFileURI(p.version), makeFileURI(update), nullptr) !=
                KavexDeviceService::FirmwareCopy::Copied)
                state.SkipWithError("copy failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * benchMegabytes("KZ_FIRMWARE_BENCH_MB", 256) * (1 << 20));
}
BENCHMARK(BM_CardSwapCopy)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// cp -r, then sync: the card copy syncs each file before it counts it copied.
void BM_CpROfTheSamePackage(benchmark::State& state) {
    FirmwarePackage& p = package();
    const std::string update = p.dir.file("cp/UPDATE");
    for (auto _ : state) {
        state.PauseTiming();
        fwBenchShell("rm -rf '" + p.dir.file("cp") + "' && mkdir -p '" + p.dir.file("cp") + "'");
        state.ResumeTiming();
        fwBenchShell("cp -r '" + p.version + "' '" + update + "' && sync -f '" + update + "'");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * benchMegabytes("KZ_FIRMWARE_BENCH_MB", 256) * (1 << 20));
}
BENCHMARK(BM_CpROfTheSamePackage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

size_t sendBytes() { return static_cast<size_t>(benchMegabytes("KZ_FIRMWARE_SEND_MB", 512)) << 20; }

// The send as the MTP camera does it: SendObjectInfo announcing the file, SendObject streaming it.
void BM_MtpFirmwareSendThroughTheFake(benchmark::State& state) {
    static kztest::TempDir logs;
    setenv("XDG_STATE_HOME", logs.path().c_str(), 1);
    kztest::TempDir dir;
    const std::string file = dir.file("firmware.bin");
    fwBenchShell("head -c " + std::to_string(sendBytes() >> 20) + "M /dev/zero > '" + file + "'");
    KavexMtp::FakePtpResponder camera;
    uint64_t received = 0;
    camera.setUploadObserver([&](const uint8_t*, size_t size) { received += size; });
    KavexMtp::PtpTransport transport(camera);
    KavexMtp::DeviceOperations ops(&transport);
    int32_t de = 0;
    uint32_t rc = 0;
    ops.SetParameter(0, 1);
    ops.RunOperation(0x1002, &de, &rc);
    for (auto _ : state) {
        received = 0;
        ops.SetLocalFilePath(file);
        ops.SetParameter(0, KavexMtp::FakePtpResponder::kDefaultStorage);
        ops.SetParameter(1, 0);
        if (ops.RunOperation(0x100C, &de, &rc) != 0 || rc != 0x2001) state.SkipWithError("object info refused");
        if (ops.RunOperation(0x100D, &de, &rc) != 0 || rc != 0x2001 || received != sendBytes()) state.SkipWithError("send failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sendBytes()));
}
BENCHMARK(BM_MtpFirmwareSendThroughTheFake)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_MemcpyOfTheSameBytes(benchmark::State& state) {
    std::vector<uint8_t> source(sendBytes(), 1), target(sendBytes());
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * sendBytes()));
}
BENCHMARK(BM_MemcpyOfTheSameBytes)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
