#include "app-desktop/mediaservice/sync/sync_client.h"

#include <cstdlib>
#include <ctime>

#include "cloudsdk/msgbus/settings_msgbus.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/device_service.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/media_folder.h"
#include "sdk-core/messages/media_service.h"
#include "sdk-core/messages/push_notification.h"
#include "sdk-core/messages/share.h"
#include "sdk-core/messages/sync.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/platform/user_settings.h"

namespace kxm = KXMessageBus;

namespace {

const char* const kSyncTopics[] = {
    "kavex/media/command/mediainfo",       "kavex/media/command/mediaadd",
    "kavex/identity/status/authentication", "kavex/share/status/uploadStatus",
    "kavex/sync/status/settings",          "kavex/sync/status/download",
    "kavex/sync/status/control",           "kavex/sync/command/cancel",
    "kavex/sync/command/pause",            "kavex/sync/command/resume",
    "kavex/sync/command/getdownloadurl",   "kavex/mediafolder/status/indexStart",
    "kavex/mediafolder/status/indexFinished", "kavex/device/command/offload",
    "kavex/device/event/offloadFinished",  "kavex/sync/status/check",
    "kavex/pushnotification/command/media_sync", "kavex/system/status/powersource",
    "kavex/system/status/sleep",           "kavex/system/status/internet",
};

template <class M>
bool readAs(M& message, const std::string& text) {
    return message.deserialize(text);
}

}  // namespace

// ---- SyncTimerQueue

SyncTimerQueue::SyncTimerQueue() { m_thread = std::thread([this] { loop(); }); }

SyncTimerQueue::~SyncTimerQueue() { stop(); }

void SyncTimerQueue::runAfter(int delayMs, std::function<void()> task) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_stopping)
        return;
    m_tasks.emplace(std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs), std::move(task));
    m_wake.notify_all();
}

void SyncTimerQueue::stop() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        m_tasks.clear();
        m_wake.notify_all();
    }
    if (m_thread.joinable())
        m_thread.join();
}

void SyncTimerQueue::loop() {
    std::unique_lock<std::mutex> lock(m_lock);
    while (!m_stopping) {
        if (m_tasks.empty()) {
            m_wake.wait(lock);
            continue;
        }
        auto first = m_tasks.begin();
        if (std::chrono::steady_clock::now() < first->first) {
            m_wake.wait_until(lock, first->first);
            continue;
        }
        std::function<void()> task = std::move(first->second);
        m_tasks.erase(first);
        lock.unlock();
        task();
        lock.lock();
    }
}

// ---- SyncServiceMsgBusClient

SyncServiceMsgBusClient::SyncServiceMsgBusClient(KXMsgBus* bus, SyncClientOptions options)
    : KXMsgBusClient(bus, ""), m_options(std::move(options)) {
    m_service = std::make_unique<SyncService>(this, m_options.service);
    m_cloudSettings = std::make_unique<KXSDKMorvane::SettingsMsgBus>(bus);
    KXUserSettings settings = newUserSettings();
    m_userAgent = kDefaultUserAgent;
    if (settings->ValueExistsForKey("KavexUserAgentString"))
        m_userAgent = settings->ValueForKeyString("KavexUserAgentString") + " SyncService/" +
                      settings->ValueForKeyString("AppVersion");
    // Its own agent for good: statuses, applied here and on the refresh
    // proxy's thread, do not change it.
    m_cloudSettings->setOwnUserAgent(m_userAgent);
}

// The event thread stops first, so that no handler runs into what goes next.
// A pending wake check is ended rather than waited for (the process is going
// away; a cloud check started now would only be stopped again), and the
// delayed release and the wake check run on joined threads, not detached ones,
// which could otherwise call into a destroyed service.
SyncServiceMsgBusClient::~SyncServiceMsgBusClient() {
    detach();
    {
        std::lock_guard<std::mutex> hold(wakeCheckLock);
        m_wakeCheckStop = true;
    }
    m_wakeCheckCondition.notify_all();
    if (wakeCheckThread.joinable())
        wakeCheckThread.join();
    m_timers.stop();
    m_service.reset();
    m_cloudSettings.reset();
}

int64_t SyncServiceMsgBusClient::unixNow() const {
    return m_options.unixSeconds ? m_options.unixSeconds() : static_cast<int64_t>(std::time(nullptr));
}

void SyncServiceMsgBusClient::onConnect(int) {
    for (const char* topic : kSyncTopics)
        subscribe(topic);
}

void SyncServiceMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (!message)
        return;
    std::string text = message->getPayload();
    while (!text.empty() && text.back() == '\0')
        text.pop_back();

    if (topic == "kavex/identity/status/authentication") {
        onAuthentication(text);
    } else if (topic == "kavex/media/command/mediainfo") {
        kxm::MediaService::KXMsgMediaAdded added;
        kxm::MediaService::KXMsgMediaInfo info;
        kxm::MediaService::KXMsgMediaDeleted deleted;
        kxm::MediaService::KXMsgMediaUpdated updated;
        if (readAs(added, text))
            m_service->onMediaAdded(added);
        else if (readAs(info, text))
            onMediaList(info);
        else if (readAs(deleted, text))
            m_service->onMediaDeleted(deleted);
        else if (readAs(updated, text))
            m_service->onMediaUpdated(updated);
    } else if (topic == "kavex/share/status/uploadStatus") {
        kxm::ShareService::KXMsgUploadStatus status;
        if (readAs(status, text))
            m_service->onUploadStatus(status);
    } else if (topic == "kavex/system/status/powersource" || topic == "kavex/sync/status/settings") {
        onPowerOrSettings(text);
    } else if (topic == "kavex/media/command/mediaadd") {
        kxm::MediaService::KXMsgUpdateCloudMediaURLReq request;
        if (readAs(request, text))
            m_service->updateCloudMediaUrl(request.getZemi());
    } else if (topic == "kavex/sync/status/download") {
        kxm::SyncMsgs::KXMsgDownloadCloudMedia request;
        if (readAs(request, text))
            m_service->downloadMedia(request.getZemis());
    } else if (topic == "kavex/mediafolder/status/indexStart") {
        kxm::MediaFolderService::KXIndexFolderStartMsg start;
        if (readAs(start, text))
            busyStart();
    } else if (topic == "kavex/device/command/offload") {
        kxm::DeviceService::KXOffloadAllMsg start;
        if (readAs(start, text))
            busyStart();
    } else if (topic == "kavex/mediafolder/status/indexFinished") {
        kxm::MediaFolderService::KXIndexFolderFinishMsg finish;
        if (readAs(finish, text))
            busyEnd();
    } else if (topic == "kavex/device/event/offloadFinished") {
        kxm::DeviceService::KXOffloadCompleteMsg finish;
        if (readAs(finish, text))
            busyEnd();
    } else if (topic == "kavex/sync/status/check") {
        kxm::SyncMsgs::KXMsgCheckCloudMedia check;
        if (readAs(check, text))
            m_service->checkCloudMedia();
    } else if (topic == "kavex/sync/status/control") {
        kxm::SyncMsgs::KXMsgControlSync control;
        if (!readAs(control, text))
            return;
        if (control.getControl() == 0)
            m_service->holdUploads();
        else if (control.getControl() == 1 && m_busyCount == 0)
            m_service->releaseUploads();
    } else if (topic == "kavex/sync/command/pause") {
        m_service->pauseDownloads();
    } else if (topic == "kavex/sync/command/resume") {
        m_service->resumeDownloads();
    } else if (topic == "kavex/pushnotification/command/media_sync") {
        kxm::PushNotificationMsgs::KXMsgMediaNotification notification;
        if (readAs(notification, text))
            m_service->onMediaNotification(notification);
    } else if (topic == "kavex/system/status/sleep") {
        kxm::KXMsgSleepStateChanged sleep;
        if (readAs(sleep, text))
            onSleep(sleep.getDidWake());
    } else if (topic == "kavex/system/status/internet") {
        kxm::KXMsgInternetConnected internet;
        if (readAs(internet, text))
            onInternet(internet.getInternetConnected());
    } else if (topic == "kavex/sync/command/getdownloadurl") {
        kxm::SyncMsgs::KXMsgGetMediaDownloadURLReq request;
        if (readAs(request, text))
            m_service->requestDownloadUrl(request.getZemi());
    }
}

void SyncServiceMsgBusClient::onAuthentication(const std::string& text) {
    kxm::Authentication::KXMsgAuthenticationResp status;
    if (!readAs(status, text))
        return;
    // Applied only under the settings object's rules: every protected field
    // deciphers, the base URL is https, a signed-out status clears the tokens.
    if (!m_cloudSettings->applyAuthentication(status))
        return;  // the settings object logged the refusal
    kxm::Authentication::KXMsgAuthenticationResp clear = status;
    kxm::Authentication::unprotectFields(clear);

    const std::string previous = m_userId;
    CloudSettingsRecord record;
    record.serverUrl = clear.getServerUrl();
    record.clientId = clear.getClientId();
    record.clientSecret = clear.getClientSecret();
    record.accessToken = clear.getAccessToken();
    record.refreshToken = clear.getRefreshToken();
    record.userId = clear.getKavexUserid();
    record.settings = m_cloudSettings.get();
    m_userId = record.userId;
    m_service->setCloudSettings(record);

    if (previous.empty() && !m_userId.empty() && !m_mediaRequested && mediaModelSeen) {
        requestMedia();
        m_mediaRequested = true;
        KX_LOG_INFO("Requesting media from identity message\n");
        return;
    }
    if (!previous.empty() && m_userId.empty()) {
        m_mediaRequested = false;
        m_libraryPages.clear();
        m_service->clearMedia();
        KX_LOG_INFO("clearing out old media from sync\n");
        return;
    }
    if (previous == m_userId)
        KX_LOG_INFO("Irrelevant identity message received\n");
}

// The library a page at a time, each page's request id naming where it starts ("KavexSyncService" for
// the first, "KavexSyncService@500" for the next): an answer says which page it is, whichever asking
// it belongs to.
void SyncServiceMsgBusClient::requestMedia(int offset) {
    const std::string id = offset == 0 ? std::string(kMediaRequestId) : kMediaRequestId + ("@" + std::to_string(offset));
    kxm::MediaService::KXMsgMediaRequest request;
    request.setRequestid(id);
    request.filter().setFilterID(id);
    request.filter().setLimit(kLibraryPage);
    if (offset > 0)
        request.filter().setOffset(offset);
    publishMessage(&request);
}

void SyncServiceMsgBusClient::onMediaList(const kxm::MediaService::KXMsgMediaInfo& info) {
    const std::string requestId = info.getRequestid();
    const std::string own = kMediaRequestId;
    int offset = -1;
    if (requestId == own)
        offset = 0;
    else if (requestId.compare(0, own.size() + 1, own + "@") == 0)
        offset = std::atoi(requestId.c_str() + own.size() + 1);
    if (requestId == kMediaModelRequestId)
        mediaModelSeen = true;
    const bool hasUser = !info.getKavexUserID().empty();
    if (offset >= 0 && hasUser) {
        // The table takes the library whole: a full sync against part of it would take the
        // rest for cloud media.
        m_libraryPages[offset] = info.getMedia();
        if (info.getMore() > 0) {
            requestMedia(offset + kLibraryPage);
            return;
        }
        std::vector<kxm::KXSerializableMedia> library;
        for (int at = 0; at <= offset; at += kLibraryPage) {
            auto page = m_libraryPages.find(at);
            if (page == m_libraryPages.end())
                return;  // an earlier page is still on its way
            library.insert(library.end(), page->second.begin(), page->second.end());
        }
        m_libraryPages.clear();
        m_mediaRequested = true;
        m_service->setLocalMedia(library);
        KX_LOG_INFO("Media info set\n");
        return;
    }
    // The page's own answers are pages of what it shows, not the library: they only tell that
    // the library is there to ask.
    if (!m_mediaRequested && !m_userId.empty()) {
        requestMedia();
        m_mediaRequested = true;
        KX_LOG_INFO("Requesting media from media info with no kavexuserid\n");
    }
    KX_LOG_INFO("Did not set media on sync service because kavexuserid was %s and request was %s recognized\n",
                hasUser ? "not null" : "null", offset >= 0 || requestId == kMediaModelRequestId ? "" : "not");
}

void SyncServiceMsgBusClient::onPowerOrSettings(const std::string& text) {
    bool evaluate = false;
    kxm::KXMsgSystemPowerSource power;
    if (readAs(power, text)) {
        onBattery = power.getPowerSource() == "BATTERY";
        evaluate = true;
    }
    uploadOnBattery = newUserSettings()->ValueForKeyBool("UploadToCloudOnBattery");
    kxm::SyncMsgs::KXMsgCloudSettingsChanged changed;
    if (readAs(changed, text)) {
        if (changed.getSettingsKey() == "AutoUploadToCloud")
            m_service->applyAutoUploadSetting();
        else if (changed.getSettingsKey() == "UploadToCloudOnBattery")
            evaluate = true;
    }
    if (!evaluate)
        return;
    if (onBattery && !uploadOnBattery)
        m_service->pauseUploads(SyncService::kPauseOnBattery);
    else
        m_service->resumeUploads(SyncService::kPauseOnBattery);
}

void SyncServiceMsgBusClient::busyStart() {
    if (m_busyCount++ == 0)
        m_service->holdUploads();
}

void SyncServiceMsgBusClient::busyEnd() {
    if (m_busyCount-- == 1) {
        SyncService* service = m_service.get();
        m_timers.runAfter(m_options.service.timings.releaseDelayMs, [service] { service->releaseUploads(); });
    }
    if (m_busyCount < 0)
        m_busyCount = 0;
}

void SyncServiceMsgBusClient::onSleep(bool didWake) {
    wakeCheckPending = didWake;
    if (!didWake)
        return;
    // Busy, or started and not yet waiting: a wake check is pending already.
    std::unique_lock<std::mutex> hold(wakeCheckLock, std::try_to_lock);
    if (!hold.owns_lock() || m_wakeCheckScheduled)
        return;
    // The last check is over (it gave the lock back): only its return is left.
    if (wakeCheckThread.joinable())
        wakeCheckThread.join();
    m_wakeCheckScheduled = true;
    wakeCheckThread = std::thread([this] { runWakeCheck(); });
}

void SyncServiceMsgBusClient::runWakeCheck() {
    std::unique_lock<std::mutex> hold(wakeCheckLock);
    m_wakeCheckCondition.wait_for(hold, std::chrono::milliseconds(m_options.service.timings.wakeCheckMs),
                                  [this] { return m_wakeCheckStop; });
    if (!m_wakeCheckStop && wakeCheckPending && m_internetConnected) {
        m_service->checkCloudMedia();
        wakeCheckPending = false;
    }
    m_wakeCheckScheduled = false;
}

void SyncServiceMsgBusClient::onInternet(bool connected) {
    const int64_t now = unixNow();
    if (connected && !m_internetConnected && now - offlineSince > 60) {
        wakeCheckPending = false;
        m_service->checkCloudMedia();
    }
    if (!connected && m_internetConnected)
        offlineSince = now;
    m_internetConnected = connected;
}

// ---- outbound

void SyncServiceMsgBusClient::shareFile(kxm::ShareService::KXMsgShareFile& request) {
    const int32_t type = request.mediaInfo().getMediaType();
    if (type == 2 || type == 3) {
        // The group's thumbnail becomes its middle photo.
        const std::vector<std::string> files = request.mediaInfo().getFileName();
        kxm::MediaService::KXMsgReplacePhotoThumbnail swap;
        swap.setZemi(request.mediaInfo().getZemi());
        if (!files.empty())
            swap.setPath(files[files.size() / 2]);
        publishMessage(&swap);
    }
    publishMessage(&request);
}

void SyncServiceMsgBusClient::sendSpare1(kxm::KXMsgBase& message) { publishMessage(&message); }
void SyncServiceMsgBusClient::sendSyncState(kxm::SyncMsgs::KXMsgMediaSyncUpdate& message) { publishMessage(&message); }
void SyncServiceMsgBusClient::sendUpdateMedia(kxm::MediaService::KXMsgUpdateMediaReq& message) {
    publishMessage(&message);
}
void SyncServiceMsgBusClient::sendSpare4(kxm::KXMsgBase& message) { publishMessage(&message); }
void SyncServiceMsgBusClient::sendDownloadUrl(kxm::SyncMsgs::KXMsgMediaDownloadURLReq& message) {
    publishMessage(&message);
}
void SyncServiceMsgBusClient::sendUpdateCloudMedia(kxm::MediaService::KXMsgUpdateCloudMediaReq& message) {
    publishMessage(&message);
}
void SyncServiceMsgBusClient::sendDownloadState(kxm::SyncMsgs::KXMsgMediaSyncUpdate& message) {
    publishMessage(&message);
}
void SyncServiceMsgBusClient::sendCancelJob(kxm::ShareService::KXMsgCancelJob& message) { publishMessage(&message); }
void SyncServiceMsgBusClient::sendControlUploads(kxm::ShareService::KXMsgControlUploads& message) {
    publishMessage(&message);
}
void SyncServiceMsgBusClient::sendRetryJob(kxm::ShareService::KXMsgRetryJob& message) { publishMessage(&message); }
void SyncServiceMsgBusClient::sendRemoveMedia(kxm::MediaService::KXMsgMediaDeleteRequest& message) {
    publishMessage(&message);
}
void SyncServiceMsgBusClient::sendNotificationReply(kxm::KXMsgBase& message) { publishMessage(&message); }

void SyncServiceMsgBusClient::addLumitag(const std::string& zemi, int32_t tag) {
    kxm::MediaService::KXMsgAddLumitagReq request;
    request.setZemi(zemi);
    request.setTag(tag);
    publishMessage(&request);
}

void SyncServiceMsgBusClient::deleteLumitag(const std::string& zemi, int32_t tag) {
    kxm::MediaService::KXMsgDeleteLumitagReq request;
    request.setZemi(zemi);
    request.setTag(tag);
    publishMessage(&request);
}

void SyncServiceMsgBusClient::failUploads(const std::string& reason) {
    kxm::ShareService::KXMsgFailKavexUploads fail;
    fail.setFailReason(reason);
    publishMessage(&fail);
}

void SyncServiceMsgBusClient::showSyncProgress(const SyncProgress& progress) {
    kxm::KXMsgAlertNewRequest alert = alertHelper.makeProgressAlert(progress);
    publishMessage(&alert);
}

void SyncServiceMsgBusClient::raiseStorageFullAlert() {
    kxm::KXMsgAlertNewRequest alert = makeStorageFullAlert();
    publishMessage(&alert);
}

void SyncServiceMsgBusClient::pauseShare() {
    kxm::KXMsgAlertCTAWithAlertId pause;
    pause.setDefaultTopic("kavex/share/command/pause");
    publishMessage(&pause);
}

std::unique_ptr<KXMsgBusClient> makeSyncServiceClient(KXMsgBus* bus) {
    return std::make_unique<SyncServiceMsgBusClient>(bus);
}
