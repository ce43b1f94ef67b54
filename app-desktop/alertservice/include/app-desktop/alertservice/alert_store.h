#pragma once
// The alert service's store: the current alerts, newest first, mirrored row
// by row in Alerts.db. New alerts of a few codes replace the older alerts of
// the same code; every change is reported to the callback (the bus endpoint)
// as one displayed alert, or the whole list. Database failures are logged and
// never undone: the list goes on as if the write had worked.
//
// Not thread-safe: construction, every operation and destruction must come
// from one thread at a time (the endpoint's event thread once it runs).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/messages/alert_service.h"

class KXAlertServiceDAL;

class KXAlertService : public KXAlertServiceInterface {
public:
    // Opens the database (databasesFolder as for KXAlertServiceDAL) and loads
    // its unresolved alerts; a database that cannot be opened leaves the
    // store working in memory. callback is not owned and must outlive the store.
    explicit KXAlertService(KXAlertServiceCallback* callback, const std::string& databasesFolder = std::string());
    ~KXAlertService() override;
    KXAlertService(const KXAlertService&) = delete;
    KXAlertService& operator=(const KXAlertService&) = delete;

    // Publishes the whole list.
    void RetrieveAlerts() override;
    // Styles 1, 2, 3 and 6 (any unknown style counts as 2) add a new alert at
    // the front, the others update; returns the alert's id either way.
    uint64_t NewAlert(KXMessageBus::KXSerializableAlertData& alert) override;
    // Updates every row and the first listed alert with the id; always displayed.
    void UpdateAlert(KXMessageBus::KXSerializableAlertData& alert) override;
    // Marks the first listed alert with the id handled and removes it from list
    // and database; alert receives the stored values.
    void AlertHandled(KXMessageBus::KXSerializableAlertData& alert) override;
    // Removes the first listed alert with the id, and every row with it.
    void DeleteAlert(uint64_t alertId) override;
    // Empties database and list and publishes the empty list.
    void DeleteAllAlerts() override;

    const std::vector<KXMessageBus::KXSerializableAlertData>& alerts() const { return m_alerts; }

    // The codes of which only the newest alert is kept.
    static bool AlertIDShouldBeDeDuped(const std::string& alertCode);

private:
    void MarkAlertAsHandled(KXMessageBus::KXSerializableAlertData& alert);
    void DeleteDuplicateAlerts(const std::string& alertCode);
    void DeleteAlertsFromAlertList(const std::string& alertCode);
    static void DumpAlert(const char* header, const KXMessageBus::KXSerializableAlertData& alert);
    // The first listed alert with the id, or end().
    std::vector<KXMessageBus::KXSerializableAlertData>::iterator find(uint64_t alertId);

    KXAlertServiceCallback* m_callback;
    std::unique_ptr<KXAlertServiceDAL> m_database;
    std::vector<KXMessageBus::KXSerializableAlertData> m_alerts;
};
