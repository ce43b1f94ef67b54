/*
 * Records what the sync service sends and answers its cloud lookups from a script, so tests can
 * compare messages without a network. The endpoint turns outgoing calls into a kind and a text,
 * kept in sending order; tests read copies of that list and clear it between steps. The cloud's
 * answers are set by zemi before the service asks for them. Both classes lock their shared data,
 * because the service also calls them from its timers and worker. The helper functions below build
 * the incoming messages and the short timings.
 */
#pragma once
// A recording stand-in for the bus endpoint and a scripted cloud component,
// so the sync service can be driven without a broker or a cloud.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "app-desktop/mediaservice/sync/sync_service.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/share.h"
#include "sdk-core/messages/sync.h"
#include "testsupport/testsupport.h"

namespace synctest {

namespace kxm = KXMessageBus;

// One message the sync sent: what kind and its wire text.
struct Sent {
    std::string kind;
    // Serialized only where a test needs the whole message. A cancel or retry holds just the job
    // id, a removal the zemi, and pauseShare and storageFull nothing.
    std::string text;
};

class RecordingEndpoint : public SyncServiceCallbackInterface {
public:
    void shareFile(kxm::ShareService::KXMsgShareFile& r) override { add("share", r.serialize()); }
    void sendSpare1(kxm::KXMsgBase& m) override { add("publish", m.serialize()); }
    // Not recorded, so the state updates the service sends do not appear in tests that count or
    // list all messages.
    void sendSyncState(kxm::SyncMsgs::KXMsgMediaSyncUpdate&) override {}
    void sendUpdateMedia(kxm::MediaService::KXMsgUpdateMediaReq& m) override { add("update", m.serialize()); }
    void sendSpare4(kxm::KXMsgBase&) override {}
    void sendDownloadUrl(kxm::SyncMsgs::KXMsgMediaDownloadURLReq& m) override { add("downloadUrl", m.serialize()); }
    void sendUpdateCloudMedia(kxm::MediaService::KXMsgUpdateCloudMediaReq& m) override {
        add("updateCloud", m.serialize());
    }
    void sendDownloadState(kxm::SyncMsgs::KXMsgMediaSyncUpdate& m) override { add("downloadState", m.serialize()); }
    void addLumitag(const std::string& zemi, int32_t tag) override { add("addTag", zemi + ":" + std::to_string(tag)); }
    void deleteLumitag(const std::string& zemi, int32_t tag) override {
        add("deleteTag", zemi + ":" + std::to_string(tag));
    }
    void sendCancelJob(kxm::ShareService::KXMsgCancelJob& m) override { add("cancel", m.getJobId()); }
    void sendControlUploads(kxm::ShareService::KXMsgControlUploads& m) override {
        add("control", std::to_string(m.getControl()));
    }
    void sendRetryJob(kxm::ShareService::KXMsgRetryJob& m) override { add("retry", m.getJobId()); }
    void failUploads(const std::string&) override {}
    void showSyncProgress(const SyncProgress& p) override {
        // Written as state, current/total and percent, for example "1 3/10 30".
        add("progress", std::to_string(p.state) + " " + std::to_string(p.current) + "/" + std::to_string(p.total) +
                            " " + std::to_string(p.percent));
    }
    void sendRemoveMedia(kxm::MediaService::KXMsgMediaDeleteRequest& m) override { add("remove", m.getZemi()); }
    void sendNotificationReply(kxm::KXMsgBase& m) override { add("handled", m.serialize()); }
    void pauseShare() override { add("pauseShare", ""); }
    void raiseStorageFullAlert() override { add("storageFull", ""); }

    std::vector<Sent> sent() {
        // The copy is made under the lock, so callers can go through it while the service keeps
        // sending.
        std::lock_guard<std::mutex> lock(m_lock);
        return m_sent;
    }
    std::vector<Sent> of(const std::string& kind) {
        std::vector<Sent> out;
        // Takes no lock of its own: sent() locks the mutex, and locking it twice on one thread is
        // not allowed.
        for (const Sent& s : sent())
            if (s.kind == kind)
                out.push_back(s);
        return out;
    }
    // The "zemi" of every share request, in order.
    std::vector<std::string> sharedZemis() {
        std::vector<std::string> out;
        for (const Sent& s : of("share")) {
            kxm::ShareService::KXMsgShareFile f;
            // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in
            // a function that returns one.
            EXPECT_TRUE(f.deserialize(s.text));
            out.push_back(f.mediaInfo().getZemi());
        }
        return out;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sent.clear();
    }

private:
    void add(const std::string& kind, const std::string& text) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_sent.push_back({kind, text});
    }
    std::mutex m_lock;
    std::vector<Sent> m_sent;
};

// Answers findMedium from a table: zemi -> (lookup, ready).
class ScriptedCloud : public OfflineCloudSync {
public:
    // The defaults describe a media the cloud does not have, which is also the answer for a zemi
    // that was never set.
    struct Answer {
        CloudLookup lookup = CloudLookup::NotFound;
        bool ready = false;
    };
    void set(const std::string& zemi, Answer a) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_answers[zemi] = a;
    }
    CloudLookup findMedium(const std::string& zemi, bool* ready, std::string* id) override {
        std::lock_guard<std::mutex> lock(m_lock);
        // Looks before using operator[], so that a lookup does not add an entry to the table.
        const Answer a = m_answers.count(zemi) ? m_answers[zemi] : Answer{};
        // ready and id are written only for Found. After another answer the caller's values are
        // unchanged and must not be relied on.
        if (a.lookup == CloudLookup::Found) {
            *ready = a.ready;
            *id = "M-" + zemi;
        }
        return a.lookup;
    }
    // Touches nothing but the caller's record, so it needs no lock. Tests look for this address in
    // the update they receive.
    void fetchCloudUrl(CloudMediaRecord& r) override { r.cloudUrl = "https://cloud/" + r.zemi; }
    void deleteCloudMedia(const std::string& zemi) override {
        std::lock_guard<std::mutex> lock(m_lock);
        deleted.push_back(zemi);
    }

    // Filled under the lock but read by tests directly, so read it only after the call that
    // deletes has returned.
    std::vector<std::string> deleted;

private:
    std::mutex m_lock;
    std::map<std::string, Answer> m_answers;
};

// Fills the fields that decide how a media is treated: type and subtype, creation date and sync
// flag. The defaults give a media that has no flag yet; tests about sending order pass their own
// dates.
inline kxm::KXSerializableMedia media(const std::string& zemi, const std::string& url, const std::string& type,
                                      const std::string& subtype, const std::string& created = "2024-01-01",
                                      int syncStatus = 0) {
    kxm::KXSerializableMedia m;
    m.setZemi(zemi);
    m.setUrl(url);
    m.setMediaType(type);
    m.setSubtype(subtype);
    m.setCreationDate(created);
    m.setSyncStatus(syncStatus);
    m.setState(0);
    return m;
}

inline kxm::MediaService::KXMsgMediaAdded added(const kxm::KXSerializableMedia& m) {
    kxm::MediaService::KXMsgMediaAdded a;
    a.setMedia(m);
    kxm::KXMsgReturnCode rc;
    // Return code 0 goes with every added message, so tests never report a failed addition.
    rc.setCode(0);
    a.setReturnCode(rc);
    return a;
}

// One status for one media. The defaults mean no error, priority 50 and share service 0; tests
// change one of them at a time to show its effect.
inline kxm::ShareService::KXMsgUploadStatus uploadStatus(const std::string& zemi, const std::string& job, int status,
                                                          int error = 0, int priority = 50, int service = 0) {
    kxm::ShareService::KXMsgUploadStatus s;
    kxm::ShareService::ShareItemStatus item;
    item.setZemi(zemi);
    s.addShareItem(item);
    s.setJobId(job);
    s.setUploadStatus(status);
    s.setErrorState(error);
    s.setJobPriority(priority);
    s.setShareService(service);
    return s;
}

// Fast timings for tests; waits that tests never want to see are long.
inline SyncTimings fastTimings() {
    SyncTimings t;
    t.workerStartMs = 0;
    // Short enough to wait for, yet long enough for a test to check the state while the timer
    // runs.
    t.quietMs = 300;
    t.batchMs = 300;
    t.releaseDelayMs = 100;
    t.wakeCheckMs = 100;
    t.releaseBatchWaitMs = 1;
    return t;
}

}  // namespace synctest
