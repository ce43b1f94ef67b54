// The USB DFU backend against a scripted DFU 1.1 device behind the
// control-transfer seam, with images suffixed and checked by dfu-suffix.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/dfu/dfu_device_manager.h"
#include "app-desktop/deviceservice/dfu/dfu_suffix.h"
#include "testsupport/testsupport.h"

namespace {

// The service's view of an accessory: only its serial number matters to the manager.
class DfuTestId : public DeviceIDType {
public:
    explicit DfuTestId(const std::string& serial) { SetSerialNumber(serial); }
    int32_t GetKind() const override { return 1; }
    bool IsInDfuMode() const override { return false; }
};

// What the scripted device saw and how it behaves; shared by every opening.
struct DfuScript {
    std::mutex mutex;
    uint8_t state = KavexDfu::kAppIdle;
    uint8_t status = 0;
    uint16_t transferSize = 64;
    uint32_t pollMs = 7;
    int busyPolls = 0;            // GETSTATUS answers left in dfuDNBUSY
    int stallAtBlock = -1;        // DNLOAD of this block stalls
    std::vector<uint8_t> received;
    std::vector<int> blocks;      // block numbers of DNLOAD, -1 for the zero-length one
    std::vector<int> requests;    // every request code
    long slept = 0;
    int resets = 0;
};

class ScriptedDfuDevice : public KavexDfu::DfuControl {
public:
    explicit ScriptedDfuDevice(std::shared_ptr<DfuScript> s) : m_s(std::move(s)) {}
    int controlTransfer(uint8_t, uint8_t request, uint16_t value, uint8_t* data, uint16_t length, unsigned) override {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        m_s->requests.push_back(request);
        switch (request) {
            case KavexDfu::kDetach:
                if (m_s->state == KavexDfu::kAppIdle) m_s->state = KavexDfu::kAppDetach;
                return 0;
            case KavexDfu::kDnload:
                if (m_s->state != KavexDfu::kDfuIdle && m_s->state != KavexDfu::kDfuDnloadIdle) return KavexDfu::kTransferStall;
                if (length == 0) {
                    m_s->blocks.push_back(-1);
                    m_s->state = KavexDfu::kDfuManifestSync;
                    return 0;
                }
                if (value == m_s->stallAtBlock) {
                    m_s->state = KavexDfu::kDfuError;
                    m_s->status = 0x0F;
                    return KavexDfu::kTransferStall;
                }
                m_s->blocks.push_back(value);
                m_s->received.insert(m_s->received.end(), data, data + length);
                m_s->state = KavexDfu::kDfuDnBusy;
                m_s->busyPolls = 1;
                return length;
            case KavexDfu::kGetStatus: {
                if (m_s->state == KavexDfu::kDfuDnBusy && m_s->busyPolls-- <= 0) m_s->state = KavexDfu::kDfuDnloadIdle;
                if (m_s->state == KavexDfu::kDfuManifestSync)
                    m_s->state = KavexDfu::kDfuManifest;
                else if (m_s->state == KavexDfu::kDfuManifest)
                    m_s->state = KavexDfu::kDfuIdle;
                const uint8_t reply[6] = {m_s->status, static_cast<uint8_t>(m_s->pollMs), 0, 0, m_s->state, 0};
                std::copy(reply, reply + 6, data);
                return 6;
            }
            case KavexDfu::kClrStatus:
                m_s->status = 0;
                if (m_s->state == KavexDfu::kDfuError) m_s->state = KavexDfu::kDfuIdle;
                return 0;
            case KavexDfu::kAbort:
                if (m_s->state != KavexDfu::kAppIdle) m_s->state = KavexDfu::kDfuIdle;
                return 0;
            default: return KavexDfu::kTransferStall;
        }
    }
    bool resetDevice() override {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        ++m_s->resets;
        if (m_s->state == KavexDfu::kAppDetach) m_s->state = KavexDfu::kDfuIdle;
        return true;
    }
    void sleepMs(unsigned ms) override {
        std::lock_guard<std::mutex> lock(m_s->mutex);
        m_s->slept += ms;
    }
    uint16_t transferSize() const override { return m_s->transferSize; }

private:
    std::shared_ptr<DfuScript> m_s;
};

class DfuRecorder : public DeviceConnectionCallback, public DeviceOperationCallback {
public:
    void DeviceConnected(const DeviceConnectionInfo& c) override { add("connected " + c.device->GetSerialNumber()); }
    void DeviceDisconnected(std::shared_ptr<DeviceIdentifier> d) override { add("left " + d->GetSerialNumber()); }
    void OperationStarted(std::shared_ptr<DeviceIdentifier>) override { add("started"); }
    void OperationProgress(std::shared_ptr<DeviceIdentifier>, DeviceOperationProgress p) override {
        std::lock_guard<std::mutex> lock(m);
        percents.push_back(p.value);
    }
    void OperationCompleted(std::shared_ptr<DeviceIdentifier>, DeviceOperationStatus status) override {
        add("completed " + std::to_string(status));
    }
    void add(const std::string& e) {
        std::lock_guard<std::mutex> lock(m);
        events.push_back(e);
    }
    std::mutex m;
    std::vector<std::string> events;
    std::vector<int> percents;
};

struct DfuBench {
    std::shared_ptr<DfuScript> script = std::make_shared<DfuScript>();
    DfuRecorder recorder;
    KavexDfu::DfuDeviceManager manager{[] {
        KavexDfu::DfuDeviceManager::Options o;
        o.hotplug = false;
        return o;
    }()};
    std::shared_ptr<DeviceIdentifier> device;

    explicit DfuBench(bool dfuMode = false) {
        manager.RegisterConnectionCallback(1, &recorder);
        std::shared_ptr<DfuScript> s = script;
        manager.DeviceArrived("A1", 1, dfuMode, [s] { return std::make_unique<ScriptedDfuDevice>(s); });
        manager.WaitIdle();
        std::lock_guard<std::mutex> lock(recorder.m);
        EXPECT_EQ(recorder.events, std::vector<std::string>{"connected A1"});
        recorder.events.clear();
    }
    std::vector<std::string> write(const std::string& path) {
        std::shared_ptr<DeviceIdentifier> d = std::make_shared<DfuTestId>("A1");
        manager.UpdateFirmware(d, path, &recorder);
        manager.WaitIdle();
        std::lock_guard<std::mutex> lock(recorder.m);
        return recorder.events;
    }
};

// A payload of n bytes with the suffix dfu-suffix gives it.
std::string suffixedImage(kztest::TempDir& dir, size_t n) {
    const std::string path = dir.file("image.dfu");
    std::string payload;
    for (size_t i = 0; i < n; ++i) payload += static_cast<char>(i * 7 + 3);
    kztest::writeFile(path, payload);
    const kztest::CommandResult r = kztest::runCommand({"dfu-suffix", "-v", "1234", "-p", "5678", "-a", path});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return path;
}

}  // namespace

TEST(DfuSuffix, ReadsWhatDfuSuffixWritesAndRefusesACorruptedImage) {
    if (!kztest::haveProgram("dfu-suffix")) return kztest::reportMissingTool("dfu-suffix");
    kztest::TempDir dir;
    const std::string path = suffixedImage(dir, 1000);
    std::string bytes = kztest::readFile(path);
    std::vector<uint8_t> image(bytes.begin(), bytes.end());
    KavexDfu::DfuSuffix suffix;
    ASSERT_EQ(KavexDfu::ReadDfuSuffix(image, &suffix), KavexDfu::DfuSuffixStatus::Ok);
    EXPECT_EQ(suffix.vendor, 0x1234);
    EXPECT_EQ(suffix.product, 0x5678);
    EXPECT_EQ(image.size(), 1016u);

    // Ours is accepted by the outside tool too.
    std::vector<uint8_t> ours(image.begin(), image.begin() + 1000);
    KavexDfu::AppendDfuSuffix(ours, suffix);
    EXPECT_EQ(ours, image);

    image[10] ^= 0xFF;
    EXPECT_EQ(KavexDfu::ReadDfuSuffix(image, nullptr), KavexDfu::DfuSuffixStatus::BadCrc);
    kztest::writeFile(path, std::string(image.begin(), image.end()));
    EXPECT_NE(kztest::runCommand({"dfu-suffix", "-c", path}).exitCode, 0);
    EXPECT_EQ(KavexDfu::ReadDfuSuffix(std::vector<uint8_t>(10, 0), nullptr), KavexDfu::DfuSuffixStatus::TooShort);
    EXPECT_EQ(KavexDfu::ReadDfuSuffix(std::vector<uint8_t>(100, 0), nullptr), KavexDfu::DfuSuffixStatus::NoSignature);
}

TEST(DfuBackend, AnImageIsDetachedIntoDfuModeAndWrittenBlockByBlock) {
    if (!kztest::haveProgram("dfu-suffix")) return kztest::reportMissingTool("dfu-suffix");
    kztest::TempDir dir;
    const std::string path = suffixedImage(dir, 1000);
    DfuBench b;
    EXPECT_EQ(b.write(path), (std::vector<std::string>{"started", "completed 0"}));
    const std::string payload = kztest::readFile(path).substr(0, 1000);
    EXPECT_EQ(std::string(b.script->received.begin(), b.script->received.end()), payload);
    std::vector<int> blocks;
    for (int i = 0; i < 16; ++i) blocks.push_back(i);  // 1000 bytes in blocks of 64
    blocks.push_back(-1);
    EXPECT_EQ(b.script->blocks, blocks);
    EXPECT_EQ(b.script->requests.front(), KavexDfu::kGetStatus);
    EXPECT_EQ(b.script->requests[1], KavexDfu::kDetach);
    EXPECT_EQ(b.script->resets, 2);                 // after the detach and after manifestation
    EXPECT_GE(b.script->slept, 16 * 7);             // every busy block waited its poll time
    EXPECT_EQ(b.recorder.percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(b.recorder.percents.begin(), b.recorder.percents.end()));
}

TEST(DfuBackend, FailuresEndEachRequestOnceWithTheirStatus) {
    if (!kztest::haveProgram("dfu-suffix")) return kztest::reportMissingTool("dfu-suffix");
    kztest::TempDir dir;
    const std::string path = suffixedImage(dir, 1000);
    {
        // A corrupted CRC: refused before anything is sent.
        std::string bytes = kztest::readFile(path);
        bytes[5] ^= 0x55;
        kztest::writeFile(dir.file("bad.dfu"), bytes);
        DfuBench b;
        EXPECT_EQ(b.write(dir.file("bad.dfu")), (std::vector<std::string>{"started", "completed 6"}));
        EXPECT_TRUE(b.script->requests.empty());
    }
    {
        // A stall in the middle of the download: a device error, cleared afterwards.
        DfuBench b;
        b.script->stallAtBlock = 3;
        EXPECT_EQ(b.write(path), (std::vector<std::string>{"started", "completed 15"}));
        EXPECT_EQ(b.script->blocks, (std::vector<int>{0, 1, 2}));
        EXPECT_NE(std::find(b.script->requests.begin(), b.script->requests.end(), KavexDfu::kClrStatus),
                  b.script->requests.end());
        EXPECT_EQ(b.script->state, KavexDfu::kDfuIdle);
    }
    {
        DfuBench b;
        EXPECT_EQ(b.write(dir.file("missing.dfu")), (std::vector<std::string>{"started", "completed 5"}));
        std::shared_ptr<DeviceIdentifier> stranger = std::make_shared<DfuTestId>("nobody");
        b.manager.UpdateFirmware(stranger, path, &b.recorder);
        b.manager.WaitIdle();
        EXPECT_EQ(b.recorder.events.back(), "completed 3");
        EXPECT_EQ(b.recorder.events.size(), 3u);
        // Closed for the listener's shutdown: nothing reaches it any more.
        b.manager.Close();
        b.manager.UpdateFirmware(stranger, path, &b.recorder);
        b.manager.WaitIdle();
        EXPECT_EQ(b.recorder.events.size(), 3u);
    }
}

TEST(DfuBackend, VersionRequestsAnswerRecoveryOrNotAvailable) {
    for (bool dfuMode : {true, false}) {
        DfuBench b(dfuMode);
        std::shared_ptr<DeviceIdentifier> d = std::make_shared<DfuTestId>("A1");
        std::vector<DeviceManager::Status> answers;
        b.manager.GetDeviceInfo(d, [&](std::shared_ptr<DeviceIdentifier>, DeviceManager::Status s, DeviceManager::VersionMap) {
            answers.push_back(s);
        });
        b.manager.WaitIdle();
        EXPECT_EQ(answers, std::vector<DeviceManager::Status>{dfuMode ? DeviceManager::kStatusWrongMode
                                                                      : DeviceManager::kStatusNotAvailable});
    }
}
