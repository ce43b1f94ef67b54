/*
 * Turns upload messages from the bus into user alerts, published on the same bus. Received
 * messages are sorted by topic and handed to a handler. A job for an outside site has an alert of
 * its own, while the Kavex jobs are pooled in m_cloudJobs and share one alert under
 * kCloudAlertKey. The ids in m_jobAlertIds let a later message update or complete the alert an
 * earlier one started, so a handler must look up the id before it builds the alert and store the
 * one it gets back. The recorded service state decides whether the pooled alert offers pause or
 * resume.
 */
#include "app-desktop/shareservice/share_alerts.h"

#include <strings.h>

#include <cstdio>
#include <vector>

#include "app-desktop/shareservice/share_vocabulary.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"

namespace kxshare {

namespace {

namespace kxss = KXMessageBus::ShareService;
using KXMessageBus::KXSerializableAlertData;
using KXMessageBus::KXSerializableCallToAction;
using KXMessageBus::KXSerializableCallToActionArray;

// The text goes into the alert itself. A destination not listed falls back to "Kavex", whereas the
// log names below call it unknown.
const char* alertDestinationName(int destination) {
    switch (destination) {
    case kShareYouTube:
        return "YouTube";
    case kShareFacebook:
        return "Facebook";
    default:
        return "Kavex";
    }
}

const char* stateDisplayName(int destination) {
    switch (destination) {
    case kShareKavex:
        return "Kavex";
    case kShareYouTube:
        return "YouTube";
    case kShareFacebook:
        return "Facebook";
    default:
        return "Unknown type";
    }
}

const char* shareStateName(int state) {
    return state == 1 ? "Running" : state == 2 ? "Paused" : "Unknown state";
}

// The alert takes byte counts as text with six decimals, so 1048576 becomes "1048576.000000".
std::string bytesText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

void addAction(KXSerializableCallToActionArray* actions, const std::string& topic, const std::string& context) {
    KXSerializableCallToAction action;
    action.setReplyTopic(topic);
    action.setContext(context);
    actions->append(action);
}

KXSerializableCallToActionArray singleAction(const std::string& topic, const std::string& context) {
    KXSerializableCallToActionArray actions;
    addAction(&actions, topic, context);
    return actions;
}

// The link action is added only when there is a link; retry and cancel carry the job id as their
// context, which tells the receiver which job is meant.
KXSerializableCallToActionArray retryActions(const std::string& jobId, const std::string& link) {
    KXSerializableCallToActionArray actions;
    addAction(&actions, "kavex/share/command/retry", jobId);
    addAction(&actions, "kavex/share/command/cancel", jobId);
    if (!link.empty())
        addAction(&actions, "topicURL", link);
    return actions;
}

int countItems(const std::vector<kxss::ShareItemStatus>& items, int uploadStatus) {
    int n = 0;
    for (const kxss::ShareItemStatus& item : items)
        n += item.getUploadStatus() == uploadStatus ? 1 : 0;
    return n;
}

void setBytes(KXSerializableAlertData* alert, double done, double total) {
    alert->setStringParameter("progress_bytes_current", bytesText(done));
    alert->setStringParameter("progress_bytes_total", bytesText(total));
}

// Updates the kept alert, or starts one and keeps its id.
uint64_t startOrUpdate(KXSerializableAlertData* alert, const std::string& code, uint64_t kept, bool haveKept,
                       const KXSerializableCallToActionArray& actions) {
    // An update returns the id it was given, so callers can store the result in either case
    // without asking which one it was.
    if (haveKept) {
        alert->setUpStyle4Alert(code, kept, actions);
        return kept;
    }
    return alert->setUpStyle3Alert(code, actions);
}

// Completes the kept alert, or raises a new alert that is complete at once.
void completeOrNew(KXSerializableAlertData* alert, const std::string& code, uint64_t kept, bool haveKept,
                   const KXSerializableCallToActionArray* actions) {
    // A completion needs an id even when no progress alert came before it, for instance when the
    // first message seen for a job already says it is uploaded.
    const uint64_t id = haveKept ? kept : KXSerializableAlertData::nextAlertId();
    // A null list picks the call without actions, as for a cancelled job, where there is nothing
    // left to offer.
    if (actions)
        alert->setUpStyle5Alert(code, id, *actions);
    else
        alert->setUpStyle5Alert(code, id);
}

// This only leaves a trace in the log. The upload handlers carry on and raise a new alert, so the
// line also appears for a job whose first message is already an upload in progress.
void logMissingJob(const std::string& jobId) { KX_LOG_ERROR("Could not find Share Job [%s]\n", jobId.c_str()); }

}  // namespace

ShareServiceAlertsMsgBusClient::ShareServiceAlertsMsgBusClient(KXMsgBus* bus, std::string mediaLibraryLink,
                                                               KeepAwakeHook keepAwake)
    : KXMsgBusClient(bus, kName), m_mediaLibraryLink(std::move(mediaLibraryLink)),
      m_keepAwakeHook(std::move(keepAwake)) {}

// The body runs while the members still exist, so the hook can still be called here; it is called
// only if keep-awake was on.
ShareServiceAlertsMsgBusClient::~ShareServiceAlertsMsgBusClient() {
    detach();
    setKeepAwake(false);
}

void ShareServiceAlertsMsgBusClient::onConnect(int resultCode) {
    if (resultCode != 0)
        return;  // a refused connection has no session to subscribe or ask in
    // The subscriptions come before the list request, because the answer arrives on one of these
    // topics and could otherwise be missed.
    for (const char* topic : {"kavex/share/status/uploadStatus", "kavex/alert/command/alertresponse",
                              "kavex/share/status/shareServiceState", "kavex/share/command/control",
                              "kavex/share/status/shareServicePauseState"})
        subscribe(topic);
    KXMessageBus::KXMsgAlertListRequest request;
    publishMessage(&request);
}

void ShareServiceAlertsMsgBusClient::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (!message)
        return;
    std::string text = message->getPayload();
    // A payload may end in NUL bytes; they are cut off so that the parser and the log see the text
    // alone. A payload of nothing but NULs becomes empty.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    KX_LOG_NOISE("%s Processing Topic: %s\n%s\n", "ShareServiceAlertsMsgBusClient::onMessageReceipt",
                 topic.c_str(), text.c_str());
    // A message that cannot be deserialized is dropped without changing any state, here and in the
    // branches below.
    if (topic == "kavex/share/status/uploadStatus") {
        kxss::KXMsgUploadStatus status;
        if (status.deserialize(text))
            onUploadStatus(status);
    } else if (topic == "kavex/alert/command/alertresponse") {
        deleteStaleAlerts(text);
    } else if (topic == "kavex/share/status/shareServiceState") {
        KX_LOG_NOISE("Processing ServiceState\n");
        kxss::KXMessageShareServiceState state;
        if (state.deserialize(text)) {
            KX_LOG_NOISE("Calling onShareServiceState\n");
            onShareServiceState(state);
        }
    } else if (topic == "kavex/share/status/shareServicePauseState") {
        kxss::KXMsgShareServicePauseState pause;
        if (pause.deserialize(text))
            onShareServicePauseState(pause);
    }
    // "kavex/share/command/control" is read for KXMsgFailKavexUploads, which asks nothing of the alerts.
}

// Handles the list asked for on connecting. Only the codes of the two progress alerts are
// candidates for deletion, compared without regard to case; other codes stay as they are, and so
// does the alert whose id is in m_cloudAlertId.
void ShareServiceAlertsMsgBusClient::deleteStaleAlerts(const std::string& text) {
    KXMessageBus::KXMsgAlertListInfo list;
    if (!list.deserialize(text))
        return;
    for (const KXSerializableAlertData& alert : list.getAlerts()) {
        const std::string code = alert.getAlertId();
        const bool progress = strcasecmp(code.c_str(), "SS140") == 0 || strcasecmp(code.c_str(), "SS151") == 0;
        if (!progress || alert.getId() == m_cloudAlertId)
            continue;
        KXMessageBus::KXMsgAlertDelete deleted;
        deleted.alert() = alert;
        publishMessage(&deleted);
    }
}

// New alerts, updates and completions all go out in this one request type; the id and style set on
// the alert beforehand tell them apart.
void ShareServiceAlertsMsgBusClient::publishAlert(const KXSerializableAlertData& alert) {
    KXMessageBus::KXMsgAlertNewRequest request;
    request.alert() = alert;
    publishMessage(&request);
}

void ShareServiceAlertsMsgBusClient::SetServiceState(int destination, int state) {
    KX_LOG_INFO("%s: Service %s, State %s\n", "ShareServiceAlertsMsgBusClient::SetServiceState",
                stateDisplayName(destination), shareStateName(state));
    m_serviceStates[destination] = state;
}

// A service that has not reported yet is entered as 1, running, so the pooled alert offers pause
// until a message says otherwise. The lookup can therefore change the map.
int ShareServiceAlertsMsgBusClient::GetServiceState() {
    static const char* name = "ShareServiceAlertsMsgBusClient::GetServiceState";
    KX_LOG_NOISE("%s: Getting state for %s\n", name, stateDisplayName(kShareKavex));
    auto found = m_serviceStates.find(kShareKavex);
    if (found == m_serviceStates.end())
        found = m_serviceStates.emplace(kShareKavex, 1).first;
    KX_LOG_NOISE("%s: Service %s has State %s\n", name, stateDisplayName(kShareKavex), shareStateName(found->second));
    return found->second;
}

// The hook hears of changes only, so callers may repeat a request freely: ten Kavex status
// messages in a row switch it on once. The flag is kept even when there is no hook.
void ShareServiceAlertsMsgBusClient::setKeepAwake(bool awake) {
    if (m_keepAwake == awake)
        return;
    m_keepAwake = awake;
    if (m_keepAwakeHook)
        m_keepAwakeHook(awake);
}

void ShareServiceAlertsMsgBusClient::onUploadStatus(const kxss::KXMsgUploadStatus& status) {
    if (status.getShareService() == kShareKavex)
        ProcessKavexAlerts(status);
    else
        processSiteAlerts(status);
}

// One message yields at most one alert for its job. Uploading and waiting states store the alert
// id; the three final states erase it, so that a retry under the same job id starts a fresh alert
// instead of reviving the finished one.
void ShareServiceAlertsMsgBusClient::processSiteAlerts(const kxss::KXMsgUploadStatus& status) {
    const std::vector<kxss::ShareItemStatus> items = status.getShareItemList();
    const int destination = status.getShareService();
    const std::string jobId = status.getJobId();
    auto keptAt = m_jobAlertIds.find(jobId);
    const bool haveKept = keptAt != m_jobAlertIds.end();
    const uint64_t kept = haveKept ? keptAt->second : 0;

    KXSerializableAlertData alert;
    alert.setStringParameter("destination", alertDestinationName(destination));
    alert.setIntParameter("total_file_count", static_cast<int32_t>(items.size()));
    switch (status.getUploadStatus()) {
    case kUploadStatus_Uploading: {
        if (!haveKept)
            logMissingJob(jobId);
        alert.setIntParameter("current_file_count", countItems(items, kUploadStatus_Uploaded));
        setBytes(&alert, status.getProgress().getNumerator(), status.getProgress().getDenominator());
        m_jobAlertIds[jobId] =
            startOrUpdate(&alert, "SS140", kept, haveKept, singleAction("kavex/share/command/cancel", jobId));
        break;
    }
    case kUploadStatus_Uploaded: {
        if (!haveKept)
            logMissingJob(jobId);
        alert.setIntParameter("current_file_count", countItems(items, kUploadStatus_Uploaded));
        std::string link;
        if (status.getIsACollection()) {
            link = status.getCollectionURL();
            // For a Facebook collection the first item with a media type from 1 to 5 supplies the
            // link; if there is none, the collection's own link stays.
            if (destination == kShareFacebook) {
                for (const kxss::ShareItemStatus& item : items)
                    if (item.getMediaType() >= 1 && item.getMediaType() <= 5) {
                        link = item.getUrl();
                        break;
                    }
            }
        } else if (!items.empty()) {
            link = items.front().getUrl();
        }
        const KXSerializableCallToActionArray actions = singleAction("topicURL", link);
        completeOrNew(&alert, "SS138", kept, haveKept, &actions);
        m_jobAlertIds.erase(jobId);
        break;
    }
    case kUploadStatus_Cancelled:
        if (!haveKept)
            logMissingJob(jobId);
        completeOrNew(&alert, "SS143", kept, haveKept, nullptr);
        m_jobAlertIds.erase(jobId);
        break;
    case kUploadStatus_Error: {
        if (!haveKept)
            logMissingJob(jobId);
        // On an error the current count means failed files, not uploaded ones. With five items,
        // three of them with an error state and two uploaded, the alert says 3 of 5, and a
        // collection also gets its link because part of it arrived.
        int failed = 0;
        for (const kxss::ShareItemStatus& item : items)
            failed += item.getErrorState() != 0 ? 1 : 0;
        alert.setIntParameter("current_file_count", failed);
        const bool showLink = status.getIsACollection() && countItems(items, kUploadStatus_Uploaded) > 0;
        const KXSerializableCallToActionArray actions =
            retryActions(jobId, showLink ? status.getCollectionURL() : std::string());
        completeOrNew(&alert, items.size() > 1 ? "SS141" : "SS142", kept, haveKept, &actions);
        m_jobAlertIds.erase(jobId);
        break;
    }
    default:
        // The remaining states count as waiting. Once bytes have been sent, such a message is
        // ignored, since it would put the waiting alert SS139 in place of the progress alert
        // SS140.
        if (status.getProgress().getNumerator() > 0)
            return;
        // Preparation progress goes into updates only; the first alert of a job has no byte
        // counts.
        if (haveKept)
            setBytes(&alert, status.getTranscodeProgress().getNumerator(),
                     status.getTranscodeProgress().getDenominator());
        m_jobAlertIds[jobId] =
            startOrUpdate(&alert, "SS139", kept, haveKept, singleAction("kavex/share/command/cancel", jobId));
        break;
    }
    publishAlert(alert);
}

// Sums over the jobs still in the pool, finished ones included: jobs at 10 of 100 and 30 of 50
// bytes give 40 of 150. The byte sum is also handed back when the caller passes a place for it.
void ShareServiceAlertsMsgBusClient::fillCloudTotals(KXSerializableAlertData* alert, bool withBytes,
                                                     double* bytesDone) {
    int total = 0, uploaded = 0;
    double done = 0, size = 0;
    for (const auto& job : m_cloudJobs) {
        const std::vector<kxss::ShareItemStatus> items = job.second.getShareItemList();
        total += static_cast<int>(items.size());
        uploaded += countItems(items, kUploadStatus_Uploaded);
        done += job.second.getProgress().getNumerator();
        size += job.second.getProgress().getDenominator();
    }
    alert->setIntParameter("total_file_count", total);
    alert->setIntParameter("current_file_count", uploaded);
    if (withBytes)
        setBytes(alert, done, size);
    if (bytesDone)
        *bytesDone = done;
}

void ShareServiceAlertsMsgBusClient::ProcessKavexAlerts(const kxss::KXMsgUploadStatus& status) {
    static const char* name = "ShareServiceAlertsMsgBusClient::ProcessKavexAlerts";
    const bool paused = GetServiceState() == 2;
    if (paused)
        KX_LOG_INFO("%s - Kavex service is paused - alert incoming might be ignored, MIGHT!\n", name);
    const KXSerializableCallToActionArray pauseOrResume =
        singleAction(paused ? "kavex/share/command/resume" : "kavex/share/command/pause", kCloudAlertKey);

    KXSerializableAlertData alert;
    alert.setStringParameter("destination", "Kavex");
    // A cancelled job leaves the pool at once and drops out of the totals. Jobs that ended
    // otherwise stay until the whole batch is over, so the file counts do not shrink as jobs
    // finish.
    const bool cancelledJob = status.getUploadStatus() == kUploadStatus_Cancelled;
    if (cancelledJob)
        m_cloudJobs.erase(status.getJobId());
    else
        m_cloudJobs[status.getJobId()] = status;
    if (!m_cloudJobs.empty())
        setKeepAwake(true);

    bool anyUploading = false, anyQueued = false, anyFailed = false;
    for (const auto& job : m_cloudJobs) {
        const int s = job.second.getUploadStatus();
        anyUploading |= s == kUploadStatus_Uploading;
        anyQueued |= s == kUploadStatus_Queued;
        anyFailed |= s == kUploadStatus_Error;
    }
    auto keptAt = m_jobAlertIds.find(kCloudAlertKey);
    const bool haveKept = keptAt != m_jobAlertIds.end();
    const uint64_t kept = haveKept ? keptAt->second : 0;
    bool publish = true;

    // The order of the branches is the priority: uploading, then queued, then the end of the
    // batch. If one job fails while another uploads, the alert goes on showing progress, and the
    // failure is told only when nothing is uploading or queued.
    if (anyUploading) {
        if (!haveKept)
            logMissingJob(kCloudAlertKey);
        double done = 0;
        fillCloudTotals(&alert, true, &done);
        // Messages that do not move the byte sum are not published again. The end of a batch sets
        // the remembered sum to -1, so the next batch gets its first alert even at 0 bytes.
        // Returning here skips nothing below, as the pool still holds a job.
        if (done == m_lastCloudBytes)
            return;
        m_lastCloudBytes = done;
        const uint64_t id = startOrUpdate(&alert, "SS151", kept, haveKept, pauseOrResume);
        m_jobAlertIds[kCloudAlertKey] = id;
        m_cloudAlertId = id;
        m_cloudProgressShown = true;
    } else if (anyQueued) {
        int total = 0;
        double done = 0;
        for (const auto& job : m_cloudJobs) {
            total += static_cast<int>(job.second.getShareItemList().size());
            done += job.second.getProgress().getNumerator();
        }
        alert.setIntParameter("total_file_count", total);
        // Between two jobs, one done and the next still queued, the progress alert has to stay;
        // without this test it would fall back to the waiting alert SS150.
        if (m_cloudProgressShown || done != 0)
            return;
        if (haveKept) {
            double current = 0, size = 0;
            for (const auto& job : m_cloudJobs)
                if (job.second.getTranscodeProgress().getNumerator() != 0) {
                    current = job.second.getTranscodeProgress().getNumerator();
                    size = job.second.getTranscodeProgress().getDenominator();
                    break;
                }
            setBytes(&alert, current, size);
        }
        const uint64_t id = startOrUpdate(&alert, "SS150", kept, haveKept, pauseOrResume);
        m_jobAlertIds[kCloudAlertKey] = id;
        m_cloudAlertId = id;
    } else if (m_cloudJobs.empty() && cancelledJob) {
        // Every job of the batch was cancelled: nothing to report, the alert goes.
        // A completion alert here would tell of a finished upload of nothing.
        if (haveKept) {
            // The deletion has to carry the id of the alert on display, so it is built before the
            // id is erased.
            KXMessageBus::KXMsgAlertDelete deleted;
            deleted.alert().setUpStyle5Alert("SS154", kept);
            publishMessage(&deleted);
            m_jobAlertIds.erase(kCloudAlertKey);
            // With the id gone, nothing in a later alert list is spared on behalf of this batch.
            m_cloudAlertId = 0;
        }
        m_cloudProgressShown = false;
        m_lastCloudBytes = -1;
        publish = false;
    } else if (anyFailed) {
        // A batch that ended with failures offers retry rather than the
        // library link: nothing of it may be in the library.
        if (!haveKept)
            logMissingJob(kCloudAlertKey);
        // The total takes in the items of every job in the pool, also those that went through, so
        // it must be counted before the pool is cleared.
        int failed = 0, total = 0;
        for (const auto& job : m_cloudJobs)
            for (const kxss::ShareItemStatus& item : job.second.getShareItemList()) {
                ++total;
                failed += item.getErrorState() != 0 ? 1 : 0;
            }
        alert.setIntParameter("total_file_count", total);
        alert.setIntParameter("current_file_count", failed);
        KXSerializableCallToActionArray actions;
        addAction(&actions, "kavex/share/command/retry", kCloudAlertKey);
        addAction(&actions, "kavex/share/command/cancel", kCloudAlertKey);
        completeOrNew(&alert, "SS153", kept, haveKept, &actions);
        m_cloudJobs.clear();
        m_lastCloudBytes = -1;
        m_cloudProgressShown = false;
    } else {
        // This branch is also reached when the last active job is cancelled but others had
        // finished: with one job of three files uploaded and another cancelled, the alert says 3
        // of 3. Both counts are the uploaded files, so a completed alert shows a full count.
        int uploaded = 0;
        for (const auto& job : m_cloudJobs)
            uploaded += countItems(job.second.getShareItemList(), kUploadStatus_Uploaded);
        alert.setIntParameter("current_file_count", uploaded);
        alert.setIntParameter("total_file_count", uploaded);
        if (!haveKept)
            logMissingJob(kCloudAlertKey);
        const KXSerializableCallToActionArray link = singleAction("topicURL", m_mediaLibraryLink);
        completeOrNew(&alert, "SS154", kept, haveKept, &link);
        m_cloudJobs.clear();
        m_cloudProgressShown = false;
        m_lastCloudBytes = -1;
    }
    if (publish)
        publishAlert(alert);

    // An empty pool means the batch is over, by completion, failure or cancellation. The state
    // read at the top of the call decides whether resume is sent, and the computer may sleep
    // again; until then keep-awake holds, even during a pause.
    if (m_cloudJobs.empty()) {
        if (paused) {
            KXMessageBus::KXMsgAlertCTAWithAlertId resume;
            resume.setReplyTopic("kavex/share/command/resume");
            reply(&resume, &resume);
        }
        setKeepAwake(false);
    }
}

void ShareServiceAlertsMsgBusClient::onShareServiceState(const kxss::KXMessageShareServiceState& state) {
    static const char* name = "ShareServiceAlertsMsgBusClient::onShareServiceState";
    const int destination = state.getShareService();
    const int shareState = state.getShareState();
    KX_LOG_NOISE("%s: Service '%s' State '%s'\n", name, stateDisplayName(destination), shareStateName(shareState));
    // The state is recorded before the tests below, for whatever destination, because the next
    // upload message reads it to choose between pause and resume.
    SetServiceState(destination, shareState);
    // An alert is needed only when the Kavex state really changes while jobs are pooled; repeated
    // reports of the same state end here.
    if (destination != kShareKavex || shareState == m_lastCloudState || m_cloudJobs.empty())
        return;
    m_lastCloudState = shareState;
    KX_LOG_NOISE("%s: Serivce is Kavex\n", name);
    auto keptAt = m_jobAlertIds.find(kCloudAlertKey);
    // A state change only rewrites an alert that is already known and does not start one.
    if (keptAt == m_jobAlertIds.end()) {
        logMissingJob(kCloudAlertKey);
        return;
    }
    KXSerializableAlertData alert;
    alert.setStringParameter("destination", "Kavex");
    // No byte sum is asked back, so m_lastCloudBytes stays as the upload handler left it.
    fillCloudTotals(&alert, true, nullptr);
    const bool paused = shareState == 2;
    // The action is the opposite of the state: paused shows SS152 with resume, anything else SS151
    // with pause. The alert keeps its id, so it changes in place.
    alert.setUpStyle4Alert(paused ? "SS152" : "SS151", keptAt->second,
                           singleAction(paused ? "kavex/share/command/resume" : "kavex/share/command/pause",
                                        kCloudAlertKey));
    publishAlert(alert);
}

// Speaks up only when uploads are affected. The alert has no actions and its id is not kept, so
// nothing here updates or completes it later.
void ShareServiceAlertsMsgBusClient::onShareServicePauseState(const kxss::KXMsgShareServicePauseState& state) {
    if (state.getUploadCount() <= 0)
        return;
    KXSerializableAlertData alert;
    alert.setUpStyle1Alert("SS144", KXSerializableCallToActionArray());
    publishAlert(alert);
}

}  // namespace kxshare
