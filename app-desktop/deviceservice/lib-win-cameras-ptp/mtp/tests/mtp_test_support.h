#pragma once
// Shared set-up of the MTP layer's tests: the process-wide MTP log goes to a
// folder of the test's own, and a camera with a small DCIM tree.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/fakes/fake_ptp_responder.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_logger.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/operations.h"
#include "testsupport/testsupport.h"

namespace mtptest {

// Points the logs folder at a temporary one before the MTP log is first made.
inline KavexMtp::CLogger& testLog() {
    static kztest::TempDir* folder = [] {
        auto* d = new kztest::TempDir;
        setenv("XDG_STATE_HOME", d->path().c_str(), 1);
        return d;
    }();
    (void)folder;
    return *KavexMtp::CLogger::GetInstance();
}

inline KavexMtp::FakeBytes bytes(size_t size, uint8_t seed = 1) {
    auto v = std::make_shared<std::vector<uint8_t>>(size);
    for (size_t i = 0; i < size; ++i) (*v)[i] = static_cast<uint8_t>(seed + i * 7);
    return v;
}

// DCIM/100KAVX with a photo (and its thumbnail) and a clip.
struct Camera {
    KavexMtp::FakePtpResponder fake;
    uint32_t storage = KavexMtp::FakePtpResponder::kDefaultStorage;
    uint32_t dcim, folder, photo, clip;
    KavexMtp::PtpTransport transport{fake, shortTimeouts()};
    KavexMtp::DeviceOperations ops{&transport};

    Camera() {
        testLog();
        dcim = fake.addFolder(storage, 0, "DCIM");
        folder = fake.addFolder(storage, dcim, "100KAVX");
        photo = fake.addFile(storage, folder, "KAVX0001.JPG", bytes(2000), "20240102T030405", bytes(300, 9));
        clip = fake.addFile(storage, folder, "KAVX0002.MP4", bytes(3000, 3));
    }
    static KavexMtp::TransportTimeouts shortTimeouts() {
        KavexMtp::TransportTimeouts t;
        t.command = t.data = t.response = t.control = std::chrono::milliseconds(2000);
        return t;
    }
    // Opens the session; true when the camera answered OK.
    bool open() {
        int32_t de = 0;
        uint32_t rc = 0;
        ops.SetParameter(0, 1);
        return ops.RunOperation(0x1002, &de, &rc) == 0 && de == 0 && rc == 0x2001;
    }
};

}  // namespace mtptest
