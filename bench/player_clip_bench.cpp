// Saving a 10-second clip of a 1080p source from the player page: from the
// page's request (the save dialog's "userSaveEdit") through clip-and-share, the
// host's job dispatcher and launcher, the export worker and the media service
// to the media service's announcement of the new clip; the page hears of it
// later, when its media twin passes added media on (once every 2 s at most),
// which the counter page_heard_ms shows. Beside it, ffmpeg cutting and encoding
// the same 10 seconds with the clip job's preset and doing the same colour work
// (the untagged source read as BT.601, the clip written as BT.709 and tagged so),
// ffmpeg doing the same without the colour change, and ffmpeg copying the
// seconds (process start included). The save is frame-accurate, so it
// re-encodes even in the source's format (a copy could only cut at key frames);
// a save at 720p scales too. The source has a camera's key frame interval (one
// a second).
//
// Counters: the time from the request to each step's first message on the bus
// (the dispatcher's job, the worker's presence, the encode under way, the clip
// handed to the media service, the media service's record of it) and to the
// page hearing of the clip.
//
// Offscreen; the media service and the export worker are the built programs.
#include <benchmark/benchmark.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <mosquitto.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app-desktop/host/kavex_host_impl.h"
#include "testsupport/testsupport.h"
#include "ffmpeg_colour.h"
#include "media_library_fixture.h"
#include "page_host.h"
#include "qt_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSaveMs = 600000;

using hosttest::waitFor;

// Every message on the broker with the time it came, to time the steps of a
// save by their messages (KZ_BENCH_TRACE=1 prints them).
class BusRecorder {
public:
    explicit BusRecorder(int port) {
        mosquitto_lib_init();
        m_client = mosquitto_new("bench_clip_recorder", true, this);
        if (!m_client) return;
        mosquitto_message_callback_set(m_client, [](mosquitto*, void* self, const mosquitto_message* m) {
            const std::string topic = m->topic ? m->topic : "";
            // Only announcements keep their payload: they are matched to the clip.
            std::string payload;
            if (topic.find("media/command/mediainfo") != std::string::npos && m->payload)
                payload.assign(static_cast<const char*>(m->payload), size_t(m->payloadlen));
            static_cast<BusRecorder*>(self)->record(topic, std::move(payload));
        });
        if (mosquitto_connect(m_client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS) return;
        mosquitto_subscribe(m_client, nullptr, "#", 0);
        mosquitto_loop_start(m_client);
    }
    ~BusRecorder() {
        if (!m_client) return;
        mosquitto_disconnect(m_client);
        mosquitto_loop_stop(m_client, false);
        mosquitto_destroy(m_client);
    }
    void start(Clock::time_point at) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_start = at;
        m_seen.clear();
    }
    // Milliseconds from the start to the first message whose topic holds the
    // text (and whose kept payload holds the needle, when one is given), at or
    // after the given time; -1 when none came.
    double firstMs(const std::string& part, double after = 0, const std::string& needle = "") {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const Seen& seen : m_seen)
            if (seen.ms >= after && seen.topic.find(part) != std::string::npos &&
                (needle.empty() || seen.payload.find(needle) != std::string::npos))
                return seen.ms;
        return -1;
    }
    void print() {
        std::lock_guard<std::mutex> hold(m_lock);
        for (const Seen& seen : m_seen) std::fprintf(stderr, "%9.1f ms  %s\n", seen.ms, seen.topic.c_str());
    }

private:
    struct Seen {
        double ms;
        std::string topic, payload;
    };
    void record(std::string topic, std::string payload) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_seen.push_back({std::chrono::duration<double, std::milli>(Clock::now() - m_start).count(), std::move(topic),
                          std::move(payload)});
    }
    mosquitto* m_client = nullptr;
    std::mutex m_lock;
    Clock::time_point m_start;
    std::vector<Seen> m_seen;
};

// The suite as a run has it, made once: broker, media service, dispatcher and launcher, the host's
// window with the player page showing a 25 s 1080p clip the media service holds.
struct Rig {
    std::string error;
    kztest::TempDir dir, workers, programs, settings;
    std::unique_ptr<kztest::MosquittoBroker> broker;
    pageview::ExportJobs jobs;
    pageview::MediaLibrary library;
    QJsonObject record;
    std::unique_ptr<KavexHostImpl> host;
    QWebFrame* frame = nullptr;
    std::string source;
    QJsonObject exportFormat;  // what the save dialog sends for the source's format
    std::unique_ptr<BusRecorder> bus;

    QVariant js(const QString& script) const { return frame->evaluateJavaScript(script); }

    Rig() {
        setenv("ALSOFT_DRIVERS", "null", 1);
        hosttest::qtApp();
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        kztest::useServiceFolders(dir);
        source = dir.file("KAVX0001.MP4");
        if (kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=1920x1080:rate=30000/1001", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", "25", "-c:v", "libx264", "-preset",
                                "veryfast", "-b:v", "15M", "-g", "30", "-pix_fmt", "yuv420p", "-c:a", "aac", source})
                .exitCode != 0) {
            error = "ffmpeg could not make the source";
            return;
        }
        broker = std::make_unique<kztest::MosquittoBroker>();
        bus = std::make_unique<BusRecorder>(broker->port());
        if (!jobs.start(broker->port(), dir.path()) || !library.start(broker->port(), "", "")) {
            error = "the media service or the export jobs did not start";
            return;
        }
        record = library.add(source, "video");
        if (record.isEmpty()) {
            error = "the media service did not announce the source";
            return;
        }

        host = hosttest::makePageHost(programs, settings, broker->port(),
                                      {{"KavexPlayerPlugin", KZ_PLAYER_PLUGIN}, {"KavexCatalogPlugin", KZ_CATALOG_PLUGIN}});
        KavexPlugin* plugin = host->getPlugin("KavexPlayerPlugin");
        if (!plugin) {
            error = "the player plug-in did not load";
            return;
        }
        frame = qobject_cast<QWebView*>(plugin->getWidget())->page()->mainFrame();
        const QJsonObject request{{"zemi", record.value("zemi")},
                                  {"current_context_zemis", QJsonArray{record.value("zemi")}},
                                  {"current_context_metadata", QJsonArray{record}}};
        host->resize(1280, 800);
        host->show();
        host->showPluginWidget("KavexPlayerPlugin",
                               QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)), false);
        if (!waitFor([&] { return js("!!(window.KavexApp && KavexApp.controller &&"
                                     " KavexApp.controller.models.player.playlist)").toBool(); }, 60000)) {
            error = "the player page did not load the source";
            return;
        }
        js("window.kzSaved = 0; KavexApp.subscribe('modelCompletedClipSave', function () { kzSaved++; })");
        exportFormat = {{"width", js("KavexEditPlayer.exportPropertyFrameWidth").toInt()},
                        {"height", js("KavexEditPlayer.exportPropertyFrameHeight").toInt()},
                        {"rate", js("KavexEditPlayer.exportPropertyFrameRate").toInt()},
                        {"scale", js("KavexEditPlayer.exportPropertyFrameScale").toInt()}};
    }
};

Rig* rig() {
    // Lives to the process's end; its media service and its broker must not outlive it.
    static Rig* made = [] {
        Rig* r = new Rig;
        std::atexit([] {
            rig()->library.stopService();
            if (rig()->broker) rig()->broker->stop();
        });
        return r;
    }();
    return made;
}

// Arg 0: in the source's format; 1: at 1280x720.
void BM_PlayerClipSave(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    static int n = 0;
    QJsonObject format = r->exportFormat;
    if (state.range(0)) {
        format["width"] = 1280;
        format["height"] = 720;
    }
    // The steps, by the first message of each: the dispatcher's job, the
    // export worker's presence, its first job status (the encode under way),
    // the media service asked to add the clip (the encode done), and the
    // media service's record of it.
    const char* const steps[][2] = {{"dispatched_ms", "jobDispatcher/command/dispatch"},
                                    {"worker_up_ms", "status/presence"},
                                    {"encoding_ms", "status/jobStatus"},
                                    {"encoded_ms", "media/command/mediaadd"}};
    const size_t stepCount = sizeof steps / sizeof steps[0];
    std::vector<double> sums(stepCount, 0.0);
    double announcedSum = 0, heardSum = 0;
    for (auto _ : state) {
        const int before = r->js("kzSaved").toInt();
        const QJsonObject save{{"title", QString("bench clip %1").arg(++n)},
                               {"edit", QJsonObject{{"point_in", 10}, {"duration", 10}}},
                               {"custom_export_options", format}};
        const auto start = Clock::now();
        r->bus->start(start);
        r->js(QString("KavexApp.publish('userSaveEdit', %1, true)")
                  .arg(QString::fromUtf8(QJsonDocument(save).toJson(QJsonDocument::Compact))));
        // The file the page waits for, by its name: the announcement that carries it is the clip's.
        const std::string clipName =
            QFileInfo(r->js("KavexApp.controller.models.player.clipPath || ''").toString()).fileName().toStdString();
        const bool heard = waitFor([&] { return r->js("kzSaved").toInt() > before; }, kSaveMs);
        const double heardMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!heard) return state.SkipWithError("the clip was not announced to the page");
        if (clipName.empty()) return state.SkipWithError("the page named no file for the clip");
        if (std::getenv("KZ_BENCH_TRACE")) r->bus->print();
        double at = 0;
        for (size_t i = 0; i < stepCount; ++i) {
            const double ms = r->bus->firstMs(steps[i][1], at);
            if (ms >= 0) at = ms;
            sums[i] += at;
        }
        const double announcedMs = r->bus->firstMs("media/command/mediainfo", at, clipName);
        if (announcedMs < 0) return state.SkipWithError("no announcement on the bus carried the clip");
        state.SetIterationTime(announcedMs / 1000.0);
        announcedSum += announcedMs;
        heardSum += heardMs;
    }
    const double count = double(state.iterations());
    for (size_t i = 0; i < stepCount; ++i) state.counters[steps[i][0]] = sums[i] / count;
    state.counters["announced_ms"] = announcedSum / count;
    state.counters["page_heard_ms"] = heardSum / count;
}
BENCHMARK(BM_PlayerClipSave)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void ffmpegClip(benchmark::State& state, const std::vector<std::string>& output) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin", "-ss", "10", "-t", "10", "-i", r->source};
    argv.insert(argv.end(), output.begin(), output.end());
    argv.push_back(r->dir.file("ffmpeg-clip.mp4"));
    for (auto _ : state) {
        const auto start = Clock::now();
        const kztest::CommandResult done = kztest::runCommand(argv);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (done.exitCode != 0) return state.SkipWithError("ffmpeg failed");
    }
}

// Arg as the save's: 1 scales to 1280x720. The save reads the untagged source
// as BT.601 and writes BT.709: `colour` makes the same change.
std::vector<std::string> ffmpegClipOutput(bool scaled, bool colour) {
    std::vector<std::string> output{"-c:v", "libx264", "-preset", "veryfast", "-b:v", "15M", "-g", "30", "-c:a", "aac",
                                    "-b:a", "192k"};
    if (colour) {
        const auto change = kzbench::ffmpegBt601ToBt709(scaled ? "scale=1280:720" : "");
        output.insert(output.begin(), change.begin(), change.end());
    } else if (scaled) {
        output.insert(output.begin(), {"-s", "1280x720"});
    }
    return output;
}

void BM_FfmpegSameClip(benchmark::State& state) {
    ffmpegClip(state, ffmpegClipOutput(state.range(0) != 0, true));
}
BENCHMARK(BM_FfmpegSameClip)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegSameClipColourKept(benchmark::State& state) {
    ffmpegClip(state, ffmpegClipOutput(state.range(0) != 0, false));
}
BENCHMARK(BM_FfmpegSameClipColourKept)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegCopySameClip(benchmark::State& state) {
    ffmpegClip(state, {"-c", "copy", "-movflags", "+faststart"});
}
BENCHMARK(BM_FfmpegCopySameClip)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
