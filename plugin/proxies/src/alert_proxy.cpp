#include "plugin/proxies/alert_proxy.h"

#include <sys/random.h>

#include <ctime>

#include "plugin/proxies/service_proxy.h"
#include "sdk-core/gcore/logger.h"

using namespace KXMessageBus;

namespace {
// An alert record goes on the wire only with all its required values; a page
// (or a delete by id) may leave some out, which then take neutral values.
void completeAlert(KXSerializableAlertData& alert) {
    alert.setIdText(alert.getIdText().empty() ? std::string("0") : alert.getIdText());
    alert.setAlertId(alert.getAlertId());
    alert.setGenerated(alert.getGenerated());
    alert.setResponseRequired(alert.getResponseRequired());
    alert.setResolved(alert.getResolved());
    alert.setAlertStyleValue(alert.getAlertStyleValue());
}
}  // namespace

AlertServiceMsgBusProxy::AlertServiceMsgBusProxy(KXMsgBus* bus, KXAlertServiceCallback* callback)
    : KXMsgBusClient(bus, std::string()), m_callback(callback) {
    KX_LOG_INFO("%s\n", "AlertServiceMsgBusProxy::AlertServiceMsgBusProxy");
}

AlertServiceMsgBusProxy::~AlertServiceMsgBusProxy() {
    KX_LOG_INFO("%s\n", "AlertServiceMsgBusProxy::~AlertServiceMsgBusProxy");
    detach();
}

std::string AlertServiceMsgBusProxy::who() {
    KXMsgBus* bus = getBus();
    return bus ? bus->getClientId() : std::string();
}

uint64_t AlertServiceMsgBusProxy::newAlertId() {
    uint64_t id = 0;
    while (id == 0) {
        if (getrandom(&id, sizeof id, 0) != static_cast<ssize_t>(sizeof id)) {
            // No entropy source: fall back to the clock, still never 0.
            timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            id = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
        }
        id &= 0x7fffffffffffffffull;
    }
    return id;
}

bool AlertServiceMsgBusProxy::isAllowedReplyTopic(const std::string& topic) {
    static const std::string kPrefix = "kavex/";
    if (topic.compare(0, kPrefix.size(), kPrefix) != 0 || topic.find_first_of("+#") != std::string::npos ||
        topic.find('\0') != std::string::npos)
        return false;
    const size_t serviceEnd = topic.find('/', kPrefix.size());
    if (serviceEnd == std::string::npos || serviceEnd == kPrefix.size())
        return false;
    static const std::string kCommand = "/command/";
    if (topic.compare(serviceEnd, kCommand.size(), kCommand) != 0)
        return false;
    const std::string name = topic.substr(serviceEnd + kCommand.size());
    if (name.empty() || name.back() == '/' || name.find("//") != std::string::npos)
        return false;
    const std::string last = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    return last != "quit" && last != "appquit";
}

void AlertServiceMsgBusProxy::onConnect(int) {
    const std::string id = who();
    KX_LOG_INFO("%s: by %s\n", "AlertServiceMsgBusProxy::onConnect", id.c_str());
    subscribe(kResponseTopic, 2);
    publish(kUiReadyTopic, KXMsgBusMessage(id, 2, 1));
}

void AlertServiceMsgBusProxy::recordReplyTopics(const KXSerializableAlertData& alert) {
    const uint64_t id = alert.getId();
    if (id == 0)
        return;
    const auto ctas = alert.getCta();
    std::lock_guard<std::mutex> lock(m_mutex);
    std::set<std::string>& topics = m_replyTopics[id];
    for (const KXSerializableCallToAction& cta : ctas)
        topics.insert(cta.getReplyTopic());
}

void AlertServiceMsgBusProxy::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s - processing topic %s\n", "AlertServiceMsgBusProxy::onMessageReceipt", topic.c_str());
    if (topic != kResponseTopic || !m_callback)
        return;
    const std::string text = KXServiceProxyClient::payloadText(message);
    KXMsgAlertNewDisplay display;
    static const char* fn = "AlertServiceMsgBusProxy::onMessageReceipt";
    if (display.deserialize(text)) {
        KX_LOG_INFO("%s - about to call proxyCallBack.DisplayAlert():\n", fn);
        recordReplyTopics(display.alert());
        m_callback->DisplayAlert(display.alert());
        return;
    }
    KXMsgAlertListInfo list;
    if (list.deserialize(text)) {
        const auto alerts = list.getAlerts();
        std::vector<KXSerializableAlertData> copies(alerts.begin(), alerts.end());
        KX_LOG_INFO("%s - about to call proxyCallBack.AlertsListed() with %d alerts\n", fn, int(copies.size()));
        for (const KXSerializableAlertData& a : copies)
            recordReplyTopics(a);
        m_callback->AlertsListed(copies);
        return;
    }
    // Delete announcements go to the page only: answering them with delete
    // requests would make every proxy echo every deletion back.
    KXMsgAlertDelete deleted;
    if (deleted.deserialize(text)) {
        const uint64_t id = deleted.alert().getId();
        KX_LOG_INFO("%s - about to call proxyCallBack.DeleteAlert(%lld)\n", fn, static_cast<long long>(id));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_replyTopics.erase(id);
        }
        m_callback->AlertDeleted(id);
        return;
    }
    KXMsgAlertDeleteAll all;
    if (all.deserialize(text)) {
        KX_LOG_INFO("%s - about to call proxyCallBack.DeleteAllAlerts()\n", fn);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_replyTopics.clear();
        }
        m_callback->AllAlertsDeleted();
    }
}

void AlertServiceMsgBusProxy::RetrieveAlerts() {
    KXMsgAlertListRequest msg;
    publishMessage(&msg, false, 2);
}

uint64_t AlertServiceMsgBusProxy::NewAlert(KXSerializableAlertData& alert) {
    const int style = alert.getAlertStyleValue();
    if (style == kAlertStyleImportant || style == kAlertStyleStandard || style == kAlertStyleProgressStart)
        alert.setId(newAlertId());
    alert.setGenerated(static_cast<int64_t>(time(nullptr)));
    completeAlert(alert);
    KXMsgAlertNewRequest msg;
    msg.alert() = alert;
    publishMessage(&msg, false, 2);
    return alert.getId();
}

void AlertServiceMsgBusProxy::UpdateAlert(KXSerializableAlertData& alert) {
    alert.setGenerated(static_cast<int64_t>(time(nullptr)));
    completeAlert(alert);
    KXMsgAlertNewRequest msg;
    msg.alert() = alert;
    publishMessage(&msg, false, 2);
}

void AlertServiceMsgBusProxy::AlertHandled(KXSerializableAlertData& alert) {
    completeAlert(alert);
    KXMsgAlertComplete msg;
    msg.alert() = alert;
    publishMessage(&msg, false, 2);
}

void AlertServiceMsgBusProxy::DeleteAlert(uint64_t alertId) {
    KXMsgAlertDelete msg;
    msg.alert().setId(alertId);
    completeAlert(msg.alert());
    publishMessage(&msg, false, 2);
}

void AlertServiceMsgBusProxy::DeleteAllAlerts() {
    KXMsgAlertDeleteAll msg;
    KX_LOG_INFO("%s - reply topic %s\n", "AlertServiceMsgBusProxy::DeleteAllAlerts", msg.getReplyTopic().c_str());
    publishMessage(&msg, false, 2);
}

int AlertServiceMsgBusProxy::AlertResponse(const KXSerializableAlertData& alert, const KXSerializableCallToAction& cta) {
    const std::string topic = cta.getReplyTopic();
    const uint64_t id = alert.getId();
    bool recorded = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        auto it = m_replyTopics.find(id);
        recorded = it != m_replyTopics.end() && it->second.count(topic) > 0;
    }
    if (!recorded || !isAllowedReplyTopic(topic)) {
        KX_LOG_ERROR("%s - refused reply topic %s for alert %llu\n", "AlertServiceMsgBusProxy::AlertResponse",
                     topic.c_str(), static_cast<unsigned long long>(id));
        return -1;
    }
    KX_LOG_INFO("%s - sending:\nTopic: %s\nContext: %s\n", "AlertServiceMsgBusProxy::AlertResponse", topic.c_str(),
                cta.getContext().c_str());
    KXMsgAlertCTAWithAlertId msg;
    msg.setAlertUUId(static_cast<int64_t>(id));
    msg.setContext(cta.getContext());
    msg.setDefaultTopic(topic);
    // Urgent: the raiser handles the user's answer before its queued traffic.
    msg.setPriority(1);
    return publishMessage(&msg, false, 2) == 0 ? 0 : -1;
}
