/*
 * Checks how a camera's device id is built from its identity queries, and which defaults a fresh
 * set of camera rules carries. The first test fills a scripted camera from a table row, calls
 * UpdateDeviceId and then compares GetDeviceId, so the update has to come before the read. The
 * second builds the rules while HOME points to a temporary folder, then reads and replaces the
 * offload location.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/camera_rules.h"
#include "testsupport/testsupport.h"

using KavexDevice::KXCamera;
using KavexDevice::KXCameraRules;

namespace {

// A camera that answers the identity queries from its fields.
class ScriptedCamera : public KXCamera {
public:
    bool ptp = false, massStorage = false, kavex = false;
    std::string serial, alternate, card;
    uint32_t vendor = 0;
    int32_t product = 0;
    bool IsPTP() const override { return ptp; }
    bool IsMassStorage() const override { return massStorage; }
    bool IsKavexCamera() const override { return kavex; }
    std::string GetSerialNumber() const override { return serial; }
    std::string GetAlternateId() const override { return alternate; }
    std::string GetCardSerialNumber() const override { return card; }
    uint32_t GetVendorId() const override { return vendor; }
    int32_t GetProductId() const override { return product; }
};

}  // namespace

// The rows fix the order of fallbacks for an MTP camera: the serial, then the alternate id, then
// vendor and product as four hex digits each, so 0x2a and 0x1b give 002a001b and two zeros give
// 00000000. The MTP serial loses its separators ("C3+1/2*4" becomes C3124), while the alternate id
// "x.y" and the card serial "C3.124" keep their dots.
TEST(KXCamera, DeviceIdNamesTheCameraByKindAndSerial) {
    struct Case {
        const char* what;
        bool ptp, massStorage, kavex;
        const char *serial, *alternate, *card;
        uint32_t vendor;
        int32_t product;
        const char* id;
    } const cases[] = {
        {"maker's MTP camera", true, false, true, "C3+1/2*4", "", "", 0, 0, "KXIDC3124"},
        {"other maker's MTP camera", true, false, false, "C3+1/2*4", "", "", 0, 0, "NOKXC3124"},
        {"every removed character", true, false, true, "a+b/c@d.e*f\\g%h", "", "", 0, 0, "KXIDabcdefgh"},
        {"MTP camera without serial", true, false, true, "", "", "", 0, 0, "KXID00000000"},
        {"alternate id, not cleaned", true, false, false, "", "x.y", "", 0, 0, "NOKXx.y"},
        {"vendor and product", true, false, false, "", "", "", 0x2a, 0x1b, "NOKX002a001b"},
        {"card with serial", false, true, false, "", "", "C3.124", 0, 0, "KXIDC3.124"},
        {"bare card", false, true, false, "", "", "", 0, 0, "KCID"},
        {"neither kind", false, false, true, "S1", "", "", 0, 0, "NOKX"},
    };
    for (const Case& c : cases) {
        ScriptedCamera cam;
        cam.ptp = c.ptp;
        cam.massStorage = c.massStorage;
        cam.kavex = c.kavex;
        cam.serial = c.serial;
        cam.alternate = c.alternate;
        cam.card = c.card;
        cam.vendor = c.vendor;
        cam.product = c.product;
        cam.UpdateDeviceId();
        EXPECT_EQ(cam.GetDeviceId(), c.id) << c.what;
    }
}

TEST(KXCameraRules, DefaultsAndOffloadLocation) {
    kztest::TempDir home;
    const char* oldHome = std::getenv("HOME");
    const std::string savedHome = oldHome ? oldHome : "";
    // The environment is changed just around the constructor. The default location must therefore
    // be settled while the rules are built, since HOME is already restored when the path is
    // compared.
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file(".config").c_str(), 1);  // no user-dirs file: ~/Pictures
    KXCameraRules rules;
    setenv("HOME", savedHome.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");

    EXPECT_EQ(rules.m_id, -1);
    EXPECT_FALSE(rules.m_isNew);
    EXPECT_FALSE(rules.m_autoOffload);
    EXPECT_FALSE(rules.m_autoDelete);
    ASSERT_TRUE(rules.GetOffloadLocation());
    EXPECT_EQ(rules.GetOffloadLocation()->getPath(), home.path() + "/Pictures/Kavex");

    // Setting null must not leave the rules without a location: the getter is dereferenced right
    // after and still answers the default path.
    rules.SetOffloadLocation(nullptr);
    EXPECT_EQ(rules.GetOffloadLocation()->getPath(), home.path() + "/Pictures/Kavex");
    rules.SetOffloadLocation(makeFileURI("/media/offload"));
    EXPECT_EQ(rules.GetOffloadLocation()->getPath(), "/media/offload");
}
