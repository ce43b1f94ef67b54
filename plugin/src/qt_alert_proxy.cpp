/*
 * Joins the page's alert calls to the message bus and the bus's alert events to the page. Page
 * calls arrive as text: alerts and responses are JSON that readPageRecord turns into records, and
 * an id to delete is decimal digits; the results go to m_proxy. Bus callbacks run the other way,
 * writing records back to JSON or ids to text and emitting them as signals through
 * kxpage::emitOnOwnThread. The object that wrapped builds around a page text is for the log alone
 * and is not parsed.
 */
#include "plugin/qt_alert_proxy.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

#include <cerrno>
#include <cstdlib>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "plugin/page_signal.h"

using namespace KXMessageBus;

namespace {
// The page's text parsed on its own; false (record untouched) unless it is a JSON object. Not
// pasted into a wrapping object's text: a crafted text could then close it and add members.
template <class Record>
bool readPageRecord(const QString& text, Record& record) {
    const std::string utf8 = text.toStdString();
    std::unique_ptr<JsonItem> root = jsonParse(utf8);
    if (!root || !root->isObject())
        return false;
    record.readValue(root.get());
    return true;
}

// The page's text as the member of an object, as the log shows it.
std::string wrapped(const char* member, const QString& text) {
    return std::string("{\"") + member + "\":" + text.toStdString() + "}";
}

std::string alertObjectText(const KXSerializableAlertData& alert) {
    auto root = JsonItem::makeObject();
    alert.writeValue(root.get());
    return jsonPrint(*root);
}
}  // namespace

QtAlertServiceMsgBusProxy::QtAlertServiceMsgBusProxy(QWebFrame* frame, KXMsgBus* bus)
    : KavexJSInteropQt(frame, "KavexAlertService"), m_proxy(std::make_unique<AlertServiceMsgBusProxy>(bus, this)) {}

// Ends the bus proxy in the body, before any member is destroyed, so a callback from it cannot
// find this object half gone.
QtAlertServiceMsgBusProxy::~QtAlertServiceMsgBusProxy() { m_proxy.reset(); }

void QtAlertServiceMsgBusProxy::AskForAlertList() {
    KX_LOG_INFO("%s\n", "QtAlertServiceMsgBusProxy::AskForAlertList");
    m_proxy->RetrieveAlerts();
}

int QtAlertServiceMsgBusProxy::AlertResponse(QString jsonAlert, QString jsonResponseCTA) {
    static const char* kMethod = "QtAlertServiceMsgBusProxy::AlertResponse";
    KX_LOG_INFO("%s\n", kMethod);
    KXSerializableAlertData alert;
    KXSerializableCallToAction cta;
    const std::string alertText = wrapped("alert", jsonAlert), ctaText = wrapped("ctaData", jsonResponseCTA);
    // Either text failing to read ends the call with -1 before anything reaches the bus.
    if (!readPageRecord(jsonAlert, alert)) {
        KX_LOG_ERROR("%s - could not unpack JSON into Alert object!\n%s\n", kMethod, alertText.c_str());
        return -1;
    }
    if (!readPageRecord(jsonResponseCTA, cta)) {
        KX_LOG_ERROR("%s - cannot unpack JSON CTA into Alert object!\n%s\n", kMethod, ctaText.c_str());
        return -1;
    }
    KX_LOG_INFO("%s - AlertData:\n%s\n\nResponse CTA:\n%s\n", kMethod, alertText.c_str(), ctaText.c_str());
    return m_proxy->AlertResponse(alert, cta);
}

// Gives the page a JSON object with one member, uuid, not bare text; the braces that QUuid puts
// around its text by default are left off.
QString QtAlertServiceMsgBusProxy::getUuid() {
    QJsonObject o;
    o.insert("uuid", QUuid::createUuid().toString(QUuid::WithoutBraces));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString QtAlertServiceMsgBusProxy::NewAlert(QString jsonAlert) {
    static const char* kMethod = "QtAlertServiceMsgBusProxy::NewAlert";
    KX_LOG_INFO("%s\n", kMethod);
    KXSerializableAlertData alert;
    if (!readPageRecord(jsonAlert, alert))
        KX_LOG_ERROR("%s - cannot unpack New Alert JSON into Alert object.\n%s\n", kMethod,
                     wrapped("alert", jsonAlert).c_str());
    // The id travels as text because a JavaScript number is exact only up to 2^53:
    // 9007199254740993 would come out as 9007199254740992.
    return QString::number(static_cast<qulonglong>(m_proxy->NewAlert(alert)));
}

void QtAlertServiceMsgBusProxy::UpdateAlert(QString jsonAlert) {
    static const char* kMethod = "QtAlertServiceMsgBusProxy::UpdateAlert";
    const std::string text = wrapped("alert", jsonAlert);
    KX_LOG_INFO("%s - contents:\n%s\n", kMethod, text.c_str());
    KXSerializableAlertData alert;
    if (!readPageRecord(jsonAlert, alert))
        KX_LOG_ERROR("%s - cannot unpack JSON into Alert object.\n%s\n", kMethod, text.c_str());
    m_proxy->UpdateAlert(alert);
}

void QtAlertServiceMsgBusProxy::DeleteAlert(QString iAlertUUIDStr) {
    static const char* kMethod = "QtAlertServiceMsgBusProxy::DeleteAlert";
    const std::string text = iAlertUUIDStr.trimmed().toStdString();
    KX_LOG_INFO("%s - alert uuid %s\n", kMethod, text.c_str());
    // strtoll sets errno on overflow but never clears it, so an old value must go first or a good
    // id would be refused.
    errno = 0;
    char* end = nullptr;
    // end stops at the first character that is not part of the number: "12x" leaves it at 'x' and
    // is refused, while "-1" is read whole and becomes the id 18446744073709551615.
    const long long id = std::strtoll(text.c_str(), &end, 10);
    // A text that is no signed 64-bit decimal is not an id: sending it would delete alert 0,
    // which the page never asked for.
    if (text.empty() || errno != 0 || *end != '\0') {
        KX_LOG_ERROR("%s - ignored: alert id %s is not a number\n", kMethod, text.c_str());
        return;
    }
    // The page holds ids as the signed text they travel in; the bits are the id.
    m_proxy->DeleteAlert(static_cast<uint64_t>(id));
}

void QtAlertServiceMsgBusProxy::DeleteAllAlerts() {
    KX_LOG_INFO("%s\n", "QtAlertServiceMsgBusProxy::DeleteAllAlerts");
    m_proxy->DeleteAllAlerts();
    // The page's list is cleared without waiting for the service's answer; the RetrieveAlerts that
    // follows asks for the list as the service then holds it.
    kxpage::emitOnOwnThread(this, &QtAlertServiceMsgBusProxy::DeleteAllAlertsInUI);
    KX_LOG_INFO("%s\n", "QtAlertServiceMsgBusProxy::AskForAlertList");
    m_proxy->RetrieveAlerts();
}

void QtAlertServiceMsgBusProxy::DisplayAlert(const KXSerializableAlertData& alert) {
    // DisplayAlert names both this callback and the signal, so qOverload picks the one taking a
    // QString.
    kxpage::emitOnOwnThread(this, qOverload<QString>(&QtAlertServiceMsgBusProxy::DisplayAlert),
                            QString::fromStdString(alertObjectText(alert)));
}

void QtAlertServiceMsgBusProxy::AlertsListed(const std::vector<KXSerializableAlertData>& alerts) {
    auto root = JsonItem::makeObject();
    // The array is added before the loop, so an empty list still reaches the page with its
    // "alerts" member.
    JsonItem* list = root->addArray("alerts");
    for (const KXSerializableAlertData& a : alerts)
        a.writeValue(list);
    const std::string text = jsonPrint(*root);
    KX_LOG_INFO("%s - contents:\n%s\n", "QtAlertServiceMsgBusProxy::AlertsListed", text.c_str());
    kxpage::emitOnOwnThread(this, &QtAlertServiceMsgBusProxy::UpdatedAlertList, QString::fromStdString(text));
}

void QtAlertServiceMsgBusProxy::AlertDeleted(uint64_t alertId) {
    KX_LOG_INFO("%s - alert %lld is gone\n", "QtAlertServiceMsgBusProxy::AlertDeleted", static_cast<long long>(alertId));
    kxpage::emitOnOwnThread(this, qOverload<QString>(&QtAlertServiceMsgBusProxy::AlertDeleted),
                            QString::number(static_cast<qulonglong>(alertId)));
}

// The service's own notice uses the same signal that DeleteAllAlerts emits at once, so the page
// may get it twice for one request.
void QtAlertServiceMsgBusProxy::AllAlertsDeleted() {
    kxpage::emitOnOwnThread(this, &QtAlertServiceMsgBusProxy::DeleteAllAlertsInUI);
}
