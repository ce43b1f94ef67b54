/*
 * Keeps the waiting uploads in one list, in the order they were pushed, and guards that list with
 * one lock. Lookups go by address, by job id or by the source and user of a cloud medium. Results
 * are shared pointers, so an item found here stays alive after the lock is released, even if
 * another thread takes it out of the list meanwhile.
 */
#include "app-desktop/shareservice/upload_queue.h"

#include "app-desktop/shareservice/upload_item.h"

namespace kxshare {

using gcore::AutoLock;

// A tie keeps the place: queued 5 against incoming 5 gives true, against incoming 6 false.
bool ItemQueue::keepsPlace(const UploadItem& queued, const UploadItem& incoming) const {
    return queued.getPriority() >= incoming.getPriority();
}

void UploadQueue::push(std::shared_ptr<UploadItem> item) {
    if (!item)
        return;
    AutoLock lock(m_lock);
    m_items.push_back(std::move(item));
}

// Null means either that the item is the last one or that it is not in the list.
std::shared_ptr<UploadItem> UploadQueue::next(const UploadItem* item) const {
    if (!item)
        return nullptr;
    AutoLock lock(m_lock);
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        if (it->get() == item)
            return ++it == m_items.end() ? nullptr : *it;
    return nullptr;
}

std::shared_ptr<UploadItem> UploadQueue::findByJobId(const std::string& jobId) const {
    AutoLock lock(m_lock);
    for (const auto& item : m_items)
        if (item->getJobId() == jobId)
            return item;
    return nullptr;
}

namespace {

bool isCloudMedium(const std::shared_ptr<SingleUploadItem>& item, const std::string& sourceZemi,
                   const std::string& userId) {
    return item && item->getDestination() == 0 && item->getUserId() == userId && item->getSourceZemi() == sourceZemi;
}

}  // namespace

std::shared_ptr<SingleUploadItem> UploadQueue::findCloudItem(const std::string& sourceZemi,
                                                             const std::string& userId) const {
    AutoLock lock(m_lock);
    for (const auto& item : m_items) {
        // A collection is searched member by member, since the list holds only the collection
        // itself.
        if (auto collection = std::dynamic_pointer_cast<MediaUploadCollection>(item)) {
            for (size_t i = 0, n = collection->getItemCount(); i < n; ++i)
                if (auto member = collection->getItem(i); isCloudMedium(member, sourceZemi, userId))
                    return member;
        } else if (auto single = std::dynamic_pointer_cast<SingleUploadItem>(item);
                   isCloudMedium(single, sourceZemi, userId)) {
            return single;
        }
    }
    return nullptr;
}

std::shared_ptr<UploadItem> UploadQueue::take(const UploadItem* item) {
    AutoLock lock(m_lock);
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        if (it->get() == item) {
            // Moved out first, because erase destroys the list node and the pointer in it.
            std::shared_ptr<UploadItem> taken = std::move(*it);
            m_items.erase(it);
            return taken;
        }
    }
    return nullptr;
}

void UploadQueue::clear() {
    // Declared outside the locked block, so the items are released after the lock is.
    std::list<std::shared_ptr<UploadItem>> dropped;
    {
        AutoLock lock(m_lock);
        dropped.swap(m_items);
    }
}

size_t UploadQueue::count() const {
    AutoLock lock(m_lock);
    return m_items.size();
}

std::vector<std::shared_ptr<UploadItem>> UploadQueue::items() const {
    AutoLock lock(m_lock);
    return {m_items.begin(), m_items.end()};
}

}  // namespace kxshare
