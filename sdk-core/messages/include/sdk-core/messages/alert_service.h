#pragma once
// The alert service as a page or program sees it: the requests it can make
// and the callback that receives alerts and alert lists.
#include <cstdint>
#include <vector>

#include "sdk-core/messages/alerts.h"

class KXAlertServiceInterface {
public:
    virtual ~KXAlertServiceInterface() = default;
    virtual void RetrieveAlerts() = 0;
    // Returns the alert's id (a new one for styles 1 to 3).
    virtual uint64_t NewAlert(KXMessageBus::KXSerializableAlertData& alert) = 0;
    virtual void UpdateAlert(KXMessageBus::KXSerializableAlertData& alert) = 0;
    virtual void AlertHandled(KXMessageBus::KXSerializableAlertData& alert) = 0;
    virtual void DeleteAlert(uint64_t alertId) = 0;
    virtual void DeleteAllAlerts() = 0;
};

// Called on the thread that receives the service's messages (a proxy's event
// thread).
class KXAlertServiceCallback {
public:
    virtual ~KXAlertServiceCallback() = default;
    virtual void AlertsListed(const std::vector<KXMessageBus::KXSerializableAlertData>& alerts) = 0;
    virtual void DisplayAlert(const KXMessageBus::KXSerializableAlertData& alert) = 0;
    // The service announced that one alert, or every alert, is gone.
    virtual void AlertDeleted(uint64_t) {}
    virtual void AllAlertsDeleted() {}
};
