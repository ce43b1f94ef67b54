// The media library page from creating its plug-in to uiReady reaching the
// host object, beside the host's framework test page (both offscreen, in one
// host built once). Environment: CATALOG_BENCH_RUNS (default 10) repetitions.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLibrary>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/host/kavex_host_impl.h"
#include "plugin/kavex_plugin.h"
#include "plugin/kavex_web_view.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/testsupport.h"

namespace {

using Clock = std::chrono::steady_clock;

int benchRuns() {
    const char* n = std::getenv("CATALOG_BENCH_RUNS");
    const int v = n ? std::atoi(n) : 0;
    return v > 0 ? v : 10;
}

QApplication* benchApp() {
    static int argc = 1;
    static char name[] = "catalog_page_bench";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("GST_REGISTRY_UPDATE", "no", 1);
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// Plug-ins the host did not load report uiReady under this line.
std::atomic<int> g_ready{0};
std::atomic<int> g_errors{0};
void countReady(QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (msg.contains("uiReady from an unknown plug-in")) ++g_ready;
    if (msg.contains("PAGE ALERT")) ++g_errors;
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

class FrameworkTestPage : public KavexWebView {
public:
    explicit FrameworkTestPage(KavexHost* host) : KavexWebView(host, nullptr, "KavexSettingsPlugin") {}
    QString pagePath() override { return "/kavex/html/framework_page.html"; }
    QString resourceKey() override { return "qrc-settings"; }
    void showPlugin(QString) override {}
    void parseCommandLine(int, char**) override {}
    const char* name() override { return "KavexSettingsPlugin"; }
    void configurationSchema(QString& out) override { out = "{}"; }
    void defaultConfiguration(QString& out) override { out = "{}"; }
    int setPluginPreferences(QString) override { return 0; }
    void connectMessageBus() override {}
};

struct BenchHost {
    BenchHost() {
        chmod(runtime.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        KXProcessExecutor::setProgramFolder(programs.path());
        benchApp();
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(settings.path());
        options.startMonitors = false;
        impl = std::make_unique<KavexHostImpl>(options);
    }
    ~BenchHost() {
        impl.reset();
        KXProcessExecutor::setProgramFolder(std::string());
    }
    kztest::TempDir runtime, programs, settings;
    std::unique_ptr<KavexHostImpl> impl;
};

void timePage(benchmark::State& state, const std::function<std::unique_ptr<QWidget>(KavexHost*)>& make) {
    BenchHost host;
    qInstallMessageHandler(countReady);
    for (auto _ : state) {
        const int before = g_ready;
        const auto start = Clock::now();
        std::unique_ptr<QWidget> page = make(host.impl.get());
        const bool ready = waitFor([&] { return g_ready > before; }, 60000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        page.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!ready) {
            state.SkipWithError("the page did not report uiReady within 60 s");
            break;
        }
        state.SetIterationTime(seconds);
    }
    qInstallMessageHandler(nullptr);
    state.counters["page_alerts"] = g_errors.load();
}

void BM_CatalogPageToUiReady(benchmark::State& state) {
    QLibrary lib(CATALOG_PLUGIN);
    auto factory = reinterpret_cast<MakePluginWidgetFunction>(lib.resolve("makePluginWidget"));
    if (!factory) {
        state.SkipWithError("the media library plug-in does not load");
        return;
    }
    timePage(state, [factory](KavexHost* host) {
        KavexPlugin* plugin = factory(host);
        plugin->loadUI({{"qrc-desktop", "qrc:"}, {"qrc-media", "qrc:"}});
        return std::unique_ptr<QWidget>(plugin->getWidget());
    });
}

void BM_FrameworkPageToUiReady(benchmark::State& state) {
    timePage(state, [](KavexHost* host) {
        auto page = std::make_unique<FrameworkTestPage>(host);
        page->loadUI({{"qrc-desktop", "qrc:"}, {"qrc-settings", KZ_HOST_TEST_PAGES}});
        return std::unique_ptr<QWidget>(page.release());
    });
}

}  // namespace

BENCHMARK(BM_CatalogPageToUiReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(benchRuns());
BENCHMARK(BM_FrameworkPageToUiReady)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(benchRuns());
