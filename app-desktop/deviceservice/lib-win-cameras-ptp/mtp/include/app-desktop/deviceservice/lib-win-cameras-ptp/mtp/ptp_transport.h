#pragma once
// PTP containers over the USB still-image framing: a 12-byte header (length,
// type, code, transaction id) and up to five 32-bit parameters or a payload.
// One transaction at a time: command, then an optional data phase in either
// direction, then the response. Not thread-safe; the camera serialises access.
//
// Framing rules: a container of whole packets is followed by a zero-length
// packet; a data length of 0xFFFFFFFF means "up to the short packet"; a data
// phase that ends early at a short packet is accepted with what arrived. A
// failure mid-transaction cancels it on the camera (Cancel request, then
// status polls, halts cleared) so the next command starts clean.
//
// Results are HRESULTs: E_NO_DEVICE, E_DEVICE_IO (stall, time-out, pipe),
// E_OUTOFMEMORY (announced data above the caller's limit, refused before
// anything is allocated), E_CANCELLED (the caller's sink or source stopped),
// E_FAIL (a container the framing does not allow).
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/bulk_pipe.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/hresult.h"

namespace KavexMtp {

enum class ContainerType : uint16_t { Command = 1, Data = 2, Response = 3, Event = 4 };

struct PtpContainer {
    ContainerType type = ContainerType::Response;
    uint16_t code = 0;
    uint32_t transactionId = 0;
    std::vector<uint32_t> params;  // at most five
};

constexpr uint32_t kContainerHeaderSize = 12;
constexpr uint32_t kUnknownDataLength = 0xFFFFFFFF;

struct ContainerHeader {
    uint32_t length = 0;
    uint16_t type = 0;
    uint16_t code = 0;
    uint32_t transactionId = 0;
};
// The header at the start of bytes; false when fewer than 12 bytes are given.
bool DecodeContainerHeader(const uint8_t* bytes, size_t size, ContainerHeader* header);
// A response container (header plus up to five parameters); E_FAIL when its
// length is not 12 + 4n with n <= 5 or does not fit the bytes given.
HRESULT DecodeResponse(const uint8_t* bytes, size_t size, PtpContainer* response);

// Receives payload bytes in order; returning false cancels the data phase.
using DataSink = std::function<bool(const uint8_t* data, size_t size)>;
// Fills up to `size` bytes and returns how many (0 = no more); a negative value
// stops the phase with that HRESULT.
using DataSource = std::function<int64_t(uint8_t* data, size_t size)>;

struct TransportTimeouts {
    std::chrono::milliseconds command{5000};
    std::chrono::milliseconds data{30000};
    std::chrono::milliseconds response{30000};
    std::chrono::milliseconds control{2000};
};

class PtpTransport {
public:
    explicit PtpTransport(BulkPipe& pipe, TransportTimeouts timeouts = {});
    PtpTransport(const PtpTransport&) = delete;
    PtpTransport& operator=(const PtpTransport&) = delete;

    // Starts a transaction: OpenSession takes transaction id 0, every other
    // command the next id (1 after an OpenSession).
    HRESULT SendCommand(uint16_t code, const std::vector<uint32_t>& params);
    // The data phase from the camera. When the camera answers with its response
    // instead, *responseInstead is set and ReceiveResponse returns that response.
    // An announced payload above limit fails at once.
    HRESULT ReceiveData(const DataSink& sink, uint64_t limit, uint64_t* received, bool* responseInstead);
    // The data phase to the camera: length bytes from source.
    HRESULT SendData(uint64_t length, const DataSource& source);
    HRESULT ReceiveResponse(PtpContainer* response);

    uint32_t transactionId() const { return m_transactionId; }
    // Payload length the current data phase's container announced (known once
    // the sink is first called); UINT64_MAX for "up to the short packet".
    uint64_t announcedDataLength() const { return m_announced; }
    void setTimeouts(const TransportTimeouts& timeouts) { m_timeouts = timeouts; }

private:
    HRESULT fromPipe(PipeStatus status, const char* what);
    HRESULT readTransfer(size_t capacity, size_t* received, std::chrono::milliseconds timeout);
    HRESULT readContainerStart(std::chrono::milliseconds timeout, ContainerHeader* header, size_t* have);
    void stash(const uint8_t* bytes, size_t size);
    // Ends the transaction on the camera after a failure and returns `result`.
    HRESULT abortTransaction(HRESULT result);

    BulkPipe& m_pipe;
    TransportTimeouts m_timeouts;
    size_t m_packet;
    bool m_stalled = false;
    uint32_t m_transactionId = 0;
    uint32_t m_nextTransactionId = 1;
    uint16_t m_code = 0;
    uint64_t m_announced = 0;
    std::optional<PtpContainer> m_pendingResponse;
    std::vector<uint8_t> m_staging;  // one bulk transfer
    std::vector<uint8_t> m_stash;    // bytes of the next container read with the last one
};

}  // namespace KavexMtp
