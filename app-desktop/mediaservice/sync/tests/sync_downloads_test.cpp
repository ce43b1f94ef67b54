// The download queue driven directly: the free-space check, the per-medium
// status sequence, progress, and what the media service is told about the
// files of a downloaded group.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>

#include "sdk-core/platform/user_settings.h"
#include "sync_test_util.h"

namespace {

using namespace synctest;

// Sizes and file lists by zemi; a download reports progress as a real one does.
class QueueCloud : public OfflineCloudSync {
public:
    explicit QueueCloud(CloudSyncCallbackInterface* callback) : m_callback(callback) {}
    // A zemi with no entry measures 0 bytes, and count is asked first so that the lookup does not
    // add one. The group test leaves sizes empty, so its whole queue totals 0 bytes.
    void mediaSize(const std::string& zemi, uint64_t* bytes) override { *bytes = sizes.count(zemi) ? sizes[zemi] : 0; }
    int download(const std::string& zemi, const std::string& root, std::vector<std::string>* out,
                 CloudMediaRecord& r) override {
        roots.push_back(root);
        if (!files.count(zemi))
            return -18;
        m_callback->onDownloadProgress(zemi, 10, 0, 1, 1);
        r.zemi = zemi;
        r.type = "video";
        r.subtype = "video";
        *out = files[zemi];
        return 0;
    }
    std::map<std::string, uint64_t> sizes;
    std::map<std::string, std::vector<std::string>> files;
    std::vector<std::string> roots;

private:
    CloudSyncCallbackInterface* m_callback;
};

// One decoded downloadState message; error is 0 when the message carries no error number. In the
// tests status goes to 3 when queued, 1 when started, then 2 on success or 0 on failure.
struct StateMsg {
    std::string zemi;
    int status;
    int error;
    std::string path;
};

class DownloadQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        newUserSettings()->SetValueForKey("AutoUploadToCloud", false);
        newUserSettings()->SetValueForKey("OffloadDirectoryURI", "/data/offload");
        SyncServiceOptions options;
        options.timings = fastTimings();
        options.freeSpace = [this](const std::string& folder) {
            askedFolder = folder;
            return freeBytes.load();
        };
        options.makeCloud = [this](CloudSyncCallbackInterface* callback) {
            auto c = std::make_unique<QueueCloud>(callback);
            // Ownership leaves with the return; this raw pointer lets a test reach the fake and is
            // valid only while the service lives.
            cloud = c.get();
            return c;
        };
        service = std::make_unique<SyncService>(&endpoint, options);
    }
    void TearDown() override {
        service.reset();
        newUserSettings()->RemoveValueForKey("OffloadDirectoryURI");
    }
    std::vector<StateMsg> states() {
        std::vector<StateMsg> out;
        for (const Sent& s : endpoint.of("downloadState")) {
            kxm::SyncMsgs::KXMsgMediaSyncUpdate m;
            EXPECT_TRUE(m.deserialize(s.text));
            out.push_back({m.getZemi(), m.getSyncStatus(), m.hasErrorNumber() ? m.getErrorNumber() : 0, m.getPath()});
        }
        return out;
    }
    // Waits for a progress text that starts with "2 ", the end of the run. Call endpoint.clear()
    // first, or the last text of an earlier run would end the wait at once. A failed ASSERT here
    // leaves only this helper, and the test goes on.
    void runQueue(const std::vector<std::string>& zemis) {
        service->downloadMedia(zemis);
        ASSERT_TRUE(kztest::eventually([&] {
            auto progress = endpoint.of("progress");
            return !progress.empty() && progress.back().text.rfind("2 ", 0) == 0;
        }));
    }

    std::atomic<uint64_t> freeBytes{1ull << 40};
    std::string askedFolder;
    RecordingEndpoint endpoint;
    QueueCloud* cloud = nullptr;
    std::unique_ptr<SyncService> service;
};

TEST_F(DownloadQueueTest, TooLittleSpaceFailsEveryRequestedMediumAndQueuesNothing) {
    service->setLocalMedia({media("a", "https://c/a", "video", "video"), media("b", "https://c/b", "photo", "still")});
    // The need is 600 + 400 = 1000 bytes; the unknown medium has no size and adds nothing.
    cloud->sizes = {{"a", 600}, {"b", 400}};
    freeBytes = 1000;  // exactly what is needed is not enough
    endpoint.clear();
    service->downloadMedia({"a", "b", "unknown"});
    EXPECT_EQ("/data/offload", askedFolder);
    // Read without waiting: the refusals must have been sent by the time downloadMedia returns.
    // The unknown medium gets one as well, which makes three.
    auto s = states();
    ASSERT_EQ(3u, s.size());
    for (const StateMsg& m : s) {
        EXPECT_EQ(0, m.status);
        EXPECT_EQ(-47, m.error);
    }
    EXPECT_FALSE(service->downloadsRunning());
    EXPECT_TRUE(cloud->roots.empty());
    EXPECT_EQ(0.f, service->downloadFraction());
}

TEST_F(DownloadQueueTest, QueuedMediaAreDownloadedInTurnAndGroupsGetTheirKinds) {
    std::vector<kxm::KXSerializableMedia> library;
    // files is the number of files the cloud returns and ext their extension; type and subtype are
    // the kinds expected for the published files. JPG groups of 3 and 30 are to become bursts,
    // those of 4 and 31 timelapses.
    struct Group {
        const char* zemi;
        int files;
        const char* ext;
        const char* type;
        const char* subtype;
    } groups[] = {
        {"b3", 3, "JPG", "photo", "burst"},      {"b30", 30, "jpg", "photo", "burst"},
        {"t4", 4, "jpg", "photo", "timelapse"},  {"t31", 31, "jpg", "photo", "timelapse"},
        {"v2", 2, "mp4", "video", "video"},
    };
    for (const Group& g : groups) {
        // Each group is stored locally as photo/burst, even t4 and t31, and the fake cloud calls
        // everything a video, so the expected timelapse kind is in neither record.
        library.push_back(media(g.zemi, "https://c/x", "photo", "burst"));
        std::vector<std::string> files;
        for (int i = 0; i < g.files; ++i)
            files.push_back("/data/offload/" + std::string(g.zemi) + "/" + std::to_string(i) + "." + g.ext);
        cloud->files[g.zemi] = files;
    }
    library.push_back(media("bad", "https://c/bad", "video", "video"));
    service->setLocalMedia(library);
    endpoint.clear();
    // Eight requests become six downloads: the second b3 is a duplicate and nope is not in the
    // library.
    runQueue({"b3", "b30", "t4", "t31", "v2", "bad", "b3", "nope"});

    std::vector<std::string> sequence;
    for (const StateMsg& m : states())
        if (m.zemi == "b3" || m.zemi == "bad")
            sequence.push_back(m.zemi + ":" + std::to_string(m.status) + ":" + std::to_string(m.error));
    // Both media announce state 3 before the first download starts; b3 then goes 1, 2 and bad goes
    // 1, 0 with the cloud's error. The single b3:3 shows that the repeated request was not queued
    // again.
    EXPECT_EQ((std::vector<std::string>{"b3:3:0", "bad:3:0", "b3:1:0", "b3:2:0", "bad:1:0", "bad:0:-18"}),
              sequence);
    EXPECT_EQ(std::vector<std::string>(6, "/data/offload"), cloud->roots);

    for (const Group& g : groups) {
        int added = 0;
        for (const Sent& s : endpoint.of("publish")) {
            kxm::MediaService::KXMsgAddMediaReq add;
            ASSERT_TRUE(add.deserialize(s.text));
            if (add.getSiblingzemi() != g.zemi)
                continue;
            ++added;
            EXPECT_EQ(g.type, add.getType()) << g.zemi;
            EXPECT_EQ(g.subtype, add.getSubtype()) << g.zemi;
            // Photos name the group as their parent; video files only name it as their sibling and
            // leave the parent empty.
            EXPECT_EQ(std::string(g.type) == "video" ? "" : g.zemi, add.getParentzemi()) << g.zemi;
        }
        // One less than the files, because the first file goes to the medium that already exists,
        // through the updateCloud message checked below: b30 gives 29 additions and one update.
        EXPECT_EQ(g.files - 1, added) << g.zemi;
    }
    int updates = 0;
    for (const Sent& s : endpoint.of("updateCloud")) {
        kxm::MediaService::KXMsgUpdateCloudMediaReq u;
        ASSERT_TRUE(u.deserialize(s.text));
        EXPECT_EQ(cloud->files[u.getZemi()].front(), u.getPath());
        ++updates;
    }
    EXPECT_EQ(5, updates);
    // With every size 0, a fraction of bytes done to bytes in all would be 0/0; the text must not
    // show that.
    for (const Sent& p : endpoint.of("progress"))
        EXPECT_EQ(std::string::npos, p.text.find("nan")) << p.text;
    // State 2 with five of six done: the failed medium counts in the total but not among the
    // finished.
    EXPECT_EQ(0u, endpoint.of("progress").back().text.rfind("2 5/6 ", 0)) << endpoint.of("progress").back().text;
}

// Holds a download and an index fetch until the component is stopped.
class BlockingCloud : public OfflineCloudSync {
public:
    void mediaSize(const std::string&, uint64_t* bytes) override { *bytes = 1; }
    int fetchIndex(std::vector<CloudMediaRecord>*) override { return hold(&indexing); }
    int download(const std::string&, const std::string&, std::vector<std::string>*, CloudMediaRecord&) override {
        return hold(&downloading);
    }
    // The flag is set under the lock, so a holder cannot check it and then miss the wake-up.
    // notify_all is needed because a download and an index fetch may both be waiting.
    void stop() override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopped = true;
        m_wake.notify_all();
    }
    std::atomic<bool> indexing{false}, downloading{false};

private:
    int hold(std::atomic<bool>* flag) {
        std::unique_lock<std::mutex> lock(m_lock);
        *flag = true;
        m_wake.wait(lock, [this] { return m_stopped; });
        return -1;
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopped = false;
};

TEST(DownloadQueueShutdown, DestroyingTheServiceMidDownloadAndMidPassJoinsBoth) {
    newUserSettings()->SetValueForKey("AutoUploadToCloud", false);
    RecordingEndpoint endpoint;
    BlockingCloud* cloud = nullptr;
    SyncServiceOptions options;
    options.timings = fastTimings();
    options.freeSpace = [](const std::string&) { return uint64_t(1) << 40; };
    options.makeCloud = [&](CloudSyncCallbackInterface*) {
        auto c = std::make_unique<BlockingCloud>();
        cloud = c.get();
        return c;
    };
    auto service = std::make_unique<SyncService>(&endpoint, options);
    service->setLocalMedia({media("a", "https://c/a", "video", "video")});
    service->downloadMedia({"a"});
    // Both calls must be inside hold before the service is destroyed; otherwise the test could
    // pass without interrupting either.
    ASSERT_TRUE(kztest::eventually([&] { return cloud->indexing && cloud->downloading; }));
    EXPECT_TRUE(service->fullSyncRunning());
    EXPECT_TRUE(service->downloadsRunning());
    service.reset();  // returns only once both threads are joined
    // The held download returns -1 once stopped, and this must not be reported as a failure with
    // status 0.
    for (const Sent& s : endpoint.of("downloadState"))
        EXPECT_EQ(std::string::npos, s.text.find("\"syncStatus\":0")) << s.text;
    // The interrupted medium gets no message, but the run still ends: state 2.
    ASSERT_FALSE(endpoint.of("progress").empty());
    EXPECT_EQ(0u, endpoint.of("progress").back().text.rfind("2 0/", 0)) << endpoint.of("progress").back().text;
}

}  // namespace
