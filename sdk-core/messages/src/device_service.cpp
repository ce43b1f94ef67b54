#include "sdk-core/messages/device_service.h"

#include "sdk-core/messages/catalogue.h"

namespace KXMessageBus {

std::vector<CatalogueEntry> catalogue::deviceService() {
    return {
        KX_CATALOGUE_ENTRY(DeviceService::KXCameraSettingsUpdateMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXOffloadSettingsChanged),
        KX_CATALOGUE_ENTRY(DeviceService::KXOffloadAllMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXOffloadCancelledMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXOffloadProgressMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXOffloadCompleteMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXEnumerationProgressMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXDeleteAllMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXDeleteCancelledMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXDeleteProgressMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXDeleteCompletedMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXFirmwareUpdateMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXFirmwareDataMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXFirmwareUpdateDownloadedMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXFirmwareUpdateDownloadedStatusMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXFirmwareUpdateProgressMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXFirmwareUpdateCompletedMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXUpdateFirmwareToDeleteResponseMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXCardInfoMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXDeviceBatteryLevelMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXConnectedDevicesMsg),
        KX_CATALOGUE_ENTRY(DeviceService::KXCameraTimeSyncDialog),
        KX_CATALOGUE_ENTRY(DeviceService::KXAllDevicesRequestMsg),
    };
}

}  // namespace KXMessageBus
