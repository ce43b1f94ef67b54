/*
 * Checks KXMtpCamera from end to end: choosing the device, listing media, downloading, deleting,
 * information requests, setting the clock and sending firmware. Each test prepares its own fake
 * camera, opens it, calls the camera and then compares two sides, the answers the recorder holds
 * and the state left in the fake or on disk. The checks follow the calls directly, so they rely on
 * the camera having answered by the time a call returns. Listing comes before downloading or
 * deleting, because the items handed to those calls come from the list.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <fstream>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/win_device_manager.h"
#include "mtp_camera_support.h"

using camtest::MtpCameraOnFake;
using KavexDevice::KXCameraFileWin;
using KavexMtp::FakeFault;
using KavexMtp::FakePtpResponder;

namespace {

std::string sha256Of(const std::string& path) {
    const kztest::CommandResult r = kztest::runCommand({"sha256sum", path});
    // The tool prints the 64 hex digits of the digest first, then the file name. On failure its
    // output takes the digest's place, so a failed comparison shows the cause.
    return r.exitCode == 0 ? r.output.substr(0, 64) : "(sha256sum failed: " + r.output + ")";
}

bool writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bool(out);
}

// Peak resident memory of this process, in KiB.
long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    // The line holds the label, blanks, a number and a unit. Skipping the six characters of the
    // label leaves strtol to pass the blanks and stop at the unit; -1 means that the line was not
    // found.
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

}  // namespace

TEST(KXMtpCamera, MediaListHoldsTheFiveMediaKindsWithTypesAndDates) {
    MtpCameraOnFake c;
    c.fake.addFile(c.storage, c.folder, "KAVX0001.JPG", camtest::pattern(10), "20240102T030405");
    c.fake.addFile(c.storage, c.folder, "KAVX0002.MP4", camtest::pattern(20), "20240203T040506.0Z");
    // The LRV and THM files are added but not expected below: seven files go in and five items
    // come out.
    c.fake.addFile(c.storage, c.folder, "KAVX0002.LRV", camtest::pattern(5));
    c.fake.addFile(c.storage, c.folder, "KAVX0002.THM", camtest::pattern(5));
    c.fake.addFile(c.storage, c.folder, "KAVX0003.SES", camtest::pattern(30), "20240305T101112");
    c.fake.addFile(c.storage, c.folder, "KAVX0004.kxr", camtest::pattern(40), "20240406T111213");
    c.fake.addFile(c.storage, c.folder, "KAVX0005.WAV", camtest::pattern(50), "20240507T121314");
    ASSERT_EQ(c.open(), 0);
    EXPECT_FALSE(c.camera->HasAllMetadata());

    struct Expected {
        // Dates come out with separators and without the fraction or zone mark, so
        // 20240203T040506.0Z becomes 2024-02-03T04:05:06.
        const char *name, *type, *date;
        uint64_t size;
    } const expected[] = {{"KAVX0001.JPG", "public.image", "2024-01-02T03:04:05", 10},
                          {"KAVX0002.MP4", "public.movie", "2024-02-03T04:05:06", 20},
                          {"KAVX0003.SES", "public.data", "2024-03-05T10:11:12", 30},
                          {"KAVX0004.kxr", "public.data", "2024-04-06T11:12:13", 40},
                          {"KAVX0005.WAV", "public.data", "2024-05-07T12:13:14", 50}};
    for (int load = 1; load <= 2; ++load) {
        SCOPED_TRACE(load);
        // The recorder only appends, so the first load's items must go before the second is
        // counted. The catalog counter is left alone and therefore equals the load number.
        c.recorder.added.clear();
        c.camera->EnumerateMedia();
        EXPECT_EQ(c.recorder.catalogs, load);
        EXPECT_TRUE(c.recorder.errors.empty()) << "a second load starts from empty sets";
        EXPECT_TRUE(c.camera->HasAllMetadata());
        ASSERT_EQ(c.recorder.added.size(), std::size(expected));
        for (size_t i = 0; i < std::size(expected); ++i) {
            // A null result here means that the item is of another class, and the ASSERT stops
            // before it is used.
            const auto* item = dynamic_cast<const KXCameraFileWin*>(c.recorder.added[i].get());
            ASSERT_NE(item, nullptr);
            EXPECT_EQ(item->GetName(), expected[i].name);
            EXPECT_EQ(item->GetIdentifier().substr(0, 1), "o") << "the object's handle";
            EXPECT_EQ(item->GetContentType(), expected[i].type) << expected[i].name;
            EXPECT_EQ(item->GetCreationDate(), expected[i].date) << expected[i].name;
            EXPECT_EQ(item->GetSize(), expected[i].size);
        }
    }
}

TEST(KXMtpCamera, SessionFileNeedsAReadableCaptureDate) {
    MtpCameraOnFake c;
    // Only the compact form with date and time down to the second passes. The others have
    // separators, lack the seconds, lack the time, are empty, or name month 13.
    const struct {
        const char* date;
        int32_t code;
    } cases[] = {{"20240305T101112", 0},
                 {"2024-03-05T10:11:12", 11039},
                 {"20240305T1011", 11039},
                 {"20240305", 11039},
                 {"", 11039},
                 {"20241305T101112", 11039}};
    for (size_t i = 0; i < std::size(cases); ++i)
        c.fake.addFile(c.storage, c.folder, "S" + std::to_string(i) + ".SES", camtest::pattern(8), cases[i].date);
    ASSERT_EQ(c.open(), 0);
    c.camera->EnumerateMedia();
    // Of the six session files only the first is listed; the others are dropped without stopping
    // the walk.
    ASSERT_EQ(c.recorder.added.size(), 1u);
    EXPECT_EQ(c.recorder.added[0]->GetName(), "S0.SES");
    // Records: DEVICE, the storage, DCIM, 100KAVX, then the files in order.
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(camtest::codeOf(c.camera->AddMediaItem(static_cast<int32_t>(4 + i))), cases[i].code)
            << cases[i].date;
    // The files take records 4 to 9, so 99 lies well past the end.
    EXPECT_EQ(camtest::codeOf(c.camera->AddMediaItem(99)), 11039) << "no such record";
}

// The camera decides how deep its folders go; a walk stops at 32 levels instead
// of recursing as deep as a broken camera leads it.
TEST(KXMtpCamera, FoldersNestedTooDeepEndTheWalk) {
    // With DCIM and 100KAVX above them, 25 more folders make 27 levels and stay under the limit,
    // while 40 make 42 and exceed it.
    for (const int depth : {25, 40}) {
        MtpCameraOnFake c;
        uint32_t parent = c.folder;
        for (int i = 0; i < depth; ++i) parent = c.fake.addFolder(c.storage, parent, "D" + std::to_string(i));
        c.fake.addFile(c.storage, parent, "KAVX0001.MP4", camtest::pattern(10));
        ASSERT_EQ(c.open(), 0);
        c.camera->EnumerateMedia();
        // The catalog callback comes once in both cases, so whoever waits for the end of the walk
        // is released even when it was cut short; the error arrives separately.
        EXPECT_EQ(c.recorder.catalogs, 1);
        EXPECT_EQ(c.recorder.errors, depth == 25 ? std::vector<int32_t>{} : std::vector<int32_t>{11036}) << depth;
        EXPECT_EQ(c.recorder.added.size(), depth == 25 ? 1u : 0u);
    }
}

TEST(KXMtpCamera, DownloadMatchesTheCameraBytesWithOneProgressCallPerChunk) {
    MtpCameraOnFake c;
    // That is 3670349 bytes. At no more than 1 MiB a step this takes at least four progress calls,
    // and the odd 333 bytes make the last chunk a partial one.
    const auto bytes = camtest::pattern((7u << 19) + 333);  // 3.5 MiB and a bit: several chunks
    c.fake.addFile(c.storage, c.folder, "KAVX0002.MP4", bytes);
    ASSERT_EQ(c.open(), 0);
    c.camera->EnumerateMedia();
    kztest::TempDir target;
    c.camera->DownloadFileToURI(c.recorder.item("KAVX0002.MP4"), makeFileURI(target.path()), "KAVX0002.MP4");
    ASSERT_EQ(c.recorder.downloadAnswers, std::vector<int32_t>{0});
    EXPECT_FALSE(c.camera->IsBusy());
    // The copy keeps the camera's time of the file (the fake's, in local time).
    EXPECT_EQ(kztest::runCommand({"stat", "-c", "%Y", target.file("KAVX0002.MP4")}).output,
              kztest::runCommand({"date", "-d", "2024-01-02 03:04:05", "+%s"}).output);

    ASSERT_TRUE(writeBytes(target.file("reference"), *bytes));
    EXPECT_EQ(sha256Of(target.file("KAVX0002.MP4")), sha256Of(target.file("reference")));
    const std::vector<uint64_t>& p = c.recorder.progress;
    // Checked before back() and the loop, since back() on an empty vector is undefined.
    ASSERT_GE(p.size(), 4u);
    EXPECT_EQ(p.back(), bytes->size());
    for (size_t i = 0; i < p.size(); ++i) {
        // The counts are cumulative, so the step is the difference from the previous call. Zero
        // would mean a call without new data, and more than 1 MiB would mean that chunks were
        // reported together.
        const uint64_t step = p[i] - (i ? p[i - 1] : 0);
        EXPECT_TRUE(step > 0 && step <= (1u << 20)) << "call " << i << " step " << step;
    }
}

TEST(KXMtpCamera, DownloadNeverReplacesLeavesNothingOnCancelAndAnswersOnce) {
    MtpCameraOnFake c;
    // Three MiB need several chunks, so the cancel from the first progress call further down lands
    // while data is still outstanding.
    c.fake.addFile(c.storage, c.folder, "KAVX0001.MP4", camtest::pattern(3u << 20));
    c.fake.addFile(c.storage, c.folder, "../x.MP4", camtest::pattern(100));
    ASSERT_EQ(c.open(), 0);
    c.camera->EnumerateMedia();
    kztest::TempDir parent;
    const std::string target = parent.file("offload");
    ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
    const KavexFileURI folder = makeFileURI(target);

    // The camera's name "../x.MP4" lands inside the folder only as the safe name the offload gives it.
    c.camera->DownloadFileToURI(c.recorder.item("../x.MP4"), folder, "../x.MP4");
    c.camera->DownloadFileToURI(c.recorder.item("../x.MP4"), folder, ".._x.MP4");
    // A name with a path separator is refused with 11041, while the same item under a flat name is
    // copied. The listing then starts at the parent folder, so a file that had escaped from the
    // target would show.
    EXPECT_EQ(c.recorder.downloadAnswers, (std::vector<int32_t>{11041, 0}));
    EXPECT_EQ(kztest::runCommand({"find", parent.path(), "-mindepth", "1"}).output,
              target + "\n" + target + "/.._x.MP4\n");

    // An existing target is left as it was.
    ASSERT_TRUE(kztest::writeFile(target + "/KAVX0001.MP4", "the user's own file"));
    const std::string before = sha256Of(target + "/KAVX0001.MP4");
    c.camera->DownloadFileToURI(c.recorder.item("KAVX0001.MP4"), folder, "KAVX0001.MP4");
    EXPECT_EQ(c.recorder.downloadAnswers.back(), 11041);
    EXPECT_EQ(sha256Of(target + "/KAVX0001.MP4"), before);
    // Removed so that the next download meets a free name and can fail only through the cancel.
    ASSERT_EQ(unlink((target + "/KAVX0001.MP4").c_str()), 0);

    // A cancel during the copy leaves no file at all.
    c.recorder.onProgress = [&](uint64_t) { c.camera->CancelDownload(); };
    c.camera->DownloadFileToURI(c.recorder.item("KAVX0001.MP4"), folder, "KAVX0001.MP4");
    c.recorder.onProgress = nullptr;
    EXPECT_EQ(c.recorder.downloadAnswers.back(), 11025);
    EXPECT_EQ(kztest::runCommand({"ls", "-A", target}).output, ".._x.MP4\n");

    // A cancel that lands while the copy is queued, before it starts, stops it too.
    c.camera->PrepareDownload();
    c.camera->CancelDownload();
    c.camera->DownloadFileToURI(c.recorder.item("KAVX0001.MP4"), folder, "KAVX0001.MP4");
    EXPECT_EQ(c.recorder.downloadAnswers.back(), 11025);
    EXPECT_EQ(kztest::runCommand({"ls", "-A", target}).output, ".._x.MP4\n");
    // Clears the cancel still pending, so that the next answer is about the unknown identifier and
    // not 11025 again.
    c.camera->PrepareDownload();

    // An identifier the camera never listed.
    KXCameraFileWin stranger;
    stranger.SetIdentifier("KAVX9999.MP4");
    c.camera->DownloadFileToURI(&stranger, folder, "KAVX9999.MP4");
    EXPECT_EQ(c.recorder.downloadAnswers.back(), 11042);
    // Two for the relative name, one for the existing file, two cancelled and one unknown make
    // six.
    EXPECT_EQ(c.recorder.downloadAnswers.size(), 6u) << "one answer per download";

    // A camera whose device was never found answers too.
    MtpCameraOnFake other;
    ASSERT_EQ(other.open("USB\\VID_2DDC&PID_0001\\ELSEWHERE"), 11030);
    // The camera object exists although open() failed, and the download repeats the code that
    // UpdateDevice gave.
    other.camera->DownloadFileToURI(&stranger, folder, "KAVX9999.MP4");
    EXPECT_EQ(other.recorder.downloadAnswers, std::vector<int32_t>{11030});
}

TEST(KXMtpCamera, DeletingTheLastFileOfAFolderDeletesTheFolder) {
    MtpCameraOnFake c;
    // The second folder holds two files, so losing one must not remove it. It also keeps DCIM from
    // becoming empty when 100KAVX goes.
    const uint32_t second = c.fake.addFolder(c.storage, c.dcim, "101KAVX");
    const uint32_t alone = c.fake.addFile(c.storage, c.folder, "KAVX0001.MP4", camtest::pattern(10));
    const uint32_t first = c.fake.addFile(c.storage, second, "KAVX0002.MP4", camtest::pattern(10));
    c.fake.addFile(c.storage, second, "KAVX0003.MP4", camtest::pattern(10));
    ASSERT_EQ(c.open(), 0);
    c.camera->EnumerateMedia();

    c.camera->DeleteFiles({c.recorder.item("KAVX0001.MP4")});
    EXPECT_FALSE(c.fake.hasObject(alone));
    EXPECT_FALSE(c.fake.hasObject(c.folder)) << "the emptied folder goes too";
    c.camera->DeleteFiles({c.recorder.item("KAVX0002.MP4")});
    EXPECT_FALSE(c.fake.hasObject(first));
    EXPECT_TRUE(c.fake.hasObject(second)) << "one of two files leaves the folder";
    EXPECT_TRUE(c.fake.hasObject(c.dcim));
    EXPECT_EQ(c.recorder.deleteAnswers, (std::vector<int32_t>{0, 0}));
    ASSERT_EQ(c.recorder.removed.size(), 2u);
    EXPECT_EQ(c.recorder.removed[1]->GetName(), "KAVX0002.MP4");
    EXPECT_EQ(c.recorder.removed[1]->GetIdentifier(), KavexMtp::ObjectIdOf(first));

    // A failed delete answers with its code; a cancel ends after the current item without one.
    c.camera->DeleteFiles({c.recorder.item("KAVX0002.MP4")});
    EXPECT_EQ(c.recorder.deleteAnswers.back(), 11043);
    c.recorder.onRemoved = [&](KavexDevice::KXCameraItem*) { c.camera->CancelDelete(); };
    // The hook cancels after the first item. The second is already gone and would bring a fourth
    // answer of 11043 if it were tried, so the unchanged count shows that it was skipped.
    c.camera->DeleteFiles({c.recorder.item("KAVX0003.MP4"), c.recorder.item("KAVX0002.MP4")});
    EXPECT_EQ(c.recorder.deleteAnswers.size(), 3u);
    EXPECT_EQ(c.recorder.removed.size(), 3u);
}

TEST(KXMtpCamera, ChoosingTheDeviceNeedsItAndAFourPartFirmwareText) {
    // Four and five dotted parts are accepted and three are refused with 11033. The device id
    // matches regardless of case and with # in place of the backslash, but it has to match in
    // full: C31 does not find C3124.
    const struct {
        const char* version;
        const char* id;
        int32_t code;
        const char* firmware;
    } cases[] = {{"VR5.02.02.51.00", camtest::kDeviceId, 0, "VR5.02.02.51.00"},
                 {"VR5.02.02.51.00", "usb#vid_2ddc&pid_0001#c3124", 0, "VR5.02.02.51.00"},
                 {"VR3.10.03.02", camtest::kDeviceId, 0, "VR3.10.03.02"},
                 {"VR5.02.02", camtest::kDeviceId, 11033, ""},
                 {"VR5.02.02.51.00", "USB\\VID_2DDC&PID_0001\\C31", 11030, ""}};
    for (const auto& t : cases) {
        MtpCameraOnFake c;
        // The serial contains punctuation on purpose: GetSerialNumber must return it unchanged,
        // while the device id checked below has only letters and digits after its prefix.
        c.fake.setIdentity("Kavex", "VIRO5", t.version, "C3+1/2*4");
        EXPECT_EQ(c.open(t.id), t.code) << t.version << " " << t.id;
        if (t.code == 0) {
            EXPECT_EQ(c.camera->GetFirmwareVersion(), t.firmware);
            EXPECT_EQ(c.camera->GetSerialNumber(), "C3+1/2*4");
            EXPECT_EQ(c.camera->GetModelName(), "VIRO5");
            EXPECT_TRUE(c.camera->IsPTP());
            EXPECT_FALSE(c.camera->IsKavexCamera()) << "the owning device manager's check decides";
            KavexDevice::KXDeviceDescription maker;
            maker.manufacturer = "Kavex";
            maker.deviceId = t.id;
            KavexDevice::KXWinDeviceManager owner(maker, {});
            c.camera->SetOwner(&owner);
            c.camera->UpdateDeviceId();
            EXPECT_EQ(c.camera->GetDeviceId(), "KXIDC3124");
            // The owner is destroyed at the end of this block, before the camera, so the camera
            // must let go of it first.
            c.camera->SetOwner(nullptr);
        }
    }
}

TEST(KXMtpCamera, InformationRequestsAnswerFromTheDevice) {
    MtpCameraOnFake c;
    c.fake.addFile(c.storage, c.folder, "KAVX0001.MP4", camtest::pattern(10));
    c.fake.setAnalytics({}, std::vector<uint8_t>(64, 0x5A));
    ASSERT_EQ(c.open(), 0);
    c.camera->GetDateTime();
    c.camera->LoadBatteryLevel();
    c.camera->LoadDeviceInfo();
    c.camera->LoadStorageInfo();
    c.camera->LoadFileCount();
    c.camera->LoadAnalyticsInfo();
    c.camera->LoadAnalytics(0);
    // The size is asked for again after clearing, so the second recorded size must be 0.
    c.camera->ClearAnalytics();
    c.camera->LoadAnalyticsInfo();
    c.fake.injectFault({FakeFault::Kind::Response, 0x9004, 0x2002});
    // New data is put in place so that the last size is 0 because the request failed; without the
    // fault it would be 8.
    c.fake.setAnalytics({}, std::vector<uint8_t>(8, 1));
    c.camera->LoadAnalyticsInfo();

    EXPECT_EQ(c.recorder.dateTimes, std::vector<std::string>{"20240102T030405"});
    ASSERT_EQ(c.recorder.batteryLevels.size(), 1u);
    EXPECT_FLOAT_EQ(c.recorder.batteryLevels[0], 0.57f);
    ASSERT_EQ(c.recorder.deviceInfo.size(), 1u);
    EXPECT_EQ(c.recorder.deviceInfo[0].Model, "VIRO5");
    EXPECT_EQ(c.recorder.deviceInfo[0].DeviceVersion, "VR5.02.02.51.00");
    EXPECT_EQ(c.recorder.deviceInfo[0].SerialNumber, "C3124");
    ASSERT_EQ(c.recorder.storage.size(), 1u);
    EXPECT_EQ(c.recorder.storage[0].MaxCapacity, 64000000000u);
    EXPECT_EQ(c.recorder.storage[0].FreeSpaceInBytes, 32000000000u);
    // Folders count as well: DCIM, 100KAVX and the one file make three.
    EXPECT_EQ(c.recorder.fileCounts, std::vector<uint32_t>{3});
    EXPECT_EQ(c.recorder.analyticsSizes, (std::vector<uint32_t>{64, 0, 0})) << "cleared, then a failed request";
    ASSERT_EQ(c.recorder.analytics.size(), 1u);
    EXPECT_EQ(c.recorder.analytics[0], std::vector<uint8_t>(64, 0x5A));
    EXPECT_EQ(c.camera->GetSerialNumber(), "C3124") << "kept past GetAnalyticsInfo";

    c.camera->LockCard();
    EXPECT_TRUE(c.fake.cardLocked());
    c.camera->UnlockCard();
    EXPECT_FALSE(c.fake.cardLocked());
    EXPECT_EQ(c.recorder.unlocks, 1);
    c.camera->Reboot();
    EXPECT_EQ(c.fake.rebootCount(), 1);
}

TEST(KXMtpCamera, ClockIsSetByPropertyOrByTheLegacyWrite) {
    // The firmware text selects the way the clock is set: the VR5 and V18 texts use the property,
    // the VR3 text the older vendor write.
    const struct {
        const char* version;
        bool property;
    } cases[] = {{"VR5.02.02.51.00", true}, {"V18.01.02.03", true}, {"VR3.10.03.02", false}};
    for (const auto& t : cases) {
        SCOPED_TRACE(t.version);
        MtpCameraOnFake c;
        c.fake.setIdentity("Kavex", "VIRO5", t.version, "C3124");
        ASSERT_EQ(c.open(), 0);
        // Drops what open() left behind, so the records read below come from SetDateTime.
        c.fake.clearRecords();
        // time() reads a coarse clock that may still show the last second.
        const auto now = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
        // The time sent has to lie between these two readings, which holds even if a second passes
        // during the call.
        const std::time_t before = now();
        c.camera->SetDateTime();
        const std::time_t after = now();
        std::tm local{};
        if (t.property) {
            const std::vector<uint8_t> value = c.fake.lastDataFromHost();
            // One count byte, then 15 characters and a terminating zero of two bytes each: 1 + 16
            // * 2 = 33. The zero therefore fills bytes 31 and 32.
            ASSERT_EQ(value.size(), 33u);
            EXPECT_EQ(value[0], 15) << "the count leaves out the terminating zero";
            EXPECT_EQ(value[31], 0);
            EXPECT_EQ(value[32], 0);
            const std::string text = c.fake.dateTime();
            ASSERT_EQ(text.size(), 15u);
            ASSERT_NE(strptime(text.c_str(), "%Y%m%dT%H%M%S", &local), nullptr) << text;
        } else {
            ASSERT_FALSE(c.fake.vendorWrites().empty());
            const KavexMtp::FakeVendorWrite w = c.fake.vendorWrites().back();
            EXPECT_EQ(w.opcode, 0x9000);
            ASSERT_GE(w.params.size(), 2u);
            EXPECT_EQ(w.params[0], 0x544Du);
            // The second parameter is the length of the data that follows, checked against the
            // real size below.
            EXPECT_EQ(w.params[1], 6u);
            ASSERT_EQ(w.data.size(), 6u);
            // The camera gets years since 2000 and months from 1, while tm counts years from 1900
            // and months from 0. A first byte of 24 becomes 124, which is 2024.
            local.tm_year = w.data[0] + 100;
            local.tm_mon = w.data[1] - 1;
            local.tm_mday = w.data[2];
            local.tm_hour = w.data[3];
            local.tm_min = w.data[4];
            local.tm_sec = w.data[5];
        }
        // Lets mktime work out daylight saving for that date; a fixed 0 would put the result an
        // hour off in summer.
        local.tm_isdst = -1;
        const std::time_t sent = std::mktime(&local);
        EXPECT_GE(sent, before);
        EXPECT_LE(sent, after);
    }
}

TEST(KXMtpCamera, FirmwareGoesIntoANewUpdateFolder) {
    MtpCameraOnFake c;
    ASSERT_EQ(c.open(), 0);
    kztest::TempDir dir;
    const std::string image = dir.file("VR5_FW.bin");
    const auto bytes = camtest::pattern(200000);
    ASSERT_TRUE(writeBytes(image, *bytes));

    c.camera->CreateFirmwareUpdateFolder();
    // Zero stands for not found, which the ASSERT below relies on.
    uint32_t update = 0;
    for (uint32_t h : c.fake.children(c.storage, 0))
        if (c.fake.object(h).name == "UPDATE") update = h;
    ASSERT_NE(update, 0u);
    EXPECT_EQ(c.fake.object(update).format, 0x3001);
    EXPECT_EQ(c.recorder.handles, std::vector<uint32_t>{update}) << "the new folder's handle";

    c.camera->SendObjectInfo(update, 0, image);
    EXPECT_EQ(c.recorder.handles, (std::vector<uint32_t>{update, update})) << "the parent it was given";
    // No data is passed here: the content comes from the file named in SendObjectInfo, so that
    // call has to come first.
    c.camera->SendObject(nullptr, 0);
    EXPECT_EQ(c.recorder.objectsSent, 1);
    const std::vector<uint32_t> sent = c.fake.children(c.storage, update);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(c.fake.object(sent[0]).name, "VR5_FW.bin");
    EXPECT_EQ(*c.fake.object(sent[0]).data, *bytes);

    // A file that cannot be found is reported through the failure callback, not as a handle.
    c.camera->SendObjectInfo(update, 0, dir.file("missing.bin"));
    EXPECT_EQ(c.recorder.handlesFailed, 1);
}

// The upload streams from disk: sending 512 MiB raises the peak resident memory
// by far less than the file.
TEST(KXMtpCamera, ALargeFirmwareFileIsSentWithoutHoldingItInMemory) {
    MtpCameraOnFake c;
    ASSERT_EQ(c.open(), 0);
    kztest::TempDir dir;
    const std::string image = dir.file("big.bin");
    constexpr uint64_t kSize = 512ull << 20;
    constexpr size_t kBlock = 1 << 20;
    // The value changes from one MiB to the next, so a lost or swapped block is noticed. At 3 MiB
    // it is 3 * 31 = 93, because 7 times that offset is a multiple of 256 and adds nothing.
    auto byteAt = [](uint64_t offset) { return static_cast<uint8_t>((offset >> 20) * 31 + offset * 7); };
    {
        // The inner scope frees this buffer before the memory measurement starts.
        std::vector<uint8_t> block(kBlock);
        const int fd = open(image.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        for (uint64_t at = 0; at < kSize; at += kBlock) {
            // Only one byte in every 4096 is set, and the observer checks those same offsets,
            // which keeps half a GiB quick to make and compare.
            for (size_t i = 0; i < kBlock; i += 4096) block[i] = byteAt(at + i);
            ASSERT_EQ(write(fd, block.data(), kBlock), static_cast<ssize_t>(kBlock));
        }
        close(fd);
    }
    uint64_t received = 0, mismatches = 0;
    c.fake.setUploadObserver([&](const uint8_t* data, size_t size) {
        // Pieces may have any size, so the first sample is moved to the next multiple of 4096.
        // With 5000 bytes received, i starts at 3192, which is file offset 8192.
        for (size_t i = (4096 - received % 4096) % 4096; i < size; i += 4096)
            if (data[i] != byteAt(received + i)) ++mismatches;
        // Advanced after the loop, since the offsets above count from the start of this piece.
        received += size;
    });
    c.camera->CreateFirmwareUpdateFolder();
    ASSERT_EQ(c.recorder.handles.size(), 1u);

    // Peak memory from here on; without the reset the figure is the whole run's peak.
    const bool reset = kztest::writeFile("/proc/self/clear_refs", "5");
    const long peakBefore = peakResidentKiB();
    c.camera->SendObjectInfo(c.recorder.handles[0], 0, image);
    c.camera->SendObject(nullptr, 0);
    const long peakAfter = peakResidentKiB();
    EXPECT_EQ(c.recorder.objectsSent, 1);
    EXPECT_EQ(received, kSize);
    EXPECT_EQ(mismatches, 0u);
    // Both figures are in KiB, so the limit is 64 MiB, an eighth of the file.
    EXPECT_LT(peakAfter - peakBefore, 64 * 1024) << "peak reset " << (reset ? "done" : "refused");
}

TEST(KXMtpCamera, EqualNamesInTwoFoldersAreTwoItemsEachWithItsOwnObject) {
    MtpCameraOnFake c;
    const uint32_t second = c.fake.addFolder(c.storage, c.dcim, "101KAVX");
    // Different seeds and lengths make the two files distinct, so a download of the wrong object
    // cannot produce the right digest.
    const uint32_t a = c.fake.addFile(c.storage, c.folder, "KAVX0001.MP4", camtest::pattern(10, 1));
    const uint32_t b = c.fake.addFile(c.storage, second, "KAVX0001.MP4", camtest::pattern(20, 2));
    ASSERT_EQ(c.open(), 0);
    c.camera->EnumerateMedia();
    ASSERT_EQ(c.recorder.added.size(), 2u);
    KavexDevice::KXCameraItem* later = nullptr;
    // Searched by identifier, because the recorder's lookup by name would return whichever of the
    // two came first.
    for (auto& item : c.recorder.added)
        if (item->GetIdentifier() == KavexMtp::ObjectIdOf(b)) later = item.get();
    ASSERT_NE(later, nullptr);
    kztest::TempDir target;
    c.camera->DownloadFileToURI(later, makeFileURI(target.path()), "KAVX0001.MP4");
    ASSERT_EQ(c.recorder.downloadAnswers, std::vector<int32_t>{0});
    ASSERT_TRUE(writeBytes(target.file("reference"), *camtest::pattern(20, 2)));
    EXPECT_EQ(sha256Of(target.file("KAVX0001.MP4")), sha256Of(target.file("reference")));
    c.camera->DeleteFiles({later});
    EXPECT_FALSE(c.fake.hasObject(b));
    EXPECT_TRUE(c.fake.hasObject(a)) << "the other folder's file stays";
}
