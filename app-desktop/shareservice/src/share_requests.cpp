#include "app-desktop/shareservice/share_requests.h"

namespace kxshare {

ShareServiceItem::ShareServiceItem(int destination, std::string title, std::string description,
                                   std::string activities, std::string jobId, int priority, std::string collectionId)
    : m_destination(destination), m_title(std::move(title)), m_description(std::move(description)),
      m_activities(std::move(activities)), m_jobId(std::move(jobId)), m_priority(priority),
      m_collectionId(std::move(collectionId)) {}

SingleItemShareRequest::SingleItemShareRequest(int destination, const ShareMediaRecord& record, std::string title,
                                               std::string description, std::string activities, std::string location,
                                               std::string equipment, int shareLevel, int priority, std::string jobId,
                                               const UploadCallbacks& callbacks, std::string collectionId)
    : ShareServiceItem(destination, std::move(title), std::move(description), std::move(activities),
                       std::move(jobId), priority, std::move(collectionId)),
      m_record(record), m_location(std::move(location)), m_equipment(std::move(equipment)),
      m_shareLevel(shareLevel), m_callbacks(callbacks) {}

CollectionShareRequest::CollectionShareRequest(int destination, std::vector<ShareMediaRecord> records,
                                               std::string title, int shareLevel, std::string jobId,
                                               const UploadCallbacks& callbacks, std::string description,
                                               std::string activities, const std::string&)
    : ShareServiceItem(destination, std::move(title), std::move(description), std::move(activities),
                       std::move(jobId), kPriority, std::string()),
      m_records(std::move(records)), m_shareLevel(shareLevel), m_callbacks(callbacks) {}

}  // namespace kxshare
