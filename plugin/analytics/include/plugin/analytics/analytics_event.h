#pragma once
// One usage event while it is built: its parameter list as the report
// operations fill it, and the record whose compact JSON becomes the payload
// {"event":{...}} of an analytics event message. Plain values, one thread.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct gtl_value;

namespace Kavex {
namespace Analytics {
namespace Desktop {

enum AnalyticsParameterKind : int32_t {
    kAnalyticsBool = 0,
    kAnalyticsReal = 1,
    kAnalyticsInteger = 2,
    kAnalyticsText = 3,
    kAnalyticsUInt64 = 4,
};

struct AnalyticsEventParameter {
    std::string key;
    std::string value;  // the value written as text
    int32_t kind = kAnalyticsText;
};

class AnalyticsEventRecord;

class AnalyticsEventParameters {
public:
    void add(std::string key, std::string value, int32_t kind) {
        m_entries.push_back({std::move(key), std::move(value), kind});
    }
    const std::vector<AnalyticsEventParameter>& entries() const { return m_entries; }
    // Keys and values lower-cased (ASCII letters only), then converted by kind,
    // as the event catalogue's own definition of the list has it (so a flag
    // "True" counts as true); an entry of an unknown kind is skipped.
    void appendTo(AnalyticsEventRecord& record) const;

private:
    std::vector<AnalyticsEventParameter> m_entries;
};

void addEventParameter(AnalyticsEventParameters& list, const std::string& key, const std::string& value, int32_t kind);
void addBoolEventParameter(AnalyticsEventParameters& list, const std::string& key, bool value);
void addIntEventParameter(AnalyticsEventParameters& list, const std::string& key, int32_t value);
void addTextEventParameter(AnalyticsEventParameters& list, const std::string& key, const std::string& value);
void addUInt64EventParameter(AnalyticsEventParameters& list, const std::string& key, uint64_t value);
// Adds the text entry only when the value is not empty (the "?" fields of the catalogue).
void addOptionalTextEventParameter(AnalyticsEventParameters& list, const std::string& key, const std::string& value);

// Keys and values are two gtl lists of the same length, a key and its value
// at the same position. Texts are C texts: they end at a zero byte.
class AnalyticsEventRecord {
public:
    explicit AnalyticsEventRecord(std::string eventType = std::string());
    ~AnalyticsEventRecord();
    AnalyticsEventRecord(const AnalyticsEventRecord&) = delete;
    AnalyticsEventRecord& operator=(const AnalyticsEventRecord&) = delete;

    void addText(const std::string& key, const std::string& value);
    void addInt(const std::string& key, int32_t value);
    void addBool(const std::string& key, bool value);
    void addReal(const std::string& key, double value);
    const std::string& eventType() const { return m_eventType; }
    // {"event":{<fields in the order added>}} without whitespace; empty when
    // it cannot be printed (a non-finite real, a field that could not be added).
    std::string toJson() const;

private:
    // Takes the value (null when it could not be made) and appends it with its key.
    void append(const std::string& key, gtl_value* value);

    std::string m_eventType;
    gtl_value* m_keys;
    gtl_value* m_values;
    bool m_broken = false;  // a field was lost: the lists no longer hold the event
};

// UTC "%Y-%m-%dT%H:%M:%S.uuuuuuZ" (27 characters); seconds and microseconds
// come from the one time point given (one clock reading): read apart, they
// could straddle a second and stamp an event almost a second early.
std::string makeEventTimestamp(std::chrono::system_clock::time_point when);
std::string makeEventTimestamp();
// A random (version 4) UUID as 36 lower-case characters, 8-4-4-4-12.
std::string newUuidText();

}  // namespace Desktop
}  // namespace Analytics
}  // namespace Kavex
