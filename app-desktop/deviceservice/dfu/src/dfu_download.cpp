#include "app-desktop/deviceservice/dfu/dfu_download.h"

#include <algorithm>
#include <vector>

#include "sdk-core/gcore/logger.h"

namespace KavexDfu {

namespace {

constexpr uint8_t kOut = 0x21;  // class request to the interface
constexpr uint8_t kIn = 0xA1;
constexpr unsigned kTimeoutMs = 5000;
constexpr int kMaxPolls = 10000;  // a device busy for longer than this is not responding

struct DfuStatusReply {
    uint8_t status = 0;
    uint32_t pollMs = 0;
    uint8_t state = 0;
};

// 0, or the negative transfer result.
int dfuGetStatus(DfuControl& c, DfuStatusReply& out) {
    uint8_t b[6] = {};
    const int r = c.controlTransfer(kIn, kGetStatus, 0, b, sizeof b, kTimeoutMs);
    if (r < 0) return r;
    if (r < 6) return kTransferStall;
    out.status = b[0];
    out.pollMs = static_cast<uint32_t>(b[1]) | (static_cast<uint32_t>(b[2]) << 8) | (static_cast<uint32_t>(b[3]) << 16);
    out.state = b[4];
    return 0;
}

int32_t statusOfTransfer(int r) {
    if (r == kTransferNoDevice) return kDfuDeviceNotFound;
    if (r == kTransferTimeout) return kDfuNotResponding;
    if (r == kTransferStall) return kDfuDeviceError;
    return kDfuUnknown;
}

// bStatus of GETSTATUS: errTARGET and errFILE refuse the image, errUNKNOWN is
// unknown, every other error is the device's.
int32_t statusOfDevice(uint8_t bStatus) {
    if (bStatus == 0x01 || bStatus == 0x02) return kDfuInvalidImage;
    if (bStatus == 0x0E) return kDfuUnknown;
    return kDfuDeviceError;
}

// Leaves the device idle again after a failure, as far as it still answers.
int32_t dfuFail(DfuControl& c, int32_t status, const char* what) {
    KX_LOG_ERROR("DFU: %s failed (status %d)\n", what, status);
    c.controlTransfer(kOut, kClrStatus, 0, nullptr, 0, kTimeoutMs);
    c.controlTransfer(kOut, kAbort, 0, nullptr, 0, kTimeoutMs);
    return status;
}

// Polls until the device leaves dfuDNBUSY;
// 0 with the last reply, or a status.
int32_t dfuPoll(DfuControl& c, DfuStatusReply& st) {
    for (int i = 0; i < kMaxPolls; ++i) {
        const int r = dfuGetStatus(c, st);
        if (r < 0) return statusOfTransfer(r);
        if (st.status != 0) return statusOfDevice(st.status);
        if (st.state != kDfuDnBusy && st.state != kDfuDnloadSync) return kDfuOk;
        c.sleepMs(std::max<uint32_t>(st.pollMs, 1));
    }
    return kDfuNotResponding;
}

}  // namespace

int32_t DfuDownload(DfuControl& c, const uint8_t* payload, size_t size, const std::function<void(int)>& progress) {
    DfuStatusReply st;
    int r = dfuGetStatus(c, st);
    if (r < 0) return dfuFail(c, statusOfTransfer(r), "GETSTATUS");
    if (st.state == kAppIdle || st.state == kAppDetach) {
        // Runs its firmware: ask it into its boot loader, then reset the bus.
        r = c.controlTransfer(kOut, kDetach, 1000, nullptr, 0, kTimeoutMs);
        if (r < 0 && r != kTransferStall) return statusOfTransfer(r);
        if (!c.resetDevice()) return kDfuDeviceNotFound;
        r = dfuGetStatus(c, st);
        if (r < 0) return dfuFail(c, statusOfTransfer(r), "GETSTATUS after detach");
    }
    if (st.state == kDfuError) {
        c.controlTransfer(kOut, kClrStatus, 0, nullptr, 0, kTimeoutMs);
        r = dfuGetStatus(c, st);
        if (r < 0) return dfuFail(c, statusOfTransfer(r), "GETSTATUS after CLRSTATUS");
    }
    if (st.state != kDfuIdle) {
        c.controlTransfer(kOut, kAbort, 0, nullptr, 0, kTimeoutMs);
        r = dfuGetStatus(c, st);
        if (r < 0 || st.state != kDfuIdle) return dfuFail(c, kDfuNotResponding, "reaching dfuIDLE");
    }

    const size_t block = std::max<uint16_t>(c.transferSize(), 1);
    std::vector<uint8_t> chunk;
    int lastPercent = -1;
    uint16_t blockNumber = 0;
    for (size_t offset = 0; offset < size; offset += block, ++blockNumber) {
        const size_t n = std::min(block, size - offset);
        chunk.assign(payload + offset, payload + offset + n);
        r = c.controlTransfer(kOut, kDnload, blockNumber, chunk.data(), static_cast<uint16_t>(n), kTimeoutMs);
        if (r < 0) return dfuFail(c, statusOfTransfer(r), "DNLOAD");
        const int32_t polled = dfuPoll(c, st);
        if (polled != kDfuOk) return dfuFail(c, polled, "DNLOAD status");
        if (st.state != kDfuDnloadIdle) return dfuFail(c, kDfuDeviceError, "DNLOAD state");
        const int percent = static_cast<int>((offset + n) * 100 / size);
        if (percent != lastPercent && progress) progress(percent);
        lastPercent = percent;
    }
    // The zero-length block ends the download; manifestation follows.
    r = c.controlTransfer(kOut, kDnload, blockNumber, nullptr, 0, kTimeoutMs);
    if (r < 0) return dfuFail(c, statusOfTransfer(r), "final DNLOAD");
    for (int i = 0;; ++i) {
        if (i == kMaxPolls) return dfuFail(c, kDfuNotResponding, "manifestation");
        // A device that is not manifestation tolerant may stop answering here.
        if (dfuGetStatus(c, st) < 0) break;
        if (st.status != 0) return dfuFail(c, statusOfDevice(st.status), "manifestation");
        if (st.state == kDfuIdle || st.state == kDfuManifestWaitReset) break;
        if (st.state != kDfuManifestSync && st.state != kDfuManifest && st.state != kDfuDnBusy)
            return dfuFail(c, kDfuDeviceError, "manifestation state");
        c.sleepMs(std::max<uint32_t>(st.pollMs, 1));
    }
    c.resetDevice();
    if (size == 0 && progress) progress(100);
    return kDfuOk;
}

}  // namespace KavexDfu
