#pragma once
// Alerts: a program raises one by publishing an alert request carrying one
// alert record; the alert service hands it to the pages, which answer the
// user's choice of a call to action on the topic that action names.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sdk-core/messages/field_table.h"

namespace KXMessageBus {

// Values of "alert_style".
enum AlertStyle : int {
    kAlertStyleUnknown = 0,
    kAlertStyleImportant = 1,
    kAlertStyleStandard = 2,
    kAlertStyleProgressStart = 3,
    kAlertStyleProgressUpdate = 4,
    kAlertStyleProgressComplete = 5,
    kAlertStyleNotification = 6,
    kAlertStyleEnd = 999,
};
// Not a style: marks a value that is none of them.
constexpr int kAlertStyleInvalid = 998;

// Keeps 0, 1, 3, 4, 5, 6 and 999; every other value becomes 2.
int toAlertStyleOrDefault(int value);
// Keeps 0 to 6 and 999; every other value becomes 998.
int toAlertStyle(int value);
// "Unknown", "Important", ..., "End"; "Standard" for anything else.
const char* alertStyleName(int value);

#define KX_CALL_TO_ACTION_FIELDS(X)                                                 \
    X(Message, fields::Str, "message", 1, fields::none, 0)                         \
    X(ReplyTopic, fields::Str, "reply_topic", 2, fields::none, fields::kRequired)  \
    X(Default, fields::Bool, "default", 3, fields::none, 0)                        \
    X(Context, fields::Str, "context", 4, fields::none, 0)

// One action the user can pick; never written without a reply topic.
class KXSerializableCallToAction
    : public fields::TableRecord<KXSerializableCallToAction, fields::IsSetRule::AllRequired> {
public:
    explicit KXSerializableCallToAction(const std::string& key = "ctaData") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableCallToAction, KX_CALL_TO_ACTION_FIELDS)
};

// Written only while it holds an element.
KX_RECORD_ARRAY_CLASS(KXSerializableCallToActionArray, KXSerializableCallToAction, true);

// Ordered (key, text) pairs the alert's text is filled from; equal keys may
// repeat. Members that are not strings are skipped when read.
class KXAlertParameters : public SerializableObj {
public:
    explicit KXAlertParameters(const std::string& key = "alert_parameters") : SerializableObj(key) {}

    void addParameter(const std::string& key, const std::string& value) { m_pairs.emplace_back(key, value); }
    const std::vector<std::pair<std::string, std::string>>& parameters() const { return m_pairs; }
    // The first value stored under key; empty when there is none.
    std::string getParameter(const std::string& key) const;

    bool isSet() const override { return !m_pairs.empty(); }
    void writeValue(JsonItem* parent) const override;
    void readValue(const JsonItem* item) override;

private:
    std::vector<std::pair<std::string, std::string>> m_pairs;
};

namespace fields {
using CallToActionList = List<KXSerializableCallToAction, true>;
}

#define KX_ALERT_DATA_FIELDS(X)                                                                  \
    X(Cta, fields::CallToActionList, "cta", 8, fields::none, 0)                                  \
    X(AlertId, fields::Str, "alert_id", 2, fields::none, fields::kRequired)                      \
    X(Generated, fields::Int64, "generated", 4, fields::none, fields::kRequired)                 \
    X(ResponseRequired, fields::Bool, "response_required", 5, fields::none, fields::kRequired)    \
    X(Resolved, fields::Bool, "resolved", 6, fields::none, fields::kRequired)                    \
    X(IdText, fields::Str, "id", 1, fields::none, fields::kRequired)                             \
    X(AlertStyleValue, fields::Int, "alert_style", 3, fields::none, fields::kRequired)          \
    X(AlertParameters, fields::Rec<KXAlertParameters>, "alert_parameters", 7, fields::none, 0)

// One alert; written only when its six kRequired values are set.
class KXSerializableAlertData
    : public fields::TableRecord<KXSerializableAlertData, fields::IsSetRule::AllRequired> {
public:
    explicit KXSerializableAlertData(const std::string& key = "alert") : TableRecord(key) {}
    KX_RECORD_FIELDS(KXSerializableAlertData, KX_ALERT_DATA_FIELDS)

    KXSerializableAlertData(const KXSerializableAlertData&) = default;
    // Normalises "id" (through getId/setId) and "alert_style" (unknown styles
    // become 2) but keeps the source's is-set flags: an incomplete alert stays
    // incomplete. Setting a message's alert goes through this assignment;
    // marking the six values set here would send a half-filled alert with an
    // empty code, id 0 and time 0 instead of leaving it out.
    KXSerializableAlertData& operator=(const KXSerializableAlertData& other);

    // "id" as an unsigned 64-bit number; 0 when it holds none or is out of range.
    uint64_t getId() const;
    // Stored as signed decimal text, so values from 2^63 up read "-..." and
    // come back through getId unchanged.
    void setId(uint64_t id);
    // The stored "alert_style" as a style; setAlertStyleValue is its setter.
    int getAlertStyle() const { return toAlertStyleOrDefault(getAlertStyleValue()); }

    // Fill the record the ways the services raise alerts: "alert_id", the
    // style, "generated" = now; styles 1 to 3 take a new id from the process's
    // alert counter and return it. A given call-to-action list is taken with
    // its elements under the record's own "cta" key, where the pages look.
    uint64_t setUpStyle1Alert(const std::string& code, const KXSerializableCallToActionArray& cta);
    uint64_t setUpStyle2Alert(const std::string& code);
    uint64_t setUpStyle2Alert(const std::string& code, const KXSerializableCallToActionArray& cta);
    uint64_t setUpStyle2Alert(const std::string& code, const KXAlertParameters& parameters);
    uint64_t setUpStyle3Alert(const std::string& code);
    uint64_t setUpStyle3Alert(const std::string& code, const KXSerializableCallToActionArray& cta);
    void setUpStyle4Alert(const std::string& code, uint64_t id);
    void setUpStyle4Alert(const std::string& code, uint64_t id, const KXSerializableCallToActionArray& cta);
    void setUpStyle5Alert(const std::string& code, uint64_t id);
    void setUpStyle5Alert(const std::string& code, uint64_t id, const KXSerializableCallToActionArray& cta);
    // The end of the style-1 alert id: resolved, no answer wanted any more.
    void setUpResolvedStyle1Alert(const std::string& code, uint64_t id);

    void setIntParameter(const std::string& key, int32_t value) { m_AlertParameters.addParameter(key, std::to_string(value)); }
    void setStringParameter(const std::string& key, const std::string& value) { m_AlertParameters.addParameter(key, value); }
    void addCallToAction(const KXSerializableCallToAction& cta) { m_Cta.append(cta); }

    // {"<key>": {...}} in the bus's formatted layout, as the alert service stores alerts.
    std::string toJSONText() const;

    // Next value of the process-wide alert counter (thread-safe). It starts
    // at random bits in the high half XOR the current time, so ids of
    // different processes differ and ids of one process are consecutive.
    // Random bits rather than the counter's address: processes started
    // without address randomisation (under a debugger, setarch -R) would all
    // share one high half, and a delete for one's alert would hit another's.
    static uint64_t nextAlertId();

private:
    void setUpCommon(const std::string& code, int style, bool responseRequired, bool resolved);
};

KX_RECORD_ARRAY_CLASS(KXSerializableAlertArray, KXSerializableAlertData, false);

#define KX_ALERT_LIST_FIELDS(X) X(Alerts, fields::List<KXSerializableAlertData>, "alerts", 1, fields::none, 0)
#define KX_ALERT_FIELDS(X) X(Alert, fields::Rec<KXSerializableAlertData>, "alert", 1, fields::none, 0)
#define KX_ALERT_CTA_FIELDS(X)                                     \
    X(AlertUUId, fields::Int64, "alertUUId", 1, fields::none, 0) \
    X(Context, fields::Str, "context", 2, fields::none, 0)

class KXMsgAlertListRequest : public KXMsgBase {
public:
    KX_MSG_TYPE("AlertService::KXMsgAlertListRequest", "kavex/alert/command/alertrequest")
};
class KXMsgAlertListInfo : public fields::TableMessage<KXMsgAlertListInfo> {
public:
    KX_MSG_TYPE("AlertService::KXMsgAlertListInfo", "kavex/alert/command/alertresponse")
    KX_FIELDS(KXMsgAlertListInfo, KX_ALERT_LIST_FIELDS)
    void addAlert(const KXSerializableAlertData& a) { m_Alerts.append(a); }
};
class KXMsgAlertNewRequest : public fields::TableMessage<KXMsgAlertNewRequest> {
public:
    KX_MSG_TYPE("AlertService::KXMsgAlertNewRequest", "kavex/alert/command/alertrequest")
    KX_FIELDS(KXMsgAlertNewRequest, KX_ALERT_FIELDS)
    KXSerializableAlertData& alert() { return m_Alert; }
};
class KXMsgAlertNewDisplay : public fields::TableMessage<KXMsgAlertNewDisplay> {
public:
    KX_MSG_TYPE("AlertService::KXMsgAlertNewDisplay", "kavex/alert/command/alertresponse")
    KX_FIELDS(KXMsgAlertNewDisplay, KX_ALERT_FIELDS)
    KXSerializableAlertData& alert() { return m_Alert; }
};
class KXMsgAlertComplete : public fields::TableMessage<KXMsgAlertComplete> {
public:
    KX_MSG_TYPE("AlertService::KXMsgAlertComplete", "kavex/alert/command/alertrequest")
    KX_FIELDS(KXMsgAlertComplete, KX_ALERT_FIELDS)
    KXSerializableAlertData& alert() { return m_Alert; }
};
class KXMsgAlertDelete : public fields::TableMessage<KXMsgAlertDelete> {
public:
    KX_MSG_TYPE("AlertService::KXMsgAlertDelete", "kavex/alert/command/alertrequest")
    KX_FIELDS(KXMsgAlertDelete, KX_ALERT_FIELDS)
    KXSerializableAlertData& alert() { return m_Alert; }
};
class KXMsgAlertDeleteAll : public KXMsgBase {
public:
    KX_MSG_TYPE("AlertService::KXMsgAlertDeleteAll", "kavex/alert/command/alertrequest")
};
// The user's choice of one call to action, published on that action's
// "reply_topic"; the page side sends it with header priority 1.
class KXMsgAlertCTAWithAlertId : public fields::TableMessage<KXMsgAlertCTAWithAlertId, KXMsgReplyBase> {
public:
    KX_REPLY_TYPE("AlertService::KXMsgAlertCTAWithAlertId")
    KX_FIELDS(KXMsgAlertCTAWithAlertId, KX_ALERT_CTA_FIELDS)
};

}  // namespace KXMessageBus
