// KavexDeviceService as a process with cards presented through a mount table
// of the test's own, importing into a small import folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/service_program.h"
#include "testsupport/testsupport.h"

namespace cardtest {

std::string sh(const std::string& command) { return kztest::runCommand({"sh", "-c", command}).output; }
using kztest::jq;

class CardImportProcess : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"ffmpeg", "jq"})
            if (!kztest::haveProgram(tool)) {
                kztest::reportMissingTool(tool);
                GTEST_SKIP() << tool << " missing";
            }
        ASSERT_TRUE(m_broker.running());
        kztest::useServiceFolders(m_dir);
        std::filesystem::create_directories(m_dir.file("by-uuid"));
        std::filesystem::create_directories(m_offload);
        setenv("KAVEX_MOUNTINFO", m_table.c_str(), 1);
        setenv("KAVEX_DISK_BY_UUID", m_dir.file("by-uuid").c_str(), 1);
        setenv("KAVEX_REMOVABLE_SOURCES", "/dev/kz-card-1:/dev/kz-card-2", 1);
        writeTable({});
        KXUserSettings settings = newUserSettings();
        settings->SetValueForKey("OffloadDirectoryURI", m_offload);
        settings->Synchronize();
        ASSERT_TRUE(m_observer.ok());
        // The devices page is ready (retained, as its proxy says it): cameras turn Ready.
        ASSERT_TRUE(m_observer.publish("kavex/device/command/uiready", "catalog", 2, true));
    }
    void TearDown() override {
        m_device.kill();
        for (const char* name : {"KAVEX_MOUNTINFO", "KAVEX_DISK_BY_UUID", "KAVEX_REMOVABLE_SOURCES"}) unsetenv(name);
    }
    // A card of the given serial with clips of the given seconds (numbered from 1).
    std::string makeCard(const std::string& name, const std::string& serial, const std::vector<double>& clips,
                         bool heavy = false) {
        const std::string card = m_dir.file(name), d = card + "/DCIM/100KAVX/";
        std::filesystem::create_directories(card + "/MISC");
        std::filesystem::create_directories(d);
        kztest::writeFile(card + "/MISC/version.txt", "{\"camera type\":\"VIRO5\",\"firmware version\":"
                                                      "\"VR4.02.05.00.00\",\"camera serial number\":\"" + serial + "\"}");
        for (size_t i = 0; i < clips.size(); ++i) {
            char file[16];
            std::snprintf(file, sizeof file, "KAVX%04zu.MP4", i + 1);
            // Heavy: lossless noise, some megabytes a second.
            const std::string source = heavy ? "color=c=gray:s=640x480:r=25,noise=alls=100:allf=t" : "testsrc2=s=160x120:r=10";
            EXPECT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", source, "-t",
                                          std::to_string(clips[i]), "-c:v", "libx264", "-preset", "ultrafast", "-qp", "0",
                                          "-pix_fmt", "yuv420p", d + file})
                          .exitCode,
                      0);
        }
        return card;
    }
    // The table is replaced whole, renamed into place, as the service's watch expects.
    void writeTable(const std::vector<std::string>& cards) {
        std::string text = "1 0 254:0 / / rw,relatime - ext4 /dev/vda rw\n";
        for (size_t i = 0; i < cards.size(); ++i)
            text += std::to_string(700 + i) + " 1 8:" + std::to_string(17 + i) + " / " + cards[i] +
                    " rw,nosuid - vfat /dev/kz-card-" + std::to_string(i + 1) + " rw\n";
        ASSERT_TRUE(kztest::writeFile(m_table + ".next", text));
        ASSERT_EQ(std::rename((m_table + ".next").c_str(), m_table.c_str()), 0);
    }
    // Starts the service; with a size, its import folder is a file system of that size of its own
    // (a tmpfs in a mount namespace, which only the service sees). False when namespaces are refused.
    bool startService(const std::string& offloadSize = "") {
        std::string program = DEVICE_SERVICE_PROGRAM;
        if (!offloadSize.empty()) {
            if (kztest::runCommand({"unshare", "-rm", "true"}).exitCode != 0) return false;
            program = m_dir.file("in-namespace.sh");
            kztest::writeFile(program, "#!/bin/sh\nexec unshare -rm sh -c 'mount -t tmpfs -o size=" + offloadSize +
                                           " kzoffload \"$0\" && exec \"$1\" \"$2\"' '" + m_offload + "' '" +
                                           DEVICE_SERVICE_PROGRAM + "' \"$1\"\n");
            sh("chmod +x '" + program + "'");
        }
        EXPECT_TRUE(m_device.start(program, m_broker.port(), "kavex/device/status/presence"));
        return true;
    }
    // The camera's last listed record: "<state> <files for import>", once it reads `expected`.
    std::string waitForCamera(const std::string& id, const std::string& expected) {
        std::string last;
        kztest::eventually([&] {
            for (const auto& m : m_observer.messages())
                if (m.topic == "kavex/device/status/connectedDevices") {
                    const std::string r = jq(m.bytes, ".DeviceArray[]? | select(.DeviceId == \"" + id +
                                                             "\") | [.DeviceState, (.CardInfo | fromjson? | "
                                                             ".FilesForImport)] | map(tostring) | join(\" \")");
                    if (!r.empty()) last = r;
                }
            return last == expected;
        }, 30000);
        return last;
    }
    std::string offload(const std::string& id, size_t finishedSoFar) {
        EXPECT_TRUE(m_observer.publish("kavex/device/command/offload",
                                       "{\"msgGUID\":\"Device::KXOffloadAllMsg\",\"DeviceId\":\"" + id + "\"}"));
        std::vector<std::string> done;
        m_observer.waitFor([&](const std::vector<kztest::ObservedMessage>& all) {
            done.clear();
            for (const auto& m : all)
                if (m.topic == "kavex/device/event/offloadFinished") done.push_back(m.bytes);
            return done.size() > finishedSoFar;
        }, 60000);
        return done.size() > finishedSoFar ? done[finishedSoFar] : std::string();
    }

    kztest::MosquittoBroker m_broker;
    kztest::TempDir m_dir;
    std::string m_table = m_dir.file("mountinfo");
    std::string m_offload = m_dir.file("Offload");
    kztest::MqttObserver m_observer{m_broker.port(), {"kavex/device/#"}};
    kztest::ServiceProgram m_device;
};

// An import folder with the reserve and a little more free: a card whose clip fits imports while
// another card that is not importing holds more than that; a clip that does not fit is refused
// with the sizes it needs and has.
TEST_F(CardImportProcess, OnlyTheImportsOwnFilesCountAndARefusalSaysHowMuchItNeeds) {
    const std::string small = makeCard("small", "S1", {0.5});
    const std::string other = makeCard("other", "S2", {0.4}, true);
    const int64_t otherBytes = std::stoll(sh("stat -c %s '" + other + "/DCIM/100KAVX/KAVX0001.MP4'"));
    ASSERT_GT(otherBytes, 3 << 20) << "the other card must hold more than the folder's room beyond the reserve";
    if (!startService("202m")) GTEST_SKIP() << "mount namespaces refused here";
    writeTable({small, other});
    ASSERT_EQ(waitForCamera("KXIDS1", "Ready 1"), "Ready 1");
    ASSERT_EQ(waitForCamera("KXIDS2", "Ready 1"), "Ready 1");

    const std::string fits = offload("KXIDS1", 0);
    EXPECT_EQ(jq(fits, "[.ErrorCode, .FilesOffloaded, has(\"BytesNeeded\")] | map(tostring) | join(\" \")"), "0 1 false")
        << fits;

    // The other card's clip is more than the 2 MiB beyond the reserve: refused, and the figures say so.
    const std::string refused = offload("KXIDS2", 1);
    EXPECT_EQ(jq(refused, ".ErrorCode"), "11020") << refused;
    const int64_t reserve = 200ll << 20;
    EXPECT_EQ(jq(refused, ".BytesReserved"), std::to_string(reserve));
    EXPECT_EQ(jq(refused, ".BytesNeeded"), std::to_string(otherBytes + reserve));
    const int64_t free = std::stoll(jq(refused, ".BytesFree"));
    EXPECT_GT(free, reserve);
    EXPECT_LT(free, otherBytes + reserve);
}


// After the camera's counter wrapped, two different photos of one name fall into one day, one pair
// even of one size; a third photo's card name is not UTF-8. Every one is imported under a name of its
// own, keeps its card time, and the card inserted again imports none of them a second time.
TEST_F(CardImportProcess, PhotosOfOneNameOrABrokenNameImportOnceEachUnderNamesOfTheirOwn) {
    const std::string card = makeCard("wrapped", "W1", {});
    const std::string dcim = card + "/DCIM/";
    std::filesystem::create_directories(dcim + "101KAVX");
    struct Photo {
        std::string card;      // below DCIM
        std::string imported;  // its name in the day's camera folder
        std::string size;      // of a test picture, or "" for bytes of one size
        char fill;
    } photos[] = {
        {"100KAVX/KAVX0001.JPG", "KAVX0001.JPG", "64x48", 0},
        {"101KAVX/KAVX0001.JPG", "KAVX0001 (2).JPG", "96x64", 0},
        {"100KAVX/KAVX0003.JPG", "KAVX0003.JPG", "", 'a'},
        {"101KAVX/KAVX0003.JPG", "KAVX0003 (2).JPG", "", 'b'},
        {"100KAVX/KAVX\xE9" "002.JPG", "KAVX_002.JPG", "80x60", 0},
    };
    for (const Photo& p : photos) {
        const std::string path = dcim + p.card;
        if (p.size.empty())
            ASSERT_TRUE(kztest::writeFile(path, std::string(5000, p.fill)));
        else
            ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=" + p.size,
                                          "-frames:v", "1", path}).exitCode, 0);
        ASSERT_EQ(kztest::runCommand({"touch", "-m", "-d", "2021-03-04 05:06:07", path}).exitCode, 0);
    }
    startService();
    writeTable({card});
    ASSERT_EQ(waitForCamera("KXIDW1", "Ready 5"), "Ready 5");
    const std::string first = offload("KXIDW1", 0);
    EXPECT_EQ(jq(first, "[.ErrorCode, .FilesOffloaded, (.ErrorFiles | length)] | map(tostring) | join(\" \")"), "0 5 0")
        << first;
    std::vector<std::string> folders;
    for (const auto& e : std::filesystem::directory_iterator(m_offload + "/2021-03-04")) folders.push_back(e.path());
    ASSERT_EQ(folders.size(), 1u);
    const std::string camera = folders.front();
    auto importedNames = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(camera)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> expected = {"KAVX0001 (2).JPG", "KAVX0001.JPG", "KAVX0003 (2).JPG", "KAVX0003.JPG",
                                               "KAVX_002.JPG"};
    EXPECT_EQ(importedNames(), expected);
    for (const Photo& p : photos) {
        const std::string copy = camera + "/" + p.imported;
        EXPECT_EQ(kztest::runCommand({"cmp", dcim + p.card, copy}).exitCode, 0) << p.imported;
        EXPECT_EQ(sh("stat -c %Y '" + copy + "'"), sh("stat -c %Y '" + dcim + p.card + "'")) << p.imported;
    }

    // Out and in again: everything is where it was, nothing is left to import, and an import adds nothing.
    writeTable({});
    m_observer.waitFor([](const std::vector<kztest::ObservedMessage>& all) {
        for (const auto& m : all)
            if (m.topic == "kavex/device/status/connectedDevices" && m.bytes.find("KXIDW1") == std::string::npos)
                return true;
        return false;
    }, 30000);
    m_observer.clear();
    writeTable({card});
    EXPECT_EQ(waitForCamera("KXIDW1", "Ready 0"), "Ready 0");
    const std::string again = offload("KXIDW1", 0);
    EXPECT_EQ(jq(again, "[.ErrorCode, .FilesOffloaded] | map(tostring) | join(\" \")"), "0 0") << again;
    EXPECT_EQ(importedNames(), expected);
    for (const Photo& p : photos)
        EXPECT_EQ(kztest::runCommand({"cmp", dcim + p.card, camera + "/" + p.imported}).exitCode, 0) << p.imported;
}

}  // namespace cardtest
