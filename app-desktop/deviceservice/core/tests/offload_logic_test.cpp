// The pure parts of the offload: grouping and folder names, the per-camera
// counts, the camera clock check and the simulated failure indexes.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "app-desktop/deviceservice/core/camera_index_counts.h"
#include "app-desktop/deviceservice/core/camera_state_machine.h"
#include "app-desktop/deviceservice/core/clock_check.h"
#include "app-desktop/deviceservice/core/destination_names.h"
#include "app-desktop/deviceservice/core/media_kind.h"
#include "app-desktop/deviceservice/core/offload_folder.h"
#include "sdk-core/platform/file_uri.h"
#include "device_core_fakes.h"
#include "testsupport/testsupport.h"

using namespace KavexDeviceService;

namespace {

struct Listed {
    std::vector<std::unique_ptr<KavexDevice::KXCameraFileWin>> items;
    KXCameraFileList media;
    void add(const std::string& name) {
        auto item = std::make_unique<KavexDevice::KXCameraFileWin>();
        item->SetName(name);
        auto record = std::make_unique<KXCameraFileDTO>(item.get());
        record->kind = GetMediaKind(makeFileURI(name));
        media.push_back(std::move(record));
        items.push_back(std::move(item));
    }
};

// "name:folder name:parent name" per record, in folder order.
std::vector<std::string> grouping(const std::vector<std::string>& names) {
    Listed l;
    for (const auto& n : names) l.add(n);
    OffloadFolderList folders;
    BuildOffloadFolderList(folders, l.media);
    std::vector<std::string> out;
    for (auto& f : folders)
        for (auto* r : f->files) {
            std::string parent = r->parentIndex >= 0 ? f->files[r->parentIndex]->item->GetName() : "";
            out.push_back(r->item->GetName() + ":" + f->GetFolderName() + ":" + parent);
        }
    return out;
}


}  // namespace

TEST(OffloadFolders, MultiShotGroupsBecomeBurstsOrTimeLapsesAndChaptersLinkToTheirFirst) {
    EXPECT_EQ(grouping({"K0010001.JPG", "K0010002.JPG", "K0010003.JPG", "K0020001.JPG", "K0020002.JPG",
                        "K0020003.JPG", "K0020004.JPG", "K0030001.JPG", "K0030002.JPG", "K0030003.JPG"}),
              (std::vector<std::string>{"K0010001.JPG:Burst Sequence 1:", "K0010002.JPG:Burst Sequence 1:",
                                        "K0010003.JPG:Burst Sequence 1:", "K0020001.JPG:Time Lapse 1:",
                                        "K0020002.JPG:Time Lapse 1:", "K0020003.JPG:Time Lapse 1:",
                                        "K0020004.JPG:Time Lapse 1:", "K0030001.JPG:Burst Sequence 2:",
                                        "K0030002.JPG:Burst Sequence 2:", "K0030003.JPG:Burst Sequence 2:"}));
    EXPECT_EQ(grouping({"KAVX0042.MP4", "KX010042.MP4", "KX010043.MP4", "KH010044.MP4", "KH020044.MP4", "KHAB0045.MP4",
                        "KHAB0046.MP4", "clip.mp4"}),
              (std::vector<std::string>{"KAVX0042.MP4::", "KX010042.MP4::KAVX0042.MP4", "KX010043.MP4::",
                                        "KH010044.MP4::", "KH020044.MP4::KH010044.MP4", "KHAB0045.MP4::",
                                        "KHAB0046.MP4::KHAB0045.MP4", "clip.mp4::"}));
}

TEST(OffloadFolders, EveryNameFromOutsideStaysOneComponentInsideTheLocation) {
    const KavexFileURI root = makeFileURI("/media/offload");
    struct Case {
        const char* date;
        const char* camera;
        const char* expected;  // empty: refused
    } cases[] = {
        {"2017-06-10T09:15:00", "Hero 3", "/media/offload/2017-06-10/Hero 3"},
        {"2017-06-10T09:15:00", " 1", "/media/offload/2017-06-10/ 1"},
        {"2017-06-10T09:15:00", "../../etc 3", "/media/offload/2017-06-10/.._.._etc 3"},
        {"../../x/y", "Cam 1", "/media/offload/.._.._x_y/Cam 1"},
        {"..", "Cam 1", ""},
        {"", "Cam 1", ""},
    };
    for (const Case& c : cases) {
        KavexFileURI folder = BuildDestinationPath(root, c.date, c.camera, "");
        EXPECT_EQ(folder ? folder->getAbsolutePath() : std::string(), c.expected) << c.date << " / " << c.camera;
    }
    struct Name {
        const char* friendly;
        int32_t id;
        const char* folder;
    } names[] = {{"Cam", 3, "Cam 3"}, {"", 3, " 3"}, {"Cam", -1, "Cam"}, {"", 0, "Camera"}};
    for (const Name& n : names) EXPECT_EQ(CameraFolderName(n.friendly, n.id), n.folder) << n.friendly << n.id;
}

TEST(CameraCounts, KindsCountPerCameraAndEmptyOrUnknownIdsAreIgnored) {
    KXCameraIndexCounts& counts = KXCameraIndexCounts::instance();
    counts.ResetCounts("A");
    counts.IncrementVideos("A");
    counts.IncrementChapteredVideos("A");
    counts.DecrementVideos("A");
    counts.DecrementVideos("A");
    counts.AddTransferredBytes("A", 5);
    counts.IncrementPhotos("");
    counts.IncrementPhotos("unknown");
    EXPECT_EQ(counts.GetVideos("A"), 0);
    EXPECT_EQ(counts.GetChapteredVideos("A"), 1);
    EXPECT_EQ(counts.GetTransferredBytes("A"), 5u);
    EXPECT_EQ(counts.GetPhotos("unknown"), 0);
    EXPECT_FALSE(counts.HasCounts("unknown"));
    counts.DeleteCounts("A");
    EXPECT_FALSE(counts.HasCounts("A"));
}

TEST(CameraClock, ADayOffEitherWayAsksToSyncAndBadTextsStoreNothing) {
    const char* oldTz = getenv("TZ");
    const std::string savedTz = oldTz ? oldTz : "";
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
    const time_t now = 1700000000;  // 2023-11-14, winter time
    struct Case {
        long cameraOffset;  // camera minus computer
        bool ask;
    } cases[] = {{-(23 * 3600 + 3599), false}, {23 * 3600 + 3599, false}, {-24 * 3600, true}, {24 * 3600, true}, {0, false}};
    for (const Case& c : cases) {
        const ClockCheck check = CheckCameraClock(devcoretest::cameraClockText(now + c.cameraOffset), now);
        EXPECT_TRUE(check.valid);
        EXPECT_EQ(check.secondsOffset, -c.cameraOffset);
        EXPECT_EQ(check.askToSync, c.ask) << c.cameraOffset;
    }
    // Cross-checked with date(1), in winter and in summer time (the camera's wall
    // clock is read with the computer's daylight-saving flag of the moment).
    const time_t summerNow = 1688212800;  // 2023-07-01 12:00 UTC
    for (const auto& c : {std::make_pair(now, std::string("2023-11-12 08:30:00")),
                          std::make_pair(summerNow, std::string("2023-06-28 23:59:59"))}) {
        std::string text = c.second;
        text.erase(std::remove_if(text.begin(), text.end(), [](char ch) { return ch == '-' || ch == ':'; }), text.end());
        text[8] = 'T';
        const long camera = std::stol(kztest::runCommand({"env", "TZ=Europe/Berlin", "date", "-d", c.second, "+%s"}).output);
        EXPECT_EQ(CheckCameraClock(text, c.first).secondsOffset, c.first - camera) << c.second;
    }
    for (const char* bad : {"", "garbage", "2023070", "20231301T000000", "00010101T000000", "99991231T235959"})
        EXPECT_FALSE(CheckCameraClock(bad, now).valid) << bad;
    // What follows the six fields is not read.
    const std::string exact = devcoretest::cameraClockText(now + 60);
    EXPECT_EQ(-60, CheckCameraClock(exact + ".5Z", now).secondsOffset);
    EXPECT_TRUE(CheckCameraClock(exact + ".5Z", now).valid);
    if (oldTz)
        setenv("TZ", savedTz.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(SimulatedFailures, IndexesSpreadThePercentageOverTheFiles) {
    EXPECT_EQ(CameraStateMachineObj::BuildSimulatedFailureIndexes(50, 5), (std::vector<uint32_t>{0, 2, 4}));
    EXPECT_EQ(CameraStateMachineObj::BuildSimulatedFailureIndexes(100, 3), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_TRUE(CameraStateMachineObj::BuildSimulatedFailureIndexes(0, 3).empty());
}

TEST(OffloadFolders, AnExistingSequenceFolderOfAnotherGroupMovesTheNewBurstOn) {
    struct Case {
        const char* existing;  // file in "Burst Sequence 1", or "" for an empty folder, or null for none
        const char* expectedFolder;
    } cases[] = {{nullptr, "Burst Sequence 1"}, {"", "Burst Sequence 1"}, {"K0010001.JPG", "Burst Sequence 1"},
                 {"K0090001.JPG", "Burst Sequence 2"}};
    for (const Case& c : cases) {
        kztest::TempDir dir;
        const std::string camera = dir.file("2022-01-02/Cam 4");
        if (c.existing) {
            kztest::runCommand({"mkdir", "-p", camera + "/Burst Sequence 1"});
            if (*c.existing) kztest::writeFile(camera + "/Burst Sequence 1/" + c.existing, "other");
        }
        MachineLinks links;
        links.batteryThread = false;
        auto machine = std::make_shared<CameraStateMachineObj>(nullptr, links);
        KavexDevice::KXCameraRules rules = *machine->GetCameraRules();
        rules.m_friendlyName = "Cam";
        rules.m_id = 4;
        rules.SetOffloadLocation(makeFileURI(dir.path()));
        machine->KeepRules(rules);
        KavexDevice::KXCameraItemList items;
        for (const char* name : {"K0010001.JPG", "K0010002.JPG", "K0010003.JPG"}) {
            auto item = std::make_unique<KavexDevice::KXCameraFileWin>();
            item->SetName(name);
            item->SetSize(5);
            item->SetCreationDate("2022-01-02T03:04:05");
            machine->AddMediaInfo(item.get());
            items.push_back(std::move(item));
        }
        machine->TakeItems(std::move(items));
        machine->MarkPreviouslyTransferred();
        auto lock = machine->Media().Lock();
        for (auto& record : machine->Media().Records()) {
            ASSERT_TRUE(record->destinationFolder);
            EXPECT_EQ(record->destinationFolder->getAbsolutePath(), camera + "/" + c.expectedFolder)
                << (c.existing ? c.existing : "(none)");
        }
        // The group's first photo already there with its size is not copied again.
        const bool same = c.existing && std::string(c.existing) == "K0010001.JPG";
        EXPECT_EQ(machine->Media().Records().front()->state == FileState::PreviouslyTransferred, same);
    }
}

// Where each file of an offload goes when names meet: what is in the folder
// already (another file, or the record's own from an earlier import) and what
// the records before it took.
TEST(DestinationNames, EveryRecordGetsAPathOfItsOwnAndFindsItsEarlierCopy) {
    using Found = DestinationNames::Found;
    struct Case {
        const char* what;
        std::vector<std::string> records;             // camera names, asked in this order in /d
        std::map<std::string, Found> disk;             // what is there; Nothing elsewhere
        std::vector<std::string> expected;
    } cases[] = {
        {"an empty folder", {"KAVX0001.JPG"}, {}, {"KAVX0001.JPG"}},
        {"another file holds the name", {"KAVX0001.JPG"}, {{"KAVX0001.JPG", Found::Other}}, {"KAVX0001 (2).JPG"}},
        {"imported before as the second", {"KAVX0001.JPG"},
         {{"KAVX0001.JPG", Found::Other}, {"KAVX0001 (2).JPG", Found::Same}}, {"KAVX0001 (2).JPG"}},
        {"the plain copy removed since", {"KAVX0001.JPG"}, {{"KAVX0001 (2).JPG", Found::Same}}, {"KAVX0001 (2).JPG"}},
        {"a gap after the second ends the search", {"KAVX0001.JPG"},
         {{"KAVX0001.JPG", Found::Other}, {"KAVX0001 (4).JPG", Found::Same}}, {"KAVX0001 (2).JPG"}},
        {"two of one name in one offload", {"KAVX0001.JPG", "KAVX0001.JPG"}, {}, {"KAVX0001.JPG", "KAVX0001 (2).JPG"}},
        {"two of one name and size, both imported before", {"KAVX0001.JPG", "KAVX0001.JPG"},
         {{"KAVX0001.JPG", Found::Same}, {"KAVX0001 (2).JPG", Found::Same}}, {"KAVX0001.JPG", "KAVX0001 (2).JPG"}},
        {"a third beside two others", {"KAVX0001.JPG", "KAVX0001.JPG"},
         {{"KAVX0001.JPG", Found::Same}, {"KAVX0001 (2).JPG", Found::Other}}, {"KAVX0001.JPG", "KAVX0001 (3).JPG"}},
        {"a name that is not UTF-8", {"KAVX\xE9" "002.JPG"}, {}, {"KAVX_002.JPG"}},
        {"a name of nothing safe", {".."}, {}, {""}},
    };
    for (const Case& c : cases) {
        Listed l;
        for (const auto& n : c.records) l.add(n);
        DestinationNames names;
        const KavexFileURI folder = makeFileURI("/d");
        auto look = [&](const KavexFileURI& file) {
            const auto it = c.disk.find(file->getFileName());
            return it == c.disk.end() ? Found::Nothing : it->second;
        };
        std::vector<std::string> got;
        for (auto& r : l.media) got.push_back(names.Choose(folder, r.get(), look));
        EXPECT_EQ(got, c.expected) << c.what;
    }
    EXPECT_EQ(NumberedFileName("KAVX0001.JPG", 2), "KAVX0001 (2).JPG");
    EXPECT_EQ(NumberedFileName("a.tar.gz", 3), "a.tar (3).gz");
    EXPECT_EQ(NumberedFileName("README", 2), "README (2)");
    EXPECT_EQ(NumberedFileName(".hidden", 2), ".hidden (2)");
}

TEST(DestinationNames, ARecordKeepsItsNameInItsFolderAndGivesItUpWhenItMoves) {
    using Found = DestinationNames::Found;
    Listed l;
    l.add("KAVX0001.MP4");
    l.add("KAVX0001.MP4");
    DestinationNames names;
    Found there = Found::Nothing;
    auto look = [&](const KavexFileURI&) { return there; };
    const KavexFileURI day = makeFileURI("/o/2024-01-02/Cam 1"), other = makeFileURI("/o/2024-01-01/Cam 1");
    KXCameraFileDTO* a = l.media[0].get();
    KXCameraFileDTO* b = l.media[1].get();
    EXPECT_EQ(names.Choose(day, a, look), "KAVX0001.MP4");
    // Its copy is there now, of its size or not yet whole: asked again, it keeps the name.
    there = Found::Other;
    EXPECT_EQ(names.Choose(day, a, look), "KAVX0001.MP4");
    there = Found::Nothing;
    EXPECT_EQ(names.Choose(day, b, look), "KAVX0001 (2).MP4");
    // Placed beside its first chapter elsewhere, it lets the name go.
    EXPECT_EQ(names.Choose(other, a, look), "KAVX0001.MP4");
    Listed later;
    later.add("KAVX0001.MP4");
    EXPECT_EQ(names.Choose(day, later.media[0].get(), look), "KAVX0001.MP4");
    names.Clear();
    EXPECT_EQ(names.Choose(day, b, look), "KAVX0001.MP4") << "a new offload places afresh";
}
