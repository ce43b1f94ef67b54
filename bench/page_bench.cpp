// Page start-up: a framework page from the host's resources and the media library and devices pages from their
// plug-in libraries, from creating the web view to uiReady reaching the host object, beside the same page in a headless Chromium process started
// afresh each time (process start to uiReady), the framework served from a loopback server.
//
// Environment: PAGE_BENCH_RUNS (default 10) repetitions of each; PAGE_BENCH_CHROMIUM overrides
// /usr/bin/chromium.
#include <benchmark/benchmark.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QLibrary>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/host/kavex_host_impl.h"
#include "plugin/kavex_web_view.h"
#include "sdk-core/service/process_executor.h"
#include "testsupport/testsupport.h"

// Measures how long a page takes from its creation, or from the start of a browser process, until
// it reports uiReady. For host pages, timeHostPage builds a Host, creates the page and runs the Qt
// event loop until a message handler has counted the report. For the browser, timeChromiumPage
// serves the page from an in-memory PageServer, starts a fresh process each time and waits for a
// request to "/ready". Both pass seconds as manual time, so teardown stays unmeasured, and both
// give the first run its own counter.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

const char* kPluginName = "KavexSettingsPlugin";
const char* kPagePath = "/kavex/html/framework_page.html";

// The page and its translation file are the host tests' own; the browser's host stand-in
// lives in bench/page_bench.
std::string supportFolder() {
    // The variable replaces the folder fixed at build time, for the host page and the browser page
    // alike.
    if (const char* dir = std::getenv("PAGE_BENCH_DIR")) return dir;
    return KZ_HOST_TEST_PAGES;
}

// atoi yields 0 for text that is no number, so an unset variable, "abc", "0" and "-3" all lead to
// 10.
int runs() {
    const char* n = std::getenv("PAGE_BENCH_RUNS");
    const int v = n ? std::atoi(n) : 0;
    return v > 0 ? v : 10;
}

std::string chromiumPath() {
    const char* p = std::getenv("PAGE_BENCH_CHROMIUM");
    return p ? p : "/usr/bin/chromium";
}

// QApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// static. The platform is chosen during construction, hence the environment is set first; a
// platform given by the user is kept.
QApplication* qtApp() {
    static int argc = 1;
    static char name[] = "page_bench";
    static char* argv[] = {name, nullptr};
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // Keeps GStreamer from rescanning its plug-ins when it initialises, which would otherwise add
    // to a start-up time.
    setenv("GST_REGISTRY_UPDATE", "no", 1);
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// The host reports uiReady of a plug-in it did not load by this line; page errors come through
// logMessage as warnings.
std::atomic<int> g_uiReady{0};
std::atomic<int> g_pageErrors{0};
QString g_firstError;

// While installed, this takes the place of Qt's own message output, so host messages are counted
// and not printed. The match depends on the exact wording of the host's log line: if that changes,
// each page runs into its timeout.
void watchHostMessages(QtMsgType, const QMessageLogContext&, const QString& msg) {
    if (msg.contains("uiReady from an unknown plug-in")) ++g_uiReady;
    if (msg.contains("ERROR") || msg.contains("PAGE ALERT")) {
        // The increment returns the old value, so only the first error is kept as text, while the
        // rest are counted.
        if (g_pageErrors++ == 0) g_firstError = msg;
    }
}

// A minimal page around KavexWebView: it names the page and its resource key and answers the
// remaining calls with empty or neutral results.
class FrameworkPage : public KavexWebView {
public:
    explicit FrameworkPage(KavexHost* host) : KavexWebView(host, nullptr, kPluginName) {}
    QString pagePath() override { return kPagePath; }
    QString resourceKey() override { return "qrc-settings"; }
    void showPlugin(QString) override {}
    void parseCommandLine(int, char**) override {}
    const char* name() override { return kPluginName; }
    void configurationSchema(QString& out) override { out = "{}"; }
    void defaultConfiguration(QString& out) override { out = "{}"; }
    int setPluginPreferences(QString) override { return 0; }
    void connectMessageBus() override {}
};

// The host as a page meets it: built once (the host is up before any page), no monitors, the
// page's root given on the command line.
struct Host {
    Host() {
        // A runtime directory must be accessible to its owner alone, and Qt complains about other
        // modes. It is set up before qtApp() so that the application already sees it.
        chmod(runtime.path().c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        // The folder is new and nothing is put into it here, so the host is not pointed at
        // installed helper programs.
        KXProcessExecutor::setProgramFolder(programs.path());
        qtApp();
        KavexHostImpl::Options options;
        options.settingsFolder = QString::fromStdString(settings.path());
        options.startMonitors = false;
        impl = std::make_unique<KavexHostImpl>(options);
        // Gives the page's root as an option followed by its value. The strings in args have to
        // outlive the pointers in argv, which end in a null as in main.
        std::vector<std::string> args = {"KavexZuno", "-qrc-settings", supportFolder()};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        impl->loadPluginLibraries(QString::fromStdString(plugins.path()), int(args.size()), argv.data());
    }
    ~Host() {
        // The host goes first, while the program folder and the temporary directories still exist.
        // The directories are declared before impl for the same reason.
        impl.reset();
        KXProcessExecutor::setProgramFolder(std::string());
    }
    kztest::TempDir runtime, programs, settings, plugins;
    std::unique_ptr<KavexHostImpl> impl;
};

// Runs this thread's event loop in slices of up to 5 ms, because the page makes progress only
// while events are processed. The condition is checked once more at the end, so one met in the
// last slice still counts.
bool processUntil(const std::function<bool()>& pred, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < timeoutMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return pred();
}

// Pages that make(host) creates, from creation to uiReady reaching the host.
void timeHostPage(benchmark::State& state, const std::function<std::unique_ptr<QWidget>(KavexHost*)>& make) {
    // Built before the timed loop, so host start-up is not part of the measured time.
    Host host;
    qInstallMessageHandler(watchHostMessages);
    double first = -1;
    for (auto _ : state) {
        // The counter only grows, so each iteration waits for it to pass the value it had before
        // the page was made.
        const int before = g_uiReady;
        const auto start = Clock::now();
        std::unique_ptr<QWidget> page = make(host.impl.get());
        // A null page makes ready false at once, without waiting out the 30 seconds.
        const bool ready = page && processUntil([&] { return g_uiReady > before; }, 30000);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        page.reset();
        // Objects passed to deleteLater are not removed by plain event processing outside a
        // running loop. Sending these events here keeps that work out of the next iteration's
        // time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!ready) {
            state.SkipWithError("the page did not report uiReady within 30 s");
            break;
        }
        // The first run is the one with cold caches, so it is reported apart from the mean. It
        // stays -1 if no run succeeded.
        if (first < 0) first = seconds * 1e3;
        state.SetIterationTime(seconds);
    }
    qInstallMessageHandler(nullptr);
    state.counters["first_ms"] = first;
    state.counters["page_errors"] = g_pageErrors.load();
    if (g_pageErrors > 0) fprintf(stderr, "page_bench: host page error: %s\n", qPrintable(g_firstError));
}

void BM_HostPageToUiReady(benchmark::State& state) {
    const KavexResourceMap roots{{"qrc-desktop", "qrc:"}, {"qrc-settings", QString::fromStdString(supportFolder())}};
    timeHostPage(state, [&roots](KavexHost* host) {
        // loadUI is called through the page's own type; after that, ownership moves on as a plain
        // QWidget, which is all that timeHostPage needs.
        auto page = std::make_unique<FrameworkPage>(host);
        page->loadUI(roots);
        return std::unique_ptr<QWidget>(page.release());
    });
}

// A page plug-in from its library's own resources (no services: a page reports ready once its
// components are made, before any data arrive). Libraries after the first only bring resources.
void timePluginPage(benchmark::State& state, const std::vector<const char*>& libraries, const KavexResourceMap& roots) {
    // Libraries are loaded before timeHostPage starts its clock, so loading is not measured.
    // Destroying a QLibrary does not unload it, so the code stays mapped for later benchmarks.
    std::vector<std::unique_ptr<QLibrary>> loaded;
    for (const char* path : libraries) {
        loaded.push_back(std::make_unique<QLibrary>(QString::fromUtf8(path)));
        if (!loaded.back()->load()) {
            state.SkipWithError((std::string("the plug-in does not load: ") + path).c_str());
            return;
        }
    }
    // The factory is looked up in the first library only, so the page's own plug-in must head the
    // list.
    auto factory = reinterpret_cast<MakePluginWidgetFunction>(loaded.front()->resolve("makePluginWidget"));
    if (!factory) {
        state.SkipWithError("the plug-in has no makePluginWidget");
        return;
    }
    timeHostPage(state, [factory, &roots](KavexHost* host) {
        KavexPlugin* plugin = factory(host);
        // Without a plug-in an empty pointer goes back, which timeHostPage reports as a page that
        // is not ready.
        if (!plugin) return std::unique_ptr<QWidget>();
        plugin->loadUI(roots);
        return std::unique_ptr<QWidget>(plugin->getWidget());
    });
}

void BM_CatalogPageToUiReady(benchmark::State& state) {
    timePluginPage(state, {KZ_CATALOG_PLUGIN}, {{"qrc-desktop", "qrc:"}, {"qrc-media", "qrc:"}});
}

// The devices page; it loads the library's id helper, so that library's resources are there too.
void BM_DevicesPageToUiReady(benchmark::State& state) {
    // The order matters: the devices library supplies the factory and the catalog library follows
    // with its resources.
    timePluginPage(state, {KZ_DEVICES_PLUGIN, KZ_CATALOG_PLUGIN},
                   {{"qrc-desktop", "qrc:"}, {"qrc-media", "qrc:"}, {"qrc-devices", "qrc:"}});
}

// The engine plug-ins' pages from their own resources; their first start also
// runs the graphics check and starts the engine's process-wide services.
void BM_StoryPageToUiReady(benchmark::State& state) {
    // The storyteller's pages load the player's builder and dialogs from the player's resources.
    timePluginPage(state, {KZ_STORY_PLUGIN, KZ_PLAYER_PLUGIN, KZ_CATALOG_PLUGIN},
                   {{"qrc-desktop", "qrc:"}, {"qrc-media", "qrc:"}, {"qrc-storyteller", "qrc:"}, {"qrc-player", "qrc:"}});
}
void BM_PlayerPageToUiReady(benchmark::State& state) {
    // The player's library leads here, although the storyteller list above names it second: there
    // it brings resources, here the page itself.
    timePluginPage(state, {KZ_PLAYER_PLUGIN, KZ_CATALOG_PLUGIN},
                   {{"qrc-desktop", "qrc:"}, {"qrc-media", "qrc:"}, {"qrc-player", "qrc:"}});
}

void BM_SettingsPageToUiReady(benchmark::State& state) {
    timePluginPage(state, {KZ_SETTINGS_PLUGIN}, {{"qrc-desktop", "qrc:"}, {"qrc-settings", "qrc:"}});
}
void BM_LoginPageToUiReady(benchmark::State& state) {
    timePluginPage(state, {KZ_LOGIN_PLUGIN}, {{"qrc-desktop", "qrc:"}, {"qrc-login", "qrc:"}});
}

// A loopback HTTP server for the browser: the host's built-in resources, the page's root under
// "/page", the page itself with the stand-in put first, and the report endpoints.
class PageServer {
public:
    // root: the page's own folder, served under "/page"; key: its resource key ("qrc-settings").
    explicit PageServer(const std::string& root = supportFolder(), const std::string& pagePath = kPagePath,
                        const std::string& key = "qrc-settings") {
        // Everything is read into memory up front, so disk access does not slow the answers, and
        // the workers can read the map without a lock.
        for (const char* top : {":/kavex", ":/external"}) {
            QDirIterator it(top, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                QFile f(it.next());
                // Dropping the leading colon turns a resource name into a request path:
                // ":/kavex/a.js" is served as "/kavex/a.js".
                if (f.open(QIODevice::ReadOnly)) m_files[f.fileName().mid(1).toStdString()] = f.readAll().toStdString();
            }
        }
        for (auto& e : std::filesystem::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            // Keys are relative to the root: kavex/html/login.html below it becomes
            // "/page/kavex/html/login.html".
            m_files["/page/" + std::filesystem::relative(e.path(), root).string()] = kztest::readFile(e.path().string());
        }
        // Stored after the folder scan, so it replaces a file of the same name from the page's
        // root.
        m_files["/page/host_standin.js"] = kztest::readFile(KZ_PAGE_BENCH_DIR "/host_standin.js");
        std::string page = m_files["/page" + pagePath];
        // The searched text has 13 characters, and "qrc-desktop:/kavex/a.js" becomes
        // "/kavex/a.js". The replacement does not contain the searched text, so the loop ends.
        for (size_t at; (at = page.find("qrc-desktop:/")) != std::string::npos;) page.replace(at, 13, "/");
        // The length covers the key and the ":/" after it: "qrc-settings:/kavex/a.js" becomes
        // "/page/kavex/a.js".
        for (size_t at; (at = page.find(key + ":/")) != std::string::npos;) page.replace(at, key.size() + 2, "/page/");
        const size_t head = page.find("<head>");
        if (head != std::string::npos) page.insert(head + 6, "\n<script src=\"/page/host_standin.js\"></script>");
        m_files["/index.html"] = page;

        m_listen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        setsockopt(m_listen, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port is left at 0, so the kernel picks a free one, and getsockname then tells which.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(m_listen, 64) != 0 ||
            getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            close(m_listen);
            // After a failure m_port stays 0 and no acceptor runs. timeChromiumPage tests for that
            // 0.
            m_listen = -1;
            return;
        }
        m_port = ntohs(a.sin_port);
        m_acceptor = std::thread([this] { acceptLoop(); });
    }
    // The order is needed. Shutting down the listener wakes accept4, and joining the acceptor
    // ensures that no more workers are added. Shutting down the open connections then ends the
    // workers' reads, and the listener's descriptor is closed last so that its number is not
    // reused while in use.
    ~PageServer() {
        m_stop = true;
        if (m_listen >= 0) shutdown(m_listen, SHUT_RDWR);
        if (m_acceptor.joinable()) m_acceptor.join();
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (int fd : m_open) shutdown(fd, SHUT_RDWR);
        }
        // Joined without the mutex, because each worker takes it on its way out and would
        // otherwise wait forever.
        for (auto& t : m_workers) t.join();
        if (m_listen >= 0) close(m_listen);
    }
    int port() const { return m_port; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(m_port) + "/index.html"; }

    // Forgets earlier reports before the next browser starts.
    void reset() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ready = false;
        m_errors.clear();
    }
    // Waits for uiReady; gives its arrival time and the page's own clock at that moment.
    bool waitReady(int timeoutMs, Clock::time_point* at, double* pageMs) {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is checked before waiting, so a report that came in before this call is
        // not lost.
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_ready; })) return false;
        *at = m_readyAt;
        *pageMs = m_readyPageMs;
        return true;
    }
    std::vector<std::string> errors() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }

private:
    void acceptLoop() {
        while (!m_stop) {
            const int fd = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                // An interrupted call or a connection dropped before it was accepted is retried;
                // other errors end the loop.
                if (m_stop || (errno != EINTR && errno != ECONNABORTED)) return;
                continue;
            }
            // The browser opens spare connections it may never use; each gets its own worker.
            timeval tv{5, 0};
            // A connection that stays silent for 5 seconds fails its recv, which ends its worker.
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            // The lock spans both additions. A worker that ends at once must first wait for it, so
            // its descriptor is already listed when it comes to remove it.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open.push_back(fd);
            m_workers.emplace_back([this, fd] { serve(fd); });
        }
    }

    // Requests on one connection in turn (the browser keeps connections open), until it closes.
    void serve(int fd) {
        // Holds bytes read beyond the current request, which begin the next one on the same
        // connection.
        std::string pending;
        char buf[4096];
        for (;;) {
            size_t end;
            // A request ends at the blank line; bodies are not read. A header that reaches 64 KiB
            // without one ends the connection.
            while ((end = pending.find("\r\n\r\n")) == std::string::npos && pending.size() < 65536) {
                const ssize_t n = recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                pending.append(buf, size_t(n));
            }
            if (end == std::string::npos) break;
            const std::string request = pending.substr(0, end);
            pending.erase(0, end + 4);
            if (!answer(fd, request)) break;
        }
        // Removing and closing happen under one lock. Otherwise the destructor could shut down a
        // number that the system had already given to something else.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open.erase(std::find(m_open.begin(), m_open.end(), fd));
        close(fd);
    }

    bool answer(int fd, const std::string& request) {
        // Taken before parsing and locking, so that the server's own work does not add to the
        // arrival time.
        const auto now = Clock::now();
        std::string target;
        // "GET /ready?t=812.5 HTTP/1.1" gives the target "/ready?t=812.5", then the path "/ready"
        // and the query "t=812.5". Other methods leave the target empty and end in a 404.
        if (request.compare(0, 4, "GET ") == 0) target = request.substr(4, request.find(' ', 4) - 4);
        const size_t q = target.find('?');
        const std::string path = target.substr(0, q);
        const std::string query = q == std::string::npos ? "" : target.substr(q + 1);
        std::string status = "200 OK", type = "text/plain", body;
        if (path == "/ready") {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Only the first report since reset() sets the time; repeats leave it as it is.
            if (!m_ready) {
                m_ready = true;
                m_readyAt = now;
                const size_t t = query.find("t=");
                m_readyPageMs = t == std::string::npos ? -1 : std::atof(query.c_str() + t + 2);
            }
            m_cv.notify_all();
        } else if (path == "/error") {
            std::lock_guard<std::mutex> lock(m_mutex);
            // The page sends its error text percent-encoded as the whole query, and it is decoded
            // here for printing.
            m_errors.push_back(QUrl::fromPercentEncoding(QByteArray::fromStdString(query)).toStdString());
        } else if (auto it = m_files.find(path); it != m_files.end()) {
            body = it->second;
            type = contentType(path);
        } else {
            status = "404 Not Found";
        }
        // The connection stays open, so the browser needs Content-Length to find the end of the
        // body. no-store keeps it from answering from its cache.
        const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Type: " + type + "\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\nCache-Control: no-store\r\n\r\n" + body;
        // send may accept only part of a large file, hence the loop. MSG_NOSIGNAL turns a closed
        // connection into an error instead of a signal that would end the process.
        for (size_t sent = 0; sent < reply.size();) {
            const ssize_t n = send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += size_t(n);
        }
        return true;
    }

    static std::string contentType(const std::string& path) {
        static const std::map<std::string, std::string> types = {
            {".html", "text/html; charset=utf-8"}, {".js", "application/javascript; charset=utf-8"},
            {".css", "text/css; charset=utf-8"}, {".json", "application/json; charset=utf-8"}, {".gif", "image/gif"}};
        // Extensions outside the table are sent as plain bytes of unknown type.
        const auto it = types.find(std::filesystem::path(path).extension().string());
        return it == types.end() ? "application/octet-stream" : it->second;
    }

    std::map<std::string, std::string> m_files;  // read-only once the acceptor runs
    int m_listen = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    // Guards the open connections, the ready state with its two times and the error list, which
    // the workers share with the benchmark thread.
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<std::thread> m_workers;
    std::vector<int> m_open;
    bool m_ready = false;
    Clock::time_point m_readyAt;
    double m_readyPageMs = -1;
    std::vector<std::string> m_errors;
};

// One browser process in its own process group, so its helper processes end with it.
pid_t startChromium(const std::string& url, const std::string& profile, const std::string& logFile) {
    std::vector<std::string> args = {chromiumPath(), "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                     "--no-first-run", "--disable-background-networking",
                                     "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile, url};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // File actions run in order, so standard error joins the log only after descriptor 1 has been
    // opened on it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 makes the child the leader of a new group whose number is its own pid. stopChromium
    // depends on this when it signals -pid.
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    // posix_spawn reports failure through its return value, and pid is then set to -1 for the
    // caller to test.
    if (posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
}

// Asks the whole group to end and polls for up to 300 * 10 ms, about 3 seconds, before killing it.
// The browser itself is reaped on both paths, so no zombie remains.
void stopChromium(pid_t pid) {
    kill(-pid, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL);  // helpers that outlived the browser
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

void timeChromiumPage(benchmark::State& state, const std::string& root, const std::string& pagePath,
                      const std::string& key) {
    if (access(chromiumPath().c_str(), X_OK) != 0) {
        state.SkipWithError(("no Chromium at " + chromiumPath() + " (install the chromium package)").c_str());
        // After SkipWithError the loop runs no iterations; it merely completes the benchmark's
        // protocol before the return.
        for (auto _ : state) {
        }
        return;
    }
    PageServer server(root, pagePath, key);
    if (server.port() == 0) {
        state.SkipWithError("cannot listen on loopback");
        for (auto _ : state) {
        }
        return;
    }
    double inPage = 0;
    double first = -1;
    int n = 0;
    for (auto _ : state) {
        // Each run gets an empty profile, so nothing cached by an earlier browser helps it. The
        // folder is removed at the end of the iteration, after the browser has been stopped.
        kztest::TempDir profile;
        const std::string log = profile.path() + "/chromium.log";
        // Must come before the start, or the previous run's report would satisfy waitReady at
        // once.
        server.reset();
        const auto start = Clock::now();
        const pid_t pid = startChromium(server.url(), profile.path() + "/profile", log);
        if (pid < 0) {
            state.SkipWithError("cannot start Chromium");
            break;
        }
        Clock::time_point at;
        double pageMs = -1;
        const bool ready = server.waitReady(60000, &at, &pageMs);
        stopChromium(pid);
        if (!ready) {
            fprintf(stderr, "page_bench: Chromium's output:\n%s\n", kztest::readFile(log).c_str());
            state.SkipWithError("the page in Chromium did not report uiReady within 60 s");
            break;
        }
        // Ends at the arrival time noted by the server, so waking this thread and stopping the
        // browser are not counted.
        const double seconds = std::chrono::duration<double>(at - start).count();
        if (first < 0) first = seconds * 1e3;
        inPage += pageMs;
        ++n;
        state.SetIterationTime(seconds);
    }
    // reset() empties the list before each start, so these are the errors of the last run.
    const auto errors = server.errors();
    for (const auto& e : errors) fprintf(stderr, "page_bench: Chromium page error: %s\n", e.c_str());
    state.counters["first_ms"] = first;
    // The page's own clock at uiReady: navigation start to uiReady, without the process start.
    state.counters["in_page_ms"] = n ? inPage / n : -1;
    state.counters["page_errors"] = double(errors.size());
}

void BM_ChromiumPageToUiReady(benchmark::State& state) { timeChromiumPage(state, supportFolder(), kPagePath, "qrc-settings"); }
void BM_ChromiumSettingsPageToUiReady(benchmark::State& state) {
    timeChromiumPage(state, KZ_SETTINGS_WEB, "/kavex/html/settings.html", "qrc-settings");
}
void BM_ChromiumLoginPageToUiReady(benchmark::State& state) {
    timeChromiumPage(state, KZ_LOGIN_WEB, "/kavex/html/login.html", "qrc-login");
}

}  // namespace

// The registrations run before main, so the environment variable for runs() has to be set before
// the process starts. A fixed count keeps the library from choosing its own number of repetitions,
// and manual time takes the seconds from SetIterationTime.
BENCHMARK(BM_HostPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CatalogPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DevicesPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoryPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlayerPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SettingsPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoginPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromiumPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromiumSettingsPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChromiumLoginPageToUiReady)->Iterations(runs())->UseManualTime()->Unit(benchmark::kMillisecond);
