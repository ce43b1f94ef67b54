// The transcode queue over a scripted transcoder: order, retries, held
// outputs, cancelling, and output names.
#include <gtest/gtest.h>


#include <sys/stat.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/shareservice/media/file_io_factory.h"
#include "app-desktop/shareservice/share_transcode_queue.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "share_worker_fixture.h"

namespace {

using kxshare::ShareTranscoderController;
using kxshare::TranscodeParameters;
using kxshare::TranscodeResult;

class ScriptedTranscoder : public kxshare::ShareTranscoderInterface {
public:
    explicit ScriptedTranscoder(std::string folder) : m_folder(std::move(folder)) {}

    // Records the call first, so waitCalls sees it even when it then blocks. In blocking mode it
    // parks until cancel() and returns 1; otherwise it takes the next scripted code, and 0 once
    // the script has run out.
    TranscodeResult Transcode(const TranscodeParameters& p) override {
        std::unique_lock<std::mutex> lock(m_lock);
        m_calls.push_back(p);
        m_changed.notify_all();
        TranscodeResult r;
        r.TargetFilepath = m_folder + "/" + p.TargetPath;
        if (m_block) {
            m_running = true;
            m_changed.notify_all();
            // The wait gives up m_lock, which lets cancel() and waitRunning() get in. A cancel
            // that came earlier ends it at once, since m_cancelled is never set back.
            m_changed.wait(lock, [&] { return m_cancelled; });
            m_running = false;
            r.Error = 1;
            return r;
        }
        r.Error = m_results.empty() ? 0 : m_results.front();
        if (!m_results.empty())
            m_results.pop_front();
        return r;
    }
    int cancel() override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_cancelled = true;
        ++m_cancels;
        m_changed.notify_all();
        return 0;
    }
    int resume() override { return 0; }
    int pause() override { return 0; }
    void setCallback(kxshare::ShareTranscoderCallbackInterface*) override {}
    void clearCallback() override {}

    void script(std::deque<int> results) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_results = std::move(results);
    }
    // Has to be called before the queue starts, or the first call may already have returned.
    void block() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_block = true;
    }
    // Has no time limit: without block() and an enqueued file this never returns.
    void waitRunning() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait(lock, [&] { return m_running; });
    }
    // Gives up after ten seconds and returns what there is, which may be fewer than n, so callers
    // assert the size before they index. The result is a copy and does not change under the
    // caller.
    std::vector<TranscodeParameters> waitCalls(size_t n) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_calls.size() >= n; });
        return m_calls;
    }
    std::vector<TranscodeParameters> calls() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    int cancels() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_cancels;
    }

private:
    std::string m_folder;
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<TranscodeParameters> m_calls;
    std::deque<int> m_results;
    bool m_block = false;
    bool m_running = false;
    bool m_cancelled = false;
    int m_cancels = 0;
};

// The default factory that notes what it deletes.
class RecordingFactory : public kxshare::FileIOFactory {
public:
    // Notes the path and still deletes through the base class, so the file on disk really goes.
    int DeleteFile(const std::string& path) override {
        deleted.push_back(path);
        return kxshare::FileIOFactory::DeleteFile(path);
    }
    std::vector<std::string> deleted;
};

// Waits until the file's state is the wanted one (bounded).
bool waitState(const std::shared_ptr<kxshare::MediaFile>& file, int state) {
    // 2000 rounds of 5 ms make about ten seconds. A state held for less than one round can be
    // missed, so wait for states that last.
    for (int i = 0; i < 2000 && file->getState() != state; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return file->getState() == state;
}

class TranscodeQueue : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(m_dir.file("out").c_str(), 0700);
        // Declared before the queue and thus destroyed after it; the queue is handed a raw pointer
        // to it.
        m_transcoder = std::make_unique<ScriptedTranscoder>(m_dir.file("out"));
        m_queue = std::make_unique<ShareTranscoderController>(10);
        m_queue->setTranscoder(m_transcoder.get(), m_dir.file("out"));
    }
    // Ends the queue while the transcoder and the files still exist.
    void TearDown() override { m_queue->terminate(); }
    QueuedFile file(const std::string& name, int priority = 50, int destination = 0) {
        QueuedFile q = makeQueuedFile(m_dir.path(), name, priority, destination);
        // The copy keeps the item and its file alive until the test ends, even if the caller drops
        // its own.
        m_files.push_back(q);
        return q;
    }

    kztest::TempDir m_dir;
    std::unique_ptr<ScriptedTranscoder> m_transcoder;
    std::unique_ptr<ShareTranscoderController> m_queue;
    std::vector<QueuedFile> m_files;
};

TEST_F(TranscodeQueue, VideoSitesFirstThenCloudByPriority) {
    // The site file has the lowest priority, 10, but destination 1 puts it ahead of both cloud
    // files; among those 100 goes before 50.
    const QueuedFile low = file("low.mp4", 50), high = file("high.mp4", 100), site = file("site.mp4", 10, 1);
    for (const QueuedFile* q : {&low, &high, &site})
        m_queue->enqueueTranscode(q->file);
    EXPECT_EQ(kxshare::kMediaFileState_QueuedForTranscode, low.file->getState());
    m_queue->start(nullptr);
    const auto calls = m_transcoder->waitCalls(3);
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(m_dir.file("site.mp4"), calls[0].sources.at(0));
    EXPECT_EQ(m_dir.file("high.mp4"), calls[1].sources.at(0));
    EXPECT_EQ(m_dir.file("low.mp4"), calls[2].sources.at(0));
    // The low file is the last of the three, and the call is recorded before Transcode returns, so
    // its end still has to be waited for.
    EXPECT_TRUE(waitState(low.file, kxshare::kMediaFileState_Transcoded));
    EXPECT_EQ(100, low.file->getTranscodeProgress());
}

TEST_F(TranscodeQueue, FailuresAreRetriedOnceExceptForSpace) {
    // The codes the transcoder returns in turn, how many runs they should cause, and the state and
    // error the file should end with.
    struct Case {
        std::deque<int> results;
        size_t runs;
        int state, error;
    };
    // Codes 3 and 4 earn a second run: 3 then 3 ends in an error, 4 then 0 in a finished file.
    // Codes 5, 1 and 2 end the file after one run, and 1 counts as cancelled with no error.
    const std::vector<Case> cases = {
        {{3, 3}, 2, kxshare::kMediaFileState_Error, kxshare::kUploadError_TranscodeError},
        {{4, 0}, 2, kxshare::kMediaFileState_Transcoded, 0},
        {{5}, 1, kxshare::kMediaFileState_Error, kxshare::kUploadError_OutOfStorageSpace},
        {{1}, 1, kxshare::kMediaFileState_Cancelled, 0},
        {{2}, 1, kxshare::kMediaFileState_Error, kxshare::kUploadError_TranscodeError},
    };
    m_queue->start(nullptr);
    // Calls add up over the cases, so each is measured from the last total: 0, 2, 4, 5 and 6.
    size_t before = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        m_transcoder->script(c.results);
        const QueuedFile q = file("case" + std::to_string(i) + ".mp4");
        m_queue->enqueueTranscode(q.file);
        // Comes before the error and the call count, which are settled only when the file has
        // reached its end state.
        EXPECT_TRUE(waitState(q.file, c.state)) << i;
        EXPECT_EQ(c.error, q.file->getError()) << i;
        EXPECT_EQ(before + c.runs, m_transcoder->calls().size()) << i;
        before = m_transcoder->calls().size();
        // A failed output is deleted.
        struct stat st;
        if (c.state == kxshare::kMediaFileState_Error) {
            EXPECT_NE(0, ::stat(q.file->getUploadPath().c_str(), &st)) << i;
        }
        // Gives up the case's output so that it is not held during the later cases.
        m_queue->deleteTranscode(q.file);
    }
}

TEST_F(TranscodeQueue, FourHeldOutputsHoldBackTheNextFile) {
    std::vector<QueuedFile> queued;
    for (int i = 0; i < 5; ++i)
        queued.push_back(file("f" + std::to_string(i) + ".mp4"));
    for (const QueuedFile& q : queued)
        m_queue->enqueueTranscode(q.file);
    m_queue->start(nullptr);
    // All five have the same priority and run in the order they were enqueued, so the fourth being
    // done means that four outputs are held.
    ASSERT_TRUE(waitState(queued[3].file, kxshare::kMediaFileState_Transcoded));
    EXPECT_EQ(4, m_queue->heldCount());
    // The fifth waits while four are held (the queue went back to waiting).
    for (int i = 0; i < 50; ++i)
        std::this_thread::yield();
    EXPECT_EQ(4u, m_transcoder->calls().size());
    EXPECT_EQ(kxshare::kMediaFileState_QueuedForTranscode, queued[4].file->getState());
    // The output goes through the file's own factory; a second delete of it
    // frees nothing more.
    auto factory = std::make_shared<RecordingFactory>();
    // Swapped in after the transcode and before the delete, so the list holds just what
    // deleteTranscode removes.
    queued[0].file->setFileIOFactory(factory);
    EXPECT_TRUE(queued[0].file->isHeld());
    m_queue->deleteTranscode(queued[0].file);
    EXPECT_FALSE(queued[0].file->isHeld());
    EXPECT_EQ(std::vector<std::string>{queued[0].file->getUploadPath()}, factory->deleted);
    // One release takes the count from 4 to 3, which lets the fifth file run and brings it back to
    // 4.
    EXPECT_TRUE(waitState(queued[4].file, kxshare::kMediaFileState_Transcoded));
    EXPECT_EQ(4, m_queue->heldCount());
    // Were the count lowered again here, a fifth output could be held.
    m_queue->deleteTranscode(queued[0].file);
    EXPECT_EQ(4, m_queue->heldCount());
    struct stat st;
    EXPECT_NE(0, ::stat(queued[0].file->getUploadPath().c_str(), &st));
}

TEST_F(TranscodeQueue, CancellingQueuedAndRunningFiles) {
    m_transcoder->block();
    const QueuedFile running = file("running.mp4"), waiting = file("waiting.mp4");
    m_queue->enqueueTranscode(running.file);
    m_queue->enqueueTranscode(waiting.file);
    m_queue->start(nullptr);
    // Without this the first file might still be queued, and cancelling it would not reach the
    // transcoder.
    m_transcoder->waitRunning();
    EXPECT_EQ(running.item->getSourceZemi(), m_queue->currentTranscodeZemi());

    EXPECT_TRUE(m_queue->cancelTranscode(waiting.file));
    EXPECT_EQ(kxshare::kMediaFileState_Cancelled, waiting.file->getState());
    EXPECT_EQ(0u, m_queue->queuedCount());
    // A file that is only queued is taken out without a cancel to the transcoder, which would have
    // stopped the other file's run.
    EXPECT_EQ(0, m_transcoder->cancels());

    EXPECT_TRUE(m_queue->cancelTranscode(running.file));
    EXPECT_EQ(1, m_transcoder->cancels());
    // Checked with no wait: cancelTranscode must not return until the running file is settled and
    // the current identifier is empty.
    EXPECT_EQ(kxshare::kMediaFileState_Cancelled, running.file->getState());
    EXPECT_EQ(1u, m_transcoder->calls().size());
    EXPECT_EQ("", m_queue->currentTranscodeZemi());
}

TEST_F(TranscodeQueue, OutputNamesAreUniqueAndFitTheFile) {
    const QueuedFile a = file("same.mp4"), b = file("same2.mp4"), mov = file("clip.MOV");
    auto still = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Image, 640, 480, 0, "jpg");
    a.item->addMediaFile(still);
    // Two transcodes of one medium and size, queued at once.
    auto twin = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 1920, 1080, 0, "h264");
    a.item->addMediaFile(twin);
    auto first = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 1920, 1080, 0, "h264");
    a.item->addMediaFile(first);
    // The first two share item, type and size, so nothing but the generated part of the name can
    // tell them apart. All have equal priority, so calls 0 to 3 follow this order.
    for (const auto& f : {first, twin, mov.file, still})
        m_queue->enqueueTranscode(f);
    m_queue->start(nullptr);
    const auto calls = m_transcoder->waitCalls(4);
    ASSERT_EQ(4u, calls.size());
    EXPECT_NE(calls[0].TargetPath, calls[1].TargetPath);
    // Searching backwards from position 0 matches at the start or not at all, so this is a test
    // for the prefix.
    EXPECT_EQ(0u, calls[0].TargetPath.rfind("zemi-same.mp4_", 0));
    EXPECT_NE(std::string::npos, calls[0].TargetPath.find("_1920x1080.mp4"));
    EXPECT_FALSE(calls[0].MergePath.empty());
    EXPECT_NE(calls[0].MergePath, calls[1].MergePath);
    // The extension follows the source, in lower case: clip.MOV gives .mov. It gets no merge name,
    // unlike the mp4 above.
    EXPECT_EQ(".mov", calls[2].TargetPath.substr(calls[2].TargetPath.size() - 4));
    EXPECT_EQ("", calls[2].MergePath);
    // Twelve is the length of _640x480.jpg.
    EXPECT_EQ("_640x480.jpg", calls[3].TargetPath.substr(calls[3].TargetPath.size() - 12));
    EXPECT_EQ("", calls[3].MergePath);
    (void)b;
}

// An identifier from a hostile request names no other folder.
TEST_F(TranscodeQueue, OutputNamesStayInTheUploadFolder) {
    kztest::writeFile(m_dir.file("h.mp4"), "bytes");
    auto hostile = std::make_shared<kxshare::SimpleUploadItem>(0, "h.mp4", "", "", "", 0,
                                                               ShareMediaRecord({m_dir.file("h.mp4")}, 1, "../../x/y"));
    auto video = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 640, 480, 0, "h264");
    hostile->addMediaFile(video);
    m_queue->enqueueTranscode(video);
    m_queue->start(nullptr);
    const auto calls = m_transcoder->waitCalls(1);
    ASSERT_EQ(1u, calls.size());
    // The transcoder joins folder, slash and name, so a name without a slash of its own cannot
    // lead through ../../x/y into another folder.
    EXPECT_EQ(std::string::npos, calls[0].TargetPath.find('/')) << calls[0].TargetPath;
    EXPECT_EQ(std::string::npos, calls[0].MergePath.find('/')) << calls[0].MergePath;
}

}  // namespace
