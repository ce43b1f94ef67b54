#pragma once
// The MTP operations a camera device runs, all driven by one table
// (operations.cpp): the 24 standard PTP/MTP operations, the four
// object-property operations and the camera's vendor operations 0x9000-0x900A.
// Each takes the driver-error and response-code outputs, returns an HRESULT
// and keeps it as the device status; an operation succeeded only with 0, 0 and
// 0x2001. What outlives an operation (parameters, response parameters, read
// data, object handles, parsed data sets, phase times) stays here.
//
// The operations and this state are the MTP device's: CDevice has one method
// per operation, each running its row here. They live in this component of the
// device (CDevice::Operations), beside its content, transfer and upload steps,
// so that the table and the records it fills are tested over a transport
// without a device and its session.
//
// Not thread-safe: one operation at a time, and a caller sets the parameters
// and reads the results inside the same locked stretch.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/analytics_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/command_data.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/device_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/object_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_transport.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/storage_info.h"

namespace KavexMtp {

// Bounds on data the camera announces for the in-memory data phases; a larger
// announcement fails before anything is allocated. GetObject, GetThumb and
// GetPartialObject stream into a sink instead when one is set.
struct TransferLimits {
    uint64_t dataPhaseBytes = 4u << 20;
    uint64_t analyticsBytes = 16u << 20;  // GetAnalytics: the camera's analytics file
};

class DeviceOperations {
public:
    // A null transport is a device that is not open: every operation fails with E_POINTER.
    explicit DeviceOperations(PtpTransport* transport = nullptr);
    virtual ~DeviceOperations();
    DeviceOperations(const DeviceOperations&) = delete;
    DeviceOperations& operator=(const DeviceOperations&) = delete;

    void SetTransport(PtpTransport* transport) { m_transport = transport; }
    bool IsOpen() const { return m_transport != nullptr; }
    void SetTransferLimits(const TransferLimits& limits) { m_limits = limits; }

    // Parameters 0-4 of the next operation; another index gives E_INVALIDARG.
    HRESULT SetParameter(uint32_t index, uint32_t value);
    HRESULT GetResponseParameter(uint32_t index, uint32_t* value) const;
    // The data of SetDevicePropValue, CCL_Write and KxControlSet (borrowed until
    // the operation has run; the low 32 bits of the size are sent).
    void SetWriteDataSize(uint64_t size) { m_writeSize = size; }
    void SetWriteData(const uint8_t* data) { m_writeData = data; }
    // The file (or the folder name "UPDATE") that SendObjectInfo announces and SendObject sends.
    void SetLocalFilePath(std::string path) { m_localFilePath = std::move(path); }
    // Opens the local file as the data of the next SendObject, which runs it
    // itself. The file is streamed as it is sent rather than read whole, so no
    // copy of it is held in memory; it is closed when that operation ends. A
    // file that cannot be opened (or is no regular file) logs "Unable to open
    // data file.", leaves the system error as the status and gives E_FAIL.
    HRESULT LoadDataFile();
    const std::string& GetLocalFilePath() const { return m_localFilePath; }
    // The next SendObjectInfo announces a folder of this name instead of the
    // local file (used once).
    void AnnounceFolder(std::string name) { m_folderToAnnounce = std::move(name); }
    // Called with the size of each chunk the next SendObject reads from the local
    // file, before it is sent; false stops the data phase (E_CANCELLED).
    void SetWriteObserver(std::function<bool(size_t bytes)> observer) { m_writeObserver = std::move(observer); }
    // The data of the last read phase that replaced it (still owned here).
    HRESULT GetReadData(const uint8_t** data, uint32_t* length) const;
    // The next GetObject, GetThumb or GetPartialObject streams its data into the
    // sink (returning false cancels it) instead of the read buffer.
    void SetReadSink(DataSink sink) { m_readSink = std::move(sink); }

    // Runs the operation of that code from zeroed phase times and response
    // parameters; a code outside the table gives E_INVALIDARG.
    HRESULT ExecuteCommand(uint32_t opcode, int32_t* driverError, uint32_t* responseCode);

    // Object handles of the last successful GetObjectHandles.
    size_t GetObjectHandleCount() const;
    const std::vector<uint32_t>& ObjectHandles() const { return m_objectHandles; }
    HRESULT GetObjectHandle(size_t index, uint32_t* handle) const;

    // The device's one status: every operation writes it, and so do the
    // device's content steps and record look-ups (through setStatus).
    HRESULT status() const { return m_status; }
    HRESULT setStatus(HRESULT hr) const { return m_status = hr; }
    const PhaseRecord& phases() const { return m_phases; }
    uint32_t GetTotalDuration() const { return m_phases.commandMs + m_phases.dataMs + m_phases.finalizeMs; }
    DeviceInfo& deviceInfo() { return m_deviceInfo; }
    StorageInfo& storageInfo() { return m_storageInfo; }
    ObjectInfo& objectInfo() { return m_objectInfo; }
    AnalyticsInfo& analyticsInfo() { return m_analyticsInfo; }
    const DeviceInfo& deviceInfo() const { return m_deviceInfo; }
    const StorageInfo& storageInfo() const { return m_storageInfo; }
    const ObjectInfo& objectInfo() const { return m_objectInfo; }
    const AnalyticsInfo& analyticsInfo() const { return m_analyticsInfo; }

    // Runs the operation of that code without clearing what the last one left
    // (the per-operation methods of CDevice); ExecuteCommand clears the phase
    // times and response parameters first.
    HRESULT RunOperation(uint32_t opcode, int32_t* driverError, uint32_t* responseCode);
    // GetObjectPropValue of one property of one object (the table's fixed
    // parameters name neither); the value stays in the read buffer.
    HRESULT GetObjectPropValueOf(uint32_t handle, uint32_t property, int32_t* de, uint32_t* rc);

private:
    friend struct OperationHandlers;
    HRESULT finish(HRESULT hr);
    HRESULT finish(HRESULT hr, HRESULT status);
    void closeDataFile();

    PtpTransport* m_transport;
    TransferLimits m_limits;
    mutable HRESULT m_status = S_OK;  // a failed record look-up is a status too
    PhaseRecord m_phases;
    uint32_t m_in[5] = {};
    uint32_t m_out[5] = {};
    const uint8_t* m_writeData = nullptr;
    uint64_t m_writeSize = 0;
    std::vector<uint8_t> m_fileData;  // the serialised ObjectInfo of SendObjectInfo
    int m_dataFile = -1;              // the local file SendObject sends, once loaded
    uint64_t m_dataFileSize = 0;
    std::string m_localFilePath;
    std::string m_folderToAnnounce;
    std::function<bool(size_t)> m_writeObserver;
    std::vector<uint32_t> m_objectHandles;
    DeviceInfo m_deviceInfo;
    StorageInfo m_storageInfo;
    ObjectInfo m_objectInfo;
    AnalyticsInfo m_analyticsInfo;
    DataSink m_readSink;
};

// One row of the operation table, for the report and for tests.
struct OperationDescription {
    uint16_t code;
    const char* name;  // the method's name
    bool named;        // the report names it (else "UnknownOpcode")
    CommandKind kind;
};
// All rows, in table order.
std::vector<OperationDescription> OperationTable();
// The row of the code, or null.
const OperationDescription* FindOperation(uint32_t opcode);

}  // namespace KavexMtp
