#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operation_report.h"

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operations.h"
#include "data_set_text.h"

namespace KavexMtp {

namespace {

void appendLines(std::string& text, const std::vector<std::string>& lines) {
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? ",\n    " : "\n    ") + lines[i];
}

}  // namespace

OperationReport::OperationReport(const DeviceOperations* device, uint32_t opcode) {
    CLogger& log = *CLogger::GetInstance();
    if (!device) log.Log("Invalid parent pointer.", 0);
    const OperationDescription* op = FindOperation(opcode);
    m_text = "{\n  ";
    if (op && op->named) {
        m_text += std::string("\"") + op->name + "\"";
    } else {
        log.Log("Unknown opcode.", 0);
        m_text += "UnknownOpcode";
    }
    m_text += " : {";
    if (device && op && op->named) {
        switch (opcode) {
            case 0x1001: appendLines(m_text, device->deviceInfo().JsonLines); break;
            case 0x1005: appendLines(m_text, device->storageInfo().JsonLines); break;
            case 0x1008: appendLines(m_text, device->objectInfo().JsonLines); break;
            case 0x1007: {
                const size_t count = device->GetObjectHandleCount();
                if (count == 0) break;
                m_text += "\n     \"ObjectHandles\" : [";
                for (size_t i = 0; i < count; ++i) {
                    uint32_t handle = 0;
                    device->GetObjectHandle(i, &handle);
                    m_text += (i ? ",\n        \"" : "\n        \"") + detail::HexText(handle) + "\"";
                }
                m_text += "\n    ]";
                break;
            }
            default: break;
        }
    }
    m_text += "\n  }\n}";
}

}  // namespace KavexMtp
