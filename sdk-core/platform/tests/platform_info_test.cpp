/*
 * Checks how computer details are read from system files, mostly against small file trees built in
 * a temp folder. FakeRoot writes the sysfs, /etc, /usr and /proc files that a test needs, and its
 * path is handed to the readers as the root, so those results do not depend on the hardware
 * underneath. One test reads the installed PCI database instead and is skipped where there is
 * none. The last one passes raw byte strings straight to the text cleaner and needs no files.
 */
#include "sdk-core/platform/platform_info.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

// A computer's files under a temp folder, laid out as under "/".
class FakeRoot {
public:
    std::string path() const { return m_dir.path() + "/"; }
    // Creates the parent folders first, so callers can name deep paths directly. The ASSERT needs
    // a void function and ends only this helper: the calling test runs on after a failed write.
    void write(const std::string& relative, const std::string& text) {
        fs::create_directories(fs::path(m_dir.file(relative)).parent_path());
        ASSERT_TRUE(kztest::writeFile(m_dir.file(relative), text)) << relative;
    }
    // One PCI function as sysfs shows it; bootVga < 0 leaves the file out.
    void addPciDevice(const std::string& address, const char* classCode, const char* vendor, const char* device,
                      int bootVga = -1) {
        // The values end in a newline, so the reader has to cope with one after each number.
        const std::string base = "sys/bus/pci/devices/" + address + "/";
        write(base + "class", std::string(classCode) + "\n");
        write(base + "vendor", std::string(vendor) + "\n");
        write(base + "device", std::string(device) + "\n");
        // A missing boot_vga and one holding 0 are different inputs, hence the negative default.
        if (bootVga >= 0) write(base + "boot_vga", std::to_string(bootVga) + "\n");
    }

private:
    kztest::TempDir m_dir;
};

// Vendor 1002 lists 5916 too and 8086's neighbour lists 1234: a match must stay within its vendor.
const std::string kPciIds =
    "# comment\n"
    "\n"
    "1002  Advanced Micro Devices, Inc. [AMD/ATI]\n"
    "\t5916  Not This One\n"
    "8086  Intel Corporation\n"
    "# a comment inside the vendor\n"
    "\t3e92  CoffeeLake-S GT2 [UHD Graphics 630]\n"
    "\t\t1028 5916  Subsystem Not A Device\n"
    "\t5916  HD Graphics 620\n"
    "10de  NVIDIA Corporation\n"
    "\t1234  Wrong Vendor Device\n"
    "\t1c03  GP106 [GeForce GTX 1060 6GB]\n"
    "C 03  Display controller\n"
    "\t00  VGA compatible controller\n";

// Covers the choice of adapter and the fallbacks of its name: vendor and device name, then vendor
// name with the hex device id, then both ids in hex, then an empty text when no display device
// exists.
TEST(PlatformInfoTest, DisplayAdapterIsNamedFromSysfsAndPciIds) {
    struct Device {
        const char* address;
        const char* classCode;
        const char* vendor;
        const char* device;
        int bootVga;
    };
    struct Case {
        const char* name;
        std::vector<Device> devices;
        std::string pciIds;  // empty: no database installed
        std::string expected;
    };
    // Holds boot_vga 0, so it loses to a later adapter with 1, but is still taken when the boot
    // adapter's ids cannot be read.
    const Device intel = {"0000:00:02.0", "0x030000", "0x8086", "0x5916", 0};
    // Class 0x0302 differs from the 0x0300 of the others but shares the leading 03 that marks a
    // display controller. It is listed ahead of a lower address, so creation order alone would
    // give the wrong answer.
    const Device nvidia3d = {"0000:01:00.0", "0x030200", "0x10de", "0x1c03", -1};
    // In "vendor only", 1234 is listed under 10de but not under 8086, so only the vendor is named.
    // In the overlong case "# " and 509 x make 511 characters, and the y line has 2 * 511: a
    // reader taking 511 at a time would find "8086" at the start of its next piece and answer with
    // a tail as the vendor.
    const Case cases[] = {
        {"found", {{"0000:00:02.0", "0x030000", "0x8086", "0x5916", 1}}, kPciIds, "Intel Corporation HD Graphics 620"},
        {"vendor only", {{"0000:00:02.0", "0x030000", "0x8086", "0x1234", 1}}, kPciIds,
         "Intel Corporation device 1234"},
        {"vendor unknown", {{"0000:00:02.0", "0x030000", "0xabcd", "0x0001", 1}}, kPciIds, "PCI abcd:0001"},
        {"missing file", {{"0000:00:02.0", "0x030000", "0x8086", "0x5916", 1}}, "", "PCI 8086:5916"},
        {"no display device", {{"0000:00:03.0", "0x020000", "0x8086", "0x5916", -1}}, kPciIds, ""},
        {"boot adapter wins over an earlier one",
         {intel, {"0000:03:00.0", "0x030000", "0x10de", "0x1c03", 1}}, kPciIds,
         "NVIDIA Corporation GP106 [GeForce GTX 1060 6GB]"},
        {"without boot_vga the first by address", {nvidia3d, {"0000:00:02.0", "0x030000", "0x8086", "0x5916", -1}},
         kPciIds, "Intel Corporation HD Graphics 620"},
        {"unreadable ids are passed over",
         {{"0000:00:01.0", "0x030000", "0x8086", "garbage", 1}, intel}, kPciIds,
         "Intel Corporation HD Graphics 620"},
        // The tail of a line longer than the reader's buffer must not pass for a vendor line.
        {"overlong line skipped whole", {{"0000:00:02.0", "0x030000", "0x8086", "0x5916", 1}},
         "# " + std::string(509, 'x') + "8086  Tail Of A Comment\n" + std::string(2 * 511, 'y') +
             "8086  Tail Of A Line\n" + kPciIds,
         "Intel Corporation HD Graphics 620"},
    };
    for (const Case& c : cases) {
        // A new root for each case keeps the devices and database of one case out of the next.
        FakeRoot root;
        for (const Device& d : c.devices) root.addPciDevice(d.address, d.classCode, d.vendor, d.device, d.bootVga);
        if (!c.pciIds.empty()) root.write("usr/share/misc/pci.ids", c.pciIds);
        EXPECT_EQ(readDisplayAdapter(root.path()), c.expected) << c.name;
    }
}

// Only the hwdata path is written here, so a name in the result proves that the second location is
// tried.
TEST(PlatformInfoTest, HwdataDatabaseServesWhenTheDebianOneIsAbsent) {
    FakeRoot root;
    root.addPciDevice("0000:00:02.0", "0x030000", "0x8086", "0x5916", 1);
    root.write("usr/share/hwdata/pci.ids", kPciIds);
    EXPECT_EQ(readDisplayAdapter(root.path()), "Intel Corporation HD Graphics 620");
}

TEST(PlatformInfoTest, InstalledPciIdsNamesAWellKnownDevice) {
    const char* installed = "/usr/share/misc/pci.ids";
    if (access(installed, R_OK) != 0) {
        // Reported before the skip, because GTEST_SKIP returns from the test.
        kztest::reportMissingTool(installed);
        GTEST_SKIP() << installed << " is not installed";
    }
    EXPECT_EQ(pciIdsName(installed, 0x8086, 0x5916), "Intel Corporation HD Graphics 620");
    // rfind with position 0 can match only at the start, so this is a prefix test. It holds
    // whether or not the database lists the device, since the vendor comes first either way.
    EXPECT_EQ(pciIdsName(installed, 0x8086, 0xfff0).rfind("Intel Corporation", 0), 0u);
}

TEST(PlatformInfoTest, DescriptionFromOsReleaseDmiAndCpuinfo) {
    FakeRoot root;
    // Mixes double quotes, single quotes, escaped quotes and a CRLF line end. XNAME must not be
    // taken for NAME although it ends in the same letters.
    root.write("etc/os-release",
               "NAME=\"Debian GNU/Linux\"\nVERSION_ID='12'\n"
               "PRETTY_NAME=\"Debian GNU/Linux 12 \\\"bookworm\\\"\"\r\nXNAME=not-this\n");
    root.write("usr/lib/os-release", "NAME=Shadowed\n");
    // The invalid byte and the control character vanish, while the blank after them stays: "Acme
    // Corp".
    root.write("sys/class/dmi/id/sys_vendor", "Acme\xff\x01 Corp\n");
    root.write("sys/class/dmi/id/product_name", "  Model\t 9  \n");
    // Two processors with different names show that the first "model name" line wins.
    root.write("proc/cpuinfo", "processor\t: 0\nmodel name\t: Test CPU @ 3.00GHz\nprocessor\t: 1\nmodel name\t: Other\n");
    root.addPciDevice("0000:00:02.0", "0x030000", "0x8086", "0x5916", 1);
    root.write("usr/share/misc/pci.ids", kPciIds);

    PlatformInfo info = readPlatformInfo(root.path());
    EXPECT_EQ(info.osName, "Debian GNU/Linux");
    EXPECT_EQ(info.osVersion, "12");
    EXPECT_EQ(info.osPrettyName, "Debian GNU/Linux 12 \"bookworm\"");
    EXPECT_EQ(info.vendor, "Acme Corp");
    EXPECT_EQ(info.product, "Model 9");
    EXPECT_EQ(info.processor, "Test CPU @ 3.00GHz");
    EXPECT_EQ(info.displayAdapter, "Intel Corporation HD Graphics 620");
    // Four steps up from sys/class/dmi/id lead to the root, where etc/os-release does exist. The
    // empty result therefore comes from refusing such a name, not from a missing file.
    EXPECT_EQ(readDmiValue("../../../../etc/os-release", root.path()), "");

    // usr/lib/os-release counts only without etc/os-release; a root without a slash works too.
    FakeRoot vendorOnly;
    vendorOnly.write("usr/lib/os-release", "NAME=Fallback\nVERSION_ID=1\n");
    std::string bare = vendorOnly.path();
    bare.pop_back();
    EXPECT_EQ(readOsReleaseValue("NAME", bare), "Fallback");

    FakeRoot empty;
    // The root folder itself does not exist here; the texts come back empty instead of the call
    // failing.
    PlatformInfo none = readPlatformInfo(empty.path() + "missing/");
    EXPECT_EQ(none.osName + none.osPrettyName + none.vendor + none.product + none.processor + none.displayAdapter, "");
}

// Some literals are split, as in "\x7f" "b", because a hex escape takes in every hex digit that
// follows and would swallow the b. Blanks shrink to one space, but dropped bytes leave nothing
// behind.
TEST(PlatformInfoTest, CleanSystemText) {
    struct Case {
        const char* name;
        std::string raw;
        std::string clean;
    } cases[] = {
        {"trims and collapses blanks", "  a \t\n b  ", "a b"},
        {"controls vanish without a gap", "a\x01\x7f" "b\n", "ab"},
        {"invalid bytes vanish", "Acme\xff\xfe Corp", "Acme Corp"},
        {"over-long and surrogate encodings vanish", "a\xc0\xaf" "b\xed\xa0\x80" "c", "abc"},
        {"truncated sequence vanishes", "abc\xe2\x82", "abc"},
        {"multi-byte letters stay", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
        {"non-characters vanish", "a\xef\xb7\x90" "b\xef\xbf\xbe" "c\xf0\x9f\xbf\xbf", "abc"},
        {"unicode blanks collapse to one space", "a\xc2\xa0\xe3\x80\x80" "b\xe2\x80\x83", "a b"},
    };
    for (const Case& c : cases) EXPECT_EQ(cleanSystemText(c.raw), c.clean) << c.name;
}

}  // namespace
