#pragma once
// The share service's live upload items, one per job, in arrival order. The
// queue holds a share of each item; taking an item out hands that share to
// the caller, and the last holder destroys the item. Thread-safe: every
// operation takes the queue's own recursive mutex (queue before item).
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/gcore/thread.h"

namespace kxshare {

class UploadItem;
class SingleUploadItem;

// The queue's list of items. keepsPlace is its ordering test: a queued item
// keeps its place ahead of a new one while its priority is at least the new
// one's. UploadQueue::push appends without consulting it: arrival order.
// A list of shared items rather than the owning item list of the event
// threads: the destination workers, the transcoder and the bus threads keep
// shares of an item, so an item taken out of the queue (or left in it at
// clear) lives until the last of them lets it go instead of being deleted
// under a running upload.
class ItemQueue : public std::list<std::shared_ptr<UploadItem>> {
public:
    virtual ~ItemQueue() = default;
    // Drops the queue's shares of every item.
    virtual void clear() { std::list<std::shared_ptr<UploadItem>>::clear(); }
    virtual bool keepsPlace(const UploadItem& queued, const UploadItem& incoming) const;
};

class UploadQueue {
public:
    UploadQueue() = default;
    UploadQueue(const UploadQueue&) = delete;
    UploadQueue& operator=(const UploadQueue&) = delete;

    // Appends at the tail whatever the item's priority; null is ignored.
    void push(std::shared_ptr<UploadItem> item);
    // The item after item; null for null, the last item or one not queued.
    std::shared_ptr<UploadItem> next(const UploadItem* item) const;
    // The first item with this job id.
    std::shared_ptr<UploadItem> findByJobId(const std::string& jobId) const;
    // The first cloud medium (destination 0) of this user with this source
    // ZEMI; collections are searched member by member (the member is
    // returned).
    std::shared_ptr<SingleUploadItem> findCloudItem(const std::string& sourceZemi, const std::string& userId) const;
    // Takes item out and hands over the queue's share; null when not queued.
    std::shared_ptr<UploadItem> take(const UploadItem* item);
    // Empties the queue, dropping its shares.
    void clear();
    size_t count() const;
    std::vector<std::shared_ptr<UploadItem>> items() const;

private:
    mutable gcore::Mutex m_lock;
    ItemQueue m_items;
};

}  // namespace kxshare
