#pragma once
// The device and storage information a camera reports to its delegate, passed by
// value: the fields of the PTP DeviceInfo and StorageInfo data sets with their
// texts in UTF-8. A card camera fills only what it knows (the rest stays zero or
// empty); an MTP camera copies them out of its device's parsed records.
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/device_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/storage_info.h"

namespace KavexDevice {

using KXCameraDeviceInfo = KavexMtp::DeviceInfoFields;
using KXCameraStorageInfo = KavexMtp::StorageInfoFields;

}  // namespace KavexDevice
