#include "app-desktop/alertservice/alert_service_process.h"

#include "app-desktop/alertservice/alert_store.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

using namespace KXMessageBus;

namespace {

// Posted by onConnect so that the emptying runs on the event thread, never
// beside a request; queueMessage never posts an event without a message.
struct ConnectedEvent : MessageEvent {
    ConnectedEvent() : MessageEvent(std::string(), nullptr, 0) {}
};

}  // namespace

KXAlertServiceMsgBusClient::KXAlertServiceMsgBusClient(KXMsgBus* bus, const std::string& databasesFolder)
    : KXMsgBusClient(bus, std::string()) {
    setName(kName);
    if (const LogSetup* logging = programLogSetup(KXProcessAlert::kProcessName))
        setUpProgramLogging(*logging);
    m_store = std::make_unique<KXAlertService>(this, databasesFolder);
}

KXAlertServiceMsgBusClient::~KXAlertServiceMsgBusClient() {
    detach();
    m_store.reset();
}

void KXAlertServiceMsgBusClient::onConnect(int resultCode) {
    if (resultCode != 0)
        return;
    subscribe(kServicesRequiredTopic, 2);
    subscribe(kRequestTopic, 2);
    // Ahead of any request that arrives on this connection, urgent ones included.
    postPriorityEvent(new ConnectedEvent());
}

void KXAlertServiceMsgBusClient::onDisconnect(int) {
    KX_LOG_INFO("%s - Entry, about to disconnect the AlertService\n", "KXAlertServiceMsgBusClient::onDisconnect");
}

void KXAlertServiceMsgBusClient::handleEvent(MessageEvent* event) {
    if (dynamic_cast<ConnectedEvent*>(event)) {
        delete event;
        emptyAndAnnounce();
        return;
    }
    KXMsgBusClient::handleEvent(event);
}

void KXAlertServiceMsgBusClient::emptyAndAnnounce() {
    KX_LOG_INFO("%s - Clear database before use\n", "KXAlertServiceMsgBusClient::onConnect");
    m_store->DeleteAllAlerts();
    KX_LOG_INFO("%s - Entry, about to publish 'ready' msg:%s\n", "KXAlertServiceMsgBusClient::onConnect", "true");
    publish(kReadyTopic, KXMsgBusMessage("true", 2, 1));
}

void KXAlertServiceMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s - Topic:%s\n", "KXAlertServiceMsgBusClient::onMessageReceipt", topic.c_str());
    if (topic != kRequestTopic || !message)
        return;
    std::string text = message->getPayload();
    while (!text.empty() && text.back() == '\0')
        text.pop_back();

    KXMsgAlertListRequest list;
    if (list.deserialize(text)) {
        m_store->RetrieveAlerts();
        return;
    }
    KXMsgAlertNewRequest raised;
    if (raised.deserialize(text)) {
        KXSerializableAlertData& alert = raised.alert();
        // A sender leaves out the two flags when they are false, as the page side gives them. An
        // alert without its id, code, style or time would be stored and shown as no alert at all.
        if (!alert.hasResponseRequired())
            alert.setResponseRequired(false);
        if (!alert.hasResolved())
            alert.setResolved(false);
        if (!alert.isSet()) {
            KX_LOG_ERROR("%s - a new alert without its id, code, style or time is refused\n",
                         "KXAlertServiceMsgBusClient::onMessageReceipt");
            return;
        }
        m_store->NewAlert(alert);
        return;
    }
    KXMsgAlertDelete deleted;
    if (deleted.deserialize(text)) {
        m_store->DeleteAlert(deleted.alert().getId());
        // The pages keep their own copy of the list: a service that takes its alert back (a disk
        // that returned, say) is heard there too.
        deleted.setSender(getName());
        publish(kResponseTopic, KXMsgBusMessage(deleted.serialize(), 0, 0));
        return;
    }
    KXMsgAlertDeleteAll all;
    if (all.deserialize(text)) {
        m_store->DeleteAllAlerts();
        return;
    }
    KXMsgAlertComplete complete;
    if (complete.deserialize(text))
        m_store->AlertHandled(complete.alert());
}

void KXAlertServiceMsgBusClient::AlertsListed(const std::vector<KXSerializableAlertData>& alerts) {
    KXMsgAlertListInfo info;
    for (const KXSerializableAlertData& alert : alerts)
        info.addAlert(alert);
    publishMessage(&info, false, 0);
}

void KXAlertServiceMsgBusClient::DisplayAlert(const KXSerializableAlertData& alert) {
    KXMsgAlertNewDisplay display;
    display.alert() = alert;
    publishMessage(&display, false, 0);
}

KXProcessAlert::KXProcessAlert() : m_bus(new KXMsgBus(KXAlertServiceMsgBusClient::kName, "127.0.0.1")) {}

KXProcessAlert::~KXProcessAlert() = default;

int KXProcessAlert::doWork() {
    // Damaged files this program moves aside are told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto endpoint = std::make_unique<KXAlertServiceMsgBusClient>(m_bus.get());
    // No broker ends with its failure status (3), not 0: a service that never
    // ran must not report a clean end to whoever supervises it.
    const int rc = connectAndRun(m_bus.get());
    if (rc == 0)
        m_bus->disconnect();
    endpoint.reset();
    return rc;
}

int KXProcessAlert::doStop() { return stopBus(m_bus.get()); }

int alertServiceMain(int argc, char** argv) {
    auto* service = new KXProcessAlert();  // the shell ends the process; see KXProcess::main
    service->setProcessName(KXProcessAlert::kProcessName);
    const int rc = service->main(argc, argv);
    delete service;
    return rc;
}
