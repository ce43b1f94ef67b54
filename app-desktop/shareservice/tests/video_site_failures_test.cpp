// Both video sites behind the real destination worker, with failures injected
// into their uploads: the whole clip must arrive, no byte range may be written
// twice with different bytes, and no credential may reach the log.
#include <gtest/gtest.h>

#include "app-desktop/shareservice/share_plugin_interface.h"
#include "facebook/facebook_share_plugin.h"
#include "testsupport/log_capture.h"
#include "web_site_fixture.h"
#include "youtube/youtube_share_plugin.h"

using namespace kxshare;
using A = kztest::HttpsFakeAnswer;

namespace {

// Runs a KXSharePluginInterface worker on its own thread against the scripted fake that
// WebSiteTest provides. A test scripts the answers first, then calls startWorker, queues a file
// and polls its state. Scripting later would race with the worker's requests.
class VideoSiteWorkerTest : public WebSiteTest {
protected:
    void startWorker(int kind) {
        // The factory captures a copy of the settings, so a change to the fixture's settings after
        // this call does not reach the destination.
        const VideoSiteSettings site = settings;
        worker = std::make_unique<KXSharePluginInterface>(kind, [site](int k) -> std::unique_ptr<SharePluginImpl> {
            if (k == kShareYouTube)
                return std::make_unique<YouTubeSharePluginImpl>(site);
            return std::make_unique<FacebookSharePluginImpl>(site);
        });
        // Replaces the wait between attempts with one that returns at once, so three attempts take
        // no longer than their requests.
        worker->setRetrySleeper([](int) {});
        worker->setClientInfo("", "cid", kClientSecret, "", "");
        worker->setCredentials(kToken, kRefresh, false);
        worker->startWorker();
    }
    // Waits (bounded) until the file reaches an end state.
    int finalState(const std::shared_ptr<MediaFile>& file) {
        // 12000 polls of 5 ms give a limit of 60 s. When it runs out the unfinished state is
        // returned, so the caller's assertion fails and the test does not hang.
        for (int i = 0; i < 12000 && !isFinalMediaFileState(file->getState()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return file->getState();
    }
    // Compares digests of the clip and of the reassembled bytes. A hole in the upload shows up
    // too, because StoredFile leaves zero bytes where nothing was written.
    void expectStored(const StoredFile& stored) {
        EXPECT_FALSE(stored.conflict);
        kztest::TempDir out;
        ASSERT_TRUE(kztest::writeFile(out.file("stored"), stored.bytes));
        EXPECT_EQ(sha256Of(clipPath()), sha256Of(out.file("stored")));
    }
    void expectNoSecretLogged(const LogCapture& log) {
        // Without any captured line the searches below would pass while proving nothing.
        EXPECT_FALSE(capturedLines().empty());
        // The first three are handed to the worker by startWorker. The last two come from the fake
        // in the YouTube test: the renewed access token, and the id inside the upload address.
        for (const char* secret : {kToken, kRefresh, kClientSecret, "new-SECRET-4", "SECRET-5"})
            EXPECT_FALSE(log.contains(secret)) << secret;
    }
    std::unique_ptr<KXSharePluginInterface> worker;
};

TEST_F(VideoSiteWorkerTest, SocialNetworkUploadSurvivesCutsAndServerFailures) {
    LogCapture log;
    // With n = 30000, k is 10000: the site asks for bytes 0 to 9999 first and for 10000 to 29999
    // next.
    const size_t n = clip.size(), k = n / 3;
    // Builds an answer that tells the uploader which range to send next. Extra members go in front
    // and must end with a comma. range(n, n) is an empty range, meaning that no data is left and
    // the finishing request can follow.
    auto range = [](size_t a, size_t b, const std::string& extra = "") {
        return A(200, "{" + extra + "\"start_offset\":\"" + std::to_string(a) + "\",\"end_offset\":\"" +
                          std::to_string(b) + "\"}");
    };
    A cut;
    cut.dropRequestAfter = 1000;
    // Attempt 1: the first chunk is cut. 2: the second chunk meets a 503. 3: all goes up.
    fake.route("POST", "/video/v2.5/me/videos",
               {range(0, k, R"("video_id":"v1","upload_session_id":"s1",)"), cut, range(k, n), A(503, "{}"),
                range(k, n), range(n, n), A(200, "{}")});
    fake.route("POST", "/video/v2.5/v1", A(200, "{}"));
    fake.route("GET", "/video/v2.5/v1",
               {A(200, R"({"permalink_url":"/v/1"})"), A(200, R"({"id":"v1","status":{"video_status":"ready"}})")});
    startWorker(kShareFacebook);
    auto file = videoFile();
    worker->enqueueUpload(file, "t", "", "", "", "", 0, "", "");
    ASSERT_EQ(kMediaFileState_Uploaded, finalState(file)) << file->getError();

    // Every scripted answer was used: three attempts.
    EXPECT_EQ(7u, requestsTo("POST", "/video/v2.5/me/videos").size());
    // Replays the recorded transfers the way the site would store them, including chunks sent by
    // more than one attempt.
    StoredFile stored;
    for (const auto& r : requestsTo("POST", "/video/v2.5/me/videos")) {
        auto fields = formFields(r);
        // The request that was cut has no boundary after its chunk, so formParts drops that part.
        // count() checks for it without adding an empty entry, as operator[] would.
        if (fields["upload_phase"] == "transfer" && fields.count("video_file_chunk"))
            stored.write(std::stoul(fields["start_offset"]), fields["video_file_chunk"]);
    }
    expectStored(stored);
    expectNoSecretLogged(log);
}

TEST_F(VideoSiteWorkerTest, VideoSiteUploadSurvivesCutsServerFailuresAndRenewals) {
    LogCapture log;
    const size_t n = clip.size(), k = n / 3;
    // The Range end is inclusive: with k = 10000 the site reports "bytes=0-9999" and the upload
    // continues at byte 10000.
    const A resume(308, "", {{"Range", "bytes=0-" + std::to_string(k - 1)}});
    A cut;
    // The cut comes about 1000 bytes after the point the site later admits to holding, so that
    // stretch has to be sent again.
    cut.dropRequestAfter = static_cast<long long>(k + 1000);
    fake.route("POST", "/upload/youtube/v3/videos", A(200, "", {{"Location", fake.url("/up/s1?upload_id=SECRET-5")}}));
    // Attempt 1: the data is cut. 2: a 503. 3: a refused token, renewed, then the rest.
    fake.routeWhen("Content-Length", "0", "PUT", "/up/s1", {A(308), resume, resume, resume});
    // Status queries have a Content-Length of 0 and are answered by the script above, so these
    // four answers go to data requests. The 401 and the 200 both belong to the third attempt.
    fake.route("PUT", "/up/s1", {cut, A(503, "{}"), A(401, "{}"), A(200, R"({"id":"vid1"})")});
    fake.route("POST", "/oauth2/v3/token", A(200, R"({"access_token":"new-SECRET-4"})"));
    fake.route("GET", "/youtube/v3/videos",
               A(200, R"({"items":[{"id":"vid1","processingDetails":{"processingStatus":"succeeded"}}]})"));
    startWorker(kShareYouTube);
    auto file = videoFile();
    worker->enqueueUpload(file, "t", "", "", "", "", 0, "", "");
    ASSERT_EQ(kMediaFileState_Uploaded, finalState(file)) << file->getError();

    // One session start for each attempt. The token renewal happens inside the third attempt and
    // adds no fourth.
    EXPECT_EQ(3u, requestsTo("POST", "/upload/youtube/v3/videos").size());
    EXPECT_TRUE(log.contains("Start uploading"));
    StoredFile stored;
    for (const auto& r : requestsTo("PUT", "/up/s1")) {
        const std::string range = r.header("Content-Range");
        if (range.rfind("bytes */", 0) != 0)
            stored.write(std::stoul(range.substr(6)), r.body);
    }
    expectStored(stored);
    EXPECT_EQ(1u, requestsTo("POST", "/oauth2/v3/token").size());
    expectNoSecretLogged(log);
}

// A pause and an abort from the caller's thread while a chunk is on its way.
TEST_F(VideoSiteWorkerTest, PauseAndAbortDuringATransfer) {
    for (const bool pause : {true, false}) {
        SCOPED_TRACE(pause ? "pause" : "abort");
        fake.clearRequests();
        A slow(200, "{}");
        // Holds the chunk's answer back for 20 s, far longer than the 5 ms poll below, so the
        // pause or abort arrives while the request is still waiting.
        slow.delayMs = 20000;
        fake.route("POST", "/video/v2.5/me/videos",
                   {A(200, R"({"video_id":"v1","upload_session_id":"s1","start_offset":"0","end_offset":"100"})"),
                    slow});
        fake.route("DELETE", "/video/v2.5/v1", A(200, "{}"));
        startWorker(kShareFacebook);
        auto file = videoFile();
        worker->enqueueUpload(file, "t", "", "", "", "", 0, "", "");
        // The first request opens the session and the second carries the chunk, so two recorded
        // requests mean that the transfer has begun.
        for (int i = 0; i < 4000 && requestsTo("POST", "/video/v2.5/me/videos").size() < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (pause) {
            // Checked straight after the call returns: the worker must already be paused, and the
            // saved state must still describe an upload that can go on. The video on the site is
            // therefore left alone.
            worker->pauseUploads();
            EXPECT_EQ(kSharePluginWorker_Paused, worker->workerState());
            EXPECT_EQ("uploading", readSavedState(*file)["uploadState"]);
            EXPECT_TRUE(requestsTo("DELETE", "/video/v2.5/v1").empty());
        } else {
            // An abort gives the upload up, so the half-made video must have been deleted from the
            // site, once, by the time the call returns.
            EXPECT_TRUE(worker->abortItem(file, false));
            EXPECT_EQ(kMediaFileState_Cancelled, file->getState());
            EXPECT_EQ(1u, requestsTo("DELETE", "/video/v2.5/v1").size());
        }
        // Ends this pass's worker before the next pass clears the requests and scripts new
        // answers, which a running worker could otherwise use up.
        worker.reset();
    }
}

}  // namespace
