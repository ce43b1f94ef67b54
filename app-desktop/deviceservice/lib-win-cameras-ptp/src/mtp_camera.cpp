/*
 * Drives a USB camera through the MTP device that UpdateDevice selects, so that call has to
 * succeed in finding a device before the other operations can do anything. A typical operation
 * takes the device mutex, sets the request parameters, calls Run and reads the answer before
 * letting go, because parameters and answers live in the shared device object. Listing walks the
 * folders, and AddMediaItem fills the two maps, keyed by object id, that download and delete later
 * consult. Outcomes reach the delegates on the calling thread, sometimes with the mutex still
 * held.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp_camera.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device_manager.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_string.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/version_file.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/win_device_manager.h"
#include "camera_media_names.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/text_utils.h"

namespace KavexDevice {

namespace {

using KavexMtp::CDevice;
using KavexMtp::HRESULT;

// Used when the camera's storage list is refused, short or empty.
constexpr uint32_t kDefaultStorage = 0x00010001;
constexpr uint32_t kAllStorages = 0xFFFFFFFF;
// This and the next value are standard PTP device property codes, sent as the first parameter of a
// property request.
constexpr uint16_t kBatteryLevel = 0x5001;
constexpr uint16_t kDateTime = 0x5011;
// Sent as the request parameter both when the analytics information is read and when the analytics
// are cleared.
constexpr uint32_t kAnalyticsInfoSize = 0x24;
// A camera's folders nest a few levels; deeper trees are refused before they exhaust the stack.
constexpr int kMaxFolderDepth = 32;

KXReturnCode mtpCode(int32_t code) { return makeReturnCode(code); }
// Success has two forms, a null pointer and a code of 0. Testing the pointer alone would take the
// second form for a failure.
bool isFailure(const KXReturnCode& r) { return r && r->GetCode() != 0; }

bool modelCodeStartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Locks nest: UpdateDevice, DownloadFileToURI and LoadStorageInfo hold the mutex while calling
// methods that lock it again on the same thread. The mutex must therefore allow its owner to lock
// it repeatedly, with one unlock for each lock.
KXMtpCamera::DeviceLock::DeviceLock(gcore::Mutex& mutex) {
    if (!mutex.native()) {
        KX_LOG_ERROR("Mutex is NULL.\n");
        return;
    }
    if (mutex.lock() != 0) {
        KX_LOG_ERROR("Unable to acquire mutex.\n");
        return;
    }
    // Set only after a successful lock. A constructor that returned early leaves it null, and the
    // destructor then does not release a mutex this object does not hold.
    m_held = &mutex;
}

KXMtpCamera::DeviceLock::~DeviceLock() {
    if (m_held && m_held->unlock() != 0) KX_LOG_ERROR("Unable to release.\n");
}

KXMtpCamera::KXMtpCamera(std::shared_ptr<KavexMtp::UsbDeviceSource> source, const KavexMtp::TransportTimeouts& timeouts) {
    KX_LOG_INFO("KXMtpCamera::KXMtpCamera()\n");
    // Exceptions stop here, so a camera object always comes into being; without a manager,
    // UpdateDevice and DownloadFileToURI answer with an error. The reset in the handler also
    // covers a manager that was created but failed while enumerating.
    try {
        m_deviceManager = std::make_unique<KavexMtp::CDeviceManager>(std::move(source), timeouts);
        m_deviceManager->EnumerateDevices();
    } catch (const KavexMtp::CException& e) {
        KX_LOG_ERROR("Failed to obtain MTP device manager.\n");
        // Why (libusb's reason): the line above alone would hide it.
        KX_LOG_ERROR("%s\n", e.Message().c_str());
        m_deviceManager.reset();
        return;
    }
    // Without a mutex the operations could not be kept apart, so the manager is dropped.
    // UpdateDevice then refuses, and m_device is not set.
    if (!m_deviceMutex.native()) {
        KX_LOG_ERROR("Unable to create mutex.\n");
        m_deviceManager.reset();
    }
}

KXMtpCamera::~KXMtpCamera() {
    KX_LOG_INFO("KXMtpCamera::~KXMtpCamera() DDDTOR START\n");
    DeviceLock lock(m_deviceMutex);  // an operation of another thread ends first
    // The device was obtained from the manager and is not deleted here; the pointer is cleared
    // before the manager goes. The lock above is a local variable, so it is released before the
    // mutex member is destroyed.
    m_device = nullptr;
    m_deviceManager.reset();
}

// Fills all five parameters, so nothing is left over from an earlier request: {kDateTime} sends
// 0x5011, 0, 0, 0, 0 and {} sends five zeros. The device must not be null, and callers hold the
// device mutex.
void KXMtpCamera::SetParameters(std::initializer_list<uint32_t> values) {
    uint32_t i = 0;
    for (uint32_t v : values) m_device->SetParameter(i++, v);
    for (; i < 5; ++i) m_device->SetParameter(i, 0);
}

// Calls one device operation through a member pointer and judges three results: the call itself,
// the driver and the camera's response. All three must be good. A refused request can have 0 for
// the first two and still gives false because of the response code. The out values are written on
// failure too, so that callers can log them.
bool KXMtpCamera::Run(HRESULT (CDevice::*operation)(int32_t*, uint32_t*), HRESULT* hrOut,
                      int32_t* deOut, uint32_t* rcOut) {
    int32_t de = 0;
    uint32_t rc = 0;
    const HRESULT hr = (m_device->*operation)(&de, &rc);
    if (hrOut) *hrOut = hr;
    if (deOut) *deOut = de;
    if (rcOut) *rcOut = rc;
    return hr == 0 && de == 0 && rc == KavexMtp::kResponseOk;
}

bool KXMtpCamera::IsKavexCamera() const {
    // The device manager that owns this camera knows the answer; without an owner it is false.
    const KXWinDeviceManager* owner = GetOwner();
    return owner && owner->IsKavexDevice();
}

KXReturnCode KXMtpCamera::UpdateDevice(const std::string& deviceId) {
    KX_LOG_INFO("KXMtpCamera::UpdateDevice()\n");
    if (!m_deviceManager) {
        KX_LOG_ERROR("Device Manager is null.\n");
        return mtpCode(kMtpNoDeviceManager);
    }
    std::string id = deviceId;
    // Backslashes are replaced before the lookup: "USB\A\B" is searched as "USB#A#B".
    std::replace(id.begin(), id.end(), '\\', '#');
    DeviceLock lock(m_deviceMutex);
    KavexMtp::IDevice* found = nullptr;
    // Null results both when no device is found and when the one found is of another class.
    m_device = m_deviceManager->FindDevice(id, &found) ? dynamic_cast<KavexMtp::CDevice*>(found) : nullptr;
    if (!m_device) {
        KX_LOG_ERROR("Failed to get device info.\n");
        // Why: no such device listed, or the open's own reason (libusb's, or
        // the refused session), which reach the service log only here.
        KX_LOG_ERROR("%s\n", m_deviceManager->GetLastErrorMessage().c_str());
        return mtpCode(kMtpNoDevice);
    }
    // From here on m_device stays set even if a later step fails, so only the returned code tells
    // the caller that the setup is incomplete.
    m_modelName = m_device->GetFriendlyName();
    std::string firmware;
    if (KXReturnCode read = ReadFirmwareVersion(&firmware); isFailure(read)) return read;
    if (!splitFirmwareText(firmware, &m_modelCode, &m_firmwareVersion)) {
        KX_LOG_ERROR("Incorrect firmware version string format.\n");
        return mtpCode(kMtpBadFirmwareText);
    }
    KXReturnCode result = RefreshDeviceInfo();
    if (isFailure(result)) return result;
    return RefreshStorageInfo();
}

KXReturnCode KXMtpCamera::ReadFirmwareVersion(std::string* text) {
    if (!m_device) return mtpCode(kMtpNoDevice);
    *text = m_device->GetFirmwareVersion();
    return nullptr;
}

KXReturnCode KXMtpCamera::RefreshDeviceInfo() {
    if (!m_device) return mtpCode(kMtpNoDevice);
    // UpdateDevice already holds this mutex when it calls; the lock here is for other callers.
    DeviceLock lock(m_deviceMutex);
    SetParameters({});
    if (!Run(&CDevice::GetDeviceInfo)) return mtpCode(kMtpDeviceInfoFailed);
    // Kept here: GetAnalyticsInfo empties the device's DeviceInfo record.
    m_serialNumber = m_device->Operations().deviceInfo().SerialNumber;
    return nullptr;
}

// Picks a storage and has the device fetch that storage's figures into its own record, which
// LoadStorageInfo then reads. The chosen id remains in parameter 0 on return, and SendObjectInfo
// relies on that.
KXReturnCode KXMtpCamera::RefreshStorageInfo() {
    if (!m_device) return mtpCode(kMtpNoDevice);
    DeviceLock lock(m_deviceMutex);
    HRESULT hr = 0;
    int32_t de = 0;
    uint32_t rc = 0;
    uint32_t storage = kDefaultStorage;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The first id is read only when the answer holds one: a short or empty
    // array falls back to the default storage as a failed request does.
    if (Run(&CDevice::GetStorageIds, &hr, &de, &rc) && m_device->GetReadData(&data, &size) == 0 &&
        size >= 8 && (data[0] | data[1] | data[2] | data[3]) != 0) {
        // The answer is a little-endian array: a 32-bit count, then the ids. Bytes 01 00 00 00 01
        // 00 02 00 mean one id, 0x00020001. The top byte is widened to unsigned before its shift,
        // because shifting a value of 0x80 or more by 24 would not fit a signed int.
        storage = static_cast<uint32_t>(data[4] | (data[5] << 8) | (data[6] << 16)) | (uint32_t(data[7]) << 24);
        KX_LOG_INFO("Found storage ID %d\n", static_cast<int>(storage));
    } else {
        KX_LOG_ERROR("GetStorageIds() failed: return code = %d, driver return code = %d camera return code = %d\n",
                     hr, de, static_cast<int>(rc));
    }
    m_device->SetParameter(0, storage);
    if (!Run(&CDevice::GetStorageInfo, &hr, &de, &rc)) {
        KX_LOG_ERROR("GetStorageInfo() failed: return code = %d, driver return code = %d camera return code = %d\n",
                     hr, de, static_cast<int>(rc));
        return makeReturnCode(kMtpStorageInfoFailed, "Failed to get Storage Info", makeReturnCode(hr));
    }
    return nullptr;
}

// The count arrives as a response parameter, not as data, and is written only on success; after a
// failure the caller's variable is as it was.
KXReturnCode KXMtpCamera::ReadObjectCount(uint32_t* count) {
    if (!m_device) return mtpCode(kMtpNoDevice);
    DeviceLock lock(m_deviceMutex);
    SetParameters({kAllStorages});
    HRESULT hr = 0;
    int32_t de = 0;
    uint32_t rc = 0;
    if (!Run(&CDevice::GetNumObjects, &hr, &de, &rc)) {
        KX_LOG_ERROR("GetNumObjects() failed: return code = %d, driver return code = %d camera return code = %d\n",
                     hr, de, static_cast<int>(rc));
        return mtpCode(kMtpObjectCountFailed);
    }
    m_device->GetResponseParameter(0, count);
    return nullptr;
}

// ---- media list ------------------------------------------------------------

void KXMtpCamera::EnumerateMedia() {
    const KXReturnCode result = LoadMediaList();
    if (IKXCameraDelegate* delegate = m_cameraDelegate) {
        // A failed listing is reported as an error first, and the ready call follows all the same.
        if (isFailure(result)) delegate->CameraDidEncounterError(this, result);
        delegate->CameraDidBecomeReadyWithCompleteContentCatalog(this);
    }
}

// The maps and the device's object records are cleared together. m_media stores indexes into those
// records, so an entry kept past the clearing could point at a different object.
void KXMtpCamera::ForgetMediaList() {
    DeviceLock lock(m_deviceMutex);
    m_mediaListLoaded = false;
    m_listedFolders.clear();
    m_media.clear();
    m_items.clear();
    if (m_device) m_device->ClearObjectRecords();
}

KXReturnCode KXMtpCamera::LoadMediaList() {
    if (!m_device) {
        KX_LOG_ERROR("Device ptr is NULL.\n");
        return mtpCode(kMtpNoDevice);
    }
    if (m_device->EnsureContent() != 0) return mtpCode(kMtpNoContent);
    // This also empties m_listedFolders. With the ids of an earlier walk still in it, the first
    // folder with children would count as listed twice.
    ForgetMediaList();
    KXReturnCode result = WalkFolder("DEVICE", 0);
    if (isFailure(result)) return result;
    // Set before the count is checked: a camera without objects answers with an error but still
    // counts as listed, so EnsureMediaListLoaded does not walk it again.
    m_mediaListLoaded = true;
    DeviceLock lock(m_deviceMutex);
    if (m_device->GetObjectRecordCount() <= 0) return mtpCode(kMtpNoObjects);
    m_currentItemBytes = 0;
    return nullptr;
}

// Walks only if no complete walk has been done since the list was last forgotten. After a failed
// walk the flag stays false, so the next call starts afresh.
KXReturnCode KXMtpCamera::EnsureMediaListLoaded() {
    if (m_mediaListLoaded) return nullptr;
    ForgetMediaList();
    KXReturnCode result = WalkFolder("DEVICE", 0);
    if (!isFailure(result)) m_mediaListLoaded = true;
    return result;
}

// Goes depth first, starting from "DEVICE" at depth 0, and stops at the first failure. Depth 32 is
// still listed; depth 33 is refused.
KXReturnCode KXMtpCamera::WalkFolder(const std::string& folderId, int depth) {
    if (!m_device) return mtpCode(kMtpNoDevice);
    if (depth > kMaxFolderDepth) {
        KX_LOG_ERROR("Folders of the camera nest deeper than %d levels at %s.\n", kMaxFolderDepth, folderId.c_str());
        return mtpCode(kMtpListingFailed);
    }
    std::vector<std::string> children;
    {
        DeviceLock lock(m_deviceMutex);
        // The device may need several calls for one folder, so the loop runs until it says done; a
        // negative result ends the walk. This object is passed along for the device to call back.
        for (bool done = false; !done;)
            if (m_device->EnumerateChildren(folderId, children, &done, this) < 0) return mtpCode(kMtpListingFailed);
        // Stops a tree that leads back to itself: if A holds B and B holds A, the second listing
        // of A fails here instead of recursing. Folders without children are not recorded, as they
        // cannot continue a loop.
        if (!children.empty() && !m_listedFolders.insert(folderId).second) return mtpCode(kMtpFolderListedTwice);
    }
    // The block above has released its lock, so other operations can run between two folders,
    // unless the caller holds the mutex as DeleteItem does.
    for (const std::string& child : children) {
        KXReturnCode result = WalkFolder(child, depth + 1);
        if (isFailure(result)) return result;
    }
    return nullptr;
}

KXReturnCode KXMtpCamera::AddMediaItem(int32_t recordIndex) {
    DeviceLock lock(m_deviceMutex);
    KavexMtp::ObjectRecord record;
    if (!m_device || m_device->GetObjectRecord(recordIndex, &record) != 0) return mtpCode(kMtpBadObjectRecord);
    const std::string extension = lowerExtensionOf(record.originalFileName);
    // A file of another type is no failure: an error here would be reported as a problem with the
    // listing.
    if (!isCameraMediaExtension(extension)) return nullptr;

    KavexMtp::SystemTime date = record.dateCreated;
    if (extension == ".ses") {
        // A session file's date is its capture date, read again by its handle.
        if (record.objectId.size() <= 1) {
            KX_LOG_ERROR("Session file ID too short: %s\n", record.objectId.c_str());
            return mtpCode(kMtpBadObjectRecord);
        }
        // The first character of the object id is dropped and the rest is read as hexadecimal:
        // "o1A" gives handle 26.
        const std::string digits = record.objectId.substr(1);
        char* end = nullptr;
        const unsigned long handle = std::strtoul(digits.c_str(), &end, 16);
        // Trailing characters or a value above 32 bits give an empty text instead of a truncated
        // handle, which could name another object. The length check below then rejects the empty
        // text.
        const std::string text =
            end && *end == '\0' && handle <= 0xFFFFFFFFul ? m_device->GetObjectCaptureDate(static_cast<uint32_t>(handle))
                                                          : std::string();
        // A usable text has at least 15 characters with a T at index 8, as in "20240131T235959".
        // The length is tested first, so the index is within the text.
        if (text.size() <= 14 || text[8] != 'T' || !KavexMtp::ParseMtpDateTime(text, &date)) {
            KX_LOG_ERROR("Unable to parse session file ID : %s\n", record.objectId.c_str());
            return mtpCode(kMtpBadObjectRecord);
        }
    }
    // Two camera folders may hold files of one name: the object handle tells them apart.
    const std::string& name = record.originalFileName;
    const std::string& identifier = record.objectId;
    // The record's index is stored, and download and delete turn it back into an object id. A
    // repeated identifier keeps its first entry, as emplace does not replace.
    m_media.emplace(identifier, MediaEntry{name, date, record.size, recordIndex});

    auto item = std::make_unique<KXCameraFileWin>();
    item->SetContentType(KavexMtp::UniformTypeForExtension(extension));
    item->SetCreationDate(KavexMtp::FormatIsoDateTime(date));
    item->SetIdentifier(identifier);
    item->SetName(name);
    item->SetSize(record.size);
    // A copy is kept before the item is moved into the list below, after which the pointer is
    // empty.
    m_items.emplace(identifier, *item);
    // Both maps are filled by now, so the delegate can use the identifier at once. The device
    // mutex is still held during this callback.
    if (IKXCameraDelegate* delegate = m_cameraDelegate) {
        KXCameraItemList added;
        added.push_back(std::move(item));
        delegate->CameraDidAddItems(this, std::move(added));
    }
    return nullptr;
}

// ---- download ----------------------------------------------------------------

void KXMtpCamera::DownloadFileToURI(KXCameraItem* item, KavexFileURI folder, const std::string& fileName) {
    if (!item) return;
    // Paired with the SetBusy(false) at the end. The branches below meet there without returning
    // early, since a return in between would leave the camera marked busy.
    SetBusy(true);
    const std::string folderPath = folder ? folder->getAbsolutePath() : std::string();
    // Exactly one answer on every path: the offload queues its next file on it.
    auto report = [&](const KXReturnCode& result) {
        if (isFailure(result))
            KX_LOG_ERROR("%s: Download failed for target %s. Error: %s\n",
                         "KavexDevice::KXMtpCamera::DownloadFileToURI", folderPath.c_str(), result->toString().c_str());
        if (IKXCameraDownloadDelegate* delegate = m_downloadDelegate) delegate->CameraDidDownloadFile(this, item, result);
    };
    if (!m_deviceManager) {
        KX_LOG_ERROR("Device Manager is null.\n");
        report(mtpCode(kMtpNoDevice));
    } else {
        // Held from the copy to its report, so that no other device step
        // comes between them.
        DeviceLock lock(m_deviceMutex);
        // ReportTransferProgress reads this pointer to know which item the bytes belong to. It is
        // cleared before the result is reported, because the item is the caller's and may not
        // outlive that report.
        m_currentDownloadItem = item;
        const KXReturnCode result = DownloadItem(item->GetIdentifier(), folderPath, fileName);
        m_currentDownloadItem = nullptr;
        report(result);
    }
    SetBusy(false);
}

void KXMtpCamera::PrepareDownload() {
    // DownloadFileToURI does not clear the cancel mark itself, so this has to be called before a
    // new round of downloads. A cancel that arrives between two files thus still holds for the
    // next one.
    if (KavexMtp::CDevice* device = m_device) device->SetDownloadCancel(false);
}

void KXMtpCamera::CancelDownload() {
    // Not under the device mutex: the copy to stop holds it.
    if (KavexMtp::CDevice* device = m_device) device->SetDownloadCancel(true);
}

KXReturnCode KXMtpCamera::DownloadItem(const std::string& identifier, const std::string& folderPath,
                                       const std::string& fileName) {
    if (!m_device) return mtpCode(kMtpNoDevice);
    DeviceLock lock(m_deviceMutex);
    const auto entry = m_media.find(identifier);
    std::string objectId;
    // An identifier without its entry or item is a failure (11042), checked
    // before anything is copied: answered with 0, the offload would count a
    // file that was never copied as copied.
    if (entry == m_media.end() || m_device->GetObjectRecordId(entry->second.recordIndex, &objectId) != 0 ||
        !m_items.count(identifier)) {
        return mtpCode(kMtpUnknownItem);
    }
    // Only one safe file name as it stands, so the copy stays inside the folder.
    const std::optional<std::string> name = safePathComponent(fileName);
    if (!name || *name != fileName || folderPath.empty()) {
        KX_LOG_ERROR("No usable file name for the camera file %s.\n", identifier.c_str());
        return mtpCode(kMtpCopyFailed);
    }
    // Progress adds up from here, so a total left from the previous file would be counted into
    // this one.
    m_currentItemBytes = 0;
    const HRESULT hr = m_device->TransferObjectToFile(objectId, folderPath + "/" + *name, this);
    // Zero and positive results are successes; only negative ones are failures.
    if (hr >= 0) return nullptr;
    // A cancelled copy leaves no file, never a partial one, so it is no
    // success: it answers the offload's own cancel code.
    if (hr == KavexMtp::E_CANCELLED) return mtpCode(kMtpCopyCancelled);
    if (hr == KavexMtp::E_DEVICE_IO) return mtpCode(kMtpCopyIoFailed);
    if (hr == KavexMtp::E_NO_DEVICE) return mtpCode(kMtpDeviceGone);
    return mtpCode(kMtpCopyFailed);
}

// The argument is the size of the newest piece, not a total: pieces of 1000 and 500 bytes are
// reported as 1000 and then 1500. The mutex is already held by the download that leads here.
KXReturnCode KXMtpCamera::ReportTransferProgress(uint64_t bytes) {
    m_currentItemBytes += bytes;
    IKXCameraDownloadDelegate* delegate = m_downloadDelegate;
    if (delegate && m_currentDownloadItem) {
        const auto* file = dynamic_cast<const KXCameraFile*>(m_currentDownloadItem);
        delegate->CameraDidUpdateDownloadProgress(this, m_currentDownloadItem, m_currentItemBytes,
                                                  file ? file->GetSize() : 0);
    }
    return nullptr;
}

// ---- delete ------------------------------------------------------------------

std::unique_ptr<KXCameraFileWin> KXMtpCamera::ItemCopy(const KXCameraItem& item) const {
    // The caller must hold the device mutex, because m_items is read. The stored item is
    // preferred; an identifier not in the map is answered with the fields the caller's item
    // carries, and with a size only if that item is a file.
    auto copy = std::make_unique<KXCameraFileWin>();
    const auto known = m_items.find(item.GetIdentifier());
    if (known != m_items.end()) {
        *copy = known->second;
        return copy;
    }
    copy->SetName(item.GetName());
    copy->SetIdentifier(item.GetIdentifier());
    copy->SetContentType(item.GetContentType());
    copy->SetCreationDate(item.GetCreationDate());
    if (const auto* file = dynamic_cast<const KXCameraFile*>(&item)) copy->SetSize(file->GetSize());
    return copy;
}

void KXMtpCamera::DeleteFiles(std::vector<KXCameraItem*> items) {
    // A cancel meant for an earlier run must not end this one.
    m_cancelDelete = false;
    for (KXCameraItem* item : items) {
        if (!item) continue;
        const KXReturnCode result = DeleteItem(item->GetIdentifier());
        IKXCameraDelegate* delegate = m_cameraDelegate;
        // A failure is answered: without an answer the camera's machine would
        // stay in Deleting until a cancel or a disconnection.
        if (isFailure(result)) {
            KX_LOG_WARNING("Unable to delete %s (%d).\n", item->GetName().c_str(), result->GetCode());
            if (delegate) delegate->CameraDidDeleteFiles(this, result);
            return;
        }
        if (delegate) {
            KXCameraItemList removed;
            {
                // Held for the copy only, so the delegate is called without the mutex.
                DeviceLock lock(m_deviceMutex);
                removed.push_back(ItemCopy(*item));
            }
            delegate->CameraDidRemoveItems(this, std::move(removed));
        }
        // Cancel takes effect between files, after the finished one was announced; the request is
        // consumed and no final answer follows.
        if (m_cancelDelete.exchange(false)) return;
    }
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidDeleteFiles(this, nullptr);
}

// The deleted file's entries stay in the maps, which lets DeleteFiles build its removal notice
// from the stored item afterwards.
KXReturnCode KXMtpCamera::DeleteItem(const std::string& identifier) {
    if (!m_device) return mtpCode(kMtpNoDevice);
    DeviceLock lock(m_deviceMutex);
    const auto entry = m_media.find(identifier);
    std::string objectId;
    // The object id is copied out here because EnsureMediaListLoaded may clear m_media, after
    // which the entry found above is no longer valid.
    if (entry == m_media.end() || m_device->GetObjectRecordId(entry->second.recordIndex, &objectId) != 0)
        return mtpCode(kMtpUnknownItem);
    if (m_device->EnsureContent() != 0) return mtpCode(kMtpNoContent);
    EnsureMediaListLoaded();
    KavexMtp::ObjectRecord current;
    // The parent's id has to be read now: once the object is deleted, its properties can no longer
    // be asked for.
    m_device->ReadObjectProperties(objectId, &current);
    if (m_device->DeleteContentObject(objectId) < 0) return mtpCode(kMtpDeleteFailed);
    // A folder the delete emptied goes too; a storage never does.
    uint32_t parentHandle = 0;
    // Starts as true, so an answer that leaves it untouched does not lead to the folder's
    // deletion.
    bool hasChildren = true;
    // The folder is deleted only if its id parses as an object handle, the query answers S_FALSE
    // and no children are reported. The result of that second delete is ignored, since the
    // requested file is already gone.
    if (KavexMtp::ParseObjectId(current.parentId, &parentHandle) &&
        m_device->IsFolderEmpty(current.parentId, &hasChildren) == KavexMtp::S_FALSE && !hasChildren)
        m_device->DeleteContentObject(current.parentId);
    return nullptr;
}

// ---- clock ---------------------------------------------------------------------

void KXMtpCamera::GetDateTime() {
    // Without a device, or after a failed read, the method returns without calling the delegate.
    if (!m_device) return;
    std::string text;
    {
        DeviceLock lock(m_deviceMutex);
        SetParameters({kDateTime});
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!Run(&CDevice::GetDevicePropValue) || m_device->GetReadData(&data, &size) != 0 || size < 1)
            return;
        // The first byte gives the number of characters, two bytes each, and is limited to what
        // was received. With a count of 16, 33 bytes allow all 16 characters, but 21 bytes allow
        // only 10, so the decoder does not read past the data.
        const size_t units = std::min<size_t>(data[0], (size - 1) / 2);
        text = KavexMtp::DecodeUtf16Le(data + 1, units);
    }
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->cameraDidGetDateTime(this, text);
}

void KXMtpCamera::SetDateTime() {
    // The clock is set at a whole second of the computer's time: the local
    // time is read until its millisecond field wraps, at most two seconds on.
    // Each reading is a millisecond apart, not only those equal to the start,
    // so that the wait does not spin a core for up to a second.
    const KavexMtp::SystemTime start = KavexMtp::LocalSystemTime();
    KavexMtp::SystemTime time = KavexMtp::LocalSystemTime();
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        time = KavexMtp::LocalSystemTime();
        // From 10.400 the wait ends at the first reading in second 11 whose milliseconds are 400
        // or less. From 10.000 only a reading of exactly 0 ms would do, which the sleeps can miss;
        // the seconds test then ends the wait at 12.
        if (time.wMilliseconds <= start.wMilliseconds || time.wSecond >= start.wSecond + 2) break;
    }
    // The model code comes from UpdateDevice. The prefixes choose the standard date property;
    // other codes, an empty one included, take the legacy command.
    if (modelCodeStartsWith(m_modelCode, "VR4") || modelCodeStartsWith(m_modelCode, "VR5") || modelCodeStartsWith(m_modelCode, "V18.01") ||
        modelCodeStartsWith(m_modelCode, "VR6"))
        SetDateTimeProperty(time);
    else
        SetDateTimeLegacy(time);
}

KXReturnCode KXMtpCamera::SetDateTimeProperty(const KavexMtp::SystemTime& time) {
    if (!m_device) return mtpCode(kMtpNoDeviceManager);
    // A PTP string: a count byte of the characters (without the terminating zero),
    // the UTF-16 characters, a 16-bit zero. 33 bytes for a four-digit year.
    const std::string text = KavexMtp::FormatMtpDateTime(time);
    std::vector<uint8_t> value{static_cast<uint8_t>(text.size())};
    for (char c : text) {
        // Each character becomes a little-endian 16-bit unit with a zero high byte, so '2' is sent
        // as 32 00. This holds because the formatted date is plain ASCII.
        value.push_back(static_cast<uint8_t>(c));
        value.push_back(0);
    }
    value.push_back(0);
    value.push_back(0);
    DeviceLock lock(m_deviceMutex);
    SetParameters({kDateTime});
    m_device->SetWriteDataSize(value.size());
    // The device is given a pointer into the local vector, so the vector must stay alive and
    // unchanged until the operation has run.
    m_device->SetWriteData(value.data());
    HRESULT hr = 0;
    int32_t de = 0;
    uint32_t rc = 0;
    const bool ok = Run(&CDevice::SetDevicePropValue, &hr, &de, &rc);
    // Done on success and failure alike, so that the device keeps no pointer to a vector that is
    // about to be destroyed.
    m_device->SetWriteData(nullptr);
    m_device->SetWriteDataSize(0);
    if (ok) return nullptr;
    KX_LOG_ERROR("SetDevicePropValue failed: return code = %d, driver return code = %d camera return code = %d\n", hr,
                 de, static_cast<int>(rc));
    return mtpCode(kMtpSetClockFailed);
}

KXReturnCode KXMtpCamera::SetDateTimeLegacy(const KavexMtp::SystemTime& time) {
    if (!m_device) return mtpCode(kMtpNoDeviceManager);
    // Six binary bytes, not text. The year is sent as its distance from 2000, so 2024 becomes 24,
    // and one byte reaches as far as 2255.
    uint8_t value[6] = {static_cast<uint8_t>(time.wYear - 2000), static_cast<uint8_t>(time.wMonth),
                        static_cast<uint8_t>(time.wDay),         static_cast<uint8_t>(time.wHour),
                        static_cast<uint8_t>(time.wMinute),      static_cast<uint8_t>(time.wSecond)};
    DeviceLock lock(m_deviceMutex);
    m_device->SetParameter(0, 0x544D);
    m_device->SetParameter(1, sizeof value);
    m_device->SetWriteDataSize(sizeof value);
    m_device->SetWriteData(value);
    HRESULT hr = 0;
    int32_t de = 0;
    uint32_t rc = 0;
    const bool ok = Run(&CDevice::CCL_Write, &hr, &de, &rc);
    // The array lives on this function's stack, so the pointer is withdrawn before any return.
    m_device->SetWriteData(nullptr);
    m_device->SetWriteDataSize(0);
    if (ok) return nullptr;
    // SetDateTime drops the result: this line is the only trace of a clock
    // set that failed, as SetDateTimeProperty's line is for newer models.
    KX_LOG_ERROR("CCL_Write failed: return code = %d, driver return code = %d camera return code = %d\n", hr, de,
                 static_cast<int>(rc));
    return mtpCode(kMtpSetClockFailed);
}

// ---- information -----------------------------------------------------------------

void KXMtpCamera::LoadBatteryLevel() {
    if (!m_device) return;
    float level = 0;
    {
        DeviceLock lock(m_deviceMutex);
        SetParameters({kBatteryLevel});
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        // A failed or empty read ends without a callback, so no battery level is made up for it.
        if (!Run(&CDevice::GetDevicePropValue) || m_device->GetReadData(&data, &size) != 0 || size < 1)
            return;
        // The camera's single byte becomes a fraction: 75 is reported as 0.75.
        level = static_cast<float>(data[0]) * 0.01f;
    }
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->cameraDidGetBatteryLevel(this, level);
}

void KXMtpCamera::LoadStorageInfo() {
    if (!m_device) {
        KX_LOG_ERROR("Device ptr is null.\n");
        return;
    }
    KXCameraStorageInfo info;
    {
        // Covers the refresh and the reading of its record, so that no other thread's request can
        // change the figures in between. They are copied out, and the delegate is called after the
        // lock is gone.
        DeviceLock lock(m_deviceMutex);
        const KXReturnCode result = RefreshStorageInfo();
        if (isFailure(result)) {
            KX_LOG_ERROR("Unable to get device storage info (%d)\n", result->GetCode());
            return;
        }
        info.MaxCapacity = m_device->Operations().storageInfo().MaxCapacity;
        info.FreeSpaceInBytes = m_device->Operations().storageInfo().FreeSpaceInBytes;
    }
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidLoadStorageInfo(this, info);
}

// Answers from the values UpdateDevice stored, without a request to the camera. If no device was
// found, version and serial number are empty.
void KXMtpCamera::LoadDeviceInfo() {
    KXCameraDeviceInfo info;
    info.Model = GetModelName();
    info.DeviceVersion = GetFirmwareVersion();
    info.SerialNumber = GetSerialNumber();
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidLoadDeviceInfo(this, info);
}

void KXMtpCamera::LoadFileCount() {
    uint32_t count = 0;
    // On failure nothing is reported: a count of 0 would look like an empty camera.
    if (isFailure(ReadObjectCount(&count))) return;
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidLoadFileCount(this, count);
}

std::string KXMtpCamera::GetSerialNumber() const {
    if (!m_device) {
        KX_LOG_ERROR("Device ptr is null.\n");
        return {};
    }
    // This is the copy RefreshDeviceInfo kept, so no request is made.
    return m_serialNumber;
}

std::string KXMtpCamera::GetFirmwareVersion() const {
    if (!m_device) {
        KX_LOG_ERROR("Device ptr is null.\n");
        return {};
    }
    return m_modelCode + "." + m_firmwareVersion;
}

// ---- analytics -------------------------------------------------------------------

void KXMtpCamera::LoadAnalyticsInfo() {
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        return;
    }
    // Stays 0 when the request fails; the delegate is called in either case.
    uint32_t size = 0;
    {
        DeviceLock lock(m_deviceMutex);
        SetParameters({kAnalyticsInfoSize});
        HRESULT hr = 0;
        Run(&CDevice::GetAnalyticsInfo, &hr);
        if (hr == 0) size = m_device->Operations().analyticsInfo().FileSize;
    }
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidLoadAnalyticsInfo(this, size);
}

void KXMtpCamera::LoadAnalytics(uint32_t) {
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        return;
    }
    DeviceLock lock(m_deviceMutex);  // the data stays the device's until its next read
    // The length comes from the record of the last LoadAnalyticsInfo, so that method has to run
    // first. The argument passed to this method is not used.
    SetParameters({m_device->Operations().analyticsInfo().FileSize});
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // Only a read the device answered with success is reported: a refused one
    // has HRESULT 0 and no data, and reporting it would make the bus client
    // clear the camera's analytics unread.
    if (!Run(&CDevice::GetAnalytics) || m_device->GetReadData(&data, &size) != 0) {
        KX_LOG_ERROR("Failed to retireve camera analytics.\n");
        return;
    }
    // Called with the mutex held, because the data still belongs to the device. The pointer is
    // good only for the duration of the call; a delegate that needs the bytes later must copy
    // them.
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidLoadAnalytics(this, data, size);
}

void KXMtpCamera::ClearAnalytics() {
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        return;
    }
    // No delegate is told the outcome of clearing.
    DeviceLock lock(m_deviceMutex);
    SetParameters({kAnalyticsInfoSize});
    HRESULT hr = 0;
    Run(&CDevice::ClearAnalytics, &hr);
    if (hr != 0) KX_LOG_ERROR("Failed to clear camera analytics.\n");
}

// ---- card lock -------------------------------------------------------------------

void KXMtpCamera::UnlockCard() {
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        return;
    }
    bool ok = false;
    {
        DeviceLock lock(m_deviceMutex);
        // The delegate hears only of a success, and only after the lock is released; a failure is
        // just logged.
        ok = Run(&CDevice::Unlock);
    }
    if (!ok) {
        KX_LOG_ERROR("Unable to unlock card.\n");
        return;
    }
    if (IKXCameraDelegate* delegate = m_cameraDelegate) delegate->CameraDidUnlockCard(this);
}

void KXMtpCamera::LockCard() {
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        return;
    }
    DeviceLock lock(m_deviceMutex);
    // Unlike unlocking, locking has no callback in either case.
    if (!Run(&CDevice::Lock)) KX_LOG_ERROR("Failed to lock card.\n");
}

// ---- firmware --------------------------------------------------------------------

void KXMtpCamera::CreateFirmwareUpdateFolder() {
    // With a delegate set, each path gives exactly one answer, the new folder's handle or a
    // failure. This includes the path without a device.
    IKXCameraDelegate* delegate = m_cameraDelegate;
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        if (delegate) delegate->CameraDidSendObjectInfoHandleFailed(this);
        return;
    }
    uint32_t folder = 0;
    bool ok = false;
    {
        DeviceLock lock(m_deviceMutex);
        m_device->SetLocalFilePath("UPDATE");
        // Zero for both storage and parent leaves the place of the new folder to the camera.
        m_device->SetParameter(0, 0);
        m_device->SetParameter(1, 0);
        HRESULT hr = 0;
        int32_t de = 0;
        uint32_t rc = 0;
        ok = Run(&CDevice::SendObjectInfo, &hr, &de, &rc);
        // A PTP camera answers this request with storage, parent and new handle, so index 2 is the
        // folder just created. It is read under the same lock, before another request can replace
        // the response.
        if (ok)
            m_device->GetResponseParameter(2, &folder);
        else
            KX_LOG_ERROR("SendObjectInfo failed while creating firmware update folder: return code = %d, driver "
                         "return = %d camera return = %d\n",
                         hr, de, static_cast<int>(rc));
    }
    if (!delegate) return;
    if (ok)
        delegate->CameraDidSendObjectInfoHandle(this, folder);
    else
        delegate->CameraDidSendObjectInfoHandleFailed(this);
}

void KXMtpCamera::SendObjectInfo(uint32_t parentHandle, uint32_t, std::string localPath) {
    IKXCameraDelegate* delegate = m_cameraDelegate;
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        if (delegate) delegate->CameraDidSendObjectInfoHandleFailed(this);
        return;
    }
    bool ok = false;
    try {
        DeviceLock lock(m_deviceMutex);
        m_device->SetLocalFilePath(localPath);
        // The result is not needed: the id is placed in parameter 0 before the storage figures are
        // requested, so it is there even if that request fails.
        RefreshStorageInfo();  // leaves the storage id in parameter 1
        m_device->SetParameter(1, parentHandle);
        HRESULT hr = 0;
        int32_t de = 0;
        uint32_t rc = 0;
        ok = Run(&CDevice::SendObjectInfo, &hr, &de, &rc);
        if (!ok)
            KX_LOG_ERROR("SendObjectInfo failed for file %s: return code = %d, driver return = %d camera return = %d\n",
                         localPath.c_str(), hr, de, static_cast<int>(rc));
    } catch (const KavexMtp::CException& e) {
        KX_LOG_ERROR("SendObjectInfo exception %s\n", e.Message().c_str());
        ok = false;
    }
    if (!delegate) return;
    // The delegate gets back the parent handle that was passed in, not a handle for the new file.
    if (ok)
        delegate->CameraDidSendObjectInfoHandle(this, parentHandle);
    else
        delegate->CameraDidSendObjectInfoHandleFailed(this);
}

// Sends the file that the preceding SendObjectInfo announced, so the two must run in that order
// with no other announcement between them. The buffer and length arguments are not used.
void KXMtpCamera::SendObject(const uint8_t*, uint32_t) {
    IKXCameraDelegate* delegate = m_cameraDelegate;
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        if (delegate) delegate->CameraDidSendObjectFailed(this);
        return;
    }
    bool ok = false;
    {
        DeviceLock lock(m_deviceMutex);
        HRESULT hr = 0;
        int32_t de = 0;
        uint32_t rc = 0;
        // The announced file streams from disk; it is never held whole in memory.
        ok = Run(&CDevice::SendObject, &hr, &de, &rc);
        if (!ok)
            KX_LOG_ERROR("SendObject failed: return code = %d, driver return = %d camera return = %d\n", hr, de,
                         static_cast<int>(rc));
    }
    if (!delegate) return;
    if (ok)
        delegate->CameraDidSendObject(this);
    else
        delegate->CameraDidSendObjectFailed(this);
}

void KXMtpCamera::Reboot() {
    if (!m_device) {
        KX_LOG_ERROR("Failed to obtain MTP device pointer.\n");
        return;
    }
    DeviceLock lock(m_deviceMutex);
    // Only an exception is logged. The result of Run is dropped, and no delegate is called.
    try {
        SetParameters({});
        Run(&CDevice::Reboot);
    } catch (const KavexMtp::CException& e) {
        KX_LOG_ERROR("Camera reboot failed: %s.\n", e.Message().c_str());
    }
}

}  // namespace KavexDevice
