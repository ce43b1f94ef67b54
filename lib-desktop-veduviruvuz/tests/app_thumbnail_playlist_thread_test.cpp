// The thumbnail thread: its queue and priority modes, resolution changes,
// removal, cancelling, failures, page calls during a render, stopping, and a
// real thumbnail against ffmpeg's picture of the same frame.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QObject>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "engine/import/gl_context.h"
#include "lib-desktop-veduviruvuz/app_thumbnail_playlist_thread.h"
#include "thumbnail_fixtures.h"

namespace {

// What the play-list doubles did, in order, and a gate their renders wait at.
class Journal {
public:
    void add(const std::string& event) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_events.push_back(event);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_events;
    }
    bool has(const std::string& event) {
        std::lock_guard<std::mutex> hold(m_lock);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }
    void closeGate() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = false;
    }
    void openGate() {
        std::lock_guard<std::mutex> hold(m_lock);
        m_open = true;
        m_changed.notify_all();
    }
    void waitAtGate() {
        std::unique_lock<std::mutex> hold(m_lock);
        m_changed.wait(hold, [&] { return m_open; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
    bool m_open = true;
};

// A play list that "renders" frame n as a width x height image whose red is n.
class FakePlaylist : public ThumbnailPlaylist {
public:
    FakePlaylist(std::shared_ptr<Journal> journal, std::string name, int width, int height)
        : m_journal(std::move(journal)), m_name(std::move(name)), m_width(width), m_height(height) {}
    ~FakePlaylist() override { m_journal->add("released " + m_name); }
    bool renderFrame(int frame, QImage* image) override {
        const std::string what = m_name + " " + std::to_string(frame);
        m_journal->add("render " + what);
        m_journal->waitAtGate();
        if (frame < 0) return false;
        *image = QImage(m_width, m_height, QImage::Format_RGB32);
        image->fill(qRgb(frame, 0, 0));
        m_journal->add("rendered " + what);
        return true;
    }

private:
    std::shared_ptr<Journal> m_journal;
    std::string m_name;
    int m_width, m_height;
};

// The thread with play-list doubles; a document named "broken" fails to build.
class FakeThread : public AppThumbnailPlaylistThread {
public:
    FakeThread(QObject* receiver, std::shared_ptr<Journal> journal)
        : AppThumbnailPlaylistThread(receiver, 300, 150), m_journal(std::move(journal)) {}
    ~FakeThread() override { stopThumbnailGeneration(); }

protected:
    std::unique_ptr<ThumbnailPlaylist> makeDocumentPlaylist(const QString& document, int width, int height) override {
        return make("document", document.toStdString(), width, height);
    }
    std::unique_ptr<ThumbnailPlaylist> makeSourcePlaylist(const QString& filename, int width, int height) override {
        return make("source", filename.toStdString(), width, height);
    }

private:
    std::unique_ptr<ThumbnailPlaylist> make(const std::string& kind, const std::string& name, int width, int height) {
        m_journal->add(kind + " " + name + " " + std::to_string(width) + "x" + std::to_string(height));
        if (name == "broken") return nullptr;
        return std::make_unique<FakePlaylist>(m_journal, name, width, height);
    }
    std::shared_ptr<Journal> m_journal;
};

// Every result as the thumbnail thread emits it, taken over on that thread
// (a direct connection) into standard containers, so that thread checkers
// see the whole hand-over.
class Collector {
public:
    void attach(AppThumbnailPlaylistThread* thread) {
        QObject::connect(
            thread, &AppThumbnailPlaylistThread::issueThumbnailImageReady, thread,
            [this](QString id, QImage* image) {
                std::lock_guard<std::mutex> hold(m_lock);
                m_ids.push_back(id.toStdString());
                m_images.emplace_back(image);
            },
            Qt::DirectConnection);
    }
    bool waitFor(size_t count) {
        return kztest::eventually(
            [&] {
                std::lock_guard<std::mutex> hold(m_lock);
                return m_ids.size() >= count;
            },
            120000);
    }
    std::vector<std::string> ids() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_ids;
    }
    // A deep copy: the stored image stays this collector's.
    QImage image(size_t i) {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_images.at(i)->copy();
    }

private:
    std::mutex m_lock;
    std::vector<std::string> m_ids;
    std::vector<std::unique_ptr<QImage>> m_images;
};

}  // namespace

// The plug-in's side: takes each image over on its own (the main) thread.
class ThumbnailReceiver : public QObject {
    Q_OBJECT
public slots:
    void acceptThumbnailGenerationReady(QString id, QImage* image) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        ids << id;
        images.emplace_back(image);
    }

public:
    bool onMainThread = false;
    QStringList ids;
    std::vector<std::unique_ptr<QImage>> images;
};

namespace {

class ThumbnailThread : public ::testing::Test {
protected:
    void SetUp() override { thumbtest::app(); }
    std::shared_ptr<Journal> journal = std::make_shared<Journal>();
    Collector results;
    thumbtest::LogCapture log;
};

// The constructor's connection: each image reaches the receiver's slot on the
// receiver's own thread, with the request id.
TEST_F(ThumbnailThread, ResultsReachTheReceiverOnItsThread) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "Qt's queued hand-over runs in the uninstrumented Qt core, which the thread checker cannot follow";
#endif
    ThumbnailReceiver receiver;
    FakeThread t(&receiver, journal);
    t.addPlaylist("a", "a");
    t.queueThumbnailPixmapRequest("KavexStoryModel0", "a", 3, 0);
    t.start();
    ASSERT_TRUE(thumbtest::processUntil([&] { return receiver.ids.size() == 1; }));
    EXPECT_EQ(QStringList({"KavexStoryModel0"}), receiver.ids);
    EXPECT_TRUE(receiver.onMainThread);
    EXPECT_EQ(3, qRed(receiver.images[0]->pixel(0, 0)));
}

TEST_F(ThumbnailThread, RequestsQueuedWhileHeldComeOutByPriority) {
    FakeThread t(nullptr, journal);
    results.attach(&t);
    t.addPlaylist("a", "a");
    const int modes[] = {0, 1, 2, 1, 0, 5};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(i, t.queueThumbnailPixmapRequest("r" + QString::number(i), "a", 10 + i, modes[i]));
    t.start();
    ASSERT_TRUE(results.waitFor(6));
    EXPECT_EQ(std::vector<std::string>({"r2", "r1", "r3", "r0", "r4", "r5"}), results.ids());
    EXPECT_EQ(QSize(300, 150), results.image(0).size());
    EXPECT_EQ(12, qRed(results.image(0).pixel(0, 0)));
    EXPECT_EQ(1, log.count("success : thumbnail generated, frame 12 ID r2"));
}

TEST_F(ThumbnailThread, ANewResolutionDropsPlayListsAndQueueAndRestartsHandles) {
    FakeThread t(nullptr, journal);
    results.attach(&t);
    t.addPlaylistSource("clip.mp4");
    EXPECT_EQ(0, t.queueThumbnailPixmapRequest("r0", "clip.mp4", 1, 0));
    t.setThumbnailResolution(300, 150);
    EXPECT_EQ(1, t.queueThumbnailPixmapRequest("r1", "clip.mp4", 2, 0));
    EXPECT_FALSE(journal->has("released clip.mp4"));

    t.setThumbnailResolution(400, 300);
    EXPECT_TRUE(journal->has("released clip.mp4"));
    EXPECT_EQ(QSize(400, 300), QSize(t.defaultWidth(), t.defaultHeight()));
    EXPECT_EQ(0, t.queueThumbnailPixmapRequest("r2", "clip.mp4", 3, 0));
    t.addPlaylistSource("other.mp4");
    EXPECT_TRUE(journal->has("source other.mp4 400x300"));
    EXPECT_EQ(1, t.queueThumbnailPixmapRequest("r3", "other.mp4", 4, 0));
    t.start();
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(std::vector<std::string>({"r3"}), results.ids());
    EXPECT_EQ(1, log.count("error : thumbnail not generated (player/playlist not ready), frame 3"));
    EXPECT_FALSE(journal->has("render clip.mp4 1"));
}

TEST_F(ThumbnailThread, AfterRemoveARequestLogsNotReadyAndGivesNothing) {
    FakeThread t(nullptr, journal);
    results.attach(&t);
    t.addPlaylist("a", "a");
    t.addPlaylist("b", "b");
    t.queueThumbnailPixmapRequest("r0", "a", 1, 0);
    t.queueThumbnailPixmapRequest("r1", "b", 2, 0);
    t.remove("a");
    t.remove("not there");
    EXPECT_TRUE(journal->has("released a"));
    t.queueThumbnailPixmapRequest("r2", "a", 7, 0);
    t.start();
    ASSERT_TRUE(kztest::eventually(
        [&] { return log.count("error : thumbnail not generated (player/playlist not ready), frame 7") == 1; }));
    ASSERT_TRUE(results.waitFor(1));
    EXPECT_EQ(std::vector<std::string>({"r1"}), results.ids());
    EXPECT_FALSE(journal->has("render a 1"));
}

TEST_F(ThumbnailThread, AddPlaylistUsesTheGivenSizeOnlyWhenBothAreGiven) {
    FakeThread t(nullptr, journal);
    results.attach(&t);
    const struct {
        int height, width;
        const char* built;
    } cases[] = {
        {0, 0, "document k 300x150"},
        {200, 0, "document k 300x150"},
        {0, 200, "document k 300x150"},
        {150, 400, "document k 400x150"},
    };
    for (const auto& c : cases) {
        t.addPlaylist("k", "k", c.height, c.width);
        const auto events = journal->events();
        const auto built = std::find_if(events.rbegin(), events.rend(),
                                        [](const std::string& e) { return e.rfind("document", 0) == 0; });
        ASSERT_NE(events.rend(), built);
        EXPECT_EQ(c.built, *built) << c.height << " " << c.width;
    }
    // Each store under the key released the one before.
    const auto events = journal->events();
    EXPECT_EQ(3, std::count(events.begin(), events.end(), "released k"));
}

TEST_F(ThumbnailThread, CancelledAndFailedRequestsGiveNothing) {
    FakeThread t(nullptr, journal);
    results.attach(&t);
    t.addPlaylist("a", "a");
    t.addPlaylist("broken", "broken");
    EXPECT_EQ(0, t.queueThumbnailPixmapRequest("x0", "a", 9, 0));
    t.clearThumbnailQueue();
    EXPECT_EQ(1, t.queueThumbnailPixmapRequest("r0", "a", 1, 0));
    EXPECT_EQ(2, t.queueThumbnailPixmapRequest("r1", "a", 2, 0));
    EXPECT_EQ(3, t.queueThumbnailPixmapRequest("r2", "a", 3, 0));
    t.cancelThumbnailRequest(2);
    t.cancelThumbnailRequest(42);
    t.queueThumbnailPixmapRequest("r3", "broken", 4, 0);
    t.queueThumbnailPixmapRequest("r4", "a", -1, 0);
    t.start();
    ASSERT_TRUE(kztest::eventually(
        [&] { return log.count("error : thumbnail not generated (get image error), frame -1") == 1; }));
    ASSERT_TRUE(results.waitFor(2));
    EXPECT_EQ(std::vector<std::string>({"r0", "r2"}), results.ids());
    EXPECT_EQ(1, log.count("error : thumbnail not generated (get image error), frame 4"));
    EXPECT_FALSE(journal->has("render a 9"));
    EXPECT_FALSE(journal->has("render a 2"));
}

// The state letter of one of this process's threads ('S' while it sleeps on a lock).
char threadState(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() ? text[close + 2] : '?';
}

// Runs call on a thread of its own, waits until that thread sleeps (on the
// thumbnail thread's lock, held by the render at the gate), opens the gate and
// joins. True when the call had not returned before the gate opened.
bool waitsForTheRender(Journal& journal, const std::function<void()>& call) {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> returned{false};
    std::thread caller([&] {
        tid = pid_t(syscall(SYS_gettid));
        call();
        journal.add("call returned");
        returned = true;
    });
    const bool slept = kztest::eventually([&] { return returned || (tid && threadState(tid) == 'S'); });
    const bool waited = slept && !returned;
    journal.openGate();
    caller.join();
    return waited;
}

TEST_F(ThumbnailThread, APageCallDuringARenderWaitsForIt) {
    FakeThread t(nullptr, journal);
    results.attach(&t);
    t.addPlaylist("a", "a");
    t.start();
    journal->closeGate();
    t.queueThumbnailPixmapRequest("r0", "a", 1, 0);
    ASSERT_TRUE(kztest::eventually([&] { return journal->has("render a 1"); }));
    EXPECT_TRUE(waitsForTheRender(*journal, [&] { t.remove("a"); }));
    const std::vector<std::string> expected = {"document a 300x150", "render a 1", "rendered a 1", "released a",
                                               "call returned"};
    EXPECT_EQ(expected, journal->events());
    ASSERT_TRUE(results.waitFor(1));
}

TEST_F(ThumbnailThread, StoppingJoinsTheThreadAfterTheRenderInHand) {
    FakeThread t(nullptr, journal);
    results.attach(&t);
    t.addPlaylist("a", "a");
    t.start();
    journal->closeGate();
    t.queueThumbnailPixmapRequest("r0", "a", 1, 0);
    ASSERT_TRUE(kztest::eventually([&] { return journal->has("render a 1"); }));
    EXPECT_TRUE(waitsForTheRender(*journal, [&] { t.stopThumbnailGeneration(); }));
    EXPECT_TRUE(t.isFinished());
    const auto events = journal->events();
    EXPECT_LT(std::find(events.begin(), events.end(), "rendered a 1"),
              std::find(events.begin(), events.end(), "call returned"));
    ASSERT_TRUE(results.waitFor(1));
    // Stopping an idle or stopped thread returns at once.
    t.stopThumbnailGeneration();
    FakeThread idle(nullptr, journal);
    idle.start();
    idle.stopThumbnailGeneration();
    EXPECT_TRUE(idle.isFinished());
}

// A real thumbnail through the real thread, in a process of its own whose run
// mode its environment sets (KAVEX_GIL_RUNMODE): frame THUMB_FRAME of
// THUMB_CLIP as the page receives it (Base64 JPEG), decoded and saved to
// THUMB_OUT. Exit 3 when the run mode is not the one asked.
KZTEST_CHILD_ROLE(ThumbnailOfAFrame) {
    thumbtest::app();
    thumbtest::prepareEngine();
    const char* mode = std::getenv("KAVEX_GIL_RUNMODE");
    if (TRMediaPlayerGLContext::getInstance()->isGPU() != (mode && std::string(mode) == "gpu")) return 3;
    const QString clip = QString::fromLocal8Bit(std::getenv("THUMB_CLIP"));
    Collector results;
    {
        AppThumbnailPlaylistThread t(nullptr, 300, 150);
        results.attach(&t);
        t.start();
        t.addPlaylistSource(clip);
        if (t.queueThumbnailPixmapRequest("KavexStoryModel0", clip, std::atoi(std::getenv("THUMB_FRAME")), 0) != 0)
            return 4;
        if (!results.waitFor(1)) return 5;
        t.stopThumbnailGeneration();
    }
    if (results.ids() != std::vector<std::string>{"KavexStoryModel0"}) return 6;
    const QString base64 = thumbnailJpegBase64(results.image(0));
    const QImage jpeg = QImage::fromData(QByteArray::fromBase64(base64.toLatin1()), "JPG");
    return !jpeg.isNull() && jpeg.save(QString::fromLocal8Bit(std::getenv("THUMB_OUT")), "PNG") ? 0 : 7;
}

// Frame n against ffmpeg's picture of it, both scaled to 300x150 by ffmpeg, in
// both run modes (the GPU one on the software renderer's surfaceless context).
TEST_F(ThumbnailThread, AFrameMatchesFfmpegsPictureOfItInBothRunModes) {
    const std::string clip = thumbtest::hdClip();
    REQUIRE_THUMB_CLIP(clip);
    kztest::TempDir dir;
    constexpr int kFrame = 45;
    const std::string reference = dir.file("ffmpeg_300x150.png");
    ASSERT_TRUE(thumbtest::ffmpegFrame(clip, kFrame, 300, 150, reference));
    for (const char* mode : {"cpu", "gpu"}) {
        SCOPED_TRACE(mode);
        const std::string ours = dir.file(std::string(mode) + ".png"),
                          scaled = dir.file(std::string(mode) + "_300x150.png");
        const int pid = kztest::spawnChildRole(
            "ThumbnailOfAFrame", {std::string("KAVEX_GIL_RUNMODE=") + mode, "THUMB_CLIP=" + clip,
                                  "THUMB_FRAME=" + std::to_string(kFrame), "THUMB_OUT=" + ours});
        ASSERT_GT(pid, 0);
        const int status = kztest::waitChild(pid, 240000);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(0, WEXITSTATUS(status));
        ASSERT_TRUE(kzmedia::ffmpeg({"-i", ours, "-s", "300x150", scaled}));
        // The issue asks for 30 dB; the pictures agree to about 47, and a
        // wrong colour matrix or a neighbouring frame falls below 40.
        EXPECT_GE(kztest::psnr(scaled, reference), 40.0);
    }
}

}  // namespace

#include "app_thumbnail_playlist_thread_test.moc"
