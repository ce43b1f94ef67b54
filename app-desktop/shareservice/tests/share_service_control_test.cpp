// The item callbacks and the worker's control operations against scripted
// destinations: progress throttling and speed lines, the hand-over of
// transcoded files, errors, completion, cancel, cancel-all, retry, pause and
// resume, and the item log.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app-desktop/shareservice/share_service_callbacks.h"
#include "engine/gil/gil_timer.h"
#include "share_service_fixture.h"
#include "testsupport/log_capture.h"

using namespace kxshare;

namespace {

// Each test builds its own WorkerHarness as a local, so the worker is stopped before the fixture's
// temp directory goes away. Only the directory and the hand-made job of photoOfAJob live in the
// fixture itself.
class ShareServiceControlTest : public ::testing::Test {
protected:
    // A prepared single job of count files at the cloud, in the queue.
    std::shared_ptr<SingleUploadItem> queuedJob(WorkerHarness& h, const std::string& jobId, int count,
                                                JobRecorder* job = nullptr) {
        // Job "tx" with count 1 becomes zemi "ztx" over the file tx_0.JPG. Without a recorder the
        // job gets empty callbacks, and its reports go nowhere.
        h.worker->postEvent(
            singleRequest(kShareKavex, makeFiles(dir, jobId, count), "z" + jobId, jobId, 50,
                          job ? job->callbacks : UploadCallbacks()));
        std::shared_ptr<UploadItem> item;
        // Finding the item is not enough: its files are filled in by the destination's preparation
        // on the worker's side. Callers index getMediaFiles() straight after this returns, so the
        // wait also asks for all count files.
        EXPECT_TRUE(kztest::eventually([&] {
            item = h.worker->findUploadItem(jobId);
            return item && item->getMediaFiles().size() == static_cast<size_t>(count);
        }));
        // EXPECT_TRUE only records the failure and goes on, and an ASSERT cannot be used in a
        // function that returns a value. Throwing ends the test before a caller dereferences a
        // null item.
        if (!item)
            throw std::runtime_error("job " + jobId + " is not queued");
        return std::dynamic_pointer_cast<SingleUploadItem>(item);
    }
    // A 100-byte photo of a cloud job that reports to job (the job is kept here).
    std::shared_ptr<MediaFile> photoOfAJob(JobRecorder& job) {
        m_item = std::make_shared<KavexUploadItem>(kShareKavex, "t", "", "", "", "", 0,
                                                   ShareMediaRecord({dir.file("x.JPG")}, 0, "z"));
        m_item->setCallbacks(job.callbacks);
        auto file = std::make_shared<MediaFile>(kDerivativeType_Image, 10, 10, 0, "source");
        m_item->addMediaFile(file);
        // With a size of 100 the number of bytes done is also the percentage, so the steps in the
        // progress tests can be read as percents.
        file->setFileSize(100);
        return file;
    }

    kztest::TempDir dir;
    std::shared_ptr<KavexUploadItem> m_item;
};

// Keeps the log order, so callers can index the result to check the first, second or last matching
// line.
std::vector<std::string> matching(const LogCapture& log, const std::string& text) {
    std::vector<std::string> out;
    for (const auto& m : log.messages())
        if (m.find(text) != std::string::npos)
            out.push_back(m);
    return out;
}

TEST_F(ShareServiceControlTest, ProgressIsThrottledToEvenPercentagesFallsAndCompletion) {
    WorkerHarness h;
    JobRecorder job;
    std::shared_ptr<MediaFile> file = photoOfAJob(job);
    ShareServiceCallbacks::ItemProgressCallback progress(file, h.worker.get());
    // The odd values 1, 3 and 13 stay silent, but 11 is reported because it falls back from 40.
    // The first 100 is reported as completion and the repeated one is not. That makes six reports
    // from ten steps.
    struct Step {
        double done;
        bool reported;
    } steps[] = {{1, false}, {2, true}, {3, false}, {4, true}, {40, true}, {11, true},
                 {12, true}, {13, false}, {100, true}, {100, false}};
    size_t reports = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.done);
        // The file's own byte count and the callback's argument carry the same number, so the
        // expected pair (done, 100) holds whichever of the two the report is built from.
        file->setBytesUploaded(static_cast<uint64_t>(s.done));
        progress.invoke(s.done, 100, "");
        if (s.reported)
            ++reports;
        // Counting after each step ties a missing or surplus report to the step that caused it.
        // Being an ASSERT, it also keeps back() below from being reached on an empty list.
        ASSERT_EQ(reports, job.progressReports().size());
        if (s.reported) {
            EXPECT_EQ(std::make_pair(s.done, 100.0), job.progressReports().back());
        }
    }
}

// The item callbacks are call objects of the share records: a copy of a
// record holds progress objects of the same kind, each with its own throttle.
TEST_F(ShareServiceControlTest, ACopiedProgressCallbackThrottlesOnItsOwn) {
    WorkerHarness h;
    JobRecorder job;
    std::shared_ptr<MediaFile> file = photoOfAJob(job);
    ShareServiceCallbacks::ItemProgressCallback progress(file, h.worker.get());
    UploadCallbacks record;
    record.progress = &progress;
    // The copy has to hold an object of its own with the full dynamic type. Had copying kept only
    // the base part, the cast below would give null.
    const UploadCallbacks copy(record);
    ASSERT_NE(nullptr, dynamic_cast<ShareServiceCallbacks::ItemProgressCallback*>(copy.progress));
    file->setBytesUploaded(2);
    (*copy.progress)(2, 100, "");
    EXPECT_EQ(1u, job.progressReports().size());
    file->setBytesUploaded(4);
    // The copy has reported 2 % so far and the original nothing. Both now report 4 %, which makes
    // 1 + 1 + 1 = 3. With a shared throttle the second 4 % would be swallowed as a repeat and the
    // count would stop at 2.
    progress.invoke(4, 100, "");
    (*copy.progress)(4, 100, "");
    EXPECT_EQ(3u, job.progressReports().size()) << "the copy's 2 % held back the original, or the original's 4 % the copy";
}

TEST_F(ShareServiceControlTest, SpeedLinesAfterTwoMebibytesAndAtCompletion) {
    WorkerHarness h;
    LogCapture log;
    // The job is made by hand and never posted, and the clip need not exist on disk. The local
    // pointer keeps the file's parent alive while the callback looks up the name for the log line.
    auto item = std::make_shared<KavexUploadItem>(kShareKavex, "t", "", "", "", "", 0,
                                                  ShareMediaRecord({"C:\\clips\\GOPR0001.MP4"}, 1, "z"));
    auto file = std::make_shared<MediaFile>(kDerivativeType_Video, 10, 10, 0, "720p");
    item->addMediaFile(file);
    const double total = 10000000;
    ShareServiceCallbacks::ItemProgressCallback progress(file, h.worker.get());
    // Two mebibytes are 2,097,152 bytes, so the step at 2,000,000 must still be silent and
    // 3,200,000 gives the first line. At 4,000,000 only 800,000 have been added since, at
    // 6,000,000 it is 2,800,000, and the last step completes the file.
    for (double done : {0.0, 1000000.0, 2000000.0, 3200000.0, 4000000.0, 6000000.0, total})
        progress.reportProgress(done, total);
    const auto lines = matching(log, "Upload speed");
    ASSERT_EQ(3u, lines.size());  // after 3.2 MB, 6 MB (2.8 more), completion
    EXPECT_EQ(0u, lines[0].find("KAVEX Upload speed = "));
    EXPECT_NE(std::string::npos, lines[0].find(" Mbps, file = [GOPR0001.MP4] label = [720p]"));
}

TEST_F(ShareServiceControlTest, TranscodedFileIsQueuedWithItsTextsOrIntoItsCollection) {
    WorkerHarness h;
    // The plan sends the file to the fake transcoder, which never finishes anything by itself. The
    // test plays that part below: it writes the output, sets the upload path and then moves the
    // state.
    h.dest[0]->setPlan({{true, false}});
    h.dest[0]->setBlocking(true);
    std::shared_ptr<SingleUploadItem> item = queuedJob(h, "tx", 1);
    ASSERT_TRUE(kztest::eventually([&] { return h.transcoder->enqueuedCount() == 1; }));
    std::shared_ptr<MediaFile> file = item->getMediaFiles()[0];
    kztest::writeFile(dir.file("tx_out.mp4"), "transcoded");
    file->setUploadPath(dir.file("tx_out.mp4"));
    // The change of state is what hands the file over for upload, so the upload path has to be set
    // before it. In the other order the upload could start from the wrong path.
    file->setState(kMediaFileState_Transcoded, 0);
    // The upload is held in the destination, so the list of uploaded paths can be compared while
    // the job is still there.
    h.dest[0]->waitBlocked();
    EXPECT_EQ(std::vector<std::string>{dir.file("tx_out.mp4")}, h.dest[0]->uploads());
    h.dest[0]->setBlocking(false);
    ASSERT_TRUE(kztest::eventually([&] { return h.worker->queuedItemCount() == 0; }));

    JobRecorder job;
    h.worker->postEvent(new CollectionShareRequest(
        kShareKavex, {ShareMediaRecord(makeFiles(dir, "m1", 1), 0, "zm1"), ShareMediaRecord(makeFiles(dir, "m2", 1), 0, "zm2")},
        "album", 0, "col", job.callbacks));
    // The count goes on from the first job: one file there plus one for each of the two members.
    // Plan entries go by file index within a member, so the single entry set above covers both
    // members' only file.
    ASSERT_TRUE(kztest::eventually([&] { return h.transcoder->enqueuedCount() == 3; }));
    for (size_t i = 1; i < 3; ++i) {
        std::shared_ptr<MediaFile> member = h.transcoder->enqueued[i];
        ASSERT_EQ(dir.file(i == 1 ? "m1_0.JPG" : "m2_0.JPG"), member->getParentItem()->getFilePath(0));
        // The source file serves as the transcoded result, so no further output has to be written.
        member->setUploadPath(member->getParentItem()->getFilePath(0));
        member->setState(kMediaFileState_Transcoded, 0);
    }
    // The last file of the last member takes the whole job out.
    ASSERT_TRUE(kztest::eventually([&] { return h.worker->findUploadItem("col") == nullptr; }));
    EXPECT_TRUE(job.saw(kUploadStatus_Uploaded));
    // Both members share one collection, so the creation must not be repeated when the second
    // member's file arrives.
    EXPECT_EQ(1, h.dest[0]->collectionCalls());
}

TEST_F(ShareServiceControlTest, FileErrorsAbortTheRestOfTheJob) {
    WorkerHarness h;
    // All three files are held by the transcoder in Queued, so no upload can change a state while
    // the test works through the errors.
    h.dest[0]->setPlan({{true, false}, {true, false}, {true, false}});
    JobRecorder job;
    std::shared_ptr<SingleUploadItem> item = queuedJob(h, "err", 3, &job);
    ASSERT_TRUE(kztest::eventually([&] { return h.transcoder->enqueuedCount() == 3; }));
    MediaFileList files = item->getMediaFiles();
    // A file error with the code Canceled is not treated as a failure of the job: the other files
    // and the job itself stay Queued. The checks follow without a wait, so they rely on the
    // callbacks having run when setState returns.
    files[1]->setState(kMediaFileState_Error, kUploadError_Canceled);
    EXPECT_EQ(kMediaFileState_Queued, files[0]->getState());
    EXPECT_EQ(kUploadStatus_Queued, item->getState());
    files[1]->setState(kMediaFileState_Error, kUploadError_TranscodeError);
    EXPECT_EQ(kMediaFileState_Cancelled, files[0]->getState());
    EXPECT_EQ(kMediaFileState_Cancelled, files[2]->getState());
    // The last report must carry the code of the file that failed. The cancelling of its two
    // siblings may not overwrite it with a report of their own.
    EXPECT_EQ(std::make_pair(int(kUploadStatus_Error), int(kUploadError_TranscodeError)), job.last());
    // A failed job stays in the queue, which is what lets a later retry find it by its id.
    EXPECT_NE(nullptr, h.worker->findUploadItem("err"));
}

TEST_F(ShareServiceControlTest, RefusedCompletionLeavesTheJobInErrorUntilRetried) {
    WorkerHarness h;
    // Five refusals use up one whole round of attempts. The script is then empty and answers 0, so
    // the sixth call, made by the retry, is accepted.
    h.dest[0]->scriptComplete({12, 12, 12, 12, 12});
    JobRecorder job;
    queuedJob(h, "done", 1, &job);
    ASSERT_TRUE(kztest::eventually([&] { return job.saw(kUploadStatus_Error, 12); }));
    EXPECT_EQ(5, h.dest[0]->completeCalls());
    // Five attempts have four waits between them and none after the last one.
    EXPECT_EQ(std::vector<int>(4, 500), h.recordedSleeps());
    EXPECT_NE(nullptr, h.worker->findUploadItem("done"));

    // The retry confirms again and uploads nothing more.
    EXPECT_TRUE(h.worker->retryUpload("done"));
    // These values are read without waiting, so the confirmation has to take place inside
    // retryUpload. The upload count stays at the 1 from the first run.
    EXPECT_EQ(6, h.dest[0]->completeCalls());
    EXPECT_EQ(1, h.dest[0]->calls());
    EXPECT_EQ(nullptr, h.worker->findUploadItem("done"));
    EXPECT_EQ(std::make_pair(int(kUploadStatus_Uploaded), 0), job.last());
}

TEST_F(ShareServiceControlTest, UnknownStateOnlyTraces) {
    WorkerHarness h;
    h.dest[0]->setPlan({{true, false}});  // held by the transcoder
    std::shared_ptr<SingleUploadItem> item = queuedJob(h, "s9", 1);
    ASSERT_TRUE(kztest::eventually([&] { return h.transcoder->enqueuedCount() == 1; }));
    h.worker->pause(false);  // the worker has left the request and logs no more
    LogCapture log;
    ShareServiceCallbacks::ItemStatusCallback status(item->getMediaFiles()[0], h.worker.get());
    // The callback has no action for state 9. The exact list below proves that it neither logged
    // anything else nor failed; any other line written meanwhile would break the comparison, hence
    // the held file and the paused worker.
    status.invoke(9, 0, "");
    EXPECT_EQ((std::vector<std::string>{"ShareServiceCallbacks::ItemStatusCallback::reportStatus Enter",
                                        "ShareServiceCallbacks::ItemStatusCallback::reportStatus Exit"}),
              log.messages());
}

TEST_F(ShareServiceControlTest, CancelPendingRequestRemovesOnlyIt) {
    WorkerHarness h;
    // Pausing before the first post keeps all three requests in the pending list, so the cancel
    // meets a request and not yet an item.
    h.worker->pause(false);
    for (const char* id : {"p1", "p2", "p3"})
        h.worker->postEvent(singleRequest(kShareKavex, makeFiles(dir, id, 1), std::string("z") + id, id));
    // Of three pending requests two remain, and p3 must never reach the destination's preparation.
    // An unknown id is answered with false and changes nothing.
    EXPECT_TRUE(h.worker->cancelUpload("p3"));
    EXPECT_FALSE(h.worker->cancelUpload("nobody"));
    EXPECT_EQ(2, h.worker->pendingEvents());
    h.worker->resume();
    ASSERT_TRUE(kztest::eventually([&] { return h.dest[0]->preparedJobs().size() == 2; }));
    EXPECT_EQ((std::vector<std::string>{"p1", "p2"}), h.dest[0]->preparedJobs());
}

TEST_F(ShareServiceControlTest, CancelRunningJobAbortsCancelsAndRemovesIt) {
    WorkerHarness h;
    // Uploaded at once, uploading (held), held by the transcoder in Queued.
    h.dest[0]->setPlan({{false, true}, {false, false}, {true, false}});
    h.dest[0]->setBlocking(true);
    JobRecorder job;
    std::shared_ptr<SingleUploadItem> item = queuedJob(h, "three", 3, &job);
    // Once the second file is held in its upload, the first has been passed over and the third
    // handed to the transcoder, so the states read below no longer move.
    h.dest[0]->waitBlocked();
    // The job leaves the queue on cancel. The list taken here keeps the files at hand so that
    // their states can still be read afterwards.
    MediaFileList files = item->getMediaFiles();
    ASSERT_EQ(kMediaFileState_Uploaded, files[0]->getState());
    ASSERT_EQ(kMediaFileState_Queued, files[2]->getState());
    EXPECT_TRUE(h.worker->cancelUpload("three"));
    // Only one file was uploading, so one abort is expected. A file that is already Uploaded keeps
    // its state, while the one waiting at the transcoder becomes Cancelled.
    EXPECT_EQ(1, h.dest[0]->abortCalls());
    EXPECT_EQ(kMediaFileState_Uploaded, files[0]->getState());
    EXPECT_EQ(kMediaFileState_Cancelled, files[2]->getState());
    EXPECT_EQ(std::make_pair(int(kUploadStatus_Cancelled), 0), job.last());
    EXPECT_EQ(nullptr, h.worker->findUploadItem("three"));
}

TEST_F(ShareServiceControlTest, CancelAllLeavesOtherDestinationsAndPausesAsTheyWere) {
    WorkerHarness h;
    h.dest[0]->setBlocking(true);
    JobRecorder cloud;
    queuedJob(h, "cloud", 1, &cloud);
    h.dest[0]->waitBlocked();
    JobRecorder facebook;
    // The file is never written, so the job fails in preparation and stays queued. That gives a
    // second destination a job to cancel without any upload running there.
    h.worker->postEvent(singleRequest(kShareFacebook, {dir.file("missing.JPG")}, "zf", "fb", 50, facebook.callbacks));
    ASSERT_TRUE(kztest::eventually([&] { return facebook.saw(kUploadStatus_Error, kUploadError_FileNotFound); }));

    EXPECT_TRUE(h.worker->cancelAllUploads(kShareFacebook));
    EXPECT_EQ(nullptr, h.worker->findUploadItem("fb"));
    EXPECT_NE(nullptr, h.worker->findUploadItem("cloud"));
    // Cancelling one destination must not touch the upload held at the other: no abort, no pause,
    // and the worker is not left paused either.
    EXPECT_EQ(0, h.dest[0]->abortCalls());
    EXPECT_EQ(0, h.dest[0]->pauseCalls());
    EXPECT_FALSE(h.worker->isPaused());

    // The worker and one destination are paused while the others run. Cancel-all has to leave
    // exactly this mixture behind, so neither "resume everything" nor "pause everything" at its
    // end would pass.
    h.worker->pause(false);
    h.worker->destinationInterface(kShareYouTube)->pauseUploads();
    EXPECT_TRUE(h.worker->cancelAllUploads(kShareAllDestinations));
    EXPECT_TRUE(h.worker->isPaused());
    EXPECT_EQ(kSharePluginWorker_Paused, h.worker->destinationInterface(kShareYouTube)->workerState());
    EXPECT_EQ(kSharePluginWorker_Running, h.worker->destinationInterface(kShareKavex)->workerState());
    EXPECT_EQ(0u, h.worker->queuedItemCount());
    EXPECT_TRUE(cloud.saw(kUploadStatus_Cancelled));
}

TEST_F(ShareServiceControlTest, RetryActsByTheFailedFilesCode) {
    // The counts are totals over the whole case. The first hand-over already gives one transcode
    // and one collection, so 2 means that the retry did that step again. After a network error the
    // existing output is uploaded directly: 1 transcode, 1 upload, 1 collection.
    struct Case {
        int code;
        bool result;
        size_t transcodes;  // after the first hand-over
        int uploads;
        int collections;
    } cases[] = {
        {kUploadError_MissingFilename, false, 1, 0, 1},
        {kUploadError_TranscodeError, true, 2, 0, 1},
        {kUploadError_CollectionCreateError, true, 2, 0, 2},
        {kUploadError_CollectionCreateErrorAuthentication, true, 2, 0, 2},
        {kUploadError_Network, true, 1, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A fresh worker for each case starts all counters at zero.
        WorkerHarness h;
        h.dest[0]->setPlan({{true, false}});
        // The upload started by a retry is held, so the job cannot complete and leave the queue
        // while the counts are compared.
        h.dest[0]->setBlocking(true);
        JobRecorder job;
        h.worker->postEvent(new CollectionShareRequest(kShareKavex, {ShareMediaRecord(makeFiles(dir, "r", 1), 0, "zr")},
                                                       "album", 0, "retry", job.callbacks));
        ASSERT_TRUE(kztest::eventually([&] { return h.transcoder->enqueuedCount() == 1; }));
        std::shared_ptr<MediaFile> file = h.transcoder->enqueued[0];
        kztest::writeFile(dir.file("r_out.mp4"), "transcoded");
        file->setUploadPath(dir.file("r_out.mp4"));
        file->setTranscodeOutput(true);  // its transcoded file is still there
        file->setState(kMediaFileState_Error, c.code);
        EXPECT_EQ(c.result, h.worker->retryUpload("retry"));
        EXPECT_EQ(c.transcodes, h.transcoder->enqueuedCount());
        EXPECT_EQ(c.collections, h.dest[0]->collectionCalls());
        // A retried upload starts on its own time, so it is waited for before the exact count is
        // checked.
        if (c.uploads)
            h.dest[0]->waitCalls(c.uploads);
        EXPECT_EQ(c.uploads, h.dest[0]->calls());
        // The harness is destroyed at the end of each round and stops the worker, so the held
        // upload is let go first.
        h.dest[0]->setBlocking(false);
    }
    WorkerHarness h;
    EXPECT_FALSE(h.worker->retryUpload("nobody"));
}

TEST_F(ShareServiceControlTest, RetryOfAJobNeverPreparedPreparesItInsteadOfConfirmingIt) {
    WorkerHarness h;
    // A collection whose creation failed.
    h.dest[0]->scriptCollection({kUploadError_CollectionCreateError});
    JobRecorder album;
    h.worker->postEvent(new CollectionShareRequest(kShareKavex, {ShareMediaRecord(makeFiles(dir, "al", 1), 0, "zal")},
                                                   "album", 0, "album", album.callbacks));
    ASSERT_TRUE(kztest::eventually([&] { return album.saw(kUploadStatus_Error, kUploadError_CollectionCreateError); }));
    // A single job whose file was missing, then came back.
    JobRecorder single;
    const std::string path = dir.file("late.JPG");
    h.worker->postEvent(singleRequest(kShareKavex, {path}, "zlate", "late", 50, single.callbacks));
    ASSERT_TRUE(kztest::eventually([&] { return single.saw(kUploadStatus_Error, kUploadError_FileNotFound); }));
    // The file has to exist before the retry, because the retry prepares the job anew and looks
    // for it again.
    kztest::writeFile(path, "now here");

    for (const char* job : {"album", "late"})
        EXPECT_TRUE(h.worker->retryUpload(job));
    ASSERT_TRUE(kztest::eventually([&] { return h.worker->queuedItemCount() == 0; }));
    // Each job uploads its one file, which a retry that only confirmed would not do. Both
    // collection calls belong to the album: the refused one and the one repeated by the retry.
    EXPECT_EQ(2, h.dest[0]->calls());
    EXPECT_EQ(2, h.dest[0]->collectionCalls());
    EXPECT_TRUE(album.saw(kUploadStatus_Uploaded));
    EXPECT_TRUE(single.saw(kUploadStatus_Uploaded));
}

TEST_F(ShareServiceControlTest, PauseAndResumeReportEveryDestinationsState) {
    WorkerHarness h;
    std::mutex m;
    std::vector<std::pair<uint32_t, uint32_t>> states;
    GlobalCallerCallType_uint32_uint32 callback([&](uint32_t d, uint32_t s) {
        std::lock_guard<std::mutex> lock(m);
        states.emplace_back(d, s);
    });
    h.worker->setShareStateCallback(&callback);
    // Drops whatever was reported while the callback was being set, so that the list below holds
    // only the pause and the resume.
    states.clear();
    h.worker->pauseUploads();
    h.worker->resumeUploads();
    // Each pair is a destination and its state. The pause reports 2 for destinations 0 to 2 in
    // order, then the resume reports 1 for the same three. The transcoder is paused and resumed
    // once per call, not once per destination.
    EXPECT_EQ((std::vector<std::pair<uint32_t, uint32_t>>{{0, 2}, {1, 2}, {2, 2}, {0, 1}, {1, 1}, {2, 1}}), states);
    EXPECT_EQ(1, h.transcoder->pauses.load());
    EXPECT_EQ(1, h.transcoder->resumes.load());
}

TEST_F(ShareServiceControlTest, ItemLog) {
    WorkerHarness h;
    {
        // The inner scope ends this capture before the second one starts, so the lines of the
        // empty queue are not mixed with those of the job.
        LogCapture log;
        h.worker->logItems();
        EXPECT_EQ((std::vector<std::string>{"=================== ShareService Log of All UploadItems =================",
                                            "================ End of ShareService Log of All UploadItems =============="}),
                  log.messages());
    }
    h.dest[0]->setBlocking(true);
    queuedJob(h, "logged", 1);
    // Holding the upload fixes both the job and its file in Uploading, the states the expected
    // lines name.
    h.dest[0]->waitBlocked();
    h.worker->pause(false);  // the worker has left the request and logs no more
    LogCapture log;
    h.worker->logItems();
    const auto lines = log.messages();
    // The header and the closing line frame seven lines about the one job. The size 640 by 480 is
    // what the scripted destination gives each derivative.
    ASSERT_EQ(9u, lines.size());
    EXPECT_EQ("Upload item of MediaType [kMediaType_Photo] with 1 files in state [kUploadStatus_Uploading]", lines[1]);
    EXPECT_EQ("    [" + dir.file("logged_0.JPG") + "]", lines[3]);
    EXPECT_EQ("         type = [kDerivativeType_Image], width = 640, height = 480, state = [kMediaFileState_Uploading]",
              lines[6]);
    h.dest[0]->setBlocking(false);
}

}  // namespace
