#pragma once
// The USB seam of the camera layer: the endpoints and class requests of a
// still-image interface. libusb supplies the real pipe; tests plug in a fake
// camera. Every call waits at most its time-out. One thread at a time.
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace KavexMtp {

enum class PipeStatus {
    Ok,
    Timeout,   // nothing arrived (or could be sent) within the time-out
    Stall,     // the endpoint is halted until clearHalt
    NoDevice,  // the camera is gone
    Error,     // any other I/O failure
};

enum class PipeEndpoint { BulkIn, BulkOut, InterruptIn };

class BulkPipe {
public:
    using Timeout = std::chrono::milliseconds;
    virtual ~BulkPipe() = default;

    // wMaxPacketSize of the bulk endpoints (512 at high speed).
    virtual size_t maxPacketSize() const = 0;
    // One bulk-out transfer; length 0 sends a zero-length packet. No zero-length
    // packet is added after a transfer of whole packets: the caller sends it.
    virtual PipeStatus bulkOut(const uint8_t* data, size_t length, Timeout timeout) = 0;
    // One bulk-in transfer into buffer (capacity is a whole number of packets):
    // it ends when capacity is filled or at a short (or zero-length) packet.
    virtual PipeStatus bulkIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) = 0;
    virtual PipeStatus interruptIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) = 0;
    // Class requests of the still-image interface.
    virtual PipeStatus cancelRequest(uint32_t transactionId, Timeout timeout) = 0;  // 0x64
    virtual PipeStatus deviceReset(Timeout timeout) = 0;                            // 0x66
    virtual PipeStatus getDeviceStatus(uint16_t* code, Timeout timeout) = 0;        // 0x67
    virtual PipeStatus clearHalt(PipeEndpoint endpoint, Timeout timeout) = 0;
};

}  // namespace KavexMtp
