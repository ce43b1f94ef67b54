// The platform description against tools that read the same system.
#include <gtest/gtest.h>

#include <regex>

#include "app-desktop/analyticsservice/analytics_platform_info.h"
#include "testsupport/testsupport.h"

namespace {

std::string osRelease(const std::string& key) {
    std::smatch m;
    const std::string text = kztest::readFile("/etc/os-release");
    if (!std::regex_search(text, m, std::regex("(^|\\n)" + key + "=\"?([^\"\\n]*)\"?"))) return "";
    return m[2];
}

std::string trimmed(std::string s) {
    s = std::regex_replace(s, std::regex("\\s+"), " ");
    return std::regex_replace(s, std::regex("^ | $"), "");
}

std::string dmi(const char* name) { return trimmed(kztest::readFile(std::string("/sys/class/dmi/id/") + name)); }

}  // namespace

TEST(AnalyticsPlatformInfo, TextsMatchWhatTheSystemsOwnToolsSay) {
    AnalyticsPlatformInfo info;
    EXPECT_EQ(osRelease("PRETTY_NAME"), info.getOsCaption());
    EXPECT_EQ(osRelease("VERSION_ID"), info.getOsVersion());
    EXPECT_EQ(dmi("sys_vendor"), info.getManufacturer());
    EXPECT_EQ(dmi("product_name"), info.getModel());
    if (kztest::haveProgram("lscpu")) {
        std::smatch m;
        const std::string lscpu = kztest::runCommand({"lscpu"}).output;
        if (std::regex_search(lscpu, m, std::regex("Model name:\\s*([^\\n]*)"))) {
            EXPECT_EQ(trimmed(m[1]), info.getCpuType());
        }
    }
    if (kztest::haveProgram("lspci")) {
        // Display controllers are class 03; lspci names the first one as pci.ids does.
        std::string display;
        for (const char* cls : {"::0300", "::0302", "::0380", "::0301"}) {
            const std::string out = kztest::runCommand({"lspci", "-mm", "-d", cls}).output;
            std::smatch m;
            if (std::regex_search(out, m, std::regex("^\\S+ \"[^\"]*\" \"([^\"]*)\" \"([^\"]*)\""))) {
                display = std::string(m[1]) + " " + std::string(m[2]);
                break;
            }
        }
        EXPECT_EQ(display, info.getGpuType());
    }
    // Five texts joined by "/", the last one the app version (empty here).
    EXPECT_EQ(info.getManufacturer() + "/" + info.getModel() + "/" + info.getOsCaption() + "/" + info.getOsVersion() +
                  "/",
              info.getUserAgent());
}

TEST(AnalyticsPlatformInfo, AFakeSystemTreeGivesItsOwnTextsAndTheUserAgentGrows) {
    kztest::TempDir root;
    kztest::runCommand({"mkdir", "-p", root.file("etc"), root.file("sys/class/dmi/id"), root.file("proc")});
    kztest::writeFile(root.file("etc/os-release"), "PRETTY_NAME=\"Some OS 3 (LONG)\"\nVERSION_ID=\"3\"\n");
    const std::string maker(200, 'M');
    kztest::writeFile(root.file("sys/class/dmi/id/sys_vendor"), maker + "\n");
    kztest::writeFile(root.file("sys/class/dmi/id/product_name"), "  Laptop   X1 \n");
    kztest::writeFile(root.file("proc/cpuinfo"), "processor\t: 0\nmodel name\t: Test CPU @ 1.00GHz\n");
    AnalyticsPlatformInfo info(root.path());
    info.setAppVersion("2.0.1");
    EXPECT_EQ(maker + "/Laptop X1/Some OS 3 (LONG)/3/2.0.1", info.getUserAgent());
    EXPECT_EQ("some os 3 (long)", info.getOsCaptionLower());
    EXPECT_EQ("Test CPU @ 1.00GHz", info.getCpuType());
    EXPECT_EQ("", info.getGpuType());
}
