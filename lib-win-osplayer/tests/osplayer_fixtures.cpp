#include "osplayer_fixtures.h"

#include <gst/gst.h>
#include <gst/video/gstvideosink.h>
#include <gst/video/videooverlay.h>
#include <unistd.h>

#include "sdk-core/gcore/logger.h"

#include <chrono>
#include <cstdlib>
#include <memory>

G_BEGIN_DECLS
#define KZ_TYPE_COUNT_SINK (kz_count_sink_get_type())
G_DECLARE_FINAL_TYPE(KzCountSink, kz_count_sink, KZ, COUNT_SINK, GstVideoSink)
G_END_DECLS

struct _KzCountSink {
    GstVideoSink parent;
    gint frames;
    gint exposes;
    gint width;
    gint height;
};

static void kz_count_sink_overlay_init(GstVideoOverlayInterface* iface);

G_DEFINE_TYPE_WITH_CODE(KzCountSink, kz_count_sink, GST_TYPE_VIDEO_SINK,
                        G_IMPLEMENT_INTERFACE(GST_TYPE_VIDEO_OVERLAY, kz_count_sink_overlay_init))

static GstFlowReturn kz_count_sink_show_frame(GstVideoSink* sink, GstBuffer*) {
    g_atomic_int_inc(&KZ_COUNT_SINK(sink)->frames);
    return GST_FLOW_OK;
}

static void kz_count_sink_set_window_handle(GstVideoOverlay*, guintptr) {}

static void kz_count_sink_expose(GstVideoOverlay* overlay) { g_atomic_int_inc(&KZ_COUNT_SINK(overlay)->exposes); }

static void kz_count_sink_set_render_rectangle(GstVideoOverlay* overlay, gint, gint, gint width, gint height) {
    g_atomic_int_set(&KZ_COUNT_SINK(overlay)->width, width);
    g_atomic_int_set(&KZ_COUNT_SINK(overlay)->height, height);
}

static void kz_count_sink_overlay_init(GstVideoOverlayInterface* iface) {
    iface->set_window_handle = kz_count_sink_set_window_handle;
    iface->expose = kz_count_sink_expose;
    iface->set_render_rectangle = kz_count_sink_set_render_rectangle;
}

static void kz_count_sink_class_init(KzCountSinkClass* klass) {
    static GstStaticPadTemplate sinkTemplate =
        GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS("video/x-raw"));
    GstElementClass* element = GST_ELEMENT_CLASS(klass);
    gst_element_class_add_static_pad_template(element, &sinkTemplate);
    gst_element_class_set_static_metadata(element, "Counting video sink", "Sink/Video", "Counts shown frames",
                                          "Kavex Zuno tests");
    GST_VIDEO_SINK_CLASS(klass)->show_frame = kz_count_sink_show_frame;
}

static void kz_count_sink_init(KzCountSink* sink) {
    sink->width = sink->height = -1;
    gst_base_sink_set_sync(GST_BASE_SINK(sink), TRUE);
}

namespace osptest {

bool ready() {
    static bool ok = [] {
        // One registry for every test process of the build: scanning the plug-ins takes seconds.
        if (const char* build = std::getenv("KZ_BUILD_DIR"))
            setenv("GST_REGISTRY", (std::string(build) + "/osplayer-gst-registry.bin").c_str(), 0);
        return bool(gst_init_check(nullptr, nullptr, nullptr));
    }();
    if (!ok)
        return false;
    for (const char* tool : {"ffmpeg", "gst-discoverer-1.0"})
        if (!kztest::haveProgram(tool)) {
            kztest::reportMissingTool(tool);
            return false;
        }
    return true;
}

const Clips& clips() {
    static kztest::TempDir dir;
    static Clips made = [] {
        Clips c;
        c.plain = dir.file("plain.mp4");
        c.brief = dir.file("brief.mp4");
        c.camera = dir.file("camera.mp4");
        c.garbage = dir.file("garbage.mp4");
        if (!kztest::makeTestMp4(c.plain, 20.0, 320, 240, 30, true)) c.plain.clear();
        if (!kztest::makeTestMp4(c.brief, 1.5, 320, 240, 30, true)) c.brief.clear();
        // A data track ffmpeg takes from raw bytes, and a timecode track; only
        // the QuickTime writer keeps both, with an MP4 brand.
        kztest::writeFile(dir.file("data.bin"), std::string(4000, '\x5a'));
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "testsrc=size=320x240:rate=30:duration=3", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=3",
             "-f", "data", "-i", dir.file("data.bin"), "-map", "0:v", "-map", "1:a", "-map", "2:d", "-c:v", "libx264",
             "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-c:d", "copy", "-tag:d", "gpmd",
             "-timecode", "01:00:00:00", "-movflags", "+faststart", "-f", "mov", "-brand", "mp42", c.camera});
        if (r.exitCode != 0) c.camera.clear();
        kztest::writeFile(c.garbage, "this is no medium, only a few words of text\n");
        return c;
    }();
    return made;
}

kztest::HttpsFake& server() {
    // A static object, not a leaked one: its destructor stops the server process at exit.
    static kztest::HttpsFake fake;
    static std::once_flag routed;
    std::call_once(routed, [] {
        const Clips& c = clips();
        auto file = [](const std::string& path) {
            kztest::HttpsFakeAnswer a;
            a.bodyFile = path;
            return a;
        };
        fake.route("GET", "/plain.mp4", file(c.plain));
        fake.route("GET", "/brief.mp4", file(c.brief));
        fake.route("GET", "/camera.mp4", file(c.camera));
        fake.route("GET", "/garbage.mp4", file(c.garbage));
        kztest::HttpsFakeAnswer slow = file(c.plain);
        slow.bytesPerSecond = 12000;
        fake.route("GET", "/slow.mp4", slow);
        kztest::HttpsFakeAnswer trickle = file(c.brief);
        trickle.bytesPerSecond = 4000;
        fake.route("GET", "/trickle.mp4", trickle);
        kztest::HttpsFakeAnswer held = file(c.plain);
        held.pauseAfter = 2000;
        held.pauseMs = 8000;
        fake.route("GET", "/held.mp4", held);
    });
    return fake;
}

GstElement* makeCountingSink() { return GST_ELEMENT(g_object_new(KZ_TYPE_COUNT_SINK, nullptr)); }

int shownFrames(GstElement* sink) { return sink ? g_atomic_int_get(&KZ_COUNT_SINK(sink)->frames) : 0; }

int exposes(GstElement* sink) { return sink ? g_atomic_int_get(&KZ_COUNT_SINK(sink)->exposes) : 0; }

std::pair<int, int> renderSize(GstElement* sink) {
    return {g_atomic_int_get(&KZ_COUNT_SINK(sink)->width), g_atomic_int_get(&KZ_COUNT_SINK(sink)->height)};
}

GstElement* makeFakeAudioSink() {
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    g_object_set(sink, "sync", TRUE, nullptr);
    return sink;
}

void RecordingLogger::log(const char* text, int level) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lines.emplace_back(level, text);
}

bool RecordingLogger::contains(const std::string& part) const { return count(part) > 0; }

int RecordingLogger::count(const std::string& part) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = 0;
    for (const auto& l : m_lines)
        n += l.second.find(part) != std::string::npos;
    return n;
}

bool RecordingLogger::containsAt(const std::string& part, int level) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& l : m_lines)
        if (l.first == level && l.second.find(part) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> RecordingLogger::lines() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<std::string> out;
    for (const auto& l : m_lines)
        out.push_back(l.second);
    return out;
}

namespace {

std::mutex& programLogMutex() {
    static std::mutex m;
    return m;
}

std::vector<std::string>& programLogLines() {
    static std::vector<std::string> lines;
    return lines;
}

}  // namespace

ProgramLog::ProgramLog() {
    {
        std::lock_guard<std::mutex> lock(programLogMutex());
        programLogLines().clear();
    }
    gcore::initGlobalLoggerWithMasks(gcore::kLogTrace, 0, gcore::kLogCategory, gcore::kLogToCallbacks, "");
    auto& callbacks = gcore::Logger::getInstance()->sink()->callbacks;
    callbacks.clear();
    callbacks.push_back([](const char* line) {
        std::lock_guard<std::mutex> lock(programLogMutex());
        programLogLines().push_back(line);
    });
}

ProgramLog::~ProgramLog() {
    gcore::Logger::getInstance()->sink()->callbacks.clear();
    gcore::reconfigureGlobalLogger(0, 0, 0, 0, "");
}

bool ProgramLog::contains(const std::string& part) const {
    for (const std::string& l : lines())
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> ProgramLog::lines() const {
    std::lock_guard<std::mutex> lock(programLogMutex());
    return programLogLines();
}

SinkSet::~SinkSet() {
    if (m_video)
        gst_object_unref(m_video);
}

void SinkSet::addTo(OSPlayerOptions& options) {
    options.videoSink = [this] {
        GstElement* sink = makeCountingSink();
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_video)
            gst_object_unref(m_video);
        m_video = GST_ELEMENT(gst_object_ref(sink));
        return sink;
    };
    options.audioSink = [] { return makeFakeAudioSink(); };
}

int SinkSet::frames() const { return shownFrames(video()); }

GstElement* SinkSet::video() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_video;
}

SessionHarness::SessionHarness(OSPlayerOptions options) {
    if (!options.videoSink)
        m_sinks.addTo(options);
    const osplayer::Result r = TRMediaPlayerMediaFoundation::Create(0, &m_window, &m_player, &m_logger, options);
    EXPECT_EQ(r, osplayer::kOk);
    m_pump = std::thread([this] {
        m_window.run([this](OSPlayerEventPtr event) {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_gate.wait(lock, [this] { return !m_held; });
            }
            if (m_player)
                m_player->HandleEvent(event.get());
            std::lock_guard<std::mutex> lock(m_mutex);
            if (event->type != osplayer::kEventNone)
                m_events.push_back(event->type);
            m_gate.notify_all();
        });
    });
}

SessionHarness::~SessionHarness() {
    releaseEvents();
    if (m_player)
        m_player->Shutdown();
    else
        m_window.postQuit();
    m_pump.join();
    if (m_player)
        m_player->Release();
}

bool SessionHarness::waitState(int state, int timeoutMs) {
    return kztest::eventually([&] { return m_player && m_player->state() == state; }, timeoutMs);
}

bool SessionHarness::waitEvent(int type, int timeoutMs) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_gate.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (int t : m_events)
            if (t == type)
                return true;
        return false;
    });
}

std::vector<int> SessionHarness::events() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

void SessionHarness::clearEvents() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.clear();
}

void SessionHarness::holdEvents() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_held = true;
}

void SessionHarness::releaseEvents() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_held = false;
    }
    m_gate.notify_all();
}

namespace {

// "0:00:20.000000000" -> milliseconds.
int64_t discovererDuration(const std::string& out) {
    const size_t at = out.find("Duration: ");
    if (at == std::string::npos) return -1;
    int h = 0, m = 0;
    double s = 0;
    if (std::sscanf(out.c_str() + at + 10, "%d:%d:%lf", &h, &m, &s) != 3) return -1;
    return int64_t((h * 3600 + m * 60 + s) * 1000.0 + 0.5);
}

}  // namespace

bool discover(const std::string& url, int64_t* durationMs, bool* seekable, std::string* why) {
    if (!kztest::haveProgram("unshare")) {
        *why = "unshare is missing";
        return false;
    }
    // The tool trusts the system's CA store only: inside a mount namespace of
    // its own, the server's throw-away CA stands in for that store.
    const std::string script = "mount --bind '" + server().caFile() +
                               "' /etc/ssl/certs/ca-certificates.crt && exec gst-discoverer-1.0 -t 30 '" + url + "'";
    const char* mode = geteuid() == 0 ? "-m" : "-rm";
    const kztest::CommandResult r = kztest::runCommand({"unshare", mode, "sh", "-c", script});
    if (r.exitCode != 0 && r.output.find("Duration: ") == std::string::npos) {
        *why = "gst-discoverer-1.0 in a mount namespace failed: " + r.output;
        return false;
    }
    *durationMs = discovererDuration(r.output);
    *seekable = r.output.find("Seekable: yes") != std::string::npos;
    return *durationMs >= 0;
}

}  // namespace osptest
