#include "app-desktop/musicservice/music_endpoint.h"

#include <fstream>
#include <sstream>

#include "app-desktop/musicservice/music_service_lib.h"
#include "app-desktop/musicservice/music_videos.h"
#include "check_thread.h"
#include "cloudsdk/music_service.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "plugin/analytics/analytics_msgbus_proxy.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/music.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/platform/debug_setting.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/platform/text_utils.h"
#include "sdk-core/platform/user_settings.h"

namespace {

namespace kxmusic = KXMessageBus::MusicService;
namespace kxauth = KXMessageBus::Authentication;

constexpr const char* kReceiptName = "MusicServiceMsgBusClient::onMessageReceipt";
// The agent names the system the service runs on, as the host's and the
// other services' agents do.
constexpr const char* kDefaultMusicUserAgent = "Kavex Desktop App/2.0.0 (MusicService; Linux)";

bool debugSwitchOn(const std::string& value) { return value == "true" || value == "True"; }

}  // namespace

MusicServiceMsgBusClient::MusicServiceMsgBusClient(KXMsgBus* bus, MusicCheckTiming timing)
    : KXMsgBusClient(bus, std::string()), m_timing(std::move(timing)),
      m_musicCloud(new KXSDKMorvane::MusicService()) {
    if (!m_timing.now) m_timing.now = makeEventTimestamp;
    setName("music");
    m_library.reset(new KXMusicServiceLib(this));
    m_analytics.reset(new Kavex::Analytics::Desktop::AnalyticsMsgBusProxy(bus, "musicanalytics", this));
    m_videoManager.reset(new MusicServiceVideoManager());
    m_videoManager->InstallDefaultVideos();
    m_videoManager->BuildVideoCatalog();
    m_cloudSettings.reset(new KXSDKMorvane::SettingsMsgBus(bus));
    std::string userAgent = kDefaultMusicUserAgent;
    KXUserSettings settings = newUserSettings();
    if (settings && settings->ValueExistsForKey("KavexUserAgentString"))
        userAgent = settings->ValueForKeyString("KavexUserAgentString") + " MusicService/" +
                    settings->ValueForKeyString("AppVersion");
    m_cloudSettings->setOwnUserAgent(userAgent);
    SetDebug();
}

void MusicServiceMsgBusClient::SetupLogging() {
    if (const LogSetup* logging = programLogSetup("KavexMusicService"))
        setUpProgramLogging(*logging);
}

MusicServiceMsgBusClient::~MusicServiceMsgBusClient() {
    AbortDownloads();
    detach();
    m_library.reset();
    m_analytics.reset();
    m_videoManager.reset();
    m_musicCloud->settings = nullptr;
    m_cloudSettings.reset();
}

void MusicServiceMsgBusClient::SetDebug() {
    static const char* const kName = "MusicServiceMsgBusClient::SetDebug";
    DebugSettingFile file("com.kavex.music.json");
    if (!file.fileExists()) {
        KX_LOG_INFO("%s: debug JSON file NOT found for music service\n", kName);
        showVersion = false;
        downloadFromLocalFolder = false;
        return;
    }
    KX_LOG_INFO("%s: debug JSON file exists for music service\n", kName);
    DebugSetting setting(file.ReadFileContents());
    if (!setting.hasDocument()) {
        KX_LOG_ERROR("Error parsing the com.kavex.music.json *** \n");
        return;
    }
    std::string value = setting.getString("DownloadCatalogNow");
    if (debugSwitchOn(value)) {
        downloadCatalogNow = true;
        KX_LOG_INFO("%s: debug JSON file debugDownloadCatalogNow = %s\n", kName, value.c_str());
    }
    value = setting.getString("ShowVersion");
    if (debugSwitchOn(value)) {
        showVersion = true;
        KX_LOG_INFO("%s: debug JSON file debugShowVersion = %s\n", kName, value.c_str());
    }
    value = setting.getString("DownloadFromLocalFolder");
    if (debugSwitchOn(value)) {
        downloadFromLocalFolder = true;
        KX_LOG_INFO("%s: debug JSON file debugLocalDownload = %s\n", kName, value.c_str());
    }
    value = setting.getString("DownloadFromLocalFolderName");
    if (!value.empty()) {
        // One folder inside the debug folder, nothing else.
        const std::optional<std::string> safe = safePathComponent(value);
        if (!safe || *safe != value) {
            KX_LOG_ERROR("%s: DownloadFromLocalFolderName \"%s\" is not one folder name; ignored\n", kName,
                         value.c_str());
        } else {
            localDownloadFolderName = value;
            KX_LOG_INFO("%s: debug JSON file debugLocalDownloadFolder = %s\n", kName, value.c_str());
        }
    }
}

void MusicServiceMsgBusClient::onConnect(int resultCode) {
    if (resultCode != 0) return;
    for (const char* topic :
         {"kavex/identity/status/authentication", "kavex/launcher/command/servicesRequired", "kavex/zmr/command/appquit",
          "kavex/music/command/ready", "kavex/music/command/catalogrequest",
          "kavex/music/command/songtemplaterequest", "kavex/music/command/defaultsongrequest",
          "kavex/music/command/waveformdatarequest", "kavex/system/status/internet",
          "kavex/music/command/videocatalogrequest"})
        subscribe(topic);
    KXMsgBusMessage ready("true", 2, 1);
    publish("kavex/music/command/ready", ready);
}

void MusicServiceMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s - Topic:%s\n", kReceiptName, topic.c_str());
    const std::string text = message ? message->getPayload() : std::string();
    if (topic == "kavex/identity/status/authentication") {
        onAuthentication(text);
    } else if (topic == "kavex/zmr/command/appquit") {
        AbortDownloads();
    } else if (topic == "kavex/music/command/catalogrequest") {
        if (showVersion) m_library->SetShowVersion(true);
        std::string list;
        m_library->GetSongList(list, false);
        if (list.empty()) {
            KX_LOG_ERROR("%s - Error music catalog is empty\n", kReceiptName);
            list = "Music Not Ready";
        }
        kxmusic::KXMusicCatalogResponseMsg answer;
        answer.setMusicCatalog(list);
        publishMessage(&answer);
    } else if (topic == "kavex/music/command/songtemplaterequest") {
        kxmusic::KXSongTemplateRequestMsg request;
        if (!request.deserialize(text)) {
            KX_LOG_ERROR("%s - Error get song template could not be deserialized\n", kReceiptName);
            return;
        }
        int32_t songId = request.getSongId();
        std::string songTemplate, folder;
        m_library->GetSongTrackData(songId, songTemplate, folder, false);
        kxmusic::KXSongTemplateResponseMsg answer;
        answer.setSongTemplate(songTemplate);
        answer.setSongId(songId);
        answer.setSongFilePath(folder);
        publishMessage(&answer);
    } else if (topic == "kavex/music/command/defaultsongrequest") {
        int32_t songId = 0;
        std::string songTemplate, folder;
        m_library->GetSongTrackData(songId, songTemplate, folder, true);
        kxmusic::KXDefaultSongResponseMsg answer;
        answer.setDefaultSong(songTemplate);
        answer.setSongId(songId);
        answer.setSongFilePath(folder);
        publishMessage(&answer);
    } else if (topic == "kavex/music/command/waveformdatarequest") {
        kxmusic::KXWaveformDataRequestMsg request;
        if (!request.deserialize(text)) {
            KX_LOG_ERROR("%s - Error get waveform data could not be deserialized\n", kReceiptName);
            return;
        }
        KX_LOG_INFO("%s: request wave form data songID = %d durationSecs = %d numSamples = %d\n", kReceiptName,
                    request.getSongId(), request.getDurationSecs(), request.getNumSamples());
        std::string data;
        m_library->GetSongWaveformData(request.getSongId(), request.getDurationSecs(), request.getNumSamples(),
                                       request.getOffsetStartKey(), request.getOffsetDurationKey(), data);
        kxmusic::KXWaveformDataResponseMsg answer;
        answer.setSongId(request.getSongId());
        answer.setDurationSecs(request.getDurationSecs());
        answer.setNumSamples(request.getNumSamples());
        answer.setOffsetStartKey(request.getOffsetStartKey());
        answer.setOffsetDurationKey(request.getOffsetDurationKey());
        answer.setWaveformDataKey(data);
        publishMessage(&answer);
    } else if (topic == "kavex/system/status/internet") {
        KXMessageBus::KXMsgInternetConnected status;
        if (status.deserialize(text)) HandleInternetStatus(status.getInternetConnected());
    } else if (topic == "kavex/music/command/videocatalogrequest") {
        kxmusic::KXMusicVideoCatalogResponseMsg answer;
        answer.setVideoCatalogKey(m_videoManager->GetVideoCatalog());
        publishMessage(&answer);
    }
}

void MusicServiceMsgBusClient::onAuthentication(const std::string& text) {
    kxauth::KXMsgAuthenticationResp status;
    if (!status.deserialize(text)) return;
    if (!kxauth::unprotectFields(status)) {
        // Said, as nothing else shows it: a bus-token key that differs from the
        // identity service's leaves this service signed out for good.
        KX_LOG_WARNING("%s: an authentication status did not decipher; ignored\n", kReceiptName);
        return;
    }
    m_cloudSettings->setBaseUrl(status.getServerUrl());
    m_cloudSettings->setClientCredentials(status.getClientId(), status.getClientSecret());
    m_cloudSettings->setOAuth2Tokens(status.getAccessToken(), status.getRefreshToken());
    if (!activeCloudSettings) {
        activeCloudSettings = m_cloudSettings.get();
        m_musicCloud->settings = m_cloudSettings.get();
        m_musicCloud->use_get_for_cookies = true;
    }
    HandleCredentials(status.getAccessToken(), status.getRefreshToken());
}

KXReturnCode MusicServiceMsgBusClient::HandleCredentials(const std::string& accessToken,
                                                         const std::string& refreshToken) {
    SetupDefaultSong();
    if (!accessToken.empty() && !refreshToken.empty()) {
        std::lock_guard<std::mutex> hold(m_checkThreadLock);
        if (!m_checkThread) m_checkThread.reset(new MusicCatalogCheckThread(this, m_timing.checkInterval));
        downloadsAborted = false;
        m_checkThread->start(nullptr);  // a running thread keeps its schedule
    } else {
        AbortDownloads();
    }
    return makeReturnCode(0);
}

void MusicServiceMsgBusClient::HandleInternetStatus(bool connected) {
    if (connected && activeCloudSettings)
        HandleCredentials(activeCloudSettings->getAccessToken(), activeCloudSettings->getRefreshToken());
    else
        AbortDownloads();
}

void MusicServiceMsgBusClient::AbortDownloads() {
    KX_LOG_INFO("Aborting downloads...\n");
    // Raised before the thread is stopped, so the pass it waits for ends at
    // once: the running transfer and the pauses between tries see the flag.
    {
        std::lock_guard<std::mutex> hold(m_pauseLock);
        downloadsAborted = true;
    }
    m_pauseWake.notify_all();
    m_musicCloud->cancel.store(true);
    std::unique_ptr<MusicCatalogCheckThread> thread;
    {
        std::lock_guard<std::mutex> hold(m_checkThreadLock);
        thread = std::move(m_checkThread);
    }
    if (thread) thread->stop();
    m_musicCloud->cancel.store(false);
}

bool MusicServiceMsgBusClient::checking() {
    std::lock_guard<std::mutex> hold(m_checkThreadLock);
    return m_checkThread != nullptr;
}

bool MusicServiceMsgBusClient::pauseUnlessAborted(std::chrono::milliseconds ms) {
    std::unique_lock<std::mutex> hold(m_pauseLock);
    return !m_pauseWake.wait_for(hold, ms, [this] { return downloadsAborted.load(); });
}

void MusicServiceMsgBusClient::SendSongInfoUpdate(int32_t songId, const std::string& songInfoJson) {
    kxmusic::KXSongUpdateMsg update;
    update.setSongId(songId);
    update.setSongInfoJSON(songInfoJson);
    publishMessage(&update);
}

void MusicServiceMsgBusClient::SendDownloadingSong(int32_t songId) {
    KX_LOG_INFO("MusicServiceMsgBusClient %s: songID = %d\n", "MusicServiceMsgBusClient::SendDownloadingSong", songId);
    kxmusic::KXSongDownloadingMsg notice;
    notice.setSongId(songId);
    publishMessage(&notice);
}

int MusicServiceMsgBusClient::PublishMessage(KXMessageBus::KXMsgBase* message, bool retain, int qos,
                                             int* messageId) {
    return message ? publishMessage(message, retain, qos, messageId) : 1;
}

std::string MusicServiceMsgBusClient::GetClientName() { return getName(); }

void MusicServiceMsgBusClient::PublishLog(const std::string& text) {
    KXMsgBusMessage line(" " + getName() + ": " + text, 0, 0);
    publish("log", line);
}

KXMsgBus* MusicServiceMsgBusClient::GetMessageBus() { return getBus(); }
