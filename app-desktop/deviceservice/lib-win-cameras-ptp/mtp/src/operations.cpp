#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <utility>
#include <strings.h>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"

namespace KavexMtp {

namespace {

CLogger& mtpLog() { return *CLogger::GetInstance(); }

// A parameter is operation parameter in[index] or a constant.
struct Param {
    int8_t in;  // -1: the constant
    uint32_t value;
};
constexpr Param In(int8_t i) { return {i, 0}; }
constexpr Param C(uint32_t v) { return {-1, v}; }

// When an operation copies the driver error and response code to its outputs.
enum class Outputs : uint8_t { EachPhase, AfterFinalizeSuccess, AfterFinalizeRan, Never };
enum class WriteFrom : uint8_t { None, WriteBuffer, ObjectInfoOfFile, LocalFile };
enum class ReadInto : uint8_t { Buffer, BufferOrSink, AnalyticsBuffer };
enum class After : uint8_t {
    Nothing,
    DropResponse0,
    StoreResponse0,
    PartialObject,
    DeviceInfo,
    AnalyticsInfo,
    StorageInfo,
    StorageIds,
    ObjectHandles,
    ObjectInfo,
    SendObjectInfo,
};

struct Row {
    OperationDescription d;
    uint8_t paramCount;
    Param params[5];
    bool keepsReadSize;  // the read size stays until the read phase replaces it
    Outputs outputs;
    WriteFrom write;
    ReadInto read;
    After after;
};

constexpr CommandKind N = CommandKind::WithoutDataPhase;
constexpr CommandKind R = CommandKind::WithDataToRead;
constexpr CommandKind W = CommandKind::WithDataToWrite;
constexpr Outputs Each = Outputs::EachPhase;
#define IN5 {In(0), In(1), In(2), In(3), In(4)}
#define ZERO5 {C(0), C(0), C(0), C(0), C(0)}

const Row kRows[] = {
    {{0x1001, "GetDeviceInfo", true, R}, 3, {C(0), C(0), C(0)}, false, Outputs::AfterFinalizeSuccess, WriteFrom::None, ReadInto::Buffer, After::DeviceInfo},
    {{0x1002, "OpenSession", true, N}, 3, {In(0), C(0), C(0)}, false, Each, WriteFrom::None, ReadInto::Buffer, After::DropResponse0},
    {{0x1003, "CloseSession", true, N}, 5, ZERO5, false, Each, WriteFrom::None, ReadInto::Buffer, After::DropResponse0},
    {{0x1004, "GetStorageIds", true, R}, 0, {}, true, Each, WriteFrom::None, ReadInto::Buffer, After::StorageIds},
    {{0x1005, "GetStorageInfo", true, R}, 1, {In(0)}, true, Each, WriteFrom::None, ReadInto::Buffer, After::StorageInfo},
    {{0x1006, "GetNumObjects", true, N}, 3, {In(0), In(1), In(2)}, true, Each, WriteFrom::None, ReadInto::Buffer, After::StoreResponse0},
    {{0x1007, "GetObjectHandles", true, R}, 3, {In(0), In(1), In(2)}, true, Each, WriteFrom::None, ReadInto::Buffer, After::ObjectHandles},
    {{0x1008, "GetObjectInfo", true, R}, 1, {In(0)}, true, Outputs::AfterFinalizeSuccess, WriteFrom::None, ReadInto::Buffer, After::ObjectInfo},
    {{0x1009, "GetObject", true, R}, 1, {In(0)}, true, Outputs::AfterFinalizeSuccess, WriteFrom::None, ReadInto::BufferOrSink, After::Nothing},
    {{0x100A, "GetThumb", true, R}, 1, {In(0)}, true, Outputs::AfterFinalizeSuccess, WriteFrom::None, ReadInto::BufferOrSink, After::Nothing},
    {{0x100B, "DeleteObject", true, N}, 2, {In(0), In(1)}, false, Each, WriteFrom::None, ReadInto::Buffer, After::DropResponse0},
    {{0x100C, "SendObjectInfo", true, W}, 2, {In(0), In(1)}, false, Each, WriteFrom::ObjectInfoOfFile, ReadInto::Buffer, After::SendObjectInfo},
    {{0x100D, "SendObject", true, W}, 0, {}, false, Each, WriteFrom::LocalFile, ReadInto::Buffer, After::Nothing},
    {{0x100F, "FormatStore", true, N}, 2, {In(0), In(1)}, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x1010, "ResetDevice", false, N}, 0, {}, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x1011, "SelfTest", false, N}, 1, {In(0)}, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x1012, "SetObjectProtection", false, N}, 2, {In(0), In(1)}, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x1013, "PowerDown", false, N}, 0, {}, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x1014, "GetDevicePropDesc", true, R}, 1, {In(0)}, true, Outputs::AfterFinalizeRan, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x1015, "GetDevicePropValue", true, R}, 1, {In(0)}, true, Outputs::AfterFinalizeRan, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x1016, "SetDevicePropValue", true, W}, 1, {In(0)}, false, Each, WriteFrom::WriteBuffer, ReadInto::Buffer, After::Nothing},
    {{0x1019, "MoveObject", false, N}, 3, {In(0), In(1), In(2)}, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x101A, "CopyObject", false, N}, 3, {In(0), In(1), In(2)}, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x101B, "GetPartialObject", true, R}, 3, {In(0), In(1), In(2)}, true, Each, WriteFrom::None, ReadInto::BufferOrSink, After::PartialObject},
    {{0x9000, "CCL_Write", true, W}, 5, IN5, false, Each, WriteFrom::WriteBuffer, ReadInto::Buffer, After::Nothing},
    {{0x9001, "CCL_Read", true, R}, 5, IN5, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9002, "Unlock", true, N}, 5, IN5, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9003, "Lock", true, N}, 5, IN5, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9004, "GetAnalyticsInfo", true, R}, 5, IN5, false, Outputs::AfterFinalizeSuccess, WriteFrom::None, ReadInto::Buffer, After::AnalyticsInfo},
    {{0x9005, "GetAnalytics", true, R}, 5, IN5, false, Each, WriteFrom::None, ReadInto::AnalyticsBuffer, After::Nothing},
    {{0x9006, "ResetUserPrefs", true, N}, 5, ZERO5, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9007, "KxControlSet", true, W}, 5, IN5, false, Each, WriteFrom::WriteBuffer, ReadInto::Buffer, After::Nothing},
    {{0x9008, "KxControlGet", true, R}, 5, IN5, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9009, "Reboot", false, N}, 5, IN5, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x900A, "ClearAnalytics", false, N}, 5, ZERO5, false, Each, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9801, "GetObjectPropsSupported", true, R}, 1, {C(0x3001)}, true, Outputs::Never, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9802, "GetObjectPropDesc", true, R}, 2, {C(0xDC01), C(0x3001)}, true, Outputs::Never, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9803, "GetObjectPropValue", true, R}, 2, {C(0x41080BA1), C(0xDC01)}, true, Outputs::Never, WriteFrom::None, ReadInto::Buffer, After::Nothing},
    {{0x9805, "GetObjectPropList", true, R}, 3, {C(0xFFFFFFFF), C(0), C(0xFFFFFFFF)}, true, Outputs::Never, WriteFrom::None, ReadInto::Buffer, After::Nothing},
};
#undef IN5
#undef ZERO5

const Row* findRow(uint32_t opcode) {
    for (const Row& r : kRows)
        if (r.d.code == opcode) return &r;
    return nullptr;
}

// ObjectFormat of an uploaded file by its extension (case-insensitive); 0 for others.
uint16_t formatForExtension(const std::string& name) {
    static const struct {
        const char* extension;
        uint16_t format;
    } kFormats[] = {{".mp4", 0x300B}, {".jpg", 0x3801}, {".thm", 0x3000},
                    {".lrv", 0x3000}, {".txt", 0x3004}, {".bin", 0x3003}};
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return 0;
    for (const auto& f : kFormats)
        if (strcasecmp(name.c_str() + dot, f.extension) == 0) return f.format;
    return 0;
}

// A local file opened for an upload; closed when it goes out of scope.
struct LocalFile {
    int fd = -1;
    ~LocalFile() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens a file (not a link) for reading; a system error as an HRESULT otherwise.
// Not the bare error number: that is not negative, so the run's hr < 0 checks,
// and every caller's, would read a file that did not open as a success and send.
HRESULT openLocalFile(const std::string& path, LocalFile& file) {
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    return file.fd < 0 ? HResultFromErrno(errno) : S_OK;
}

// The size of an opened regular file; anything else (a device, a pipe) has none.
HRESULT localFileSize(const LocalFile& file, uint64_t* size) {
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return HResultFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return HResultFromErrno(EINVAL);
    *size = static_cast<uint64_t>(st.st_size);
    return S_OK;
}

HRESULT openRegularFile(const std::string& path, LocalFile& file, uint64_t* size) {
    const HRESULT hr = openLocalFile(path, file);
    return hr < 0 ? hr : localFileSize(file, size);
}

}  // namespace

// Building and result handling of the operations with logic of their own.
struct OperationHandlers {
    // The ObjectInfo announcing the local file (or the folder "UPDATE"), serialised
    // into the file data. Local-file failures return before anything is sent.
    static HRESULT buildObjectInfo(DeviceOperations& d) {
        d.m_fileData.clear();
        ObjectInfo& info = d.m_objectInfo;
        info.Reset();
        info.StorageID = d.m_in[0];
        const std::string& path = d.m_localFilePath;
        const size_t slash = path.find_last_of('/');
        info.Filename = slash == std::string::npos ? path : path.substr(slash + 1);
        bool folder = info.Filename == "UPDATE";
        if (!d.m_folderToAnnounce.empty()) {
            info.Filename = std::move(d.m_folderToAnnounce);
            d.m_folderToAnnounce.clear();
            folder = true;
        }
        if (!folder) {
            struct stat st {};
            if (::stat(path.c_str(), &st) != 0) {
                mtpLog().Log("Unable to get file information.", E_INVALIDARG);
                return E_INVALIDARG;
            }
            folder = S_ISDIR(st.st_mode);
        }
        info.ObjectCompressedSize = 0;
        info.AssociationDesc = 0;
        if (folder) {
            info.ObjectFormat = 0x3001;
            info.AssociationType = 1;
        } else {
            info.AssociationType = 0;
            LocalFile file;
            uint64_t size = 0;
            HRESULT hr = openLocalFile(path, file);
            if (hr < 0) {
                mtpLog().Log("Unable to open file.", hr);
                return hr;
            }
            hr = localFileSize(file, &size);
            if (hr < 0) {
                mtpLog().Log("Unable to obtain file size.", hr);
                return hr;
            }
            info.ObjectCompressedSize = size < 0xFFFFFFFFu ? static_cast<uint32_t>(size) : 0xFFFFFFFFu;
            info.ObjectFormat = formatForExtension(info.Filename);
        }
        return info.Serialize(d.m_fileData);
    }

    // The opened data file as the data phase of SendObject, read as it is sent.
    static void streamDataFile(DeviceOperations& d, CommandData& cmd) {
        cmd.SetWriteSource(d.m_dataFileSize, [fd = d.m_dataFile, observer = std::move(d.m_writeObserver)](
                                                 uint8_t* out, size_t want) -> int64_t {
            for (;;) {
                const ssize_t n = ::read(fd, out, want);
                if (n >= 0) {
                    if (observer && n > 0 && !observer(static_cast<size_t>(n))) return E_CANCELLED;
                    return n;
                }
                if (errno != EINTR) return HResultFromErrno(errno);
            }
        });
        d.m_writeObserver = nullptr;
    }

    // Response parameter 0 into *out (or dropped); no parameters is success.
    static HRESULT responseParameter0(const CommandData& cmd, uint32_t* out) {
        const std::vector<uint32_t>& p = cmd.responseParameters();
        if (!p.empty() && out) *out = p[0];
        return S_OK;
    }

    static HRESULT handle(DeviceOperations& d, const Row& row, const CommandData& cmd) {
        // Data a read phase left; none when the camera sent nothing this time.
        const uint8_t* data = d.m_phases.readBuffer.data();
        const uint32_t size = cmd.totalDataSize() ? d.m_phases.readSize : 0;
        std::string why;
        HRESULT hr = S_OK;
        switch (row.after) {
            case After::Nothing: return S_OK;
            case After::DropResponse0: return responseParameter0(cmd, nullptr);
            case After::StoreResponse0: return responseParameter0(cmd, &d.m_out[0]);
            case After::PartialObject:
                if (cmd.responseParameters().empty()) {
                    mtpLog().Log("Number of bytes sent was not received.", E_UNEXPECTED);
                    return S_OK;
                }
                return responseParameter0(cmd, &d.m_out[0]);
            case After::DeviceInfo:
            case After::AnalyticsInfo:
                d.m_deviceInfo.Reset();
                if (d.m_phases.readSize == 0) {
                    mtpLog().Log("Device info buffer has zero length.", E_UNEXPECTED);
                    return E_UNEXPECTED;
                }
                if (row.after == After::DeviceInfo) {
                    hr = d.m_deviceInfo.Parse(data, d.m_phases.readSize, &why);
                    if (hr < 0) {
                        mtpLog().Log("Error parsing device info data.", hr);
                        return hr;
                    }
                    d.m_deviceInfo.BuildJsonLines();
                    return S_OK;
                }
                d.m_analyticsInfo.Reset();
                hr = d.m_analyticsInfo.Parse(data, d.m_phases.readSize, &why);
                if (hr < 0) {
                    mtpLog().Log("Error parsing analytics info data.", hr);
                    return hr;
                }
                d.m_analyticsInfo.LogTextDump(mtpLog());
                d.m_analyticsInfo.BuildJsonLines();
                return S_OK;
            case After::StorageInfo:
                hr = d.m_storageInfo.Parse(data, size, &why);
                if (hr < 0) {
                    mtpLog().Log(why, hr);
                    return hr;
                }
                d.m_storageInfo.BuildJsonLines();
                return S_OK;
            case After::StorageIds:
            case After::ObjectHandles: {
                if (row.after == After::ObjectHandles) {
                    if (d.m_phases.responseCode != kResponseOk) return S_FALSE;
                    d.m_objectHandles.clear();
                }
                uint32_t pos = 0;
                uint32_t count = 0;
                try {
                    count = ReadUInt32(data, pos, size);
                } catch (const CException& e) {
                    mtpLog().Log(row.after == After::StorageIds ? "Unable to extract storage ID array size." : e.Message(),
                                 e.Code());
                    return e.Code();
                }
                try {
                    for (uint32_t i = 0; i < count; ++i) {
                        const uint32_t element = ReadUInt32(data, pos, size);
                        if (row.after == After::ObjectHandles) d.m_objectHandles.push_back(element);
                    }
                } catch (const CException& e) {
                    mtpLog().Log(e.Message(), e.Code());
                    return e.Code();
                }
                return S_OK;
            }
            case After::ObjectInfo:
                if (d.m_phases.responseCode != kResponseOk) return S_OK;
                d.m_objectInfo.Reset();
                hr = d.m_objectInfo.Parse(data, size, &why);
                if (hr < 0) {
                    mtpLog().Log("Unable to parse returned data.", hr);
                    return hr;
                }
                d.m_objectInfo.LogTextDump(mtpLog());
                d.m_objectInfo.BuildJsonLines();
                return S_OK;
            case After::SendObjectInfo: {
                const std::vector<uint32_t>& p = cmd.responseParameters();
                if (p.empty()) return S_OK;
                for (uint32_t i = 0; i < 3; ++i) {
                    if (i >= p.size()) {
                        mtpLog().Log("GetAt() failed for a response parameter " + std::to_string(i) + ".", E_INVALIDARG);
                        return E_INVALIDARG;
                    }
                    d.m_out[i] = p[i];
                }
                return S_OK;
            }
        }
        return S_OK;
    }

    // params, when given, stand in for the row's parameters.
    static HRESULT run(DeviceOperations& d, const Row& row, int32_t* driverError, uint32_t* responseCode,
                       const std::vector<uint32_t>* params = nullptr) {
        if (!d.m_transport) return d.finish(E_POINTER);
        d.m_status = S_OK;
        if (!row.keepsReadSize) d.m_phases.readSize = 0;
        const auto publish = [&] {
            if (driverError) *driverError = d.m_phases.driverError;
            if (responseCode) *responseCode = d.m_phases.responseCode;
        };
        CommandData cmd(d.m_transport, d.m_phases, row.d.kind);
        // A command that cannot be built completely is not sent at all. The
        // only exception a row can raise is the ObjectInfo writer's "String
        // item too long.": sent anyway, SendObjectInfo would carry no
        // ObjectInfo in its data phase.
        try {
            cmd.SetOpcode(row.d.code);
            if (params)
                for (uint32_t p : *params) cmd.AddParameter(p);
            else
                for (uint8_t i = 0; i < row.paramCount; ++i)
                    cmd.AddParameter(row.params[i].in < 0 ? row.params[i].value : d.m_in[row.params[i].in]);
            HRESULT hr = S_OK;
            switch (row.write) {
                case WriteFrom::None: break;
                case WriteFrom::WriteBuffer:
                    cmd.SetWriteData(d.m_writeData, d.m_writeSize & 0xFFFFFFFFu);
                    break;
                case WriteFrom::ObjectInfoOfFile:
                    hr = buildObjectInfo(d);
                    cmd.SetWriteData(d.m_fileData.data(), d.m_fileData.size());
                    break;
                case WriteFrom::LocalFile:
                    // Its failure keeps the system error as the status.
                    if ((hr = d.LoadDataFile()) < 0) return d.finish(hr, d.m_status);
                    streamDataFile(d, cmd);
                    break;
            }
            if (hr < 0) return d.finish(hr);
        } catch (const CException& e) {
            mtpLog().Log(e.Message(), e.Code());
            return d.finish(e.Code());
        }
        if (row.d.kind == CommandKind::WithDataToRead) {
            cmd.SetReadLimit(row.read == ReadInto::AnalyticsBuffer ? d.m_limits.analyticsBytes : d.m_limits.dataPhaseBytes);
            if (row.read == ReadInto::BufferOrSink && d.m_readSink) cmd.SetReadSink(d.m_readSink);
        }

        HRESULT hr = cmd.CommandPhase();
        if (row.outputs == Outputs::EachPhase) publish();
        if (hr < 0) {
            mtpLog().Log("Command phase failed.", hr);
            return d.finish(hr);
        }
        if (row.d.kind != CommandKind::WithoutDataPhase) {
            const bool read = row.d.kind == CommandKind::WithDataToRead;
            hr = read ? cmd.ReadPhase() : cmd.WritePhase();
            if (row.outputs == Outputs::EachPhase) publish();
            if (hr < 0) {
                mtpLog().Log(read ? "Read Data phase failed." : "Write Data phase failed.", hr);
                return d.finish(hr);
            }
            hr = cmd.FinalizePhase();
            if (row.outputs == Outputs::EachPhase || row.outputs == Outputs::AfterFinalizeRan) publish();
            if (hr < 0) {
                mtpLog().Log("Finalize Data Transfer phase failed.", hr);
                return d.finish(hr);
            }
            if (row.outputs == Outputs::AfterFinalizeSuccess) publish();
        }
        return d.finish(handle(d, row, cmd));
    }
};

CommandKind KindForOpcode(uint32_t opcode) {
    const Row* row = findRow(opcode);
    return row ? row->d.kind : CommandKind::NotSet;
}

std::vector<OperationDescription> OperationTable() {
    std::vector<OperationDescription> out;
    for (const Row& r : kRows) out.push_back(r.d);
    return out;
}

const OperationDescription* FindOperation(uint32_t opcode) {
    const Row* row = findRow(opcode);
    return row ? &row->d : nullptr;
}

DeviceOperations::DeviceOperations(PtpTransport* transport) : m_transport(transport) {}

DeviceOperations::~DeviceOperations() { closeDataFile(); }

void DeviceOperations::closeDataFile() {
    if (m_dataFile >= 0) ::close(m_dataFile);
    m_dataFile = -1;
    m_dataFileSize = 0;
}

HRESULT DeviceOperations::LoadDataFile() {
    closeDataFile();
    LocalFile file;
    uint64_t size = 0;
    const HRESULT hr = openRegularFile(m_localFilePath, file, &size);
    if (hr < 0) {
        m_status = hr;
        mtpLog().Log("Unable to open data file.", hr);
        return E_FAIL;
    }
    std::swap(m_dataFile, file.fd);
    m_dataFileSize = size;
    return S_OK;
}

HRESULT DeviceOperations::finish(HRESULT hr) { return finish(hr, hr); }

HRESULT DeviceOperations::finish(HRESULT hr, HRESULT status) {
    m_status = status;
    closeDataFile();
    m_readSink = nullptr;
    m_writeObserver = nullptr;
    m_folderToAnnounce.clear();
    return hr;
}

HRESULT DeviceOperations::SetParameter(uint32_t index, uint32_t value) {
    if (index > 4) return E_INVALIDARG;
    m_in[index] = value;
    return S_OK;
}

HRESULT DeviceOperations::GetResponseParameter(uint32_t index, uint32_t* value) const {
    if (index > 4 || !value) return E_INVALIDARG;
    *value = m_out[index];
    return S_OK;
}

HRESULT DeviceOperations::GetReadData(const uint8_t** data, uint32_t* length) const {
    if (data) *data = m_phases.readBuffer.data();
    if (length) *length = m_phases.readSize;
    return S_OK;
}

HRESULT DeviceOperations::ExecuteCommand(uint32_t opcode, int32_t* driverError, uint32_t* responseCode) {
    m_phases.commandMs = m_phases.dataMs = m_phases.finalizeMs = 0;
    for (uint32_t& p : m_out) p = 0;
    return RunOperation(opcode, driverError, responseCode);
}

HRESULT DeviceOperations::RunOperation(uint32_t opcode, int32_t* driverError, uint32_t* responseCode) {
    const Row* row = findRow(opcode);
    if (!row) {
        mtpLog().Log("Unknown opcode.");
        return finish(E_INVALIDARG);
    }
    return OperationHandlers::run(*this, *row, driverError, responseCode);
}

HRESULT DeviceOperations::GetObjectPropValueOf(uint32_t handle, uint32_t property, int32_t* driverError,
                                               uint32_t* responseCode) {
    const std::vector<uint32_t> params = {handle, property};
    return OperationHandlers::run(*this, *findRow(0x9803), driverError, responseCode, &params);
}

size_t DeviceOperations::GetObjectHandleCount() const {
    if (m_objectHandles.empty())
        mtpLog().Log("Warning: Object handles container is empty. Did you forget to invoke GetObjectHandles command?");
    return m_objectHandles.size();
}

HRESULT DeviceOperations::GetObjectHandle(size_t index, uint32_t* handle) const {
    if (index >= m_objectHandles.size() || !handle) {
        mtpLog().Log("Error:: object handle index is invalid.");
        return E_INVALIDARG;
    }
    *handle = m_objectHandles[index];
    return S_OK;
}

}  // namespace KavexMtp
