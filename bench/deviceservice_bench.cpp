// Device service speed: a download through the MTP container layer from the fake
// camera beside memcpy of the same bytes (the anchor; the layer should keep at
// least half its rate), and storing a camera's rules in Devices.db beside a
// one-row UPDATE through SQLite directly on the same file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>
#include <memory>
#include <vector>

#include "app-desktop/deviceservice/core/device_dal.h"
#include "app-desktop/deviceservice/fakes/fake_ptp_responder.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operations.h"
#include "testsupport/testsupport.h"

namespace {

constexpr size_t kObjectBytes = 64u << 20;

std::shared_ptr<const std::vector<uint8_t>> objectBytes() {
    static auto bytes = [] {
        auto v = std::make_shared<std::vector<uint8_t>>(kObjectBytes);
        for (size_t i = 0; i < v->size(); ++i) (*v)[i] = static_cast<uint8_t>(i * 31);
        return v;
    }();
    return bytes;
}

void BM_MemcpyAnchor(benchmark::State& state) {
    auto source = objectBytes();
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
    setenv("XDG_STATE_HOME", logs.path().c_str(), 1);
    KavexMtp::FakePtpResponder camera;
    const uint32_t handle = camera.addFile(KavexMtp::FakePtpResponder::kDefaultStorage, 0, "KAVX0001.MP4", objectBytes());
    KavexMtp::PtpTransport transport(camera);
    KavexMtp::DeviceOperations ops(&transport);
    int32_t de = 0;
    uint32_t rc = 0;
    ops.SetParameter(0, 1);
    ops.OpenSession(&de, &rc);
    std::vector<uint8_t> target(kObjectBytes);
    for (auto _ : state) {
        size_t at = 0;
        ops.SetReadSink([&](const uint8_t* data, size_t size) {
            std::memcpy(target.data() + at, data, size);
            at += size;
            return true;
        });
        ops.SetParameter(0, handle);
        if (ops.GetObject(&de, &rc) != 0 || rc != 0x2001 || at != kObjectBytes) state.SkipWithError("download failed");
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kObjectBytes));
}
BENCHMARK(BM_ContainerDownload)->Unit(benchmark::kMillisecond);

void BM_PutRulesForDeviceId(benchmark::State& state) {
    kztest::TempDir dir;
    KavexDeviceService::DeviceDALOptions options;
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
    sqlite3_prepare_v2(db, "UPDATE tblCAMERAS SET CameraFriendlyName = ? WHERE USBID = 'KXIDC3124';", -1, &update,
                       nullptr);
    int64_t i = 0;
    for (auto _ : state) {
        sqlite3_bind_text(update, 1, (i++ & 1) ? "Odd" : "Even", -1, SQLITE_STATIC);
        if (sqlite3_step(update) != SQLITE_DONE) state.SkipWithError("update failed");
        sqlite3_reset(update);
    }
    sqlite3_finalize(update);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteOneRowUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
