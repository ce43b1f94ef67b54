#pragma once
// One camera reached over PTP/MTP: the session on its still-image interface, its
// content tree, copies of objects into local files, uploads and deletes, and the
// state the MTP operations work on (DeviceOperations).
//
// Content ids: "DEVICE" is the root; its children are the storages "s%X" (the
// storage id in hex, "s10001"); below them the objects "o%X" of the object
// handle. Object records grow as EnumerateChildren visits objects (one per
// object, in visiting order); an index into them names an object to the camera.
//
// Not thread-safe: the MTP camera serialises every use with its device mutex.
// Only the cancel flags may be set from another thread.
#include <atomic>
#include <mutex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk-core/gcore/thread.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operations.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/text_routines.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/usb_device_source.h"

namespace KavexMtp {

// A copy found its target name taken (HRESULT_FROM_WIN32(ERROR_FILE_EXISTS)).
constexpr HRESULT E_FILE_EXISTS = static_cast<HRESULT>(0x80070050);

enum class ObjectKind { Device, Storage, Folder, File };

struct ObjectRecord {
    std::string objectId;
    std::string name;
    std::string originalFileName;  // the camera's file name (empty for the device and storages)
    std::string parentId;
    ObjectKind kind = ObjectKind::File;
    uint16_t format = 0;  // PTP ObjectFormat; 0x3001 for a folder
    uint64_t size = 0;    // 0xFFFFFFFF: 4 GiB or more, exact size unknown
    SystemTime dateCreated;
    uint32_t storageId = 0;
    uint32_t handle = 0;  // 0 for the device and storages
};

// What the device tells the camera that drives it, on the calling thread: the
// MTP camera answers with its AddMediaItem and ReportTransferProgress. The MTP
// layer sits below the camera library and knows it only through this seam.
class IDeviceClient {
public:
    virtual ~IDeviceClient() = default;
    // A new object record at index (parents come before their children).
    virtual void OnObjectRecorded(int32_t recordIndex) = 0;
    // Bytes of the current copy written to the local file since the last call.
    virtual void OnTransferProgress(uint64_t bytes) = 0;
};

using UploadProgress = void (*)(uint64_t bytesWritten, void* context);
using UploadCancelled = void (*)(void* context);

class IDevice {
public:
    virtual std::string GetFriendlyName() const = 0;
    virtual std::string GetDeviceId() const = 0;
    // DeviceInfo's DeviceVersion; asked once, then kept.
    virtual std::string GetFirmwareVersion() = 0;
    virtual HRESULT SetParameter(uint32_t index, uint32_t value) = 0;
    virtual HRESULT GetResponseParameter(uint32_t index, uint32_t* value) = 0;
    virtual void SetWriteDataSize(uint64_t size) = 0;
    virtual void SetWriteData(const uint8_t* data) = 0;
    virtual void SetLocalFilePath(const std::string& path) = 0;
    virtual HRESULT GetReadData(const uint8_t** data, uint32_t* length) = 0;
    virtual HRESULT ExecuteCommand(uint32_t opcode, int32_t* driverError, uint32_t* responseCode) = 0;
    virtual size_t GetObjectHandleCount() = 0;
    virtual HRESULT GetObjectHandle(size_t index, uint32_t* handle) = 0;
    // Empty when GetObjectInfo fails.
    virtual std::string GetObjectFileName(uint32_t handle) = 0;
    // Camera events are not used: a registration only drains and drops them.
    virtual HRESULT RegisterForEvents() = 0;
    virtual HRESULT UnregisterForEvents() = 0;
    // The MTP log's lines since the last call, each ending in a line feed.
    virtual std::string GetLogText() = 0;
    virtual std::string GetOperationReport(uint32_t opcode) = 0;
    virtual uint32_t GetTotalDuration() = 0;
    virtual HRESULT GetStorageObjectId(std::string* id) = 0;
    // On failure *newId is left as it was.
    virtual HRESULT CreateFolder(const std::string& name, const std::string& parentId, std::string* newId) = 0;
    // S_FALSE when cancelled (through SetUploadCancel): cancelled(context) ran.
    virtual HRESULT UploadFile(const std::string& parentId, const std::string& localPath, UploadProgress progress,
                               UploadCancelled cancelled, void* context) = 0;
    virtual ~IDevice() = default;
    // DateCreated of the object's ObjectInfo ("YYYYMMDDThhmmss"); empty on failure.
    virtual std::string GetObjectCaptureDate(uint32_t handle) = 0;
};

class CDevice : public IDevice {
public:
    // Opens and claims the device's still-image interface through source and
    // opens a session; throws CException when either fails.
    CDevice(const UsbDeviceEntry& device, UsbDeviceSource& source, const TransportTimeouts& timeouts = {});
    // The same over a pipe already open.
    CDevice(std::string deviceId, std::unique_ptr<BulkPipe> pipe, const TransportTimeouts& timeouts = {});
    // Closes the session, then the pipe.
    ~CDevice() override;
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;

    std::string GetFriendlyName() const override { return m_friendlyName; }
    void SetFriendlyName(std::string name) { m_friendlyName = std::move(name); }
    std::string GetDeviceId() const override { return m_deviceId; }
    std::string GetFirmwareVersion() override;
    HRESULT SetParameter(uint32_t index, uint32_t value) override { return m_ops.SetParameter(index, value); }
    HRESULT GetResponseParameter(uint32_t index, uint32_t* value) override {
        return m_ops.GetResponseParameter(index, value);
    }
    void SetWriteDataSize(uint64_t size) override { m_ops.SetWriteDataSize(size); }
    void SetWriteData(const uint8_t* data) override { m_ops.SetWriteData(data); }
    void SetLocalFilePath(const std::string& path) override { m_ops.SetLocalFilePath(path); }
    HRESULT GetReadData(const uint8_t** data, uint32_t* length) override { return m_ops.GetReadData(data, length); }
    HRESULT ExecuteCommand(uint32_t opcode, int32_t* driverError, uint32_t* responseCode) override {
        return m_ops.ExecuteCommand(opcode, driverError, responseCode);
    }
    size_t GetObjectHandleCount() override { return m_ops.GetObjectHandleCount(); }
    HRESULT GetObjectHandle(size_t index, uint32_t* handle) override { return m_ops.GetObjectHandle(index, handle); }
    std::string GetObjectFileName(uint32_t handle) override;
    HRESULT RegisterForEvents() override;
    HRESULT UnregisterForEvents() override;
    std::string GetLogText() override;
    std::string GetOperationReport(uint32_t opcode) override;
    uint32_t GetTotalDuration() override { return m_ops.GetTotalDuration(); }
    HRESULT GetStorageObjectId(std::string* id) override;
    HRESULT CreateFolder(const std::string& name, const std::string& parentId, std::string* newId) override;
    HRESULT UploadFile(const std::string& parentId, const std::string& localPath, UploadProgress progress,
                       UploadCancelled cancelled, void* context) override;
    std::string GetObjectCaptureDate(uint32_t handle) override;

    // One method per MTP operation (the table in operations.cpp); each stores
    // its result as the status of the operations and returns it.
    HRESULT GetDeviceInfo(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1001, de, rc); }
    HRESULT OpenSession(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1002, de, rc); }
    HRESULT CloseSession(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1003, de, rc); }
    HRESULT GetStorageIds(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1004, de, rc); }
    HRESULT GetStorageInfo(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1005, de, rc); }
    HRESULT GetNumObjects(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1006, de, rc); }
    HRESULT GetObjectHandles(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1007, de, rc); }
    HRESULT GetObjectInfo(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1008, de, rc); }
    HRESULT GetObject(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1009, de, rc); }
    HRESULT GetThumb(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x100A, de, rc); }
    HRESULT DeleteObject(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x100B, de, rc); }
    HRESULT SendObjectInfo(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x100C, de, rc); }
    HRESULT SendObject(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x100D, de, rc); }
    // The local file as SendObject's data (DeviceOperations::LoadDataFile).
    HRESULT LoadDataFile() { return m_ops.LoadDataFile(); }
    HRESULT FormatStore(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x100F, de, rc); }
    HRESULT ResetDevice(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1010, de, rc); }
    HRESULT SelfTest(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1011, de, rc); }
    HRESULT SetObjectProtection(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1012, de, rc); }
    HRESULT PowerDown(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1013, de, rc); }
    HRESULT GetDevicePropDesc(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1014, de, rc); }
    HRESULT GetDevicePropValue(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1015, de, rc); }
    HRESULT SetDevicePropValue(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1016, de, rc); }
    HRESULT MoveObject(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x1019, de, rc); }
    HRESULT CopyObject(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x101A, de, rc); }
    HRESULT GetPartialObject(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x101B, de, rc); }
    HRESULT CCL_Write(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9000, de, rc); }
    HRESULT CCL_Read(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9001, de, rc); }
    HRESULT Unlock(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9002, de, rc); }
    HRESULT Lock(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9003, de, rc); }
    HRESULT GetAnalyticsInfo(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9004, de, rc); }
    HRESULT GetAnalytics(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9005, de, rc); }
    HRESULT ResetUserPrefs(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9006, de, rc); }
    HRESULT KxControlSet(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9007, de, rc); }
    HRESULT KxControlGet(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9008, de, rc); }
    HRESULT Reboot(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9009, de, rc); }
    HRESULT ClearAnalytics(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x900A, de, rc); }
    HRESULT GetObjectPropsSupported(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9801, de, rc); }
    HRESULT GetObjectPropDesc(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9802, de, rc); }
    HRESULT GetObjectPropValue(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9803, de, rc); }
    HRESULT GetObjectPropList(int32_t* de, uint32_t* rc) { return m_ops.RunOperation(0x9805, de, rc); }

    // The operations' state and the records they fill (device, storage, object, analytics information).
    DeviceOperations& Operations() { return m_ops; }

    // The device's content is its open session: E_POINTER without one, else 0.
    HRESULT EnsureContent();
    // Lists the next batch of at most 100 children of folderId into ids. The
    // first call for a folder (ids empty) records the folder object itself and
    // tells the client. *done is set once the last batch is out.
    HRESULT EnumerateChildren(const std::string& folderId, std::vector<std::string>& ids, bool* done,
                              IDeviceClient* client);
    HRESULT ReadObjectProperties(const std::string& objectId, ObjectRecord* record);
    // Copies the object into a new file at destination through the no-replace
    // writer: an existing file is never touched (HRESULT_FROM_WIN32 of
    // ERROR_FILE_EXISTS), and a failed or cancelled copy (E_CANCELLED) leaves no
    // file. The client hears of every chunk written.
    HRESULT TransferObjectToFile(const std::string& objectId, const std::string& destination, IDeviceClient* client);
    // Unlocks the card, then deletes the object (never a storage or the device).
    HRESULT DeleteContentObject(const std::string& objectId);
    // S_FALSE (no children) or S_OK.
    HRESULT IsFolderEmpty(const std::string& folderId, bool* hasChildren);

    // -1 when there are no records.
    int32_t GetObjectRecordCount() const;
    // 1 when there are no records, E_INVALIDARG for an index out of range.
    HRESULT GetObjectRecord(int32_t index, ObjectRecord* record) const;
    HRESULT GetObjectRecordId(int32_t index, std::string* id) const;
    // Forgets the records (a new walk of the tree starts from none).
    void ClearObjectRecords() { m_records.clear(); }

    // Both flags may be set from any thread, under the cancel lock.
    void SetDownloadCancel(bool cancel) {
        gcore::AutoLock noPublishNow(m_cancelLock);
        m_downloadCancel.store(cancel);
    }
    void SetUploadCancel(bool cancel) {
        gcore::AutoLock hold(m_cancelLock);
        m_uploadCancel.store(cancel);
    }

    HRESULT status() const { return m_ops.status(); }

private:
    void openSession();
    // EnsureContent with its failure logged.
    HRESULT needContent();
    // The operation ran and the camera answered OK; otherwise logs the text
    // with the codes and gives a failure HRESULT (E_FAIL for a refusal).
    HRESULT succeeded(HRESULT hr, int32_t driverError, uint32_t responseCode, const char* what);
    HRESULT listChildren(const ObjectRecord& folder, std::vector<std::string>* children);
    HRESULT readObjectInfo(uint32_t handle);
    // The object's ObjectSize property; 0 when the camera does not give it.
    uint64_t readObjectSize64(uint32_t handle);
    // SendObjectInfo into a storage's root or a folder, of what announce sets up.
    HRESULT sendObjectInfoTo(const std::string& parentId, const std::function<void()>& announce, const char* failure);
    HRESULT setStatus(HRESULT hr) const { return m_ops.setStatus(hr); }

    std::atomic<bool> m_downloadCancel{false};
    std::atomic<bool> m_uploadCancel{false};
    // Guards both flags; the download's commit holds it too, so that a cancel
    // that returned saw the copy in flight published or never.
    gcore::Mutex m_cancelLock;
    std::string m_friendlyName;
    std::string m_deviceId;
    std::string m_firmwareVersion;
    std::unique_ptr<BulkPipe> m_pipe;
    std::unique_ptr<PtpTransport> m_transport;
    DeviceOperations m_ops;
    bool m_sessionOpen = false;
    bool m_eventsRegistered = false;
    std::vector<ObjectRecord> m_records;
    // The listing in progress: its folder and the children not yet handed out.
    std::string m_listedFolder;
    std::vector<std::string> m_pendingChildren;
    size_t m_nextChild = 0;
};

// "o%X" / "s%X" texts of content ids, and their reading back; false for "DEVICE",
// a malformed id, or a handle of 0 or 0xFFFFFFFF (which name no single object).
std::string ObjectIdOf(uint32_t handle);
std::string StorageIdOf(uint32_t storage);
bool ParseObjectId(const std::string& id, uint32_t* handle);
bool ParseStorageId(const std::string& id, uint32_t* storage);

}  // namespace KavexMtp
