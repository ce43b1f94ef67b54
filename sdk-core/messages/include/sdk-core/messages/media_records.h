#pragma once
// Records that carry media library items between the media service, the
// plug-ins and the other services. A media item is named across programs by
// its zemi (text).
#include <cstdint>
#include <string>
#include <vector>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {

// Columns: accessor name, kind, JSON key, write position, default, flags.
#define KX_THUMBNAIL_FIELDS(X)                                  \
    X(Width, fields::Int, "Width", 1, fields::none, 0)          \
    X(Height, fields::Int, "Height", 2, fields::none, 0)        \
    X(Url, fields::Str, "Url", 3, fields::none, fields::kRequired) \
    X(CreationDate, fields::Str, "CreationDate", 4, fields::none, 0) \
    X(Zemi, fields::Str, "Zemi", 6, fields::none, 0)            \
    X(Position, fields::Real, "Position", 5, fields::none, 0)

// One thumbnail image; written only when "Url" is set.
class KXSerializableThumbnail : public fields::TableRecord<KXSerializableThumbnail, fields::IsSetRule::AllRequired> {
public:
    explicit KXSerializableThumbnail(const std::string& key = "Thumbnail") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableThumbnail, KX_THUMBNAIL_FIELDS)
};

KX_RECORD_ARRAY_CLASS(KXSerializableThumbnailArray, KXSerializableThumbnail, false);

#define KX_MEDIA_FIELDS(X)                                                          \
    X(Thumbnail, fields::Rec<KXSerializableThumbnail>, "Thumbnail", 29, fields::none, 0) \
    X(Thumbnails, fields::List<KXSerializableThumbnail>, "Thumbnails", 32, fields::none, 0) \
    X(Lumitags, fields::IntList, "Lumitags", 30, fields::none, 0)                   \
    X(AlternateURLS, fields::StrList, "AlternateURLS", 31, fields::none, 0)          \
    X(Width, fields::Int, "Width", 1, fields::none, 0)                              \
    X(Height, fields::Int, "Height", 2, fields::none, 0)                            \
    X(LocalID, fields::Int, "LocalID", 3, fields::none, 0)                          \
    X(Url, fields::Str, "Url", 4, fields::none, fields::kRequired)                  \
    X(MediaType, fields::Str, "MediaType", 5, fields::none, 0)                      \
    X(Subtype, fields::Str, "Subtype", 6, fields::none, 0)                          \
    X(CreationDate, fields::Str, "CreationDate", 7, fields::none, 0)                \
    X(ImportDate, fields::Str, "ImportDate", 11, fields::none, 0)                   \
    X(Zemi, fields::Str, "Zemi", 9, fields::none, 0)                                \
    X(Duration, fields::Str, "Duration", 8, fields::none, 0)                        \
    X(Folder, fields::Str, "Folder", 10, fields::none, 0)                           \
    X(LumitagCount, fields::Int, "LumitagCount", 12, fields::none, 0)               \
    X(Size, fields::Str, "Size", 13, fields::none, 0)                               \
    X(TotalSize, fields::Str, "TotalSize", 14, fields::none, 0)                     \
    X(CameraModel, fields::Str, "CameraModel", 15, fields::none, 0)                 \
    X(ParentZemi, fields::Str, "ParentZemi", 16, fields::none, 0)                   \
    X(State, fields::Int, "State", 17, fields::none, 0)                             \
    X(Activity, fields::Str, "Activity", 18, fields::none, 0)                       \
    X(Title, fields::Str, "Title", 19, fields::none, 0)                             \
    X(Location, fields::Str, "Location", 20, fields::none, 0)                       \
    X(Equipment, fields::Str, "Equipment", 21, fields::none, 0)                     \
    X(Rotation, fields::Str, "Rotation", 22, fields::none, 0)                       \
    X(ChildCount, fields::Int, "ChildCount", 23, fields::none, 0)                   \
    X(BatchId, fields::Str, "BatchId", 24, fields::none, 0)                         \
    X(CreatedAt, fields::Str, "CreatedAt", 27, fields::none, 0)                     \
    X(UpdatedAt, fields::Str, "UpdatedAt", 26, fields::none, 0)                     \
    X(SyncStatus, fields::Int, "SyncStatus", 25, fields::none, 0)                   \
    X(RevisionNumber, fields::Int, "RevisionNumber", 28, fields::none, 0)           \
    X(CameraFirmwareVersion, fields::Str, "CameraFirmwareVersion", 33, fields::none, 0) \
    X(CameraLensModel, fields::Str, "CameraLensModel", 34, fields::none, 0)         \
    X(FrameScale, fields::Int, "FrameScale", 35, fields::none, 0)                   \
    X(FrameRate, fields::Int, "FrameRate", 36, fields::none, 0)                     \
    X(BitRateBitsPerSecondKey, fields::Str, "BitRateBitsPerSecondKey", 37, fields::none, 0) \
    X(PhotoType, fields::Int, "PhotoType", 38, fields::none, 0)                     \
    X(PhotoInterval, fields::Int, "PhotoInterval", 39, fields::none, 0)             \
    X(ExposureSeconds, fields::Int, "ExposureSeconds", 40, fields::none, 0)         \
    X(MeteringMode, fields::Int, "MeteringMode", 41, fields::none, 0)               \
    X(Mode3D, fields::Int, "Mode3D", 42, fields::none, 0)                           \
    X(Clarisk, fields::Int, "Clarisk", 43, fields::none, 0)                         \
    X(CameraRAW, fields::Int, "CameraRAW", 44, fields::none, 0)                     \
    X(BroadcastRange, fields::Int, "BroadcastRange", 45, fields::none, 0)           \
    X(FieldOfView, fields::Int, "FieldOfView", 46, fields::none, 0)                 \
    X(LowLight, fields::Int, "LowLight", 47, fields::none, 0)                       \
    X(Broadlens, fields::Int, "Broadlens", 48, fields::none, 0)                     \
    X(ClariskSharpness, fields::Int, "ClariskSharpness", 49, fields::none, 0)       \
    X(ClariskNeutralColor, fields::Int, "ClariskNeutralColor", 50, fields::none, 0) \
    X(ClariskISOLimit, fields::Int, "ClariskISOLimit", 51, fields::none, 0)         \
    X(ClariskEVCompensation, fields::Int, "ClariskEVCompensation", 52, fields::none, 0) \
    X(ClariskWhiteBalance, fields::Int, "ClariskWhiteBalance", 53, fields::none, 0) \
    X(HideMedia, fields::Bool, "HideMedia", 54, fields::none, 0)                    \
    X(LatMin, fields::Str, "LatMin", 55, fields::none, 0)                           \
    X(LatMax, fields::Str, "LatMax", 56, fields::none, 0)                           \
    X(LonMin, fields::Str, "LonMin", 57, fields::none, 0)                           \
    X(LonMax, fields::Str, "LonMax", 58, fields::none, 0)                           \
    X(TelemetryMetadata, fields::Str, "TelemetryMetadata", 59, fields::none, 0)     \
    X(Codec, fields::Str, "Codec", 60, fields::none, 0)

// One item of the media library; written only when "Url" is set. The four
// size-like fields travel as unsigned 64-bit decimal text.
class KXSerializableMedia : public fields::TableRecord<KXSerializableMedia, fields::IsSetRule::AllRequired> {
public:
    explicit KXSerializableMedia(const std::string& key = "Media") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableMedia, KX_MEDIA_FIELDS)

    uint64_t getDurationNumber() const { return fields::parseU64(getDuration()); }
    uint64_t getSizeNumber() const { return fields::parseU64(getSize()); }
    uint64_t getTotalSizeNumber() const { return fields::parseU64(getTotalSize()); }
    uint64_t getBitRateNumber() const { return fields::parseU64(getBitRateBitsPerSecondKey()); }
    void setDurationNumber(uint64_t v) { setDuration(std::to_string(v)); }
    void setSizeNumber(uint64_t v) { setSize(std::to_string(v)); }
    void setTotalSizeNumber(uint64_t v) { setTotalSize(std::to_string(v)); }
    void setBitRateNumber(uint64_t v) { setBitRateBitsPerSecondKey(std::to_string(v)); }

    // "SyncStatus" bit 8: the item is a proxy copy.
    bool isProxy() const { return (getSyncStatus() & 8) != 0; }
    // "SyncStatus" bit 1, handed to the pages as download status 2 (set) or 0.
    int downloadStatus() const { return (getSyncStatus() & 1) ? 2 : 0; }

    void addThumbnail(const KXSerializableThumbnail& t) { m_Thumbnails.append(t); }
    void addLumitag(int tag) {
        std::vector<int> tags = m_Lumitags.getValue();
        tags.push_back(tag);
        m_Lumitags.setValue(std::move(tags));
    }
    void addAlternateURL(const std::string& url) { m_AlternateURLS.addValue(url); }
};

KX_RECORD_ARRAY_CLASS(KXSerializableMediaArray, KXSerializableMedia, false);

#define KX_MEDIA_DATETIME_FIELDS(X)                                                  \
    X(ChangeZEMIs, fields::StrList, "ChangeZEMIs", 2, fields::none, fields::kRequired) \
    X(ChangeDateTime, fields::Str, "ChangeDateTime", 1, fields::none, fields::kRequired)

// New capture date and time for several items; written only when both are set.
class KXSerializableMediaDateTime
    : public fields::TableRecord<KXSerializableMediaDateTime, fields::IsSetRule::AllRequired> {
public:
    explicit KXSerializableMediaDateTime(const std::string& key = "MediaDateTime") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableMediaDateTime, KX_MEDIA_DATETIME_FIELDS)

    void addZemi(const std::string& zemi) { m_ChangeZEMIs.addValue(zemi); }
};

}  // namespace KXMessageBus
