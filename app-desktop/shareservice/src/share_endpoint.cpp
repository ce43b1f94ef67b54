/*
 * Takes share commands off the message bus, turns them into calls on the share facade and
 * publishes the facade's states and job statuses back. A message runs from onMessageReceipt to
 * handleText, which picks a handler by exact topic; the other way, the status and progress
 * callbacks use only the job id and read the full status from the facade before publishing. Pauses
 * are kept as a set of reason bits, and uploads resume when the last bit is gone, except that the
 * plain resume command clears them all. An authentication status goes to the cloud settings first,
 * because the cloud destination needs their handle.
 */
#include "app-desktop/shareservice/share_endpoint.h"

#include <strings.h>

#include <cstdio>

#include "app-desktop/shareservice/share_service.h"
#include "app-desktop/shareservice/share_transcode_queue.h"
#include "app-desktop/shareservice/share_transcoder.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/platform/bus_token.h"
#include "sdk-core/platform/user_settings.h"

namespace kxshare {

namespace {

namespace kxss = KXMessageBus::ShareService;
namespace kxauth = KXMessageBus::Authentication;

// The position in this table is the destination number: both lookups below index it, so the order
// must match the destination constants.
const char* const kEndpointServiceNames[] = {"kavex", "youtube", "facebook"};
// The agent names the system the service runs on, as the host's agent and the
// identity and music services' agents do.
constexpr const char* kDefaultShareUserAgent = "Kavex Desktop App/2.0.0 (ShareService; Linux)";

// A collection's items leave the pre-transcoded names and the parent zemi at the record's
// defaults; only a single shared file carries them over.
ShareMediaRecord recordFromMediaInfo(const kxss::MediaInfo& info, bool single) {
    ShareMediaRecord record;
    record.fileNames = info.getFileName();
    if (single) {
        record.preTranscodedFileNames = info.getPreTranscodedFileName();
        record.parentZemi = info.getParentZemi();
    }
    record.mediaType = info.getMediaType();
    record.mediaSubtype = info.getMediaSubtype();
    record.zemi = info.getZemi();
    // An empty rotation means none was given, so the record keeps its own default instead of being
    // overwritten with an empty text.
    if (!info.getRotation().empty())
        record.rotation = info.getRotation();
    record.hasTelemetry = info.getHasTelementry();
    record.telemetryJSON = info.getTelementryJSON();
    return record;
}

// A protected text of the identity status in clear; false when it does not decipher.
bool clearIdentityText(const std::string& text, std::string* plain) {
    // An absent field is valid and stays empty. Without this shortcut a service lacking, say, a
    // refresh token would depend on how decryptBusToken treats empty text, and a false there drops
    // the whole service in onAuthentication.
    if (text.empty()) {
        plain->clear();
        return true;
    }
    return decryptBusToken(text, plain);
}

}  // namespace

// Case does not matter, so "Facebook" gives 2. A name outside the table yields kShareYouTube, not
// an error.
int destinationFromServiceName(const std::string& name) {
    for (int d = 0; d < 3; ++d)
        if (strcasecmp(name.c_str(), kEndpointServiceNames[d]) == 0)
            return d;
    return kShareYouTube;
}

// The result points at a literal and is never null; a number outside 0 to 2 gives an empty name.
const char* serviceNameOfDestination(int destination) {
    return destination >= 0 && destination < 3 ? kEndpointServiceNames[destination] : "";
}

// With a configured agent "A/1" and an AppVersion of "3.4" the result is "A/1 ShareService/3.4".
// The built-in agent is used when there are no user settings or the agent key is missing.
std::string ShareServiceMsgBusClient::shareUserAgent() {
    KXUserSettings settings = newUserSettings();
    if (settings && settings->ValueExistsForKey("KavexUserAgentString"))
        return settings->ValueForKeyString("KavexUserAgentString") + " ShareService/" +
               settings->ValueForKeyString("AppVersion");
    return kDefaultShareUserAgent;
}

// The lambda keeps a bare pointer to the endpoint, as the three callbacks after it do, so the
// endpoint must outlive every call made through them.
ShareStateCallback::ShareStateCallback(ShareServiceMsgBusClient* endpoint)
    : GlobalCallerCallType_uint32_uint32([endpoint](uint32_t destination, uint32_t state) {
          kxss::KXMessageShareServiceState message;
          message.setShareService(static_cast<int>(destination));
          message.setShareState(static_cast<int>(state));
          endpoint->onShareServiceState(message);
      }) {}

ShareStatusCallback::ShareStatusCallback(ShareServiceMsgBusClient* endpoint)
    : GlobalCallerCallType_uint32_uint32_string([endpoint](uint32_t status, uint32_t error, const std::string& jobId) {
          // An error that only reports a duplicate request publishes nothing; every other pair of
          // status and error leads to a publish.
          if (status == kUploadStatus_Error && error == kUploadError_DuplicateRequest)
              return;
          endpoint->publishJobStatus(jobId);
      }) {}

// The progress figures are dropped on purpose: publishJobStatus asks the facade for the job's
// status, so the message shows what the facade holds at that moment.
ShareProgressCallback::ShareProgressCallback(ShareServiceMsgBusClient* endpoint)
    : GlobalCallerCallType_double_double_string(
          [endpoint](double, double, const std::string& jobId) { endpoint->publishJobStatus(jobId); }) {}

ShareTranscodeProgressCallback::ShareTranscodeProgressCallback(ShareServiceMsgBusClient* endpoint)
    : GlobalCallerCallType_double_string(
          [endpoint](double, const std::string& jobId) { endpoint->publishJobStatus(jobId); }) {}

// A facade passed in is used as it is, and m_transcoder then stays null; only a facade built here
// gets the bus transcoder and the silence limit.
ShareServiceMsgBusClient::ShareServiceMsgBusClient(KXMsgBus* bus, std::unique_ptr<ShareService> facade)
    : KXMsgBusClient(bus, std::string()), m_facade(std::move(facade)) {
    if (!m_facade) {
        ShareServiceImpl::Options options;
        // The controller is started before it is handed over, so whoever calls this factory
        // receives a running queue and owns it.
        options.transcoder = [] {
            auto queue = std::make_unique<ShareTranscoderController>();
            queue->start(nullptr);
            return std::unique_ptr<ShareTranscoderControl>(std::move(queue));
        };
        m_facade = std::make_unique<ShareService>(options, KavexTimer::Clock());
        // How long an export job may stay silent before it is given up.
        int silenceLimitMs = ShareTranscoderMsgBus::kDefaultSilenceLimitMs;
        KXUserSettings settings = newUserSettings();
        // Only a positive setting replaces the default. A stored 0 or a negative number is
        // ignored, so it cannot switch the limit off.
        if (settings && settings->ValueExistsForKey("ShareTranscodeSilenceLimitMs") &&
            settings->ValueForKeyInt("ShareTranscodeSilenceLimitMs") > 0)
            silenceLimitMs = settings->ValueForKeyInt("ShareTranscodeSilenceLimitMs");
        m_transcoder = std::make_unique<ShareTranscoderMsgBus>(bus, std::string(), silenceLimitMs);
        // The facade gets a bare pointer while this client keeps ownership, which is why the
        // destructor releases the facade before the transcoder.
        m_facade->setTranscoder(m_transcoder.get());
    }
    m_stateCallback = std::make_unique<ShareStateCallback>(this);
    m_facade->setShareStateCallback(m_stateCallback.get());
    m_cloudSettings = std::make_unique<KXSDKMorvane::SettingsMsgBus>(bus);
    // Its own agent for good: the statuses applied later do not replace it
    // with the identity service's.
    m_cloudSettings->setOwnUserAgent(shareUserAgent());
}

// The order matters: leave the bus first, then destroy the facade, and only then the transcoder
// and the cloud settings, since the facade was given a bare pointer to the one and the handle of
// the other.
ShareServiceMsgBusClient::~ShareServiceMsgBusClient() {
    detach();
    m_facade.reset();
    m_transcoder.reset();
    m_cloudSettings.reset();
    std::lock_guard<std::mutex> lock(m_statesLock);
    m_destinationStates.clear();
}

void ShareServiceMsgBusClient::onConnect(int resultCode) {
    if (resultCode != 0)
        return;  // a refused connection has no session to subscribe in
    // The pause, resume and control commands come through the wildcard: the
    // broker would hand a message matching two filters over twice.
    for (const char* topic :
         {"kavex/share/command/#", "kavex/identity/status/authentication", "kavex/mediafolder/command/indexFolder",
          "kavex/mediafolder/status/indexFinished", "kavex/system/status/internet"})
        subscribe(topic);
}

void ShareServiceMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    KX_LOG_INFO("%s Processing Topic: %s\n", "ShareServiceMsgBusClient::onMessageReceipt", topic.c_str());
    if (!message)
        return;
    std::string text = message->getPayload();
    // A payload may carry terminating zero bytes, which would otherwise become part of the text to
    // parse. Only those at the end are cut, and a payload made of nothing else is handed on as
    // empty text.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    handleText(topic, text);
}

// Topics must match exactly, and a topic without a branch is ignored. In the branches that parse
// their text, a message that does not deserialize is dropped without a reply.
void ShareServiceMsgBusClient::handleText(const std::string& topic, const std::string& text) {
    if (topic == "kavex/identity/status/authentication") {
        onAuthentication(text);
    } else if (topic == "kavex/share/command/shareFile") {
        onShareFile(text);
    } else if (topic == "kavex/share/command/shareCollection") {
        onShareCollection(text, false);
    } else if (topic == "kavex/share/command/createCollection") {
        onShareCollection(text, true);
    } else if (topic == "kavex/share/command/cancel" || topic == "kavex/share/command/retry") {
        const bool cancel = topic == "kavex/share/command/cancel";
        std::string jobId;
        bool known = false;
        KXMessageBus::KXMsgAlertCTAWithAlertId reply;
        kxss::KXMsgCancelJob cancelJob;
        kxss::KXMsgRetryJob retryJob;
        // The job id comes in one of two shapes: the answer to an alert, with the id in its
        // context, or the plain cancel or retry message. The alert shape is tried first, and the
        // plain one only when that fails to parse.
        if (reply.deserialize(text)) {
            jobId = reply.getContext();
            known = true;
        } else if (cancel ? cancelJob.deserialize(text) : retryJob.deserialize(text)) {
            jobId = cancel ? cancelJob.getJobId() : retryJob.getJobId();
            known = true;
        }
        // The flag, not the id, tells whether a message was understood, so an empty job id from a
        // parsed message still reaches the facade.
        if (known) {
            if (cancel)
                m_facade->cancelUpload(jobId);
            else
                m_facade->retryUpload(jobId);
        }
    } else if (topic == "kavex/share/command/pause") {
        KXMessageBus::KXMsgAlertCTAWithAlertId reply;
        if (reply.deserialize(text)) {
            m_facade->pauseUploads();
            m_pauseReasons |= kPauseCommand;
        }
    } else if (topic == "kavex/share/command/resume") {
        KXMessageBus::KXMsgAlertCTAWithAlertId reply;
        if (reply.deserialize(text)) {
            // An explicit resume overrides everything: all reasons are cleared, even a lost
            // internet connection, whereas dropReasonsAndResume would keep waiting for the
            // remaining ones.
            m_facade->resumeUploads(false);
            m_pauseReasons = 0;
        }
    } else if (topic == "kavex/share/command/setCredentials") {
        kxss::KXMessageShareCredentials credentials;
        // Credentials without an access token are ignored, so such a message leaves those already
        // set untouched.
        if (credentials.deserialize(text) && !credentials.getAccessToken().empty())
            m_facade->setCredentials(credentials.getShareService(), credentials.getUserId(),
                                     credentials.getAccessToken(), credentials.getRefreshToken(), false);
    } else if (topic == "kavex/share/command/control") {
        kxss::KXMsgControlUploads control;
        if (control.deserialize(text))
            onControl(control.getControl());
    } else if (topic == "kavex/system/status/internet") {
        KXMessageBus::KXMsgInternetConnected internet;
        if (internet.deserialize(text))
            onInternet(internet.getInternetConnected());
    } else if (topic == "kavex/share/command/teardown") {
        kxss::TeardownMsg teardown;
        if (teardown.deserialize(text)) {
            // The facade is stopped before the response goes out, so the requester hears back only
            // after stop() has returned.
            m_facade->stop();
            kxss::TeardownResponseMsg response;
            reply(&teardown, &response);
        }
    } else if (topic == "kavex/share/command/logItems") {
        m_facade->logItems();
    }
}

// The transcoder is cancelled separately because this client owns it; it is null when the facade
// was supplied from outside.
void ShareServiceMsgBusClient::stopService() {
    m_facade->stop();
    if (m_transcoder)
        m_transcoder->cancel();
}

// One set of the three callbacks serves every command, in place of a set per
// command: the holders of a request take clones, and the text arguments travel
// with each call, so a per-command set would differ in nothing but its lifetime.
void ShareServiceMsgBusClient::makeCallbacks(UploadCallbacks* callbacks) {
    callbacks->status = &m_statusCallback;
    callbacks->progress = &m_progressCallback;
    callbacks->transcodeProgress = &m_transcodeProgressCallback;
}

void ShareServiceMsgBusClient::onShareFile(const std::string& text) {
    kxss::KXMsgShareFile share;
    if (!share.deserialize(text))
        return;
    UploadCallbacks callbacks;
    makeCallbacks(&callbacks);
    const ShareMediaRecord record = recordFromMediaInfo(share.mediaInfo(), true);
    // The empty last argument is the collection id: a file shared by itself belongs to no
    // collection, unlike those queued by onShareCollection. The priority is taken from the
    // message.
    m_facade->enqueueFileForShare(share.getShareService(), record, share.getTitle(), share.getDescription(),
                                  share.getActivities(), share.getLocation(), share.getEquipment(),
                                  share.getShareLevel(), callbacks, share.getJobPriority(), std::string());
}

// Serves two commands. Sharing hands the whole list to the facade in one call and ends there;
// creating first makes the collection, then queues the files one by one under its id and publishes
// the outcome.
void ShareServiceMsgBusClient::onShareCollection(const std::string& text, bool create) {
    kxss::KXMsgCreateCollection createMessage;
    kxss::KXMsgShareCollection shareMessage;
    kxss::KXMsgShareCollection& message = create ? createMessage : shareMessage;
    if (!message.deserialize(text))
        return;
    UploadCallbacks callbacks;
    makeCallbacks(&callbacks);
    std::vector<ShareMediaRecord> records;
    for (const kxss::MediaInfo& info : message.getCollection())
        records.push_back(recordFromMediaInfo(info, false));
    const int destination = message.getShareService();
    if (!create) {
        m_facade->enqueueCollectionForShare(destination, records, message.getTitle(), message.getDescription(),
                                            message.getActivities(), message.getShareLevel(), callbacks);
        return;
    }
    std::string url;
    const int rc = m_facade->createCollection(destination, records, message.getTitle(), &url);
    // The id is what follows the last slash of the address: "a/b/c42" gives "c42". Text without a
    // slash is taken whole, and an address ending in a slash gives an empty id.
    const size_t slash = url.rfind('/');
    const std::string collectionId = slash == std::string::npos ? url : url.substr(slash + 1);
    // Every file repeats the collection's title and description, with no location or equipment and
    // a fixed priority of 100.
    for (const ShareMediaRecord& record : records)
        m_facade->enqueueFileForShare(destination, record, message.getTitle(), message.getDescription(),
                                      message.getActivities(), std::string(), std::string(),
                                      message.getShareLevel(), callbacks, 100, collectionId);
    // The state is copied out so that the lock is free again before the facade is called: a state
    // callback ends in onShareServiceState, which takes the same non-recursive mutex. A
    // destination that has not reported yet counts as 0 and therefore leads to the resume.
    int cloudState = 0;
    {
        std::lock_guard<std::mutex> lock(m_statesLock);
        auto found = m_destinationStates.find(kShareKavex);
        if (found != m_destinationStates.end())
            cloudState = found->second;
    }
    if (cloudState != 1)
        dropReasonsAndResume(kPauseControl);
    kxss::KXMsgCollectionCreated created;
    created.setCollectionURL(url);
    created.setErrorState(rc);
    publishMessage(&created);
}

// With kPauseControl and kPauseInternet both set, dropping kPauseControl leaves the uploads
// paused, and dropping kPauseInternet afterwards resumes them. When no bit was set to begin with,
// the facade is still told to resume.
void ShareServiceMsgBusClient::dropReasonsAndResume(uint32_t reasons) {
    m_pauseReasons &= ~reasons;
    if (m_pauseReasons == 0)
        m_facade->resumeUploads(false);
}

// Code 1 lifts only the pause made by code 0; one made by the pause command stays. The cancel
// codes leave the pause reasons alone, and unknown codes do nothing.
void ShareServiceMsgBusClient::onControl(int control) {
    switch (control) {
    case 0:
        m_facade->pauseUploads();
        m_pauseReasons |= kPauseControl;
        break;
    case 1:
        dropReasonsAndResume(kPauseControl);
        break;
    case 2:
        m_facade->cancelAllUploads(kShareAllDestinations);
        break;
    case 3:
        m_facade->cancelAllUploads(kShareKavex);
        break;
    case 4:
        m_facade->cancelAllUploads(kShareFacebook);
        break;
    case 5:
        m_facade->cancelAllUploads(kShareYouTube);
        break;
    default:
        break;
    }
}

void ShareServiceMsgBusClient::onInternet(bool connected) {
    if (connected) {
        // The announced bit lies in the same mask and has to go together with the internet bit:
        // left behind, it would keep the mask from reaching zero and the uploads from resuming.
        dropReasonsAndResume(kPauseInternet | kPauseOutageAnnounced);
        return;
    }
    m_facade->pauseUploads();
    m_pauseReasons |= kPauseInternet;
    const size_t queued = m_facade->getQueuedItemCount();
    // One outage is announced once, and only when something is waiting. If offline messages arrive
    // with 0, 3 and 4 items queued, the second publishes a count of 3 and the third stays silent
    // until a reconnect or a resume command clears the bit.
    if (queued > 0 && !(m_pauseReasons & kPauseOutageAnnounced)) {
        m_pauseReasons |= kPauseOutageAnnounced;
        kxss::KXMsgShareServicePauseState pause;
        pause.setUploadCount(static_cast<int>(queued));
        pause.setInternetUnavailable(true);
        publishMessage(&pause);
    }
}

void ShareServiceMsgBusClient::onAuthentication(const std::string& text) {
    kxauth::KXMsgAuthenticationResp status;
    if (!status.deserialize(text))
        return;
    // Deciphering happens in a copy, because the settings object below is given the status as it
    // was received.
    kxauth::KXMsgAuthenticationResp clear = status;
    // The only trace of a status protected with another installation's key:
    // the deciphering itself reports nothing.
    if (!kxauth::unprotectFields(clear)) {
        KX_LOG_WARNING("%s: an authentication status did not decipher; ignored\n",
                       "ShareServiceMsgBusClient::onAuthentication");
        return;
    }
    // A status without a device id is dropped whole, before the cloud settings or any destination
    // see it.
    if (clear.getDeviceId().empty())
        return;
    // The settings object's own rules: https base URL only, a signed-out
    // status clears the tokens.
    m_cloudSettings->applyAuthentication(status);
    const std::string deviceId = clear.getDeviceId();
    // The cloud destination gets the handle once there is one: a status whose
    // server address the settings refused leaves none, and a later one may bring it.
    kxsdk_morvane_settings* handle = m_cloudSettings->handle();
    // The cloud destination is set up once. After the flag is set, later statuses affect it only
    // through applyAuthentication above.
    if (!m_clientInfoSent && handle) {
        m_facade->setClientOpaqueSettings(kShareKavex, handle);
        m_facade->setClientInfo(kShareKavex, clear.getServerUrl(), clear.getClientId(),
                                clear.getClientSecret(), deviceId, "zmr");
        m_clientInfoSent = true;
    } else if (!m_clientInfoSent) {
        KX_LOG_WARNING("%s: no cloud settings handle yet (server address refused?); the cloud destination waits for "
                       "the next status\n",
                       "ShareServiceMsgBusClient::onAuthentication");
    }
    // These nested credentials are deciphered here field by field. One field that fails skips its
    // service alone, and the loop goes on with the next.
    for (const kxauth::KXSerializableExternCredentialsInfo& info : clear.getExternalServicesCredentialsInfo()) {
        const kxauth::KXSerializableExternCredentials credentials = info.getExternalCredentials();
        std::string clientId, clientSecret, userId, accessToken, refreshToken;
        if (!clearIdentityText(info.getClientID(), &clientId) ||
            !clearIdentityText(info.getClientSecret(), &clientSecret) ||
            !clearIdentityText(credentials.getUserID(), &userId) ||
            !clearIdentityText(credentials.getAccessToken(), &accessToken) ||
            !clearIdentityText(credentials.getRefreshToken(), &refreshToken)) {
            // As above: nothing else tells why this service stays signed out.
            KX_LOG_WARNING("%s: the credentials of \"%s\" did not decipher; ignored\n",
                           "ShareServiceMsgBusClient::onAuthentication", info.getServiceName().c_str());
            continue;
        }
        const int destination = destinationFromServiceName(info.getServiceName());
        m_facade->setClientInfo(destination, std::string(), clientId, clientSecret, deviceId, "zmr");
        // The client id and secret are passed on even when nobody is signed in; without an access
        // token there are just no credentials to set.
        if (!accessToken.empty())
            m_facade->setCredentials(destination, userId, accessToken, refreshToken, false);
    }
}

// A job the facade does not know publishes nothing.
void ShareServiceMsgBusClient::publishJobStatus(const std::string& jobId) {
    kxss::KXMsgUploadStatus status;
    if (m_facade->getUploadStatus(jobId, &status))
        onUploadStatus(status);
}

void ShareServiceMsgBusClient::onUploadStatus(const kxss::KXMsgUploadStatus& constStatus) {
    kxss::KXMsgUploadStatus status = constStatus;
    publishMessage(&status);
    const std::vector<kxss::ShareItemStatus> items = status.getShareItemList();
    // Only the first item decides whether the status is also printed. The flush matters because
    // stdout is block-buffered when it goes to a pipe or a file, and a reader there would
    // otherwise see the text late.
    const bool firstEnded = !items.empty() && (items.front().getUploadStatus() == kUploadStatus_Uploaded ||
                                               items.front().getUploadStatus() == kUploadStatus_Error);
    if (firstEnded) {
        const std::string json = status.serialize();
        std::printf("UPLOAD STATUS\n%s\nEND STATUS\n", json.c_str());
        std::fflush(stdout);
    }
    // A rejected sign-in may show on the job, where failing to create a collection has its own
    // code, or on the first item. Either one asks for that service's stored credentials to be
    // cleared: for share service 2 the message names "facebook".
    const bool jobRejected = status.getUploadStatus() == kUploadStatus_Error &&
                             (status.getErrorState() == kUploadError_Authentication ||
                              status.getErrorState() == kUploadError_CollectionCreateErrorAuthentication);
    const bool itemRejected = !items.empty() && items.front().getUploadStatus() == kUploadStatus_Error &&
                              items.front().getErrorState() == kUploadError_Authentication;
    if (jobRejected || itemRejected) {
        KXMessageBus::ClearExternalCredentials::KXMsgClearExternalCredentials clear;
        clear.setServiceName(serviceNameOfDestination(status.getShareService()));
        publishMessage(&clear);
    }
}

void ShareServiceMsgBusClient::onShareServiceState(const kxss::KXMessageShareServiceState& constState) {
    kxss::KXMessageShareServiceState state = constState;
    KX_LOG_NOISE("%s:\n%s\n", "ShareServiceMsgBusClient::onShareServiceState", state.serialize().c_str());
    {
        // The state is stored before it is published, and the lock covers the map alone, so
        // publishing never runs under it. onShareCollection reads this map to decide on a resume.
        std::lock_guard<std::mutex> lock(m_statesLock);
        m_destinationStates[state.getShareService()] = state.getShareState();
    }
    publishMessage(&state);
}

}  // namespace kxshare
