/*
 * Runs a KXMtpCamera against a fake responder, so the tests need no real device. The fixture's
 * constructor lays out the folders and registers the responder with the device source; a test adds
 * its files, calls open() to build the camera and choose the device, and then drives the camera
 * directly. What the camera reports arrives at one recorder that serves as both of its delegates
 * and keeps the answers for the test to compare.
 */
#pragma once
// The MTP camera over a fake camera: a DCIM tree, the device source that hands
// it out, and a delegate that records every answer.
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp_camera.h"
#include "testsupport/testsupport.h"

namespace camtest {

// The MTP log goes to a folder of the test run's own.
inline void useTestLogFolder() {
    // Made once per process and never deleted, so no destructor runs on the folder while the
    // logger may still be in use. The variable must be set before GetInstance below, or a logger
    // that reads it on creation would miss it.
    static kztest::TempDir* folder = [] {
        auto* d = new kztest::TempDir;
        setenv("XDG_STATE_HOME", d->path().c_str(), 1);
        return d;
    }();
    (void)folder;
    KavexMtp::CLogger::GetInstance();
}

inline KavexMtp::FakeBytes pattern(size_t size, uint8_t seed = 1) {
    auto v = std::make_shared<std::vector<uint8_t>>(size);
    // The shift keeps the data from repeating every 256 bytes, so shifted or lost pieces show up.
    // With seed 1, bytes 0 and 256 are both 1, but byte 2048 is 2.
    for (size_t i = 0; i < size; ++i) (*v)[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 11));
    return v;
}

// A null return code means success and becomes 0, so the tests can compare plain numbers.
inline int32_t codeOf(const KXReturnCode& r) { return r ? r->GetCode() : 0; }

// Keeps answers in order of arrival and takes no lock, so a test reads them after the camera call
// has returned or from within a callback.
struct Recorder : KavexDevice::IKXCameraDelegate, KavexDevice::IKXCameraDownloadDelegate {
    using Camera = KavexDevice::KXCamera;
    using Items = KavexDevice::KXCameraItemList;

    // These own the items; a raw pointer taken from them is good only until the vector is cleared
    // or the recorder goes.
    std::vector<std::unique_ptr<KavexDevice::KXCameraItem>> added, removed;
    std::vector<int32_t> errors, deleteAnswers, downloadAnswers;
    // Running byte counts, not step sizes; progressTotals holds the total of the same call at the
    // same index.
    std::vector<uint64_t> progress;
    std::vector<uint64_t> progressTotals;
    int catalogs = 0, unlocks = 0, objectsSent = 0, objectsFailed = 0, handlesFailed = 0;
    std::vector<uint32_t> handles;
    std::vector<std::string> dateTimes;
    std::vector<float> batteryLevels;
    std::vector<KavexDevice::KXCameraStorageInfo> storage;
    std::vector<KavexDevice::KXCameraDeviceInfo> deviceInfo;
    std::vector<uint32_t> fileCounts, analyticsSizes;
    std::vector<std::vector<uint8_t>> analytics;
    // Optional hooks that let a test act from inside a callback, such as cancelling halfway; an
    // empty one is skipped.
    std::function<void(uint64_t bytes)> onProgress;
    std::function<void(KavexDevice::KXCameraItem*)> onRemoved;

    void CameraDidOpenSessionWithError(Camera*, KXReturnCode) override {}
    void CameraDidBecomeReady(Camera*) override {}
    void CameraDidOpenSession(Camera*) override {}
    void CameraDidEncounterError(Camera*, KXReturnCode error) override { errors.push_back(codeOf(error)); }
    void CameraDidAddItems(Camera*, Items items) override {
        for (auto& i : items) added.push_back(std::move(i));
    }
    void CameraDidRemoveItems(Camera*, Items items) override {
        for (auto& i : items) {
            if (onRemoved) onRemoved(i.get());
            removed.push_back(std::move(i));
        }
    }
    void CameraDidUpdateItems(Camera*, Items) override {}
    void CameraDidDeleteFiles(Camera*, KXReturnCode result) override { deleteAnswers.push_back(codeOf(result)); }
    void CameraDidBecomeReadyWithCompleteContentCatalog(Camera*) override { ++catalogs; }
    void cameraDidGetDateTime(Camera*, std::string text) override { dateTimes.push_back(text); }
    void cameraDidGetBatteryLevel(Camera*, float level) override { batteryLevels.push_back(level); }
    void CameraDidLoadStorageInfo(Camera*, KavexDevice::KXCameraStorageInfo info) override { storage.push_back(info); }
    void CameraDidLoadDeviceInfo(Camera*, KavexDevice::KXCameraDeviceInfo info) override { deviceInfo.push_back(info); }
    void CameraDidLoadFileCount(Camera*, uint32_t count) override { fileCounts.push_back(count); }
    void CameraDidLoadAnalyticsInfo(Camera*, uint32_t size) override { analyticsSizes.push_back(size); }
    void CameraDidLoadAnalytics(Camera*, const uint8_t* data, uint32_t length) override {
        // Copied, because the pointer need not stay valid after the callback.
        analytics.emplace_back(data, data + length);
    }
    void CameraDidClearAnalytics(Camera*) override {}
    void CameraDidLockCard(Camera*) override {}
    void CameraDidUnlockCard(Camera*) override { ++unlocks; }
    void CameraDidSendObjectInfoHandle(Camera*, uint32_t handle) override { handles.push_back(handle); }
    void CameraDidSendObjectInfoHandleFailed(Camera*) override { ++handlesFailed; }
    void CameraDidSendObject(Camera*) override { ++objectsSent; }
    void CameraDidSendObjectFailed(Camera*) override { ++objectsFailed; }
    void CameraDidLoadObjectInfoForFile(Camera*, KavexDevice::KXCameraItem*, const KavexMtp::ObjectInfo&) override {}
    void CameraDidDownloadFile(Camera*, KavexDevice::KXCameraItem*, KXReturnCode result) override {
        downloadAnswers.push_back(codeOf(result));
    }
    void CameraDidUpdateDownloadProgress(Camera*, KavexDevice::KXCameraItem*, uint64_t bytes, uint64_t total) override {
        // Recorded before the hook runs, so the call that triggers a cancel is counted too.
        progress.push_back(bytes);
        progressTotals.push_back(total);
        if (onProgress) onProgress(bytes);
    }

    // Gives the first item of that name, or null. Where two folders hold equal names, search by
    // identifier instead.
    KavexDevice::KXCameraItem* item(const std::string& name) const {
        for (const auto& i : added)
            if (i->GetName() == name) return i.get();
        return nullptr;
    }
};

constexpr const char* kDeviceId = "USB\\VID_2DDC&PID_0001\\C3124";

// A maker camera with DCIM/100KAVX, chosen and walked.
struct MtpCameraOnFake {
    // Members are destroyed in reverse order, so the camera goes first, while the recorder, the
    // source and the responder it was given still exist.
    KavexMtp::FakePtpResponder fake;
    std::shared_ptr<KavexMtp::FakeUsbDeviceSource> source = std::make_shared<KavexMtp::FakeUsbDeviceSource>();
    uint32_t storage = KavexMtp::FakePtpResponder::kDefaultStorage;
    uint32_t dcim = 0, folder = 0;
    Recorder recorder;
    std::unique_ptr<KavexDevice::KXMtpCamera> camera;

    MtpCameraOnFake() {
        useTestLogFolder();
        // Parent 0 puts DCIM at the top of the storage.
        dcim = fake.addFolder(storage, 0, "DCIM");
        folder = fake.addFolder(storage, dcim, "100KAVX");
        source->addDevice(KavexMtp::FakeUsbDeviceSource::MakerEntry("C3124"), &fake);
    }
    static KavexMtp::TransportTimeouts timeouts() {
        KavexMtp::TransportTimeouts t;
        // Two seconds for each phase bounds the wait when an answer fails to come.
        t.command = t.data = t.response = t.control = std::chrono::milliseconds(2000);
        return t;
    }
    // Makes the camera and chooses the device; the result of UpdateDevice.
    int32_t open(const std::string& id = kDeviceId) {
        camera = std::make_unique<KavexDevice::KXMtpCamera>(source, timeouts());
        // Both delegates are set before the device is chosen, so a report made during UpdateDevice
        // is recorded too.
        camera->SetCameraDelegate(&recorder);
        camera->SetDownloadDelegate(&recorder);
        return codeOf(camera->UpdateDevice(id));
    }
};

}  // namespace camtest
