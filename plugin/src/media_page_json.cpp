/*
 * Turns media records into the JSON text that the page reads. mediaRecordJson gives one record and
 * mediaAnswerJson wraps a list in an answer; both go through writeRecord, so a record has the same
 * fields in either. Values pass through small helpers that adapt paths, dates and states to the
 * page's form.
 */
#include "plugin/media_page_json.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "sdk-core/msgbus/json.h"

using KXMessageBus::KXSerializableMedia;
using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

namespace kxpage {
namespace {

// Texts as the bus carries them: a path that is not UTF-8 comes back from the page whole.
void text(Writer& w, const std::string& value) {
    const std::string wire = KXMessageBus::jsonWireText(value);
    w.String(wire.data(), static_cast<rapidjson::SizeType>(wire.size()));
}

void str(Writer& w, const char* key, const std::string& value) {
    w.Key(key);
    text(w, value);
}

std::string thumbUrl(const std::string& url) {
    std::string out = "file:///" + url;
    for (char& c : out)
        if (c == '\\')
            c = '/';
    return out;
}

const char* stateText(int state) {
    switch (state) {
    case 1: return "unavailable";
    case 2: return "deleted";
    case 3: return "duplicated";
    // Zero and any unlisted number count as available.
    default: return "available";
    }
}

std::string fileName(const std::string& url) {
    // Either slash ends the folder part, so "C:\a/b.jpg" gives "b.jpg". A path ending in a slash
    // gives an empty name.
    const size_t cut = url.find_last_of("/\\");
    return cut == std::string::npos ? url : url.substr(cut + 1);
}

// The writer expects each key to be followed by exactly one value, so the two must be added or
// removed together.
void writeRecord(Writer& w, const KXSerializableMedia& m) {
    w.StartObject();
    str(w, "guid", m.getZemi());
    str(w, "thumb_url", thumbUrl(m.getThumbnail().getUrl()));
    w.Key("thumbs");
    w.StartArray();
    for (const auto& t : m.getThumbnails())
        text(w, thumbUrl(t.getUrl()));
    w.EndArray();
    str(w, "type", m.getMediaType());
    str(w, "subtype", m.getSubtype());
    str(w, "date", pageDate(m.getCreationDate()));
    str(w, "import_date", pageDate(m.getImportDate()));
    w.Key("state");
    w.String(stateText(m.getState()));
    w.Key("duration");
    w.Uint64(m.getDurationNumber());
    w.Key("width");
    w.Int(m.getWidth());
    w.Key("height");
    w.Int(m.getHeight());
    w.Key("lumitag_count");
    w.Int(m.getLumitagCount());
    // Cloud photos are fetched with the token in an Authorization header by
    // the page's network layer; it never goes into the URL.
    str(w, "file_path", m.getUrl());
    // Only shown, never used to find the file.
    str(w, "file_name", KXMessageBus::jsonReadableText(fileName(m.getUrl())));
    w.Key("file_size");
    w.Uint64(m.getSizeNumber());
    w.Key("total_size");
    w.Uint64(m.getTotalSizeNumber());
    str(w, "parent_guid", m.getParentZemi());
    str(w, "activity", m.getActivity());
    str(w, "title", m.getTitle());
    str(w, "location", m.getLocation());
    str(w, "equipment", m.getEquipment());
    str(w, "rotation", m.getRotation());
    w.Key("frame_scale");
    w.Int(m.getFrameScale());
    w.Key("frame_rate");
    w.Int(m.getFrameRate());
    w.Key("bitrate");
    w.Uint64(m.getBitRateNumber());
    str(w, "latMin", m.getLatMin());
    str(w, "latMax", m.getLatMax());
    str(w, "lonMin", m.getLonMin());
    str(w, "lonMax", m.getLonMax());
    const std::string telemetry = m.getTelemetryMetadata();
    str(w, "telemetry_metadata", telemetry);
    w.Key("has_telemetry");
    w.Bool(!telemetry.empty());
    str(w, "codec", m.getCodec());
    w.Key("localid");
    w.Int(m.getLocalID());
    w.Key("item_count");
    w.Int(m.getChildCount());
    w.Key("is_proxy");
    w.Bool(m.isProxy());
    w.Key("is_broadlens");
    w.Bool(m.getBroadlens() != 0);
    w.Key("download_status");
    w.Int(m.downloadStatus());
    // Uploaded, or from the cloud: deleting it deletes the cloud copy too.
    w.Key("in_cloud");
    // Any one of the three bits is enough: status 5 contains 4 and gives true, while status 1
    // gives false.
    w.Bool((m.getSyncStatus() & (2 | 4 | 8)) != 0);
    w.Key("lumitags");
    w.StartArray();
    for (int tag : m.getLumitags())
        w.Int(tag);
    w.EndArray();
    w.EndObject();
}

}  // namespace

// "2023:05:06 10:20:30 +01:00" becomes "2023-05-06T10:20:30": colons change only in the date, and
// whatever follows a second space is dropped. Text without a space comes back unchanged, colons
// included.
std::string pageDate(const std::string& text) {
    const size_t space = text.find(' ');
    if (space == std::string::npos)
        return text;
    std::string date = text.substr(0, space);
    for (char& c : date)
        if (c == ':')
            c = '-';
    const size_t next = text.find(' ', space + 1);
    // In that example the spaces are at 10 and 19, so 19 - 10 - 1 = 8 characters of time are kept.
    return date + "T" + text.substr(space + 1, next == std::string::npos ? std::string::npos : next - space - 1);
}

std::string mediaRecordJson(const KXSerializableMedia& media) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    writeRecord(w, media);
    // Copies up to the first zero byte, which cuts nothing off because the writer escapes zero
    // bytes inside strings.
    return buffer.GetString();
}

std::string mediaAnswerJson(const std::vector<KXSerializableMedia>& media, const std::string& requestId, int more) {
    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.StartObject();
    // An empty id is sent as "automatic", so the page always finds this field filled.
    str(w, "request_id", requestId.empty() ? std::string("automatic") : requestId);
    w.Key("total_items");
    // Counts the records in this answer only; an empty list gives 0 and an empty array.
    w.Uint64(media.size());
    w.Key("item_index");
    w.Int(0);
    w.Key("media");
    w.StartArray();
    for (const KXSerializableMedia& m : media)
        writeRecord(w, m);
    w.EndArray();
    // The field is left out for zero or a negative number, so the page must treat its absence as
    // nothing more.
    if (more > 0) {
        w.Key("more");
        w.Int(more);
    }
    w.EndObject();
    return buffer.GetString();
}

}  // namespace kxpage
