#pragma once
// Tells the user, through the alert service, of each damaged file this program
// moved aside (sdk-core/platform/set_aside.h): one alert per file, raised once
// the alert service has announced itself ready; one raised earlier would be
// lost, as the service empties its store when it starts. Every program that
// opens a database or the settings file keeps one on its bus connection.
//
// Threads: the alerts go out on the event thread (the ready message) or on the
// thread that moved a file aside after that; m_mutex guards the ready flag.
#include <mutex>
#include <string>

#include "sdk-core/messages/alerts.h"
#include "sdk-core/msgbus/msgbus_client.h"

class SetAsideFileAlerts : public KXMsgBusClient {
public:
    static constexpr const char* kReadyTopic = "kavex/alert/command/ready";
    // The media library was started anew: the call to action asks the media
    // service to index the watched folders again.
    static constexpr const char* kMediaLibraryAlert = "ML134";
    static constexpr const char* kReindexTopic = "kavex/media/command/reindexlibrary";
    // The list of watched folders was started anew.
    static constexpr const char* kWatchListAlert = "MFS131";
    // The settings start from their defaults.
    static constexpr const char* kSettingsAlert = "G123";
    // Any other file of the program's ("file_name" says which).
    static constexpr const char* kOtherFileAlert = "G122";

    explicit SetAsideFileAlerts(KXMsgBus* bus);
    ~SetAsideFileAlerts() override;
    SetAsideFileAlerts(const SetAsideFileAlerts&) = delete;
    SetAsideFileAlerts& operator=(const SetAsideFileAlerts&) = delete;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // The alert for a file moved aside from path to movedTo: "file_name" and
    // "moved_to" among its parameters.
    static KXMessageBus::KXMsgAlertNewRequest alertFor(const std::string& path, const std::string& movedTo);

private:
    void raisePending();

    std::mutex m_mutex;
    bool m_ready = false;
};
