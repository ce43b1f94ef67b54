// The share facade: job ids, multi-shot media of one file, the delayed resume
// on a manual clock, and the job status message.
#include <gtest/gtest.h>

#include "app-desktop/shareservice/share_service.h"
#include "share_service_fixture.h"
#include "sdk-core/messages/share.h"

using namespace kxshare;

namespace {

// A clock that moves only when told to. The function from reader() keeps a pointer to this object,
// so the clock must outlive the timer that reads it. The lock lets the timer read from another
// thread while a test advances the time.
struct ManualClock {
    std::chrono::steady_clock::time_point now{};
    std::mutex m;
    KavexTimer::Clock reader() {
        return [this] {
            std::lock_guard<std::mutex> lock(m);
            return now;
        };
    }
    void advance(int ms) {
        std::lock_guard<std::mutex> lock(m);
        now += std::chrono::milliseconds(ms);
    }
};

struct FacadeHarness : WorkerParts {
    FacadeHarness() {
        // Has to exist before the service is made, since the transcoder factory below copies the
        // pointer into the transcoder it builds.
        resumes = std::make_shared<std::atomic<int>>(0);
        // The factory of WorkerParts is copied out before it is replaced. If the new one called
        // options.transcoder instead, it would call itself without end.
        auto makeTranscoder = options.transcoder;
        options.transcoder = [this, makeTranscoder] {
            auto t = makeTranscoder();
            // The cast holds because the wrapped factory makes a FakeTranscoder. The counter is
            // shared, so it can still be read after the transcoder is gone.
            static_cast<FakeTranscoder*>(t.get())->resumeCounter = resumes;
            return t;
        };
        service = std::make_unique<ShareService>(options, clock.reader());
        quietDestinations(service->worker());
    }
    // Moves the clock on and lets the timer see it.
    void after(int ms) {
        // The time has to move before the poke, because the poke makes the timer compare its due
        // time with the clock. Advancing alone sets nothing off.
        clock.advance(ms);
        service->resumeTimer().poke();
    }

    ManualClock clock;
    std::shared_ptr<std::atomic<int>> resumes;
    // Declared last and therefore destroyed first, while the clock and the parts its options point
    // to still exist.
    std::unique_ptr<ShareService> service;
};

class ShareServiceFacadeTest : public ::testing::Test {
protected:
    kztest::TempDir dir;
};

TEST_F(ShareServiceFacadeTest, JobIdsCountUpWithTheSameAddressPart) {
    FacadeHarness h;
    // Neither file is written, so both jobs fail in preparation but stay queued, where their ids
    // can be read.
    for (const char* name : {"a", "b"})
        h.service->enqueueFileForShare(kShareKavex, ShareMediaRecord({dir.file(name)}, 0, name), "t", "", "", "", "",
                                       0, {}, 50, "");
    ASSERT_TRUE(kztest::eventually([&] { return h.service->getQueuedItemCount() == 2; }));
    auto items = h.service->worker().uploadQueue().items();
    const std::string first = items[0]->getJobId(), second = items[1]->getJobId();
    const size_t cut = first.rfind('_');
    // "ShareRequest_", sixteen hexadecimal digits of the facade's address, "_", the number.
    ASSERT_EQ(0u, first.find("ShareRequest_"));
    // The prefix is 13 characters long and the address takes 16, so the next underscore must stand
    // at position 29.
    ASSERT_EQ(13u + 16u, first.find('_', 13));
    EXPECT_EQ(std::string::npos, first.substr(13, 16).find_first_not_of("0123456789ABCDEF")) << first;
    EXPECT_EQ(first.substr(0, cut), second.substr(0, second.rfind('_')));
    // Only the step between the two numbers is checked, so the test does not depend on where the
    // count begins.
    EXPECT_EQ(std::stoull(first.substr(cut + 1)) + 1, std::stoull(second.substr(cut + 1)));
}

TEST_F(ShareServiceFacadeTest, SingleFileBurstBecomesAPhotoExceptOnYouTube) {
    // A burst of one file is turned into a photo for two of the destinations, while YouTube keeps
    // it a burst. With two files it stays a burst everywhere.
    struct Case {
        int destination;
        int files;
        int type;
    } cases[] = {{kShareKavex, 1, kMediaType_Photo},   {kShareFacebook, 1, kMediaType_Photo},
                 {kShareYouTube, 1, kMediaType_Burst}, {kShareKavex, 2, kMediaType_Burst},
                 {kShareFacebook, 2, kMediaType_Burst}, {kShareYouTube, 2, kMediaType_Burst}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.destination << " " << c.files);
        FacadeHarness h;
        // The same missing path is repeated once per file. The job cannot upload and leave the
        // queue, so its media type can be read there.
        std::vector<std::string> missing(c.files, dir.file("missing.JPG"));
        h.service->enqueueFileForShare(c.destination, ShareMediaRecord(missing, kMediaType_Burst, "zb"), "t", "", "",
                                       "", "", 0, {}, 50, "");
        ASSERT_TRUE(kztest::eventually([&] { return h.service->getQueuedItemCount() == 1; }));
        auto item = std::dynamic_pointer_cast<SingleUploadItem>(h.service->worker().uploadQueue().items()[0]);
        EXPECT_EQ(c.type, item->getMediaType());
    }
}

TEST_F(ShareServiceFacadeTest, DelayedResumeActsFiveSecondsAfterTheLastAsk) {
    FacadeHarness h;
    h.service->resumeUploads(false);
    // The second ask at 3000 moves the due time from 5000 to 8000. At 7999 nothing may have
    // happened, although the first ask would be long overdue; at 8000 the resume comes, and the
    // following ten seconds bring no second one.
    h.after(3000);
    h.service->resumeUploads(false);
    h.after(4999);
    EXPECT_EQ(0, h.resumes->load());
    h.after(1);
    EXPECT_EQ(1, h.resumes->load());
    h.after(10000);
    EXPECT_EQ(1, h.resumes->load());
    EXPECT_FALSE(h.service->resumeTimer().armed());
}

TEST_F(ShareServiceFacadeTest, PauseCancelsADelayedResumeAndImmediateResumeActsAtOnce) {
    FacadeHarness h;
    h.service->resumeUploads(false);
    h.after(4000);
    // The pause comes at 4000, one second before the resume is due. By 9000 the count must still
    // be 0.
    h.service->pauseUploads();
    h.after(5000);
    EXPECT_EQ(0, h.resumes->load());

    h.service->resumeUploads(false);
    h.service->resumeUploads(true);
    EXPECT_EQ(1, h.resumes->load());
    // The immediate resume does not disarm the delayed one asked for before it, so the transcoder
    // is resumed a second time when the five seconds are over.
    EXPECT_TRUE(h.service->resumeTimer().armed());
    h.after(5000);
    EXPECT_EQ(2, h.resumes->load());
}

TEST_F(ShareServiceFacadeTest, DestroyingTheFacadeWithAResumeArmedCallsNothingLater) {
    auto h = std::make_unique<FacadeHarness>();
    // A reference of its own keeps the counter readable after the harness has been destroyed.
    std::shared_ptr<std::atomic<int>> resumes = h->resumes;
    h->service->resumeUploads(false);
    // The clock is moved without a poke, so the resume is still armed with four seconds to go when
    // the facade is destroyed.
    h->clock.advance(1000);
    h->service.reset();
    // Passes the due time with the facade gone but the clock still alive. The count is read only
    // after the rest of the harness is gone too.
    h->clock.advance(10000);
    h.reset();
    EXPECT_EQ(0, resumes->load());
}

TEST_F(ShareServiceFacadeTest, UploadStatusOfSingleAndCollectionJobs) {
    FacadeHarness h;
    KXMessageBus::ShareService::KXMsgUploadStatus untouched;
    // An unknown job gives false and leaves the caller's message as it was, without a job id.
    EXPECT_FALSE(h.service->getUploadStatus("nobody", &untouched));
    EXPECT_FALSE(untouched.hasJobId());

    h.dest[0]->setBlocking(true);
    const std::vector<std::string> files = makeFiles(dir, "st", 2);
    h.service->enqueueCollectionForShare(kShareKavex,
                                         {ShareMediaRecord({files[0]}, 0, "z0"), ShareMediaRecord({files[1]}, 0, "z1")},
                                         "album", "", "", 0, {});
    // Holding the first upload keeps the collection in Uploading while its status is read.
    h.dest[0]->waitBlocked();
    auto collection = h.service->worker().uploadQueue().items()[0];
    auto single = std::dynamic_pointer_cast<MediaUploadCollection>(collection)->getItem(0);
    single->getMediaFiles()[0]->setBytesUploaded(7);

    KXMessageBus::ShareService::KXMsgUploadStatus status;
    ASSERT_TRUE(h.service->getUploadStatus(collection->getJobId(), &status));
    EXPECT_EQ(collection->getJobId(), status.getJobId());
    EXPECT_TRUE(status.getIsACollection());
    EXPECT_EQ(kUploadStatus_Uploading, status.getUploadStatus());
    EXPECT_EQ(7.0, status.fieldProgress().getNumerator());
    // The total comes from the files' sizes. Each file holds "bytes of " and its own path, so even
    // one of them is larger than the 7 bytes marked as done.
    EXPECT_GT(status.fieldProgress().getDenominator(), 7.0);
    // Transcode progress is given out of 100 even here, where no file of the job needs a
    // transcode.
    EXPECT_EQ(100.0, status.fieldTranscodeProgress().getDenominator());
    ASSERT_EQ(2u, status.getShareItemList().size());
    // The list follows the order of the records in the request, so index 1 is the second file with
    // zemi "z1".
    EXPECT_EQ(files[1], status.getShareItemList()[1].getFilename());
    EXPECT_EQ("z1", status.getShareItemList()[1].getZemi());
    h.dest[0]->setBlocking(false);
}

}  // namespace
