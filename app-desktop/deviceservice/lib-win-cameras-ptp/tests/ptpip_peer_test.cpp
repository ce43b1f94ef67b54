// An independent PTP/IP client (gphoto2) and our own client read the same fake
// camera, made from one folder on disk: the same DeviceInfo, the same files and
// the same bytes. gphoto2 opens its event connection on the standard port
// 15740, so both run in a private network namespace where that port is free.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/mtp_device_manager.h"
#include "mtp_camera_support.h"

namespace {

// Builds a small folder tree, serves it to gphoto2 through the script, then mirrors the same tree
// into an in-process responder and reads that with CDeviceManager and CDevice. The script leaves
// its findings as text files and a "got" folder under the temp directory, and the test compares
// them with its own results after the script has ended. Exit code 90 means loopback, which starts
// down in a new network namespace, could not be raised; 91 means the fake camera printed no port;
// 92 to 94 name the gphoto2 step that failed, the last failure winning.
const char* const kPeerScript = R"(
D=$1 TREE=$2 FAKE=$3
export HOME="$D"
ip link set lo up || exit 90
"$FAKE" "$TREE" --second-port 15740 --identity Kavex VIRO5 VR5.02.02.51.00 PEER0042 > "$D/port.txt" 2> "$D/fake.err" &
pid=$!
i=0
while ! grep -q '^port ' "$D/port.txt" 2>/dev/null; do
  i=$((i+1))
  if [ $i -gt 1000 ] || ! kill -0 $pid 2>/dev/null; then kill $pid 2>/dev/null; exit 91; fi
  sleep 0.01
done
port=$(sed -n 's/^port //p' "$D/port.txt")
g() { gphoto2 --port "ptpip:127.0.0.1:$port" --camera "PTP/IP Camera" "$@"; }
rc=0
g --summary > "$D/summary.txt" 2>&1 || rc=92
g --list-files > "$D/list.txt" 2>&1 || rc=93
(cd "$D/got" && g --get-all-files > "$D/get.txt" 2>&1) || rc=94
kill $pid
wait $pid
exit $rc
)";

void writeTreeFile(const std::string& path, size_t size, uint8_t seed) {
    const KavexMtp::FakeBytes bytes = camtest::pattern(size, seed);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before anything reads the tree.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes->data()), bytes->size());
}

// "Key: value" lines of gphoto2's summary, leading spaces dropped.
std::string summaryValue(const std::string& summary, const std::string& key) {
    std::istringstream in(summary);
    for (std::string line; std::getline(in, line);) {
        const size_t start = line.find_first_not_of(' ');
        // The key must start at the first non-blank character and be followed by ": ". For "
        // Model: VIRO5" and key "Model", start is 2, seven characters are compared, and the rest
        // from 9 on is "VIRO5".
        if (start != std::string::npos && line.compare(start, key.size() + 2, key + ": ") == 0)
            return line.substr(start + key.size() + 2);
    }
    // A missing key gives a text such as "(no Model)", so the comparison fails with the key's name
    // in the message.
    return "(no " + key + ")";
}

// "folder/name" of every file gphoto2 listed.
std::set<std::string> listedFiles(const std::string& listing) {
    std::set<std::string> files;
    std::istringstream in(listing);
    std::string folder;
    for (std::string line; std::getline(in, line);) {
        const size_t quote = line.find("in folder '");
        // 11 is the length of "in folder '". The folder stays in force for the file lines that
        // follow, until another heading replaces it.
        if (quote != std::string::npos) folder = line.substr(quote + 11, line.rfind('\'') - quote - 11);
        // A file line looks like "#1 KAVX0001.JPG ...". The name is read up to the next blank, so
        // names in the tree must not contain spaces.
        if (line.rfind("#", 0) == 0) {
            std::istringstream words(line);
            std::string number, name;
            words >> number >> name;
            files.insert(folder + "/" + name);
        }
    }
    return files;
}

std::string checksums(const std::string& folder) {
    // The folder travels as $1, with the second "sh" filling $0, so its path needs no escaping.
    // Changing into it first makes sha256sum print bare names, which lets the output of different
    // folders be compared.
    return kztest::runCommand({"sh", "-c", "cd \"$1\" && sha256sum *", "sh", folder}).output;
}

}  // namespace

TEST(PtpIpPeer, Gphoto2SeesTheSameCameraAsOurClient) {
    for (const char* program : {"gphoto2", "unshare", "ip"})
        if (!kztest::haveProgram(program)) GTEST_SKIP() << program << " is not installed";
    camtest::useTestLogFolder();
    kztest::TempDir dir;
    const std::string tree = dir.file("tree");
    // mkdir makes one level at a time, so each parent has to come before its children; "" is the
    // tree itself.
    for (const char* folder : {"", "/DCIM", "/DCIM/100KAVX", "/DCIM/101KAVX"})
        ASSERT_EQ(mkdir((tree + folder).c_str(), 0755), 0) << folder;
    writeTreeFile(tree + "/DCIM/100KAVX/KAVX0001.JPG", 3000, 1);
    // 1572864 + 77 = 1572941 bytes, which is 3072 blocks of 512 and a short tail. The sizes 511
    // and 512 below test both sides of that boundary, and the empty file must still be listed and
    // copied.
    writeTreeFile(tree + "/DCIM/100KAVX/KAVX0002.MP4", (3u << 19) + 77, 2);
    writeTreeFile(tree + "/DCIM/100KAVX/KAVX0002.LRV", 4096, 3);
    writeTreeFile(tree + "/DCIM/100KAVX/KAVX0002.THM", 511, 4);
    writeTreeFile(tree + "/DCIM/101KAVX/KAVX0003.WAV", 512, 5);
    writeTreeFile(tree + "/DCIM/101KAVX/KAVX0004.SES", 0, 6);
    ASSERT_EQ(mkdir(dir.file("got").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("ours").c_str(), 0755), 0);

    // -r maps the user to root inside the namespace, which lets the script raise loopback, and -n
    // gives it a network of its own. The "sh" after the script is $0, so the three paths arrive as
    // $1 to $3.
    const kztest::CommandResult peer =
        kztest::runCommand({"unshare", "-rn", "sh", "-c", kPeerScript, "sh", dir.path(), tree, FAKE_PTPIP_CAMERA});
    if (peer.exitCode != 0 && peer.output.find("unshare:") != std::string::npos)
        GTEST_SKIP() << "no private network namespace here: " << peer.output;
    ASSERT_EQ(peer.exitCode, 0) << peer.output << kztest::readFile(dir.file("fake.err"))
                                << kztest::readFile(dir.file("summary.txt")) << kztest::readFile(dir.file("list.txt"))
                                << kztest::readFile(dir.file("get.txt"));

    // Our client on the same camera.
    KavexMtp::FakePtpResponder camera;
    // These four values must equal those after --identity in the script, or the summary checks
    // below compare two different cameras.
    camera.setIdentity("Kavex", "VIRO5", "VR5.02.02.51.00", "PEER0042");
    KavexMtp::MirrorFolderIntoCamera(camera, tree);
    auto source = std::make_shared<KavexMtp::FakeUsbDeviceSource>();
    source->addDevice(KavexMtp::FakeUsbDeviceSource::MakerEntry("PEER0042"), &camera);
    KavexMtp::CDeviceManager list(source);
    list.EnumerateDevices();
    KavexMtp::IDevice* found = nullptr;
    ASSERT_TRUE(list.FindDevice("usb#vid_2ddc&pid_0001#peer0042", &found));
    auto* device = dynamic_cast<KavexMtp::CDevice*>(found);
    ASSERT_EQ(device->GetFirmwareVersion(), "VR5.02.02.51.00");
    const KavexMtp::DeviceInfo& info = device->Operations().deviceInfo();

    const std::string summary = kztest::readFile(dir.file("summary.txt"));
    EXPECT_EQ(summaryValue(summary, "Manufacturer"), info.Manufacturer);
    EXPECT_EQ(summaryValue(summary, "Model"), info.Model);
    EXPECT_EQ(summaryValue(summary, "Version"), info.DeviceVersion);
    EXPECT_EQ(summaryValue(summary, "Serial Number"), info.SerialNumber);

    // Walk the tree, name every file by its folder path, and copy it.
    std::map<std::string, KavexMtp::ObjectRecord> byId;
    std::set<std::string> ours;
    // A std::function, because the lambda calls itself. A failed ASSERT inside leaves just the
    // current call; the callers go on.
    std::function<void(const std::string&)> walk = [&](const std::string& id) {
        std::vector<std::string> children;
        for (bool done = false; !done;) ASSERT_GE(device->EnumerateChildren(id, children, &done, nullptr), 0);
        KavexMtp::ObjectRecord record;
        // The last record is taken as the one for this id, so it is read before the children are
        // walked, as each of them enumerates again.
        ASSERT_EQ(device->GetObjectRecord(device->GetObjectRecordCount() - 1, &record), KavexMtp::S_OK);
        byId[id] = record;
        for (const std::string& child : children) walk(child);
    };
    walk("DEVICE");
    for (const auto& [id, record] : byId) {
        if (record.kind != KavexMtp::ObjectKind::File) continue;
        std::string path = "/" + record.name;
        // Climbs from the file to its storage, putting each name in front: "/KAVX0001.JPG",
        // "/100KAVX/KAVX0001.JPG" and so on. The storage is written the way gphoto2 names it, so
        // id 0x00010001 becomes "store_00010001". Clearing the parent there ends the loop before
        // the device's own record adds a name.
        for (std::string parent = record.parentId; byId.count(parent);) {
            const KavexMtp::ObjectRecord& p = byId[parent];
            char store[32];
            std::snprintf(store, sizeof store, "store_%08x", p.storageId);
            path = "/" + (p.kind == KavexMtp::ObjectKind::Storage ? std::string(store) : p.name) + path;
            parent = p.kind == KavexMtp::ObjectKind::Storage ? "" : p.parentId;
        }
        ours.insert(path);
        // Copies land in one flat folder, as gphoto2's do, so file names must differ across the
        // whole tree.
        EXPECT_EQ(device->TransferObjectToFile(id, dir.file("ours/" + record.name), nullptr), KavexMtp::S_OK) << path;
    }
    // Without this count, two empty listings would agree.
    EXPECT_EQ(ours.size(), 6u);
    EXPECT_EQ(listedFiles(kztest::readFile(dir.file("list.txt"))), ours);
    EXPECT_EQ(checksums(dir.file("got")), checksums(dir.file("ours")));
    // Joining the two outputs works because every name in 100KAVX sorts before those in 101KAVX,
    // giving the order of the flat folder.
    EXPECT_EQ(checksums(dir.file("ours")), checksums(tree + "/DCIM/100KAVX") + checksums(tree + "/DCIM/101KAVX"));
}
