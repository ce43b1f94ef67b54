#pragma once
// Shared by the player bridge's tests: one offscreen application, the
// engine's per-process set-up, clips made by ffmpeg once per test program,
// edit-list documents over them, and a recorder of the bridge's signals.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QWebFrame>
#include <QWebPage>
#include <QWebView>

#include <cjson/cJSON.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/media_probe.h"
#include "engine/entries/entry_video.h"
#include "engine/gil/gil_opengl.h"
#include "engine/playlist/play_list.h"
#include "engine/render/lib-openglplayer/pbuffer_view.h"
#include "engine/story/single_media_document.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "testsupport/testsupport.h"
#include "qt_fixture.h"

namespace playertest {

using hosttest::qtApp;

// The decoding and entry services the engine needs once per process.
inline void engineReady() {
    static std::once_flag once;
    std::call_once(once, [] {
        installEntryMediaServices();
        loadMediaFoundation();
        TRMediaPlayerGLContext::getInstance();
    });
}

// An off-screen view for the engine's frames, locked with the engine's GL lock.
// The engine's run mode is the process's (an earlier test may have started it
// on the GPU): in GPU mode the view shares the engine's context, as the
// plug-ins' output window does, so that it can draw the engine's textures.
inline std::unique_ptr<OpenGLPbufferView> engineView(int width, int height) {
    OpenGLViewLockHooks hooks;
    hooks.lock = [](void*) { TRMediaPlayerGLContext::getInstance()->lock(); };
    hooks.unlock = [](void*) { TRMediaPlayerGLContext::getInstance()->unlock(); };
    TRMediaPlayerGLContext* engine = TRMediaPlayerGLContext::getInstance();
    void* display = nullptr;
    void* share = nullptr;
    if (engine->isGPU() && engine->context) {
        display = gil_opengl_get_display(engine->context);
        share = gil_opengl_get_context(engine->context);
    }
    return std::make_unique<OpenGLPbufferView>(width, height, display, share, hooks);
}

// Runs the event loop until pred holds or timeoutMs passed; returns pred().
inline bool processUntil(const std::function<bool()>& pred, int timeoutMs = 20000) {
    return hosttest::processUntil(pred, timeoutMs);
}

inline bool haveTools() {
    for (const char* tool : {"ffmpeg", "ffprobe"})
        if (!kztest::haveProgram(tool)) {
            kztest::reportMissingTool(tool);
            return false;
        }
    return true;
}

// testsrc2 with a sine, 29.97 frames a second, made once per program.
struct Clip {
    std::string path;
    bool made = false;
};

inline Clip makeClip(const std::string& path, const std::string& size, double seconds, bool audio) {
    std::vector<std::string> args = {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                     "testsrc2=s=" + size + ":rate=30000/1001"};
    if (audio) args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=48000"});
    args.insert(args.end(), {"-t", std::to_string(seconds), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                             "yuv420p"});
    if (audio) args.insert(args.end(), {"-c:a", "aac"});
    args.push_back(path);
    const kztest::CommandResult r = kztest::runCommand(args);
    return Clip{path, r.exitCode == 0};
}

struct Clips {
    kztest::TempDir dir;
    Clip full = makeClip(dir.file("full.mp4"), "1920x1080", 2.0, true);
    Clip small = makeClip(dir.file("small.mp4"), "320x240", 1.0, true);
    Clip smallLonger = makeClip(dir.file("small_longer.mp4"), "320x240", 2.0, false);
    // The loader's own build format: its recommendation at 2:1 asks for nothing else.
    Clip buildFormat = makeClip(dir.file("build_format.mp4"), "1440x720", 0.5, true);
};

inline Clips& clips() {
    static Clips* made = new Clips;
    return *made;
}

// The single-media document over a file, with changes made to the parsed text.
inline std::string document(const std::string& path, const std::function<void(cJSON*)>& change = nullptr) {
    const std::string text = kz::story::singleMediaDocument(path);
    if (!change) return text;
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(text.c_str()), cJSON_Delete);
    change(doc.get());
    std::unique_ptr<char, decltype(&cJSON_free)> out(cJSON_PrintUnformatted(doc.get()), cJSON_free);
    return out.get();
}

inline uint32_t frameCount(TRMediaPlayerPlayList* list) {
    uint32_t frames = 0;
    return list && list->GetNumPlayableFrames(&frames) == 0 ? frames : 0;
}

inline std::pair<uint32_t, uint32_t> frameSize(TRMediaPlayerPlayList* list) {
    uint32_t w = 0, h = 0;
    if (list) list->GetFrameDimensions(&w, &h);
    return {w, h};
}

// A page with a frame for bridges that need one; load() once they exist.
struct Page {
    Page() { qtApp(); }
    QWebView view;
    QWebFrame* frame() { return view.page()->mainFrame(); }
    bool load() {
        bool done = false;
        const QMetaObject::Connection c =
            QObject::connect(&view, &QWebView::loadFinished, [&done](bool) { done = true; });
        view.setHtml("<html><body></body></html>");
        const bool loaded = processUntil([&] { return done; });
        QObject::disconnect(c);
        return loaded;
    }
    QVariant js(const QString& code) { return frame()->evaluateJavaScript(code); }
};

// What the bridge's signals delivered, in order, and on which thread.
class SignalLog : public QObject {
public:
    struct Item {
        char kind;  // 'N' normalised location, 'F' frame index, 'E' end of play list
        double value;
        QString text;
        bool onMainThread;
    };

    // Direct connections: each item records the thread that emitted it, the
    // thread on which a page's handler would be reached.
    explicit SignalLog(KavexEditQtPlayer* player) {
        connect(player, &KavexEditQtPlayer::NormalizedPlayheadLocation, this,
                [this](double v) { add({'N', v, {}, onMain()}); }, Qt::DirectConnection);
        connect(player, &KavexEditQtPlayer::FrameIndexPlayheadLocation, this,
                [this](uint v) { add({'F', double(v), {}, onMain()}); }, Qt::DirectConnection);
        connect(player, &KavexEditQtPlayer::PlaybackStoppedInternally, this,
                [this](QString text) { add({'E', 0.0, text, onMain()}); }, Qt::DirectConnection);
    }
    std::vector<Item> items() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_items;
    }
    size_t count(char kind) {
        size_t n = 0;
        for (const Item& i : items()) n += i.kind == kind;
        return n;
    }
    void clear() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_items.clear();
    }

private:
    static bool onMain() { return QThread::currentThread() == QCoreApplication::instance()->thread(); }
    void add(const Item& item) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_items.push_back(item);
    }
    std::mutex m_lock;
    std::vector<Item> m_items;
};

}  // namespace playertest
