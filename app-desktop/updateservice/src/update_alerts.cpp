/*
 * Turns the stages of a desktop update into alert messages and passes them to the send delegate.
 * Each method builds a fresh request, lets the alert set itself up with a code and the actions
 * offered, and sends it. The methods that raise an alert return its id, and the caller must keep
 * that id, because downloadProgress, downloadEnded and complete take it to refer to an existing
 * alert. No id or progress is remembered here.
 */
#include "app-desktop/updateservice/update_alerts.h"

#include "app-desktop/updateservice/send_delegate.h"
#include "sdk-core/messages/update_service.h"

using KXMessageBus::UpdateService::KXDownloadZMRFailedResponseDontRetry;
using KXMessageBus::UpdateService::KXDownloadZMRFailedResponseRetry;
using KXMessageBus::UpdateService::KXDownloadZMRResponseAbort;
using KXMessageBus::UpdateService::KXDownloadZMRResponseNo;
using KXMessageBus::UpdateService::KXDownloadZMRResponseYes;
using KXMessageBus::UpdateService::KXInstallZMRResponseNo;
using KXMessageBus::UpdateService::KXInstallZMRResponseYes;
using KXMessageBus::UpdateService::ReleaseNotesContext;
using KXMessageBus::KXMsgAlertComplete;
using KXMessageBus::KXMsgAlertNewRequest;
using KXMessageBus::KXSerializableCallToActionArray;

namespace {

// An offer of style 1 whose two actions carry the version and its release notes.
template <class Yes, class No>
uint64_t raiseOffer(KXMsgAlertNewRequest* request, const char* code, const std::string& version,
                    const std::string& notes) {
    // Serialized once and given to both actions, so a yes and a no carry the same version and
    // notes.
    const std::string context = ReleaseNotesContext(version, notes).serialize();
    KXSerializableCallToActionArray cta;
    cta.append(Yes(context));
    cta.append(No(context));
    // Only fills in the request and yields the new id; sending is left to the caller.
    return request->alert().setUpStyle1Alert(code, cta);
}

// Carries the plain version, without the release notes that the offers include.
KXSerializableCallToActionArray abortAction(const std::string& version) {
    KXSerializableCallToActionArray cta;
    cta.append(KXDownloadZMRResponseAbort(version));
    return cta;
}

}  // namespace

// Without a delegate the message is dropped silently, and the raising methods still return an id.
// An id is therefore no proof that an alert was sent.
void DesktopUpdateAlerts::send(KXMessageBus::KXMsgBase& message) {
    if (m_sendDelegate) m_sendDelegate->Send(&message, 0);
}

uint64_t DesktopUpdateAlerts::offerDownload(const std::string& version, const std::string& notes) {
    KXMsgAlertNewRequest request;
    // The pair of action types decides which answer comes back, so it has to fit the alert code
    // beside it: download answers with the download offer, install answers with the install offer.
    const uint64_t id = raiseOffer<KXDownloadZMRResponseYes, KXDownloadZMRResponseNo>(
        &request, DesktopUpdateAlert::kDownloadOffer, version, notes);
    send(request);
    return id;
}

uint64_t DesktopUpdateAlerts::offerInstall(const std::string& version, const std::string& notes) {
    KXMsgAlertNewRequest request;
    const uint64_t id = raiseOffer<KXInstallZMRResponseYes, KXInstallZMRResponseNo>(
        &request, DesktopUpdateAlert::kInstallOffer, version, notes);
    send(request);
    return id;
}

// The id returned here is the one to hand to downloadProgress and downloadEnded.
uint64_t DesktopUpdateAlerts::downloadStarted(const std::string& version) {
    KXMsgAlertNewRequest request;
    const uint64_t id = request.alert().setUpStyle3Alert(DesktopUpdateAlert::kDownloadStarted, abortAction(version));
    send(request);
    return id;
}

// Updates the alert with the given id and raises no new one. The abort action is built again
// because every update is a complete request of its own. The two counts go out as given, with no
// check that now stays within total.
void DesktopUpdateAlerts::downloadProgress(uint64_t id, const std::string& version, int32_t now, int32_t total) {
    KXMsgAlertNewRequest request;
    request.alert().setUpStyle4Alert(DesktopUpdateAlert::kDownloadProgress, id, abortAction(version));
    request.alert().setIntParameter("current_count", now);
    request.alert().setIntParameter("total_count", total);
    request.alert().setStringParameter("version", version);
    send(request);
}

void DesktopUpdateAlerts::downloadEnded(uint64_t id, const std::string& version) {
    KXMsgAlertNewRequest request;
    // The abort action is passed at this stage too, built from the same version.
    request.alert().setUpStyle5Alert(DesktopUpdateAlert::kDownloadEnded, id, abortAction(version));
    send(request);
}

uint64_t DesktopUpdateAlerts::downloadTooSmall(const std::string& version) {
    KXSerializableCallToActionArray cta;
    // Retry is added before the refusal, matching the yes-then-no order of the offers. Both carry
    // the bare version, not the serialized notes.
    cta.append(KXDownloadZMRFailedResponseRetry(version));
    cta.append(KXDownloadZMRFailedResponseDontRetry(version));
    KXMsgAlertNewRequest request;
    const uint64_t id = request.alert().setUpStyle1Alert(DesktopUpdateAlert::kDownloadTooSmall, cta);
    send(request);
    return id;
}

// Uses a different message type from the other methods and the resolved form of style 1, the style
// that both offers and downloadTooSmall are raised with. Note that the alert takes code and id in
// the reverse order of this method's parameters.
void DesktopUpdateAlerts::complete(uint64_t id, const std::string& code) {
    KXMsgAlertComplete message;
    message.alert().setUpResolvedStyle1Alert(code, id);
    send(message);
}
