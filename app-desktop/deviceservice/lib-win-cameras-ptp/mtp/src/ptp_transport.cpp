#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_transport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <thread>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"

namespace KavexMtp {

namespace {

constexpr size_t kStagingBytes = 1 << 20;  // one bulk transfer
constexpr int kStatusPolls = 20;
constexpr uint16_t kOpenSession = 0x1002;
constexpr uint16_t kDeviceBusy = 0x2019;

uint32_t le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
void put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

void logFailure(const std::string& text, HRESULT hr) { CLogger::GetInstance()->Log(text, hr); }

}  // namespace

bool DecodeContainerHeader(const uint8_t* bytes, size_t size, ContainerHeader* header) {
    if (!bytes || size < kContainerHeaderSize) return false;
    header->length = le32(bytes);
    header->type = le16(bytes + 4);
    header->code = le16(bytes + 6);
    header->transactionId = le32(bytes + 8);
    return true;
}

HRESULT DecodeResponse(const uint8_t* bytes, size_t size, PtpContainer* response) {
    ContainerHeader h;
    if (!DecodeContainerHeader(bytes, size, &h)) return E_FAIL;
    if (h.length < kContainerHeaderSize || h.length > kContainerHeaderSize + 20 || (h.length - kContainerHeaderSize) % 4 ||
        h.length > size)
        return E_FAIL;
    response->type = static_cast<ContainerType>(h.type);
    response->code = h.code;
    response->transactionId = h.transactionId;
    response->params.clear();
    for (uint32_t off = kContainerHeaderSize; off < h.length; off += 4) response->params.push_back(le32(bytes + off));
    return S_OK;
}

PtpTransport::PtpTransport(BulkPipe& pipe, TransportTimeouts timeouts)
    : m_pipe(pipe), m_timeouts(timeouts), m_packet(std::max<size_t>(pipe.maxPacketSize(), 64)) {
    // Transfers other than the last of a container must be whole packets.
    m_staging.resize(std::max(kStagingBytes / m_packet, size_t{1}) * m_packet);
}

HRESULT PtpTransport::fromPipe(PipeStatus status, const char* what) {
    HRESULT hr = S_OK;
    switch (status) {
        case PipeStatus::Ok: return S_OK;
        case PipeStatus::NoDevice: hr = E_NO_DEVICE; break;
        case PipeStatus::Stall: m_stalled = true; hr = E_DEVICE_IO; break;
        case PipeStatus::Timeout:
        case PipeStatus::Error: hr = E_DEVICE_IO; break;
    }
    const char* why = status == PipeStatus::Stall     ? " (endpoint stalled)"
                      : status == PipeStatus::Timeout  ? " (timed out)"
                      : status == PipeStatus::NoDevice ? " (no device)"
                                                       : "";
    logFailure(std::string(what) + why, hr);
    return hr;
}

HRESULT PtpTransport::abortTransaction(HRESULT result) {
    m_pendingResponse.reset();
    m_stash.clear();
    if (result == E_NO_DEVICE) return result;
    // The still-image class way out of a transaction: Cancel, wait until the
    // camera is idle again, then clear any halted endpoint.
    m_pipe.cancelRequest(m_transactionId, m_timeouts.control);
    uint16_t code = 0;
    for (int i = 0; i < kStatusPolls; ++i) {
        PipeStatus s = m_pipe.getDeviceStatus(&code, m_timeouts.control);
        if (s != PipeStatus::Ok || code != kDeviceBusy) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (m_stalled || (code != kResponseOk && code != kDeviceBusy)) {
        m_pipe.clearHalt(PipeEndpoint::BulkIn, m_timeouts.control);
        m_pipe.clearHalt(PipeEndpoint::BulkOut, m_timeouts.control);
        m_stalled = false;
    }
    return result;
}

HRESULT PtpTransport::SendCommand(uint16_t code, const std::vector<uint32_t>& params) {
    if (params.size() > 5) return E_INVALIDARG;
    m_pendingResponse.reset();
    m_stash.clear();
    m_code = code;
    if (code == kOpenSession) {
        m_transactionId = 0;
        m_nextTransactionId = 1;
    } else {
        m_transactionId = m_nextTransactionId++;
        if (m_nextTransactionId == 0 || m_nextTransactionId == 0xFFFFFFFF) m_nextTransactionId = 1;
    }
    uint8_t bytes[kContainerHeaderSize + 20];
    const uint32_t length = kContainerHeaderSize + 4 * static_cast<uint32_t>(params.size());
    put32(bytes, length);
    put16(bytes + 4, static_cast<uint16_t>(ContainerType::Command));
    put16(bytes + 6, code);
    put32(bytes + 8, m_transactionId);
    for (size_t i = 0; i < params.size(); ++i) put32(bytes + kContainerHeaderSize + 4 * i, params[i]);
    HRESULT hr = fromPipe(m_pipe.bulkOut(bytes, length, m_timeouts.command), "Command container not sent.");
    return hr < 0 ? abortTransaction(hr) : S_OK;
}

void PtpTransport::stash(const uint8_t* bytes, size_t size) { m_stash.insert(m_stash.end(), bytes, bytes + size); }

HRESULT PtpTransport::readTransfer(size_t capacity, size_t* received, std::chrono::milliseconds timeout) {
    if (!m_stash.empty()) {
        *received = std::min(capacity, m_stash.size());
        std::memcpy(m_staging.data(), m_stash.data(), *received);
        m_stash.erase(m_stash.begin(), m_stash.begin() + static_cast<ptrdiff_t>(*received));
        return S_OK;
    }
    *received = 0;
    return fromPipe(m_pipe.bulkIn(m_staging.data(), capacity, received, timeout), "Bulk-in transfer failed.");
}

HRESULT PtpTransport::readContainerStart(std::chrono::milliseconds timeout, ContainerHeader* header, size_t* have) {
    size_t got = 0;
    // A zero-length packet left over from the previous container is skipped.
    for (int attempt = 0; got == 0; ++attempt) {
        if (attempt == 3) {
            logFailure("Only zero-length packets where a container should start.", E_FAIL);
            return E_FAIL;
        }
        HRESULT hr = readTransfer(m_staging.size(), &got, timeout);
        if (hr < 0) return hr;
    }
    if (!DecodeContainerHeader(m_staging.data(), got, header)) {
        logFailure("Container shorter than its header.", E_FAIL);
        return E_FAIL;
    }
    *have = got;
    return S_OK;
}

HRESULT PtpTransport::ReceiveData(const DataSink& sink, uint64_t limit, uint64_t* received, bool* responseInstead) {
    *received = 0;
    *responseInstead = false;
    ContainerHeader h;
    size_t have = 0;
    HRESULT hr = readContainerStart(m_timeouts.data, &h, &have);
    if (hr < 0) return abortTransaction(hr);
    if (h.type == static_cast<uint16_t>(ContainerType::Response) && h.transactionId == m_transactionId) {
        PtpContainer r;
        if (DecodeResponse(m_staging.data(), have, &r) < 0) {
            logFailure("Malformed response container.", E_FAIL);
            return abortTransaction(E_FAIL);
        }
        m_pendingResponse = std::move(r);
        *responseInstead = true;
        return S_OK;
    }
    if (h.type != static_cast<uint16_t>(ContainerType::Data) || h.code != m_code || h.transactionId != m_transactionId) {
        logFailure("Unexpected container in the data phase.", E_FAIL);
        return abortTransaction(E_FAIL);
    }
    const bool unknownLength = h.length == kUnknownDataLength;
    if (!unknownLength && h.length < kContainerHeaderSize) {
        logFailure("Data container shorter than its header.", E_FAIL);
        return abortTransaction(E_FAIL);
    }
    const uint64_t payload = unknownLength ? 0 : h.length - kContainerHeaderSize;
    m_announced = unknownLength ? UINT64_MAX : payload;
    if (!unknownLength && payload > limit) {
        logFailure("Data phase of " + std::to_string(payload) + " bytes is above the limit of " +
                       std::to_string(limit) + " bytes.",
                   E_OUTOFMEMORY);
        return abortTransaction(E_OUTOFMEMORY);
    }

    uint64_t delivered = 0;
    // Hands bytes on; anything beyond the announced payload starts the next container.
    auto deliver = [&](const uint8_t* bytes, size_t size) -> HRESULT {
        if (!unknownLength && size > payload - delivered) {
            stash(bytes + (payload - delivered), size - static_cast<size_t>(payload - delivered));
            size = static_cast<size_t>(payload - delivered);
        }
        if (unknownLength && delivered + size > limit) {
            logFailure("Data phase runs above the limit of " + std::to_string(limit) + " bytes.", E_OUTOFMEMORY);
            return E_OUTOFMEMORY;
        }
        if (size && !sink(bytes, size)) {
            logFailure("Data phase cancelled.", E_CANCELLED);
            return E_CANCELLED;
        }
        delivered += size;
        return S_OK;
    };

    hr = deliver(m_staging.data() + kContainerHeaderSize, have - kContainerHeaderSize);
    if (hr < 0) return abortTransaction(hr);
    bool lastFull = have == m_staging.size();
    bool ended = !lastFull;
    while (!ended && (unknownLength || delivered < payload)) {
        size_t capacity = m_staging.size();
        if (!unknownLength) {
            const uint64_t need = payload - delivered;
            const uint64_t whole = (need + m_packet - 1) / m_packet * m_packet;
            capacity = static_cast<size_t>(std::min<uint64_t>(whole, capacity));
        }
        size_t got = 0;
        hr = readTransfer(capacity, &got, m_timeouts.data);
        if (hr < 0) return abortTransaction(hr);
        hr = deliver(m_staging.data(), got);
        if (hr < 0) return abortTransaction(hr);
        lastFull = got == capacity;
        ended = !lastFull;
    }
    // A container of whole packets that filled its last transfer is followed by
    // a zero-length packet; a camera that leaves it out sends its response instead.
    if (lastFull && m_stash.empty() && (kContainerHeaderSize + delivered) % m_packet == 0) {
        size_t got = 0;
        hr = readTransfer(m_staging.size(), &got, m_timeouts.response);
        if (hr < 0) return abortTransaction(hr);
        if (got) stash(m_staging.data(), got);
    }
    if (!unknownLength && delivered < payload)
        CLogger::GetInstance()->Log("Data phase ended after " + std::to_string(delivered) + " of " +
                                    std::to_string(payload) + " bytes.");
    *received = delivered;
    return S_OK;
}

HRESULT PtpTransport::SendData(uint64_t length, const DataSource& source) {
    const uint64_t total = kContainerHeaderSize + length;
    uint8_t* buf = m_staging.data();
    put32(buf, total > kUnknownDataLength ? kUnknownDataLength : static_cast<uint32_t>(total));
    put16(buf + 4, static_cast<uint16_t>(ContainerType::Data));
    put16(buf + 6, m_code);
    put32(buf + 8, m_transactionId);
    size_t fill = kContainerHeaderSize;
    uint64_t produced = 0;
    for (;;) {
        while (fill < m_staging.size() && produced < length) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(m_staging.size() - fill, length - produced));
            const int64_t n = source(buf + fill, want);
            if (n < 0) {
                logFailure("Data phase to the camera stopped.", static_cast<HRESULT>(n));
                return abortTransaction(static_cast<HRESULT>(n));
            }
            if (n == 0 || static_cast<uint64_t>(n) > want) {
                logFailure("Data source gave " + std::to_string(produced) + " of " + std::to_string(length) +
                               " bytes.",
                           E_FAIL);
                return abortTransaction(E_FAIL);
            }
            fill += static_cast<size_t>(n);
            produced += static_cast<uint64_t>(n);
        }
        HRESULT hr = fromPipe(m_pipe.bulkOut(buf, fill, m_timeouts.data), "Bulk-out transfer failed.");
        if (hr < 0) return abortTransaction(hr);
        if (produced == length) {
            if (fill % m_packet == 0) {
                hr = fromPipe(m_pipe.bulkOut(nullptr, 0, m_timeouts.data), "Zero-length packet not sent.");
                if (hr < 0) return abortTransaction(hr);
            }
            return S_OK;
        }
        fill = 0;
    }
}

HRESULT PtpTransport::ReceiveResponse(PtpContainer* response) {
    if (m_pendingResponse) {
        *response = std::move(*m_pendingResponse);
        m_pendingResponse.reset();
        return S_OK;
    }
    ContainerHeader h;
    size_t have = 0;
    HRESULT hr = readContainerStart(m_timeouts.response, &h, &have);
    if (hr < 0) return abortTransaction(hr);
    if (h.type != static_cast<uint16_t>(ContainerType::Response) || h.transactionId != m_transactionId ||
        DecodeResponse(m_staging.data(), have, response) < 0) {
        logFailure("Malformed or unexpected response container.", E_FAIL);
        return abortTransaction(E_FAIL);
    }
    return S_OK;
}

}  // namespace KavexMtp
