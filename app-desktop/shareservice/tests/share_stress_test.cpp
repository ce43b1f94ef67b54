// Shared items under load: uploads with progress, aborts, pauses, state changes
// and completion on four threads at once against two fake destinations. Run
// under ThreadSanitizer this is the check that items, media files and the
// destination workers share their state soundly.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_queue.h"
#include "share_worker_fixture.h"

using namespace kxshare;

namespace {

// Four test threads enqueue, abort, read and complete the same fifteen files while two workers
// upload them to scripted destinations. The job list is filled before a thread starts and is not
// changed afterwards, so the threads walk it without a lock; the files, items, queue and workers
// behind it are what they contend for. Once the threads have joined, the test waits for every file
// to reach a final state, then drops the workers and the queue and counts the references left on
// the files.
struct StressJob {
    std::shared_ptr<MediaFile> file;
    std::shared_ptr<SingleUploadItem> member;
    std::shared_ptr<ShareCollection> collection;  // set for collection members
    int worker;
};

TEST(ShareStress, SharedItemsStaySoundUnderFourThreads) {
    kztest::TempDir dir;
    FakeWorker workers[2] = {FakeWorker(kShareKavex), FakeWorker(kShareYouTube)};
    for (FakeWorker& w : workers) {
        w.destination->setProgressSteps(4);
        w.destination->setDelay(std::chrono::milliseconds(1));
        // Zeros and errors are mixed, so files can end in different final states; the wait near
        // the end accepts any of them, not just success.
        w.destination->script({kUploadError_Network, 0, kUploadError_Canceled, 0, kUploadError_ZEMI});
    }
    // Atomic because reports are raised from more than one thread: the reader below calls
    // reportUploadProgress itself while uploads run.
    std::atomic<int> statusReports{0}, progressReports{0};
    GlobalCallerCallType_uint32_uint32_string status([&](uint32_t, uint32_t, const std::string&) { ++statusReports; });
    GlobalCallerCallType_double_double_string progress([&](double, double, const std::string&) { ++progressReports; });
    UploadCallbacks callbacks;
    callbacks.status = &status;
    callbacks.progress = &progress;

    UploadQueue queue;
    std::vector<StressJob> jobs;
    for (int c = 0; c < 3; ++c) {
        auto collection = std::make_shared<MediaUploadCollection>(c % 2, "c", 0, "", "");
        collection->setCallbacks(callbacks);
        collection->setJobId("collection-" + std::to_string(c));
        auto shareCollection = std::make_shared<ShareCollection>("c", "", "");
        queue.push(collection);
        for (int m = 0; m < 3; ++m) {
            // Members get priorities 50, 51 and 52, and the destination index matches the worker
            // stored in the job.
            QueuedFile q = makeQueuedFile(dir.path(), "c" + std::to_string(c) + "m" + std::to_string(m), 50 + m,
                                          c % 2);
            collection->addItem(q.item);
            jobs.push_back({q.file, q.item, shareCollection, c % 2});
        }
    }
    for (int s = 0; s < 6; ++s) {
        // Priorities run from 40 to 90 in tens, so single files fall on both sides of the
        // collection members.
        QueuedFile q = makeQueuedFile(dir.path(), "s" + std::to_string(s), 40 + 10 * s, s % 2);
        q.item->setCallbacks(callbacks);
        q.item->setJobId("single-" + std::to_string(s));
        queue.push(q.item);
        jobs.push_back({q.file, q.item, nullptr, s % 2});
    }
    for (StressJob& j : jobs) {
        // The reader divides by this same size: 524288 bytes uploaded gives 50 percent.
        j.file->setFileSize(1 << 20);
        j.file->setCallbacks(callbacks);
    }
    for (FakeWorker& w : workers)
        w.worker->startWorker();

    std::atomic<bool> done{false};
    std::thread enqueuer([&] {
        for (StressJob& j : jobs) {
            if (j.collection)
                workers[j.worker].worker->enqueueUploadToCollection(j.collection, j.file);
            else
                enqueue(*workers[j.worker].worker, j.file);
        }
    });
    std::thread canceller([&] {
        // Picks jobs 0, 3, 6, 9 and 12: the first member of each collection and two single files.
        // An abort may come before its file is enqueued, so the item is marked cancelled only when
        // abortItem reports success.
        for (size_t i = 0; i < jobs.size(); i += 3)
            if (workers[jobs[i].worker].worker->abortItem(jobs[i].file, false))
                jobs[i].member->setState(kUploadStatus_Cancelled, 0);
    });
    std::thread reader([&] {
        while (!done) {
            for (const auto& item : queue.items()) {
                uint64_t up = 0, total = 0;
                item->getByteCounts(&up, &total);
                item->reportUploadProgress(up, total);
                item->getTranscodeProgress();
                item->isUploadComplete();
                for (const auto& f : item->getMediaFiles())
                    f->setTranscodeProgress(f->getBytesUploaded() * 100.0 / (1 << 20));
            }
            // The answers are dropped; the lookups are here to run against take() and the
            // enqueuing thread.
            queue.findCloudItem("zemi-s0", "");
            workers[0].worker->isSourceQueued("zemi-c0m0");
        }
    });
    std::thread completer([&] {
        for (int round = 0; round < 10; ++round) {
            workers[1].worker->pauseUploads();
            workers[1].worker->resumeUploads();
            for (StressJob& j : jobs) {
                // Read once, so both comparisons judge the same state even if the worker moves the
                // file on meanwhile.
                const int state = j.file->getState();
                if (state == kMediaFileState_Uploading)
                    j.member->setState(kUploadStatus_Uploading, 0);
                else if (state == kMediaFileState_Uploaded)
                    j.member->setState(kUploadStatus_Uploaded, 0);
            }
            for (const auto& item : queue.items())
                if (item->isUploadComplete() && !item->getMediaFiles().empty())
                    queue.take(item.get());
        }
    });
    enqueuer.join();
    canceller.join();
    completer.join();
    // Set after the other three have ended, so the reader overlaps their whole run; joining it
    // before this would never return.
    done = true;
    reader.join();

    for (FakeWorker& w : workers)
        w.worker->resumeUploads();
    ASSERT_TRUE(kztest::eventually(
        [&] {
            for (const StressJob& j : jobs)
                if (!isFinalMediaFileState(j.file->getState()))
                    return false;
            return true;
        },
        20000));
    // Workers go first and the queue second, each giving up what it still holds, so that the count
    // of 2 below means the job's own pointer and the item's.
    for (FakeWorker& w : workers)
        w.worker.reset();
    queue.clear();
    EXPECT_GT(statusReports.load(), 0);
    EXPECT_GT(progressReports.load(), 0);
    // Nothing but the jobs and their items still holds the files.
    for (const StressJob& j : jobs)
        EXPECT_EQ(2, j.file.use_count());
}

}  // namespace
