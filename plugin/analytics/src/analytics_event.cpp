/*
 * Turns analytics parameters into the JSON text of one event and supplies the time stamp and
 * random id that go with it. Callers collect typed key and value texts in a parameter list;
 * appendTo then lowercases them and converts each to its kind inside a record. The record keeps
 * keys and values in two parallel gtl lists, so entry n of one belongs to entry n of the other. A
 * failed allocation or append marks the record broken for good, and toJson then returns an empty
 * string instead of a partial event.
 */
#include "plugin/analytics/analytics_event.h"

#include <uuid/uuid.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "sdk-core/platform/gtl_value.h"
#include "sdk-core/platform/text_utils.h"

namespace Kavex {
namespace Analytics {
namespace Desktop {

// Key and value are both lowercased before conversion, so "True" counts as true and "Btn" is sent
// as "btn". A kind outside the handled ones drops the parameter without breaking the record.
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
            // Unsigned 64-bit counts travel as doubles, so 5000000000 is printed as 5000000000.0;
            // a text that is no number gives 0.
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
    list.add(key, intToString(value), kAnalyticsInteger);
}
void addTextEventParameter(AnalyticsEventParameters& list, const std::string& key, const std::string& value) {
    list.add(key, value, kAnalyticsText);
}
void addUInt64EventParameter(AnalyticsEventParameters& list, const std::string& key, uint64_t value) {
    list.add(key, uint64ToString(value), kAnalyticsUInt64);
}
void addOptionalTextEventParameter(AnalyticsEventParameters& list, const std::string& key, const std::string& value) {
    if (!value.empty())
        list.add(key, value, kAnalyticsText);
}

AnalyticsEventRecord::AnalyticsEventRecord(std::string eventType)
    : m_eventType(std::move(eventType)), m_keys(gtl_list_new()), m_values(gtl_list_new()) {
    // Both lists must exist, because append reads m_values->data.list with no null check of its
    // own.
    m_broken = !m_keys || !m_values;
}

AnalyticsEventRecord::~AnalyticsEventRecord() {
    for (gtl_value* list : {m_keys, m_values}) {
        // Either list may be null after a failed allocation in the constructor, and the other one
        // must still be freed.
        if (!list) continue;
        gtl_list_free_values(list);
        gtl_value_destroy(list);
    }
}

// Takes ownership of value: on success it sits in m_values until the destructor frees it, on
// failure it is destroyed here.
void AnalyticsEventRecord::append(const std::string& key, gtl_value* value) {
    if (m_broken || !value || gtl_list_append_string(m_keys, key.c_str()) != 0) {
        gtl_value_destroy(value);
        m_broken = true;
        return;
    }
    // The key is already stored by now, so a failure leaves one key too many; m_broken keeps
    // toJson from pairing the lists.
    if (gtl_list_insert_after(m_values->data.list, m_values->data.list->last, value) != 0) {
        gtl_value_destroy(value);
        m_broken = true;
    }
}

void AnalyticsEventRecord::addText(const std::string& key, const std::string& value) {
    append(key, gtl_string_new(value.c_str()));
}
void AnalyticsEventRecord::addInt(const std::string& key, int32_t value) {
    if (m_broken || gtl_list_append_int(m_values, value) != 0) {
        m_broken = true;
        return;
    }
    if (gtl_list_append_string(m_keys, key.c_str()) != 0) m_broken = true;
}
void AnalyticsEventRecord::addBool(const std::string& key, bool value) { append(key, gtl_bool_new(value ? 1 : 0)); }
void AnalyticsEventRecord::addReal(const std::string& key, double value) { append(key, gtl_double_new(value)); }

std::string AnalyticsEventRecord::toJson() const {
    if (m_broken) return std::string();
    // The project's JSON library; its compact writer prints what cJSON's unformatted print does.
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
    w.StartObject();
    w.Key("event");
    w.StartObject();
    // Texts are read in place, not through a fixed buffer, so long ones travel whole.
    const gtl_node* k = m_keys->data.list->first;
    const gtl_node* v = m_values->data.list->first;
    for (; k && v; k = k->next, v = v->next) {
        gtl_value* key = static_cast<gtl_value*>(k->item);
        gtl_value* value = static_cast<gtl_value*>(v->item);
        char* keyText = nullptr;
        if (gtl_value_get_as(key, GTL_STRING_REF, &keyText, nullptr) != 0 || !keyText) return std::string();
        w.Key(keyText);
        switch (value->type) {
        case GTL_STRING: {
            char* text = nullptr;
            if (gtl_value_get_as(value, GTL_STRING_REF, &text, nullptr) != 0 || !text) return std::string();
            w.String(text);
            break;
        }
        case GTL_INT: {
            int32_t number = 0;
            if (gtl_value_get_as(value, GTL_INT, &number, nullptr) != 0) return std::string();
            w.Int(number);
            break;
        }
        case GTL_BOOL: {
            int32_t flag = 0;
            if (gtl_value_get_as(value, GTL_BOOL, &flag, nullptr) != 0) return std::string();
            w.Bool(flag != 0);
            break;
        }
        case GTL_DOUBLE: {
            double number = 0;
            // JSON has no form for infinity or NaN. A real parameter with the text "inf" becomes
            // infinity in atof and so empties the whole result.
            if (gtl_value_get_as(value, GTL_DOUBLE, &number, nullptr) != 0 || !std::isfinite(number))
                return std::string();
            w.Double(number);
            break;
        }
        default:
            return std::string();
        }
    }
    // The walk ends with the shorter list; a leftover entry means that keys and values no longer
    // match.
    if (k || v) return std::string();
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
    // One microsecond before 1970 gives seconds 0 and micros -1, which become -1 and 999999 and
    // print as 1969-12-31T23:59:59.999999Z.
    if (micros < 0) {
        micros += 1000000;
        --seconds;
    }
    const time_t t = static_cast<time_t>(seconds);
    struct tm utc;
    gmtime_r(&t, &utc);
    char text[48];
    size_t n = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // The fraction is padded to six digits, so 42 microseconds print as .000042; n is where
    // strftime stopped writing.
    std::snprintf(text + n, sizeof text - n, ".%06dZ", static_cast<int>(micros));
    return text;
}

std::string makeEventTimestamp() { return makeEventTimestamp(std::chrono::system_clock::now()); }

std::string newUuidText() {
    uuid_t id;
    uuid_generate_random(id);
    // 36 characters of id text plus the terminating zero.
    char text[37];
    uuid_unparse_lower(id, text);
    return text;
}

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
