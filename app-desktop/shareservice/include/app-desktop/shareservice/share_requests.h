#pragma once
// What the share facade hands to the share worker: one medium, or a collection
// of media, for one destination, with its texts, priority and the requester's
// callbacks (copied: the request owns its copies). Requests are immutable
// after construction and may be read from any thread.
#include <string>
#include <vector>

#include "sdk-core/messages/share.h"

namespace kxshare {

class ShareServiceItem {
public:
    ShareServiceItem(int destination, std::string title, std::string description, std::string activities,
                     std::string jobId, int priority, std::string collectionId);
    virtual ~ShareServiceItem() = default;
    ShareServiceItem(const ShareServiceItem&) = delete;
    ShareServiceItem& operator=(const ShareServiceItem&) = delete;

    virtual bool isCollection() const = 0;

    int getDestination() const { return m_destination; }
    const std::string& getTitle() const { return m_title; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getActivities() const { return m_activities; }
    // Every later cancel, retry and status call names the job by it.
    const std::string& getJobId() const { return m_jobId; }
    // Larger values are taken first.
    int getPriority() const { return m_priority; }
    // The existing collection a single medium goes into; "" when none.
    const std::string& getCollectionId() const { return m_collectionId; }

private:
    int m_destination;
    std::string m_title;
    std::string m_description;
    std::string m_activities;
    std::string m_jobId;
    int m_priority;
    std::string m_collectionId;
};

class SingleItemShareRequest : public ShareServiceItem {
public:
    SingleItemShareRequest(int destination, const ShareMediaRecord& record, std::string title, std::string description,
                           std::string activities, std::string location, std::string equipment, int shareLevel,
                           int priority, std::string jobId, const UploadCallbacks& callbacks,
                           std::string collectionId);

    bool isCollection() const override { return false; }
    const ShareMediaRecord& getMediaRecord() const { return m_record; }
    const std::string& getLocation() const { return m_location; }
    const std::string& getEquipment() const { return m_equipment; }
    int getShareLevel() const { return m_shareLevel; }
    const UploadCallbacks& getCallbacks() const { return m_callbacks; }

private:
    ShareMediaRecord m_record;
    std::string m_location;
    std::string m_equipment;
    int m_shareLevel;
    UploadCallbacks m_callbacks;
};

// A collection always has priority 50 and no collection id of its own.
class CollectionShareRequest : public ShareServiceItem {
public:
    static constexpr int kPriority = 50;

    CollectionShareRequest(int destination, std::vector<ShareMediaRecord> records, std::string title, int shareLevel,
                           std::string jobId, const UploadCallbacks& callbacks, std::string description = {},
                           std::string activities = {}, const std::string& ignoredCollectionId = {});

    bool isCollection() const override { return true; }
    const std::vector<ShareMediaRecord>& getMediaRecords() const { return m_records; }
    int getShareLevel() const { return m_shareLevel; }
    const UploadCallbacks& getCallbacks() const { return m_callbacks; }

private:
    std::vector<ShareMediaRecord> m_records;
    int m_shareLevel;
    UploadCallbacks m_callbacks;
};

}  // namespace kxshare
