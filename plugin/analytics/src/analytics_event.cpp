#include "plugin/analytics/analytics_event.h"

#include <uuid/uuid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "sdk-core/platform/text_utils.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

void AnalyticsEventParameters::appendTo(AnalyticsEventRecord& record) const {
    for (const AnalyticsEventParameter& p : m_entries) {
        const std::string key = ::toLower(p.key);
        const std::string value = ::toLower(p.value);
        switch (p.kind) {
        case kAnalyticsBool:
            record.addBool(key, value == "true");
            break;
        case kAnalyticsReal:
        case kAnalyticsUInt64:
            record.addReal(key, std::atof(value.c_str()));
            break;
        case kAnalyticsInteger:
            record.addInt(key, std::atoi(value.c_str()));
            break;
        case kAnalyticsText:
            record.addText(key, value);
            break;
        default:
            break;
        }
    }
}

void addEventParameter(AnalyticsEventParameters& list, const std::string& key, const std::string& value, int32_t kind) {
    list.add(key, value, kind);
}
void addBoolEventParameter(AnalyticsEventParameters& list, const std::string& key, bool value) {
    list.add(key, value ? "true" : "false", kAnalyticsBool);
}
void addIntEventParameter(AnalyticsEventParameters& list, const std::string& key, int32_t value) {
    list.add(key, std::to_string(value), kAnalyticsInteger);
}
void addTextEventParameter(AnalyticsEventParameters& list, const std::string& key, const std::string& value) {
    list.add(key, value, kAnalyticsText);
}
void addUInt64EventParameter(AnalyticsEventParameters& list, const std::string& key, uint64_t value) {
    list.add(key, std::to_string(value), kAnalyticsUInt64);
}
void addOptionalTextEventParameter(AnalyticsEventParameters& list, const std::string& key, const std::string& value) {
    if (!value.empty())
        list.add(key, value, kAnalyticsText);
}

void AnalyticsEventRecord::addText(const std::string& key, const std::string& value) {
    m_fields.push_back({Field::Type::Text, key, value});
}
void AnalyticsEventRecord::addInt(const std::string& key, int64_t value) {
    Field f{Field::Type::Int, key, {}};
    f.integer = value;
    m_fields.push_back(f);
}
void AnalyticsEventRecord::addBool(const std::string& key, bool value) {
    Field f{Field::Type::Bool, key, {}};
    f.integer = value ? 1 : 0;
    m_fields.push_back(f);
}
void AnalyticsEventRecord::addReal(const std::string& key, double value) {
    Field f{Field::Type::Real, key, {}};
    f.real = value;
    m_fields.push_back(f);
}

std::string AnalyticsEventRecord::toJson() const {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("event");
    w.StartObject();
    for (const Field& f : m_fields) {
        w.Key(f.key.data(), static_cast<rapidjson::SizeType>(f.key.size()));
        switch (f.type) {
        case Field::Type::Text:
            w.String(f.text.data(), static_cast<rapidjson::SizeType>(f.text.size()));
            break;
        case Field::Type::Int:
            w.Int64(f.integer);
            break;
        case Field::Type::Bool:
            w.Bool(f.integer != 0);
            break;
        case Field::Type::Real:
            if (!std::isfinite(f.real))
                return std::string();
            w.Double(f.real);
            break;
        }
    }
    w.EndObject();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

std::string makeEventTimestamp(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<microseconds>(when.time_since_epoch()).count();
    // Floor division so that instants before 1970 keep a positive fraction.
    int64_t seconds = sinceEpoch / 1000000;
    int64_t micros = sinceEpoch % 1000000;
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc;
    gmtime_r(&t, &utc);
    char text[48];
    size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%06dZ", static_cast<int>(micros));
    return text;
}

std::string makeEventTimestamp() { return makeEventTimestamp(std::chrono::system_clock::now()); }

std::string newUuidText() {
    uuid_t id;
    uuid_generate_random(id);
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
