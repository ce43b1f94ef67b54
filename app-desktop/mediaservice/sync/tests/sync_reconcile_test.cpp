// Reconciliation of cloud and local media: the lumitag rules, the
// reconcile decision, the full sync pass and the cloud's change notifications,
// driven directly against a small in-memory cloud.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "app-desktop/mediaservice/sync/lumitag_rules.h"
#include "sdk-core/messages/push_notification.h"
#include "sdk-core/platform/user_settings.h"
#include "sync_test_util.h"

namespace {

using namespace synctest;

// The cloud as a table of media by medium id; updates and moments change it.
class MemoryCloud : public OfflineCloudSync {
public:
    void put(const CloudMediaRecord& r) {
        std::lock_guard<std::mutex> lock(m_lock);
        media[r.mediumId] = r;
    }
    // Returns a copy taken under the lock. An id that is not in the table gets an empty record
    // added, so ask only for ids put before.
    CloudMediaRecord get(const std::string& id) {
        std::lock_guard<std::mutex> lock(m_lock);
        return media[id];
    }
    int fetchIndex(std::vector<CloudMediaRecord>* list) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (indexFails)
            return -1;
        for (auto& m : media)
            if (m.second.readyToView == "ready" && !m.second.zemi.empty()) {
                CloudMediaRecord r = m.second;
                // The index entry counts as not yet detailed, so fetchDetails will fill it in
                // instead of returning early.
                r.detailsLoaded = false;
                list->push_back(r);
            }
        return 0;
    }
    // Keeps three answers apart: Failed when the zemi is in lookupFails, whatever the table holds;
    // Found, with ready telling whether it can be viewed; and NotFound. The full pass may delete a
    // local medium only on NotFound.
    CloudLookup findMedium(const std::string& zemi, bool* ready, std::string* id) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (lookupFails.count(zemi))
            return CloudLookup::Failed;
        for (auto& m : media)
            if (m.second.zemi == zemi) {
                *ready = m.second.readyToView == "ready";
                *id = m.first;
                return CloudLookup::Found;
            }
        return CloudLookup::NotFound;
    }
    void fetchDetails(CloudMediaRecord& r) override {
        std::lock_guard<std::mutex> lock(m_lock);
        if (r.detailsLoaded)
            return;
        auto it = media.find(r.mediumId);
        if (it == media.end()) {
            // A medium that is gone is reported by an empty id; the call itself has no result.
            r.mediumId.clear();
        } else {
            // Saved because the assignment replaces the whole record; a table entry without a zemi
            // must not erase the caller's.
            const std::string zemi = r.zemi;
            r = it->second;
            if (r.zemi.empty())
                r.zemi = zemi;
        }
        r.detailsLoaded = true;
    }
    void fetchThumbnail(CloudMediaRecord& r) override {
        r.thumbnailPath = "/cache/" + r.zemi + ".jpg";
        r.cloudUrl = "https://cloud/" + r.zemi;
    }
    // Finds the medium by zemi and writes title, client time and orientation into it. The caller
    // gets the medium id and the raised revision back in r, for example 4 becomes 5. updates
    // counts the call even when nothing matches.
    void updateCloudMedia(CloudMediaRecord& r) override {
        std::lock_guard<std::mutex> lock(m_lock);
        ++updates;
        for (auto& m : media)
            if (m.second.zemi == r.zemi) {
                r.mediumId = m.first;
                m.second.title = r.title;
                m.second.clientUpdatedAt = r.clientUpdatedAt;
                m.second.orientation = r.orientation;
                r.revisionNumber = ++m.second.revisionNumber;
                lastUpdate = r;
                return;
            }
    }
    void createMoment(const std::string& id, int32_t ms) override {
        std::lock_guard<std::mutex> lock(m_lock);
        media[id].momentTimes.push_back(ms);
        ++momentChanges;
    }
    void deleteMoment(const std::string& id, int32_t ms) override {
        std::lock_guard<std::mutex> lock(m_lock);
        auto& t = media[id].momentTimes;
        t.erase(std::remove(t.begin(), t.end(), ms), t.end());
        ++momentChanges;
    }

    std::map<std::string, CloudMediaRecord> media;
    std::set<std::string> lookupFails;
    bool indexFails = false;
    int updates = 0;
    int momentChanges = 0;
    CloudMediaRecord lastUpdate;

private:
    std::mutex m_lock;
};

// The id is M- plus the zemi, as in note(), so a notification and the table mean the same medium.
CloudMediaRecord cloudMedia(const std::string& zemi, const std::string& updated, int revision = 1) {
    CloudMediaRecord r;
    r.zemi = zemi;
    r.mediumId = "M-" + zemi;
    r.clientUpdatedAt = r.updatedAt = updated;
    r.revisionNumber = revision;
    r.readyToView = "ready";
    r.type = "video";
    r.subtype = "video";
    r.title = "cloud title";
    return r;
}

// The title is the one cloudMedia sets, so the two sides differ in title only where a test changes
// it.
kxm::KXSerializableMedia localMedia(const std::string& zemi, const std::string& updated, int revision = 1,
                                    int syncStatus = kSyncFlagInCloud) {
    auto m = media(zemi, "/m/" + zemi + ".mp4", "video", "video", "2017-05-12T10:00:00", syncStatus);
    m.setUpdatedAt(updated);
    m.setRevisionNumber(revision);
    m.setTitle("cloud title");
    return m;
}

kxm::PushNotificationMsgs::KXMsgMediaNotification note(const std::string& zemi, const std::string& op) {
    kxm::PushNotificationMsgs::KXMsgMediaNotification n;
    n.setZemi(zemi);
    n.setId("M-" + zemi);
    n.setOperation(op);
    n.setDate("2020-01-01T00:00:00Z");
    return n;
}

class ReconcileTest : public ::testing::Test {
protected:
    void SetUp() override {
        newUserSettings()->SetValueForKey("AutoUploadToCloud", false);
        SyncServiceOptions options;
        options.timings = fastTimings();
        options.makeCloud = [this](CloudSyncCallbackInterface*) {
            auto c = std::make_unique<MemoryCloud>();
            cloud = c.get();
            return c;
        };
        service = std::make_unique<SyncService>(&endpoint, options);
        CloudSettingsRecord settings;
        settings.userId = "user-1";
        service->setCloudSettings(settings);
    }
    // Loads the table and waits for the pass that loading starts.
    void load(const std::vector<kxm::KXSerializableMedia>& library) {
        // The count is read before the load, since the pass may end before the wait begins.
        // Messages are cleared before it too, so what the pass itself sends stays for the test.
        const int before = service->fullSyncPasses();
        endpoint.clear();
        service->setLocalMedia(library);
        ASSERT_TRUE(kztest::eventually([&] { return service->fullSyncPasses() > before; }));
    }
    void runPass() {
        const int before = service->fullSyncPasses();
        service->checkCloudMedia();
        ASSERT_TRUE(kztest::eventually([&] { return service->fullSyncPasses() > before; }));
    }
    std::vector<kxm::MediaService::KXMsgUpdateCloudMediaReq> pulls() {
        std::vector<kxm::MediaService::KXMsgUpdateCloudMediaReq> out;
        for (const Sent& s : endpoint.of("updateCloud")) {
            out.emplace_back();
            EXPECT_TRUE(out.back().deserialize(s.text));
        }
        return out;
    }
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        for (const Sent& s : endpoint.sent())
            out.push_back(s.kind);
        return out;
    }

    RecordingEndpoint endpoint;
    MemoryCloud* cloud = nullptr;
    std::unique_ptr<SyncService> service;
};

TEST(LumitagRules, FramesSurviveRoundTripsAndDifferencesKeepDuplicates) {
    // With 30 children a frame stands for 500 ms: 10 * 500 = 5000. A child count of 0 gives the
    // same step, 1500 / 500 = 3. With 120 children the step is far shorter, 10 frames being 334
    // ms.
    EXPECT_EQ(5000, lumitagFrameToMs(10, 30));
    EXPECT_EQ(10, lumitagMsToFrame(5000, 30));
    EXPECT_EQ(3, lumitagMsToFrame(1500, 0));
    EXPECT_EQ(334, lumitagFrameToMs(10, 120));
    for (int children : {30, 99, 100, 120, 3000})
        for (int frame = 0; frame < children; ++frame) {
            int v = frame;
            // Ten rounds, because a rounding error of one frame per trip would add up; each frame
            // must come back as it was.
            for (int round = 0; round < 10; ++round)
                v = lumitagMsToFrame(lumitagFrameToMs(v, children), children);
            ASSERT_EQ(frame, v) << children << " children";
        }

    std::vector<int32_t> a{5, 1, 3, 3}, b{4, 3, 2};
    std::vector<int32_t> onlyA, onlyB;
    SyncService::lumitagDifference(a, b, &onlyA, &onlyB);
    // Sorted, a is 1, 3, 3, 5 and b is 2, 3, 4. The one 3 in b cancels both in a, leaving 1 and 5;
    // without a counterpart, as with 7, 7 below, both copies stay.
    EXPECT_EQ((std::vector<int32_t>{1, 5}), onlyA);
    EXPECT_EQ((std::vector<int32_t>{2, 4}), onlyB);
    std::vector<int32_t> c{7, 7}, d;
    onlyA.clear();
    onlyB.clear();
    SyncService::lumitagDifference(c, d, &onlyA, &onlyB);
    EXPECT_EQ((std::vector<int32_t>{7, 7}), onlyA);
}

TEST_F(ReconcileTest, EqualTimesAndRevisionsSendNothing) {
    cloud->put(cloudMedia("z1", "2020-01-01T00:00:00Z", 4));
    load({localMedia("z1", "2020-01-01T00:00:00Z", 4)});
    service->onMediaNotification(note("z1", "update"));
    // Counted from the start of load, so the loading pass must have sent nothing either.
    EXPECT_EQ(std::vector<std::string>{"handled"}, kinds());
    EXPECT_EQ(0, cloud->updates);
}

TEST_F(ReconcileTest, NewerLocalIsPushedWithItsMomentsAndTakesTheNewRevisionBack) {
    auto cm = cloudMedia("z1", "2020-01-01T00:00:00Z", 4);
    // This moment is not among the local lumitags, so the push must delete it besides creating
    // 1000 and 2000.
    cm.momentTimes = {9000};
    cloud->put(cm);
    auto local = localMedia("z1", "2020-01-02T00:00:00Z", 4);
    local.setTitle("my title");
    local.setRotation("ninety_degrees");
    local.setLumitags({1000, 2000});
    local.setSubtype("clip");
    local.setUrl("/m/dir/z1.mp4");
    cloud->indexFails = true;  // only the notification reconciles
    // A pass whose index fetch fails still has to raise the pass count, or this load would fail.
    load({local});
    service->onMediaNotification(note("z1", "update"));

    ASSERT_EQ(1, cloud->updates);
    EXPECT_EQ("my title", cloud->lastUpdate.title);
    EXPECT_EQ("clip", cloud->lastUpdate.derivativeKind);
    EXPECT_EQ("z1.mp4", cloud->lastUpdate.fileName);
    EXPECT_EQ(6, cloud->lastUpdate.orientation);
    // For a video the lumitags are already milliseconds and pass unchanged.
    EXPECT_EQ((std::vector<int32_t>{1000, 2000}), cloud->get("M-z1").momentTimes);
    // The take-back: the new revision, local title and rotation kept, so no UI update.
    auto p = pulls();
    ASSERT_EQ(1u, p.size());
    // The fake raised 4 to 5 on the push; without taking this back, the local record would stay
    // one revision behind.
    EXPECT_EQ(5, p[0].getRevisionNumber());
    EXPECT_EQ("my title", p[0].getTitle());
    EXPECT_EQ("ninety_degrees", p[0].getRotation());
    EXPECT_FALSE(p[0].getSendUIUpdate());
    EXPECT_TRUE(endpoint.of("addTag").empty());
    EXPECT_TRUE(endpoint.of("deleteTag").empty());
}

TEST_F(ReconcileTest, NewerCloudIsPulledAndAsksForAUiUpdateOnlyOnChange) {
    auto cm = cloudMedia("same", "2021-01-01T00:00:00Z", 2);
    cm.orientation = 1;
    cloud->put(cm);
    cm = cloudMedia("other", "2021-01-01T00:00:00Z", 2);
    cm.title = "renamed";
    cm.momentTimes = {3000};
    cloud->put(cm);
    auto empty = localMedia("old", "", 9);  // no local time: counts as one second
    // The revision is lower, 1 against 9, but the time is later than the missing local one, and
    // the time decides.
    cloud->put(cloudMedia("old", "2001-01-01T00:00:00Z", 1));
    auto other = localMedia("other", "2020-01-01T00:00:00Z", 2);
    other.setLumitags({1000});
    load({localMedia("same", "2020-01-01T00:00:00Z", 2), other, empty});
    // Drops what the loading pass sent, so the three pulls counted below come from the
    // notifications, in their order.
    endpoint.clear();
    for (const char* z : {"same", "other", "old"})
        service->onMediaNotification(note(z, "update"));

    auto p = pulls();
    ASSERT_EQ(3u, p.size());
    EXPECT_EQ("same", p[0].getZemi());
    EXPECT_FALSE(p[0].getSendUIUpdate());
    EXPECT_EQ("updateCloud", p[0].getMsgtype());
    EXPECT_EQ("renamed", p[1].getTitle());
    EXPECT_TRUE(p[1].getSendUIUpdate());
    EXPECT_EQ("old", p[2].getZemi());
    EXPECT_EQ((std::vector<std::string>{"other:3000"}), [&] {
        std::vector<std::string> v;
        for (const Sent& s : endpoint.of("addTag"))
            v.push_back(s.text);
        return v;
    }());
    // The cloud has 3000 and the table 1000: one tag is added and one deleted, so the local set
    // becomes the cloud's.
    ASSERT_EQ(1u, endpoint.of("deleteTag").size());
    EXPECT_EQ("other:1000", endpoint.of("deleteTag")[0].text);
    EXPECT_EQ(0, cloud->updates);
}

TEST_F(ReconcileTest, TenPushPullRoundsKeepALargeGroupsLumitags) {
    cloud->put(cloudMedia("g", "2020-01-01T00:00:00Z", 1));
    auto group = localMedia("g", "2020-01-02T00:00:00Z", 1);
    group.setMediaType("photo");
    group.setSubtype("burst");
    group.setChildCount(120);
    // Frame numbers, while the cloud keeps milliseconds; a push converts one way and a comparison
    // the other.
    group.setLumitags({10, 50, 119});
    load({group});
    for (int round = 0; round < 10; ++round) {
        // Local newer: push; the take-back pull compares the cloud's moments with the frames.
        auto again = group;
        // round % 7 gives the days 02 to 08 and starts over in round 7, which keeps the day at one
        // digit after the fixed 0.
        again.setUpdatedAt("2020-01-0" + std::to_string(2 + round % 7) + "T00:00:00Z");
        service->setLocalMedia({again});
        service->onMediaNotification(note("g", "update"));
    }
    // Frames 10, 50 and 119 at 1001/30 ms each come to 333.67, 1668.33 and 3970.63, here rounded
    // to the nearest. There are still three moments after ten rounds, so none was added twice or
    // shifted.
    EXPECT_EQ((std::vector<int32_t>{334, 1668, 3971}), cloud->get("M-g").momentTimes);
    EXPECT_TRUE(endpoint.of("addTag").empty());
    EXPECT_TRUE(endpoint.of("deleteTag").empty());
}

TEST_F(ReconcileTest, FullPassAddsNewCloudMediaAndDeletesOnlyConfirmedAbsentOnes) {
    auto multi = cloudMedia("new", "2020-01-01T00:00:00Z");
    multi.type = "photo";
    multi.subtype = "burst";
    multi.playAs = "multi_shot_photo";
    multi.momentTimes = {2500, 1500};
    cloud->put(multi);
    auto notReady = cloudMedia("pending", "2020-01-01T00:00:00Z");
    notReady.readyToView = "processing";
    cloud->put(notReady);
    cloud->lookupFails.insert("unsure");
    // Only gone may be removed. pending is found but not ready, the lookup of unsure fails, mine
    // has a further flag set besides kSyncFlagFromCloud, and plain has no flag at all; each of
    // these stays.
    load({localMedia("gone", "", 1, kSyncFlagFromCloud), localMedia("pending", "", 1, kSyncFlagFromCloud),
          localMedia("unsure", "", 1, kSyncFlagFromCloud), localMedia("mine", "", 1, kSyncFlagFromCloud | 1),
          localMedia("plain", "", 1, 0)});

    auto adds = endpoint.of("publish");
    // pending is not added, because fetchIndex lists only ready media.
    ASSERT_EQ(1u, adds.size());
    kxm::MediaService::KXMsgAddCloudMediaReq add;
    ASSERT_TRUE(add.deserialize(adds[0].text));
    EXPECT_EQ("addCloud", add.getMsgtype());
    EXPECT_EQ("new", add.getZemi());
    EXPECT_EQ("/cache/new.jpg", add.getThumbURL());
    EXPECT_EQ(kSyncFlagFromCloud, add.getSyncstatus());
    EXPECT_EQ("user-1", add.getKavexUserID());
    std::vector<std::string> tags;
    for (const Sent& s : endpoint.of("addTag"))
        tags.push_back(s.text);
    // The burst's moments are sent as frames in rising order: 1500 / 500 = 3 and 2500 / 500 = 5,
    // although the cloud lists 2500 first.
    EXPECT_EQ((std::vector<std::string>{"new:3", "new:5"}), tags);
    std::vector<std::string> removed;
    for (const Sent& s : endpoint.of("remove"))
        removed.push_back(s.text);
    EXPECT_EQ(std::vector<std::string>{"gone"}, removed);
}

TEST_F(ReconcileTest, AFailedIndexDeletesNothing) {
    cloud->indexFails = true;
    load({localMedia("gone", "", 1, kSyncFlagFromCloud)});
    // A failed fetch must not be taken for an empty cloud, or media that came from the cloud would
    // be removed.
    EXPECT_TRUE(endpoint.of("remove").empty());
    cloud->indexFails = false;
    runPass();
    // The same table and cloud, but a working index: now the absence is confirmed and the medium
    // goes.
    EXPECT_EQ(1u, endpoint.of("remove").size());
}

TEST_F(ReconcileTest, NotificationsFollowTheirOperationAndAreAlwaysConfirmed) {
    cloud->put(cloudMedia("here", "2020-01-01T00:00:00Z"));
    cloud->put(cloudMedia("fresh", "2021-01-01T00:00:00Z"));
    cloud->put(cloudMedia("later", "2021-01-01T00:00:00Z"));
    auto waiting = cloudMedia("waiting", "2021-01-01T00:00:00Z");
    waiting.readyToView = "processing";
    cloud->put(waiting);
    cloud->indexFails = true;  // the loading pass leaves the table alone
    load({localMedia("here", "2020-01-01T00:00:00Z"), localMedia("local", "", 1, 0),
          localMedia("fromcloud", "", 1, kSyncFlagFromCloud)});
    endpoint.clear();

    // The cases share one table and run in order: creating fresh leaves an entry that silences the
    // update after it. Media not ready or not in the cloud are only confirmed. A delete takes
    // effect only in lower case and only for fromcloud, since local has no cloud flag.
    struct Case {
        const char* zemi;
        const char* operation;
        std::vector<std::string> kinds;
    } cases[] = {
        {"here", "create", {"handled"}},
        {"fresh", "create", {"publish", "handled"}},
        {"fresh", "update", {"handled"}},  // still being created locally
        {"waiting", "create", {"handled"}},
        {"later", "update", {"publish", "handled"}},
        {"local", "delete", {"handled"}},
        {"fromcloud", "Delete", {"handled"}},
        {"fromcloud", "delete", {"remove", "handled"}},
        {"gone", "update", {"handled"}},
    };
    for (const Case& c : cases) {
        endpoint.clear();
        service->onMediaNotification(note(c.zemi, c.operation));
        EXPECT_EQ(c.kinds, kinds()) << c.zemi << " " << c.operation;
        kxm::PushNotificationMsgs::KXMsgNotificationHandled handled;
        // at(0) throws when no confirmation was sent, which fails the test.
        ASSERT_TRUE(handled.deserialize(endpoint.of("handled").at(0).text));
        // The date is the one note() set, handed back unchanged.
        EXPECT_EQ("2020-01-01T00:00:00Z", handled.getDate());
        EXPECT_EQ("kavex/pushnotification/command/media_sync", handled.getTopicHandled());
    }
    auto table = service->tableSnapshot();
    EXPECT_EQ(kSyncFromNotification, table.at("fresh").state);
    EXPECT_EQ(0u, table.count("later"));  // an update makes no table entry
}

}  // namespace
