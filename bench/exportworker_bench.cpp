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

// An export never replaces a file: every job writes a still of its own name.
std::string stillJob(const std::string& name) {
    return R"({"version":1,"playlist_interpretation_method":"template_edl_user","export_file_path":")" +
           folder().file(name + ".jpg") +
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

// Waits for `wanted` or a job's end (succeeded, cancelled, failed) on `topic`; the status seen, or -1 on time-out.
int waitForStatus(kztest::MqttObserver& observer, const std::string& topic, const char* key, int wanted) {
    int seen = -1;
    observer.waitFor(
        [&](const std::vector<kztest::ObservedMessage>& m) {
            for (const auto& x : m) {
                if (x.topic != topic) continue;
                const int s = statusOf(x.bytes, key);
                if (s == wanted || s == 0 || s == 1 || s == 3) {
                    seen = s;
                    return true;
                }
            }
            return false;
        },
        30000);
    return seen;
}

void reportUnwanted(benchmark::State& state, int seen, int wanted) {
    if (seen == wanted) return;
    state.SkipWithError(seen < 0 ? "no job status within 30 s" : ("the job ended with status " + std::to_string(seen)).c_str());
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
    static int n = 0;  // across repetitions too: each run of a case is a new call
    for (auto _ : state) {
        state.PauseTiming();
        const std::string job = stillJob("inprocess" + std::to_string(++n));
        state.ResumeTiming();
        std::unique_ptr<TRMediaPlayerExporterHeadless> exporter(
            TRMediaPlayerExporterHeadless::Create(job, nullptr, nullptr, false));
        const int rc = exporter ? exporter->Wait() : -1;
        if (rc != 0) {
            state.SkipWithError(("the job failed with " + std::to_string(rc)).c_str());
            break;
        }
    }
}
BENCHMARK(BM_HeadlessInProcess)->Unit(benchmark::kMillisecond)->UseRealTime();

// The worker from its start: stopAtRunning ends the timing at status 2.
void workerRuns(benchmark::State& state, bool stopAtRunning) {
    kztest::MosquittoBroker broker;
    static int n = 0;  // across repetitions too: each run of a case is a new call
    for (auto _ : state) {
        state.PauseTiming();
        const std::string id = "bench" + std::string(stopAtRunning ? "running" : "job") + std::to_string(++n);
        const std::string base = "kavex/exporter_worker/" + id;
        kztest::MqttObserver observer(broker.port(), {base + "/status/jobStatus"});
        KXMessageBus::Worker::KXMsgDoWork work("exporter_worker", id);
        work.setPayload(stillJob(id));
        observer.publish(base + "/command/doWork", work.serialize(), 2, true);
        state.ResumeTiming();
        const pid_t pid = spawn({EXPORT_WORKER_PROGRAM, id, std::to_string(broker.port())});
        const int wanted = stopAtRunning ? 2 : 0;
        const int seen = waitForStatus(observer, base + "/status/jobStatus", "jobStatus", wanted);
        if (!stopAtRunning) kztest::waitChild(pid, 30000);
        state.PauseTiming();
        if (stopAtRunning) kztest::waitChild(pid, 30000);
        observer.publish(base + "/command/doWork", "", 2, true);  // clears the retained job
        state.ResumeTiming();
        if (seen != wanted) {
            reportUnwanted(state, seen, wanted);
            break;
        }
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
    static int n = 0;  // across repetitions too: each run of a case is a new call
    for (auto _ : state) {
        const std::string id = "benchservice" + std::to_string(++n);
        observer.clear();
        KXMessageBus::KXExport::KXMsgExport request;
        request.setJobID(id);
        request.setJSON(stillJob(id));
        observer.publish(KXMessageBus::KXExport::KXMsgExport::kTopic, request.serialize());
        const int seen = waitForStatus(observer, "kavex/exporter/status/status", "status", 0);
        if (seen != 0) {
            reportUnwanted(state, seen, 0);
            break;
        }
    }
    observer.publish("kavex/exporter/command/quit", "quit");
    kztest::waitChild(pid, 15000);
}
BENCHMARK(BM_ServiceJob)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
