#pragma once
// The share service's bus endpoint: turns the commands below
// "kavex/share/command/" into calls on the share facade, follows the identity
// service's authentication status and the internet state, and publishes upload
// status, the service's state and the pause state. Commands are handled on the
// client's event thread, one at a time; the status callbacks publish from the
// worker, destination and transcoder threads.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk-core/messages/share.h"
#include "sdk-core/msgbus/msgbus_client.h"

namespace KXSDKMorvane {
class SettingsMsgBus;
}

namespace kxshare {

class ShareService;
class ShareTranscoderMsgBus;

// What the share service tells its bus clients; the fourth operation is unused.
class ShareServiceCallbackInterface {
public:
    virtual ~ShareServiceCallbackInterface() = default;
    virtual void onUploadStatus(const KXMessageBus::ShareService::KXMsgUploadStatus& status) = 0;
    virtual void onShareServiceState(const KXMessageBus::ShareService::KXMessageShareServiceState& state) = 0;
    virtual void onShareServicePauseState(const KXMessageBus::ShareService::KXMsgShareServicePauseState&) {}
    virtual void onServiceNotice() {}
};

// 0 cloud, 1 YouTube, 2 Facebook, compared without regard to case; any other name is 1.
int destinationFromServiceName(const std::string& name);
// "kavex", "youtube", "facebook"; "" for any other number.
const char* serviceNameOfDestination(int destination);

class ShareServiceMsgBusClient;

// The endpoint's callbacks, each bound to it. The numbers they carry are not
// used: a status message holds the facade's own figures.
// (destination, state): the state goes out as a KXMessageShareServiceState.
class ShareStateCallback : public GlobalCallerCallType_uint32_uint32 {
public:
    explicit ShareStateCallback(ShareServiceMsgBusClient* endpoint);
};
// (status, error, job id): the job's status, except for a refused duplicate.
class ShareStatusCallback : public GlobalCallerCallType_uint32_uint32_string {
public:
    explicit ShareStatusCallback(ShareServiceMsgBusClient* endpoint);
};
// (bytes done, bytes total, job id): the job's status.
class ShareProgressCallback : public GlobalCallerCallType_double_double_string {
public:
    explicit ShareProgressCallback(ShareServiceMsgBusClient* endpoint);
};
// (transcode fraction, job id): the job's status.
class ShareTranscodeProgressCallback : public GlobalCallerCallType_double_string {
public:
    explicit ShareTranscodeProgressCallback(ShareServiceMsgBusClient* endpoint);
};

class ShareServiceMsgBusClient : public KXMsgBusClient, public ShareServiceCallbackInterface {
public:
    // Pause reasons, one set for the process.
    enum PauseReason : uint32_t {
        kPauseInternet = 2,
        kPauseControl = 4,
        kPauseCommand = 8,
        kPauseOutageAnnounced = 16,
    };

    // Without a facade the endpoint makes the real one, with the transcode
    // queue and the transcoder on this bus.
    explicit ShareServiceMsgBusClient(KXMsgBus* bus, std::unique_ptr<ShareService> facade = nullptr);
    ~ShareServiceMsgBusClient() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    void onUploadStatus(const KXMessageBus::ShareService::KXMsgUploadStatus& status) override;
    void onShareServiceState(const KXMessageBus::ShareService::KXMessageShareServiceState& state) override;

    ShareService& facade() { return *m_facade; }
    // At the program's end: stops the facade and cancels the running transcode.
    void stopService();
    KXSDKMorvane::SettingsMsgBus& cloudSettings() { return *m_cloudSettings; }
    // Read on the event thread only; tests read it once the thread is idle.
    uint32_t pauseReasons() const { return m_pauseReasons; }
    // The user agent the cloud settings carry.
    static std::string shareUserAgent();

    // Publishes the facade's status of the job, when it has one.
    void publishJobStatus(const std::string& jobId);

private:
    void handleText(const std::string& topic, const std::string& text);
    void onAuthentication(const std::string& text);
    void onShareFile(const std::string& text);
    void onShareCollection(const std::string& text, bool create);
    void onControl(int control);
    void onInternet(bool connected);
    void dropReasonsAndResume(uint32_t reasons);
    void makeCallbacks(UploadCallbacks* callbacks);

    std::unique_ptr<ShareService> m_facade;
    std::unique_ptr<ShareTranscoderMsgBus> m_transcoder;
    std::unique_ptr<KXSDKMorvane::SettingsMsgBus> m_cloudSettings;
    std::unique_ptr<ShareStateCallback> m_stateCallback;
    ShareStatusCallback m_statusCallback{this};
    ShareProgressCallback m_progressCallback{this};
    ShareTranscodeProgressCallback m_transcodeProgressCallback{this};
    std::mutex m_statesLock;  // guards m_destinationStates
    std::map<int, int> m_destinationStates;
    uint32_t m_pauseReasons = 0;
    bool m_clientInfoSent = false;
};

}  // namespace kxshare
