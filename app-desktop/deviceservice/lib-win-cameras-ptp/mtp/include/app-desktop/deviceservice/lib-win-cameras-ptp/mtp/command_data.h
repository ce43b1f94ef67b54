#pragma once
// One MTP operation in flight: its opcode and parameters, and its phases over
// the container transport: command, then a read or write data phase, then the
// finalize phase that takes the camera's response. Operations without data get
// their response in the command phase. Every phase logs its failures to the MTP
// log and leaves its result in status(); a failed phase ends the operation.
#include <chrono>
#include <cstdint>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_transport.h"

namespace KavexMtp {

enum class CommandKind : uint32_t { NotSet = 0, WithoutDataPhase = 1, WithDataToRead = 2, WithDataToWrite = 3 };

// What the phases leave in the device for its callers.
struct PhaseRecord {
    HRESULT driverError = 0;    // the transport's status of the last phase
    uint32_t responseCode = 0;  // the camera's response code (0x2001 = OK)
    uint32_t commandMs = 0, dataMs = 0, finalizeMs = 0;
    std::vector<uint8_t> readBuffer;  // data of the last read phase that brought any
    uint32_t readSize = 0;
};

class CommandData {
public:
    CommandData(PtpTransport* transport, PhaseRecord& device, CommandKind kind);
    CommandData(const CommandData&) = delete;
    CommandData& operator=(const CommandData&) = delete;

    // Throws CException: E_UNEXPECTED "Unknown opcode." for a code outside the
    // operation table.
    void SetOpcode(uint32_t opcode);
    // Throws CException past the fifth parameter.
    void AddParameter(uint32_t value);

    // In-memory data to write (borrowed), or a source streaming `size` bytes.
    void SetWriteData(const uint8_t* data, uint64_t size);
    void SetWriteSource(uint64_t size, DataSource source);
    // Where a read phase puts its data: the device's read buffer, at most
    // `limit` bytes, unless a sink is given, which then receives it all.
    void SetReadLimit(uint64_t limit) { m_readLimit = limit; }
    void SetReadSink(DataSink sink) { m_readSink = std::move(sink); }

    HRESULT CommandPhase();
    HRESULT ReadPhase();
    HRESULT WritePhase();
    HRESULT FinalizePhase();

    HRESULT status() const { return m_status; }
    const std::vector<uint32_t>& responseParameters() const { return m_responseParameters; }
    // Bytes the read phase brought (also when they went to a sink).
    uint64_t totalDataSize() const { return m_totalDataSize; }

private:
    HRESULT fail(HRESULT hr, const char* text);
    void takeResponse(const PtpContainer& response);

    PtpTransport* m_transport;
    PhaseRecord& m_device;
    CommandKind m_kind;
    HRESULT m_status = S_OK;
    bool m_haveOpcode = false;
    uint16_t m_opcode = 0;
    std::vector<uint32_t> m_parameters;
    std::vector<uint32_t> m_responseParameters;
    bool m_commandSent = false;   // the command reached the camera: its results are there
    bool m_transferOpen = false;  // a data operation's command went out; finalize may follow
    uint64_t m_totalDataSize = 0;
    uint64_t m_readLimit = 0;
    DataSink m_readSink;
    const uint8_t* m_writeData = nullptr;
    uint64_t m_writeSize = 0;
    DataSource m_writeSource;
};

// The command kind of an opcode of the operation table; NotSet for any other code.
CommandKind KindForOpcode(uint32_t opcode);

}  // namespace KavexMtp
