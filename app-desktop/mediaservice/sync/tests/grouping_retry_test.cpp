// The naming rules that hold camera file groups together, the retry table and
// the retry controller's timing.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "app-desktop/mediaservice/sync/cloud_sync.h"
#include "app-desktop/mediaservice/sync/retry_controller.h"
#include "app-desktop/mediaservice/sync/upload_grouping.h"
#include "sync_test_util.h"
#include "testsupport/testsupport.h"

namespace {

using synctest::media;
namespace kxm = KXMessageBus;

// The second argument counts the first file too. From KAVX0123 with 5, the walk takes 0124, passes
// the missing 0125, takes 0126 to 0128 and stops at four siblings, although 0129 is also on disk.
// A count of 1 therefore gives an empty list.
TEST(GroupSiblingFiles, FindsExistingNumbersAndSkipsShortGaps) {
    kztest::TempDir dir;
    for (const char* n : {"KAVX0123.JPG", "KAVX0124.JPG", "KAVX0126.JPG", "KAVX0127.JPG", "KAVX0128.JPG",
                          "KAVX0129.JPG", "K0010124.MP4", "K0010131.MP4"})
        ASSERT_TRUE(kztest::writeFile(dir.file(n), "x"));
    struct Case {
        std::string first;
        int children;
        std::vector<std::string> expected;
    } cases[] = {
        {"KAVX0123.JPG", 5, {"KAVX0124.JPG", "KAVX0126.JPG", "KAVX0127.JPG", "KAVX0128.JPG"}},
        {"KAVX0123.JPG", 1, {}},
        {"KAVX0123.JPG", 3, {"KAVX0124.JPG", "KAVX0126.JPG"}},
        // K0010123: prefix "K", width 7; 0124 exists, then six misses end the walk before 0131.
        {"K0010123.MP4", 4, {"K0010124.MP4"}},
        {"NODOT", 4, {}},
        {"KAVX0000.JPG", 4, {}},
    };
    // The names in the table are bare. Both the argument and the expected results get the
    // directory in front, because the function takes a full path and returns full paths.
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        for (const auto& e : c.expected)
            expected.push_back(dir.file(e));
        EXPECT_EQ(expected, groupSiblingFiles(dir.file(c.first), c.children)) << c.first << " " << c.children;
    }
}

// A time lapse has its own code for photo and for video, 3 and 4. Otherwise "burst" gives 2
// whether it stands in the type or in the subtype, and a video gives 1 whatever the listed subtype
// is.
TEST(ShareMediaTypeCode, Table) {
    struct Case {
        const char* type;
        const char* subtype;
        int code;
    } cases[] = {
        {"video", "timelapse", 4}, {"photo", "timelapse", 3}, {"photo", "burst", 2}, {"video", "clip", 1},
        {"photo", "still", 0},     {"video", "video", 1},     {"video", "EDIT", 1},  {"burst", "export", 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.code, shareMediaTypeCode(c.type, c.subtype)) << c.type << "/" << c.subtype;
}

// For a chapter file the two digits after KX are dropped and the last four name the first file, so
// KX020005.mp4 belongs to KAVX0005.mp4. A numbered K file instead names the file just before it
// and sets walkBack, because that one may itself have a predecessor. K0010001 begins a run and
// names none. The extension's case counts here: KX020005.MP4 gets no group name.
TEST(SyncMediaObjNames, ChapterAndNumberedFiles) {
    struct Case {
        const char* url;
        const char* group;
        bool walkBack;
    } cases[] = {
        {"/m/KX020005.mp4", "KAVX0005.mp4", false}, {"C:\\m\\KX010001.mp4", "KAVX0001.mp4", false},
        {"/m/K0010001.mp4", "", false},              {"/m/K0010002.mp4", "K0010001.mp4", true},
        {"/m/K0010012.mp4", "K0010011.mp4", true},   {"/m/KX020005.MP4", "", false},
        {"/m/KAVX0005.mp4", "", false},
    };
    for (const Case& c : cases) {
        SyncMediaObj e(media("z", c.url, "video", "video"));
        EXPECT_EQ(c.group, e.groupFileName) << c.url;
        EXPECT_EQ(c.walkBack, e.walkBack) << c.url;
        EXPECT_EQ(kSyncLocalOnly, e.state);
    }
    EXPECT_EQ(kSyncFromNotification, SyncMediaObj().state);
}

// The table keeps its records packed: what comes back is the record that went in, every field and
// whether it was set, and the fields read on each pass agree with it.
TEST(SyncMediaObjRecord, GivesBackTheRecordItWasMadeFrom) {
    // The values are picked to strain the packing: a title with quotes, a line break and two-byte
    // characters, a size above 32 bits, and a flag explicitly set to false, which must not come
    // back as unset. The thumbnails have no height, so an unset field inside a nested record is
    // covered too.
    kxm::KXSerializableMedia m = media("9f86d081884c7d65", "/m/KAVX0042.MP4", "video", "video", "2024-03-05T10:11:12", 2);
    m.setTitle("Cliff \"jump\" \xc3\xa9t\xc3\xa9\n2");
    m.setSizeNumber(5000000000ULL);
    m.setParentZemi("aa11");
    m.setUpdatedAt("2024-03-06T01:02:03");
    m.setRevisionNumber(7);
    m.setState(1);
    m.setHideMedia(false);
    for (int i = 0; i < 4; ++i) {
        kxm::KXSerializableThumbnail t;
        t.setUrl("/cache/9f86d081884c7d65_" + std::to_string(i) + ".jpg");
        t.setPosition(i / 4.0);
        t.setWidth(480);
        m.addThumbnail(t);
    }
    m.setLumitags({1200, 64000});
    // Compares whole records as serialized text, so a field that gained or lost its set mark shows
    // up as well as a changed value. The media part is assigned into a serializable wrapper
    // because only its base fields are to be filled.
    auto text = [](const kxm::KXSerializableMedia& r) {
        kxm::KXSerializableRecord<kxm::KXSerializableMedia> w;
        static_cast<kxm::KXSerializableMedia&>(w) = r;
        return w.serialize();
    };
    const SyncMediaObj entry(m);
    // Unpacks the whole record into an ordinary message object. The getters further down read
    // entry.media directly, so both ways out of the packed form are checked against the same
    // input.
    const kxm::KXSerializableMedia back = entry.media;
    EXPECT_EQ(text(m), text(back));
    EXPECT_FALSE(back.hasActivity());
    EXPECT_EQ("9f86d081884c7d65", entry.media.getZemi());
    EXPECT_EQ("aa11", entry.media.getParentZemi());
    EXPECT_EQ(2, entry.media.getSyncStatus());
    EXPECT_EQ(1, entry.media.getState());
    EXPECT_EQ(7, entry.media.getRevisionNumber());
    EXPECT_EQ("2024-03-05T10:11:12", entry.media.getCreationDate());
    // An entry made from nothing must unpack to an empty record, with no field marked as set.
    EXPECT_EQ(text(kxm::KXSerializableMedia()), text(SyncMediaObj().media));
}

TEST(FindGroupParent, CaseInsensitiveAndWalkBack) {
    SyncMediaTable table;
    auto add = [&](const std::string& zemi, const std::string& url) {
        table.emplace(zemi, SyncMediaObj(media(zemi, url, "video", "video")));
    };
    add("a", "C:\\Media\\KAVX0001.MP4");
    add("b", "/v/K0011240.mp4");
    add("c", "/v/K0011239.mp4");
    add("d", "/v/K0011238.mp4");
    add("e", "/v/K0011236.mp4");

    // The stored path differs from the chapter's in the case of the drive, the folder and the
    // extension, and still matches.
    SyncMediaObj chapter(media("x", "c:\\media\\KX010001.mp4", "video", "video"));
    ASSERT_EQ("KAVX0001.mp4", chapter.groupFileName);
    EXPECT_EQ("a", findGroupParent(table, chapter));

    SyncMediaObj orphan(media("y", "/other/KX011234.mp4", "video", "video"));
    EXPECT_EQ("", findGroupParent(table, orphan));
    EXPECT_EQ("KAVX1234.mp4", orphan.groupFileName);  // kept: tried again in the next batch

    // The walk goes from 1240 to 1239 to 1238 and ends there because 1237 is absent. The entry for
    // 1236 lies beyond the gap and must not be taken as the parent.
    SyncMediaObj walk(media("w", "/v/K0011241.mp4", "video", "video"));
    ASSERT_EQ("K0011240.mp4", walk.groupFileName);
    EXPECT_EQ("d", findGroupParent(table, walk));

    // Without 1240 the nearest predecessor is gone, so the walk cannot begin even though 1239 is
    // still in the table. Unlike the orphan chapter above, a walk-back entry has its group name
    // cleared by the failed search.
    table.erase("b");
    SyncMediaObj gone(media("g", "/v/K0011241.mp4", "video", "video"));
    EXPECT_EQ("", findGroupParent(table, gone));
    EXPECT_EQ("", gone.groupFileName);

    // Linking appends the chapter's path to its first file; an orphan links nowhere.
    table.emplace("x", chapter);
    table.emplace("y", SyncMediaObj(media("y", "/other/KX011234.mp4", "video", "video")));
    // Works on the table in place: the chapter gets its parent's zemi, and the parent gets the
    // chapter's path.
    resolveChapterGroups(table);
    EXPECT_EQ("a", table["x"].groupParentZemi);
    EXPECT_EQ(std::vector<std::string>{"c:\\media\\KX010001.mp4"}, table["a"].groupMemberPaths);
    EXPECT_EQ("", table["y"].groupParentZemi);
}

// The verdict depends on the code and on how often it has failed. Code 21 gives 1 three times and
// 2 on the fourth failure, code 99 changes from 0 to 1 at the fourth, and code 4 stays at 1
// throughout the five tried.
TEST(RetryDecision, SequencesOfFailures) {
    struct Case {
        int code;
        std::vector<int> verdicts;  // for the 1st, 2nd, ... recorded failure
    } cases[] = {
        {21, {1, 1, 1, 2}}, {99, {0, 0, 0, 1, 1}}, {4, {1, 1, 1, 1, 1}}, {16, {4}}, {31, {3}},
        {32, {5}},          {33, {5}},             {27, {1}},           {30, {1}}, {24, {0}},
    };
    for (const Case& c : cases) {
        std::vector<int32_t> codes;
        // The history grows by one before each call, so the failure being judged is already in the
        // list passed in.
        for (size_t i = 0; i < c.verdicts.size(); ++i) {
            codes.push_back(c.code);
            EXPECT_EQ(c.verdicts[i], retryDecision(c.code, codes)) << "code " << c.code << " failure " << i + 1;
        }
    }
    // The index is the number of failures: none gives a day, one to four give 15 minutes, five
    // gives an hour, and six or seven a day again. A day in milliseconds, 86,400,000, still fits
    // in 32 bits.
    const int32_t min15 = 900000, hour = 3600000, day = 86400000;
    const std::vector<int32_t> expected{day, min15, min15, min15, min15, hour, day, day};
    for (size_t n = 0; n < expected.size(); ++n)
        EXPECT_EQ(expected[n], retryDelayMs(n)) << n;
}

// Collects the zemis handed back by the controller. The lock lets the test poll while retryMedia
// runs on another thread.
class RecordingOwner : public SyncRetryInterface {
public:
    void retryMedia(const SyncMediaObj& o) override {
        std::lock_guard<std::mutex> lock(m);
        zemis.push_back(o.media.getZemi());
    }
    // Returns a copy, so the caller can compare it after the lock is released.
    std::vector<std::string> got() {
        std::lock_guard<std::mutex> lock(m);
        return zemis;
    }
    std::mutex m;
    std::vector<std::string> zemis;
};

TEST(RetryController, DueEntriesComeBackInZemiOrderAndEarlierRetriesStand) {
    std::atomic<int64_t> now{1000000};
    // The owner and the clock are declared outside the block because the controller keeps using
    // them until it is destroyed at the block's end.
    RecordingOwner owner;
    {
        SyncMediaObjRetryController controller([&] { return now.load(); });
        controller.scheduleRetry(&owner, SyncMediaObj(media("b", "/b", "photo", "still")), 50);
        controller.scheduleRetry(&owner, SyncMediaObj(media("a", "/a", "photo", "still")), 50);
        // A second request with a shorter delay does not bring the retry forward.
        controller.scheduleRetry(&owner, SyncMediaObj(media("a", "/a", "photo", "still")), 0);
        controller.scheduleRetry(&owner, SyncMediaObj(media("c", "/c", "photo", "still")), 900000);
        // The list is ordered by zemi, not by request, and "a" still shows 50 after the later
        // request for 0.
        EXPECT_EQ((std::vector<std::pair<std::string, int32_t>>{{"a", 50}, {"b", 50}, {"c", 900000}}),
                  controller.pending());
        // The clock has not moved, so nothing is due yet. After the step of 60 the two delays of
        // 50 have passed, while "c" is still far from its 900000.
        controller.recheck();
        now += 60;
        controller.recheck();
        ASSERT_TRUE(kztest::eventually([&] { return owner.got().size() == 2; }));
        EXPECT_EQ((std::vector<std::string>{"a", "b"}), owner.got());

        // A delay of 0 is due at once: "d" must come back with no clock step and no recheck from
        // the test.
        controller.scheduleRetry(&owner, SyncMediaObj(media("d", "/d", "photo", "still")), 0);
        ASSERT_TRUE(kztest::eventually([&] { return owner.got().size() == 3; }));
        EXPECT_EQ("d", owner.got().back());
    }
    // "c" was pending when the controller went: it is not handed back.
    EXPECT_EQ(3u, owner.got().size());
}

TEST(CloudRecordRules, OrientationAndKinds) {
    struct Rot {
        const char* text;
        int orientation;
    } rots[] = {{"", 1}, {"None", 1}, {"ninety_degrees", 6}, {"ONE_HUNDRED_EIGHTY_DEGREES", 3},
                {"two_hundred_seventy_degrees", 8}, {"sideways", 0}};
    // Case is ignored. An empty text and "None" both mean the upright value 1, while an unknown
    // word gives 0. The way back is not symmetric: 1 becomes an empty text.
    for (const Rot& r : rots)
        EXPECT_EQ(r.orientation, orientationFromRotation(r.text)) << r.text;
    EXPECT_EQ("ninety_degrees", rotationFromOrientation(6));
    EXPECT_EQ("", rotationFromOrientation(1));

    struct Kind {
        const char* cloud;
        const char* indexType;
        const char* indexSubtype;
        const char* detailsType;
        const char* detailsSubtype;
    } kinds[] = {
        {"Photo", "photo", "still", "photo", "still"},
        {"Burst", "photo", "burst", "photo", "burst"},
        {"continuous", "photo", "burst", "continuous", "continuous"},
        {"TimeLapse", "photo", "timelapse", "photo", "timelapse"},
        {"TimeLapseVideo", "video", "timelapse", "timelapsevideo", "timelapsevideo"},
        {"LoopedVideo", "video", "video", "loopedvideo", "loopedvideo"},
        {"360video", "video", "video", "360video", "360video"},
        {"Audio", "audio", "audio", "audio", "audio"},
    };
    // The index reduces each kind to photo, video or audio, while the details keep special kinds
    // such as loopedvideo in lower case as both type and subtype. The same two strings serve both
    // calls, so each mapping has to overwrite both.
    for (const Kind& k : kinds) {
        std::string type, subtype;
        mapCloudKindForIndex(k.cloud, &type, &subtype);
        EXPECT_EQ(k.indexType, type) << k.cloud;
        EXPECT_EQ(k.indexSubtype, subtype) << k.cloud;
        mapCloudKindForDetails(k.cloud, &type, &subtype);
        EXPECT_EQ(k.detailsType, type) << k.cloud;
        EXPECT_EQ(k.detailsSubtype, subtype) << k.cloud;
    }
}

}  // namespace
