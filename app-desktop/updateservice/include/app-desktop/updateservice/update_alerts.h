#pragma once
// The desktop update's alerts and their calls to action. Each call to action
// names the topic on which the page publishes the user's choice; the offers
// carry a ReleaseNotesContext as their context, the progress actions the version.
// Every alert goes out through the send delegate on
// "kavex/alert/command/alertrequest". Thread-safe: ids come from the process's
// atomic alert counter and nothing else is kept.
#include <cstdint>
#include <string>

#include "sdk-core/messages/alerts.h"

class IUpdateServiceSendDelegate;

namespace KXMessageBus {
namespace UpdateService {

struct UpdateActionRow {
    const char* message;
    const char* replyTopic;
    bool isDefault;
};

// A call to action of the desktop update, filled from its row.
template <const UpdateActionRow& Row>
class UpdateCallToAction : public KXSerializableCallToAction {
public:
    explicit UpdateCallToAction(const std::string& context) {
        setMessage(Row.message);
        setReplyTopic(Row.replyTopic);
        setDefault(Row.isDefault);
        setContext(context);
    }
};

inline constexpr UpdateActionRow kDownloadYesRow{"Download Now", "kavex/update/command/downloadzmr", true};
inline constexpr UpdateActionRow kDownloadNoRow{"Dismiss", "kavex/update/command/dontdownloadzmr", false};
inline constexpr UpdateActionRow kInstallYesRow{"Install Now", "kavex/update/command/installzmr", true};
inline constexpr UpdateActionRow kInstallNoRow{"Dismiss", "kavex/update/command/dontinstallzmr", false};
inline constexpr UpdateActionRow kAbortRow{"Abort", "kavex/update/command/abortzmrdownload", false};
inline constexpr UpdateActionRow kRetryRow{"Retry", "kavex/update/command/retryzmrdownload", false};
inline constexpr UpdateActionRow kDontRetryRow{"Cancel", "kavex/update/command/dontretryzmrdownload", false};

class KXDownloadZMRResponseYes : public UpdateCallToAction<kDownloadYesRow> {
public:
    using UpdateCallToAction::UpdateCallToAction;
};
class KXDownloadZMRResponseNo : public UpdateCallToAction<kDownloadNoRow> {
public:
    using UpdateCallToAction::UpdateCallToAction;
};
class KXInstallZMRResponseYes : public UpdateCallToAction<kInstallYesRow> {
public:
    using UpdateCallToAction::UpdateCallToAction;
};
class KXInstallZMRResponseNo : public UpdateCallToAction<kInstallNoRow> {
public:
    using UpdateCallToAction::UpdateCallToAction;
};
class KXDownloadZMRResponseAbort : public UpdateCallToAction<kAbortRow> {
public:
    using UpdateCallToAction::UpdateCallToAction;
};
class KXDownloadZMRFailedResponseRetry : public UpdateCallToAction<kRetryRow> {
public:
    using UpdateCallToAction::UpdateCallToAction;
};
class KXDownloadZMRFailedResponseDontRetry : public UpdateCallToAction<kDontRetryRow> {
public:
    using UpdateCallToAction::UpdateCallToAction;
};

}  // namespace UpdateService
}  // namespace KXMessageBus

namespace DesktopUpdateAlert {
constexpr const char* kDownloadOffer = "AAU001";
constexpr const char* kDownloadStarted = "AAU002";
constexpr const char* kDownloadProgress = "AAU003";
constexpr const char* kDownloadEnded = "AAU004";
constexpr const char* kInstallOffer = "AAU005";
constexpr const char* kDownloadTooSmall = "AAU105";
}  // namespace DesktopUpdateAlert

class DesktopUpdateAlerts {
public:
    explicit DesktopUpdateAlerts(IUpdateServiceSendDelegate* sendDelegate) : m_sendDelegate(sendDelegate) {}

    // Each returns the id of the alert it raised.
    uint64_t offerDownload(const std::string& version, const std::string& notes);  // AAU001
    uint64_t offerInstall(const std::string& version, const std::string& notes);   // AAU005
    uint64_t downloadStarted(const std::string& version);                          // AAU002
    void downloadProgress(uint64_t id, const std::string& version, int32_t now, int32_t total);  // AAU003
    void downloadEnded(uint64_t id, const std::string& version);                   // AAU004
    uint64_t downloadTooSmall(const std::string& version);                         // AAU105
    // Closes the alert: a complete record of the answered alert's code, style 1.
    void complete(uint64_t id, const std::string& code);

private:
    void send(KXMessageBus::KXMsgBase& message);
    IUpdateServiceSendDelegate* m_sendDelegate;
};
