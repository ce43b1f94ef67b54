/*
 * Keeps the current alerts in a list and carries changes over to the database, which is read back
 * only once, in the constructor. NewAlert is the entry for raised alerts: it passes styles that do
 * not add an alert on to UpdateAlert, and clears out older alerts of a deduped code before it
 * adds. Adding, updating, listing and emptying call the callback; handling or deleting a single
 * alert does not. Failed database calls end in the log and are not passed to the caller.
 */
#include "app-desktop/alertservice/alert_store.h"

#include <algorithm>

#include "app-desktop/alertservice/alert_database.h"
#include "sdk-core/gcore/logger.h"

using KXMessageBus::KXSerializableAlertData;

namespace {

// Checked in this order, whole text, case-sensitive.
const char* const kDeDupedCodes[] = {"AAU001", "AAU005", "MFS127", "SC100", "SC101", "SC102",
                                     "SC103",  "SC104",  "SS150",  "SS152", "SS153", "SS154"};

// Expects the counted style, not the raw number: 17 has to become 2 first, or it would be taken
// for an update.
bool isNewStyle(int style) {
    return style == KXMessageBus::kAlertStyleImportant || style == KXMessageBus::kAlertStyleStandard ||
           style == KXMessageBus::kAlertStyleProgressStart || style == KXMessageBus::kAlertStyleNotification;
}

// What is stored, written and displayed carries the counted style (unknown values become 2).
void countStyle(KXSerializableAlertData& alert) {
    // An alert that came without a style value keeps none; the default is not written into it.
    if (alert.hasAlertStyleValue())
        alert.setAlertStyleValue(alert.getAlertStyle());
}

void logFailure(const char* operation, const KXReturnCode& r) {
    KX_LOG_ERROR("!! ERROR !! KXAlertService::%s ## error#%d, %s\n", operation, r->GetCode(), r->toString().c_str());
}

}  // namespace

// The callback is only stored here, not called, so the endpoint can build its store inside its own
// constructor.
KXAlertService::KXAlertService(KXAlertServiceCallback* callback, const std::string& databasesFolder)
    : m_callback(callback), m_database(new KXAlertServiceDAL(databasesFolder)) {
    KX_LOG_INFO("%s\n", "## KXAlertService::ctor =>");
    KXReturnCode r = m_database->Initialize();
    // The store goes on in memory either way; without this line every later failure would
    // read only 16010 and the reason the file did not open would be lost.
    if (!r->ok())
        KX_LOG_ERROR("KXAlertService::ctor: %s\n", r->toString().c_str());
    // When Initialize failed this returns 16010 and leaves the list empty, which is the starting
    // state for working in memory.
    m_database->GetAllAlerts(m_alerts);
}

KXAlertService::~KXAlertService() {
    KX_LOG_INFO("%s\n", "## KXAlertService::~dtor <=");
    // Only the list goes; the rows stay in the file, and the database object closes it when it is
    // destroyed.
    m_alerts.clear();
}

// Searches from the front, so of two entries with the same id the one added last is found. Ids can
// repeat because NewAlert adds without looking for an existing entry.
std::vector<KXSerializableAlertData>::iterator KXAlertService::find(uint64_t alertId) {
    return std::find_if(m_alerts.begin(), m_alerts.end(),
                        [alertId](const KXSerializableAlertData& a) { return a.getId() == alertId; });
}

// Answers from the list in memory; the database is not read again.
void KXAlertService::RetrieveAlerts() {
    KX_LOG_INFO("## KXAlertService::%s ## alertListSize=%d\n", "KXAlertService::RetrieveAlerts",
                static_cast<int>(m_alerts.size()));
    if (m_callback)
        m_callback->AlertsListed(m_alerts);
}

uint64_t KXAlertService::NewAlert(KXSerializableAlertData& alert) {
    countStyle(alert);
    const uint64_t id = alert.getId();
    const int style = alert.getAlertStyle();
    // Such an alert is not inserted when its id is unknown: it is displayed and nothing is stored.
    if (!isNewStyle(style)) {
        UpdateAlert(alert);
        return id;
    }
    const std::string code = alert.getAlertId();
    KX_LOG_INFO("## KXAlertService::KXAlertService::NewAlert(%s, %llu)\n", code.c_str(),
                static_cast<unsigned long long>(id));
    // Must come before the insertion below, since the removal goes by code and would take the new
    // alert too. With 7:SC100 and 5:X listed, a new 9:SC100 first leaves 5:X and then gives
    // 9:SC100, 5:X.
    if (AlertIDShouldBeDeDuped(code))
        DeleteDuplicateAlerts(code);
    m_alerts.insert(m_alerts.begin(), alert);
    // Notifications live in the list only, so they are gone after a restart.
    if (style != KXMessageBus::kAlertStyleNotification) {
        KXReturnCode r = m_database->InsertAlert(alert);
        if (!r->ok())
            logFailure("KXAlertService::NewAlert", r);
    }
    if (m_callback)
        m_callback->DisplayAlert(alert);
    DumpAlert("KXAlertService::NewAlert", alert);
    return id;
}

void KXAlertService::UpdateAlert(KXSerializableAlertData& alert) {
    countStyle(alert);
    const uint64_t id = alert.getId();
    // The id is logged signed, as the AlertUUID column holds it: 2^63 + 5 appears as
    // -9223372036854775803 here, but as 9223372036854775813 in the dump.
    KX_LOG_INFO("## KXAlertService::%s ## alertID=%s, alertUUID=%lld\n", "KXAlertService::UpdateAlert",
                alert.getAlertId().c_str(), static_cast<long long>(id));
    // An update that matches no row still succeeds, so an id that is not stored passes through
    // here without an error.
    KXReturnCode r = m_database->UpdateAlert(alert);
    if (r->ok()) {
        auto it = find(id);
        if (it != m_alerts.end())
            *it = alert;
    } else {
        logFailure("KXAlertService::UpdateAlert", r);
    }
    if (m_callback)
        m_callback->DisplayAlert(alert);
    DumpAlert("KXAlertService::UpdateAlert", alert);
}

void KXAlertService::AlertHandled(KXSerializableAlertData& alert) {
    KX_LOG_INFO("## KXAlertService::%s ## alertUUID=%lld\n", "KXAlertService::AlertHandled",
                static_cast<long long>(alert.getId()));
    MarkAlertAsHandled(alert);
    DumpAlert("KXAlertService::AlertHandled", alert);
}

// Writes the resolved flag first and deletes the row second. If the delete fails, the row is left
// marked resolved, and the next load skips it.
void KXAlertService::MarkAlertAsHandled(KXSerializableAlertData& alert) {
    auto it = find(alert.getId());
    if (it == m_alerts.end()) {
        KX_LOG_ERROR("!! ERROR !! KXAlertService::%s could NOT find the alert:%s\n",
                     "KXAlertService::MarkAlertAsHandled", alert.getAlertId().c_str());
        return;
    }
    it->setResolved(true);
    // Gives the caller the full stored record, since the request may identify the alert by little
    // more than its id. The copy also serves the log at the end, where the iterator may already be
    // erased.
    alert = *it;
    DumpAlert("KXAlertService::MarkAlertAsHandled", *it);
    KXReturnCode r = m_database->UpdateAlert(*it);
    if (r->ok()) {
        r = m_database->DeleteAlertByUUID(it->getId());
        // Runs whatever the delete returned; a failed delete is only logged below.
        m_alerts.erase(it);
    }
    if (!r->ok())
        KX_LOG_ERROR("!! ERROR !! KXAlertService::%s ## could NOT update the alert:%s, error#%d, %s\n",
                     "KXAlertService::MarkAlertAsHandled", alert.getAlertId().c_str(), r->GetCode(),
                     r->toString().c_str());
}

// Does not call the callback; the endpoint publishes the deletion itself after this returns.
void KXAlertService::DeleteAlert(uint64_t alertId) {
    KX_LOG_INFO("## KXAlertService::%s ## alertUUID=%lld\n", "KXAlertService::DeleteAlert",
                static_cast<long long>(alertId));
    // The list decides: for an id that is not listed, the database is not touched.
    auto it = find(alertId);
    if (it == m_alerts.end())
        return;
    KXReturnCode r = m_database->DeleteAlertByUUID(alertId);
    if (!r->ok())
        logFailure("KXAlertService::DeleteAlert", r);
    // Has to precede the erase, which invalidates the iterator.
    DumpAlert("KXAlertService::DeleteAlert", *it);
    m_alerts.erase(it);
}

void KXAlertService::DeleteAllAlerts() {
    KX_LOG_INFO("## KXAlertService::%s\n", "KXAlertService::DeleteAllAlerts");
    KXReturnCode r = m_database->DeleteAllAlerts();
    if (!r->ok())
        logFailure("KXAlertService::DeleteAllAlerts", r);
    // Cleared even when the database call failed, and before the callback, so that the published
    // list is empty.
    m_alerts.clear();
    if (m_callback)
        m_callback->AlertsListed(m_alerts);
}

bool KXAlertService::AlertIDShouldBeDeDuped(const std::string& alertCode) {
    KX_LOG_INFO("## KXAlertService::AlertIDShouldBeDeDuped: %s\n", alertCode.c_str());
    for (const char* code : kDeDupedCodes) {
        // Compares the text, not the pointers: "SC100" matches, "SC1000" and "sc100" do not.
        if (alertCode == code) {
            KX_LOG_INFO("## KXAlertService::KXAlertService::AlertIDShouldBeDeDuped ## Should De-Dupe alert : %s\n",
                        alertCode.c_str());
            return true;
        }
    }
    return false;
}

// Removes the code's rows and list entries; the list is purged even if the rows could not be
// deleted.
void KXAlertService::DeleteDuplicateAlerts(const std::string& alertCode) {
    KXReturnCode r = m_database->DeleteAlertsByAlertID(alertCode);
    if (!r->ok())
        KX_LOG_INFO("!! ERROR !! KXAlertService::KXAlertService::DeleteDuplicateAlerts !! ERROR removing %s: %s\n",
                    alertCode.c_str(), r->toString().c_str());
    DeleteAlertsFromAlertList(alertCode);
}

// alertCode must not refer to a string inside m_alerts, because erasing moves the later elements;
// NewAlert passes its own local copy.
void KXAlertService::DeleteAlertsFromAlertList(const std::string& alertCode) {
    for (auto it = m_alerts.begin(); it != m_alerts.end();) {
        if (it->getAlertId() != alertCode) {
            ++it;
            continue;
        }
        KX_LOG_INFO("## KXAlertService::KXAlertService::DeleteAlertsFromAlertList ## removing alert=%s, uuid=%llu\n",
                    alertCode.c_str(), static_cast<unsigned long long>(it->getId()));
        // erase returns the entry after the removed one, so there is no increment on this path;
        // adding one would skip an entry.
        it = m_alerts.erase(it);
    }
}

void KXAlertService::DumpAlert(const char* header, const KXSerializableAlertData& alert) {
    const int style = alert.getAlertStyle();
    // One call for the whole block, so that the lines of a dump belong to a single log entry.
    KX_LOG_INFO(
        "## KXAlertService::%s --vv-- ALERT-DUMP -vv-\n"
        "## KXAlertService          alertID: %s\n"
        "## KXAlertService      (alertuu)id: %llu\n"
        "## KXAlertService       alertStyle: %s (%d)\n"
        "## KXAlertService        generated: %lld\n"
        "## KXAlertService responseRequired: %d\n"
        "## KXAlertService         resolved: %d\n"
        "## KXAlertService  alertParameters: size=%d\n"
        "## KXAlertService              cta: size=%d\n",
        header, alert.getAlertId().c_str(), static_cast<unsigned long long>(alert.getId()),
        KXMessageBus::alertStyleName(style), style, static_cast<long long>(alert.getGenerated()),
        alert.getResponseRequired() ? 1 : 0, alert.getResolved() ? 1 : 0,
        static_cast<int>(alert.getAlertParameters().parameters().size()), static_cast<int>(alert.getCta().size()));
}
