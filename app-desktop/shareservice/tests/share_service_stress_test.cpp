// Jobs enqueued, progressing, transcoded, cancelled, retried and completed
// from several threads at once; run under TSan with KZ_SANITIZE=thread.
#include <gtest/gtest.h>

#include <thread>

#include "app-desktop/shareservice/share_service.h"
#include "share_service_fixture.h"

using namespace kxshare;

namespace {

// Three threads work on one ShareService: the test thread enqueues 200 jobs, `transcoder` finishes
// the files that land in the fake transcode queue, and `control` cancels, retries, pauses and
// resumes meanwhile. Once the worker has no pending events both helper threads are stopped, and
// cancelling everything must then leave the queue empty.
TEST(ShareServiceStressTest, JobsMoveOnWhileCancelledRetriedPausedAndResumed) {
    kztest::TempDir dir;
    WorkerParts parts;
    ShareService service(parts.options, {});
    parts.quietDestinations(service.worker());
    parts.dest[0]->setPlan({{false, false}, {true, false}});
    parts.dest[0]->setProgressSteps(4);
    const std::vector<std::string> files = makeFiles(dir, "stress", 2);

    std::atomic<bool> done{false};
    std::thread transcoder([&] {
        size_t next = 0;
        while (!done) {
            std::shared_ptr<MediaFile> file;
            {
                // The list is shared with whoever enqueues, so it is read under the fake's lock.
                // `next` moves on by one per file taken, and the file is finished after the lock
                // is released.
                std::lock_guard<std::mutex> lock(parts.transcoder->m_lock);
                if (next < parts.transcoder->enqueued.size())
                    file = parts.transcoder->enqueued[next++];
            }
            if (!file) {
                std::this_thread::yield();
                continue;
            }
            if (std::shared_ptr<SingleUploadItem> item = file->getParentItem())
                file->setUploadPath(item->getFilePath(static_cast<size_t>(file->getSourceFileIndex())));
            file->setState(kMediaFileState_Transcoded, 0);
        }
    });
    std::thread control([&] {
        for (int i = 0; !done; ++i) {
            auto items = service.worker().uploadQueue().items();
            if (!items.empty()) {
                // `items` is a copy and not empty here, so the modulo is valid: with 4 items, turn
                // 6 picks index 2 and cancels that job, as 6 is a multiple of 3.
                const std::string id = items[static_cast<size_t>(i) % items.size()]->getJobId();
                if (i % 3 == 0)
                    service.cancelUpload(id);
                else
                    service.retryUpload(id);
            }
            if (i % 50 == 0) {
                service.pauseUploads();
                service.resumeUploads(i % 100 == 0);
                service.resumeUploads(true);
            }
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 200; ++i) {
        const int destination = i % 10 == 0 ? kShareFacebook : kShareKavex;
        // Priorities cycle through 50, 75 and 100 for i = 0, 1, 2.
        service.enqueueFileForShare(destination, ShareMediaRecord(files, 0, "z" + std::to_string(i)), "t", "", "",
                                    "", "", 0, {}, 50 + i % 3 * 25, "");
        if (i % 40 == 0)
            service.logItems();
    }
    ASSERT_TRUE(kztest::eventually([&] { return service.worker().pendingEvents() == 0; }, 30000));
    done = true;
    control.join();
    transcoder.join();
    service.resumeUploads(true);
    // Comes after both joins, so no retry from `control` can slip in between the cancel and the
    // count.
    service.cancelAllUploads(kShareAllDestinations);
    EXPECT_EQ(0u, service.getQueuedItemCount());
}

}  // namespace
