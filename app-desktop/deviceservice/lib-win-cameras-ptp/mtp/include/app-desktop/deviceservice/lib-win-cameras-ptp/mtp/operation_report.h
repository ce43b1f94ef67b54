#pragma once
// A JSON-like text describing what the last run of an operation brought back:
// the data set's JSON lines for GetDeviceInfo, GetStorageInfo and GetObjectInfo,
// the handle list for GetObjectHandles, an empty body for the others. Built
// when constructed; operations the table does not name are "UnknownOpcode".
#include <cstdint>
#include <string>

namespace KavexMtp {

class DeviceOperations;

class OperationReport {
public:
    // device is borrowed for the construction only; null gives a report without a body.
    OperationReport(const DeviceOperations* device, uint32_t opcode);
    std::string Text() const { return m_text; }

private:
    std::string m_text;
};

}  // namespace KavexMtp
