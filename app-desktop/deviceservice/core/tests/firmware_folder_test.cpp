// The firmware folder: which version is newest, whether it is offered, which
// files go to a device and that a link never sends a file from elsewhere;
// and an accessory's firmware identifiers from what its manager reads.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app-desktop/deviceservice/core/accessory_state_machine.h"
#include "app-desktop/deviceservice/core/firmware_folder.h"
#include "sdk-core/platform/file_manager.h"
#include "testsupport/testsupport.h"

using KavexDevice::KXCameraVersion;
namespace ffds = KavexDeviceService;

namespace {

std::string latestIn(const std::string& modelFolder, const std::string& current) {
    KXCameraVersion v;
    v.Parse(current);
    ffds::DeviceStateMachineObj machine("S1", ffds::MachineLinks{});
    return machine.FindLatestFirmwareVersion(v, makeFileURI(modelFolder)).GetFirmwareIdentifier();
}

}  // namespace

TEST(FirmwareFolder, TheNewestParsableVersionFolderWins) {
    kztest::TempDir dir;
    const std::string model = dir.file("VR5.02");
    ASSERT_EQ(system(("mkdir -p '" + model + "'").c_str()), 0);
    EXPECT_EQ(latestIn(model, "VR5.02.01.00.00"), "VR5.02.01.00.00");  // empty folder
    EXPECT_EQ(latestIn(dir.file("missing"), "VR5.02.01.00.00"), "VR5.02.01.00.00");
    ASSERT_EQ(system(("mkdir -p '" + model + "/01.02.03' '" + model + "/01.10.00' '" + model + "/notaversion'")
                         .c_str()),
              0);
    kztest::writeFile(model + "/05.00.00", "a file, not a version folder");
    EXPECT_EQ(latestIn(model, "VR5.02.01.00.00"), "VR5.02.01.10.00");
    EXPECT_EQ(latestIn(model, "VR5.02.01.10.00"), "VR5.02.01.10.00");
}

TEST(FirmwareFolder, AnUpdateIsOfferedWhenNewerUnknownOrForced) {
    const auto v = [](const char* text) {
        KXCameraVersion out;
        out.Parse(text);
        return out;
    };
    struct Row {
        const char* device;
        const char* newest;
        bool force;
        bool offered;
    } rows[] = {
        {"VR5.02.01.00.00", "VR5.02.01.10.00", false, true},  {"VR5.02.01.10.00", "VR5.02.01.10.00", false, false},
        {"VR5.02.01.10.00", "VR5.02.01.10.00", true, true},   {"VR5.02.02.00.00", "VR5.02.01.10.00", false, false},
        {"VR5.02.01.00.00", "QGS.01.01.00.00", false, false}, {"garbage", "VR5.02.01.10.00", false, true},
    };
    for (const Row& r : rows)
        EXPECT_EQ(ffds::FirmwareUpdateOffered(v(r.device), v(r.newest), r.force), r.offered) << r.device << " " << r.newest;
}

TEST(FirmwareFolder, FilesAreListedInByteOrderAndOnlyRegularFilesInsideOpen) {
    kztest::TempDir dir;
    const std::string version = dir.file("v");
    ASSERT_EQ(system(("mkdir -p '" + version + "/sub' '" + dir.file("elsewhere") + "'").c_str()), 0);
    kztest::writeFile(version + "/b.bin", "bb");
    kztest::writeFile(version + "/a.bin", "a");
    kztest::writeFile(version + "/sub/c.bin", "ccc");
    kztest::writeFile(version + "/._a.bin", "resource fork");
    kztest::writeFile(version + "/.hidden", "h");
    kztest::writeFile(dir.file("elsewhere/secret"), "secret");
    ASSERT_EQ(symlink(dir.file("elsewhere/secret").c_str(), (version + "/link.bin").c_str()), 0);
    ASSERT_EQ(symlink(dir.file("elsewhere").c_str(), (version + "/dirlink").c_str()), 0);

    std::string listed;
    for (const KavexFileURI& f : ffds::ListFirmwareFiles(makeFileURI(version), true)) listed += f->getFileName() + ",";
    EXPECT_EQ(listed, "._a.bin,a.bin,b.bin,dirlink,link.bin,c.bin,");
    listed.clear();
    for (const KavexFileURI& f : ffds::ListFirmwareFiles(makeFileURI(version), false)) listed += f->getFileName() + ",";
    EXPECT_EQ(listed, "a.bin,b.bin,dirlink,link.bin,c.bin,");

    ffds::FirmwareFile file;
    const KavexFileURI folder = makeFileURI(version);
    EXPECT_TRUE(file.Open(makeFileURI(version + "/sub/c.bin"), folder));
    EXPECT_EQ(file.size(), 3u);
    EXPECT_FALSE(file.Open(makeFileURI(version + "/link.bin"), folder));
    EXPECT_EQ(file.fd(), -1);
    EXPECT_FALSE(file.Open(makeFileURI(version + "/dirlink/secret"), folder));  // a folder link on the way
    EXPECT_FALSE(file.Open(makeFileURI(version + "/sub"), folder));
    EXPECT_FALSE(file.Open(makeFileURI(dir.file("elsewhere/secret")), folder));
    EXPECT_FALSE(file.Open(makeFileURI(version + "/missing.bin"), folder));
}

TEST(AccessoryVersions, InternalVersionsBecomeVoiceRemoteIdentifiers) {
    const std::pair<const char*, const char*> rows[] = {
        {"1.1.0.99", "QVR.01.01.00.00"}, {"1.2.3.4", "QVR.01.02.03.04"},
        {"1.10.0.12", "QVR.01.10.00.12"}, {"2.1.0.99", "QVR.02.01.00.99"},
    };
    for (const auto& r : rows) EXPECT_EQ(ffds::InternalVersionIdentifier(r.first), r.second) << r.first;

    ffds::AccessoryVersions v = ffds::BuildAccessoryVersions("vuko", {{"Internal Version", "1.2.3.4"}, {"Name", "remote"}}, false);
    EXPECT_FALSE(v.recovery);
    EXPECT_EQ(v.identifiers, std::vector<std::string>{"QVR.01.02.03.04"});
    v = ffds::BuildAccessoryVersions("vuko", {}, false);
    EXPECT_TRUE(v.recovery);
    EXPECT_EQ(v.identifiers, std::vector<std::string>{"QVR.01.00.00.00"});
    // Recovery keeps the prefixed texts the map holds, in key order.
    v = ffds::BuildAccessoryVersions("aerolgrip", {{"z", "QMT.01.01.00.00"}, {"a", "QGB.01.02.00.00"}}, true);
    EXPECT_TRUE(v.recovery);
    EXPECT_EQ(v.identifiers,
              (std::vector<std::string>{"QGS.00.00.00.00", "QGB.00.00.00.00", "QGB.01.02.00.00", "QMT.01.01.00.00"}));
}
