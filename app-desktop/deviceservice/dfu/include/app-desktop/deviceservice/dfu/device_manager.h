#pragma once
// The accessory firmware (USB DFU) interface the device service drives. A
// manager reports accessories through DeviceConnectionCallback, answers a
// version request once through its completion, and reports each firmware write
// through the three DeviceOperationCallback operations, ending with exactly one
// OperationCompleted. Callbacks come on the manager's own threads and never
// while it holds a lock of its own, so a callback may call back into it.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

// One accessory as the manager knows it. The serial number is the accessory's
// device id throughout the device service.
class DeviceIdentifier {
public:
    DeviceIdentifier() = default;
    DeviceIdentifier(const DeviceIdentifier& other) = default;
    DeviceIdentifier& operator=(const DeviceIdentifier& other) = default;
    virtual ~DeviceIdentifier() = default;

    // The accessory kind the manager found it as (0 grip, 1 voice remote).
    virtual int32_t GetKind() const = 0;
    // True while the accessory runs its DFU boot loader rather than its firmware.
    virtual bool IsInDfuMode() const = 0;

    std::string GetSerialNumber() const { return m_serialNumber; }
    void SetSerialNumber(std::string serial) { m_serialNumber = std::move(serial); }
    // A value of the manager's own; the device service copies it and never reads it.
    int32_t GetValue() const { return m_value; }
    void SetValue(int32_t value) { m_value = value; }

private:
    // Zero rather than left unset: copying an unset value reads indeterminate memory.
    int32_t m_value = 0;
    std::string m_serialNumber;
};

class DeviceIDType : public DeviceIdentifier {
public:
    DeviceIDType() = default;
    DeviceIDType(const DeviceIDType& other) = default;
    DeviceIDType& operator=(const DeviceIDType& other) = default;
    ~DeviceIDType() override = default;
};

// An accessory that arrived, and the kind it was registered for. The two
// travel as one record because the endpoint hands this record, as it came,
// to the device logic's DFUDeviceConnected, queued on the logic's strand.
struct DeviceConnectionInfo {
    std::shared_ptr<DeviceIdentifier> device;
    int32_t kind = 0;
};

// Kind 1 carries the percentage written, 0 to 100; other kinds are the manager's own.
struct DeviceOperationProgress {
    int32_t kind = 0;
    int32_t value = 0;
};

// 0 success; 1 to 16 the failures of a firmware write.
using DeviceOperationStatus = int32_t;

class DeviceConnectionCallback {
public:
    virtual void DeviceConnected(const DeviceConnectionInfo& connection) = 0;
    virtual void DeviceDisconnected(std::shared_ptr<DeviceIdentifier> device) = 0;

protected:
    ~DeviceConnectionCallback() = default;
};

class DeviceOperationCallback {
public:
    virtual void OperationStarted(std::shared_ptr<DeviceIdentifier> device) = 0;
    virtual void OperationProgress(std::shared_ptr<DeviceIdentifier> device, DeviceOperationProgress progress) = 0;
    virtual void OperationCompleted(std::shared_ptr<DeviceIdentifier> device, DeviceOperationStatus status) = 0;

protected:
    ~DeviceOperationCallback() = default;
};

class DeviceManager {
public:
    // Statuses of a version request: 0 or 13 the map holds the versions, 11 the
    // accessory is in recovery (DFU) mode; anything else is ignored by the service.
    using Status = int32_t;
    using VersionMap = std::map<std::string, std::string>;
    using DeviceInfoCompletion =
        std::function<void(std::shared_ptr<DeviceIdentifier> device, Status status, VersionMap versions)>;

    static constexpr Status kStatusOk = 0;
    static constexpr Status kStatusDeviceNotFound = 3;
    static constexpr Status kStatusWrongMode = 11;
    static constexpr Status kStatusNotAvailable = 12;
    static constexpr Status kStatusCorrupt = 13;

    virtual ~DeviceManager() = default;

    // The process-wide manager: the one configured with setInstance, else the
    // null manager (no accessories; every request completes at once with 3).
    static DeviceManager& getInstance();
    // Installs the manager getInstance returns (not owned; null restores the null
    // manager). Call before the service starts and keep it alive until it ends.
    static void setInstance(DeviceManager* manager);

    // The callback (not owned, never withdrawn) hears of accessories of this kind.
    virtual void RegisterConnectionCallback(int32_t kind, DeviceConnectionCallback* callback) = 0;
    // Reads the versions of the accessory's components; completion runs exactly once.
    virtual void GetDeviceInfo(std::shared_ptr<DeviceIdentifier> device, DeviceInfoCompletion completion) = 0;
    // Writes the image; reports through callback (not owned), ending with one completion.
    virtual void UpdateFirmware(std::shared_ptr<DeviceIdentifier> device, const std::string& imagePath,
                                DeviceOperationCallback* callback) = 0;
};
