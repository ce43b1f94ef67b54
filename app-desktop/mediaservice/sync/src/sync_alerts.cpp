#include "app-desktop/mediaservice/sync/sync_alerts.h"

#include <mutex>

using KXMessageBus::KXMsgAlertNewRequest;
using KXMessageBus::KXSerializableCallToAction;
using KXMessageBus::KXSerializableCallToActionArray;

namespace {

KXSerializableCallToActionArray oneButton(const char* replyTopic, const char* context) {
    KXSerializableCallToAction cta;
    cta.setReplyTopic(replyTopic);
    if (context)
        cta.setContext(context);
    KXSerializableCallToActionArray list;
    list.append(cta);
    return list;
}

}  // namespace

KXMsgAlertNewRequest SyncAlertHelper::makeStartAlert() {
    KXMsgAlertNewRequest request;
    m_alertId = request.alert().setUpStyle3Alert("SC100", oneButton("kavex/sync/command/cancel", nullptr));
    return request;
}

KXMsgAlertNewRequest SyncAlertHelper::makeDownloadingAlert() {
    KXMsgAlertNewRequest request;
    request.alert().setUpStyle4Alert("SC101", m_alertId, oneButton("kavex/sync/command/pause", "pause"));
    return request;
}

KXMsgAlertNewRequest SyncAlertHelper::makePausedAlert() {
    KXMsgAlertNewRequest request;
    request.alert().setUpStyle4Alert("SC102", m_alertId, oneButton("kavex/sync/command/resume", "resume"));
    return request;
}

KXMsgAlertNewRequest SyncAlertHelper::makeFinishedAlert() {
    KXMsgAlertNewRequest request;
    request.alert().setUpStyle5Alert("SC104", m_alertId);
    return request;
}

KXMsgAlertNewRequest SyncAlertHelper::makeProgressAlert(const SyncProgress& progress) {
    KXMsgAlertNewRequest request;
    switch (progress.state) {
    case 0: request = makeStartAlert(); break;
    case 1: request = makeDownloadingAlert(); break;
    case 2: request = makeFinishedAlert(); break;
    case 3: request = makePausedAlert(); break;
    default: break;
    }
    KXMessageBus::KXSerializableAlertData& alert = request.alert();
    alert.setIntParameter("current_file_count", progress.current);
    alert.setIntParameter("total_file_count", progress.state == 2 ? progress.current : progress.total);
    alert.setIntParameter("progress_bytes_current", static_cast<int32_t>(progress.percent));
    alert.setIntParameter("progress_bytes_total", 100);
    return request;
}

KXMsgAlertNewRequest makeStorageFullAlert() {
    static std::once_flag once;
    static uint64_t firstId = 0;
    KXMsgAlertNewRequest request;
    const uint64_t drawn = request.alert().setUpStyle2Alert("SS156");
    std::call_once(once, [&] { firstId = drawn; });
    request.alert().setId(firstId);
    return request;
}
