#pragma once
// Upload items: one share job as it travels through the share service. A
// single medium (SimpleUploadItem for the video sites, KavexUploadItem for the
// cloud) holds the media files that go to the destination; a collection
// (MediaUploadCollection) holds single-medium members and reports the
// aggregate of their states.
//
// Shared: items live in std::shared_ptr (std::make_shared); the upload queue,
// a collection (its members), media files (weakly, their parent) and callbacks
// hold shares, and the last holder destroys the item. Thread-safe: each item
// guards its fields with its own recursive mutex. Lock order: collection before
// member, item before media file; a member never calls into its collection
// while holding its own lock.
//
// Reports: every status and progress report runs after the item's lock is
// released, on a share of the callback taken under it, so a callback may read
// or change the same item from any thread. Reports of changes made at the same
// time on two threads may arrive in either order; a callback that needs the
// latest state reads it from the item.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/shareservice/held_callbacks.h"
#include "sdk-core/gcore/thread.h"

namespace kxshare {

class MediaFile;
class MediaUploadCollection;
class ShareCollection;
using MediaFileList = std::vector<std::shared_ptr<MediaFile>>;

enum UploadType : int {
    kUploadType_Simple = 0,
    kUploadType_Cloud = 1,
    kUploadType_Collection = 2,
};

class UploadItem : public std::enable_shared_from_this<UploadItem> {
public:
    static constexpr int kDefaultPriority = 50;

    // State Queued, no error, priority 50, no callbacks.
    UploadItem(int destination, std::string title, int shareLevel, std::string description, std::string activities);
    virtual ~UploadItem();
    UploadItem(const UploadItem&) = delete;
    UploadItem& operator=(const UploadItem&) = delete;

    virtual int getUploadType() const = 0;
    // Stores state and error and reports them to the status callback.
    virtual void setState(int state, int error);
    // Sums over the media files (members); outputs start at 0.
    virtual void getByteCounts(uint64_t* uploaded, uint64_t* total) const = 0;
    // The largest transcode progress of the media files (members); 0 for none.
    virtual double getTranscodeProgress() const = 0;
    // The first media file whose upload path equals path; null when none.
    virtual std::shared_ptr<MediaFile> findMediaFile(const std::string& path) const = 0;
    virtual MediaFileList getMediaFiles() const = 0;
    virtual bool isFilenameMissing() const = 0;
    virtual bool isCollection() const { return false; }
    // Every media file (member) is Uploaded; true for none.
    virtual bool isUploadComplete() const = 0;

    int getDestination() const { return m_destination; }
    const std::string& getTitle() const { return m_title; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getActivities() const { return m_activities; }
    int getShareLevel() const { return m_shareLevel; }

    std::string getJobId() const;
    void setJobId(const std::string& id);
    std::string getUserId() const;
    void setUserId(const std::string& id);
    int getState() const;
    int getLastError() const;
    // Both read at once.
    void getStateAndError(int* state, int* error) const;
    int getPriority() const;
    void setPriority(int priority);
    std::string getCollectionId() const;
    void setCollectionId(const std::string& id);

    // Replaces the callbacks held with copies of the record's.
    void setCallbacks(const UploadCallbacks& callbacks);
    // (done, total, job id) to the upload progress callback.
    void reportUploadProgress(uint64_t done, uint64_t total);
    // (value, job id) to the transcode progress callback.
    void reportTranscodeProgress(double value);

protected:
    // Stores state and error under the lock; the status callback and job id
    // to report with, taken under the same lock.
    void storeState(int state, int error, std::shared_ptr<const GlobalCallerCallType_uint32_uint32_string>* status,
                    std::string* jobId);

    mutable gcore::Mutex m_lock;

private:
    const int m_destination;
    const std::string m_title;
    const std::string m_description;
    const std::string m_activities;
    const int m_shareLevel;
    std::string m_jobId;
    std::string m_userId;
    int m_state = 0;
    int lastError = 0;
    int m_priority = kDefaultPriority;
    std::string m_collectionId;
    HeldCallbacks m_callbacks;
};

class SingleUploadItem : public UploadItem {
public:
    // Rotation "none"; the media subtype equals the media type for types 1 to
    // 6 and is 0 otherwise.
    SingleUploadItem(int destination, std::string title, std::string description, std::string activities,
                     std::string location, int mediaType, int shareLevel);
    ~SingleUploadItem() override;

    // A member has its collection recompute and report the aggregate instead
    // of reporting itself.
    void setState(int state, int error) override;
    void getByteCounts(uint64_t* uploaded, uint64_t* total) const override;
    double getTranscodeProgress() const override;
    std::shared_ptr<MediaFile> findMediaFile(const std::string& path) const override;
    MediaFileList getMediaFiles() const override;
    bool isUploadComplete() const override;

    virtual std::string getFilePath(size_t index) const = 0;
    virtual std::vector<std::string> getFilePaths() const = 0;
    virtual size_t getFileCount() const = 0;

    // Makes this item the file's parent and appends it; null is ignored.
    void addMediaFile(const std::shared_ptr<MediaFile>& file);

    std::string getLocation() const;
    std::string getSourceZemi() const;
    void setSourceZemi(const std::string& zemi);
    int getWidth() const;
    void setWidth(int width);
    int getHeight() const;
    void setHeight(int height);
    int getBitrate() const;
    void setBitrate(int bitRate);
    void getFrameRate(int* rate, int* scale) const;
    void setFrameRate(int rate, int scale);
    std::string getMusicTrackName() const;
    std::string getMusicTrackArtist() const;
    void setMusicTrack(const std::string& name, const std::string& artist);
    std::string getShareUrl() const;
    void setShareUrl(const std::string& url);
    std::string getRotation() const;
    void setRotation(const std::string& rotation);
    bool hasTelemetry() const;
    void setHasTelemetry(bool has);
    std::string getTelemetryJson() const;
    void setTelemetryJson(const std::string& json);
    int getMediaType() const;
    int getMediaSubtype() const;
    void setMediaSubtype(int subtype);
    std::string getDuration() const;
    void setDuration(const std::string& duration);
    std::string getCaptureDate() const;
    void setCaptureDate(const std::string& date);
    std::shared_ptr<MediaUploadCollection> getParentCollection() const;
    // Kept weakly: the collection owns its members.
    void setParentCollection(const std::shared_ptr<MediaUploadCollection>& collection);

private:
    std::string m_location;
    std::string m_sourceZemi;
    int m_width = 0;
    int m_height = 0;
    int m_bitRate = 0;
    int m_frameRate = 0;
    int m_frameScale = 0;
    std::string m_musicTrackName;
    std::string m_musicTrackArtist;
    std::string shareUrl;
    std::string m_rotation = "none";
    bool m_hasTelemetry = false;
    std::string m_telemetryJson;
    const int m_mediaType;
    int m_mediaSubtype;
    MediaFileList mediaFiles;
    std::string m_duration;
    std::string captureDate;
    std::weak_ptr<MediaUploadCollection> parentCollection;
};

// One medium with its file paths: a burst or time lapse has many, a video or
// photo one.
class SimpleUploadItem : public SingleUploadItem {
public:
    // The record gives the media type, file paths, source ZEMI, rotation
    // ("none" when empty) and telemetry JSON.
    SimpleUploadItem(int destination, std::string title, std::string description, std::string activities,
                     std::string location, int shareLevel, const ShareMediaRecord& record);

    int getUploadType() const override { return kUploadType_Simple; }
    // No path, or an empty first path.
    bool isFilenameMissing() const override;
    // "" past the end.
    std::string getFilePath(size_t index) const override;
    std::vector<std::string> getFilePaths() const override;
    size_t getFileCount() const override;

private:
    const std::vector<std::string> m_filePaths;
};

// A medium for the maker's cloud.
class KavexUploadItem : public SimpleUploadItem {
public:
    // As SimpleUploadItem, with the equipment text and the record's parent ZEMI.
    KavexUploadItem(int destination, std::string title, std::string description, std::string activities,
                    std::string location, std::string equipment, int shareLevel, const ShareMediaRecord& record);

    int getUploadType() const override { return kUploadType_Cloud; }
    std::string getEquipment() const;
    std::string getParentZemi() const;
    std::string getSourceMediumId() const;
    void setSourceMediumId(const std::string& id);
    std::string getMediumToken() const;
    void setMediumToken(const std::string& token);

private:
    const std::string m_equipment;
    const std::string m_parentZemi;
    std::string sourceMediumId;
    std::string mediumToken;
};

class MediaUploadCollection : public UploadItem {
public:
    MediaUploadCollection(int destination, std::string title, int shareLevel, std::string description,
                          std::string activities);
    ~MediaUploadCollection() override;

    int getUploadType() const override { return kUploadType_Collection; }
    bool isCollection() const override { return true; }
    void getByteCounts(uint64_t* uploaded, uint64_t* total) const override;
    double getTranscodeProgress() const override;
    std::shared_ptr<MediaFile> findMediaFile(const std::string& path) const override;
    MediaFileList getMediaFiles() const override;
    bool isFilenameMissing() const override;
    bool isUploadComplete() const override;

    // Appends the member and makes this collection its parent. The
    // collection must already be held by a std::shared_ptr.
    void addItem(const std::shared_ptr<SingleUploadItem>& member);
    // Null past the end.
    std::shared_ptr<SingleUploadItem> getItem(size_t index) const;
    size_t getItemCount() const;
    std::shared_ptr<ShareCollection> getShareCollection() const;
    void setShareCollection(const std::shared_ptr<ShareCollection>& collection);

    // Recomputes the state from the members' and reports it. One member: its
    // state and error. None: Uploaded. Several: while any is unfinished,
    // Uploading when one uploads, else Queued; once all are finished, with the
    // last failing member's code as the error: Cancelled when some failed and
    // some were cancelled, Error when some failed and none was cancelled,
    // Cancelled when all were cancelled, else Uploaded.
    void updateState();

private:
    std::vector<std::shared_ptr<SingleUploadItem>> members() const;

    std::vector<std::shared_ptr<SingleUploadItem>> m_members;
    std::shared_ptr<ShareCollection> m_shareCollection;
};

// A collection as the destination that created it describes it. The creating
// destination fills it before handing it out; it is read-only afterwards.
class ShareCollection {
public:
    ShareCollection(std::string name, std::string description, std::string tags)
        : m_name(std::move(name)), m_description(std::move(description)), m_tags(std::move(tags)) {}
    virtual ~ShareCollection() = default;

    const std::string& getName() const { return m_name; }
    const std::string& getDescription() const { return m_description; }
    const std::string& getTags() const { return m_tags; }
    const std::string& getUrl() const { return m_url; }
    void setUrl(const std::string& url) { m_url = url; }
    const std::string& getCollectionId() const { return m_collectionId; }
    void setCollectionId(const std::string& id) { m_collectionId = id; }
    int getPrivacy() const { return m_privacy; }
    void setPrivacy(int privacy) { m_privacy = privacy; }

private:
    std::string m_name;
    std::string m_description;
    std::string m_tags;
    std::string m_url;
    std::string m_collectionId;
    int m_privacy = 0;
};

}  // namespace kxshare
