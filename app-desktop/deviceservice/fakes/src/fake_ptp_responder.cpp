/*
 * Simulates a PTP camera behind two bulk pipes. Bytes from bulkOut gather in m_out until a
 * container is complete; a command then runs at once or, if it carries data, waits in
 * m_pendingCommand for its data container. The answer is computed against the object and storage
 * maps, bent by a matching fault, and queued in m_in, from which bulkIn cuts transfers. Public
 * methods take m_mutex and the private helpers expect it to be held, so a helper must not call a
 * public method.
 */
#include "app-desktop/deviceservice/fakes/fake_ptp_responder.h"

#include <algorithm>
#include <cstring>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_string.h"
#include "wire_bytes.h"

namespace KavexMtp {

namespace {

// Response codes of the camera.
constexpr uint16_t kOk = 0x2001, kGeneralError = 0x2002, kSessionNotOpen = 0x2003, kNotSupported = 0x2005,
                   kInvalidStorage = 0x2008, kInvalidHandle = 0x2009,
                   kPropNotSupported = 0x200A, kWriteProtected = 0x200D, kAccessDenied = 0x200F,
                   kNoThumbnail = 0x2010, kNoValidObjectInfo = 0x2015, kInvalidParent = 0x201A,
                   kInvalidParameter = 0x201D, kSessionAlreadyOpen = 0x201E, kObjectPropNotSupported = 0xA80A;
constexpr uint16_t kFolder = 0x3001;
// Has several meanings on the wire: a container length not known in advance, a size too big for 32
// bits, a wildcard for storages and handles, and the root folder as a parent parameter.
constexpr uint32_t kAll = 0xFFFFFFFF;

// The camera's own idea of which operations carry data to it.
bool takesData(uint16_t opcode) {
    // An opcode listed here makes finishContainer hold the command back until its data container
    // arrives. One left out would be answered straight away and its data container then dropped as
    // unexpected.
    return opcode == 0x100C || opcode == 0x100D || opcode == 0x1016 || opcode == 0x9000 || opcode == 0x9007;
}

using wire::le16;
using wire::le32;
using wire::put16;
using wire::put32;
using wire::put64;
using wire::put8;
// A PTP string as cameras write it: the count includes the terminating NUL.
void putString(std::vector<uint8_t>& b, const std::string& text) {
    const std::u16string units = EncodeUtf16(text);
    if (units.empty()) {
        // An empty string is a single zero byte, with no terminator after it.
        put8(b, 0);
        return;
    }
    // The count is one byte and includes the NUL, so at most 254 units fit (254 + 1 = 255).
    // "KAVEX" becomes the count 6 and six 16-bit units, 13 bytes in all.
    const size_t n = std::min<size_t>(units.size(), 254);
    put8(b, static_cast<uint8_t>(n + 1));
    for (size_t i = 0; i < n; ++i) put16(b, units[i]);
    put16(b, 0);
}
void putArray16(std::vector<uint8_t>& b, const std::vector<uint16_t>& values) {
    // The count takes 32 bits although the elements take 16; an empty list is four zero bytes.
    put32(b, static_cast<uint32_t>(values.size()));
    for (uint16_t v : values) put16(b, v);
}

// A little reader for the data sets the host sends; a short buffer reads as zeros.
struct Reader {
    // Held by reference, so the vector must outlive the reader.
    const std::vector<uint8_t>& b;
    size_t pos = 0;
    // Reads n bytes, at most 4, lowest byte first: 0C 10 gives 0x100C. The position moves on past
    // the end too, so later fields also read as zero.
    uint32_t u(size_t n) {
        uint32_t v = 0;
        for (size_t i = 0; i < n; ++i, ++pos)
            if (pos < b.size()) v |= static_cast<uint32_t>(b[pos]) << (8 * i);
        return v;
    }
    std::string str() {
        const size_t n = u(1);
        std::vector<uint8_t> units;
        // Stops at the end of the buffer whatever the count claims; the halving below then drops
        // an odd last byte.
        for (size_t i = 0; i < 2 * n && pos < b.size(); ++i) units.push_back(b[pos++]);
        return DecodeUtf16Le(units.data(), units.size() / 2);
    }
};

// A stream takes precedence over data; an object with neither, such as a folder, has size 0.
uint64_t objectSize(const FakeObject& o) { return o.stream ? o.stream->size : o.data ? o.data->size() : 0; }

}  // namespace

// The packet size is used as a divisor throughout, so 0 is replaced by 512.
FakePtpResponder::FakePtpResponder(size_t maxPacket) : m_packet(maxPacket ? maxPacket : 512) {
    m_storages[kDefaultStorage] = {"SD Card", "KAVEX", 64000000000ull, 32000000000ull};
    for (size_t i = 0; i < m_analyticsId.size(); ++i) m_analyticsId[i] = static_cast<uint8_t>(i);
}

FakePtpResponder::~FakePtpResponder() = default;

void FakePtpResponder::setIdentity(std::string manufacturer, std::string model, std::string deviceVersion,
                                   std::string serial) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_manufacturer = std::move(manufacturer);
    m_model = std::move(model);
    m_deviceVersion = std::move(deviceVersion);
    m_serial = std::move(serial);
}

void FakePtpResponder::addStorage(uint32_t id, std::string description, std::string volume, uint64_t capacity,
                                  uint64_t freeBytes) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // An id already present is overwritten, which is how a test changes the default storage.
    m_storages[id] = {std::move(description), std::move(volume), capacity, freeBytes};
}

// Skips handles in use as well as 0 and 0xFFFFFFFF, which mean "root" or "all" in requests. After
// setNextHandle(0xFFFFFFFF) the counter wraps to 0, steps on to 1 and hands that out if it is
// free.
uint32_t FakePtpResponder::newHandle() {
    while (m_objects.count(m_nextHandle) || m_nextHandle == 0 || m_nextHandle == kAll) ++m_nextHandle;
    return m_nextHandle++;
}

uint32_t FakePtpResponder::addFolder(uint32_t storage, uint32_t parent, std::string name) {
    std::lock_guard<std::mutex> lock(m_mutex);
    FakeObject o;
    o.handle = newHandle();
    // Neither storage nor parent is checked, here or in addFile; the test must pass ids that
    // exist.
    o.storage = storage;
    o.parent = parent;
    o.format = kFolder;
    o.name = std::move(name);
    o.dateCreated = o.dateModified = "20240102T030405";
    m_objects[o.handle] = o;
    return o.handle;
}

uint32_t FakePtpResponder::addFile(uint32_t storage, uint32_t parent, std::string name, FakeBytes data,
                                   std::string dateCreated, FakeBytes thumb) {
    std::lock_guard<std::mutex> lock(m_mutex);
    FakeObject o;
    o.handle = newHandle();
    o.storage = storage;
    o.parent = parent;
    const size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot);
    // Matches the extension in all capitals or all small letters only: "A.JPG" gets 0x3801,
    // "A.Jpg" the general 0x3000.
    o.format = ext == ".JPG" || ext == ".jpg" ? 0x3801 : ext == ".MP4" || ext == ".mp4" ? 0x300B : 0x3000;
    o.name = std::move(name);
    o.dateCreated = o.dateModified = std::move(dateCreated);
    // A file's data is never left null, because GetObject and GetPartialObject read through the
    // pointer without a check.
    o.data = data ? std::move(data) : std::make_shared<const std::vector<uint8_t>>();
    o.thumb = std::move(thumb);
    m_objects[o.handle] = o;
    return o.handle;
}

uint32_t FakePtpResponder::addStreamedFile(uint32_t storage, uint32_t parent, std::string name, FakeStreamPtr stream,
                                           std::string dateCreated) {
    // addFile locks m_mutex itself and the mutex is not recursive, so the lock here is taken only
    // after it returns.
    const uint32_t handle = addFile(storage, parent, std::move(name), nullptr, std::move(dateCreated));
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objects[handle].stream = std::move(stream);
    return handle;
}

void FakePtpResponder::setNextHandle(uint32_t handle) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextHandle = handle;
}

void FakePtpResponder::setBatteryLevel(uint8_t percent) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_battery = percent;
}

void FakePtpResponder::setAnswersObjectSize64(bool answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_objectSize64 = answers;
}

void FakePtpResponder::setAnalytics(const std::array<uint8_t, 32>& identifier, std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_analyticsId = identifier;
    m_analytics = std::move(data);
}

void FakePtpResponder::setVendorReadData(uint16_t opcode, std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vendorRead[opcode] = std::move(data);
}

void FakePtpResponder::setUploadObserver(std::function<void(const uint8_t*, size_t)> observer) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_uploadObserver = std::move(observer);
}

void FakePtpResponder::injectFault(const FakeFault& fault) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Order matters: takeFault uses the earliest fault that matches.
    m_faults.push_back(fault);
}

std::vector<FakeRecord> FakePtpResponder::records() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records;
}

void FakePtpResponder::clearRecords() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_records.clear();
}

bool FakePtpResponder::hasObject(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_objects.count(handle) != 0;
}

FakeObject FakePtpResponder::object(uint32_t handle) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_objects.find(handle);
    // An unknown handle gives a default object, recognizable by its handle 0.
    return it == m_objects.end() ? FakeObject() : it->second;
}

std::vector<uint32_t> FakePtpResponder::children(uint32_t storage, uint32_t parent) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::vector<uint32_t> out;
    // Direct children only, in ascending handle order because the map is sorted; parent 0 lists
    // the storage's root.
    for (const auto& [handle, o] : m_objects)
        if (o.storage == storage && o.parent == parent) out.push_back(handle);
    return out;
}

std::string FakePtpResponder::dateTime() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dateTime;
}

std::vector<FakeVendorWrite> FakePtpResponder::vendorWrites() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vendorWrites;
}

bool FakePtpResponder::cardLocked() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_cardLocked;
}

int FakePtpResponder::rebootCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_reboots;
}

bool FakePtpResponder::sessionOpen() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_session;
}

uint64_t FakePtpResponder::bytesSent() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bytesSent;
}

std::vector<uint8_t> FakePtpResponder::lastDataFromHost() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastData;
}

// Removes the fault it returns, so each works once. With a Silence for opcode 0 injected before a
// Response for 0x1007, the first 0x1007 command is met with silence and the second gets the
// response code.
bool FakePtpResponder::takeFault(uint16_t opcode, FakeFault* fault) {
    for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
        if (it->opcode == 0 || it->opcode == opcode) {
            *fault = *it;
            m_faults.erase(it);
            return true;
        }
    }
    return false;
}

// Forgets the bytes in flight both ways and a command waiting for its data. Halts, session,
// objects and unused faults survive; deviceReset deals with the first two itself.
void FakePtpResponder::resetTransient() {
    m_in.clear();
    m_out.clear();
    m_awaitingData = false;
    m_containerComplete = false;
    m_streaming = false;
}

// ---- bulk-out: the host's containers --------------------------------------

PipeStatus FakePtpResponder::bulkOut(const uint8_t* data, size_t length, Timeout) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // A halted endpoint takes no bytes and records nothing until clearHalt or deviceReset.
    if (m_outHalted) return PipeStatus::Stall;
    consumeOut(data, length);
    return PipeStatus::Ok;
}

// One call stands for one USB transfer, so length tells whether the transfer ended in a short
// packet. A container may be spread over several calls.
void FakePtpResponder::consumeOut(const uint8_t* data, size_t length) {
    // While an upload is streamed, its bytes go past m_out to the observer, and the end of the
    // container is tracked by m_streamLength and m_streamSeen instead of the buffer size.
    if (m_streaming) {
        if (length == 0 && (m_containerComplete || m_streamLength == kAll)) {
            finishStream(true);
            return;
        }
        if (length == 0 || !m_containerComplete) {
            if (length)
                streamOut(data, length, length);
            else
                recordZeroLengthPacket();
            return;
        }
        // After this the current bytes fall through and are parsed as the start of the next
        // container.
        finishStream(false);  // the host left out the zero-length packet
    }
    if (length == 0) {
        // A zero-length packet ends a container of whole packets or of unannounced length.
        if (m_containerComplete || (m_out.size() >= 12 && le32(m_out.data()) == kAll)) {
            finishContainer(true);
        } else {
            FakeRecord r;
            r.kind = FakeRecord::Kind::ZeroLengthPacket;
            m_records.push_back(r);
        }
        return;
    }
    // A host that left out the zero-length packet: the camera goes on regardless.
    if (m_containerComplete) finishContainer(false);
    m_out.insert(m_out.end(), data, data + length);
    // The 12-byte header must be whole before any field is read; a shorter piece waits for the
    // next write. finishContainer relies on this.
    if (m_out.size() < 12) return;
    // Streaming needs an observer, a waiting SendObject and a data container. The type sits at
    // offset 4 of the header.
    if (m_uploadObserver && m_awaitingData && m_pendingCommand.code == 0x100D && le16(m_out.data() + 4) == 2) {
        std::vector<uint8_t> held;
        // Empties m_out, so a large upload does not pile up in memory.
        held.swap(m_out);
        m_streaming = true;
        m_streamLength = le32(held.data());
        m_streamTransaction = le32(held.data() + 8);
        m_streamSeen = 0;
        // The held bytes may come from several writes, but only the last write's length shows
        // whether it ended in a short packet, hence the separate argument.
        streamOut(held.data(), held.size(), length);
        return;
    }
    // Decides where the container ends. With 512-byte packets, 1000 announced bytes end it as soon
    // as they are in. 1024 announced bytes sent in one write leave it open, and the zero-length
    // packet or the next write closes it.
    const uint32_t announced = le32(m_out.data());
    if (announced == kAll) {
        if (length % m_packet) finishContainer(false);  // the short packet ends it
    } else if (announced < 12) {
        // A length field smaller than the header cannot be counted towards, so the container
        // closes with what has arrived.
        finishContainer(false);
    } else if (m_out.size() >= announced) {
        // A container of whole packets waits for its zero-length packet.
        if (announced % m_packet == 0 && length % m_packet == 0)
            m_containerComplete = true;
        else
            finishContainer(false);
    }
}

void FakePtpResponder::recordZeroLengthPacket() {
    FakeRecord z;
    z.kind = FakeRecord::Kind::ZeroLengthPacket;
    m_records.push_back(z);
}

void FakePtpResponder::streamOut(const uint8_t* data, size_t size, size_t transferLength) {
    size_t take = size;
    // Bytes past the announced length are cut off: with 1012 announced and 1000 seen, a 100-byte
    // transfer contributes 12.
    if (m_streamLength != kAll && m_streamSeen + take > m_streamLength)
        take = m_streamLength > m_streamSeen ? static_cast<size_t>(m_streamLength - m_streamSeen) : 0;
    // The observer gets contents only. A first piece of 512 bytes starts with the 12-byte header,
    // so 500 are passed on; later pieces go through whole.
    const size_t header = m_streamSeen < 12 ? std::min<size_t>(12 - m_streamSeen, take) : 0;
    if (take > header) m_uploadObserver(data + header, take - header);
    m_streamSeen += take;
    if (m_streamLength == kAll) {
        // Without an announced length, only a short packet here or a zero-length packet in
        // consumeOut ends the upload.
        if (transferLength % m_packet) finishStream(false);
    } else if (m_streamSeen >= m_streamLength) {
        // Same rule as for buffered containers: a container of whole packets stays open for its
        // zero-length packet.
        if (m_streamLength % m_packet == 0 && transferLength % m_packet == 0)
            m_containerComplete = true;
        else
            finishStream(false);
    }
}

// Counterpart of finishContainer for streamed data. The header bytes are gone by now, so the
// record is built from the fields saved when streaming began.
void FakePtpResponder::finishStream(bool zeroLengthPacket) {
    m_streaming = false;
    m_containerComplete = false;
    FakeRecord r;
    r.type = 2;
    r.code = 0x100D;
    r.transactionId = m_streamTransaction;
    r.lengthField = m_streamLength;
    r.payloadBytes = m_streamSeen > 12 ? m_streamSeen - 12 : 0;
    m_records.push_back(r);
    if (zeroLengthPacket) recordZeroLengthPacket();
    if (m_streamTransaction != m_pendingCommand.transactionId) return;  // nothing the camera expects
    m_awaitingData = false;
    m_streamedUpload = true;
    // The data is null because the observer already had it. m_streamedUpload is raised just for
    // this call, and answer completes the object with empty contents.
    runCommand(m_pendingCommand, nullptr);
    m_streamedUpload = false;
}

// Closes the container in m_out, which must hold at least 12 bytes, records it and then acts on
// it. Each way out leaves m_out empty for the next container.
void FakePtpResponder::finishContainer(bool zeroLengthPacket) {
    m_containerComplete = false;
    FakeRecord r;
    r.toCamera = true;
    r.lengthField = le32(m_out.data());
    r.type = le16(m_out.data() + 4);
    r.code = le16(m_out.data() + 6);
    r.transactionId = le32(m_out.data() + 8);
    // The length field counts only when it is usable; if it is 0xFFFFFFFF or below 12, everything
    // received belongs to the container. With a field of 16 and 20 bytes received, total is 16:
    // one parameter, and the last 4 bytes are dropped.
    const size_t total = r.lengthField == kAll || r.lengthField < 12 ? m_out.size() : std::min<size_t>(r.lengthField, m_out.size());
    r.payloadBytes = total >= 12 ? total - 12 : 0;
    Command c;
    c.code = r.code;
    c.transactionId = r.transactionId;
    // At most five parameters, as PTP allows; a trailing piece shorter than 4 bytes is ignored.
    if (r.type == 1)
        for (size_t off = 12; off + 4 <= total && c.params.size() < 5; off += 4) c.params.push_back(le32(m_out.data() + off));
    r.params = c.params;
    m_records.push_back(r);
    if (zeroLengthPacket) {
        FakeRecord z;
        z.kind = FakeRecord::Kind::ZeroLengthPacket;
        m_records.push_back(z);
    }
    if (r.type == 1) {
        m_out.clear();
        if (takesData(c.code)) {
            m_awaitingData = true;
            m_pendingCommand = c;
            // StallOut has to be taken here, before the data arrives, since runCommand looks for
            // faults only once the data is in. The command gets no answer, and clearing the halt
            // forgets it.
            for (auto it = m_faults.begin(); it != m_faults.end(); ++it) {
                if (it->kind == FakeFault::Kind::StallOut && (it->opcode == 0 || it->opcode == c.code)) {
                    m_faults.erase(it);
                    m_outHalted = true;
                    break;
                }
            }
        } else {
            runCommand(c, nullptr);
        }
        return;
    }
    // Transaction id and opcode must both match the waiting command; otherwise the container is
    // dropped and the command goes on waiting.
    if (r.type == 2 && m_awaitingData && r.transactionId == m_pendingCommand.transactionId &&
        r.code == m_pendingCommand.code) {
        std::vector<uint8_t> payload(m_out.begin() + 12, m_out.begin() + static_cast<ptrdiff_t>(total));
        m_out.clear();
        // Copies are kept only up to 1 MiB; a larger payload leaves the previous m_lastData in
        // place.
        if (payload.size() <= (1u << 20)) m_lastData = payload;
        m_awaitingData = false;
        runCommand(m_pendingCommand, &payload);
        return;
    }
    m_out.clear();  // nothing the camera expects: dropped
}

// Runs a command whose data, if it has any, is complete. One fault at most is taken per command.
void FakePtpResponder::runCommand(const Command& command, const std::vector<uint8_t>* data) {
    FakeFault fault;
    const bool faulty = takeFault(command.code, &fault);
    // Returns before answer, so a silenced command changes nothing in the camera. With the other
    // faults the command does run: a DeleteObject met by a Response fault still erases the object.
    if (faulty && fault.kind == FakeFault::Kind::Silence) return;
    Reply reply = answer(command, data);
    queueReply(command, std::move(reply), faulty ? &fault : nullptr);
    // The reply is already queued, but bulkIn reports the stall first, and clearing the halt
    // discards the queue.
    if (faulty && fault.kind == FakeFault::Kind::StallIn) m_inHalted = true;
    m_arrived.notify_all();
}

// ---- bulk-in: the camera's containers --------------------------------------

void FakePtpResponder::queueContainer(uint16_t type, uint16_t code, uint32_t transactionId,
                                      std::vector<uint8_t> payload, FakeBytes body, size_t bodyOffset,
                                      size_t bodyLength, uint32_t lengthField, FakeStreamPtr stream) {
    InItem item;
    put32(item.head, lengthField);
    put16(item.head, type);
    put16(item.head, code);
    put32(item.head, transactionId);
    // Small payloads travel in the head right behind the header; large contents stay in the shared
    // body or the stream and are read as the host asks for them.
    item.head.insert(item.head.end(), payload.begin(), payload.end());
    item.body = std::move(body);
    item.stream = std::move(stream);
    item.bodyOffset = bodyOffset;
    // Without a source the length is forced to 0, so bulkIn never reads through a null body.
    item.bodyLength = item.body || item.stream ? bodyLength : 0;
    // Goes by the real size, not the length field, which a fault may have changed. A payload of
    // 500 bytes makes 512 with the header and needs a zero-length packet; 501 does not.
    item.zeroLengthPacket = item.size() % m_packet == 0;
    FakeRecord r;
    r.toCamera = false;
    r.type = type;
    r.code = code;
    r.transactionId = transactionId;
    r.lengthField = lengthField;
    // Bytes that really travel, so a test can compare them with lengthField after a ShortData or
    // DataLength fault.
    r.payloadBytes = item.size() - 12;
    if (type == 3)
        for (size_t off = 12; off + 4 <= item.head.size(); off += 4) r.params.push_back(le32(item.head.data() + off));
    m_records.push_back(r);
    m_in.push_back(std::move(item));
}

void FakePtpResponder::queueReply(const Command& command, Reply reply, const FakeFault* fault) {
    // Replaces the answer's code after the command has run; the data container stays if the fault
    // says so.
    if (fault && fault->kind == FakeFault::Kind::Response) {
        reply.response = static_cast<uint16_t>(fault->value);
        if (fault->withoutData) reply.hasData = false;
    }
    if (reply.hasData) {
        size_t dataLength = reply.data.size();
        size_t bodyLength = reply.body || reply.stream ? reply.bodyLength : 0;
        const uint64_t payload = dataLength + bodyLength;
        // 1000 payload bytes give 1012. From 4 GiB on the sum no longer fits, and the field says
        // 0xFFFFFFFF.
        uint32_t lengthField = payload + 12 > kAll ? kAll : static_cast<uint32_t>(payload + 12);
        if (fault && fault->kind == FakeFault::Kind::DataLength) lengthField = fault->value;
        // The length field keeps the full size, so the host sees a container that ends early. With
        // value 100 and a 1000-byte file, 100 contents bytes follow a header announcing 1012. The
        // in-memory part is used up before the body.
        if (fault && fault->kind == FakeFault::Kind::ShortData && fault->value < payload) {
            dataLength = std::min<size_t>(dataLength, fault->value);
            bodyLength = fault->value - dataLength;
            reply.data.resize(dataLength);
        }
        queueContainer(2, command.code, command.transactionId, std::move(reply.data), reply.body, reply.bodyOffset,
                       bodyLength, lengthField, reply.stream);
    }
    std::vector<uint8_t> params;
    for (uint32_t p : reply.params) put32(params, p);
    // The response always follows the data container, under the command's transaction id. Two
    // parameters make its length 20.
    queueContainer(3, reply.response, command.transactionId, std::move(params), nullptr, 0, 0,
                   static_cast<uint32_t>(12 + 4 * reply.params.size()));
}

// One call is one USB transfer: it ends when the buffer is full, at a short packet or at a
// zero-length packet. It never joins the data container and the response.
PipeStatus FakePtpResponder::bulkIn(uint8_t* buffer, size_t capacity, size_t* received, Timeout timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    *received = 0;
    // Waiting releases the mutex, so another thread can send the command whose reply ends the
    // wait. With nothing queued the call times out and received stays 0.
    if (!m_arrived.wait_for(lock, timeout, [&] { return m_inHalted || !m_in.empty(); })) return PipeStatus::Timeout;
    if (m_inHalted) return PipeStatus::Stall;
    size_t got = 0;
    while (got < capacity && !m_in.empty()) {
        InItem& it = m_in.front();
        const size_t remaining = it.size() - it.pos;
        // Reached when the previous transfer filled the buffer exactly. A 512-byte container read
        // into 512 bytes leaves its zero-length packet for the next call, which returns Ok with 0
        // bytes; a 1024-byte buffer takes both in one call.
        if (remaining == 0) {  // the zero-length packet after a whole-packet container
            m_in.pop_front();
            break;
        }
        const size_t n = std::min(remaining, capacity - got);
        size_t done = 0;
        // A piece can span head and body. The first 512 bytes of a file container are 12 from the
        // head and 500 from the body; the next piece then starts at body position 512 - 12 = 500.
        if (it.pos < it.head.size()) {
            const size_t h = std::min(n, it.head.size() - it.pos);
            std::memcpy(buffer + got, it.head.data() + it.pos, h);
            done = h;
        }
        if (done < n) {
            const size_t bodyPos = it.pos + done - it.head.size();
            if (it.stream)
                it.stream->read(it.bodyOffset + bodyPos, buffer + got + done, n - done);
            else
                std::memcpy(buffer + got + done, it.body->data() + it.bodyOffset + bodyPos, n - done);
        }
        it.pos += n;
        got += n;
        // Counts what was really delivered, container headers included.
        m_bytesSent += n;
        if (it.pos < it.size()) break;  // the transfer is full
        if (it.size() % m_packet) {     // a short packet ends the transfer
            m_in.pop_front();
            break;
        }
        if (it.zeroLengthPacket) {
            if (got < capacity) m_in.pop_front();  // its zero-length packet ends this transfer
            break;
        }
        m_in.pop_front();  // whole packets without a terminator: the transfer runs on
    }
    *received = got;
    return PipeStatus::Ok;
}

PipeStatus FakePtpResponder::interruptIn(uint8_t*, size_t, size_t* received, Timeout timeout) {
    std::unique_lock<std::mutex> lock(m_mutex);
    *received = 0;
    // The condition is never true, so a notify for bulk data does not end the wait early. The
    // mutex is free meanwhile, and the other pipes keep working.
    m_arrived.wait_for(lock, timeout, [] { return false; });
    return PipeStatus::Timeout;
}

// ---- class requests --------------------------------------------------------

PipeStatus FakePtpResponder::cancelRequest(uint32_t transactionId, Timeout) {
    std::lock_guard<std::mutex> lock(m_mutex);
    FakeRecord r;
    r.kind = FakeRecord::Kind::Cancel;
    r.transactionId = transactionId;
    m_records.push_back(r);
    // The transaction id is recorded but not compared: whatever is in flight is dropped. Halted
    // endpoints stay halted.
    resetTransient();
    return PipeStatus::Ok;
}

PipeStatus FakePtpResponder::deviceReset(Timeout) {
    std::lock_guard<std::mutex> lock(m_mutex);
    FakeRecord r;
    r.kind = FakeRecord::Kind::DeviceReset;
    m_records.push_back(r);
    resetTransient();
    // Unlike a cancel, a reset lifts the halts and closes the session, so the host must send
    // OpenSession again. Objects and unused faults remain.
    m_inHalted = m_outHalted = false;
    m_session = false;
    return PipeStatus::Ok;
}

// Reports the general error code as long as either endpoint is halted, so a host can poll until
// its clearHalt calls have worked.
PipeStatus FakePtpResponder::getDeviceStatus(uint16_t* code, Timeout) {
    std::lock_guard<std::mutex> lock(m_mutex);
    FakeRecord r;
    r.kind = FakeRecord::Kind::GetStatus;
    m_records.push_back(r);
    *code = m_inHalted || m_outHalted ? kGeneralError : kOk;
    return PipeStatus::Ok;
}

PipeStatus FakePtpResponder::clearHalt(PipeEndpoint endpoint, Timeout) {
    std::lock_guard<std::mutex> lock(m_mutex);
    FakeRecord r;
    r.kind = FakeRecord::Kind::ClearHalt;
    r.code = static_cast<uint16_t>(endpoint);
    m_records.push_back(r);
    if (endpoint == PipeEndpoint::BulkIn) {
        m_inHalted = false;
        // The reply that was stalled is thrown away and will not arrive later; the host has to
        // repeat the command.
        m_in.clear();
    } else if (endpoint == PipeEndpoint::BulkOut) {
        m_outHalted = false;
        m_out.clear();
        // Also forgets the command that waited for data, so a data container sent afterwards
        // without a new command is dropped.
        m_awaitingData = false;
        m_containerComplete = false;
        m_streaming = false;
    }
    return PipeStatus::Ok;
}

// ---- the camera's answers --------------------------------------------------

std::vector<uint8_t> FakePtpResponder::deviceInfoData() const {
    std::vector<uint8_t> b;
    // The data set has no tags: the host finds fields by position alone, so a moved or resized
    // entry shifts everything after it.
    put16(b, 100);
    put32(b, 6);
    put16(b, 100);
    putString(b, "mtp: 1.0;");
    put16(b, 0);
    // The advertised operations are kept apart from the switch in answer; adding a case there does
    // not list it here.
    putArray16(b, {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1006, 0x1007, 0x1008, 0x1009, 0x100A, 0x100B, 0x100C,
                   0x100D, 0x100F, 0x1014, 0x1015, 0x1016, 0x101B, 0x9000, 0x9001, 0x9002, 0x9003, 0x9004, 0x9005,
                   0x9006, 0x9007, 0x9008, 0x9009, 0x900A, 0x9801, 0x9802, 0x9803, 0x9805});
    putArray16(b, {0x4002, 0x4003, 0x400C});
    putArray16(b, {0x5001, 0x5011});
    putArray16(b, {});
    putArray16(b, {0x3000, 0x3001, 0x3004, 0x300B, 0x3801});
    putString(b, m_manufacturer);
    putString(b, m_model);
    putString(b, m_deviceVersion);
    putString(b, m_serial);
    return b;
}

std::vector<uint8_t> FakePtpResponder::storageInfoData(uint32_t id) const {
    // Throws for an unknown id, so answer checks the storage first.
    const Storage& s = m_storages.at(id);
    std::vector<uint8_t> b;
    put16(b, 0x0004);  // removable RAM
    put16(b, 0x0002);  // generic hierarchical
    put16(b, 0x0000);  // read-write
    put64(b, s.capacity);
    put64(b, s.freeBytes);
    put32(b, kAll);
    putString(b, s.description);
    putString(b, s.volume);
    return b;
}

std::vector<uint8_t> FakePtpResponder::objectInfoData(const FakeObject& o) const {
    std::vector<uint8_t> b;
    const uint64_t size = objectSize(o);
    put32(b, o.storage);
    put16(b, o.format);
    put16(b, o.protection);
    // A file of 5,000,000,000 bytes reports 0xFFFFFFFF; the host then has to ask for property
    // 0xDC04 to learn the real size.
    put32(b, size < kAll ? static_cast<uint32_t>(size) : kAll);
    // The thumbnail's format and its 160 by 120 size are fixed values, not read from the bytes;
    // all four fields are 0 without a thumbnail.
    put16(b, o.thumb ? 0x3801 : 0);
    put32(b, o.thumb ? static_cast<uint32_t>(o.thumb->size()) : 0);
    put32(b, o.thumb ? 160 : 0);
    put32(b, o.thumb ? 120 : 0);
    // The image's width, height and bit depth are left at 0.
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, o.parent);
    put16(b, o.format == kFolder ? 1 : 0);
    put32(b, 0);
    put32(b, 0);
    putString(b, o.name);
    putString(b, o.dateCreated);
    putString(b, o.dateModified);
    putString(b, "");
    return b;
}

void FakePtpResponder::eraseTree(uint32_t handle) {
    // Children are collected before anything is erased, because erasing inside the loop would
    // invalidate its iterator.
    std::vector<uint32_t> kids;
    for (const auto& [h, o] : m_objects)
        if (o.parent == handle) kids.push_back(h);
    for (uint32_t k : kids) eraseTree(k);
    m_objects.erase(handle);
}

// Carries out the command on the camera's state and returns the reply without queueing it, so that
// queueReply can still apply a fault. Failing cases check their parameters before they change
// anything.
FakePtpResponder::Reply FakePtpResponder::answer(const Command& c, const std::vector<uint8_t>* data) {
    Reply r;
    // A parameter the host left out reads as 0, which many operations take as "default" or "all".
    auto param = [&](size_t i) { return i < c.params.size() ? c.params[i] : 0u; };
    auto fail = [&](uint16_t code) {
        r.response = code;
        r.hasData = false;
        return r;
    };
    auto withData = [&](std::vector<uint8_t> bytes) {
        r.hasData = true;
        r.data = std::move(bytes);
        return r;
    };
    auto withBody = [&](FakeBytes body, size_t offset, size_t length) {
        r.hasData = true;
        r.body = std::move(body);
        r.bodyOffset = offset;
        r.bodyLength = length;
        return r;
    };
    auto findObject = [&](uint32_t handle) -> FakeObject* {
        auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : &it->second;
    };
    // Objects matching GetObjectHandles' and GetNumObjects' filter.
    auto select = [&](std::vector<uint32_t>* out) -> uint16_t {
        const uint32_t storage = param(0), format = param(1), parent = param(2);
        if (storage != kAll && !m_storages.count(storage)) return kInvalidStorage;
        if (parent != 0 && parent != kAll && !findObject(parent)) return kInvalidParent;
        for (const auto& [h, o] : m_objects) {
            if (storage != kAll && o.storage != storage) continue;
            if (format && o.format != format) continue;
            // Parent 0 means no filter, at any depth; 0xFFFFFFFF means the root only; any other
            // handle means its direct children. With folder 1 in the root and file 2 inside it, 0
            // gives both, 0xFFFFFFFF gives 1, and 1 gives 2.
            if (parent == kAll ? o.parent != 0 : parent != 0 && o.parent != parent) continue;
            out->push_back(h);
        }
        return kOk;
    };

    // Only GetDeviceInfo and OpenSession work without a session; after a reset or reboot the rest
    // fail until it is opened again.
    if (!m_session && c.code != 0x1001 && c.code != 0x1002) return fail(kSessionNotOpen);
    switch (c.code) {
        case 0x1001: return withData(deviceInfoData());
        case 0x1002:
            if (m_session) return fail(kSessionAlreadyOpen);
            // Session id 0 is reserved in PTP and refused.
            if (param(0) == 0) return fail(kInvalidParameter);
            m_session = true;
            return r;
        case 0x1003: m_session = false; return r;
        case 0x1004: {
            std::vector<uint8_t> b;
            put32(b, static_cast<uint32_t>(m_storages.size()));
            for (const auto& s : m_storages) put32(b, s.first);
            return withData(std::move(b));
        }
        case 0x1005:
            if (!m_storages.count(param(0))) return fail(kInvalidStorage);
            return withData(storageInfoData(param(0)));
        case 0x1006: {
            std::vector<uint32_t> handles;
            const uint16_t code = select(&handles);
            if (code != kOk) return fail(code);
            // The count travels as a response parameter; there is no data container.
            r.params = {static_cast<uint32_t>(handles.size())};
            return r;
        }
        case 0x1007: {
            std::vector<uint32_t> handles;
            const uint16_t code = select(&handles);
            if (code != kOk) return fail(code);
            std::vector<uint8_t> b;
            put32(b, static_cast<uint32_t>(handles.size()));
            for (uint32_t h : handles) put32(b, h);
            return withData(std::move(b));
        }
        case 0x1008: {
            const FakeObject* o = findObject(param(0));
            if (!o) return fail(kInvalidHandle);
            return withData(objectInfoData(*o));
        }
        case 0x1009: {
            const FakeObject* o = findObject(param(0));
            // An object announced by SendObjectInfo but not yet uploaded cannot be read, just like
            // a folder.
            if (!o || o->format == kFolder || !o->complete) return fail(kInvalidHandle);
            if (o->stream) {
                r.stream = o->stream;
                return withBody(nullptr, 0, o->stream->size);
            }
            return withBody(o->data, 0, o->data->size());
        }
        case 0x100A: {
            const FakeObject* o = findObject(param(0));
            if (!o) return fail(kInvalidHandle);
            if (!o->thumb) return fail(kNoThumbnail);
            return withBody(o->thumb, 0, o->thumb->size());
        }
        case 0x100B: {
            // A locked card refuses the deletion before the handle is looked at.
            if (m_cardLocked) return fail(kAccessDenied);
            if (param(0) == kAll) {
                m_objects.clear();
                return r;
            }
            const FakeObject* o = findObject(param(0));
            if (!o) return fail(kInvalidHandle);
            if (o->protection) return fail(kWriteProtected);
            // Deleting a folder takes everything below it along.
            eraseTree(param(0));
            return r;
        }
        case 0x100C: {
            // Storage 0 lets the camera choose, and parent 0xFFFFFFFF means the root, which is
            // stored as 0.
            const uint32_t storage = param(0) ? param(0) : kDefaultStorage;
            const uint32_t parent = param(1) == kAll ? 0 : param(1);
            if (!m_storages.count(storage)) return fail(kInvalidStorage);
            if (parent && !findObject(parent)) return fail(kInvalidParent);
            // 52 bytes is the fixed part of ObjectInfo, up to and including the sequence number;
            // the name and the two dates follow as strings. Its storage and parent fields are
            // ignored in favour of the command's parameters.
            if (!data || data->size() < 52) return fail(kInvalidParameter);
            Reader in{*data};
            in.u(4);
            FakeObject o;
            o.format = static_cast<uint16_t>(in.u(2));
            in.u(2);
            const uint32_t size = in.u(4);
            in.pos = 52;
            o.name = in.str();
            o.dateCreated = in.str();
            o.dateModified = in.str();
            o.handle = newHandle();
            o.storage = storage;
            o.parent = parent;
            o.complete = o.format == kFolder;
            o.data = std::make_shared<const std::vector<uint8_t>>();
            // Only one upload can be pending; another SendObjectInfo for a file takes its place. A
            // folder is complete at once and needs no SendObject.
            if (!o.complete) m_pendingUpload = o.handle;
            (void)size;
            m_objects[o.handle] = o;
            // The parent goes back as the host sent it, so 0xFFFFFFFF is not turned into 0.
            r.params = {storage, param(1), o.handle};
            return r;
        }
        case 0x100D: {
            // Without a pending upload the handle is 0, which newHandle never gives out, so the
            // lookup fails. An object deleted in between is caught the same way.
            FakeObject* o = findObject(m_pendingUpload);
            if (!o || o->complete) return fail(kNoValidObjectInfo);
            o->data = std::make_shared<const std::vector<uint8_t>>(data && !m_streamedUpload ? *data
                                                                                             : std::vector<uint8_t>());
            o->complete = true;
            m_pendingUpload = 0;
            return r;
        }
        case 0x100F: {
            if (!m_storages.count(param(0))) return fail(kInvalidStorage);
            // erase returns the next iterator, which keeps the loop valid while entries go; the
            // storage itself stays.
            for (auto it = m_objects.begin(); it != m_objects.end();)
                it = it->second.storage == param(0) ? m_objects.erase(it) : std::next(it);
            return r;
        }
        case 0x1010:
        case 0x1013: m_session = false; return r;
        case 0x1011: return r;
        case 0x1012: {
            FakeObject* o = findObject(param(0));
            if (!o) return fail(kInvalidHandle);
            // Any nonzero value makes a later DeleteObject of this handle fail as write-protected.
            o->protection = static_cast<uint16_t>(param(1));
            return r;
        }
        case 0x1014: {
            std::vector<uint8_t> b;
            put16(b, static_cast<uint16_t>(param(0)));
            if (param(0) == 0x5001) {
                put16(b, 0x0002);  // UINT8
                put8(b, 0);        // get only
                put8(b, 100);
                put8(b, m_battery);
                put8(b, 1);  // range form
                put8(b, 0);
                put8(b, 100);
                put8(b, 1);
            } else if (param(0) == 0x5011) {
                put16(b, 0xFFFF);  // string
                put8(b, 1);        // get and set
                putString(b, "");
                putString(b, m_dateTime);
                put8(b, 0);
            } else {
                return fail(kPropNotSupported);
            }
            return withData(std::move(b));
        }
        case 0x1015: {
            std::vector<uint8_t> b;
            if (param(0) == 0x5001)
                put8(b, m_battery);
            else if (param(0) == 0x5011)
                putString(b, m_dateTime);
            else
                return fail(kPropNotSupported);
            return withData(std::move(b));
        }
        case 0x1016: {
            // The battery level is known but read-only, hence access denied and not "property not
            // supported".
            if (param(0) == 0x5001) return fail(kAccessDenied);
            if (param(0) != 0x5011) return fail(kPropNotSupported);
            if (!data || data->empty()) return fail(kInvalidParameter);
            Reader in{*data};
            m_dateTime = in.str();
            return r;
        }
        case 0x1019:
        case 0x101A: {
            FakeObject* o = findObject(param(0));
            if (!o) return fail(kInvalidHandle);
            if (!m_storages.count(param(1))) return fail(kInvalidStorage);
            if (param(2) && !findObject(param(2))) return fail(kInvalidParent);
            // Moving and copying share the checks above. A move keeps the handle; a copy gets a
            // new one, returned as a parameter, and shares the contents with the original.
            if (c.code == 0x1019) {
                o->storage = param(1);
                o->parent = param(2);
                return r;
            }
            FakeObject copy = *o;
            copy.handle = newHandle();
            copy.storage = param(1);
            copy.parent = param(2);
            m_objects[copy.handle] = copy;
            r.params = {copy.handle};
            return r;
        }
        case 0x101B: {
            const FakeObject* o = findObject(param(0));
            if (!o || o->format == kFolder) return fail(kInvalidHandle);
            const size_t size = o->data->size();
            // Offset and length are clamped to the file. From 1000 bytes, offset 900 and length
            // 200 give 100 bytes; offset 2000 gives an empty data container. The response
            // parameter carries the length really sent.
            const size_t offset = std::min<size_t>(param(1), size);
            const size_t length = std::min<size_t>(param(2), size - offset);
            r.params = {static_cast<uint32_t>(length)};
            return withBody(o->data, offset, length);
        }
        case 0x9000:
        case 0x9007:
            m_vendorWrites.push_back({c.code, c.params, data ? *data : std::vector<uint8_t>()});
            return r;
        case 0x9001:
        // An opcode for which no data was set answers with an empty data container, not an error.
        case 0x9008: return withData(m_vendorRead[c.code]);
        case 0x9002: m_cardLocked = false; return r;
        case 0x9003: m_cardLocked = true; return r;
        case 0x9004: {
            std::vector<uint8_t> b(m_analyticsId.begin(), m_analyticsId.end());
            // The reply is 36 bytes: the 32-byte identifier and the length of the data that 0x9005
            // returns. After 0x900A that length is 0.
            put32(b, static_cast<uint32_t>(m_analytics.size()));
            return withData(std::move(b));
        }
        case 0x9005: return withData(m_analytics);
        case 0x9006: m_vendorWrites.push_back({c.code, c.params, {}}); return r;
        case 0x9009:
            ++m_reboots;
            // A reboot drops the session but keeps objects and settings.
            m_session = false;
            return r;
        case 0x900A: m_analytics.clear(); return r;
        case 0x9801: {
            std::vector<uint8_t> b;
            // The same flag decides whether 0x9803 answers 0xDC04, so the list and the answers
            // agree.
            if (m_objectSize64)
                putArray16(b, {0xDC01, 0xDC02, 0xDC03, 0xDC04, 0xDC07, 0xDC0B});
            else
                putArray16(b, {0xDC01, 0xDC02, 0xDC03, 0xDC07, 0xDC0B});
            return withData(std::move(b));
        }
        case 0x9802: {
            std::vector<uint8_t> b;
            put16(b, static_cast<uint16_t>(param(0)));
            if (param(0) == 0xDC07) {
                put16(b, 0xFFFF);
                put8(b, 0);
                putString(b, "");
            } else {
                put16(b, 0x0006);  // UINT32
                put8(b, 0);
                put32(b, 0);
            }
            put32(b, 0);  // group
            put8(b, 0);   // no form
            return withData(std::move(b));
        }
        case 0x9803: {
            const FakeObject* o = findObject(param(0));
            if (!o) return fail(kInvalidHandle);
            std::vector<uint8_t> b;
            if (param(1) == 0xDC01)
                put32(b, o->storage);
            else if (param(1) == 0xDC04 && m_objectSize64)
                put64(b, objectSize(*o));
            else if (param(1) == 0xDC07)
                putString(b, o->name);
            else
                return fail(kObjectPropNotSupported);
            return withData(std::move(b));
        }
        case 0x9805: {
            std::vector<uint8_t> b;
            std::vector<const FakeObject*> chosen;
            for (const auto& [h, o] : m_objects)
                if (param(0) == kAll || param(0) == 0 || h == param(0)) chosen.push_back(&o);
            // Counts properties, not objects: each object contributes two entries of handle,
            // property code, data type and value. Three objects give 6.
            put32(b, static_cast<uint32_t>(2 * chosen.size()));
            for (const FakeObject* o : chosen) {
                put32(b, o->handle);
                put16(b, 0xDC01);
                put16(b, 0x0006);
                put32(b, o->storage);
                put32(b, o->handle);
                put16(b, 0xDC07);
                put16(b, 0xFFFF);
                putString(b, o->name);
            }
            return withData(std::move(b));
        }
        default: return fail(kNotSupported);
    }
}

}  // namespace KavexMtp
