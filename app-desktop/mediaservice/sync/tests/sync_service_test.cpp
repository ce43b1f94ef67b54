// The sync service core driven directly: media events, quiet and batch
// timers, the upload worker and the share service's upload status.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app-desktop/mediaservice/sync/sync_service.h"
#include "sdk-core/platform/user_settings.h"
#include "sync_test_util.h"

namespace {

using namespace synctest;

// Holds each quiet period of one group at its end until the test lets it go
// on, so that a report is made inside the period whatever the machine's load.
struct QuietGate {
    // Guards every field below. A period waiting on cv gives the mutex up meanwhile, so the test
    // can still call release() or waitEnded().
    std::mutex m;
    std::condition_variable cv;
    std::string held;   // the group whose periods are held
    int ended = 0;      // its periods that reached their end since hold()
    int released = 0;   // of those, the ones let go on
    bool open = false;  // lets every period go on, for the end of the test
    // The service calls this through its quietPeriodEnded option, and the call does not return
    // until the test allows it. Groups other than the held one pass straight through.
    void periodEnded(const std::string& zemi) {
        std::unique_lock<std::mutex> l(m);
        if (zemi != held || open) return;
        // Each period takes its own number, so one release() lets exactly one go on: the second
        // period has number 2 and stays until released reaches 2. A release made in advance is
        // kept and lets the next period pass without waiting.
        const int period = ++ended;
        cv.notify_all();
        cv.wait(l, [&] { return open || released >= period; });
    }
    // Starts the count again for another group. Call it before that group's media is added, or its
    // first period slips past, and only when no period of the former group still waits, since its
    // number would no longer match the counters.
    void hold(const std::string& zemi) {
        std::lock_guard<std::mutex> l(m);
        held = zemi;
        ended = released = 0;
    }
    // Waits until the held group's nth period has ended.
    bool waitEnded(int n) {
        std::unique_lock<std::mutex> l(m);
        // ended only grows between calls of hold(), so a period that ended before this call counts
        // as well. After 20 seconds the result is false, which the tests turn into a failure
        // instead of hanging.
        return cv.wait_for(l, std::chrono::seconds(20), [&] { return ended >= n; });
    }
    void release() {
        std::lock_guard<std::mutex> l(m);
        ++released;
        cv.notify_all();
    }
    void openAll() {
        std::lock_guard<std::mutex> l(m);
        // Stays set for the rest of the fixture's life: periods waiting now and later ones all
        // pass.
        open = true;
        cv.notify_all();
    }
};

// Builds a real SyncService around a recording endpoint, a scripted cloud and a clock moved by
// hand. The service is declared last and so destroyed first, because it holds a pointer to the
// endpoint and callbacks that use the other members.
class SyncServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        newUserSettings()->SetValueForKey("AutoUploadToCloud", true);
        start();
    }
    void TearDown() override {
        // A failed ASSERT leaves the test early and may leave a period waiting in the gate.
        // Opening it first lets that period finish before the service is destroyed.
        quiet.openAll();
        service.reset();
    }
    void start(SyncTimings timings = fastTimings()) {
        // The old service must go first. Otherwise make_unique below would build the new one while
        // the old one still sends to the same endpoint.
        service.reset();
        SyncServiceOptions options;
        options.timings = timings;
        options.quietPeriodEnded = [this](const std::string& zemi) { quiet.periodEnded(zemi); };
        // Retry delays are measured on this clock, which stands still until a test adds to it, so
        // waits of hours or days take no real time.
        options.retryClock = [this] { return clockMs.load(); };
        options.makeCloud = [this](CloudSyncCallbackInterface*) {
            auto c = std::make_unique<ScriptedCloud>();
            // Keeps a plain pointer for scripting answers while ownership passes to the caller. It
            // is valid only as long as the service that asked for this cloud.
            cloud = c.get();
            return c;
        };
        service = std::make_unique<SyncService>(&endpoint, options);
    }
    // Returns a copy of the entry as it is now, so a later state needs a new call. at() throws for
    // an unknown zemi; tests that expect no entry use count() on the snapshot.
    SyncMediaObj entry(const std::string& zemi) { return service->tableSnapshot().at(zemi); }

    std::atomic<int64_t> clockMs{1000};
    QuietGate quiet;
    RecordingEndpoint endpoint;
    ScriptedCloud* cloud = nullptr;
    std::unique_ptr<SyncService> service;
};

TEST_F(SyncServiceTest, AddedMediaAreSharedAtOnceRecordedOrLeftToTheBatch) {
    service->onMediaAdded(added(media("s1", "/m/a.jpg", "photo", "still")));
    // There is no wait here: the share request has to be out before onMediaAdded() returns.
    EXPECT_EQ(std::vector<std::string>{"s1"}, endpoint.sharedZemis());
    EXPECT_EQ(kSyncShareRequested, entry("s1").state);

    // In the cloud already: recorded in state 3, no batch timer.
    service->onMediaAdded(added(media("c1", "/m/c.jpg", "photo", "still", "x", kSyncFlagInCloud)));
    EXPECT_EQ(kSyncInCloud, entry("c1").state);
    EXPECT_FALSE(service->batchTimerRunning());

    // A burst member is neither recorded nor shared.
    auto member = media("m1", "/m/b2.jpg", "photo", "burst");
    // The parent is what marks a member. The burst "b1" itself was never added, so the member is
    // left out even when its parent is unknown.
    member.setParentZemi("b1");
    service->onMediaAdded(added(member));
    EXPECT_EQ(0u, service->tableSnapshot().count("m1"));

    // Held uploads record the media and start the batch timer; a media added
    // while it runs waits too.
    service->holdUploads();
    service->onMediaAdded(added(media("h1", "/m/h.jpg", "photo", "still")));
    EXPECT_TRUE(service->batchTimerRunning());
    service->releaseUploads();
    service->onMediaAdded(added(media("h2", "/m/h2.jpg", "photo", "still")));
    // Uploads are released again at this point, so it is the running batch timer alone that keeps
    // h2 back.
    EXPECT_EQ(kSyncLocalOnly, entry("h2").state);
    EXPECT_EQ(std::vector<std::string>{"s1"}, endpoint.sharedZemis());
    ASSERT_TRUE(kztest::eventually([&] { return !service->batchTimerRunning(); }));
}

TEST_F(SyncServiceTest, ABurstReportedRepeatedlyIsSharedOnceAfterItGoesQuiet) {
    auto burst = media("b1", "/m/KAVX0001.JPG", "photo", "burst");
    // Set before the burst is added, so that its very first period is caught.
    quiet.hold("b1");
    service->onMediaAdded(added(burst));
    // Reported again before each of two quiet periods is over: it waits on.
    for (int period = 1; period <= 2; ++period) {
        ASSERT_TRUE(quiet.waitEnded(period)) << "period " << period;
        // The period is over but still waits in the gate, so this report falls inside it for
        // certain. Once released, the service has to start another period instead of sharing.
        service->onMediaAdded(added(burst));
        EXPECT_TRUE(endpoint.sharedZemis().empty()) << "period " << period;
        EXPECT_EQ(kSyncQuietTimer, entry("b1").state);
        quiet.release();
    }
    // A period without a report: it goes out, once.
    ASSERT_TRUE(quiet.waitEnded(3));
    EXPECT_TRUE(endpoint.sharedZemis().empty());
    quiet.release();
    // The share is sent from the timer's side after release() has returned, so it has to be waited
    // for.
    ASSERT_TRUE(kztest::eventually([&] { return endpoint.sharedZemis().size() == 1; }));
    kxm::ShareService::KXMsgShareFile f;
    ASSERT_TRUE(f.deserialize(endpoint.of("share")[0].text));
    EXPECT_EQ(2, f.mediaInfo().getMediaType());
    EXPECT_EQ(kSyncShareRequested, entry("b1").state);

    // A burst deleted during its quiet period sends nothing once the period is over.
    quiet.hold("b2");
    service->onMediaAdded(added(media("b2", "/m/KAVX0009.JPG", "photo", "timelapse")));
    kxm::MediaService::KXMsgMediaDeleted deleted;
    deleted.setMedia(media("b2", "/m/KAVX0009.JPG", "photo", "timelapse"));
    service->onMediaDeleted(deleted);
    // A still added while "b2" is held goes out at once. It also gives the last check a known list
    // to compare.
    service->onMediaAdded(added(media("s9", "/m/s9.jpg", "photo", "still")));
    ASSERT_TRUE(quiet.waitEnded(1));
    quiet.release();
    // Only when no quiet timer runs any more is a missing share for "b2" final; checked earlier,
    // the list could still grow.
    ASSERT_TRUE(kztest::eventually([&] { return service->quietTimersRunning() == 0; }));
    EXPECT_EQ((std::vector<std::string>{"b1", "s9"}), endpoint.sharedZemis());
}

TEST_F(SyncServiceTest, TheWorkerSendsStillsFirstNewestFirstAndSkipsMediaReadyInTheCloud) {
    // Keeps the worker from sending until both the library and the cloud's answers are in place.
    // The clear() then drops what was sent up to here.
    service->pauseUploads(SyncService::kPauseOnBattery);
    endpoint.clear();
    // The chapters end in the same four digits as KAVX0001 and belong to "v2". They are dated
    // later than it and listed in reverse, to show that neither date nor list order decides how
    // they are grouped.
    auto chapter1 = media("v2c", "/m/KX010001.mp4", "video", "video", "2024-01-03");
    auto chapter2 = media("v2d", "/m/KX020001.mp4", "video", "video", "2024-01-03");
    std::vector<kxm::KXSerializableMedia> library{
        media("v1", "/m/v1.mp4", "video", "video", "2024-01-04"),
        media("p1", "/m/p1.jpg", "photo", "still", "2024-01-02"),
        media("p2", "/m/p2.jpg", "photo", "still", "2024-01-03"),
        media("v2", "/m/KAVX0001.mp4", "video", "video", "2024-01-01"),
        chapter2, chapter1,
        media("r1", "/m/r1.jpg", "photo", "still", "2024-01-05"),
        media("x1", "/m/x1.jpg", "photo", "still", "2024-01-05", kSyncFlagRefused),
    };
    // Must be set before uploads resume, as the worker asks the cloud about a media before sharing
    // it.
    cloud->set("r1", {CloudLookup::Found, true});
    service->setLocalMedia(library);
    service->resumeUploads(SyncService::kPauseOnBattery);
    ASSERT_TRUE(kztest::eventually([&] { return endpoint.sharedZemis().size() == 4; }));
    // Stills come first by date, p2 (3 January) then p1 (2 January), followed by the videos v1 (4
    // January) and v2 (1 January). "r1" and "x1" are the newest stills but are not shared, and the
    // chapters get no request of their own.
    EXPECT_EQ((std::vector<std::string>{"p2", "p1", "v1", "v2"}), endpoint.sharedZemis());

    kxm::ShareService::KXMsgShareFile first;
    // Index 3 is the request for "v2", the last one sent. It carries the main file and then its
    // chapters in number order.
    ASSERT_TRUE(first.deserialize(endpoint.of("share")[3].text));
    EXPECT_EQ((std::vector<std::string>{"/m/KAVX0001.mp4", "/m/KX010001.mp4", "/m/KX020001.mp4"}),
              first.mediaInfo().getFileName());

    const auto updates = endpoint.of("update");
    // Only "r1" is reported to the media service. The refused "x1" already carries its flag and
    // causes no message.
    ASSERT_EQ(1u, updates.size());
    kxm::MediaService::KXMsgUpdateMediaReq update;
    ASSERT_TRUE(update.deserialize(updates[0].text));
    EXPECT_EQ("r1", update.getZemi());
    EXPECT_EQ(kSyncFlagInCloud, update.getSyncstatus());
    EXPECT_EQ(kSyncInCloud, entry("r1").state);
    EXPECT_EQ(kSyncNotUploaded, entry("x1").state);
}

TEST_F(SyncServiceTest, UploadStatusMovesEntriesAndCancelsStrayJobs) {
    service->setLocalMedia({media("a", "/m/a.jpg", "photo", "still"), media("b", "/m/b.jpg", "photo", "still")});
    // Statuses for an unknown media: queued, uploading and error are cancelled.
    struct Stray {
        int status;
        bool cancelled;
    } strays[] = {{0, true}, {1, true}, {4, true}, {2, false}, {3, false}};
    // The record is emptied on each round, so the count belongs to one status alone.
    for (const Stray& s : strays) {
        endpoint.clear();
        service->onUploadStatus(uploadStatus("nobody", "j0", s.status));
        EXPECT_EQ(s.cancelled ? 1u : 0u, endpoint.of("cancel").size()) << s.status;
    }
    endpoint.clear();
    service->onUploadStatus(uploadStatus("a", "j1", 0));
    // The first status with a job id ties that job to the entry. From then on another job for the
    // same media counts as a duplicate.
    EXPECT_EQ("j1", entry("a").jobId);
    service->onUploadStatus(uploadStatus("a", "j2", 0));  // a second job
    service->onUploadStatus(uploadStatus("a", "j2", 3));  // its cancellation changes nothing
    // One cancel for two statuses of j2: the queued one causes it, the cancelled one does not
    // cause another.
    ASSERT_EQ(1u, endpoint.of("cancel").size());
    EXPECT_EQ("j2", endpoint.of("cancel")[0].text);
    EXPECT_EQ("j1", entry("a").jobId);
    service->onUploadStatus(uploadStatus("a", "j1", 1));
    EXPECT_EQ(kSyncUploading, entry("a").state);
    service->onUploadStatus(uploadStatus("a", "j1", 2));
    EXPECT_EQ(kSyncInCloud, entry("a").state);
    // A finished upload frees the job id and sends one update to the media service.
    EXPECT_EQ("", entry("a").jobId);
    EXPECT_EQ(1u, endpoint.of("update").size());

    // Another destination is ignored: not even a stray job there is cancelled
    // (the service's own timers may send meanwhile, so only cancels are checked).
    endpoint.clear();
    // The last argument is the share service. With the default 0 this same status would be
    // cancelled, as the loop above shows for status 0.
    service->onUploadStatus(uploadStatus("nobody", "j9", 0, 0, 50, 1));
    EXPECT_TRUE(endpoint.of("cancel").empty());

    // Paused uploads: priority 50 is cancelled, 100 is not.
    service->pauseUploads(SyncService::kPauseOnBattery);
    endpoint.clear();
    // Both calls name the same job and status, so the priority alone makes the difference.
    service->onUploadStatus(uploadStatus("b", "j3", 1, 0, 100));
    EXPECT_TRUE(endpoint.of("cancel").empty());
    service->onUploadStatus(uploadStatus("b", "j3", 1, 0, 50));
    EXPECT_EQ(1u, endpoint.of("cancel").size());
}

TEST_F(SyncServiceTest, ErrorVerdicts) {
    service->holdUploads();  // no upload passes beside the statuses
    // One error code and its full effect: the messages in the order they are sent, the state the
    // entry ends in and the flag passed on.
    struct Case {
        int code;
        std::vector<std::string> kinds;  // what goes out
        int state;
        int flagSent;  // "syncstatus" of the update, 0 when none
    } cases[] = {
        {99, {"retry"}, kSyncShareRequested, 0},
        {16, {"cancel", "update"}, kSyncInCloud, kSyncFlagInCloud},
        {31, {"pauseShare", "storageFull", "retry"}, kSyncShareRequested, 0},
        {32, {"cancel", "update"}, kSyncNotUploaded, kSyncFlagRefused},
        {27, {"cancel"}, kSyncRetryWaiting, 0},
    };
    for (const Case& c : cases) {
        // Each code gets a media of its own, such as "e16", so no state or failure count carries
        // over from the case before.
        const std::string zemi = "e" + std::to_string(c.code);
        service->setLocalMedia({media(zemi, "/m/" + zemi + ".jpg", "photo", "still")});
        endpoint.clear();
        service->onUploadStatus(uploadStatus(zemi, "job", 4, c.code));
        std::vector<std::string> kinds;
        // Share requests are left out because they belong to the upload worker and not to the
        // verdict. The order of the rest matters: code 31 pauses sharing and raises the alert
        // before it retries.
        for (const Sent& s : endpoint.sent())
            if (s.kind != "share")
                kinds.push_back(s.kind);
        EXPECT_EQ(c.kinds, kinds) << c.code;
        EXPECT_EQ(c.state, entry(zemi).state) << c.code;
        if (c.flagSent) {
            kxm::MediaService::KXMsgUpdateMediaReq u;
            ASSERT_TRUE(u.deserialize(endpoint.of("update")[0].text));
            EXPECT_EQ(c.flagSent, u.getSyncstatus()) << c.code;
        }
    }
}

TEST_F(SyncServiceTest, RetriesLaterWaitLongerAndCode21IsGivenUpAtTheFourthFailure) {
    service->setLocalMedia({media("t", "/m/t.mp4", "video", "video"), media("q", "/m/q.mp4", "video", "video")});
    // Both first shares must be out before the loop starts, or one of them could be taken for a
    // retry.
    ASSERT_TRUE(kztest::eventually([&] { return endpoint.sharedZemis().size() == 2; }));
    // Milliseconds, as the controller reports them; a day is 86,400,000 and still fits an int32_t.
    const int32_t min15 = 900000, hour = 3600000, day = 86400000;
    std::vector<int32_t> delays;
    for (int failure = 1; failure <= 7; ++failure) {
        const size_t sharesBefore = endpoint.of("share").size();
        service->onUploadStatus(uploadStatus("q", "jq" + std::to_string(failure), 4, 27));
        ASSERT_EQ(kSyncRetryWaiting, entry("q").state);
        const auto pending = service->retryController().pending();
        // Only "q" has failed so far, so the single pending retry is its own.
        ASSERT_EQ(1u, pending.size());
        delays.push_back(pending[0].second);
        // One millisecond past the delay makes the retry due, and recheck() then has the
        // controller look at the moved clock at once.
        clockMs += pending[0].second + 1;
        service->retryController().recheck();
        // The due retry sends the media again.
        ASSERT_TRUE(kztest::eventually([&] { return endpoint.of("share").size() == sharesBefore + 1; }));
    }
    // Failures 1 to 4 wait 15 minutes each, the fifth an hour, the sixth a day. The seventh shows
    // that the delay stays at a day.
    EXPECT_EQ((std::vector<int32_t>{min15, min15, min15, min15, hour, day, day}), delays);

    for (int failure = 1; failure <= 4; ++failure) {
        service->onUploadStatus(uploadStatus("t", "jt" + std::to_string(failure), 4, 21));
        if (failure < 4) {
            ASSERT_EQ(kSyncRetryWaiting, entry("t").state) << failure;
            // The last retry of "q" has been sent, so the first pending entry is the one for "t".
            clockMs += service->retryController().pending()[0].second + 1;
            service->retryController().recheck();
            // The next failure may only be reported once the media is back in the requested state,
            // so that it counts as a failure of the new attempt.
            ASSERT_TRUE(kztest::eventually([&] { return entry("t").state == kSyncShareRequested; }));
        }
    }
    // Three failures with code 21 are retried; the fourth ends in this state and leaves nothing
    // pending.
    EXPECT_EQ(kSyncNotUploaded, entry("t").state);
    EXPECT_TRUE(service->retryController().pending().empty());
}

TEST_F(SyncServiceTest, PauseReasonsAndDeletions) {
    endpoint.clear();
    service->pauseUploads(SyncService::kPauseOnBattery);
    service->pauseUploads(SyncService::kPauseAutoUploadOff);
    // The second reason is added to a pause already in force, so no second control message goes
    // out.
    EXPECT_EQ(1u, endpoint.of("control").size());
    // False because the other reason still stands. Uploads resume only when the last one is
    // lifted, which the next call reports with true.
    EXPECT_FALSE(service->resumeUploads(SyncService::kPauseOnBattery));
    EXPECT_TRUE(service->resumeUploads(SyncService::kPauseAutoUploadOff));

    // A release without a hold starts no batch timer.
    service->releaseUploads();
    EXPECT_FALSE(service->batchTimerRunning());

    service->setLocalMedia({media("d", "/m/d.jpg", "photo", "still")});
    // Gives the entry the job "jd", which the deletion then has to cancel.
    service->onUploadStatus(uploadStatus("d", "jd", 0));
    endpoint.clear();
    kxm::MediaService::KXMsgMediaDeleted deleted;
    deleted.setMedia(media("d", "/m/d.jpg", "photo", "still"));
    // Asks for the cloud copy to be deleted too, which is why the id appears in cloud->deleted
    // below.
    deleted.setForceWebDelete(true);
    service->onMediaDeleted(deleted);
    EXPECT_EQ(std::vector<std::string>{"jd"}, [&] {
        std::vector<std::string> v;
        for (const Sent& s : endpoint.of("cancel"))
            v.push_back(s.text);
        return v;
    }());
    EXPECT_EQ(std::vector<std::string>{"d"}, cloud->deleted);
    EXPECT_EQ(0u, service->tableSnapshot().count("d"));
}

TEST_F(SyncServiceTest, UpdateCloudMediaUrlRemovesOnlyWhatTheCloudDefinitelyLacks) {
    cloud->set("found", {CloudLookup::Found, true});
    cloud->set("failed", {CloudLookup::Failed, false});
    service->updateCloudMediaUrl("found");
    service->updateCloudMediaUrl("failed");
    // "missing" has no scripted answer, so the cloud reports NotFound. That is different from
    // "failed", where the lookup gave no answer.
    service->updateCloudMediaUrl("missing");
    const auto sent = endpoint.sent();
    // Three calls but two messages: a failed lookup neither updates nor removes, so a cloud error
    // cannot cost a local media its entry.
    ASSERT_EQ(2u, sent.size());
    EXPECT_EQ("updateCloud", sent[0].kind);
    EXPECT_NE(std::string::npos, sent[0].text.find("https://cloud/found"));
    EXPECT_EQ("remove", sent[1].kind);
    EXPECT_EQ("missing", sent[1].text);
}

TEST_F(SyncServiceTest, DestructionWithEveryTimerPendingIsClean) {
    SyncTimings slow = fastTimings();
    // A minute is far longer than the test runs, so neither timer can fire before the service is
    // destroyed.
    slow.quietMs = slow.batchMs = 60000;
    start(slow);
    service->setLocalMedia({media("r", "/m/r.jpg", "photo", "still")});
    service->onMediaAdded(added(media("b", "/m/b.jpg", "photo", "burst")));
    service->holdUploads();
    service->onMediaAdded(added(media("h", "/m/h.jpg", "photo", "still")));
    // Code 27 puts "r" into the retry queue. With the burst's quiet timer and the batch timer, all
    // three kinds of wait are now pending.
    service->onUploadStatus(uploadStatus("r", "jr", 4, 27));
    EXPECT_TRUE(service->batchTimerRunning());
    EXPECT_EQ(1u, service->retryController().pending().size());
    // Drops earlier requests, so that a share found below could only come from the destruction.
    // Pending work is discarded, not sent early.
    endpoint.clear();
    service.reset();
    EXPECT_TRUE(endpoint.of("share").empty());
}

}  // namespace
