#include <algorithm>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"

namespace kxshare {

using gcore::AutoLock;

MediaUploadCollection::MediaUploadCollection(int destination, std::string title, int shareLevel,
                                             std::string description, std::string activities)
    : UploadItem(destination, std::move(title), shareLevel, std::move(description), std::move(activities)) {}

MediaUploadCollection::~MediaUploadCollection() = default;

std::vector<std::shared_ptr<SingleUploadItem>> MediaUploadCollection::members() const {
    AutoLock lock(m_lock);
    return m_members;
}

void MediaUploadCollection::addItem(const std::shared_ptr<SingleUploadItem>& member) {
    if (!member)
        return;
    AutoLock lock(m_lock);
    m_members.push_back(member);
    member->setParentCollection(std::static_pointer_cast<MediaUploadCollection>(weak_from_this().lock()));
}

std::shared_ptr<SingleUploadItem> MediaUploadCollection::getItem(size_t index) const {
    AutoLock lock(m_lock);
    return index < m_members.size() ? m_members[index] : nullptr;
}

size_t MediaUploadCollection::getItemCount() const {
    AutoLock lock(m_lock);
    return m_members.size();
}

std::shared_ptr<ShareCollection> MediaUploadCollection::getShareCollection() const {
    AutoLock lock(m_lock);
    return m_shareCollection;
}

void MediaUploadCollection::setShareCollection(const std::shared_ptr<ShareCollection>& collection) {
    AutoLock lock(m_lock);
    m_shareCollection = collection;
}

void MediaUploadCollection::getByteCounts(uint64_t* uploaded, uint64_t* total) const {
    uint64_t done = 0, size = 0;
    for (const auto& member : members()) {
        uint64_t d = 0, s = 0;
        member->getByteCounts(&d, &s);
        done += d;
        size += s;
    }
    if (uploaded)
        *uploaded = done;
    if (total)
        *total = size;
}

double MediaUploadCollection::getTranscodeProgress() const {
    double largest = 0;
    for (const auto& member : members())
        largest = std::max(largest, member->getTranscodeProgress());
    return largest;
}

std::shared_ptr<MediaFile> MediaUploadCollection::findMediaFile(const std::string& path) const {
    for (const auto& member : members())
        if (std::shared_ptr<MediaFile> file = member->findMediaFile(path))
            return file;
    return nullptr;
}

MediaFileList MediaUploadCollection::getMediaFiles() const {
    MediaFileList all;
    for (const auto& member : members()) {
        MediaFileList files = member->getMediaFiles();
        all.insert(all.end(), files.begin(), files.end());
    }
    return all;
}

bool MediaUploadCollection::isFilenameMissing() const {
    for (const auto& member : members())
        if (member->isFilenameMissing())
            return true;
    return false;
}

bool MediaUploadCollection::isUploadComplete() const {
    for (const auto& member : members())
        if (!member->isUploadComplete())
            return false;
    return true;
}

namespace {

// The aggregate of several members' statuses.
void aggregateMemberStates(const std::vector<std::shared_ptr<SingleUploadItem>>& members, int* state, int* error) {
    bool someUploading = false, allFinished = true, someFailed = false, someCancelled = false, allCancelled = true;
    int lastFailure = 0;
    for (const auto& member : members) {
        int s = 0, e = 0;
        member->getStateAndError(&s, &e);
        switch (s) {
            case kUploadStatus_Uploading:
                someUploading = true;
                allFinished = allCancelled = false;
                break;
            case kUploadStatus_Uploaded:
                allCancelled = false;
                break;
            case kUploadStatus_Cancelled:
                someCancelled = true;
                break;
            case kUploadStatus_Error:
                someFailed = true;
                allCancelled = false;
                lastFailure = e;
                break;
            default:
                allFinished = allCancelled = false;
                break;
        }
    }
    // The last failing member's error stays with the collection, also under
    // Cancelled.
    *error = lastFailure;
    if (!allFinished)
        *state = someUploading ? kUploadStatus_Uploading : kUploadStatus_Queued;
    else if (someFailed)
        *state = someCancelled ? kUploadStatus_Cancelled : kUploadStatus_Error;
    // A collection whose every member was cancelled shared nothing: it is not
    // reported as uploaded.
    else if (allCancelled)
        *state = kUploadStatus_Cancelled;
    else
        *state = kUploadStatus_Uploaded;
}

}  // namespace

void MediaUploadCollection::updateState() {
    int state = kUploadStatus_Uploaded, error = 0;
    std::shared_ptr<const GlobalCallerCallType_uint32_uint32_string> status;
    std::string jobId;
    {
        // Held across reading the members and storing, so the state stored
        // last is computed from the members' latest states.
        AutoLock lock(m_lock);
        if (m_members.size() == 1)
            m_members[0]->getStateAndError(&state, &error);
        else if (m_members.size() > 1)
            aggregateMemberStates(m_members, &state, &error);
        storeState(state, error, &status, &jobId);
    }
    std::shared_ptr<UploadItem> self = weak_from_this().lock();
    if (status)
        (*status)(static_cast<uint32_t>(state), static_cast<uint32_t>(error), jobId);
}

}  // namespace kxshare
