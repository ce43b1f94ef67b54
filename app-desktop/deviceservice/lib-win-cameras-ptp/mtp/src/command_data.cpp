/*
 * Runs one camera operation as a sequence of phases over the transport. CommandPhase comes first;
 * an operation with data then takes ReadPhase or WritePhase and ends with FinalizePhase, while one
 * without data already has its response after CommandPhase. m_transferOpen carries the order
 * between the phases: CommandPhase sets it, and a failed data phase or the finalize phase clears
 * it. Times, driver error, response code and read data go into the caller's PhaseRecord, which
 * outlives this object.
 */
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/command_data.h"

#include <cstring>
#include <limits>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"

namespace KavexMtp {

namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds, rounded down: 1.9 ms counts as 1.
uint32_t millisecondsSince(Clock::time_point start) {
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

}  // namespace

CommandData::CommandData(PtpTransport* transport, PhaseRecord& device, CommandKind kind)
    : m_transport(transport), m_device(device), m_kind(kind) {}

// Throws before anything is stored, so a refused code leaves the earlier one in place.
void CommandData::SetOpcode(uint32_t opcode) {
    if (KindForOpcode(opcode) == CommandKind::NotSet) throw CException(E_UNEXPECTED, "Unknown opcode.");
    m_opcode = static_cast<uint16_t>(opcode);
    m_haveOpcode = true;
}

void CommandData::AddParameter(uint32_t value) {
    if (m_parameters.size() >= 5) throw CException(E_INVALIDARG, "An operation takes at most five parameters.");
    m_parameters.push_back(value);
}

// Only the pointer is kept, so the bytes must stay valid until WritePhase has run. Each of the two
// setters clears the other's data, so the last call decides what is sent.
void CommandData::SetWriteData(const uint8_t* data, uint64_t size) {
    m_writeData = data;
    m_writeSize = size;
    m_writeSource = nullptr;
}

void CommandData::SetWriteSource(uint64_t size, DataSource source) {
    m_writeData = nullptr;
    m_writeSize = size;
    m_writeSource = std::move(source);
}

HRESULT CommandData::fail(HRESULT hr, const char* text) {
    m_status = hr;
    CLogger::GetInstance()->Log(text, hr);
    return hr;
}

// The code is recorded, not judged: a phase returns S_OK for a refusal by the camera too, and the
// caller has to compare the code with 0x2001.
void CommandData::takeResponse(const PtpContainer& response) {
    m_device.responseCode = response.code;
    m_responseParameters = response.params;
}

HRESULT CommandData::CommandPhase() {
    m_status = S_OK;
    if (m_kind == CommandKind::NotSet) return fail(E_INVALIDARG, "Uknown command type.");
    if (!m_haveOpcode || !m_transport) return fail(E_POINTER, "Command Data object not initialized.");
    // A write without its data would leave the camera waiting for a data phase.
    if (m_kind == CommandKind::WithDataToWrite && !m_writeSource && !m_writeData && m_writeSize)
        return fail(E_POINTER, "No data to write.");
    // For an operation without data the time covers the command and its response, as no finalize
    // phase follows.
    const Clock::time_point start = Clock::now();
    HRESULT hr = m_transport->SendCommand(m_opcode, m_parameters);
    PtpContainer response;
    if (hr >= 0 && m_kind == CommandKind::WithoutDataPhase) hr = m_transport->ReceiveResponse(&response);
    m_device.commandMs = millisecondsSince(start);
    m_device.driverError = hr < 0 ? hr : 0;
    if (hr < 0) return fail(hr, "Driver error.");
    m_commandSent = true;
    if (m_kind == CommandKind::WithoutDataPhase) {
        takeResponse(response);
    } else {
        // The response of a data operation comes with the finalize phase; until
        // then the device must not keep the previous operation's code.
        m_device.responseCode = 0;
        m_transferOpen = true;
    }
    return m_status;
}

HRESULT CommandData::ReadPhase() {
    if (!m_commandSent) return fail(E_POINTER, "Results object is NULL.");
    if (m_kind != CommandKind::WithDataToRead) return fail(E_UNEXPECTED, "Unexpected command type for read phase.");
    if (!m_haveOpcode) return fail(E_POINTER, "Command Data object not initialized.");
    // A read after a failed data phase would take bytes of no open transfer.
    if (!m_transferOpen) return fail(E_POINTER, "Results object is NULL.");
    // Collected locally first, so a transfer that breaks off halfway leaves the device's previous
    // read buffer whole.
    std::vector<uint8_t> data;
    DataSink sink = m_readSink;
    // The limit protects memory, so it applies only when the data is gathered here; a caller's
    // sink may take any length.
    uint64_t limit = std::numeric_limits<uint64_t>::max();
    if (!sink) {
        limit = m_readLimit;
        sink = [&data](const uint8_t* bytes, size_t size) {
            data.insert(data.end(), bytes, bytes + size);
            return true;
        };
    }
    const Clock::time_point start = Clock::now();
    uint64_t received = 0;
    // Not looked at afterwards: the transport holds on to such a response and hands it out when
    // FinalizePhase asks for it.
    bool responseInstead = false;
    HRESULT hr = m_transport->ReceiveData(sink, limit, &received, &responseInstead);
    m_device.dataMs = millisecondsSince(start);
    m_device.driverError = hr < 0 ? hr : 0;
    if (hr < 0) {
        // The transport has cancelled the transaction, so no response is due; FinalizePhase now
        // fails with "Bad cookie." instead of waiting for one.
        m_transferOpen = false;
        return fail(hr, "Data read from the camera failed.");
    }
    m_totalDataSize = received;
    // No data (or a response instead of data) leaves the device's buffer as it was.
    if (!m_readSink && received > 0) {
        m_device.readBuffer = std::move(data);
        m_device.readSize = static_cast<uint32_t>(received);
    }
    m_status = S_OK;
    return m_status;
}

HRESULT CommandData::WritePhase() {
    if (!m_commandSent) return fail(E_POINTER, "Results object is NULL.");
    if (m_kind != CommandKind::WithDataToWrite) return fail(E_UNEXPECTED, "Unexpected command type for write phase.");
    if (!m_haveOpcode) return fail(E_POINTER, "Command Data object not initialized.");
    // A write after a failed data phase would send bytes into no open transfer.
    if (!m_transferOpen) return fail(E_POINTER, "Results object is NULL.");
    DataSource source = m_writeSource;
    if (!source) {
        // The offset lives in the closure and moves on with each request: two requests of 512
        // bytes copy from 0 and then from 512. The requests together must not exceed m_writeSize,
        // the length given to SendData.
        source = [this, offset = uint64_t{0}](uint8_t* out, size_t size) mutable -> int64_t {
            std::memcpy(out, m_writeData + offset, size);
            offset += size;
            return static_cast<int64_t>(size);
        };
    }
    const Clock::time_point start = Clock::now();
    HRESULT hr = m_transport->SendData(m_writeSize, source);
    m_device.dataMs = millisecondsSince(start);
    m_device.driverError = hr < 0 ? hr : 0;
    if (hr < 0) {
        m_transferOpen = false;
        return fail(hr, "Data write to the camera failed.");
    }
    m_status = S_OK;
    return m_status;
}

HRESULT CommandData::FinalizePhase() {
    if (!m_haveOpcode) return fail(E_POINTER, "Command Data object not initialized.");
    if (!m_transferOpen) return fail(E_UNEXPECTED, "Bad cookie.");
    // Closed before the response is read, so a second call fails whether or not this one succeeds.
    m_transferOpen = false;
    const Clock::time_point start = Clock::now();
    PtpContainer response;
    HRESULT hr = m_transport->ReceiveResponse(&response);
    m_device.finalizeMs = millisecondsSince(start);
    m_device.driverError = hr < 0 ? hr : 0;
    // Zeroed before the check, so a lost response leaves 0 and not an older code.
    m_device.responseCode = 0;
    if (hr < 0) return fail(hr, "Response of the camera not received.");
    takeResponse(response);
    m_status = S_OK;
    return m_status;
}

}  // namespace KavexMtp
