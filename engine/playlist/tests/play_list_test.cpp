/*
 * Checks a play list from outside: each test drives a list through its public calls and compares
 * status codes, where 0 is success, and the values written through output pointers. The plain
 * tests build a bare TestPlayList or one with a format from makePlayList, and fillTrack adds solid
 * colours when a timeline is needed. The tests on PlayListMedia make real clips with ffmpeg and
 * compare the list's answers with what ffprobe reads from the same files. Within a test the steps
 * share one list, so many checks depend on the state left by the steps before them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/entries/entry_video.h"
#include "engine/import/media_probe.h"
#include "engine/render/renderinfo/listeners.h"
#include "playlist_test_util.h"
#include "testsupport/testsupport.h"

namespace {

TEST(PlayList, NewListDefaults) {
    TestPlayList p;
    // The outputs start away from the expected defaults, so the first check of each one fails if
    // its getter wrote nothing.
    uint32_t frames = 9;
    int32_t count = 9, index = 9;
    double in = -1, out = -1, r = -1, g = -1, b = -1, a = -1, aspect = 0;
    bool conform = true;
    EXPECT_TRUE(p.IsValid());
    EXPECT_EQ(0u, p.GetNumPlayableFrames(&frames));
    EXPECT_EQ(0u, frames);
    p.GetNormalizedPointIn(&in);
    p.GetNormalizedPointOut(&out);
    EXPECT_EQ(0.0, in);
    EXPECT_EQ(1.0, out);
    p.GetFrameIndexPlayheadLocation(&frames);
    EXPECT_EQ(0u, frames);
    p.GetNormalizedBackgroundColor(&r, &g, &b, &a);
    EXPECT_EQ((std::vector<double>{0, 0, 0, 1}), (std::vector<double>{r, g, b, a}));
    p.GetPixelAspectRatio(&aspect);
    EXPECT_EQ(1.0, aspect);
    EXPECT_EQ(0u, p.GetTemplateLockState());
    p.GetOpticallyFlowConform(&conform);
    EXPECT_FALSE(conform);
    // With no tracks there is no last index to give, so this answers not available, while the
    // track count succeeds with 0.
    EXPECT_EQ(kPlayListNotAvailable, p.GetLastVisualTrackIndex(&index));
    EXPECT_EQ(0u, p.GetNumVisualTracks(&count));
    EXPECT_EQ(0, count);
    // Even frame 0 is refused here, because an empty list has no frame for the in point to stand
    // on.
    EXPECT_EQ(kPlayListBadArgument, p.SetFrameIndexPointIn(0));
    EXPECT_EQ(kPlayListBadArgument, p.GetFrameDimensions(nullptr, nullptr));
    // What the clipboard holds is a play list through its two interfaces.
    TRMediaPlayerSerializable* stored = &p;
    // The cast crosses from one base to another at run time. The static_cast below then adjusts
    // the pointer back to the play list, and a failed cast would give null, so equality with &p
    // proves both names reach the same object.
    auto* clip = dynamic_cast<TRMediaPlayerClipboardRepresentationPlayList*>(stored);
    EXPECT_EQ(&p, static_cast<TRMediaPlayerPlayList*>(clip));
    EXPECT_NE(nullptr, dynamic_cast<TRMediaPlayerClipboardRepresentation*>(stored));
}

TEST(PlayList, SetFormatOnlyOnce) {
    TestPlayList p;
    // The fourth and fifth arguments are the frame duration as a fraction of a second, 1001/30000
    // for 29.97 fps, so a zero numerator is refused. The refusal does not use up the one permitted
    // call: the valid format below still succeeds on this list.
    EXPECT_EQ(kPlayListBadArgument, TRMediaPlayerPlayList::setFormat(&p, 320, 180, 0, 30000, 0, 1.0));
    EXPECT_EQ(kPlayListBadArgument, TRMediaPlayerPlayList::setFormat(nullptr, 320, 180, 1, 25, 0, 1.0));
    EXPECT_EQ(0u, TRMediaPlayerPlayList::setFormat(&p, 320, 180, 1, 25, 0, 1.0));
    EXPECT_EQ(kPlayListFormatAlreadySet, TRMediaPlayerPlayList::setFormat(&p, 640, 360, 1, 25, 0, 1.0));
}

TEST(PlayList, PlayheadOverAHundredFrames) {
    auto p = makePlayList();
    fillTrack(p.get(), {100});
    // Each row sets a position, by fraction or by frame number, and reads it back both ways. The
    // expected fractions sit a quarter frame into the frame: (50 + 0.25) / 100 = 0.5025 and (1 +
    // 0.25) / 100 = 0.0125. Frame 0 is the exception: it reads back as 0, or as the small fraction
    // that was set, 0.004. Past the end the frame number is kept, 250 for instance, while the
    // fraction stops at 1.0.
    struct Case {
        bool normalised;
        double value;
        uint32_t status, frame;
        double normalisedOut;
    } cases[] = {
        {true, 0.5, 0, 50, 0.5025},   {true, 0.004, 0, 0, 0.004},  {false, 100, 0, 100, 1.0},
        {false, 250, 0, 250, 1.0},    {false, 0, 0, 0, 0.0},        {false, 1, 0, 1, 0.0125},
    };
    for (const Case& c : cases) {
        // One double field serves both setters, so the frame number is cast back to an integer.
        // The false argument keeps the move from notifying listeners.
        const uint32_t s = c.normalised ? p->SetNormalizedPlayheadLocation(c.value, false)
                                        : p->SetFrameIndexPlayheadLocation(uint32_t(c.value), false);
        uint32_t frame = 0;
        double x = -1;
        p->GetFrameIndexPlayheadLocation(&frame);
        p->GetNormalizedPlayheadLocation(&x);
        EXPECT_EQ(c.status, s) << c.value;
        EXPECT_EQ(c.frame, frame) << c.value;
        EXPECT_DOUBLE_EQ(c.normalisedOut, x) << c.value;
    }
    // A refused move must leave the playhead alone, so 0.0125 below is the position from the last
    // row of the table. Reordering the rows changes that value.
    EXPECT_EQ(kPlayListBadArgument, p->SetNormalizedPlayheadLocation(1.0000001, false));
    double x = -1;
    p->GetNormalizedPlayheadLocation(&x);
    EXPECT_DOUBLE_EQ(0.0125, x);

    EXPECT_EQ(0u, p->SetFrameIndexPointIn(25));
    // Points are frame indexes, so the last one in a list of 100 frames is 99 and 100 is refused.
    // The in point set just before survives the refusal.
    EXPECT_EQ(kPlayListBadArgument, p->SetFrameIndexPointOut(100));
    int32_t in = 0;
    p->GetFrameIndexPointIn(&in);
    EXPECT_EQ(25, in);
}

TEST(PlayList, BackgroundAlphaIsAlwaysOpaqueUntilClear) {
    TestPlayList p;
    double r, g, b, a;
    // An alpha of 0.5 is accepted but reads back as 1.0.
    EXPECT_EQ(0u, p.SetNormalizedBackgroundColor(0.2, 0.4, 0.6, 0.5));
    p.GetNormalizedBackgroundColor(&r, &g, &b, &a);
    EXPECT_EQ((std::vector<double>{0.2, 0.4, 0.6, 1.0}), (std::vector<double>{r, g, b, a}));
    // Alpha is still range checked although its value is not kept. NaN needs its own case because
    // it compares false with both ends of a range.
    EXPECT_EQ(kPlayListBadArgument, p.SetNormalizedBackgroundColor(0.2, 0.4, 0.6, 1.5));
    EXPECT_EQ(kPlayListBadArgument, p.SetNormalizedBackgroundColor(NAN, 0.4, 0.6, 1.0));
    p.Clear();
    p.GetNormalizedBackgroundColor(&r, &g, &b, &a);
    // A cleared list is not the same as a new one: its background alpha is 0, where a new list has
    // 1.
    EXPECT_EQ((std::vector<double>{0, 0, 0, 0}), (std::vector<double>{r, g, b, a}));
}

TEST(PlayList, FrameRateQueries) {
    auto p = makePlayList();
    double fps = 0, ms = 0;
    int32_t rounded = 0;
    EXPECT_EQ(0u, p->GetFramesPerSecond(&fps));
    EXPECT_DOUBLE_EQ(30000.0 / 1001.0, fps);
    EXPECT_NEAR(29.97002997, fps, 1e-8);
    EXPECT_EQ(0u, p->GetFrameDurationMilliseconds(&ms));
    // One frame lasts 1000 * 1001 / 30000 = 33.3667 ms, which is within the tolerance of 33.3666
    // and gives 33 as a whole number.
    EXPECT_NEAR(33.3666, ms, 1e-4);
    EXPECT_EQ(0u, p->GetRoundedFrameDurationMilliseconds(&rounded));
    EXPECT_EQ(33, rounded);

    // No format yet: no division by zero, outputs untouched.
    TestPlayList empty;
    fps = ms = -1;
    rounded = -1;
    EXPECT_EQ(kPlayListNotAvailable, empty.GetFramesPerSecond(&fps));
    EXPECT_EQ(kPlayListNotAvailable, empty.GetFrameDurationMilliseconds(&ms));
    EXPECT_EQ(kPlayListNotAvailable, empty.GetRoundedFrameDurationMilliseconds(&rounded));
    EXPECT_EQ(-1.0, fps);
    EXPECT_EQ(-1.0, ms);
    EXPECT_EQ(-1, rounded);
}

TEST(PlayList, ListenersAreCopiesRemovedByOwner) {
    auto p = makePlayList();
    fillTrack(p.get(), {100});
    int owner = 0;
    std::vector<double> heard;
    std::vector<uint32_t> frames;
    {
        GlobalCallerCallType_double_Procedure listener(&owner, [&](double x) { heard.push_back(x); });
        EXPECT_EQ(0u, p->AddNormalizedPlayheadLocationListener(&listener));
        // Adding the same listener twice is not merged: two copies are held and each one is
        // called, which is why every notification adds two values to heard.
        EXPECT_EQ(0u, p->AddNormalizedPlayheadLocationListener(&listener));
    }  // the play list keeps its own copies
    GlobalCallerCallType_uint32_t_Procedure frameListener(&owner, [&](uint32_t f) { frames.push_back(f); });
    p->AddFrameIndexPlayheadLocationListener(&frameListener);
    // Listeners get the position as stored, 0.5025 for frame 50, not the 0.5 that was passed in.
    p->SetNormalizedPlayheadLocation(0.5, true);
    EXPECT_EQ((std::vector<double>{0.5025, 0.5025}), heard);
    EXPECT_EQ((std::vector<uint32_t>{50}), frames);
    p->SetFrameIndexPlayheadLocation(10, false);
    EXPECT_EQ(2u, heard.size());

    int stranger = 0;
    // Removal matches on the owner pointer alone, so a listener built with a null procedure will
    // do as the key. This owner has nothing registered, and both copies go on being called.
    GlobalCallerCallType_double_Procedure other(&stranger, nullptr);
    p->RemoveNormalizedPlayheadLocationListener(&other);
    p->NotifyPlayheadLocationListeners();
    EXPECT_EQ(4u, heard.size());
    GlobalCallerCallType_double_Procedure same(&owner, nullptr);
    // One removal takes out both copies held for this owner, so heard stays at 4 from here on.
    EXPECT_EQ(0u, p->RemoveNormalizedPlayheadLocationListener(&same));
    EXPECT_EQ(kPlayListBadArgument, p->RemoveNormalizedPlayheadLocationListener(nullptr));
    p->NotifyPlayheadLocationListeners();
    EXPECT_EQ(4u, heard.size());
    // The frame listener has the same owner but is kept in a separate list, so it outlives the
    // removal. Its three calls are the one move made with true and the two explicit notifications.
    EXPECT_EQ(3u, frames.size());
}

TEST(PlayList, TemplateLockStateNotifiesOnlyTheRise) {
    TestPlayList p;
    int owner = 0, calls = 0;
    GlobalCallerCallTypeProcedure changed(&owner, [&] { ++calls; });
    p.AddPlayListChangedListener(&changed);
    p.SetTemplateLockState(1);
    EXPECT_EQ(1, calls);
    EXPECT_TRUE(p.IsModified());
    EXPECT_TRUE(p.IsTemplateLocked());
    // With the modified flag already up, going on to state 2 and then 0 calls no listener. State 2
    // also does not count as locked, so the lock test is not simply a check for non-zero.
    p.SetTemplateLockState(2);
    EXPECT_EQ(1, calls);
    EXPECT_FALSE(p.IsTemplateLocked());
    p.SetTemplateLockState(0);
    EXPECT_EQ(1, calls);

    // A clear from inside the notification lands after it.
    p.SetModified(false);
    TestPlayList q;
    GlobalCallerCallTypeProcedure clearing(&owner, [&] { q.SetModified(false); });
    q.AddPlayListChangedListener(&clearing);
    // The flag goes up before the listeners run. Were it stored after them, it would overwrite the
    // clear made by the listener and the list would end up modified.
    q.SetModified(true);
    EXPECT_FALSE(q.IsModified());
    // Suppression holds back the flag itself and not just the calls, so raising it now leaves the
    // list unmodified.
    q.SetModifiedNotificationsSuppressed(true);
    q.SetModified(true);
    EXPECT_FALSE(q.IsModified());
    // While suppressed a clear does nothing either: the flag an asset-editing
    // list raised stays for its owner.
    p.SetModified(true);
    p.SetModifiedNotificationsSuppressed(true);
    p.SetModified(false);
    EXPECT_TRUE(p.IsModified());
    p.SetModifiedNotificationsSuppressed(false);
    p.SetModified(false);
    EXPECT_FALSE(p.IsModified());
}

TEST(PlayList, Callbacks) {
    TestPlayList p;
    std::string seen;
    int data = 0;
    EXPECT_EQ(kPlayListNotAvailable, p.InvokeSourceNotFoundCallback("a.mp4", &data));
    GlobalCallerSourceNotFoundCallback notFound([&](const std::string& path, void* d) {
        seen = path;
        *static_cast<int*>(d) = 7;
    });
    p.SetSourceNotFoundCallback(&notFound);
    // A null data pointer is refused before the callback runs, which matters here because the
    // lambda writes through it.
    EXPECT_EQ(kPlayListBadArgument, p.InvokeSourceNotFoundCallback("a.mp4", nullptr));
    EXPECT_EQ(0u, p.InvokeSourceNotFoundCallback("a.mp4", &data));
    EXPECT_EQ("a.mp4", seen);
    EXPECT_EQ(7, data);

    GlobalCallerSourceRelinkCallback relink(
        [](const std::string& path, const std::string& guid, std::string* newPath, void*) {
            *newPath = "/new/" + path + "#" + guid;
        });
    std::string result;
    // The two callbacks have separate slots: the one for sources not found is set by now, yet a
    // relink still answers not available.
    EXPECT_EQ(kPlayListNotAvailable, p.InvokeSourceRelinkCallback("b.mp4", "G", &result, &data));
    p.SetSourceRelinkCallback(&relink);
    EXPECT_EQ(0u, p.InvokeSourceRelinkCallback("b.mp4", "G", &result, &data));
    EXPECT_EQ("/new/b.mp4#G", result);
    p.ClearSourceRelinkCallback();
    EXPECT_EQ(kPlayListNotAvailable, p.InvokeSourceRelinkCallback("b.mp4", "G", &result, &data));
}

// A list left not valid by a refused read answers 1 to every removal, as
// to every other operation.
TEST(PlayList, RemovalsAnswerNotValidAfterAFailedRead) {
    TestPlayList p;
    int owner = 0;
    GlobalCallerCallTypeProcedure changed(&owner, [] {});
    // Registered while the list is still valid, so the removal below has a listener to act on and
    // its refusal comes from the list's state.
    p.AddPlayListChangedListener(&changed);
    makeNotValid(&p);
    ASSERT_FALSE(p.IsValid());
    EXPECT_EQ(kPlayListNotValid, p.RemoveAllNormalizedPlayheadLocationListeners());
    EXPECT_EQ(kPlayListNotValid, p.RemoveAllFrameIndexPlayheadLocationListeners());
    EXPECT_EQ(kPlayListNotValid, p.RemoveAllPlayListChangedListeners());
    EXPECT_EQ(kPlayListNotValid, p.ClearSourceNotFoundCallback());
    EXPECT_EQ(kPlayListNotValid, p.ClearSourceRelinkCallback());
}

// The names are written out in full so that a changed tag fails here. The first is also the class
// name that makeNotValid gives its node to get past the class check.
TEST(PlayList, ClassTags) {
    EXPECT_EQ("TRMediaPlayerPlayList", PlayListClassTag());
    EXPECT_EQ("TRMediaPlayerPlayListStandard", StandardPlayListClassTag());
    EXPECT_EQ("TRMediaPlayerPlayListStoryboard", StoryboardPlayListClassTag());
    EXPECT_EQ("TRMediaPlayerPlayListAssetEditingStoryboardSourceVisualVideoSourceBin", VisualVideoSourceBinClassTag());
}

// Fixture for tests that need real media. Skipping in SetUp keeps the test body from running, and
// the entry media services must be installed before any entry is created from a file. Each test
// gets a new fixture object and so its own directory.
class PlayListMedia : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe")) {
            kztest::reportMissingTool("ffmpeg");
            GTEST_SKIP() << "ffmpeg missing";
        }
        installEntryMediaServices();
    }
    // One second of testsrc and sine at 320x180.
    std::string clip(const std::string& name, const std::string& rate) {
        const std::string path = dir.file(name);
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=320x180:rate=" + rate + ":d=1", "-f",
             "lavfi", "-i", "sine=d=1", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
             "aac", "-shortest", path});
        // ASSERT_EQ can only be used in functions that return void, so a failed ffmpeg run is
        // recorded here and the path is returned all the same.
        EXPECT_EQ(0, r.exitCode) << r.output;
        return path;
    }
    // Returns one value of the first video stream as bare text. The output format drops section
    // wrappers and key names, and the trailing line breaks are stripped so the result can be
    // compared directly. Counting frames makes ffprobe decode the stream, which nb_read_frames
    // depends on.
    static std::string probe(const std::string& path, const std::string& entry) {
        std::string out = kztest::runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                              "-show_entries", "stream=" + entry, "-of", "default=nw=1:nk=1", path})
                              .output;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        return out;
    }
    kztest::TempDir dir;
};

TEST_F(PlayListMedia, VisualSourcesInRangeMatchTheFiles) {
    auto p = makePlayList();
    // The first clip runs at the list's own rate and the second at twice that, so the second one
    // tests the conversion to timeline frames.
    const std::vector<std::string> paths = {clip("a.mp4", "30000/1001"), clip("b.mp4", "60000/1001")};
    for (uint32_t i = 0; i < paths.size(); ++i) {
        auto video = TRMediaPlayerPlayListEntryVisualVideo::create(paths[i]);
        ASSERT_NE(nullptr, video) << paths[i];
        // Passing true lays the track out with each insert, so the placements read below need no
        // separate layout call.
        ASSERT_EQ(0u, p->InsertVisualEntry(video.get(), 0, i, true, nullptr));
    }
    std::vector<PlayListSourceRecord> sources;
    uint32_t total = 0;
    ASSERT_EQ(0u, p->GetNumPlayableFrames(&total));
    ASSERT_EQ(0u, p->GetVisualSourcesInRange(0, int32_t(total), &sources));
    ASSERT_EQ(2u, sources.size());
    for (uint32_t i = 0; i < paths.size(); ++i) {
        const PlayListSourceRecord& s = sources[i];
        EXPECT_EQ(paths[i], s.path);
        const std::string tag = probe(paths[i], "codec_tag_string");
        // The code packs four characters with the first in the highest byte: 0x61766331 unpacks to
        // "avc1". The closing zero makes the array a string that can be compared with the tag.
        const char code[5] = {char(s.code >> 24), char(s.code >> 16), char(s.code >> 8), char(s.code), 0};
        EXPECT_EQ(tag, code);
        EXPECT_TRUE(s.hasGuid);
        // Each clip's stretch of the timeline is its source time at 29.97.
        const double frames = std::stod(probe(paths[i], "nb_read_frames"));
        const std::string rate = probe(paths[i], "r_frame_rate");
        const double fps = std::stod(rate.substr(0, rate.find('/'))) / std::stod(rate.substr(rate.find('/') + 1));
        uint32_t start = 0, length = 0;
        p->GetVisualEntryPlacement(0, i, &start, &length, true);
        // Sixty frames at 60000/1001 come to 60 / 59.94 * 29.97 = 30 timeline frames, and a part
        // frame counts as a whole one. Subtracting 1e-9 keeps a rounding error just above 30 from
        // becoming 31. The product is a double before kScale and kRate come in, so their ratio is
        // not cut down to 29.
        EXPECT_EQ(uint32_t(std::ceil(frames / fps * kScale / kRate - 1e-9)), length) << paths[i];
    }
    // A range inside the second clip names only it.
    uint32_t secondStart = 0, secondLength = 0;
    p->GetVisualEntryPlacement(0, 1, &secondStart, &secondLength, true);
    // The arguments are a first frame and a count. The vector still holds the two records from the
    // earlier call, so a size of 1 also shows that it is replaced and not added to.
    ASSERT_EQ(0u, p->GetVisualSourcesInRange(secondStart + 1, 2, &sources));
    ASSERT_EQ(1u, sources.size());
    EXPECT_EQ(paths[1], sources[0].path);
    std::set<TRMediaPlayerGUID> guids;
    ASSERT_EQ(0u, p->GetVisualSourceGUIDsInRange(0, int32_t(total), &guids));
    // A set merges equal values, so two members mean the clips have different GUIDs.
    EXPECT_EQ(2u, guids.size());
}

TEST_F(PlayListMedia, LockTemplateRestrictsAndStripsFolders) {
    // On a POSIX file system backslashes are ordinary characters, so this is a single directory
    // name. The full path then has both kinds of separator, and cutting at the last backslash
    // would leave "a/b.mp4" instead of "b.mp4".
    const std::string folder = dir.file("D:\\cams\\a");
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", folder}).exitCode);
    std::string path = clip("b.mp4", "30000/1001");
    const std::string nested = folder + "/b.mp4";
    ASSERT_EQ(0, kztest::runCommand({"mv", path, nested}).exitCode);
    auto video = TRMediaPlayerPlayListEntryVisualVideo::create(nested);
    ASSERT_NE(nullptr, video);

    auto p = makePlayList();
    // These receive the list's entries from the inserts, and the checks after the lock read
    // through them. They cover a clip given no restriction here, a colour marked as required on
    // the same track, and a colour on the second track.
    TRMediaPlayerPlayListEntryVisual *v0 = nullptr, *c0 = nullptr, *v1 = nullptr;
    auto required = colour(30);
    required->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired);
    p->InsertVisualEntry(video.get(), 0, 0, false, &v0);
    p->InsertVisualEntry(required.get(), 0, 1, false, &c0);
    auto restricted = colour(30);
    restricted->setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementOptional);
    p->InsertVisualEntry(restricted.get(), 1, 0, false, &v1);
    // The inserts passed false and left the layout undone, so it is brought up to date once for
    // all three.
    p->UpdateTrackLayout(0, uint32_t(-1), true);

    EXPECT_EQ(0u, p->LockTemplate(0, 0));
    int32_t r = -1;
    v0->getTemplateRestriction(&r);
    EXPECT_EQ(4, r);
    c0->getTemplateRestriction(&r);
    EXPECT_EQ(2, r);  // a restriction already set stays
    v1->getTemplateRestriction(&r);
    EXPECT_EQ(0, r);
    std::string leaf;
    // The downcast is valid because v0 came from inserting a video entry. The lock has changed the
    // path held by the entry itself, which now gives only the file name.
    static_cast<TRMediaPlayerPlayListEntryVisualVideo*>(v0)->getFilePath(&leaf);
    EXPECT_EQ("b.mp4", leaf);
    EXPECT_EQ(1u, p->GetTemplateLockState());
    // Locking this way leaves the list unmodified, whereas SetTemplateLockState(1) on a new list
    // raises the flag.
    EXPECT_FALSE(p->IsModified());
}

}  // namespace
