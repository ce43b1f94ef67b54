/*
 * Checks how PtpTransport frames containers on the bulk pipes and how it recovers when a transfer
 * goes wrong. Operations are run through DeviceOperations on a fake camera that can stall, fall
 * silent or announce a wrong length, and the fake's records show what crossed the wire. Several
 * tests end with an ordinary GetDeviceInfo (0x1001), which succeeds only if the transfer before it
 * left nothing behind. The last test swaps the fake for a pipe that reports a missing device.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "mtp_test_support.h"

using namespace KavexMtp;
using mtptest::Camera;

namespace {

size_t count(const std::vector<FakeRecord>& records, FakeRecord::Kind kind) {
    return static_cast<size_t>(
        std::count_if(records.begin(), records.end(), [&](const FakeRecord& r) { return r.kind == kind; }));
}

// Index of the first container the host sent with this type, or npos.
size_t hostContainer(const std::vector<FakeRecord>& records, uint16_t type) {
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].kind == FakeRecord::Kind::Container && records[i].toCamera && records[i].type == type) return i;
    return std::string::npos;
}

struct Result {
    HRESULT hr;
    int32_t driverError;
    uint32_t responseCode;
};

// The driver error starts at -1 and the response code at 0, so neither looks like success unless
// the operation wrote it.
Result run(DeviceOperations& ops, uint32_t opcode) {
    Result r{0, -1, 0};
    r.hr = ops.ExecuteCommand(opcode, &r.driverError, &r.responseCode);
    return r;
}

// A pipe whose camera has gone away.
class UnpluggedPipe : public BulkPipe {
public:
    // The one call that does not report a missing device; 512 is the bulk packet size of
    // high-speed USB.
    size_t maxPacketSize() const override { return 512; }
    PipeStatus bulkOut(const uint8_t*, size_t, Timeout) override { return PipeStatus::NoDevice; }
    PipeStatus bulkIn(uint8_t*, size_t, size_t*, Timeout) override { return PipeStatus::NoDevice; }
    PipeStatus interruptIn(uint8_t*, size_t, size_t*, Timeout) override { return PipeStatus::NoDevice; }
    PipeStatus cancelRequest(uint32_t, Timeout) override { return PipeStatus::NoDevice; }
    PipeStatus deviceReset(Timeout) override { return PipeStatus::NoDevice; }
    PipeStatus getDeviceStatus(uint16_t*, Timeout) override { return PipeStatus::NoDevice; }
    PipeStatus clearHalt(PipeEndpoint, Timeout) override { return PipeStatus::NoDevice; }
};

}  // namespace

// A receiver sees the end of a container by a packet shorter than 512 bytes. When the container
// fills its last packet, an empty packet has to mark the end, in both directions.
TEST(PtpTransport, ContainersOfWholePacketsEndWithAZeroLengthPacket) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    // With the 12-byte header, 1012 makes 1024, two full packets, and 500 makes 512, one full
    // packet; both need the empty packet. 1013 makes 1025, whose last packet holds a single byte
    // and ends the container by itself.
    for (size_t payload : {1012u, 1013u, 500u}) {  // containers of 1024, 1025 and 512 bytes
        SCOPED_TRACE(payload);
        std::vector<uint8_t> data(payload, 0x5A);
        cam.ops.SetWriteData(data.data());
        cam.ops.SetWriteDataSize(data.size());
        cam.fake.clearRecords();
        Result r = run(cam.ops, 0x9000);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.responseCode, 0x2001u);
        const std::vector<FakeRecord> records = cam.fake.records();
        const size_t d = hostContainer(records, 2);
        ASSERT_NE(d, std::string::npos);
        EXPECT_EQ(records[d].lengthField, payload + 12);
        const bool whole = (payload + 12) % 512 == 0;
        ASSERT_LT(d + 1, records.size());
        // Compares two truth values, so a needless empty packet after 1025 bytes fails just like a
        // missing one.
        EXPECT_EQ(records[d + 1].kind == FakeRecord::Kind::ZeroLengthPacket, whole);
        EXPECT_EQ(cam.fake.vendorWrites().back().data, data);

        // The camera's own data containers of that size, followed by its zero-length packet.
        cam.fake.setVendorReadData(0x9001, data);
        r = run(cam.ops, 0x9001);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.responseCode, 0x2001u);
        const uint8_t* got = nullptr;
        uint32_t size = 0;
        cam.ops.GetReadData(&got, &size);
        EXPECT_EQ(std::vector<uint8_t>(got, got + size), data);
    }
    // A zero-length packet left unread would be met by the next read in place of its own
    // container.
    EXPECT_EQ(run(cam.ops, 0x1001).hr, S_OK);  // nothing left over in the pipe
}

TEST(PtpTransport, UnannouncedLengthStreamsToTheShortPacket) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    // 3000 + 12 is five full packets and 452 bytes, which end the data. 1012 + 12 is two full
    // packets, so only the empty packet does. With 0 the header alone is the short packet.
    for (size_t payload : {3000u, 1012u, 0u}) {
        SCOPED_TRACE(payload);
        std::vector<uint8_t> data(payload, 0x11);
        cam.fake.setVendorReadData(0x9008, data);
        // Overwrites the length field with 0xFFFFFFFF, so the reader cannot count down and must go
        // by packet size.
        cam.fake.injectFault({FakeFault::Kind::DataLength, 0x9008, 0xFFFFFFFF, false});
        Result r = run(cam.ops, 0x9008);
        EXPECT_EQ(r.hr, S_OK);
        EXPECT_EQ(r.responseCode, 0x2001u);
        const uint8_t* got = nullptr;
        uint32_t size = 0;
        cam.ops.GetReadData(&got, &size);
        EXPECT_EQ(size, payload);
    }
}

TEST(PtpTransport, ShortDataIsAcceptedWithWhatArrived) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    cam.fake.injectFault({FakeFault::Kind::ShortData, 0x1009, 1000, false});
    cam.ops.SetParameter(0, cam.clip);
    Result r = run(cam.ops, 0x1009);
    // The clip has 3000 bytes and 1000 arrive, yet the result is S_OK. A caller that needs the
    // whole object has to compare the size itself.
    EXPECT_EQ(r.hr, S_OK);
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    cam.ops.GetReadData(&got, &size);
    EXPECT_EQ(size, 1000u);
}

TEST(PtpTransport, CancelledDataPhaseSendsTheCancelRequest) {
    Camera cam;
    ASSERT_TRUE(cam.open());
    const uint32_t big = cam.fake.addFile(cam.storage, cam.folder, "BIG.MP4", mtptest::bytes(3u << 20));
    int chunks = 0;
    // Accepts the first chunk (1 < 2) and refuses the second (2 < 2 is false), so the cancel falls
    // in the middle of the data phase.
    cam.ops.SetReadSink([&](const uint8_t*, size_t) { return ++chunks < 2; });
    cam.ops.SetParameter(0, big);
    cam.fake.clearRecords();
    Result r = run(cam.ops, 0x1009);
    EXPECT_EQ(r.hr, E_CANCELLED);
    const std::vector<FakeRecord> records = cam.fake.records();
    auto cancel = std::find_if(records.begin(), records.end(),
                               [](const FakeRecord& x) { return x.kind == FakeRecord::Kind::Cancel; });
    ASSERT_NE(cancel, records.end());
    // The records were cleared just before the read, so records[0] is its command; the cancel has
    // to name that same transaction.
    EXPECT_EQ(cancel->transactionId, records[0].transactionId);
    EXPECT_EQ(run(cam.ops, 0x1001).hr, S_OK);

    // A write whose data is missing does not start at all.
    cam.fake.clearRecords();
    cam.ops.SetWriteData(nullptr);
    cam.ops.SetWriteDataSize(10);
    // A null buffer with a size of 10 is refused before the command is sent, so the camera is not
    // left waiting for data.
    EXPECT_EQ(run(cam.ops, 0x9000).hr, E_POINTER);
    EXPECT_TRUE(cam.fake.records().empty());
}

TEST(PtpTransport, StallsSilenceAndBadLengthsEndWithTheMappedCodes) {
    Camera cam;
    TransportTimeouts quick = Camera::shortTimeouts();
    // Short waits keep the silent cases quick; the command and control timeouts stay at two
    // seconds.
    quick.data = quick.response = std::chrono::milliseconds(100);
    cam.transport.setTimeouts(quick);
    ASSERT_TRUE(cam.open());
    // The two length cases differ in outcome: 8 is less than the 12-byte header and gives E_FAIL,
    // while 0x7FFFFFFF is well formed but above the read limit and gives E_OUTOFMEMORY.
    struct Case {
        const char* what;
        FakeFault fault;
        uint16_t opcode;
        HRESULT hr;
    } const cases[] = {
        {"stalled bulk-in", {FakeFault::Kind::StallIn, 0x1001, 0, false}, 0x1001, E_DEVICE_IO},
        {"stalled bulk-out", {FakeFault::Kind::StallOut, 0x9000, 0, false}, 0x9000, E_DEVICE_IO},
        {"silent camera", {FakeFault::Kind::Silence, 0x1001, 0, false}, 0x1001, E_DEVICE_IO},
        {"silent camera, no data phase", {FakeFault::Kind::Silence, 0x9002, 0, false}, 0x9002, E_DEVICE_IO},
        {"length below the header", {FakeFault::Kind::DataLength, 0x1001, 8, false}, 0x1001, E_FAIL},
        {"announced 2 GiB", {FakeFault::Kind::DataLength, 0x1001, 0x7FFFFFFF, false}, 0x1001, E_OUTOFMEMORY},
    };
    const std::vector<uint8_t> clock = {24, 1, 2, 3, 4, 5};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cam.fake.injectFault(c.fault);
        cam.ops.SetWriteData(clock.data());
        cam.ops.SetWriteDataSize(clock.size());
        cam.fake.clearRecords();
        Result r = run(cam.ops, c.opcode);
        EXPECT_EQ(r.hr, c.hr);
        // Leaves the cases with opcodes 0x9000 and 0x9002, where the driver error must equal the
        // HRESULT.
        if (c.hr != E_OUTOFMEMORY && c.hr != E_FAIL && c.opcode != 0x1001) {
            EXPECT_EQ(r.driverError, c.hr);
        }
        const std::vector<FakeRecord> records = cam.fake.records();
        // Exactly one cancel per failure, whichever phase it happened in.
        EXPECT_EQ(count(records, FakeRecord::Kind::Cancel), 1u);
        // A stalled endpoint stays halted until it is cleared, so a cancel alone would not let the
        // next transfer through.
        if (c.fault.kind == FakeFault::Kind::StallIn || c.fault.kind == FakeFault::Kind::StallOut) {
            EXPECT_GE(count(records, FakeRecord::Kind::ClearHalt), 1u);
        }
        // The next operation finds a clean pipe.
        Result next = run(cam.ops, 0x1001);
        EXPECT_EQ(next.hr, S_OK);
        EXPECT_EQ(next.responseCode, 0x2001u);
    }
}

TEST(PtpTransport, UnpluggedCameraAnswersNoDevice) {
    // The log is redirected by hand, as this test uses its own pipe instead of a Camera.
    mtptest::testLog();
    UnpluggedPipe pipe;
    PtpTransport transport(pipe);
    DeviceOperations ops(&transport);
    Result r = run(ops, 0x1002);
    EXPECT_EQ(r.hr, E_NO_DEVICE);
    EXPECT_EQ(r.driverError, E_NO_DEVICE);
    // Pins the numeric values, which a check by name would not notice changing. 0x8007001F is the
    // HRESULT form of Windows error 31, a device that is not functioning.
    EXPECT_EQ(static_cast<uint32_t>(E_NO_DEVICE), 0x802A0002u);
    EXPECT_EQ(static_cast<uint32_t>(E_DEVICE_IO), 0x8007001Fu);
}
