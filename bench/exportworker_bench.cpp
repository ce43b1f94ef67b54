// The cost of process and bus around one export job: a one-frame
// "single_jpeg" job (a grey card, 320x180) run in-process with the headless
// exporter, beside the same job through the export worker program (start,
// connect, retained doWork, status 0, quit) and through the exporter service
// (request to status 0, the service already running); and the worker's start
// to its status 2.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <memory>
#include <string>

#include "app-desktop/exportworker/export_worker.h"
#include "engine/export/headless_exporter.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/media_probe.h"
#include "sdk-core/messages/export_status.h"
#include "sdk-core/msgbus/worker_messages.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

kztest::TempDir& folder() {
    static kztest::TempDir* dir = new kztest::TempDir();
    return *dir;
}

std::string stillJob() {
    return R"({"version":1,"playlist_interpretation_method":"template_edl_user","export_file_path":")" +
           folder().file("still.jpg") +
           R"(","playlist":{"version":1,"video_tracks":{"0":{"version":1,"has_attached_audio_track":"true",)"
           R"("entries":[{"version":1,"type":"solid_color","playback_duration_seconds":1,)"
           R"("color_normalized":[0.5,0.5,0.5,1],"is_system_owned_placeholder":"false"}]}}},)"
           R"("export_preset":{"version":1,"height":180,"width":320,"frame_rate":1001,"frame_scale":30000,)"
           R"("audio_sample_rate":48000,"export_format":"single_jpeg","enable_telemetry_rendering":"false",)"
           R"("gil_runmode":"cpu"}})";
}

int statusOf(const std::string& bytes, const char* key) {
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> t(cJSON_Parse(bytes.c_str()), cJSON_Delete);
    const cJSON* s = t ? cJSON_GetObjectItem(t.get(), key) : nullptr;
    return s ? s->valueint : -1;
}

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    return pid;
}

void BM_HeadlessInProcess(benchmark::State& state) {
    installEntryMediaServices();
    gil_set_runmode(1);
    const std::string job = stillJob();
    for (auto _ : state) {
        std::unique_ptr<TRMediaPlayerExporterHeadless> exporter(
            TRMediaPlayerExporterHeadless::Create(job, nullptr, nullptr, false));
        if (!exporter || exporter->Wait() != 0) state.SkipWithError("the job failed");
    }
}
BENCHMARK(BM_HeadlessInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worker from its start: stopAtRunning ends the timing at status 2.
void workerRuns(benchmark::State& state, bool stopAtRunning) {
    kztest::MosquittoBroker broker;
    const std::string job = stillJob();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = "bench" + std::to_string(++n);
        const std::string base = "kavex/exporter_worker/" + id;
        kztest::MqttObserver observer(broker.port(), {base + "/status/jobStatus"});
        KXMessageBus::Worker::KXMsgDoWork work("exporter_worker", id);
        work.setPayload(job);
        observer.publish(base + "/command/doWork", work.serialize(), 2, true);
        state.ResumeTiming();
        const pid_t pid = spawn({EXPORT_WORKER_PROGRAM, id, std::to_string(broker.port())});
        const int wanted = stopAtRunning ? 2 : 0;
        observer.waitFor(
            [&](const std::vector<kztest::ObservedMessage>& m) {
                for (const auto& x : m)
                    if (statusOf(x.bytes, "jobStatus") == wanted) return true;
                return false;
            },
            30000);
        if (!stopAtRunning) kztest::waitChild(pid, 30000);
        state.PauseTiming();
        if (stopAtRunning) kztest::waitChild(pid, 30000);
        state.ResumeTiming();
    }
}

void BM_WorkerStartToRunning(benchmark::State& state) { workerRuns(state, true); }
BENCHMARK(BM_WorkerStartToRunning)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_WorkerJob(benchmark::State& state) { workerRuns(state, false); }
BENCHMARK(BM_WorkerJob)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_ServiceJob(benchmark::State& state) {
    kztest::MosquittoBroker broker;
    kztest::useServiceFolders(folder());
    kztest::MqttObserver observer(broker.port(), {"kavex/exporter/status/#"});
    const pid_t pid = spawn({EXPORTER_SERVICE_PROGRAM, std::to_string(broker.port())});
    observer.waitForTopic("kavex/exporter/status/ready", nullptr, 15000);
    const std::string job = stillJob();
    int n = 0;
    for (auto _ : state) {
        const std::string id = "bench" + std::to_string(++n);
        observer.clear();
        KXMessageBus::KXExport::KXMsgExport request;
        request.setJobID(id);
        request.setJSON(job);
        observer.publish(KXMessageBus::KXExport::KXMsgExport::kTopic, request.serialize());
        observer.waitFor(
            [&](const std::vector<kztest::ObservedMessage>& m) {
                for (const auto& x : m)
                    if (x.topic == "kavex/exporter/status/status" && statusOf(x.bytes, "status") != 2) return true;
                return false;
            },
            30000);
    }
    observer.publish("kavex/exporter/command/quit", "quit");
    kztest::waitChild(pid, 15000);
}
BENCHMARK(BM_ServiceJob)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
