#pragma once
// The sync's alerts: one progress alert for cloud downloads that keeps its id
// from "SC100" to "SC104", and the cloud-storage-full alert "SS156", whose id
// stays the same for the life of the process.
//
// Thread-safety: the builders may run on the download and bus threads; the
// current id is an atomic.
#include <atomic>
#include <cstdint>

#include "app-desktop/mediaservice/sync/sync_types.h"
#include "sdk-core/messages/alerts.h"

class SyncAlertHelper {
public:
    KXMessageBus::KXMsgAlertNewRequest makeStartAlert();
    KXMessageBus::KXMsgAlertNewRequest makeDownloadingAlert();
    KXMessageBus::KXMsgAlertNewRequest makePausedAlert();
    KXMessageBus::KXMsgAlertNewRequest makeFinishedAlert();
    // The alert for the record's state, with its four count parameters.
    KXMessageBus::KXMsgAlertNewRequest makeProgressAlert(const SyncProgress& progress);
    uint64_t alertId() const { return m_alertId; }

private:
    std::atomic<uint64_t> m_alertId{0};
};

KXMessageBus::KXMsgAlertNewRequest makeStorageFullAlert();
