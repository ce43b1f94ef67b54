#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/catalogue.h"
#include "sdk-core/platform/text_utils.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <random>

namespace KXMessageBus {

int toAlertStyleOrDefault(int value) {
    switch (value) {
        case kAlertStyleUnknown:
        case kAlertStyleImportant:
        case kAlertStyleProgressStart:
        case kAlertStyleProgressUpdate:
        case kAlertStyleProgressComplete:
        case kAlertStyleNotification:
        case kAlertStyleEnd:
            return value;
        default:
            return kAlertStyleStandard;
    }
}

int toAlertStyle(int value) {
    if ((value >= kAlertStyleUnknown && value <= kAlertStyleNotification) || value == kAlertStyleEnd) return value;
    return kAlertStyleInvalid;
}

const char* alertStyleName(int value) {
    switch (toAlertStyleOrDefault(value)) {
        case kAlertStyleUnknown: return "Unknown";
        case kAlertStyleImportant: return "Important";
        case kAlertStyleProgressStart: return "Progress_Start";
        case kAlertStyleProgressUpdate: return "Progress_Update";
        case kAlertStyleProgressComplete: return "Progress_Complete";
        case kAlertStyleNotification: return "Notification";
        case kAlertStyleEnd: return "End";
        default: return "Standard";
    }
}

std::string KXAlertParameters::getParameter(const std::string& key) const {
    for (const auto& p : m_pairs)
        if (p.first == key) return p.second;
    return std::string();
}

void KXAlertParameters::writeValue(JsonItem* parent) const {
    if (!parent) return;
    JsonItem* obj = parent->addObject(getKey());
    if (!obj) return;
    for (const auto& p : m_pairs) obj->addString(p.first, p.second);
}

void KXAlertParameters::readValue(const JsonItem* item) {
    if (!item || !item->isObject()) return;
    for (size_t i = 0; i < item->size(); ++i) {
        const JsonItem* member = item->child(i);
        if (member->isString()) m_pairs.emplace_back(member->name(), member->text());
    }
}

KXSerializableAlertData& KXSerializableAlertData::operator=(const KXSerializableAlertData& other) {
    if (this == &other) return *this;
    TableRecord::operator=(other);
    m_Cta = other.m_Cta;
    m_AlertId = other.m_AlertId;
    m_Generated = other.m_Generated;
    m_ResponseRequired = other.m_ResponseRequired;
    m_Resolved = other.m_Resolved;
    m_AlertParameters = other.m_AlertParameters;
    m_IdText = other.m_IdText;
    if (other.hasIdText()) setId(other.getId());
    m_AlertStyleValue = other.m_AlertStyleValue;
    if (other.hasAlertStyleValue()) setAlertStyleValue(toAlertStyle(other.getAlertStyle()));
    return *this;
}

uint64_t KXSerializableAlertData::getId() const {
    const std::string text = getIdText();
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    unsigned long long v = std::strtoull(begin, &end, 10);
    // The number must be the whole text: "12abc" or " 12" is no id, and reading it as 12
    // would let a delete or a completion for it act on alert 12.
    if (std::isspace(static_cast<unsigned char>(*begin)) || end == begin || *end != '\0' || errno == ERANGE)
        return 0;
    return static_cast<uint64_t>(v);
}

void KXSerializableAlertData::setId(uint64_t id) { setIdText(int64ToString(static_cast<int64_t>(id))); }

uint64_t KXSerializableAlertData::nextAlertId() {
    static std::atomic<uint64_t> counter([] {
        std::random_device rd;
        uint64_t high = static_cast<uint64_t>(rd()) & 0xffffffffu;
        uint64_t now = static_cast<uint64_t>(std::time(nullptr)) & 0xffffffffu;
        return (high << 32) ^ now;
    }());
    return counter.fetch_add(1);
}

void KXSerializableAlertData::setUpCommon(const std::string& code, int style, bool responseRequired, bool resolved) {
    setAlertId(code);
    setAlertStyleValue(style);
    setResponseRequired(responseRequired);
    setResolved(resolved);
    setGenerated(static_cast<int64_t>(std::time(nullptr)));
}

uint64_t KXSerializableAlertData::setUpStyle1Alert(const std::string& code, const KXSerializableCallToActionArray& cta) {
    setUpCommon(code, kAlertStyleImportant, true, false);
    setCta(cta.getValue());
    uint64_t id = nextAlertId();
    setId(id);
    return id;
}

uint64_t KXSerializableAlertData::setUpStyle2Alert(const std::string& code) {
    setUpCommon(code, kAlertStyleStandard, false, true);
    uint64_t id = nextAlertId();
    setId(id);
    return id;
}

uint64_t KXSerializableAlertData::setUpStyle2Alert(const std::string& code, const KXSerializableCallToActionArray& cta) {
    setCta(cta.getValue());
    return setUpStyle2Alert(code);
}

uint64_t KXSerializableAlertData::setUpStyle2Alert(const std::string& code, const KXAlertParameters& parameters) {
    setAlertParameters(parameters);
    return setUpStyle2Alert(code);
}

uint64_t KXSerializableAlertData::setUpStyle3Alert(const std::string& code) {
    setUpCommon(code, kAlertStyleProgressStart, false, false);
    uint64_t id = nextAlertId();
    setId(id);
    return id;
}

uint64_t KXSerializableAlertData::setUpStyle3Alert(const std::string& code, const KXSerializableCallToActionArray& cta) {
    setCta(cta.getValue());
    return setUpStyle3Alert(code);
}

void KXSerializableAlertData::setUpStyle4Alert(const std::string& code, uint64_t id) {
    setUpCommon(code, kAlertStyleProgressUpdate, false, true);
    setId(id);
}

void KXSerializableAlertData::setUpStyle4Alert(const std::string& code, uint64_t id,
                                               const KXSerializableCallToActionArray& cta) {
    setCta(cta.getValue());
    setUpStyle4Alert(code, id);
}

void KXSerializableAlertData::setUpStyle5Alert(const std::string& code, uint64_t id) {
    setUpCommon(code, kAlertStyleProgressComplete, false, true);
    setId(id);
}

void KXSerializableAlertData::setUpStyle5Alert(const std::string& code, uint64_t id,
                                               const KXSerializableCallToActionArray& cta) {
    setCta(cta.getValue());
    setUpStyle5Alert(code, id);
}

void KXSerializableAlertData::setUpResolvedStyle1Alert(const std::string& code, uint64_t id) {
    setUpCommon(code, kAlertStyleImportant, false, true);
    setId(id);
}

std::string KXSerializableAlertData::toJSONText() const {
    JsonItem root(JsonKind::Object);
    writeValue(&root);
    return jsonPrint(root);
}

}  // namespace KXMessageBus

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::alerts() {
    return {
        KX_CATALOGUE_ENTRY(KXMsgAlertListRequest),
        KX_CATALOGUE_ENTRY(KXMsgAlertListInfo),
        KX_CATALOGUE_ENTRY(KXMsgAlertNewRequest),
        KX_CATALOGUE_ENTRY(KXMsgAlertNewDisplay),
        KX_CATALOGUE_ENTRY(KXMsgAlertComplete),
        KX_CATALOGUE_ENTRY(KXMsgAlertDelete),
        KX_CATALOGUE_ENTRY(KXMsgAlertDeleteAll),
        KX_CATALOGUE_ENTRY(KXMsgAlertCTAWithAlertId),
    };
}

}  // namespace KXMessageBus
