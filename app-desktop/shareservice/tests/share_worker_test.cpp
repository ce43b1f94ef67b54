// The destination worker against the scripted fake destination: order,
// retries, end states, pause, abort, missing files and shutdown.
#include <gtest/gtest.h>

#include <unistd.h>

#include <thread>

#include "share_worker_fixture.h"
#include "testsupport/log_capture.h"

using namespace kxshare;

namespace {

// Runs a destination worker against scripted results and checks the transfers it makes and the
// states its files end in. Each test writes small files under the fixture's temporary folder,
// queues them, starts the worker and then polls, because the results come from another thread.
// Requests that must be ordered among themselves are queued before the start, so timing cannot
// change the outcome. The paths the fake destination records are compared with those of the
// temporary folder, which makes the file names stand for the order of the transfers.
class ShareWorkerTest : public ::testing::Test {
protected:
    kztest::TempDir dir;
};

TEST_F(ShareWorkerTest, HigherPriorityRunsFirstAndEqualOnesInArrivalOrder) {
    FakeWorker w(kShareYouTube);
    QueuedFile a = makeQueuedFile(dir.path(), "a", 50);
    QueuedFile b = makeQueuedFile(dir.path(), "b", 100);
    QueuedFile c = makeQueuedFile(dir.path(), "c", 50);
    QueuedFile d = makeQueuedFile(dir.path(), "d", 100);
    for (auto* q : {&a, &b, &c, &d})
        enqueue(*w.worker, q->file);
    // Queued as soon as it is enqueued, before the worker has started.
    EXPECT_EQ(kMediaFileState_QueuedForUpload, a.file->getState());
    w.worker->startWorker();
    w.destination->waitCalls(4);
    // c is the last in the expected order, so its end state means that the list compared below is
    // complete.
    ASSERT_TRUE(kztest::eventually([&] { return c.file->getState() == kMediaFileState_Uploaded; }));
    // With a and c at 50 and b and d at 100, arrival order a, b, c, d becomes b, d, a, c.
    EXPECT_EQ((std::vector<std::string>{dir.file("b"), dir.file("d"), dir.file("a"), dir.file("c")}),
              w.destination->uploads());
}

// The order follows the items' priorities as they stand when a request comes,
// not as they were when the queued ones came.
TEST_F(ShareWorkerTest, TheOrderReadsThePrioritiesAsTheyAreNow) {
    FakeWorker w(kShareYouTube);
    QueuedFile a = makeQueuedFile(dir.path(), "a", 50);
    QueuedFile b = makeQueuedFile(dir.path(), "b", 50);
    QueuedFile c = makeQueuedFile(dir.path(), "c", 30);
    enqueue(*w.worker, a.file);
    enqueue(*w.worker, b.file);
    // When c arrives with 30, a stands at 10 and b at 50. c goes in front of a, the first request
    // it outranks, and b stays behind a. The queued requests are not sorted anew: that would give
    // b, c, a instead of c, a, b.
    a.item->setPriority(10);
    enqueue(*w.worker, c.file);
    w.worker->startWorker();
    w.destination->waitCalls(3);
    ASSERT_TRUE(kztest::eventually([&] { return b.file->getState() == kMediaFileState_Uploaded; }));
    EXPECT_EQ((std::vector<std::string>{dir.file("c"), dir.file("a"), dir.file("b")}), w.destination->uploads());
}

TEST_F(ShareWorkerTest, RetriesRecoverableFailuresPerDestination) {
    struct Case {
        int kind;
        int code;
        // Counts the first try as well, so 6 means one try and five retries.
        int attempts;
    } cases[] = {
        {kShareKavex, kUploadError_Network, 6},
        {kShareYouTube, kUploadError_Network, 3},
        {kShareFacebook, kUploadError_InternalServerError, 3},
        {kShareKavex, kUploadError_Authentication, 1},  // retrying cannot cure it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " code " << c.code);
        // A new worker for each case, so that calls and recorded pauses start from nothing.
        FakeWorker w(c.kind);
        w.destination->setDefaultResult(c.code);
        QueuedFile q = makeQueuedFile(dir.path(), "retry", 50, c.kind);
        enqueue(*w.worker, q.file);
        w.worker->startWorker();
        // The counts below are read as soon as Error shows, so the state may appear only after the
        // last attempt and not between two tries.
        ASSERT_TRUE(kztest::eventually([&] { return q.file->getState() == kMediaFileState_Error; }));
        EXPECT_EQ(c.code, q.file->getError());
        EXPECT_EQ(c.attempts, w.destination->calls());
        // One pause between two attempts and none after the last: 3 attempts give 2 pauses, and a
        // single attempt gives an empty list.
        EXPECT_EQ(std::vector<int>(c.attempts - 1, SharePluginInterface::kRetryPauseMs), w.recordedSleeps());
    }
}

TEST_F(ShareWorkerTest, TheLastResultDecidesTheEndState) {
    struct Case {
        // One result per attempt, in order. The size of the list is also the expected number of
        // calls, so a case fails if the worker stops early or tries once more. In the last case
        // the second result ends the transfer after 2 calls, although this destination allows 6
        // attempts for a network failure.
        std::vector<int> results;
        int state;
        int error;
    } cases[] = {
        {{0}, kMediaFileState_Uploaded, 0},
        {{kUploadError_Canceled}, kMediaFileState_Cancelled, 0},
        {{kUploadError_DuplicateRequest}, kMediaFileState_Uploaded, 0},
        {{kUploadError_Network, kUploadError_Network, 0}, kMediaFileState_Uploaded, 0},
        {{kUploadError_Network, kUploadError_ZEMI}, kMediaFileState_Error, kUploadError_ZEMI},
    };
    for (const Case& c : cases) {
        FakeWorker w(kShareKavex);
        w.destination->script(c.results);
        QueuedFile q = makeQueuedFile(dir.path(), "end", 50);
        enqueue(*w.worker, q.file);
        w.worker->startWorker();
        ASSERT_TRUE(kztest::eventually([&] { return isFinalMediaFileState(q.file->getState()); }));
        EXPECT_EQ(c.state, q.file->getState()) << c.results.back();
        EXPECT_EQ(c.error, q.file->getError()) << c.results.back();
        EXPECT_EQ(static_cast<int>(c.results.size()), w.destination->calls());
    }
}

TEST_F(ShareWorkerTest, APausedTransferRunsFirstAfterTheResume) {
    FakeWorker w(kShareYouTube);
    QueuedFile a = makeQueuedFile(dir.path(), "a");
    QueuedFile b = makeQueuedFile(dir.path(), "b");
    w.startBlockedOnFirst({a.file, b.file});

    // The pause is complete when the call returns, so the checks below need no polling. The
    // interrupted file keeps its Uploading state and is not put back to queued.
    w.worker->pauseUploads();
    EXPECT_EQ(kSharePluginWorker_Paused, w.worker->workerState());
    EXPECT_EQ(kMediaFileState_Uploading, a.file->getState());
    EXPECT_EQ(kMediaFileState_QueuedForUpload, b.file->getState());
    EXPECT_EQ(1, w.destination->calls());

    // Must come before the resume, or the repeated transfer would be held open again and b would
    // never get its turn.
    w.destination->setBlocking(false);
    w.worker->resumeUploads();
    ASSERT_TRUE(kztest::eventually([&] { return b.file->getState() == kMediaFileState_Uploaded; }));
    // The interrupted transfer is started again as a second call, hence a twice, and still goes
    // before b, which has the same priority.
    EXPECT_EQ((std::vector<std::string>{dir.file("a"), dir.file("a"), dir.file("b")}), w.destination->uploads());
    EXPECT_EQ(kMediaFileState_Uploaded, a.file->getState());
}

TEST_F(ShareWorkerTest, AbortTakesAQueuedFileOutAndWaitsForARunningOne) {
    FakeWorker w(kShareKavex);
    QueuedFile running = makeQueuedFile(dir.path(), "running");
    QueuedFile queued = makeQueuedFile(dir.path(), "queued");
    QueuedFile other = makeQueuedFile(dir.path(), "other");
    w.startBlockedOnFirst({running.file, queued.file});

    EXPECT_TRUE(w.worker->abortItem(queued.file, false));
    EXPECT_EQ(kMediaFileState_Cancelled, queued.file->getState());
    // A file this worker was never given is answered with false.
    EXPECT_FALSE(w.worker->abortItem(other.file, false));
    // Neither call above reaches the destination: one file was still waiting, the other unknown.
    EXPECT_EQ(0, w.destination->abortCalls());

    EXPECT_TRUE(w.worker->abortItem(running.file, false));
    // Returned only once the transfer had ended with its final state.
    EXPECT_EQ(kMediaFileState_Cancelled, running.file->getState());
    EXPECT_EQ(0, running.file->getError());
    EXPECT_EQ(1, w.destination->abortCalls());
    // The worker goes on after the abort; the cancelled file was never sent.
    w.destination->setBlocking(false);
    // Queued while the worker is already running, so this also shows that a new request wakes it.
    enqueue(*w.worker, other.file);
    ASSERT_TRUE(kztest::eventually([&] { return other.file->getState() == kMediaFileState_Uploaded; }));
    EXPECT_EQ((std::vector<std::string>{dir.file("running"), dir.file("other")}), w.destination->uploads());
}

TEST_F(ShareWorkerTest, AnAbortDuringTheRetryPauseEndsTheRetries) {
    FakeWorker w(kShareKavex);
    w.destination->setDefaultResult(kUploadError_Network);
    QueuedFile q = makeQueuedFile(dir.path(), "q");
    std::thread aborter;
    bool abortResult = false;
    // Takes the place of the fixture's recording sleeper. It does not return before the abort has
    // reached the destination, so the abort surely falls into the pause and not after it.
    w.worker->setRetrySleeper([&](int) {
        // abortItem waits for the running transfer to end, so calling it from within the pause
        // would make the transfer wait for itself; hence a thread. The check keeps a second pause
        // from assigning over a thread not yet joined, which would terminate the program.
        if (!aborter.joinable())
            aborter = std::thread([&] { abortResult = w.worker->abortItem(q.file, true); });
        kztest::eventually([&] { return w.destination->abortCalls() > 0; });
    });
    enqueue(*w.worker, q.file);
    w.worker->startWorker();
    ASSERT_TRUE(kztest::eventually([&] { return isFinalMediaFileState(q.file->getState()); }));
    // Joined before abortResult is read, since the other thread writes that plain bool.
    aborter.join();
    EXPECT_TRUE(abortResult);
    EXPECT_EQ(kMediaFileState_Cancelled, q.file->getState());
    // One call, where a network failure would otherwise allow 6.
    EXPECT_EQ(1, w.destination->calls());
}

TEST_F(ShareWorkerTest, AFileDeletedAfterQueueingFailsWithoutTheDestination) {
    FakeWorker w(kShareFacebook);
    QueuedFile q = makeQueuedFile(dir.path(), "gone");
    enqueue(*w.worker, q.file);
    // Removed between queueing and start, so the request was accepted with the file in place and
    // the loss shows only when its turn comes.
    ASSERT_EQ(0, unlink(dir.file("gone").c_str()));
    w.worker->startWorker();
    ASSERT_TRUE(kztest::eventually([&] { return q.file->getState() == kMediaFileState_Error; }));
    EXPECT_EQ(kUploadError_FileNotFound, q.file->getError());
    EXPECT_EQ(0, w.destination->calls());
}

TEST_F(ShareWorkerTest, ARequestOfUnknownKindFailsWithInvalidParam) {
    // Declared before the worker, so it is destroyed after it and is still there for whatever the
    // worker logs while stopping.
    LogCapture log;
    FakeWorker w(kShareKavex);
    QueuedFile q = makeQueuedFile(dir.path(), "odd");
    // Built by hand to carry a kind of 7. It is handed over with postEvent and not deleted here.
    auto* request = new SharePluginItemUploadRequest;
    request->kind = 7;
    request->file = q.file;
    w.worker->postEvent(request);
    w.worker->startWorker();
    ASSERT_TRUE(kztest::eventually([&] { return q.file->getState() == kMediaFileState_Error; }));
    EXPECT_EQ(kUploadError_InvalidParam, q.file->getError());
    EXPECT_EQ(0, w.destination->calls());
    EXPECT_TRUE(w.recordedSleeps().empty());
    EXPECT_TRUE(log.contains("  [ERROR]: Invalid Request type = [7]\n"));
}

TEST_F(ShareWorkerTest, DestroyingTheWorkerStopsTheRunningTransfer) {
    FakeWorker w(kShareYouTube);
    QueuedFile running = makeQueuedFile(dir.path(), "running");
    QueuedFile queued = makeQueuedFile(dir.path(), "queued");
    w.startBlockedOnFirst({running.file, queued.file});
    // The fake still holds the first transfer open, so the destructor has to end it by itself or
    // this line would hang. The destination pointer must not be used afterwards.
    w.worker.reset();
    // Stopped: neither file is finished, and no request is kept alive (the
    // test and the item hold the files).
    EXPECT_EQ(kMediaFileState_Uploading, running.file->getState());
    EXPECT_EQ(kMediaFileState_QueuedForUpload, queued.file->getState());
    EXPECT_EQ(2, running.file.use_count());
    EXPECT_EQ(2, queued.file.use_count());
}

TEST_F(ShareWorkerTest, WithoutADestinationOperationsAnswerAndRequestsAreDropped) {
    // The factory gives no destination, so FakeWorker, which relies on one, cannot be used here.
    KXSharePluginInterface worker(kShareYouTube, [](int) { return nullptr; });
    QueuedFile q = makeQueuedFile(dir.path(), "q");
    std::shared_ptr<ShareCollection> collection;
    EXPECT_EQ(kUploadError_InvalidParam, worker.createCollection("n", "d", "t", 0, &collection));
    EXPECT_EQ(kUploadError_InvalidParam, worker.destroyCollection("id"));
    EXPECT_EQ(kUploadError_Unknown, worker.setUploadComplete(q.item));
    EXPECT_EQ(kUploadError_Unknown, worker.setUploadCompleteByZemi("z", 1));
    enqueue(worker, q.file);
    EXPECT_FALSE(worker.abortItem(q.file, false));
    worker.startWorker();
    // An empty queue is the only sign that the request was handled, because dropping it leaves the
    // file's state as it was.
    ASSERT_TRUE(kztest::eventually([&] { return worker.pendingEvents() == 0; }));
    EXPECT_EQ(kMediaFileState_QueuedForUpload, q.file->getState());
}

TEST_F(ShareWorkerTest, OnlyTheCloudWorkerAnswersWhetherASourceIsQueued) {
    FakeWorker cloud(kShareKavex), site(kShareYouTube);
    QueuedFile q = makeQueuedFile(dir.path(), "q");
    enqueue(*cloud.worker, q.file);
    enqueue(*site.worker, q.file);
    // makeQueuedFile forms the source id as "zemi-" plus the name. Neither worker is started, so
    // both requests are still queued when asked.
    EXPECT_TRUE(cloud.worker->isSourceQueued("zemi-q"));
    EXPECT_FALSE(cloud.worker->isSourceQueued("zemi-other"));
    EXPECT_FALSE(site.worker->isSourceQueued("zemi-q"));
}

}  // namespace
