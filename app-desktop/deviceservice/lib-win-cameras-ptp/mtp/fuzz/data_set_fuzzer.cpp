// Feeds arbitrary bytes to the PTP data-set readers and, as the camera's side of
// a bulk pipe, to the container decoder of the transport.
#include <algorithm>
#include <cstring>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/analytics_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/bulk_pipe.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/data_set_io.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/device_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/object_info.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_transport.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/storage_info.h"

using namespace KavexMtp;

namespace {

// Serves the input as bulk-in transfers: a length byte pair, then that many bytes.
class ScriptedPipe : public BulkPipe {
public:
    ScriptedPipe(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    size_t maxPacketSize() const override { return 64; }
    PipeStatus bulkOut(const uint8_t*, size_t, Timeout) override { return PipeStatus::Ok; }
    // Each call takes a two-byte little-endian length and then the payload from the input. With
    // fewer than two bytes left it times out and leaves *received unwritten.
    PipeStatus bulkIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout) override {
        if (m_pos + 2 > m_size) return PipeStatus::Timeout;
        // The remainder keeps the transfer within the buffer, from 0 to capacity: bytes 0C 02 give
        // 524, which for a capacity of 512 becomes 524 % 513 = 11.
        size_t want = (m_data[m_pos] | (m_data[m_pos + 1] << 8)) % (capacity + 1);
        m_pos += 2;
        // A length beyond the input is cut to what is left; m_pos is at most m_size here, so the
        // subtraction cannot wrap.
        want = std::min(want, m_size - m_pos);
        if (want) std::memcpy(buffer, m_data + m_pos, want);
        m_pos += want;
        *received = want;
        // A one-byte transfer doubles as the trigger for a stall, so the input itself can choose
        // that path; the byte is still delivered and counted.
        return want == 1 ? PipeStatus::Stall : PipeStatus::Ok;
    }
    PipeStatus interruptIn(uint8_t*, size_t, size_t*, Timeout) override { return PipeStatus::Timeout; }
    PipeStatus cancelRequest(uint32_t, Timeout) override { return PipeStatus::Ok; }
    PipeStatus deviceReset(Timeout) override { return PipeStatus::Ok; }
    PipeStatus getDeviceStatus(uint16_t* code, Timeout) override {
        *code = 0x2001;
        return PipeStatus::Ok;
    }
    PipeStatus clearHalt(PipeEndpoint, Timeout) override { return PipeStatus::Ok; }

private:
    // Borrowed from the fuzzer's input, so the pipe must not outlive the call that made it.
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const uint32_t length = static_cast<uint32_t>(std::min<size_t>(size, 1u << 20));
    DeviceInfo device;
    if (device.Parse(data, length) == S_OK) device.BuildJsonLines();
    StorageInfo storage;
    if (storage.Parse(data, length) == S_OK) storage.BuildJsonLines();
    ObjectInfo object;
    if (object.Parse(data, length) == S_OK) {
        object.BuildJsonLines();
        std::vector<uint8_t> out;
        // A CException from Serialize is an accepted outcome; uncaught, it would end the run as a
        // crash.
        try {
            object.Serialize(out);
        } catch (const CException&) {
        }
    }
    AnalyticsInfo analytics;
    if (analytics.Parse(data, length) == S_OK) analytics.BuildJsonLines();
    PtpContainer response;
    DecodeResponse(data, size, &response);

    ScriptedPipe pipe(data, size);
    PtpTransport transport(pipe);
    // The rounds share one pipe and transport, so each continues at the input position and
    // transport state the last one left.
    for (int round = 0; round < 3; ++round) {
        if (transport.SendCommand(0x1009, {1}) < 0) continue;
        uint64_t received = 0, total = 0;
        bool responseInstead = false;
        // The callback returns false once the running total reaches 65536 bytes, counting the
        // current chunk.
        transport.ReceiveData([&](const uint8_t*, size_t n) { return (total += n) < (1u << 16); }, 1u << 20, &received,
                              &responseInstead);
        transport.ReceiveResponse(&response);
    }
    return 0;
}
