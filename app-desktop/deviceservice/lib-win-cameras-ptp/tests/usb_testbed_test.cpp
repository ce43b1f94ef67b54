// The libusb device list against a umockdev testbed: the test runs itself again
// under umockdev-run with still-image devices described in sysfs and /dev.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device_manager.h"
#include "mtp_camera_support.h"

namespace {

// Describes a root hub and three USB devices as umockdev text, then starts its own executable
// again under umockdev-run with that text. KZ_INSIDE_USB_TESTBED decides which half of the one
// test runs: the outer process writes the description and judges the child's output, while the
// child lists the devices through libusb and opens those it finds. kDevices feeds the description,
// but checkInsideTestbed spells out the expected ids and names by hand, so a change to an entry
// may be needed in both.
struct TestbedDevice {
    const char* name;  // the kernel's name, "1-2"
    int devnum;
    uint16_t vendor, product;
    uint8_t interfaceClass, subclass, protocol;
    const char *manufacturer, *model, *serial;
};

// Device descriptor, then one configuration with one interface and its bulk
// in, bulk out and interrupt endpoints; upper-case hex as umockdev reads it.
std::string descriptorsHex(const TestbedDevice& d) {
    // Two-byte values go low byte first: vendor 0x2DDC is written DC 2D, and 0x00, 0x02 is a
    // packet size of 512. The 39 is the length of the whole configuration, 9 + 9 + 3 * 7, and must
    // change with any descriptor added or removed, as must the endpoint count of 3.
    const uint8_t bytes[] = {
        18, 1, 0x00, 0x02, 0, 0, 0, 64, static_cast<uint8_t>(d.vendor), static_cast<uint8_t>(d.vendor >> 8),
        static_cast<uint8_t>(d.product), static_cast<uint8_t>(d.product >> 8), 0x00, 0x01, 1, 2, 3, 1,
        9, 2, 39, 0, 1, 1, 0, 0xC0, 0x32,
        9, 4, 0, 0, 3, d.interfaceClass, d.subclass, d.protocol, 0,
        7, 5, 0x81, 2, 0x00, 0x02, 0,
        7, 5, 0x02, 2, 0x00, 0x02, 0,
        7, 5, 0x83, 3, 0x08, 0x00, 10};
    std::string hex;
    char two[3];
    for (uint8_t b : bytes) {
        // Two digits and the terminator fill the buffer; the padding matters, since 9 must become
        // "09".
        std::snprintf(two, sizeof two, "%02X", b);
        hex += two;
    }
    return hex;
}

std::string describe(const std::vector<TestbedDevice>& devices) {
    std::string text;
    char line[256];
    for (const TestbedDevice& d : devices) {
        // The same hex is written twice, as the content of the device node and as the sysfs
        // descriptors attribute, so both views agree. It is appended outside the line buffer,
        // where snprintf would cut text beyond 255 characters.
        const std::string hex = descriptorsHex(d);
        std::snprintf(line, sizeof line, "P: /devices/pci0000:00/0000:00:14.0/usb1/%s\nN: bus/usb/001/%03d=", d.name,
                      d.devnum);
        text += line + hex + "\n";
        // On bus 1 the minor number is one less than the device number: device 2 has minor 1, and
        // the hub, device 1, has minor 0.
        std::snprintf(line, sizeof line,
                      "E: DEVNAME=/dev/bus/usb/001/%03d\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=001\n"
                      "E: DEVNUM=%03d\nE: MAJOR=189\nE: MINOR=%d\nE: SUBSYSTEM=usb\n",
                      d.devnum, d.devnum, d.devnum - 1);
        text += line;
        // The devpath is the part after the dash, "2" for "1-2", so every name needs a dash.
        std::snprintf(line, sizeof line,
                      "A: busnum=1\nA: devnum=%d\nA: idVendor=%04x\nA: idProduct=%04x\nA: speed=480\n"
                      "A: bConfigurationValue=1\nA: bNumInterfaces= 1\nA: devpath=%s\n",
                      d.devnum, d.vendor, d.product, std::strchr(d.name, '-') + 1);
        text += line;
        text += std::string("A: manufacturer=") + d.manufacturer + "\nA: product=" + d.model + "\n";
        if (*d.serial) text += std::string("A: serial=") + d.serial + "\n";
        text += "H: descriptors=" + hex + "\n\n";
    }
    const std::string hub = "12010002090001406B1D020015050302010109021900010100E0000904000001090000000705810304000C";
    // The hub and the PCI controller above it are the parents in every device path written by the
    // loop.
    text += "P: /devices/pci0000:00/0000:00:14.0/usb1\nN: bus/usb/001/001=" + hub +
            "\nE: DEVNAME=/dev/bus/usb/001/001\nE: DEVTYPE=usb_device\nE: DRIVER=usb\nE: BUSNUM=001\nE: DEVNUM=001\n"
            "E: MAJOR=189\nE: MINOR=0\nE: SUBSYSTEM=usb\nA: busnum=1\nA: devnum=1\nA: idVendor=1d6b\n"
            "A: idProduct=0002\nA: speed=480\nA: bConfigurationValue=1\nA: bNumInterfaces= 1\nA: devpath=0\n"
            "A: maxchild=4\nH: descriptors=" +
            hub + "\n\nP: /devices/pci0000:00/0000:00:14.0\nE: DRIVER=xhci_hcd\nE: SUBSYSTEM=pci\n";
    return text;
}

// The second serial holds "+", "/" and "*", and that device is expected under its kernel name,
// 1-2, instead. The third has interface class 8 where the cameras have 6, and must not be listed.
const std::vector<TestbedDevice> kDevices = {
    {"1-1", 2, 0x2DDC, 0x0001, 6, 1, 1, "Kavex", "VIRO5", "C3124"},
    {"1-2", 3, 0x2DDC, 0x0002, 6, 1, 1, "Kavex", "VIRO6", "C3+1/2*4"},
    {"1-3", 4, 0x0781, 0x5581, 8, 6, 0x50, "Other", "Card reader", "4C530001"},
};

// What the test checks from inside the testbed.
void checkInsideTestbed() {
    camtest::useTestLogFolder();
    std::string why;
    const std::shared_ptr<KavexMtp::UsbDeviceSource> source = KavexMtp::MakeLibusbDeviceSource(&why);
    ASSERT_TRUE(source) << why;
    KavexMtp::CDeviceManager list(source);
    list.EnumerateDevices();
    const std::vector<KavexMtp::UsbDeviceEntry> entries = list.Entries();
    std::vector<std::string> ids;
    for (const auto& e : entries) ids.push_back(e.id);
    // Sorted so that the check does not depend on the order of enumeration.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"usb#vid_2ddc&pid_0001#c3124", "usb#vid_2ddc&pid_0002#1-2"}))
        << "the card reader has no still-image interface";
    EXPECT_EQ(list.GetDeviceManufacturer("usb#vid_2ddc&pid_0001#c3124"), "Kavex");
    EXPECT_EQ(list.GetDeviceFriendlyName("usb#vid_2ddc&pid_0002#1-2"), "VIRO6");

    for (const auto& e : entries) {
        EXPECT_EQ(e.interfaceNumber, 0) << e.id;
        // Each pipe is destroyed at the end of its turn, before the camera object below uses the
        // same source.
        std::unique_ptr<KavexMtp::BulkPipe> pipe;
        EXPECT_EQ(source->Open(e, &pipe, &why), KavexMtp::S_OK) << e.id << ": " << why;
        ASSERT_TRUE(pipe) << e.id;
        // 512 is the 0x0200 given for the bulk endpoints in descriptorsHex.
        EXPECT_EQ(pipe->maxPacketSize(), 512u);
    }

    KavexDevice::KXMtpCamera camera(source);
    // The serial is that of the first camera, but no device has product 0009, so a match on the
    // serial alone would fail this check.
    EXPECT_EQ(camtest::codeOf(camera.UpdateDevice("USB\\VID_2DDC&PID_0009\\C3124")), 11030);
}

}  // namespace

TEST(UsbTestbed, DeviceListFindsStillImageDevicesAndClaimsTheirInterface) {
    // This branch also stops the child from starting yet another child.
    if (std::getenv("KZ_INSIDE_USB_TESTBED")) {
        checkInsideTestbed();
        return;
    }
    if (!kztest::haveProgram("umockdev-run")) GTEST_SKIP() << "umockdev-run is not installed";
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("cameras.umockdev"), describe(kDevices)));
    char self[4096] = {};
    // readlink writes no terminator; the zeroed buffer and the byte held back supply it.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The filter repeats this test's name and has to follow any renaming.
    const kztest::CommandResult r =
        kztest::runCommand({"env", "KZ_INSIDE_USB_TESTBED=1", "umockdev-run", "-d", dir.file("cameras.umockdev"), "--",
                            self, "--gtest_filter=UsbTestbed.DeviceListFindsStillImageDevicesAndClaimsTheirInterface"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // The exit code alone is not enough, since a run in which the test was skipped also ends with
    // 0.
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
}
