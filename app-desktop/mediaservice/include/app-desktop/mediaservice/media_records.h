#pragma once
// Media records as they travel on the bus, with the same fields and JSON keys
// as the message catalogue's records (KXSerializableMedia and friends), so the
// media database can later take the catalogue's types in their place.
//
// Every value remembers whether it was set (assigned or read from JSON); the
// database writes optional columns only for set values. Plain value types, not
// shared between threads.
#include <cstdint>
#include <string>
#include <vector>

namespace KXMessageBus {
// The records' own namespace keeps their symbols apart from the message
// catalogue's records of the same names when both are linked into one program.
inline namespace mediadb {

template <class T>
class KXValue {
public:
    const T& get() const { return m_value; }
    void set(T v) { m_value = std::move(v); m_set = true; }
    bool isSet() const { return m_set; }
    // Mutable access that marks the value set (appending to an array does).
    T& edit() { m_set = true; return m_value; }
    void clear() { m_value = T(); m_set = false; }

private:
    T m_value{};
    bool m_set = false;
};

}  // namespace mediadb

// Unsigned 64-bit values travel as decimal text: parse (0 unless the text
// starts with digits) and print.
uint64_t parseU64Text(const std::string& text);
std::string u64Text(uint64_t value);

inline namespace mediadb {

struct KXSerializableThumbnail {
    KXValue<int32_t> width, height;
    KXValue<std::string> url, creationDate, zemi;
    KXValue<double> position;  // place in the video, 0 to 1

    template <class V> void visit(V&& v) {
        v("Width", width); v("Height", height); v("Url", url);
        v("CreationDate", creationDate); v("Zemi", zemi); v("Position", position);
    }
    std::string toJson() const;
    bool fromJson(const std::string& json);
};

struct KXSerializableMedia {
    KXValue<int32_t> localId;
    KXValue<std::string> url, mediaType, subtype, creationDate, importDate, zemi, folder;
    KXValue<std::string> duration;  // u64 text
    KXValue<int32_t> lumitagCount;
    KXValue<std::string> size, totalSize;  // u64 texts
    KXValue<std::string> cameraModel, parentZemi;
    KXValue<int32_t> state;
    KXValue<std::string> activity, title, location, equipment, rotation;
    KXValue<int32_t> childCount;
    KXValue<std::string> batchId, createdAt, updatedAt;
    KXValue<int32_t> syncStatus, revisionNumber;
    KXValue<std::string> cameraFirmwareVersion, cameraLensModel;
    KXValue<int32_t> frameScale, frameRate;
    KXValue<std::string> bitRate;  // u64 text
    KXValue<int32_t> photoType, photoInterval, exposureSeconds, meteringMode, mode3D, clarisk, cameraRaw,
        broadcastRange, fieldOfView, lowLight, broadlens, clariskSharpness, clariskNeutralColor, clariskIsoLimit,
        clariskEvCompensation, clariskWhiteBalance;
    KXValue<bool> hideMedia;
    KXValue<std::string> latMin, latMax, lonMin, lonMax, telemetryMetadata, codec;
    KXValue<int32_t> width, height;
    KXValue<std::vector<KXSerializableThumbnail>> thumbnails;
    KXValue<KXSerializableThumbnail> thumbnail;  // the primary one
    KXValue<std::vector<int32_t>> lumitags;
    KXValue<std::vector<std::string>> alternateUrls;

    uint64_t sizeValue() const { return parseU64Text(size.get()); }
    uint64_t durationValue() const { return parseU64Text(duration.get()); }
    uint64_t bitRateValue() const { return parseU64Text(bitRate.get()); }

    template <class V> void visit(V&& v) {
        v("LocalID", localId); v("Url", url); v("MediaType", mediaType); v("Subtype", subtype);
        v("CreationDate", creationDate); v("ImportDate", importDate); v("Zemi", zemi); v("Folder", folder);
        v("Duration", duration); v("LumitagCount", lumitagCount); v("Size", size); v("TotalSize", totalSize);
        v("CameraModel", cameraModel); v("ParentZemi", parentZemi); v("State", state);
        v("Activity", activity); v("Title", title); v("Location", location); v("Equipment", equipment);
        v("Rotation", rotation); v("ChildCount", childCount); v("BatchId", batchId); v("CreatedAt", createdAt);
        v("UpdatedAt", updatedAt); v("SyncStatus", syncStatus); v("RevisionNumber", revisionNumber);
        v("CameraFirmwareVersion", cameraFirmwareVersion); v("CameraLensModel", cameraLensModel);
        v("FrameScale", frameScale); v("FrameRate", frameRate); v("BitRateBitsPerSecondKey", bitRate);
        v("PhotoType", photoType); v("PhotoInterval", photoInterval); v("ExposureSeconds", exposureSeconds);
        v("MeteringMode", meteringMode); v("Mode3D", mode3D); v("Clarisk", clarisk); v("CameraRAW", cameraRaw);
        v("BroadcastRange", broadcastRange); v("FieldOfView", fieldOfView); v("LowLight", lowLight);
        v("Broadlens", broadlens); v("ClariskSharpness", clariskSharpness);
        v("ClariskNeutralColor", clariskNeutralColor); v("ClariskISOLimit", clariskIsoLimit);
        v("ClariskEVCompensation", clariskEvCompensation); v("ClariskWhiteBalance", clariskWhiteBalance);
        v("HideMedia", hideMedia); v("LatMin", latMin); v("LatMax", latMax); v("LonMin", lonMin);
        v("LonMax", lonMax); v("TelemetryMetadata", telemetryMetadata); v("Codec", codec);
        v("Width", width); v("Height", height); v("Thumbnails", thumbnails); v("Thumbnail", thumbnail);
        v("Lumitags", lumitags); v("AlternateURLS", alternateUrls);
    }
    std::string toJson() const;
    bool fromJson(const std::string& json);
};

struct KXSerializableCollection {
    KXValue<std::string> name;
    KXValue<int32_t> localId;

    template <class V> void visit(V&& v) { v("Name", name); v("LocalID", localId); }
    std::string toJson() const;
    bool fromJson(const std::string& json);
};

// The media filter of the pages' media requests.
struct KXMsgMediaFilter {
    KXValue<std::string> type, subtype, startCreationDate, endCreationDate, startImportDate, endImportDate,
        cameraModel, parentZemi, drivePath, batchId;
    KXValue<bool> lumitags, ignoreParent;
    KXValue<int32_t> collectionId;
    KXValue<std::string> sizeLow, sizeHigh;  // u64 texts
    KXValue<std::string> filterId;
    KXValue<bool> recentlyAdded;
    // A page of the list: the rows from "offset" on, at most "limit" of them (0 or unset: all).
    KXValue<int32_t> offset, limit;

    template <class V> void visit(V&& v) {
        v("type", type); v("subtype", subtype); v("startCreationDate", startCreationDate);
        v("endCreationDate", endCreationDate); v("startImportDate", startImportDate);
        v("endImportDate", endImportDate); v("lumitags", lumitags); v("collectionID", collectionId);
        v("sizeLow", sizeLow); v("sizeHigh", sizeHigh); v("cameraModel", cameraModel);
        v("parentZemi", parentZemi); v("ignoreParent", ignoreParent); v("drivePath", drivePath);
        v("batchid", batchId); v("filterID", filterId); v("recentlyAdded", recentlyAdded);
        v("offset", offset); v("limit", limit);
    }
    std::string toJson() const;
    bool fromJson(const std::string& json);
};

}  // namespace mediadb
}  // namespace KXMessageBus
