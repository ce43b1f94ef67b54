// The share worker against scripted destinations and a fake transcode queue:
// request order, rejection and failure codes, preparation retries, media
// metadata beside ffprobe, size estimates, pre-transcoded files, duplicates
// and the synchronous collection.
#include <gtest/gtest.h>

#include <cmath>

#include "app-desktop/shareservice/share_service_impl.h"
#include "share_service_fixture.h"
#include "testsupport/media/media_fixtures.h"

using namespace kxshare;

namespace {

// Most tests build a WorkerHarness, script its destination 0 and post requests, then follow a job
// by the statuses its JobRecorder collects and by the calls the destination counted. Posted
// requests are handled on the worker's thread, so results are polled for with `eventually` before
// they are compared. Metadata, size estimates and the synchronous collection are called directly
// and checked on return. The fixture itself only holds the folder for the media files.
class ShareServiceWorkerTest : public ::testing::Test {
protected:
    kztest::TempDir dir;
};

// The output format drops both the section wrapper and the key, which leaves the bare value; the
// line end is cut off so that the result can be compared as an exact string.
std::string ffprobeValue(const std::string& path, const std::string& entry) {
    kztest::CommandResult r = kztest::runCommand({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                                  entry, "-of", "default=nw=1:nk=1", path});
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// The harness does not start the worker, so all three requests are waiting before the first is
// taken. B goes first with priority 100; A and C share 50 and keep the order they were posted in.
TEST_F(ShareServiceWorkerTest, HigherPriorityFirstThenPostingOrder) {
    WorkerHarness h(false);
    h.worker->postEvent(singleRequest(kShareKavex, makeFiles(dir, "a", 1), "za", "A", 50));
    h.worker->postEvent(singleRequest(kShareKavex, makeFiles(dir, "b", 1), "zb", "B", 100));
    h.worker->postEvent(singleRequest(kShareKavex, makeFiles(dir, "c", 1), "zc", "C", 50));
    h.worker->start(nullptr);
    ASSERT_TRUE(kztest::eventually([&] { return h.dest[0]->preparedJobs().size() == 3; }));
    EXPECT_EQ((std::vector<std::string>{"B", "A", "C"}), h.dest[0]->preparedJobs());
}

TEST_F(ShareServiceWorkerTest, RejectionsAndMediaFailures) {
    const std::string text = dir.file("notes.txt");
    kztest::writeFile(text, "no identifier can be made of this");
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string zemi;
        int error;
        // Whether the job can still be found by its id after the error. A request with neither
        // file nor zemi leaves no item behind, while the other two stay in the queue as failed
        // jobs.
        bool staysQueued;
    } cases[] = {
        {"no file name and no zemi", {}, "", kUploadError_MissingFilename, false},
        {"zemi cannot be computed", {text}, "", kUploadError_ZEMI, true},
        {"missing file", {dir.file("gone.JPG")}, "zgone", kUploadError_FileNotFound, true},
    };
    WorkerHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        JobRecorder job;
        h.worker->postEvent(singleRequest(kShareKavex, c.files, c.zemi, c.name, 50, job.callbacks));
        ASSERT_TRUE(kztest::eventually([&] { return job.saw(kUploadStatus_Error, c.error); }));
        EXPECT_EQ(c.staysQueued, h.worker->findUploadItem(c.name) != nullptr);
    }
    // Counted over all three cases, as they share one harness: each of these errors is found
    // before the destination is asked to prepare anything.
    EXPECT_EQ(0, h.dest[0]->prepareCalls());
}

// A pause request raised while the worker waits between two attempts ends
// the asking.
TEST_F(ShareServiceWorkerTest, PreparationRetriesRulesCodesUnlessPaused) {
    struct Case {
        // What the destination returns to successive prepare calls, 0 being success. Waits fall
        // between attempts, so four 29s and a 0 make 5 calls and 4 sleeps. A fifth 29 ends the job
        // with an error, and 11 is not tried again at all.
        std::vector<int> answers;
        bool pauseInWait;
        int calls;
        int sleeps;
        int error;
    } cases[] = {
        {{29, 29, 29, 29, 0}, false, 5, 4, 0},
        {{29, 29, 29, 29, 29}, false, 5, 4, kUploadError_MissingVelmoRules},
        {{30, 30, 0}, true, 2, 1, kUploadError_VelmoRulesError},
        {{11}, false, 1, 0, kUploadError_Upload},
    };
    for (const Case& c : cases) {
        // Only the pause case starts the worker's thread; the others process the item on the
        // test's own thread.
        WorkerHarness h(c.pauseInWait);
        h.dest[0]->scriptPrepare(c.answers);
        JobRecorder job;
        std::unique_ptr<SingleItemShareRequest> request(
            singleRequest(kShareKavex, makeFiles(dir, "p", 1), "zp", "P", 50, job.callbacks));
        if (c.pauseInWait) {
            // On the worker's own thread, as a request runs there.
            h.onSleep = [&h] { h.worker->pause(true); };
            // The worker takes ownership of a posted request, hence the release; in the other
            // branch the unique_ptr frees it.
            h.worker->postEvent(request.release());
            ASSERT_TRUE(kztest::eventually([&] { return job.last().first == int(kUploadStatus_Error); }));
        } else {
            // The worker's steps done by hand: make the item, queue it, process it. The call
            // returns when preparation is over, so the checks below need no waiting.
            std::shared_ptr<UploadItem> item = h.worker->createUploadItemFromRequest(*request);
            h.worker->uploadQueue().push(item);
            h.worker->processUploadItem(item, {});
        }
        EXPECT_EQ(c.calls, h.dest[0]->prepareCalls());
        // Count first, then value: 4 sleeps means {500, 500, 500, 500}, and 0 means an empty list.
        EXPECT_EQ(std::vector<int>(c.sleeps, 500), h.recordedSleeps());
        if (c.error) {
            EXPECT_EQ(std::make_pair(int(kUploadStatus_Error), c.error), job.last());
        } else {
            EXPECT_TRUE(job.saw(kUploadStatus_Queued));
        }
    }
}

TEST_F(ShareServiceWorkerTest, VideoMetadataMatchesFfprobe) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe"))
        return kztest::reportMissingTool("ffmpeg/ffprobe");
    const std::string ntsc = dir.file("ntsc.mp4");
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=352x288:r=30000/1001:d=2", "-c:v", "libx264",
                                       "-pix_fmt", "yuv420p", ntsc}));
    const std::string camera = kzmedia::cameraClip(2.0);
    for (const std::string& path : {ntsc, camera}) {
        SCOPED_TRACE(path);
        int w = 0, h = 0, bitRate = 0, rate = 30000, scale = 1001;
        ASSERT_EQ(0, getMediaMetadata(kMediaType_Video, path, &w, &h, &bitRate, &rate, &scale));
        EXPECT_EQ(ffprobeValue(path, "stream=width"), std::to_string(w));
        EXPECT_EQ(ffprobeValue(path, "stream=height"), std::to_string(h));
        // The rate is compared as a fraction, since 30000/1001 has no exact decimal form.
        EXPECT_EQ(ffprobeValue(path, "stream=r_frame_rate"), std::to_string(rate) + "/" + std::to_string(scale));
        const double duration = std::stod(ffprobeValue(path, "stream=duration"));
        const double size = std::stod(kztest::runCommand({"stat", "-c", "%s", path}).output);
        // The size counts in whole thousands of bytes: 1,234,567 bytes over 2 s give 1234 * 8 / 2
        // * 1000 = 4,936,000 b/s. The comparison allows 1 % either way.
        const double expected = std::floor(size / 1000) * 8 / duration * 1000;
        EXPECT_NEAR(expected, bitRate, expected * 0.01);
    }
    int w = 0, h = 0, bitRate = 0, rate = 1, scale = 1;
    EXPECT_EQ(kUploadError_ProcessUploadError,
              getMediaMetadata(kMediaType_Video, dir.file("none.mp4"), &w, &h, &bitRate, &rate, &scale));
    const std::string jpeg = dir.file("still.jpg");
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=640x360", "-frames:v", "1", jpeg}));
    ASSERT_EQ(0, getMediaMetadata(kMediaType_Photo, jpeg, &w, &h, &bitRate, &rate, &scale));
    EXPECT_EQ(std::make_pair(640, 360), std::make_pair(w, h));
}

TEST_F(ShareServiceWorkerTest, UploadSizeEstimates) {
    auto image = std::make_shared<MediaFile>(kDerivativeType_Image, 1920, 1080, 0, "1080p");
    // 1920 * 1080 = 2,073,600 pixels at 0.3 bytes each; an image needs neither a bit rate nor a
    // parent item.
    EXPECT_EQ(622080u, estimateUploadSize(image));
    if (!kztest::haveProgram("ffmpeg"))
        return kztest::reportMissingTool("ffmpeg");
    const std::string clip = dir.file("long.mp4");
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=10:d=60.9", "-c:v", "libx264",
                                       "-preset", "ultrafast", "-pix_fmt", "yuv420p", clip}));
    auto item = std::make_shared<SimpleUploadItem>(kShareYouTube, "t", "", "", "", 0,
                                                   ShareMediaRecord({clip}, kMediaType_Video, "z"));
    auto video = std::make_shared<MediaFile>(kDerivativeType_Video, 1280, 720, 10000000, "720p");
    // The MediaFile was given no path, so the clip's length can reach the estimate only through
    // the item it is added to.
    item->addMediaFile(video);
    // Whole seconds count, plus a tenth on top: 60 s of the 60.9 at 10,000,000 b/s are 75,000,000
    // bytes, and 1.1 times that is 82,500,000.
    EXPECT_EQ(82500000u, estimateUploadSize(video));
    // Same size and bit rate as the 720p file, so the label "source" alone makes the estimate the
    // clip's real size on disk.
    auto source = std::make_shared<MediaFile>(kDerivativeType_Video, 1280, 720, 10000000, "source");
    item->addMediaFile(source);
    EXPECT_EQ(std::stoull(kztest::runCommand({"stat", "-c", "%s", clip}).output), estimateUploadSize(source));
}

TEST_F(ShareServiceWorkerTest, PreTranscodedFilesOnlyForSingleVideosUnderTheLimit) {
    if (!kztest::haveProgram("ffmpeg"))
        return kztest::reportMissingTool("ffmpeg");
    const std::string source = dir.file("source.mp4");
    const std::string light = dir.file("light.mp4");
    const std::string heavy = dir.file("heavy.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(source, 1.0, 320, 240, 30, false));
    ASSERT_TRUE(kztest::makeTestMp4(light, 1.0, 256, 144, 30, false));
    // Lossless noise: far above 31,457,280 b/s.
    ASSERT_TRUE(kzmedia::ffmpeg({"-f", "lavfi", "-i", "nullsrc=s=640x480:r=10:d=1,geq=random(1)*255:128:128",
                                       "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p", heavy}));
    // The light file is used for a single video but not within a collection, and the heavy one is
    // turned down for its bit rate.
    struct Case {
        const char* name;
        std::string preTranscoded;
        bool collection;
        bool used;
    } cases[] = {{"light", light, false, true}, {"heavy", heavy, false, false}, {"collection", light, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WorkerHarness h;
        h.dest[0]->setPlan({{true, false, true}});
        // Holds an upload inside the destination, so that the used case can be examined while it
        // is still under way.
        h.dest[0]->setBlocking(true);
        ShareMediaRecord record({source}, kMediaType_Video, "zsrc", "", {c.preTranscoded});
        if (c.collection)
            h.worker->postEvent(new CollectionShareRequest(kShareKavex, {record}, "t", 0, c.name, {}));
        else
            h.worker->postEvent(new SingleItemShareRequest(kShareKavex, record, "t", "", "", "", "", 0, 50, c.name,
                                                           {}, ""));
        if (c.used) {
            h.dest[0]->waitBlocked();
            EXPECT_EQ(std::vector<std::string>{light}, h.dest[0]->uploads());
            EXPECT_EQ(0u, h.transcoder->enqueuedCount());
            h.dest[0]->setBlocking(false);
        } else {
            // When the offered file is not used, the source goes to the transcode queue instead,
            // as one ordinary file.
            ASSERT_TRUE(kztest::eventually([&] { return h.transcoder->enqueuedCount() == 1; }));
            EXPECT_FALSE(h.transcoder->enqueued[0]->isPreTranscoded());
        }
    }
}

// With the file marked to be skipped, the job reaches Uploaded without an upload call, yet the
// destination is still told once that it is complete, and the job leaves the queue.
TEST_F(ShareServiceWorkerTest, SkipMarkedFileIsUploadedAtOnce) {
    WorkerHarness h;
    JobRecorder job;
    h.dest[0]->setPlan({{false, true}});
    h.worker->postEvent(singleRequest(kShareKavex, makeFiles(dir, "s", 1), "zs", "S", 50, job.callbacks));
    ASSERT_TRUE(kztest::eventually([&] { return job.saw(kUploadStatus_Uploaded); }));
    EXPECT_EQ(0, h.dest[0]->calls());
    EXPECT_EQ(1, h.dest[0]->completeCalls());
    EXPECT_EQ(0u, h.worker->queuedItemCount());
}

TEST_F(ShareServiceWorkerTest, HigherPriorityCloudDuplicateCancelsOnlyAnIdleOlderJob) {
    // The state the older job is brought to before its duplicate arrives. Failed comes from a
    // scripted prepare error, QueuedAtCloud from pausing the destination interface, and
    // Transcoding from the fake transcoder naming the job's zemi as its current one.
    enum Older { Failed, QueuedAtCloud, Transcoding };
    for (Older older : {Failed, QueuedAtCloud, Transcoding}) {
        SCOPED_TRACE(older);
        WorkerHarness h;
        h.worker->setCredentials(kShareKavex, "user", "a", "r", false);
        const std::vector<std::string> files = makeFiles(dir, "dup", 1);
        if (older == Failed)
            h.dest[0]->scriptPrepare({kUploadError_Upload});
        if (older == QueuedAtCloud)
            h.worker->destinationInterface(0)->pauseUploads();
        if (older == Transcoding) {
            h.dest[0]->setPlan({{true, false}});
            h.transcoder->current = "zdup";
        }
        JobRecorder first;
        h.worker->postEvent(singleRequest(kShareKavex, files, "zdup", "old", 50, first.callbacks));
        // The older job must have reported a status before the duplicate is posted; otherwise the
        // two could meet before it has reached the state under test.
        ASSERT_TRUE(kztest::eventually([&] { return first.any(); }));
        // Keeps the new job from completing, since a completed job leaves the queue and could no
        // longer be found by its id.
        h.dest[0]->setBlocking(true);
        h.worker->postEvent(singleRequest(kShareKavex, files, "zdup", "new", 100));
        ASSERT_TRUE(kztest::eventually([&] { return h.worker->findUploadItem("new") != nullptr; }));
        // Read without waiting, so this relies on the older job being cancelled before the new one
        // can be found. Only the failed job goes; a queued or transcoding one keeps its place
        // beside the duplicate.
        EXPECT_EQ(older == Failed, first.saw(kUploadStatus_Cancelled));
        EXPECT_EQ(older == Failed, h.worker->findUploadItem("old") == nullptr);
        h.dest[0]->setBlocking(false);
        h.worker->destinationInterface(0)->resumeUploads();
    }
}

TEST_F(ShareServiceWorkerTest, SynchronousCollectionCreation) {
    WorkerHarness h;
    const std::vector<ShareMediaRecord> records = {ShareMediaRecord(makeFiles(dir, "c", 1), 0, "zc")};
    // Starts with a value so that the check below proves a refused call empties it.
    std::string url = "stale";
    EXPECT_EQ(kUploadError_InvalidParam, h.worker->createCollection(kShareYouTube, records, "album", &url));
    EXPECT_EQ("", url);

    // The first two codes are each followed by a 500 wait, and the third attempt succeeds: two
    // sleeps in all.
    h.dest[0]->scriptCollection({kUploadError_Unknown, kUploadError_AccessTokenUnset, 0});
    EXPECT_EQ(0, h.worker->createCollection(kShareKavex, records, "album", &url));
    EXPECT_EQ("https://cloud.example/c/album", url);
    EXPECT_EQ((std::vector<int>{500, 500}), h.recordedSleeps());

    h.dest[0]->scriptCollection({22, 22, 22, 22, 22});
    EXPECT_EQ(22, h.worker->createCollection(kShareKavex, records, "album", &url));
    EXPECT_EQ("", url);
    // The harness keeps its record across calls, so 2 is still the count from the call before.
    EXPECT_EQ(2u, h.recordedSleeps().size());  // others are tried again at once
    // The collection is made within the call itself and leaves no job in the queue, whether it
    // succeeds or fails.
    EXPECT_EQ(0u, h.worker->queuedItemCount());
}

}  // namespace
