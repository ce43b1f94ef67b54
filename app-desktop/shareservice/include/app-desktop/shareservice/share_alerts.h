#pragma once
// The share service's second bus client: turns the upload status, service
// state and pause state the endpoint publishes into alerts for the alert
// service. One alert per YouTube or Facebook job; one combined alert for every
// upload to the maker's cloud, during which the computer is kept awake. All
// handlers run on this client's event thread; every member is touched there.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "app-desktop/shareservice/share_endpoint.h"

namespace KXMessageBus {
class KXSerializableAlertData;
}

namespace kxshare {

class ShareServiceAlertsMsgBusClient : public KXMsgBusClient, public ShareServiceCallbackInterface {
public:
    static constexpr const char* kName = "shareAlerts";
    static constexpr const char* kCloudAlertKey = "kavexuploadjobid";
    // Called with true when cloud uploads start being tracked, false when the last one ended.
    using KeepAwakeHook = std::function<void(bool awake)>;

    // mediaLibraryLink: the page the finished cloud batch links to.
    ShareServiceAlertsMsgBusClient(KXMsgBus* bus, std::string mediaLibraryLink, KeepAwakeHook keepAwake = {});
    ~ShareServiceAlertsMsgBusClient() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void onUploadStatus(const KXMessageBus::ShareService::KXMsgUploadStatus& status) override;
    void onShareServiceState(const KXMessageBus::ShareService::KXMessageShareServiceState& state) override;
    void onShareServicePauseState(const KXMessageBus::ShareService::KXMsgShareServicePauseState& state) override;

    void SetServiceState(int destination, int state);
    int GetServiceState();

private:
    void processSiteAlerts(const KXMessageBus::ShareService::KXMsgUploadStatus& status);
    void ProcessKavexAlerts(const KXMessageBus::ShareService::KXMsgUploadStatus& status);
    void deleteStaleAlerts(const std::string& text);
    void publishAlert(const KXMessageBus::KXSerializableAlertData& alert);
    // Counts and byte sums over every tracked cloud job.
    void fillCloudTotals(KXMessageBus::KXSerializableAlertData* alert, bool withBytes, double* bytesDone);
    void setKeepAwake(bool awake);

    std::string m_mediaLibraryLink;
    KeepAwakeHook m_keepAwakeHook;
    std::map<std::string, uint64_t> m_jobAlertIds;
    std::map<std::string, KXMessageBus::ShareService::KXMsgUploadStatus> m_cloudJobs;
    uint64_t m_cloudAlertId = 0;
    std::map<int, int> m_serviceStates;
    int m_lastCloudState = 0;
    double m_lastCloudBytes = -1;
    bool m_cloudProgressShown = false;
    bool m_keepAwake = false;
};

}  // namespace kxshare
