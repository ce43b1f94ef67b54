#pragma once
// A camera at the USB packet level (max packet 512 unless set): it answers PTP
// commands on the bulk pipes as a camera of the maker does, with an object tree
// on its storages, DeviceInfo, StorageInfo and ObjectInfo, the BatteryLevel
// (0x5001) and DateTime (0x5011) properties, the vendor operations
// 0x9000-0x900A, uploads, and scripted faults. It keeps a record of every
// container, zero-length packet and class request it saw or sent.
//
// Thread-safe: one mutex guards everything, so a test may inspect the fake
// while a host thread talks to it. For tests and benchmarks only.
#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/bulk_pipe.h"

namespace KavexMtp {

using FakeBytes = std::shared_ptr<const std::vector<uint8_t>>;
// An object's contents made on demand (bytes [offset, offset + n) into out), so a
// test can serve files far larger than memory.
struct FakeStream {
    uint64_t size = 0;
    std::function<void(uint64_t offset, uint8_t* out, size_t n)> read;
};
using FakeStreamPtr = std::shared_ptr<const FakeStream>;

struct FakeRecord {
    enum class Kind { Container, ZeroLengthPacket, Cancel, DeviceReset, GetStatus, ClearHalt };
    Kind kind = Kind::Container;
    bool toCamera = true;        // host to camera (bulk-out, class requests) or back
    uint16_t type = 0;           // container type: 1 command, 2 data, 3 response
    uint16_t code = 0;           // opcode or response code
    uint32_t transactionId = 0;  // also the Cancel request's transaction id
    uint32_t lengthField = 0;    // the header's length as sent
    uint64_t payloadBytes = 0;   // bytes after the header that actually travelled
    std::vector<uint32_t> params;
};

// One fault, used once by the first command it matches (opcode 0: the next command).
struct FakeFault {
    enum class Kind {
        StallIn,     // the bulk-in endpoint halts after the command
        StallOut,    // the bulk-out endpoint halts after the command (a write's data stalls)
        Silence,     // nothing comes back at all
        ShortData,   // the data container carries only `value` payload bytes
        DataLength,  // the data container's length field says `value`
        Response,    // the answer is response code `value`, without data when `withoutData`
    };
    Kind kind = Kind::Response;
    uint16_t opcode = 0;
    uint32_t value = 0;
    bool withoutData = true;
};

struct FakeObject {
    uint32_t handle = 0;
    uint32_t storage = 0;
    uint32_t parent = 0;  // 0: the storage's root
    uint16_t format = 0;  // 0x3001 for a folder
    uint16_t protection = 0;
    std::string name;
    std::string dateCreated, dateModified;  // PTP form "YYYYMMDDThhmmss"
    FakeBytes data;                          // empty for a folder
    FakeStreamPtr stream;                    // when set, the contents instead of data
    FakeBytes thumb;
    bool complete = true;                    // false between SendObjectInfo and SendObject
};

struct FakeVendorWrite {
    uint16_t opcode = 0;
    std::vector<uint32_t> params;
    std::vector<uint8_t> data;
};

class FakePtpResponder : public BulkPipe {
public:
    static constexpr uint32_t kDefaultStorage = 0x00010001;

    // One storage, kDefaultStorage ("SD Card", volume "KAVEX", 64 GB), no objects.
    explicit FakePtpResponder(size_t maxPacket = 512);
    ~FakePtpResponder() override;

    // Set-up.
    void setIdentity(std::string manufacturer, std::string model, std::string deviceVersion, std::string serial);
    void addStorage(uint32_t id, std::string description, std::string volume, uint64_t capacity, uint64_t freeBytes);
    uint32_t addFolder(uint32_t storage, uint32_t parent, std::string name);
    uint32_t addFile(uint32_t storage, uint32_t parent, std::string name, FakeBytes data,
                     std::string dateCreated = "20240102T030405", FakeBytes thumb = nullptr);
    // A file whose contents the stream makes as they are read (GetObject only).
    uint32_t addStreamedFile(uint32_t storage, uint32_t parent, std::string name, FakeStreamPtr stream,
                             std::string dateCreated = "20240102T030405");
    // The handle the next object gets (handles then count up from it).
    void setNextHandle(uint32_t handle);
    void setBatteryLevel(uint8_t percent);
    // False: the camera neither lists nor answers the 64-bit object size (0xDC04),
    // so a file of 4 GiB or more is known only by its 32-bit size, 0xFFFFFFFF.
    void setAnswersObjectSize64(bool answers);
    void setAnalytics(const std::array<uint8_t, 32>& identifier, std::vector<uint8_t> data);
    void setVendorReadData(uint16_t opcode, std::vector<uint8_t> data);  // CCL_Read, KxControlGet
    void injectFault(const FakeFault& fault);
    // While set, SendObject's data goes to the observer as it arrives (under the
    // fake's lock: the observer must not call the fake) and is not kept: the
    // uploaded object stays empty. Lets a test send files far larger than memory.
    void setUploadObserver(std::function<void(const uint8_t* data, size_t size)> observer);

    // Inspection.
    std::vector<FakeRecord> records() const;
    void clearRecords();
    bool hasObject(uint32_t handle) const;
    FakeObject object(uint32_t handle) const;
    std::vector<uint32_t> children(uint32_t storage, uint32_t parent) const;
    std::string dateTime() const;
    std::vector<FakeVendorWrite> vendorWrites() const;
    bool cardLocked() const;
    int rebootCount() const;
    bool sessionOpen() const;
    // Payload bytes the camera has put on the bulk-in pipe so far.
    uint64_t bytesSent() const;
    // Payload of the last data container the host sent.
    std::vector<uint8_t> lastDataFromHost() const;

    // BulkPipe.
    size_t maxPacketSize() const override { return m_packet; }
    PipeStatus bulkOut(const uint8_t* data, size_t length, Timeout timeout) override;
    PipeStatus bulkIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) override;
    PipeStatus interruptIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) override;
    PipeStatus cancelRequest(uint32_t transactionId, Timeout timeout) override;
    PipeStatus deviceReset(Timeout timeout) override;
    PipeStatus getDeviceStatus(uint16_t* code, Timeout timeout) override;
    PipeStatus clearHalt(PipeEndpoint endpoint, Timeout timeout) override;

private:
    struct Command {
        uint16_t code = 0;
        uint32_t transactionId = 0;
        std::vector<uint32_t> params;
    };
    // One container on its way to the host; the body is shared, not copied.
    struct InItem {
        std::vector<uint8_t> head;
        FakeBytes body;
        FakeStreamPtr stream;  // the body, when set
        size_t bodyOffset = 0, bodyLength = 0;
        size_t pos = 0;
        bool zeroLengthPacket = false;  // a whole-packet container is followed by one
        size_t size() const { return head.size() + bodyLength; }
    };
    struct Reply {
        bool hasData = false;
        std::vector<uint8_t> data;
        FakeBytes body;
        FakeStreamPtr stream;
        size_t bodyOffset = 0, bodyLength = 0;
        uint16_t response = 0x2001;
        std::vector<uint32_t> params;
    };

    void consumeOut(const uint8_t* data, size_t length);
    // A SendObject data container on its way to the upload observer.
    void streamOut(const uint8_t* data, size_t size, size_t transferLength);
    void finishStream(bool zeroLengthPacket);
    void recordZeroLengthPacket();
    void finishContainer(bool zeroLengthPacket);
    void runCommand(const Command& command, const std::vector<uint8_t>* data);
    Reply answer(const Command& command, const std::vector<uint8_t>* data);
    void queueReply(const Command& command, Reply reply, const FakeFault* fault);
    void queueContainer(uint16_t type, uint16_t code, uint32_t transactionId, std::vector<uint8_t> payload,
                        FakeBytes body, size_t bodyOffset, size_t bodyLength, uint32_t lengthField,
                        FakeStreamPtr stream = nullptr);
    bool takeFault(uint16_t opcode, FakeFault* fault);
    void resetTransient();
    std::vector<uint8_t> deviceInfoData() const;
    std::vector<uint8_t> storageInfoData(uint32_t id) const;
    std::vector<uint8_t> objectInfoData(const FakeObject& object) const;
    uint32_t newHandle();
    void eraseTree(uint32_t handle);

    const size_t m_packet;
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<FakeRecord> m_records;
    std::vector<FakeFault> m_faults;

    // Bulk-out parsing.
    std::vector<uint8_t> m_out;
    bool m_awaitingData = false;
    Command m_pendingCommand;
    std::vector<uint8_t> m_lastData;
    bool m_containerComplete = false;  // whole packets received, its zero-length packet not yet
    std::function<void(const uint8_t*, size_t)> m_uploadObserver;
    bool m_streaming = false;       // a SendObject data container is going to the observer
    bool m_streamedUpload = false;  // the SendObject being answered had its data streamed
    uint32_t m_streamLength = 0;    // its length field
    uint32_t m_streamTransaction = 0;
    uint64_t m_streamSeen = 0;      // bytes of it so far, header included
    // Bulk-in queue.
    std::deque<InItem> m_in;
    bool m_inHalted = false, m_outHalted = false;
    uint64_t m_bytesSent = 0;

    // The camera.
    std::string m_manufacturer = "Kavex", m_model = "VIRO5", m_deviceVersion = "VR5.02.02.51.00", m_serial = "C3124";
    struct Storage {
        std::string description, volume;
        uint64_t capacity = 0, freeBytes = 0;
    };
    std::map<uint32_t, Storage> m_storages;
    std::map<uint32_t, FakeObject> m_objects;
    uint32_t m_nextHandle = 1;
    uint32_t m_pendingUpload = 0;  // handle announced by SendObjectInfo, waiting for SendObject
    bool m_session = false;
    uint8_t m_battery = 57;
    std::string m_dateTime = "20240102T030405";
    std::array<uint8_t, 32> m_analyticsId{};
    std::vector<uint8_t> m_analytics;
    std::map<uint16_t, std::vector<uint8_t>> m_vendorRead;
    std::vector<FakeVendorWrite> m_vendorWrites;
    bool m_cardLocked = false;
    bool m_objectSize64 = true;
    int m_reboots = 0;
};

}  // namespace KavexMtp
