/*
 * Tells the user, by alerts on the bus, about files that were moved aside. Two events lead to
 * raisePending: the set-aside listener firing, and "true" arriving on the ready topic. Until that
 * message has come, raisePending returns without taking the files, so early ones wait for the
 * ready message to trigger it again.
 */
#include "plugin/proxies/set_aside_alerts.h"

#include "plugin/proxies/service_proxy.h"

#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/set_aside.h"
#include "sdk-core/platform/user_settings.h"

using namespace KXMessageBus;

SetAsideFileAlerts::SetAsideFileAlerts(KXMsgBus* bus) : KXMsgBusClient(bus, "setaside") {
    setSetAsideListener([this] { raisePending(); });
}

SetAsideFileAlerts::~SetAsideFileAlerts() {
    // The listener captures this, so it is removed before the object goes away.
    setSetAsideListener({});
    detach();
}

void SetAsideFileAlerts::onConnect(int resultCode) {
    if (resultCode == 0) subscribe(kReadyTopic, 2);
}

void SetAsideFileAlerts::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (topic != kReadyTopic || !message) return;
    if (KXServiceProxyClient::payloadText(message) != "true") return;
    {
        // m_ready is guarded because the listener and the bus may call in on different threads.
        // The lock ends before raisePending, which takes the same mutex.
        std::lock_guard<std::mutex> hold(m_mutex);
        m_ready = true;
    }
    raisePending();
}

KXMsgAlertNewRequest SetAsideFileAlerts::alertFor(const std::string& path, const std::string& movedTo) {
    // "/data/media.db" gives "media.db". Without a slash rfind returns npos, npos + 1 wraps to 0,
    // and the whole path is the name.
    const std::string name = path.substr(path.rfind('/') + 1);
    KXMsgAlertNewRequest request;
    KXSerializableAlertData& alert = request.alert();
    if (name == "media.db") {
        KXSerializableCallToAction again;
        again.setMessage("Index Again");
        again.setReplyTopic(kReindexTopic);
        again.setDefault(true);
        // The button's reply carries the moved file's new path as its context.
        again.setContext(movedTo);
        KXSerializableCallToActionArray actions;
        actions.append(again);
        alert.setUpStyle1Alert(kMediaLibraryAlert, actions);
    } else if (name == "MediaFolders.db") {
        alert.setUpStyle2Alert(kWatchListAlert);
    } else if (name == KXUserSettingsObj::fileName) {
        alert.setUpStyle2Alert(kSettingsAlert);
    } else {
        alert.setUpStyle2Alert(kOtherFileAlert);
    }
    alert.setStringParameter("file_name", name);
    alert.setStringParameter("moved_to", movedTo);
    return request;
}

void SetAsideFileAlerts::raisePending() {
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        if (!m_ready) return;
    }
    for (const SetAsideFile& file : takeSetAsideFiles()) {
        KXMsgAlertNewRequest request = alertFor(file.path, file.movedTo);
        KX_LOG_INFO("SetAsideFileAlerts: the user is told that %s was moved aside\n", file.path.c_str());
        publishMessage(&request, false, 2);
    }
}
