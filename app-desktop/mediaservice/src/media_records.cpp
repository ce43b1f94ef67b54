/*
 * Turns the bus records into JSON text and back. A record's visit passes its keys and values to
 * FieldWriter or FieldReader, which pick the writeValue or readValue overload for the value's
 * type; vectors and nested thumbnails come back through the same overloads. The toJson and
 * fromJson members at the end only forward to the two text templates. The decimal text helpers for
 * unsigned 64-bit numbers are used by the database code too.
 */
#include "app-desktop/mediaservice/media_records.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cinttypes>
#include <cstdio>

namespace KXMessageBus {

// Reads the leading digits and stops at the first other character: "12ab" gives 12, while "" and
// "-5" give 0. A caller therefore cannot tell a missing number from a real zero.
uint64_t parseU64Text(const std::string& text) {
    uint64_t v = 0;
    for (char c : text) {
        // The cast matters: isdigit is undefined for a negative char, which a non-ASCII byte can
        // be.
        if (!std::isdigit(static_cast<unsigned char>(c))) break;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    return v;
}

std::string u64Text(uint64_t value) {
    // The largest value has 20 digits, so it fits with its terminator.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%" PRIu64, value);
    return buf;
}

namespace {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Declared ahead because the thumbnail overloads call them before their definitions, and those
// definitions need the overloads in turn.
template <class R> void writeRecord(Writer& w, const R& record);
template <class R> bool readRecord(const rapidjson::Value& obj, R& record);

void writeValue(Writer& w, int32_t v) { w.Int(v); }
void writeValue(Writer& w, double v) { w.Double(v); }
void writeValue(Writer& w, bool v) { w.Bool(v); }
void writeValue(Writer& w, const std::string& v) { w.String(v.c_str(), static_cast<rapidjson::SizeType>(v.size())); }
void writeValue(Writer& w, const KXSerializableThumbnail& v) { writeRecord(w, v); }
template <class T> void writeValue(Writer& w, const std::vector<T>& list) {
    w.StartArray();
    for (const T& e : list) writeValue(w, e);
    w.EndArray();
}

bool readValue(const rapidjson::Value& j, int32_t& v) {
    // A fraction or a number outside 32 bits is refused, not rounded or cut.
    if (!j.IsInt()) return false;
    v = j.GetInt();
    return true;
}
bool readValue(const rapidjson::Value& j, double& v) {
    // Whole numbers pass too, so a position written as 1 reads as 1.0.
    if (!j.IsNumber()) return false;
    v = j.GetDouble();
    return true;
}
bool readValue(const rapidjson::Value& j, bool& v) {
    if (!j.IsBool()) return false;
    v = j.GetBool();
    return true;
}
bool readValue(const rapidjson::Value& j, std::string& v) {
    if (!j.IsString()) return false;
    v.assign(j.GetString(), j.GetStringLength());
    return true;
}
bool readValue(const rapidjson::Value& j, KXSerializableThumbnail& v) { return j.IsObject() && readRecord(j, v); }
template <class T> bool readValue(const rapidjson::Value& j, std::vector<T>& list) {
    if (!j.IsArray()) return false;
    list.clear();
    for (const rapidjson::Value& e : j.GetArray()) {
        // One bad element fails the whole list. FieldReader reads into a temporary, so the
        // record's own list stays as it was.
        T item{};
        if (!readValue(e, item)) return false;
        list.push_back(std::move(item));
    }
    return true;
}

struct FieldWriter {
    Writer& w;
    template <class T> void operator()(const char* key, const KXValue<T>& value) {
        if (!value.isSet()) return;  // only set keys go out, as on the bus
        w.Key(key);
        writeValue(w, value.get());
    }
};

struct FieldReader {
    const rapidjson::Value& obj;
    bool ok = true;
    template <class T> void operator()(const char* key, KXValue<T>& value) {
        auto it = obj.FindMember(key);
        // A missing key is no error and leaves the value alone; a key present as null matches no
        // overload and fails.
        if (it == obj.MemberEnd()) return;
        T v{};
        if (readValue(it->value, v))
            value.set(std::move(v));
        else
            ok = false;
    }
};

template <class R> void writeRecord(Writer& w, const R& record) {
    w.StartObject();
    // FieldWriter takes each value by const reference, so nothing is changed through the cast.
    const_cast<R&>(record).visit(FieldWriter{w});
    w.EndObject();
}

template <class R> bool readRecord(const rapidjson::Value& obj, R& record) {
    FieldReader reader{obj};
    record.visit(reader);
    return reader.ok;
}

template <class R> std::string toJsonText(const R& record) {
    rapidjson::StringBuffer buf;
    Writer w(buf);
    writeRecord(w, record);
    return std::string(buf.GetString(), buf.GetSize());
}

// A key of the wrong type fails the whole record: the caller gets false and
// the record keeps only what was read before.
template <class R> bool fromJsonText(const std::string& json, R& record) {
    rapidjson::Document doc;
    doc.Parse(json.c_str(), json.size());
    // Empty text, or a top level that is an array or a plain value, is refused before any key of
    // the record is touched.
    if (doc.HasParseError() || !doc.IsObject()) return false;
    return readRecord(doc, record);
}

}  // namespace

std::string KXSerializableThumbnail::toJson() const { return toJsonText(*this); }
bool KXSerializableThumbnail::fromJson(const std::string& json) { return fromJsonText(json, *this); }
std::string KXSerializableMedia::toJson() const { return toJsonText(*this); }
bool KXSerializableMedia::fromJson(const std::string& json) { return fromJsonText(json, *this); }
std::string KXSerializableCollection::toJson() const { return toJsonText(*this); }
bool KXSerializableCollection::fromJson(const std::string& json) { return fromJsonText(json, *this); }
std::string KXMsgMediaFilter::toJson() const { return toJsonText(*this); }
bool KXMsgMediaFilter::fromJson(const std::string& json) { return fromJsonText(json, *this); }

}  // namespace KXMessageBus
