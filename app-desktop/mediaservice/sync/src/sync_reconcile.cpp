// Keeping the local library and the cloud library in step: the full sync
// pass, the reconcile rule, pushing and pulling a medium's metadata and
// lumitags, and the cloud's change notifications.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "sdk-core/platform/text_utils.h"
#include "app-desktop/mediaservice/sync/lumitag_rules.h"
#include "app-desktop/mediaservice/sync/sync_service.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/push_notification.h"

namespace {

bool isMultiShotGroup(const KXMessageBus::KXSerializableMedia& media) {
    const std::string subtype = media.getSubtype();
    return media.getMediaType() == "photo" && (subtype == "burst" || subtype == "timelapse");
}

bool cameFromCloudOnly(int32_t syncStatus) { return (syncStatus & 8) != 0 && (syncStatus & 1) == 0; }

// The file name of a local path; none for web addresses or bare names.
std::string pushedFileName(const std::string& url) {
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.compare(0, 4, "http") == 0)
        return {};
    const size_t slash = url.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : url.substr(slash + 1);
}

}  // namespace

void SyncService::startFullSync() {
    ++m_fullSyncRequests;
    std::lock_guard<std::mutex> lock(m_fullSyncThreadLock);
    if (shuttingDown || m_fullSyncRunning)
        return;
    // None starts once destruction has begun, and passes are joined here or by
    // the destructor rather than detached, so none outlives the service. A
    // finished pass only has to return from its last statement.
    if (fullSyncThread.joinable())
        fullSyncThread.join();
    m_fullSyncRunning = true;
    fullSyncThread = std::thread([this] { runFullSync(); });
}

void SyncService::runFullSync() {
    std::lock_guard<std::mutex> pass(fullSyncLock);
    std::vector<CloudMediaRecord> index;
    const int rc = m_cloud->fetchIndex(&index);
    // A failed fetch reconciles nothing; the SDK call has logged why.
    if (rc == 0) {
        for (CloudMediaRecord& record : index) {
            SyncMediaObj local;
            {
                std::lock_guard<std::mutex> table(mediaTableLock);
                auto it = mediaTable.find(record.zemi);
                if (it != mediaTable.end()) {
                    record.isNew = false;
                    local = it->second;
                }
            }
            if (fullSyncStopped())
                break;
            if (record.zemi.empty())
                continue;
            if (record.isNew) {
                m_cloud->fetchDetails(record);
                m_cloud->fetchThumbnail(record);
                addLocalFromCloud(record);
                std::vector<int32_t> tags = record.momentTimes;
                if (record.type == "photo" && record.playAs == "multi_shot_photo")
                    for (int32_t& t : tags)
                        t = lumitagMsToFrame(t, 0);
                std::sort(tags.begin(), tags.end());
                for (int32_t t : tags)
                    m_callback->addLumitag(record.zemi, t);
            } else {
                reconcile(local, record);
            }
        }

        std::set<std::string> inCloud;
        for (const CloudMediaRecord& record : index)
            inCloud.insert(record.zemi);
        std::vector<std::string> candidates;
        {
            std::lock_guard<std::mutex> table(mediaTableLock);
            for (const auto& entry : mediaTable) {
                const std::string zemi = entry.second.media.getZemi();
                if (cameFromCloudOnly(entry.second.media.getSyncStatus()) && !inCloud.count(zemi))
                    candidates.push_back(zemi);
            }
        }
        for (const std::string& zemi : candidates) {
            if (fullSyncStopped())
                break;
            // The index leaves out media that are not ready or lack a zemi:
            // only a medium the cloud says it does not have goes.
            bool ready = false;
            std::string mediumId;
            if (m_cloud->findMedium(zemi, &ready, &mediumId) != CloudLookup::NotFound)
                continue;
            KXMessageBus::MediaService::KXMsgMediaDeleteRequest remove;
            remove.setZemi(zemi);
            m_callback->sendRemoveMedia(remove);
        }
    }
    stopRequested = false;
    ++m_fullSyncPasses;
    m_fullSyncRunning = false;
}

void SyncService::lumitagDifference(std::vector<int32_t>& a, std::vector<int32_t>& b,
                                    std::vector<int32_t>* onlyInA, std::vector<int32_t>* onlyInB) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (int32_t v : a)
        if (!std::binary_search(b.begin(), b.end(), v))
            onlyInA->push_back(v);
    for (int32_t v : b)
        if (!std::binary_search(a.begin(), a.end(), v))
            onlyInB->push_back(v);
}

// The reading is the platform's isoDateTimeSeconds, which the music service and
// the firmware check share. A zone makes the text that instant, and a zone-less
// one is local time under the daylight-saving rule of its date: a local time
// against a cloud time in UTC would otherwise be hours apart (an hour in
// summer) and turn a pull into a push.
int64_t SyncService::parseIsoDateTime(const std::string& text) { return isoDateTimeSeconds(text); }

int SyncService::reconcile(const SyncMediaObj& local, CloudMediaRecord& cloud) {
    int64_t localTime = parseIsoDateTime(local.media.getUpdatedAt());
    if (localTime == 0)
        localTime = 1;
    const int64_t cloudTime = parseIsoDateTime(cloud.clientUpdatedAt);
    if (localTime > cloudTime) {
        pushToCloud(local.media, &cloud);
    } else if (localTime < cloudTime) {
        pullFromCloud(cloud);
    } else {
        const int32_t localRevision = local.media.getRevisionNumber();
        if (localRevision > cloud.revisionNumber)
            pushToCloud(local.media, &cloud);
        else if (localRevision < cloud.revisionNumber)
            pullFromCloud(cloud);
    }
    return 0;
}

void SyncService::pushToCloud(const KXMessageBus::KXSerializableMedia& local, const CloudMediaRecord* cloud) {
    CloudMediaRecord sent;
    sent.cameraModel = local.getCameraModel();
    sent.capturedAt = local.getCreationDate();
    sent.title = local.getTitle();
    sent.fileName = pushedFileName(local.getUrl());
    sent.momentsCount = local.getLumitagCount();
    sent.updatedAt = sent.clientUpdatedAt = local.getUpdatedAt();
    sent.zemi = local.getZemi();
    sent.fileSize = std::strtoull(local.getSize().c_str(), nullptr, 10);
    sent.height = local.getHeight();
    sent.width = local.getWidth();
    sent.orientation = orientationFromRotation(local.getRotation());
    const std::string subtype = local.getSubtype();
    if (subtype == "clip" || subtype == "edit")
        sent.derivativeKind = subtype;
    // Stays negative unless the cloud took the update: a fresh record's 0 would
    // take an empty cloud state (no revision, no update time) back into the local
    // record after an update that never went out. A medium the zemi search did
    // not find gets no moments either; they go with the next pass that finds it.
    sent.revisionNumber = -1;
    m_cloud->updateCloudMedia(sent);
    if (sent.mediumId.empty())
        return;

    std::vector<int32_t> tags = local.getLumitags();
    if (isMultiShotGroup(local))
        for (int32_t& t : tags)
            t = lumitagFrameToMs(t, local.getChildCount());
    std::vector<int32_t> cloudTimes = cloud ? cloud->momentTimes : std::vector<int32_t>{};
    std::vector<int32_t> onlyLocal, onlyCloud;
    lumitagDifference(tags, cloudTimes, &onlyLocal, &onlyCloud);
    for (int32_t t : onlyLocal)
        m_cloud->createMoment(sent.mediumId, t);
    for (int32_t t : onlyCloud)
        m_cloud->deleteMoment(sent.mediumId, t);

    if (sent.revisionNumber < 0)
        return;
    CloudMediaRecord now;
    now.mediumId = sent.mediumId;
    m_cloud->fetchDetails(now);
    now.title = sent.title;
    now.momentsCount = sent.momentsCount;
    now.updatedAt = sent.updatedAt;
    now.zemi = sent.zemi;
    now.orientation = sent.orientation;
    pullFromCloud(now);
}

void SyncService::pullFromCloud(CloudMediaRecord& cloud) {
    KXMessageBus::KXSerializableMedia local;
    bool known = false;
    {
        std::lock_guard<std::mutex> table(mediaTableLock);
        auto it = mediaTable.find(cloud.zemi);
        if (it != mediaTable.end()) {
            local = it->second.media;
            known = true;
        }
    }
    m_cloud->fetchDetails(cloud);
    const std::string rotation = rotationFromOrientation(cloud.orientation);

    KXMessageBus::MediaService::KXMsgUpdateCloudMediaReq update;
    update.setZemi(cloud.zemi);
    update.setRevisionNumber(cloud.revisionNumber);
    update.setTitle(cloud.title);
    update.setUpdatedAt(cloud.clientUpdatedAt);
    update.setRotation(rotation);
    update.setSendUIUpdate(local.getTitle() != cloud.title || local.getRotation() != rotation);
    m_callback->sendUpdateCloudMedia(update);
    // The lumitags are compared with the table entry as it is now.
    {
        std::lock_guard<std::mutex> table(mediaTableLock);
        auto it = mediaTable.find(cloud.zemi);
        known = it != mediaTable.end();
        if (known)
            local = it->second.media;
    }
    if (known)
        syncLumitagsFromCloud(cloud, local);
}

void SyncService::syncLumitagsFromCloud(const CloudMediaRecord& cloud, const KXMessageBus::KXSerializableMedia& local) {
    std::vector<int32_t> localTags = local.getLumitags();
    std::vector<int32_t> cloudTags = cloud.momentTimes;
    if (isMultiShotGroup(local))
        for (int32_t& t : cloudTags)
            t = lumitagMsToFrame(t, local.getChildCount());
    std::vector<int32_t> onlyLocal, onlyCloud;
    lumitagDifference(localTags, cloudTags, &onlyLocal, &onlyCloud);
    const std::string zemi = local.getZemi();
    for (int32_t t : onlyCloud)
        m_callback->addLumitag(zemi, t);
    for (int32_t t : onlyLocal)
        m_callback->deleteLumitag(zemi, t);
}

void SyncService::addLocalFromCloud(const CloudMediaRecord& cloud) {
    if (cloud.thumbnailPath.empty())
        return;
    if (cloud.cloudUrl.empty() && cloud.subtype != "burst" && cloud.subtype != "timelapse")
        return;
    const std::string user = userId();
    if (user.empty())
        return;
    KXMessageBus::MediaService::KXMsgAddCloudMediaReq add;
    add.setRequestPriority(100);
    add.setZemi(cloud.zemi);
    add.setThumbURL(cloud.thumbnailPath);
    add.setCreationDate(cloud.capturedAt);
    add.setCameraModel(cloud.cameraModel);
    add.setCount(cloud.itemCount);
    add.setDuration(cloud.duration);
    add.setPath(cloud.cloudUrl);
    add.setHeight(cloud.height);
    add.setWidth(cloud.width);
    add.setLumitagCount(cloud.momentsCount);
    add.setLocation(cloud.location);
    add.setSize(static_cast<int64_t>(cloud.fileSize));
    add.setType(cloud.type);
    add.setSubtype(cloud.subtype);
    add.setUpdatedDate(cloud.updatedAt);
    add.setSyncstatus(kSyncFlagFromCloud);
    add.setKavexUserID(user);
    // The endpoint publishes any message on its default topic through this one.
    m_callback->sendSpare1(add);
}

void SyncService::onMediaNotification(const KXMessageBus::PushNotificationMsgs::KXMsgMediaNotification& note) {
    CloudMediaRecord record;
    record.zemi = note.getZemi();
    record.mediumId = note.getId();
    m_cloud->fetchDetails(record);
    const std::string operation = note.getOperation();

    bool known = false;
    SyncMediaObj local;
    {
        std::lock_guard<std::mutex> table(mediaTableLock);
        auto it = mediaTable.find(record.zemi);
        if (it != mediaTable.end()) {
            known = true;
            local = it->second;
        }
    }
    if (operation == "create") {
        if (!known && record.readyToView == "ready") {
            m_cloud->fetchThumbnail(record);
            addLocalFromCloud(record);
            std::lock_guard<std::mutex> table(mediaTableLock);
            mediaTable.emplace(record.zemi, SyncMediaObj());
        }
    } else if (operation == "update") {
        if (record.readyToView == "ready") {
            if (!known) {
                m_cloud->fetchThumbnail(record);
                addLocalFromCloud(record);
            } else if (local.state != kSyncFromNotification) {
                reconcile(local, record);
            }
        }
    } else if (operation == "delete") {
        bool fromCloud = false;
        {
            std::lock_guard<std::mutex> table(mediaTableLock);
            auto it = mediaTable.find(record.zemi);
            fromCloud = it != mediaTable.end() && cameFromCloudOnly(it->second.media.getSyncStatus());
        }
        if (fromCloud) {
            KXMessageBus::MediaService::KXMsgMediaDeleteRequest remove;
            remove.setZemi(note.getZemi());
            m_callback->sendRemoveMedia(remove);
        }
    }

    KXMessageBus::PushNotificationMsgs::KXMsgNotificationHandled handled;
    handled.setDate(note.getDate());
    handled.setTopicHandled(KXMessageBus::PushNotificationMsgs::KXMsgMediaNotification::kTopic);
    m_callback->sendNotificationReply(handled);
}
