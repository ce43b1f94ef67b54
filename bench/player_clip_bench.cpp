// Saving a 10-second clip of a 1080p source from the player page: from the
// page's request (the save dialog's "userSaveEdit") through clip-and-share, the
// host's job dispatcher and launcher, the export worker and the media service
// to the page hearing the media service's announcement of the new clip; beside
// ffmpeg cutting and encoding the same 10 seconds with the clip job's preset in
// the source's format (process start included).
//
// Offscreen; the media service and the export worker are the built programs.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/host/dispatcher.h"
#include "app-desktop/host/kavex_host_impl.h"
#include "app-desktop/host/launcher.h"
#include "plugin/proxies/media_proxy.h"
#include "plugin/qt_media_proxy.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSaveMs = 600000;

QApplication* qtApp() {
    static int argc = 1;
    static char name[] = "player_clip_bench";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("GST_REGISTRY_UPDATE", "no", 1);
    setenv("ALSOFT_DRIVERS", "null", 1);
    static QApplication* app = [] {
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        return new QApplication(argc, argv);
    }();
    return app;
}

// The event loop runs, sleeping between looks, until pred holds or timeoutMs passed.
bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
    if (pred()) return true;
    QEventLoop loop;
    QTimer look, limit;
    bool met = false;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if ((met = pred())) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    look.start(10);
    limit.setSingleShot(true);
    limit.start(timeoutMs);
    loop.exec();
    return met || pred();
}

// The suite as a run has it, made once: broker, media service, dispatcher and launcher, the host's
// window with the player page showing a 25 s 1080p clip the media service holds.
struct Rig {
    std::string error;
    kztest::TempDir dir, workers, programs, settings;
    std::unique_ptr<kztest::MosquittoBroker> broker;
    kztest::ServiceProgram mediaService;
    std::unique_ptr<KXMsgBus> hostBus, bus;
    std::unique_ptr<LauncherMsgBusClient> launcher;
    std::unique_ptr<DispatcherMsgBusClient> dispatcher;
    std::unique_ptr<QtMediaServiceMsgBusProxy> twin;
    std::unique_ptr<MediaServiceMsgBusProxy> media;
    QObject context;
    QJsonObject record;
    std::unique_ptr<KavexHostImpl> host;
    QWebFrame* frame = nullptr;
    std::string source;
    QJsonObject exportFormat;  // what the save dialog sends for the source's format

    QVariant js(const QString& script) const { return frame->evaluateJavaScript(script); }

    Rig() {
        qtApp();
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        kztest::useServiceFolders(dir);
        chmod(dir.path().c_str(), 0700);
        source = dir.file("KAVX0001.MP4");
        if (kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                "testsrc2=size=1920x1080:rate=30000/1001", "-f", "lavfi", "-i",
                                "sine=frequency=440:sample_rate=48000", "-t", "25", "-c:v", "libx264", "-preset",
                                "veryfast", "-b:v", "15M", "-pix_fmt", "yuv420p", "-c:a", "aac", source})
                .exitCode != 0) {
            error = "ffmpeg could not make the source";
            return;
        }
        broker = std::make_unique<kztest::MosquittoBroker>();
        std::filesystem::copy_file(KZ_EXPORT_WORKER, workers.file("KavexExportWorker"));
        KXProcessExecutor::setProgramFolder(workers.path());
        hostBus = std::make_unique<KXMsgBus>("zmr", "127.0.0.1", broker->port());
        launcher = std::make_unique<LauncherMsgBusClient>(hostBus.get());
        launcher->setChildPort(broker->port());
        launcher->startWatchdog();
        dispatcher = std::make_unique<DispatcherMsgBusClient>(hostBus.get(), false);
        dispatcher->startThread();
        if (hostBus->connect() != 0 ||
            !mediaService.start(KZ_MEDIA_SERVICE, broker->port(), "kavex/media/command/ready")) {
            error = "the media service did not start";
            return;
        }
        bus = std::make_unique<KXMsgBus>("player-bench", "127.0.0.1", broker->port());
        twin = std::make_unique<QtMediaServiceMsgBusProxy>(nullptr, bus.get());
        media = std::make_unique<MediaServiceMsgBusProxy>(bus.get(), twin.get());
        twin->setServiceInterface(media.get());
        QObject::connect(twin.get(), &QtMediaServiceMsgBusProxy::AddMedia, &context, [this](QString json) {
            for (const QJsonValue& m : QJsonDocument::fromJson(json.toUtf8()).object().value("media").toArray())
                if (m.toObject().value("file_path").toString().toStdString() == source) record = m.toObject();
        });
        bus->connect();
        KXMessageBus::MediaService::KXMsgAddMediaReq add;
        add.setPath(source);
        add.setType("video");
        media->publishRequest(add);
        if (!waitFor([&] { return !record.isEmpty(); }, 60000)) {
            error = "the media service did not announce the source";
            return;
        }
        record["zemi"] = record.value("guid");

        for (const auto& [name, path] : {std::pair<const char*, const char*>{"KavexPlayerPlugin", KZ_PLAYER_PLUGIN},
                                         {"KavexCatalogPlugin", KZ_CATALOG_PLUGIN}})
            std::filesystem::copy_file(path, programs.file(std::string(name) + ".kavex"));
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(settings.path());
        options.startMonitors = false;
        host = std::make_unique<KavexHostImpl>(options);
        std::string program = "KavexZuno";
        char* argv[] = {program.data(), nullptr};
        host->loadPluginLibraries(QString::fromStdString(programs.path()), 1, argv);
        KavexPlugin* plugin = host->getPlugin("KavexPlayerPlugin");
        if (!plugin) {
            error = "the player plug-in did not load";
            return;
        }
        plugin->msgbus_port = broker->port();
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
    // Lives to the process's end; its media service must not outlive it.
    static Rig* made = [] {
        Rig* r = new Rig;
        std::atexit([] { rig()->mediaService.kill(); });
        return r;
    }();
    return made;
}

void BM_PlayerClipSave(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    int n = 0;
    for (auto _ : state) {
        const int before = r->js("kzSaved").toInt();
        const QJsonObject save{{"title", QString("bench clip %1").arg(++n)},
                               {"edit", QJsonObject{{"point_in", 10}, {"duration", 10}}},
                               {"custom_export_options", r->exportFormat}};
        const auto start = Clock::now();
        r->js(QString("KavexApp.publish('userSaveEdit', %1, true)")
                  .arg(QString::fromUtf8(QJsonDocument(save).toJson(QJsonDocument::Compact))));
        const bool announced = waitFor([&] { return r->js("kzSaved").toInt() > before; }, kSaveMs);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (!announced) return state.SkipWithError("the clip was not announced to the page");
    }
}
BENCHMARK(BM_PlayerClipSave)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_FfmpegSameClip(benchmark::State& state) {
    Rig* r = rig();
    if (!r->error.empty()) return state.SkipWithError(r->error.c_str());
    const std::string out = r->dir.file("ffmpeg-clip.mp4");
    for (auto _ : state) {
        const auto start = Clock::now();
        const kztest::CommandResult done =
            kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-nostdin", "-ss", "10", "-t", "10", "-i", r->source,
                                "-c:v", "libx264", "-preset", "veryfast", "-b:v", "15M", "-g", "30", "-c:a", "aac",
                                "-b:a", "192k", out});
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        if (done.exitCode != 0) return state.SkipWithError("ffmpeg failed");
    }
}
BENCHMARK(BM_FfmpegSameClip)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
