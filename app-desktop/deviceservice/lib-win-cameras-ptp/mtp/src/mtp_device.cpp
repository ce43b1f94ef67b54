/*
 * Runs one PTP camera over a bulk pipe: it opens a session, lists and describes objects, copies
 * files in both directions, and creates folders and deletes objects. A typical method sets
 * parameters on m_ops, runs an operation and has succeeded() judge the result, the driver error
 * and the response code together. The read buffer in m_ops is shared by the operations, so its
 * content counts only after a success and until the next operation. Callers name things by text
 * ids: "DEVICE", "s" with a storage number in hex, or "o" with an object handle in hex.
 * EnumerateChildren keeps its place in a folder between calls.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operation_report.h"
#include "sdk-core/platform/no_replace_writer.h"

namespace KavexMtp {

namespace {

// One value with several uses below: all storages or the root as parameters of GetObjectHandles,
// the root as a parent, and a size too large for 32 bits in ObjectCompressedSize.
constexpr uint32_t kAllHandles = 0xFFFFFFFF;
// The PTP format code of an association, which is treated as a folder here.
constexpr uint16_t kAssociation = 0x3001;
constexpr uint32_t kObjectSizeProperty = 0xDC04;  // ObjectSize, a UINT64
constexpr uint16_t kSessionAlreadyOpen = 0x201E;
// A batch with fewer ids than this also marks the end of a listing in EnumerateChildren.
constexpr size_t kChildBatch = 100;
constexpr uint32_t kSessionId = 1;

CLogger& deviceLog() { return *CLogger::GetInstance(); }

std::string hex4(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Takes the prefix and one to eight hex digits in either case, which is as much as 32 bits hold.
// *value is written only on success.
bool parseHexId(const std::string& id, char prefix, uint32_t* value) {
    if (id.size() < 2 || id.size() > 9 || id[0] != prefix) return false;
    uint32_t v = 0;
    for (size_t i = 1; i < id.size(); ++i) {
        const char c = id[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        // Each digit moves the earlier ones up by four bits: "o1F" goes from 0 to 1 to 0x1F.
        v = (v << 4) | static_cast<uint32_t>(digit);
    }
    *value = v;
    return true;
}

// A 32-bit count and that many 32-bit values, every read bounded by the data.
HRESULT readArray(const uint8_t* data, uint32_t size, std::vector<uint32_t>* out) {
    try {
        uint32_t pos = 0;
        const uint32_t count = ReadUInt32(data, pos, size);
        // Comparing with the bytes left divided by 4 avoids an overflow: count * 4 would wrap to 4
        // for 0x40000001. In 12 bytes 8 remain after the count, so a count of 2 passes and 3 is
        // refused.
        if (count > (size - pos) / 4) throw CException(E_FAIL, "Array count runs past its data.");
        for (uint32_t i = 0; i < count; ++i) out->push_back(ReadUInt32(data, pos, size));
    } catch (const CException& e) {
        deviceLog().Log(e.Message(), e.Code());
        return e.Code();
    }
    return S_OK;
}

// Exists and Cancelled keep codes of their own so that callers can tell them from a disk error. A
// wrong size is put down to the camera, whose announced size the data did not match.
HRESULT fromWriteResult(const WriteFileResult& result) {
    switch (result.error) {
        case WriteFileError::None: return S_OK;
        case WriteFileError::Exists: return E_FILE_EXISTS;
        case WriteFileError::Cancelled: return E_CANCELLED;
        case WriteFileError::SizeMismatch: return E_DEVICE_IO;
        default: return E_FAIL;
    }
}

}  // namespace

// Upper-case hex without padding: handle 0x1A gives "o1A". ParseObjectId is the way back.
std::string ObjectIdOf(uint32_t handle) {
    char text[16];
    std::snprintf(text, sizeof text, "o%X", handle);
    return text;
}

std::string StorageIdOf(uint32_t storage) {
    char text[16];
    std::snprintf(text, sizeof text, "s%X", storage);
    return text;
}

// Refuses "o0" and "oFFFFFFFF" as well, because PTP gives these two values special meanings and
// they name no single object. *handle keeps its value on failure.
bool ParseObjectId(const std::string& id, uint32_t* handle) {
    uint32_t v = 0;
    if (!parseHexId(id, 'o', &v) || v == 0 || v == kAllHandles) return false;
    *handle = v;
    return true;
}

bool ParseStorageId(const std::string& id, uint32_t* storage) {
    uint32_t v = 0;
    if (!parseHexId(id, 's', &v) || v == 0 || v == kAllHandles) return false;
    *storage = v;
    return true;
}

// Throws CException when the camera cannot be opened or refuses a session, so an object that
// exists has had its session opened.
CDevice::CDevice(const UsbDeviceEntry& device, UsbDeviceSource& source, const TransportTimeouts& timeouts)
    : m_friendlyName(device.product), m_deviceId(device.id) {
    std::string why;
    const HRESULT hr = source.Open(device, &m_pipe, &why);
    // A source that reports success but hands over no pipe counts as E_FAIL.
    if (hr < 0 || !m_pipe) throw CException(hr < 0 ? hr : E_FAIL, "Unable to open the camera. " + why);
    // The transport is built on the pipe and m_ops works through the transport, so both must be in
    // place before openSession sends the first operation.
    m_transport = std::make_unique<PtpTransport>(*m_pipe, timeouts);
    m_ops.SetTransport(m_transport.get());
    openSession();
}

// Takes over a pipe that is already open, and throws E_POINTER for a null one.
CDevice::CDevice(std::string deviceId, std::unique_ptr<BulkPipe> pipe, const TransportTimeouts& timeouts)
    : m_deviceId(std::move(deviceId)), m_pipe(std::move(pipe)) {
    if (!m_pipe) throw CException(E_POINTER, "No pipe to the camera.");
    m_transport = std::make_unique<PtpTransport>(*m_pipe, timeouts);
    m_ops.SetTransport(m_transport.get());
    openSession();
}

CDevice::~CDevice() {
    if (m_sessionOpen) {
        int32_t de = 0;
        uint32_t rc = 0;
        // The codes are not looked at: a destructor has nobody to report a failure to.
        CloseSession(&de, &rc);
    }
    // Detaches m_ops before the members are destroyed, so it does not keep a pointer to a dead
    // transport.
    m_ops.SetTransport(nullptr);
}

void CDevice::openSession() {
    int32_t de = 0;
    uint32_t rc = 0;
    m_ops.SetParameter(0, kSessionId);
    HRESULT hr = OpenSession(&de, &rc);
    if (hr >= 0 && de == 0 && rc == kSessionAlreadyOpen) {
        // Left open by an earlier program: start a session of our own.
        CloseSession(&de, &rc);
        // The session id is set again because another operation has run since it was first set.
        m_ops.SetParameter(0, kSessionId);
        hr = OpenSession(&de, &rc);
    }
    if (hr < 0 || de != 0 || rc != kResponseOk) {
        const std::string text = "OpenSession failed: response " + hex4(rc);
        deviceLog().Log(text, hr < 0 ? hr : E_FAIL);
        throw CException(hr < 0 ? hr : E_FAIL, text);
    }
    m_sessionOpen = true;
}

// Success needs all three: a non-negative hr, no driver error and the response OK. Otherwise the
// first negative code wins, hr before driverError, and E_FAIL stands in when neither is negative.
// With hr 0, driver error 0 and response 0x2019 the caller gets E_FAIL, and 0x2019 appears only in
// the log.
HRESULT CDevice::succeeded(HRESULT hr, int32_t driverError, uint32_t responseCode, const char* what) {
    if (hr >= 0 && driverError == 0 && responseCode == kResponseOk) return S_OK;
    const HRESULT failure = hr < 0 ? hr : driverError < 0 ? driverError : E_FAIL;
    deviceLog().Log(std::string(what) + " (response " + hex4(responseCode) + ")", failure);
    return failure;
}

std::string CDevice::GetFirmwareVersion() {
    // The version is asked for once and then kept. After a failure it is still empty, so the next
    // call asks the camera again.
    if (!m_firmwareVersion.empty()) return m_firmwareVersion;
    int32_t de = 0;
    uint32_t rc = 0;
    const HRESULT hr = GetDeviceInfo(&de, &rc);
    if (setStatus(succeeded(hr, de, rc, "Unable to acquire the camera's firmware version.")) == S_OK)
        m_firmwareVersion = m_ops.deviceInfo().DeviceVersion;
    return m_firmwareVersion;
}

// A camera's refusal or a driver error counts as a failure too, logged with
// its codes: GetObjectInfo itself answers S_OK then, and the read buffer still
// holds what an earlier operation left, whose name or date would be taken for
// this object's.
HRESULT CDevice::readObjectInfo(uint32_t handle) {
    int32_t de = 0;
    uint32_t rc = 0;
    m_ops.SetParameter(0, handle);
    // The other parameters may still hold values set for an earlier operation, so they are zeroed.
    for (uint32_t i = 1; i < 5; ++i) m_ops.SetParameter(i, 0);
    const HRESULT hr = GetObjectInfo(&de, &rc);
    return succeeded(hr, de, rc, "GetObjectInfo failed.");
}

// Returns 0 when the size is unknown. ReadObjectProperties then keeps the 32-bit size, and
// TransferObjectToFile sets no expected size.
uint64_t CDevice::readObjectSize64(uint32_t handle) {
    int32_t de = 0;
    uint32_t rc = 0;
    HRESULT hr = m_ops.GetObjectPropValueOf(handle, kObjectSizeProperty, &de, &rc);
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    // The operation hands out no codes of its own: the phases keep the camera's answer.
    (void)rc;
    if (hr < 0 || de != 0 || m_ops.phases().responseCode != kResponseOk || m_ops.GetReadData(&data, &size) != S_OK ||
        size < 8) {
        deviceLog().Log("The camera gave no 64-bit size for object " + ObjectIdOf(handle) + ".");
        return 0;
    }
    uint64_t value = 0;
    // The value arrives low byte first, so the loop starts at the last byte: 00 00 00 00 01 00 00
    // 00 gives 0x100000000, which is 4 GiB.
    for (int i = 7; i >= 0; --i) value = value << 8 | data[i];
    return value;
}

// An empty result may be a failure or an empty name; the status set here tells them apart.
std::string CDevice::GetObjectFileName(uint32_t handle) {
    return setStatus(readObjectInfo(handle)) == S_OK ? m_ops.objectInfo().Filename : std::string();
}

std::string CDevice::GetObjectCaptureDate(uint32_t handle) {
    return setStatus(readObjectInfo(handle)) == S_OK ? m_ops.objectInfo().DateCreated : std::string();
}

HRESULT CDevice::RegisterForEvents() {
    if (!m_transport) return setStatus(E_POINTER);
    // A repeated call reads nothing and leaves the status as it was.
    if (m_eventsRegistered) return S_OK;
    // Nothing here acts on camera events: what is queued is read and dropped.
    uint8_t event[64];
    size_t got = 0;
    // At most 16 reads of 1 ms each keep this short even if the camera goes on sending. The first
    // answer other than Ok, a timeout included, ends it.
    for (int i = 0; i < 16; ++i)
        if (m_pipe->interruptIn(event, sizeof event, &got, std::chrono::milliseconds(1)) != PipeStatus::Ok) break;
    m_eventsRegistered = true;
    return setStatus(S_OK);
}

HRESULT CDevice::UnregisterForEvents() {
    if (!m_transport) return setStatus(E_POINTER);
    m_eventsRegistered = false;
    return setStatus(S_OK);
}

// Uses up the lines it returns. The log is the one the USB source writes to, so failures to open a
// camera can show up here too.
std::string CDevice::GetLogText() {
    std::string text;
    for (const std::string& line : deviceLog().TakeLines()) text += line + "\n";
    return text;
}

std::string CDevice::GetOperationReport(uint32_t opcode) { return OperationReport(&m_ops, opcode).Text(); }

// Records E_POINTER when there is no transport or session; on success the last status stays as it
// was.
HRESULT CDevice::EnsureContent() { return m_transport && m_sessionOpen ? S_OK : setStatus(E_POINTER); }

// The content operations' first step: the content, or its failure logged.
HRESULT CDevice::needContent() {
    const HRESULT hr = EnsureContent();
    if (hr != S_OK) deviceLog().Log("Unable to obtain IPortableDeviceContent instance.", hr);
    return hr;
}

HRESULT CDevice::GetStorageObjectId(std::string* id) {
    // S_OK is 0, so this returns on any other code.
    if (const HRESULT hr = needContent()) return hr;
    int32_t de = 0;
    uint32_t rc = 0;
    HRESULT hr = GetStorageIds(&de, &rc);
    hr = succeeded(hr, de, rc, "GetStorageIDs failed.");
    std::vector<uint32_t> storages;
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    m_ops.GetReadData(&data, &size);
    // After a failed operation the buffer may hold the data of an earlier one, so it is read only
    // on success.
    if (hr == S_OK) hr = readArray(data, size, &storages);
    if (hr == S_OK && storages.empty()) {
        deviceLog().Log("Unable to find object ID for storage card.", E_FAIL);
        hr = E_FAIL;
    }
    if (hr != S_OK) return setStatus(hr);
    if (storages.size() > 1) deviceLog().Log("Warning: multiple storage objects found.");
    *id = StorageIdOf(storages[0]);
    // In PTP the upper 16 bits of a storage id number the physical store and the lower 16 its
    // partition, so 0x10001 is the first partition of the first store. Another id only brings a
    // warning and is returned all the same.
    if (*id != "s10001") deviceLog().Log("Warning: unexpected storage object name: " + *id);
    return setStatus(S_OK);
}

// Appends the ids of the direct children: storages for the device, objects for a storage or a
// folder. The caller sets the status.
HRESULT CDevice::listChildren(const ObjectRecord& folder, std::vector<std::string>* children) {
    int32_t de = 0;
    uint32_t rc = 0;
    if (folder.kind == ObjectKind::Device) {
        HRESULT hr = GetStorageIds(&de, &rc);
        hr = succeeded(hr, de, rc, "GetStorageIDs failed.");
        if (hr != S_OK) return hr;
        std::vector<uint32_t> storages;
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        m_ops.GetReadData(&data, &size);
        hr = readArray(data, size, &storages);
        for (uint32_t s : storages) children->push_back(StorageIdOf(s));
        return hr;
    }
    const bool storage = folder.kind == ObjectKind::Storage;
    // A record without a storage id (0) is looked up across all storages.
    m_ops.SetParameter(0, folder.storageId ? folder.storageId : kAllHandles);
    // 0 means no filter by object format.
    m_ops.SetParameter(1, 0);
    // For PTP the parent 0xFFFFFFFF means objects in the root only, while 0 would bring in those
    // inside folders too.
    m_ops.SetParameter(2, storage ? kAllHandles : folder.handle);
    HRESULT hr = GetObjectHandles(&de, &rc);
    hr = succeeded(hr, de, rc, "GetObjectHandles failed.");
    if (hr != S_OK) return hr;
    for (uint32_t handle : m_ops.ObjectHandles()) children->push_back(ObjectIdOf(handle));
    return S_OK;
}

HRESULT CDevice::ReadObjectProperties(const std::string& objectId, ObjectRecord* record) {
    // Set before anything can fail, because EnumerateChildren stores the record even when its
    // properties could not be read.
    record->objectId = objectId;
    if (!m_transport) return setStatus(E_POINTER);
    uint32_t value = 0;
    if (objectId == "DEVICE") {
        record->kind = ObjectKind::Device;
        record->name = m_friendlyName;
        record->parentId.clear();
        return setStatus(S_OK);
    }
    if (ParseStorageId(objectId, &value)) {
        int32_t de = 0;
        uint32_t rc = 0;
        m_ops.SetParameter(0, value);
        HRESULT hr = GetStorageInfo(&de, &rc);
        hr = succeeded(hr, de, rc, "GetStorageInfo failed.");
        // These three come from the id alone, so they are filled in before a failure is returned.
        record->kind = ObjectKind::Storage;
        record->storageId = value;
        record->parentId = "DEVICE";
        if (hr != S_OK) return setStatus(hr);
        const StorageInfo& info = m_ops.storageInfo();
        // The volume identifier serves as the name of a storage without a description.
        record->name = info.StorageDescription.empty() ? info.VolumeIdentifier : info.StorageDescription;
        record->size = info.MaxCapacity;
        return setStatus(S_OK);
    }
    if (!ParseObjectId(objectId, &value)) {
        deviceLog().Log("Not a camera object id: " + objectId, E_INVALIDARG);
        return setStatus(E_INVALIDARG);
    }
    const HRESULT hr = readObjectInfo(value);
    if (hr != S_OK) return setStatus(hr);
    const ObjectInfo& info = m_ops.objectInfo();
    record->handle = value;
    record->storageId = info.StorageID;
    record->name = record->originalFileName = info.Filename;
    record->format = info.ObjectFormat;
    record->kind = info.ObjectFormat == kAssociation ? ObjectKind::Folder : ObjectKind::File;
    record->size = info.ObjectCompressedSize;
    // 0xFFFFFFFF says that the size does not fit into 32 bits. If the camera has no 64-bit size
    // either, record->size stays at 4294967295.
    if (info.ObjectCompressedSize == kAllHandles) {
        const uint64_t large = readObjectSize64(value);
        if (large) record->size = large;
    }
    // A parent of 0 or 0xFFFFFFFF means the root, so the storage becomes the parent: "s10001" for
    // storage 0x10001, but "o1A" for the parent 0x1A.
    record->parentId = info.ParentObject != 0 && info.ParentObject != kAllHandles ? ObjectIdOf(info.ParentObject)
                                                                                  : StorageIdOf(info.StorageID);
    SystemTime date;
    // The modification date is used only if the creation date cannot be parsed. With neither, the
    // record's date is left alone and the call still succeeds.
    if (ParseMtpDateTime(info.DateCreated, &date) || ParseMtpDateTime(info.DateModified, &date))
        record->dateCreated = date;
    return setStatus(S_OK);
}

// Appends the next batch of child ids to ids. The caller starts with an empty vector and passes
// the same vector and folder again until *done is true.
HRESULT CDevice::EnumerateChildren(const std::string& folderId, std::vector<std::string>& ids, bool* done,
                                   IDeviceClient* client) {
    *done = false;
    if (folderId.empty() || EnsureContent() != S_OK) return setStatus(E_POINTER);
    HRESULT status = S_OK;
    if (ids.empty() || m_listedFolder != folderId) {
        // The old listing is forgotten first and m_listedFolder is set again only once the new one
        // is complete, so after a failure the next call starts afresh.
        m_listedFolder.clear();
        m_pendingChildren.clear();
        m_nextChild = 0;
        ObjectRecord folder;
        status = ReadObjectProperties(folderId, &folder);
        // The folder is recorded at the start of a listing only, not for later batches. The client
        // gets its index, as GetObjectRecord takes it.
        if (ids.empty()) {
            m_records.push_back(folder);
            if (client) client->OnObjectRecorded(static_cast<int32_t>(m_records.size() - 1));
        }
        // A folder whose properties cannot be read cannot be listed here: its
        // kind, storage and handle, which the listing asks by, come from them.
        if (status < 0) return setStatus(status);
        // A file has no children: nothing is pending and *done is true on this call.
        if (folder.kind != ObjectKind::File) {
            const HRESULT hr = listChildren(folder, &m_pendingChildren);
            if (hr < 0) {
                m_pendingChildren.clear();
                deviceLog().Log("Unable to list the objects of " + folderId + ".", hr);
                return setStatus(hr);
            }
        }
        m_listedFolder = folderId;
    }
    // With 250 children three calls add 100, 100 and 50, and the third is done. With exactly 200
    // the third call adds none and is done.
    const size_t count = std::min(kChildBatch, m_pendingChildren.size() - m_nextChild);
    ids.insert(ids.end(), m_pendingChildren.begin() + static_cast<ptrdiff_t>(m_nextChild),
               m_pendingChildren.begin() + static_cast<ptrdiff_t>(m_nextChild + count));
    m_nextChild += count;
    *done = count < kChildBatch;
    return setStatus(status);
}

// Reads the object's data about itself first, then opens the destination, streams the object into
// it and commits last.
HRESULT CDevice::TransferObjectToFile(const std::string& objectId, const std::string& destination,
                                      IDeviceClient* client) {
    if (const HRESULT hr = needContent()) return hr;
    uint32_t handle = 0;
    if (!ParseObjectId(objectId, &handle)) {
        deviceLog().Log("Not a camera object id: " + objectId, E_INVALIDARG);
        return setStatus(E_INVALIDARG);
    }
    HRESULT hr = readObjectInfo(handle);
    if (hr != S_OK) return setStatus(hr);
    if (m_ops.objectInfo().ObjectFormat == kAssociation) {
        deviceLog().Log("A folder cannot be copied to a file: " + objectId, E_INVALIDARG);
        return setStatus(E_INVALIDARG);
    }
    NoReplaceWriteOptions options;
    // The flag and the lock belong to this device, so they outlive the writer, which is local to
    // the call.
    options.cancel = &m_downloadCancel;
    options.cancelLock = &m_cancelLock;
    // The copy keeps the camera's time of the file (the one its record is dated by).
    SystemTime date;
    const ObjectInfo& info = m_ops.objectInfo();
    // A date that cannot be turned into Unix seconds (-1) leaves the modification time unset; the
    // copy goes on without it.
    if (ParseMtpDateTime(info.DateCreated, &date) || ParseMtpDateTime(info.DateModified, &date))
        if (const int64_t seconds = UnixFromSystemTime(date); seconds != -1)
            options.modificationTime = timespec{static_cast<time_t>(seconds), 0};
    // A size of 4 GiB or more is not in ObjectInfo: the camera's 64-bit object size
    // property gives it; a camera without that property leaves it to the data phase.
    if (m_ops.objectInfo().ObjectCompressedSize != kAllHandles) {
        options.expectedSize = m_ops.objectInfo().ObjectCompressedSize;
    } else if (const uint64_t large = readObjectSize64(handle)) {
        options.expectedSize = large;
    }
    // Opening comes before GetObject, so a destination that already exists or cannot be created
    // fails before the camera sends the file.
    NoReplaceFileWriter writer(destination, options);
    WriteFileResult opened = writer.open();
    if (!opened.ok()) {
        hr = fromWriteResult(opened);
        deviceLog().Log("Unable to create the file: " + opened.message, hr);
        return setStatus(hr);
    }
    if (m_downloadCancel.load()) return setStatus(E_CANCELLED);

    // Receives the object piece by piece. Progress is told only after the write succeeded and
    // gives the size of the piece, not the sum so far.
    m_ops.SetReadSink([&](const uint8_t* data, size_t size) {
        if (!writer.write(data, size)) return false;
        if (client) client->OnTransferProgress(size);
        return true;
    });
    m_ops.SetParameter(0, handle);
    int32_t de = 0;
    uint32_t rc = 0;
    hr = GetObject(&de, &rc);
    // When the sink refuses data, GetObject fails as a consequence. The writer knows the cause, so
    // a full disk or a cancel is not reported as a camera error.
    if (hr < 0 && !writer.result().ok()) {
        hr = fromWriteResult(writer.result());
        deviceLog().Log("Unable to write the file: " + writer.result().message, hr);
    } else {
        hr = succeeded(hr, de, rc, "GetObject failed.");
    }
    if (hr != S_OK) return setStatus(hr);
    // Reached only after the camera confirmed the whole transfer. The commit can still fail, so
    // its result decides the status.
    const WriteFileResult written = writer.commit();
    hr = fromWriteResult(written);
    if (hr != S_OK) deviceLog().Log("Unable to finish the file: " + written.message, hr);
    return setStatus(hr);
}

HRESULT CDevice::DeleteContentObject(const std::string& objectId) {
    if (const HRESULT hr = needContent()) return hr;
    uint32_t handle = 0;
    // Refusing 0xFFFFFFFF in ParseObjectId matters most here: DeleteObject takes that handle to
    // mean every object.
    if (!ParseObjectId(objectId, &handle)) {
        deviceLog().Log("Only an object of the camera's card can be deleted: " + objectId, E_INVALIDARG);
        return setStatus(E_INVALIDARG);
    }
    int32_t de = 0;
    uint32_t rc = 0;
    HRESULT hr = Unlock(&de, &rc);
    // Only a negative result stops here; a response code from the camera does not, and leaves the
    // outcome to DeleteObject.
    if (hr < 0) {
        deviceLog().Log("Unlock command failed.", hr);
        return setStatus(hr);
    }
    m_ops.SetParameter(0, handle);
    m_ops.SetParameter(1, 0);
    hr = DeleteObject(&de, &rc);
    // Over this PTP layer a camera's refusal is a response code with a
    // non-negative result, which becomes E_FAIL: the code that succeeded()
    // appends to the text is then the only record of the reason.
    return setStatus(succeeded(hr, de, rc, "Failed to delete object."));
}

// Answers S_FALSE for an empty folder and S_OK for one with children. *hasChildren starts as true,
// so after a failure the folder does not pass for empty.
HRESULT CDevice::IsFolderEmpty(const std::string& folderId, bool* hasChildren) {
    *hasChildren = true;
    if (folderId.empty() || EnsureContent() != S_OK) return setStatus(E_POINTER);
    ObjectRecord folder;
    // The kind is taken from the form of the id without asking the camera, which saves an
    // operation.
    if (folderId == "DEVICE") {
        folder.kind = ObjectKind::Device;
    } else if (ParseStorageId(folderId, &folder.storageId)) {
        folder.kind = ObjectKind::Storage;
    } else if (ParseObjectId(folderId, &folder.handle)) {
        folder.kind = ObjectKind::Folder;
    } else {
        return setStatus(E_INVALIDARG);
    }
    std::vector<std::string> children;
    const HRESULT hr = listChildren(folder, &children);
    if (hr < 0) return setStatus(hr);
    *hasChildren = !children.empty();
    return setStatus(children.empty() ? S_FALSE : S_OK);
}

// Resolves the parent, lets announce prepare what is to be sent and sends the object info. It
// leaves the status to its callers.
HRESULT CDevice::sendObjectInfoTo(const std::string& parentId, const std::function<void()>& announce,
                                  const char* failure) {
    uint32_t storage = 0, parent = 0;
    if (ParseStorageId(parentId, &storage)) {
        parent = kAllHandles;  // the storage's root
    } else if (ParseObjectId(parentId, &parent) && readObjectInfo(parent) == S_OK) {
        // An object id does not carry its storage, which SendObjectInfo needs next to the parent,
        // so it is read from the camera.
        storage = m_ops.objectInfo().StorageID;
    } else {
        // A parent whose info cannot be read ends here too; its own error code is only in the log.
        return E_INVALIDARG;
    }
    announce();  // after the look-up above, whose operation would have used it
    m_ops.SetParameter(0, storage);
    m_ops.SetParameter(1, parent);
    int32_t de = 0;
    uint32_t rc = 0;
    const HRESULT hr = SendObjectInfo(&de, &rc);
    return succeeded(hr, de, rc, failure);
}

HRESULT CDevice::CreateFolder(const std::string& name, const std::string& parentId, std::string* newId) {
    if (const HRESULT hr = needContent()) return hr;
    if (name.empty() || name.find('/') != std::string::npos) return setStatus(E_INVALIDARG);
    // A folder has no data, so SendObjectInfo alone creates it and no SendObject follows.
    const HRESULT hr = sendObjectInfoTo(parentId, [&] { m_ops.AnnounceFolder(name); }, "Unable to create the folder.");
    if (hr != S_OK) return setStatus(hr);
    uint32_t handle = 0;
    // The response to SendObjectInfo holds the storage, the parent and the new handle, so index 2
    // is the handle.
    m_ops.GetResponseParameter(2, &handle);
    *newId = ObjectIdOf(handle);
    return setStatus(S_OK);
}

HRESULT CDevice::UploadFile(const std::string& parentId, const std::string& localPath, UploadProgress progress,
                            UploadCancelled cancelled, void* context) {
    if (const HRESULT hr = needContent()) return hr;
    // A cancel before or during the copy stops it (S_FALSE); one that comes
    // once the whole file has been read is reported to cancelled as well.
    if (m_uploadCancel.load()) return setStatus(S_FALSE);
    // In PTP the SendObject below refers to the object announced last, so no other operation may
    // come between the two.
    HRESULT hr = sendObjectInfoTo(parentId, [&] { m_ops.SetLocalFilePath(localPath); }, "SendObjectInfo failed.");
    if (hr != S_OK) return setStatus(hr);
    int32_t de = 0;
    uint32_t rc = 0;
    bool stopped = false;
    // Returning false stops the copy; stopped records that the cancel, and not an error, ended it.
    m_ops.SetWriteObserver([&](size_t bytes) {
        if (m_uploadCancel.load()) {
            stopped = true;
            return false;
        }
        if (progress) progress(bytes, context);
        return true;
    });
    hr = SendObject(&de, &rc);
    // Tested before hr, so a copy cut off by a cancel is S_FALSE and not the failure that cutting
    // it off caused.
    if (stopped) return setStatus(S_FALSE);
    if (m_uploadCancel.load()) {
        if (cancelled) cancelled(context);
        return setStatus(S_FALSE);
    }
    return setStatus(succeeded(hr, de, rc, "SendObject failed."));
}

// An empty list gives -1 and not 0, together with a warning in the log.
int32_t CDevice::GetObjectRecordCount() const {
    if (m_records.empty()) {
        deviceLog().Log("Warning: file name vector is empty.");
        return -1;
    }
    return static_cast<int32_t>(m_records.size());
}

// An empty list is S_FALSE and leaves the status alone, while a wrong index is E_INVALIDARG and
// sets it. *record is written only with S_OK.
HRESULT CDevice::GetObjectRecord(int32_t index, ObjectRecord* record) const {
    if (m_records.empty()) {
        deviceLog().Log("Warning: file name vector is empty.");
        return S_FALSE;
    }
    if (index < 0 || static_cast<size_t>(index) >= m_records.size()) {
        deviceLog().Log("Index out of bounds.", E_INVALIDARG);
        return setStatus(E_INVALIDARG);
    }
    *record = m_records[static_cast<size_t>(index)];
    return S_OK;
}

HRESULT CDevice::GetObjectRecordId(int32_t index, std::string* id) const {
    ObjectRecord record;
    const HRESULT hr = GetObjectRecord(index, &record);
    // S_FALSE is not negative, so the test must be for S_OK; a test for hr >= 0 would hand out the
    // id of a record never filled.
    if (hr == S_OK) *id = record.objectId;
    return hr;
}

}  // namespace KavexMtp
