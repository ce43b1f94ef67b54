// The card camera on a card the test makes: the version file, the DCIM walk,
// copies that never replace, deletes with sidecars, writability and sizes.
#include <algorithm>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/msc_camera.h"
#include "mount_namespace.h"
#include "mtp_camera_support.h"

using KavexDevice::KXMscCamera;

namespace {

// Builds the JSON by plain joining, without escaping, so the arguments must not hold quotes. The
// tail replaces the closing part, which lets a case try a comma or other line ends before the
// brace.
std::string cardVersion(const std::string& firmware, const std::string& serial, const std::string& wifi = "aa:bb",
                        const std::string& tail = "\n}") {
    return "{\"camera type\":\"Viro5\",\"firmware version\":\"" + firmware + "\",\"camera serial number\":\"" +
           serial + "\",\"wifi mac\":\"" + wifi + "\"" + tail;
}

// Returns the output and drops the exit code, so a failed command shows only in later checks.
// Paths are put in single quotes by the callers.
std::string shell(const std::string& command) { return kztest::runCommand({"sh", "-c", command}).output; }

// The assertion returns from this helper alone, which is why it returns void; the calling test
// goes on with the failure recorded.
void ffmpeg(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"ffmpeg", "-loglevel", "error", "-y"};
    argv.insert(argv.end(), args.begin(), args.end());
    const kztest::CommandResult r = kztest::runCommand(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

// A card: MISC/version.txt, DCIM/100KAVX with a clip (MP4 + LRV + THM), a photo,
// a sound and a ".jpeg", DCIM/101KAVX with a clip of the same name; a day each.
struct Card {
    // The order of these members matters: the root is derived from the folder, and the camera goes
    // before the recorder it reports to.
    kztest::TempDir dir;
    std::string root = dir.file("card");
    camtest::Recorder recorder;
    KXMscCamera camera;

    Card() {
        camtest::useTestLogFolder();
        // Returning here ends the constructor but not the test, which would go on with an unmade
        // card. Tests that use a Card therefore skip first.
        if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("exiftool")) {
            kztest::reportMissingTool("ffmpeg and exiftool");
            return;
        }
        shell("mkdir -p '" + root + "/MISC' '" + root + "/DCIM/100KAVX' '" + root + "/DCIM/101KAVX'");
        kztest::writeFile(root + "/MISC/version.txt", cardVersion("VR4.02.05.00.00", "C3124"));
        const std::string a = root + "/DCIM/100KAVX/", b = root + "/DCIM/101KAVX/";
        kztest::makeTestMp4(a + "KAVX0001.MP4", 0.3, 160, 120, 10, true);
        kztest::makeTestMp4(a + "proxy.mp4", 0.3, 64, 48, 10, false);  // ffmpeg names formats by extension
        shell("mv '" + a + "proxy.mp4' '" + a + "kavx0001.lrv'");
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", "-f", "mjpeg", a + "KAVX0001.THM"});
        ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48", "-frames:v", "1", a + "KAVX0002.JPG"});
        shell("cp '" + a + "KAVX0002.JPG' '" + a + "KAVX0002.jpeg'");
        ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=0.2", a + "KAVX0003.WAV"});
        kztest::makeTestMp4(b + "KAVX0001.MP4", 0.5, 160, 120, 10, true);
        // The times are set after the files are complete, since writing to them later would move
        // the times again.
        shell("exiftool -q -overwrite_original -FileModifyDate='2023:05:06 07:08:09' '" + a + "'* && "
              "exiftool -q -overwrite_original -FileModifyDate='2022:01:02 03:04:05' '" + b + "'*");
        // The delegates are set before anything is read, so no answer is lost.
        camera.SetCameraDelegate(&recorder);
        camera.SetDownloadDelegate(&recorder);
        EXPECT_EQ(camtest::codeOf(camera.ReadVersionFile(root)), 0);
    }
    // Finds an item the walk has reported by its folder and name, such as "100KAVX/KAVX0001.MP4".
    // The recorder keeps ownership, and the answer is null when the walk did not report the file.
    KavexDevice::KXCameraItem* item(const std::string& identifier) const {
        for (const auto& i : recorder.added)
            if (i->GetIdentifier() == identifier) return i.get();
        return nullptr;
    }
    // Uses lstat, so a link counts as present even when its target is gone.
    bool exists(const std::string& relative) const {
        struct stat st;
        return lstat((root + "/" + relative).c_str(), &st) == 0;
    }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in and has to
// end the test itself.
#define SKIP_WITHOUT_TOOLS()                                                                \
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("exiftool")) GTEST_SKIP() \
        << "ffmpeg or exiftool missing"

}  // namespace

// The codes tell the failures apart: 11046 for a file that is missing or too large, 11047 for
// content that cannot be used or a blank firmware, 11033 for a firmware with too few parts.
// Identity survives a refused firmware: "VR4.02" with serial C2 answers 11033 and leaves the
// version at ".", yet the id is KXIDC2.
TEST(MscCamera, VersionFileGivesIdentityAndFirmware) {
    camtest::useTestLogFolder();
    struct Case {
        const char* what;
        std::string file;  // "" = no file
        const char* name;
        int32_t code;
        const char* deviceVersion;
        const char* deviceId;
    } const cases[] = {
        {"complete", cardVersion("VR4.02.05.00.00", "C3124"), "version.txt", 0, "VR4.02.05.00.00", "KXIDC3124"},
        {"any letter case of the names", cardVersion("VR4.02.05.00.00", "C3124"), "Version.TXT", 0,
         "VR4.02.05.00.00", "KXIDC3124"},
        {"comma and line feed before the brace", cardVersion("VR4.02.05.00.00", "C1", "aa", ",\n}"), "version.txt",
         0, "VR4.02.05.00.00", "KXIDC1"},
        {"comma, carriage return and line feed", cardVersion("VR4.02.05.00.00", "C1", "aa", ",\r\n}"),
         "version.txt", 11047, ".", "KCID"},
        {"blank serial gives the wifi address", cardVersion("VR4.02.05.00.00", "   ", "aa:bb"), "version.txt", 0,
         "VR4.02.05.00.00", "KXIDaa:bb"},
        {"two-part firmware", cardVersion("VR4.02", "C2"), "version.txt", 11033, ".", "KXIDC2"},
        {"blank firmware", cardVersion("  ", "C2"), "version.txt", 11047, ".", "KXIDC2"},
        {"no serial, no wifi", cardVersion("VR4.02.05.00.00", "", ""), "version.txt", 0, "VR4.02.05.00.00", "KCID"},
        {"not JSON", "camera type = Viro5", "version.txt", 11047, ".", "KCID"},
        {"larger than 64 KiB", cardVersion("VR4.02.05.00.00", "C3") + std::string(65 * 1024, ' '), "version.txt",
         11046, ".", "KCID"},
        {"missing", "", "version.txt", 11046, ".", "KCID"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kztest::TempDir dir;
        // The folder changes its letter case along with the file, so one row covers both names.
        const std::string misc = dir.file(std::string(c.name) == "Version.TXT" ? "misc" : "MISC");
        ASSERT_EQ(mkdir(misc.c_str(), 0755), 0);
        if (!c.file.empty()) {
            ASSERT_TRUE(kztest::writeFile(misc + "/" + c.name, c.file));
        }
        KXMscCamera camera;
        camtest::Recorder recorder;
        camera.SetCameraDelegate(&recorder);
        EXPECT_EQ(camtest::codeOf(camera.ReadVersionFile(dir.path())), c.code);
        // The id is worked out only on this call, so it has to follow the read. It is checked
        // after failed reads too, where KCID stands for a card that gave no serial.
        camera.UpdateDeviceId();
        EXPECT_EQ(camera.GetDeviceId(), c.deviceId);
        camera.LoadDeviceInfo();
        ASSERT_EQ(recorder.deviceInfo.size(), 1u);
        EXPECT_EQ(recorder.deviceInfo[0].DeviceVersion, c.deviceVersion);
    }
}

TEST(MscCamera, WalkReportsMediaByFolderAndNameAndCountsEveryFile) {
    SKIP_WITHOUT_TOOLS();
    Card card;
    card.camera.EnumerateMedia();
    std::vector<std::string> seen;
    // The recorder's order is kept, so the comparison also covers the order of folders and names.
    // The date is cut to the day.
    for (const auto& i : card.recorder.added) {
        const auto* file = dynamic_cast<const KavexDevice::KXCameraFile*>(i.get());
        seen.push_back(i->GetIdentifier() + " " + i->GetName() + " " + i->GetContentType() + " " +
                       i->GetCreationDate().substr(0, 10) + (file && file->GetSize() > 0 ? " sized" : " empty"));
    }
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "100KAVX/KAVX0001.MP4 KAVX0001.MP4 public.movie 2023-05-06 sized",
                        "100KAVX/KAVX0002.JPG KAVX0002.JPG public.image 2023-05-06 sized",
                        "100KAVX/KAVX0003.WAV KAVX0003.WAV public.data 2023-05-06 sized",
                        "101KAVX/KAVX0001.MP4 KAVX0001.MP4 public.movie 2022-01-02 sized",
                    }));
    // 100KAVX holds six files (MP4, lrv, THM, JPG, jpeg, WAV) and 101KAVX one, which makes seven,
    // while four items were reported.
    EXPECT_EQ(card.recorder.fileCounts, std::vector<uint32_t>{7}) << "sidecars and the .jpeg count, unreported";
    EXPECT_EQ(card.recorder.catalogs, 1);
    EXPECT_TRUE(card.camera.IsKavexCamera());
    EXPECT_TRUE(card.camera.IsWritable());
}

TEST(MscCamera, ACardWithoutDcimIsAnEmptyCatalogue) {
    camtest::useTestLogFolder();
    kztest::TempDir dir;
    KXMscCamera camera;
    camtest::Recorder recorder;
    camera.SetCameraDelegate(&recorder);
    // There is no version file either, so the answer is not looked at; the call is what tells the
    // camera where the card is.
    camera.ReadVersionFile(dir.path());
    camera.EnumerateMedia();
    // An empty card must still answer with a count and a finished catalogue, or whoever waits for
    // the walk would wait for good.
    EXPECT_EQ(recorder.fileCounts, std::vector<uint32_t>{0});
    EXPECT_EQ(recorder.catalogs, 1);
}

TEST(MscCamera, CopiesKeepEqualNamesApartTheCardTimeAndNeverReplace) {
    SKIP_WITHOUT_TOOLS();
    Card card;
    // The quarter of a second matters: stat prints the fraction, so a copy that kept whole seconds
    // only would fail the comparison below.
    shell("touch -m -d '2020-02-03 04:05:06.25' '" + card.root + "/DCIM/101KAVX/KAVX0001.MP4'");
    card.camera.EnumerateMedia();
    const std::string one = card.dir.file("one"), two = card.dir.file("two");
    shell("mkdir -p '" + one + "' '" + two + "'");
    card.camera.DownloadFileToURI(card.item("100KAVX/KAVX0001.MP4"), makeFileURI(one), "KAVX0001.MP4");
    card.camera.DownloadFileToURI(card.item("101KAVX/KAVX0001.MP4"), makeFileURI(two), "KAVX0001.MP4");
    // The second of a pair in one folder, under the name the offload gave it.
    card.camera.DownloadFileToURI(card.item("101KAVX/KAVX0001.MP4"), makeFileURI(one), "KAVX0001 (2).MP4");
    EXPECT_EQ(card.recorder.downloadAnswers, (std::vector<int32_t>{0, 0, 0}));
    EXPECT_EQ(kztest::runCommand({"cmp", card.root + "/DCIM/100KAVX/KAVX0001.MP4", one + "/KAVX0001.MP4"}).exitCode, 0);
    EXPECT_EQ(kztest::runCommand({"cmp", card.root + "/DCIM/101KAVX/KAVX0001.MP4", two + "/KAVX0001.MP4"}).exitCode, 0);
    EXPECT_EQ(kztest::runCommand({"cmp", card.root + "/DCIM/101KAVX/KAVX0001.MP4", one + "/KAVX0001 (2).MP4"}).exitCode,
              0);
    EXPECT_EQ(shell("stat -c %y '" + one + "/KAVX0001 (2).MP4'"),
              shell("stat -c %y '" + card.root + "/DCIM/101KAVX/KAVX0001.MP4'"))
        << "a copy keeps the card's time";
    ASSERT_FALSE(card.recorder.progress.empty());

    const std::string before = shell("sha256sum '" + one + "/KAVX0001.MP4'");
    // Another clip is sent to a name already taken. Both the answer and the unchanged checksum are
    // needed, because a copy could report the error after it had cut the file short.
    card.camera.DownloadFileToURI(card.item("101KAVX/KAVX0001.MP4"), makeFileURI(one), "KAVX0001.MP4");
    EXPECT_EQ(card.recorder.downloadAnswers.back(), 11041) << "the target exists";
    EXPECT_EQ(shell("sha256sum '" + one + "/KAVX0001.MP4'"), before);
    // A name that is not one safe component as it stands is refused, not changed.
    for (const char* bad : {"../KAVX0001.MP4", "KAVX\xE9" "001.MP4", ""}) {
        // The three names climb out of the folder, hold a byte that is not valid UTF-8, and are
        // empty. The second literal is written in two pieces because a hex escape would otherwise
        // swallow the digits 001.
        card.camera.DownloadFileToURI(card.item("100KAVX/KAVX0001.MP4"), makeFileURI(two), bad);
        EXPECT_EQ(card.recorder.downloadAnswers.back(), 11041) << bad;
    }
    // Lists hidden entries too, so a temporary file left by a refused copy would be found.
    EXPECT_EQ(shell("ls -A '" + two + "'"), "KAVX0001.MP4\n");

    // An item the walk never listed, so the card has no entry for its identifier.
    KavexDevice::KXCameraFileWin stranger;
    stranger.SetIdentifier("100KAVX/NOPE.MP4");
    stranger.SetName("NOPE.MP4");
    card.camera.DownloadFileToURI(&stranger, makeFileURI(two), "NOPE.MP4");
    EXPECT_EQ(card.recorder.downloadAnswers.back(), 11049) << "an unknown file is answered, not left hanging";
    // Three good copies, one taken name, three bad names and one stranger: each call gave exactly
    // one answer.
    EXPECT_EQ(card.recorder.downloadAnswers.size(), 8u);
}

// Progress counts against the item's size, as the walk listed it, even when
// the file grew since.
TEST(MscCamera, ProgressCountsAgainstTheListedSize) {
    SKIP_WITHOUT_TOOLS();
    Card card;
    card.camera.EnumerateMedia();
    KavexDevice::KXCameraItem* clip = card.item("100KAVX/KAVX0001.MP4");
    ASSERT_TRUE(clip);
    // Read before the file grows, because this is the total that progress has to keep using.
    const uint64_t listed = dynamic_cast<KavexDevice::KXCameraFile&>(*clip).GetSize();
    shell("head -c 1000 /dev/zero >> '" + card.root + "/DCIM/100KAVX/KAVX0001.MP4'");
    const std::string target = card.dir.file("target");
    shell("mkdir -p '" + target + "'");
    card.camera.DownloadFileToURI(clip, makeFileURI(target), "KAVX0001.MP4");
    ASSERT_EQ(card.recorder.downloadAnswers, std::vector<int32_t>{0});
    // Without this check the loop below would pass on an empty list.
    ASSERT_FALSE(card.recorder.progressTotals.empty());
    for (uint64_t total : card.recorder.progressTotals) EXPECT_EQ(total, listed);
}

TEST(MscCamera, ACancelledCopyLeavesNoFile) {
    SKIP_WITHOUT_TOOLS();
    Card card;
    // Large enough for several chunks.
    shell("head -c 5000000 /dev/urandom > '" + card.root + "/DCIM/100KAVX/KAVX0009.MP4'");
    card.camera.EnumerateMedia();
    // Cancels from inside the progress report, in the middle of the copy, when part of the data
    // has already been taken over.
    card.recorder.onProgress = [&](uint64_t) { card.camera.CancelDownload(); };
    const std::string target = card.dir.file("target");
    shell("mkdir -p '" + target + "'");
    card.camera.DownloadFileToURI(card.item("100KAVX/KAVX0009.MP4"), makeFileURI(target), "KAVX0009.MP4");
    EXPECT_EQ(card.recorder.downloadAnswers, std::vector<int32_t>{11041});
    EXPECT_EQ(shell("ls -A '" + target + "'"), "");

    // A cancel that lands while the copy is queued, before it starts, stops it
    // too; a copy prepared after it runs.
    card.recorder.onProgress = nullptr;
    // PrepareDownload marks the point from which a cancel counts. The cancel comes after it, so
    // the copy that starts later is stopped; the next PrepareDownload clears the way for a new
    // one.
    card.camera.PrepareDownload();
    card.camera.CancelDownload();
    card.camera.DownloadFileToURI(card.item("100KAVX/KAVX0009.MP4"), makeFileURI(target), "KAVX0009.MP4");
    EXPECT_EQ(card.recorder.downloadAnswers, (std::vector<int32_t>{11041, 11041}));
    EXPECT_EQ(shell("ls -A '" + target + "'"), "");
    card.camera.PrepareDownload();
    card.camera.DownloadFileToURI(card.item("100KAVX/KAVX0009.MP4"), makeFileURI(target), "KAVX0009.MP4");
    EXPECT_EQ(card.recorder.downloadAnswers.back(), 0);
    EXPECT_EQ(shell("ls -A '" + target + "'"), "KAVX0009.MP4\n");
}

TEST(MscCamera, DeleteTakesSidecarsAndTheEmptiedFolder) {
    SKIP_WITHOUT_TOOLS();
    Card card;
    card.camera.EnumerateMedia();
    // Only the clip is named. Its sidecars go with it although kavx0001.lrv is written in lower
    // case, and just the clip is reported as removed.
    card.camera.DeleteFiles({card.item("100KAVX/KAVX0001.MP4")});
    EXPECT_EQ(card.recorder.deleteAnswers, std::vector<int32_t>{0});
    ASSERT_EQ(card.recorder.removed.size(), 1u);
    EXPECT_EQ(card.recorder.removed[0]->GetIdentifier(), "100KAVX/KAVX0001.MP4");
    EXPECT_FALSE(card.exists("DCIM/100KAVX/KAVX0001.MP4"));
    EXPECT_FALSE(card.exists("DCIM/100KAVX/kavx0001.lrv"));
    EXPECT_FALSE(card.exists("DCIM/100KAVX/KAVX0001.THM"));
    EXPECT_TRUE(card.exists("DCIM/101KAVX/KAVX0001.MP4")) << "the same name in the other folder stays";
    EXPECT_TRUE(card.exists("DCIM/100KAVX/KAVX0002.JPG"));

    // Afterwards the folder holds nothing but the .jpeg, a file the walk counted but never
    // reported. It must keep the folder from being removed.
    card.camera.DeleteFiles({card.item("100KAVX/KAVX0002.JPG"), card.item("100KAVX/KAVX0003.WAV")});
    EXPECT_TRUE(card.exists("DCIM/100KAVX")) << "the .jpeg is still there";
    shell("rm '" + card.root + "/DCIM/100KAVX/KAVX0002.jpeg'");
    card.camera.DeleteFiles({card.item("101KAVX/KAVX0001.MP4")});
    EXPECT_FALSE(card.exists("DCIM/101KAVX")) << "emptied by the delete";
    // One answer for each call and not for each file: the second call deleted two files.
    EXPECT_EQ(card.recorder.deleteAnswers, (std::vector<int32_t>{0, 0, 0}));
    card.camera.DeleteFiles({});
    EXPECT_EQ(card.recorder.deleteAnswers.size(), 4u) << "an empty list answers at once";
}

TEST(MscCamera, AFailedDeleteIsAnswered) {
    SKIP_WITHOUT_TOOLS();
    Card card;
    card.camera.EnumerateMedia();
    const std::string path = card.root + "/DCIM/100KAVX/KAVX0002.JPG";
    // Puts a folder that is not empty in the photo's place, so that removing it as a file fails
    // whatever rights the test runs with.
    shell("rm '" + path + "' && mkdir '" + path + "' && touch '" + path + "/x'");
    card.camera.DeleteFiles({card.item("100KAVX/KAVX0002.JPG"), card.item("100KAVX/KAVX0003.WAV")});
    EXPECT_EQ(card.recorder.deleteAnswers, std::vector<int32_t>{11043});
    // The photo failed first, so neither it nor the sound behind it may be reported as removed.
    EXPECT_TRUE(card.recorder.removed.empty());
    EXPECT_TRUE(card.exists("DCIM/100KAVX/KAVX0003.WAV")) << "the delete stops at the failure";
}

TEST(MscCamera, SizesAreTheVolumes) {
    camtest::useTestLogFolder();
    kztest::TempDir dir;
    KXMscCamera camera;
    camtest::Recorder recorder;
    camera.SetCameraDelegate(&recorder);
    // The folder has no version file, but the call still gives the camera the volume to measure.
    camera.ReadVersionFile(dir.path());
    // Asks df for plain bytes and takes the last line, which drops the heading. It answers false
    // unless both numbers were read.
    auto volume = [&dir](unsigned long long* size, unsigned long long* avail) {
        const std::string df = shell("df -B1 --output=size,avail '" + dir.path() + "' | tail -1");
        return std::sscanf(df.c_str(), "%llu %llu", size, avail) == 2;
    };
    // Free space moves with every other writer on the disk (a parallel build
    // writes hundreds of megabytes a second): the camera's figure must lie
    // within what df saw just before and just after it.
    unsigned long long size = 0, before = 0, after = 0;
    ASSERT_TRUE(volume(&size, &before));
    camera.LoadStorageInfo();
    ASSERT_TRUE(volume(&size, &after));
    ASSERT_EQ(recorder.storage.size(), 1u);
    EXPECT_EQ(recorder.storage[0].MaxCapacity, size);
    // Other writers may also move the figure beyond both readings between two calls, so 64 MiB are
    // allowed on either side.
    const double slack = 64.0 * 1024 * 1024;
    EXPECT_GE(static_cast<double>(recorder.storage[0].FreeSpaceInBytes), std::min(before, after) - slack);
    EXPECT_LE(static_cast<double>(recorder.storage[0].FreeSpaceInBytes), std::max(before, after) + slack);
}

TEST(MscCamera, AReadOnlyMountIsNotWritable) {
    // This branch is the inner run, which may mount because it is root of its own namespace. The
    // outer run below makes the mount point and starts it.
    if (const char* folder = std::getenv("KZ_MOUNT_FOLDER")) {
        const std::string point = std::string(folder) + "/card";
        ASSERT_EQ(mount("kzcard", point.c_str(), "tmpfs", MS_RDONLY, "size=1m"), 0) << strerror(errno);
        KXMscCamera camera;
        camera.ReadVersionFile(point);
        EXPECT_FALSE(camera.IsWritable());
        // Remounting without the read-only flag makes the same mount writable. The same camera
        // then has to change its answer, so it may not keep the one it gave before.
        ASSERT_EQ(mount(nullptr, point.c_str(), nullptr, MS_REMOUNT, nullptr), 0) << strerror(errno);
        EXPECT_TRUE(camera.IsWritable());
        return;
    }
    kztest::TempDir dir;
    ASSERT_EQ(mkdir(dir.file("card").c_str(), 0755), 0);
    if (!camtest::runInMountNamespace("MscCamera.AReadOnlyMountIsNotWritable", dir.path()))
        GTEST_SKIP() << "mount namespaces refused";
}

namespace {
// Takes the walk's items on the walk's thread and hands them to the copier.
struct ItemQueue : camtest::Recorder {
    // Guards the lists, which the walk's thread fills while the copier takes from them. The flag
    // and the counter are atomic and need no lock.
    std::mutex mutex;
    std::vector<KavexDevice::KXCameraItem*> ready;
    std::atomic<bool> walked{false};
    std::atomic<int> copied{0};
    void CameraDidAddItems(Camera*, Items items) override {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& i : items) {
            // The raw pointer is taken before the item is moved. It stays valid because the item
            // itself does not move when the list that owns it grows.
            ready.push_back(i.get());
            added.push_back(std::move(i));
        }
    }
    void CameraDidBecomeReadyWithCompleteContentCatalog(Camera*) override { walked = true; }
    void CameraDidDownloadFile(Camera*, KavexDevice::KXCameraItem*, KXReturnCode result) override {
        if (camtest::codeOf(result) == 0) ++copied;
    }
    // Takes the newest item first, so a copy often asks for a file the walk has only just listed.
    // Null means that nothing is waiting now, not that the walk is over.
    KavexDevice::KXCameraItem* next() {
        std::lock_guard<std::mutex> lock(mutex);
        if (ready.empty()) return nullptr;
        KavexDevice::KXCameraItem* item = ready.back();
        ready.pop_back();
        return item;
    }
};
}  // namespace

// The browser's walk and the device thread's copies meet on the card's file table.
TEST(MscCamera, CopiesDuringTheWalkOfALargeCardSeeOnlyWhatTheWalkHasListed) {
    kztest::TempDir dir;
    const std::string root = dir.file("card"), out = dir.file("out");
    camtest::useTestLogFolder();
    // Three folders of 1500 empty files each, with the same names in every folder, and a matching
    // folder in the output so that equal names do not meet.
    shell("mkdir -p '" + root + "/MISC' && cd '" + root + "' && for d in 100KAVX 101KAVX 102KAVX; do "
          "mkdir -p DCIM/$d '" + out + "'/$d && (cd DCIM/$d && seq -f 'KAVX%04g.JPG' 1 1500 | xargs touch); done");
    kztest::writeFile(root + "/MISC/version.txt", cardVersion("VR4.02.05.00.00", "C3124"));
    ItemQueue queue;
    KXMscCamera camera;
    camera.SetCameraDelegate(&queue);
    camera.SetDownloadDelegate(&queue);
    ASSERT_EQ(camtest::codeOf(camera.ReadVersionFile(root)), 0);
    // The walk gets its own thread while the copies run on this one, so both use the camera at the
    // same time.
    std::thread walk([&] { camera.EnumerateMedia(); });
    int tries = 0;
    for (bool walked = false; tries < 200 && !walked;) {
        walked = queue.walked;  // read before the queue: nothing added after it
        while (KavexDevice::KXCameraItem* item = queue.next()) {
            const std::string id = item->GetIdentifier();
            // The part of the identifier before the slash picks the output folder:
            // "101KAVX/KAVX0001.JPG" goes to 101KAVX.
            camera.DownloadFileToURI(item, makeFileURI(out + "/" + id.substr(0, id.find('/'))), item->GetName());
            // Leaves the inner loop only; the outer one then ends because its limit of 200 is
            // reached.
            if (++tries == 200) break;
        }
    }
    // Has to come before the last checks: the copies may end long before the walk, and the file
    // count is complete only after it.
    walk.join();
    // Whatever the walk had handed out must have been ready to copy, so a single failed copy makes
    // the numbers differ.
    EXPECT_EQ(queue.copied.load(), tries);
    EXPECT_EQ(camera.GetFileCount(), 4500);
}
