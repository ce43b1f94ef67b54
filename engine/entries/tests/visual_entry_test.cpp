/*
 * Exercises the behaviour shared by visual play-list entries: fitting, fading, picture caching,
 * timing, and reading and writing of nodes. Most tests drive a small counting entry whose picture
 * is drawn through the base class, so the number of drawings shows when a picture was reused.
 * Replaced allocation operators feed two global counters, one read around a steady-state loop and
 * one armed to make a chosen allocation fail. Entries that were read but are not valid come from
 * one helper, and a fixture writes an entry to a node which the tests alter and read back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/importer_user_data.h"
#include "engine/render/image/image.h"
#include "entries_test_util.h"
#include "testsupport/testsupport.h"

// Every allocation of this test program is counted, so that a test can show
// that a path allocates nothing. A test can also make the n-th allocation
// that tolerates failure (the nothrow form) fail.
namespace {
// Grows by one for each request that reaches malloc, whether malloc succeeds or not. A failure
// forced through g_nothrowFailsIn is not counted, because it returns before that point.
std::atomic<long> g_allocations{0};
// A countdown with 0 meaning off. Set to 3, it lets two nothrow allocations through, fails the
// third and is then back at 0, so later ones succeed again.
std::atomic<long> g_nothrowFailsIn{0};

void* nothrowAllocation(std::size_t size) noexcept;
}  // namespace

namespace {
// Returns null on failure, and the callers decide whether that becomes an exception.
void* countedAllocation(std::size_t size) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which the callers would take for exhausted memory, so a request
    // for zero bytes asks for one.
    return std::malloc(size ? size : 1);
}
}  // namespace

// The throwing form may not return null, so a failed malloc becomes bad_alloc. It does not touch
// the countdown, so a test that arms n = 1 hits the first nothrow request however many ordinary
// ones come before it.
void* operator new(std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* p = countedAllocation(size)) return p;
    throw std::bad_alloc();
}
namespace {
void* nothrowAllocation(std::size_t size) noexcept {
    // fetch_sub gives the value before the subtraction, so the request that finds 1 is the one
    // that fails. The test for a value above 0 comes first so that the counter rests at 0 instead
    // of running into negative numbers.
    if (g_nothrowFailsIn.load() > 0 && g_nothrowFailsIn.fetch_sub(1) == 1) return nullptr;
    return countedAllocation(size);
}
}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return nothrowAllocation(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return nothrowAllocation(size); }
// Memory from the operators above comes from malloc, so the plain, array, sized and nothrow forms
// of delete must all end in free. A form left to the standard library could hand such a block to a
// different allocator.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using Visual = TRMediaPlayerPlayListEntryVisual;

// A visual kind whose picture is a grey fill; it counts its drawings and
// can be told to fail them.
class CountingVisual : public TRMediaPlayerPlayListEntryVisualVariableLengthSource {
public:
    // A frame lasts rate / scale seconds, so the defaults give 300 frames of 1/30 s, which is 10
    // s. With 1001 and 30000 the same 300 frames last 10.01 s.
    explicit CountingVisual(uint32_t frames = 300, uint32_t rate = 1, uint32_t scale = 30) {
        setFrameRate(rate, scale);
        setNumFrames(frames);
    }
    // Copies the drawing count and the failure switch along with the base, so a copy does not
    // start counting from 0.
    CountingVisual(const CountingVisual&) = default;
    // Claims the title kind although the class is not the title class. FamilyOperations relies on
    // this mismatch to see cloning and assignment refuse it.
    int32_t getEntryType() const override { return kTitle; }
    TRStatus fillEntryInfo(uint32_t w, uint32_t h, uint32_t format, uint32_t depth, uint32_t alpha, bool want,
                           PlayListEntryInfo* info) override {
        // Goes through the base class helper, which calls drawImage below only when it needs a new
        // picture. The tests on draws measure that decision.
        return fillEntryInfoWithImage(w, h, format, depth, alpha, want, {kTitle, "counting", 1, true}, info);
    }
    TRStatus drawImage(uint32_t w, uint32_t h, uint32_t format, uint32_t depth, uint32_t alpha,
                       TRMediaPlayerImage* image, bool) override {
        // Counted before the failure switch is looked at, so a failed attempt counts as a drawing
        // too.
        ++draws;
        if (failDrawing) return kTRFailed;
        if (TRStatus s = image->allocate(w, h, format, depth, alpha, 1.0, 1.0); s != kTROk) return s;
        return image->fill(0.5, 0.5, 0.5, 1.0);
    }
    int draws = 0;
    bool failDrawing = false;
};

TEST(VisualEntry, FitTransform) {
    // The larger of the two ratios for a 1080x1920 picture in a 1920x1080 frame: 1920 / 1080
    // across against 1080 / 1920 = 0.5625 down. Letter-boxing takes the smaller, so the picture is
    // 607.5 wide and starts at (1920 - 607.5) / 2 = 656.25. Filling takes the larger, so the
    // picture is about 3413.3 high and its vertical offset is negative, about -1166.7. Stretching
    // uses each ratio on its own axis.
    const double third = 1920.0 / 1080;
    const struct {
        int32_t fit;
        uint32_t sw, sh, fw, fh;
        TRStatus status;
        double sx, sy, ox, oy;
    } cases[] = {
        {autoFitFillAndCenterCrop, 1920, 1080, 1920, 1080, kTROk, 1, 1, 0, 0},
        {autoFitLetterOrPillarBox, 1280, 720, 1920, 1080, kTROk, 1.5, 1.5, 0, 0},
        {autoFitLetterOrPillarBox, 1080, 1920, 1920, 1080, kTROk, 0.5625, 0.5625, 656.25, 0},
        {autoFitFillAndCenterCrop, 1080, 1920, 1920, 1080, kTROk, third, third, 0, (1080 - 1920 * third) / 2},
        {autoFitAnamorphicStretch, 1080, 1920, 1920, 1080, kTROk, third, 0.5625, 0, 0},
        {autoFitNone, 1080, 1920, 1920, 1080, kTROk, 1, 1, 0, 0},
        {4, 1080, 1920, 1920, 1080, kTRNotAllowed, 9, 9, 9, 9},
        {4, 1920, 1080, 1920, 1080, kTROk, 1, 1, 0, 0},  // equal sizes need no fit
        {autoFitNone, 0, 1080, 1920, 1080, kTRBadArgument, 9, 9, 9, 9},
    };
    for (const auto& c : cases) {
        // The outputs start at 9, and the refused cases expect 9 back, which shows that a failed
        // call leaves them untouched.
        double sx = 9, sy = 9, ox = 9, oy = 9;
        EXPECT_EQ(c.status, Visual::computeFitTransform(c.fit, c.sw, c.sh, c.fw, c.fh, &sx, &sy, &ox, &oy))
            << c.fit << " " << c.sw << "x" << c.sh;
        EXPECT_DOUBLE_EQ(c.sx, sx);
        EXPECT_DOUBLE_EQ(c.sy, sy);
        EXPECT_DOUBLE_EQ(c.ox, ox);
        EXPECT_DOUBLE_EQ(c.oy, oy);
    }
    double s = 0, o1 = 0, o2 = 0;
    EXPECT_EQ(kTRBadArgument, Visual::computeFitTransform(1, 1080, 1920, 1920, 1080, nullptr, &s, &o1, &o2));
}

// A portrait picture letter-boxed into a landscape frame lands where
// ffmpeg's scale-and-pad places it.
TEST(VisualEntry, FitMatchesFfmpegPadding) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string out = dir.file("frame.gray");
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=white:s=1080x1920", "-frames:v", "1", "-vf",
         "scale=1920:1080:force_original_aspect_ratio=decrease,pad=1920:1080:(ow-iw)/2:(oh-ih)/2", "-pix_fmt", "gray",
         "-f", "rawvideo", out});
    ASSERT_EQ(0, r.exitCode) << r.output;
    const std::string pixels = kztest::readFile(out);
    ASSERT_EQ(size_t(1920 * 1080), pixels.size());
    // The picture fills the full height, so the middle row is enough to find both side bars.
    const std::string row = pixels.substr(540 * 1920, 1920);
    // The cast matters where char is signed: a white byte of 255 would otherwise read as -1 and
    // count as black.
    auto white = [](char c) { return uint8_t(c) > 128; };
    const size_t first = size_t(std::find_if(row.begin(), row.end(), white) - row.begin());
    // The base of a reverse iterator points one past the element found, so 1 is taken off to get
    // the index of the last white pixel.
    const size_t last = size_t(std::find_if(row.rbegin(), row.rend(), white).base() - row.begin()) - 1;
    double sx = 0, sy = 0, ox = 0, oy = 0;
    ASSERT_EQ(kTROk, Visual::computeFitTransform(autoFitLetterOrPillarBox, 1080, 1920, 1920, 1080, &sx, &sy, &ox, &oy));
    EXPECT_EQ(size_t(ox), first);
    // The computed right edge is 656.25 + 607.5 = 1263.75, while ffmpeg can only place whole
    // pixels, hence the tolerance of one pixel.
    EXPECT_NEAR(ox + 1080 * sx, double(last + 1), 1.0);
}

TEST(VisualEntry, FadeOpacity) {
    CountingVisual ten(300);  // 10 s at 30 frames a second
    ten.setFadeDurations(2, 3);
    // Fades of 2 s in and 3 s out on 10 s: position 0.1 is 1 s into the fade-in, giving 1/2, and
    // 0.85 leaves 1.5 s of the fade-out, also 1/2. At 0.5 neither fade is active.
    const struct { double position, factor; } cases[] = {{0.1, 0.5}, {0.5, 1.0}, {0.85, 0.5}, {0.0, 0.0}, {1.0, 0.0}};
    for (const auto& c : cases) {
        double f = -1;
        ASSERT_EQ(kTROk, ten.computeFadeOpacity(1, 30, c.position, &f));
        EXPECT_NEAR(c.factor, f, 1e-12) << c.position;
    }
    CountingVisual four(120);
    // Two 3 s fades overlap in a 4 s entry. At the middle, 2 s from both ends, each gives 2/3, and
    // so does the result: overlapping fades are not multiplied, which would give 4/9.
    four.setFadeDurations(3, 3);
    double f = -1;
    ASSERT_EQ(kTROk, four.computeFadeOpacity(1, 30, 0.5, &f));
    EXPECT_NEAR(2.0 / 3, f, 1e-12);
    CountingVisual none(120);
    f = 7;
    // Without fade durations there is no factor to give: the call fails and leaves the 7 in place,
    // so a caller must look at the status before using the output.
    EXPECT_EQ(kTRFailed, none.computeFadeOpacity(1, 30, 0.5, &f));
    EXPECT_EQ(7, f);
}

TEST(VisualEntry, OnePictureDrawnPerChange) {
    CountingVisual e;
    PlayListEntryInfo info;
    ASSERT_EQ(kTROk, e.fillEntryInfo(64, 32, 6, 8, 1, true, &info));
    ASSERT_NE(nullptr, info.thumbnail);
    EXPECT_EQ(1, e.draws);
    EXPECT_FALSE(e.isImageStale());
    ASSERT_EQ(kTROk, e.recycleImage(&info));
    EXPECT_EQ(nullptr, info.thumbnail);
    ASSERT_EQ(kTROk, e.fillEntryInfo(64, 32, 6, 8, 1, true, &info));
    EXPECT_EQ(1, e.draws);  // unchanged: handed over again
    e.recycleImage(&info);
    ASSERT_EQ(kTROk, e.fillEntryInfo(32, 32, 6, 8, 1, true, &info));
    EXPECT_EQ(2, e.draws);  // another size
    e.recycleImage(&info);
    e.setSpeedMultiplier(2.0);  // a change of timing marks the picture stale
    EXPECT_TRUE(e.isImageStale());
    ASSERT_EQ(kTROk, e.fillEntryInfo(32, 32, 6, 8, 1, true, &info));
    EXPECT_EQ(3, e.draws);
    ASSERT_EQ(kTROk, e.fillEntryInfo(32, 32, 6, 8, 1, false, &info));
    EXPECT_EQ(nullptr, info.thumbnail);  // not asked for; the one handed out was dropped with the reset

    // Steady state: handing the picture out and back allocates nothing.
    e.fillEntryInfo(32, 32, 6, 8, 1, true, &info);
    e.recycleImage(&info);
    // Statuses are collected in a stack array and checked after the second reading, because an
    // expectation inside the loop could allocate and spoil the count.
    TRStatus statuses[200];
    const long before = g_allocations.load();
    for (int i = 0; i < 100; ++i) {
        statuses[2 * i] = e.fillEntryInfo(32, 32, 6, 8, 1, true, &info);
        statuses[2 * i + 1] = e.recycleImage(&info);
    }
    const long after = g_allocations.load();
    EXPECT_EQ(before, after);
    for (TRStatus s : statuses) EXPECT_EQ(kTROk, s);
    EXPECT_EQ(4, e.draws);
}

TEST(VisualEntry, FailedDrawingStopsFurtherAttempts) {
    CountingVisual e;
    e.failDrawing = true;
    PlayListEntryInfo info;
    // A drawing failure does not fail the whole call: the info is filled with status OK and no
    // thumbnail, so callers have to test the pointer.
    ASSERT_EQ(kTROk, e.fillEntryInfo(16, 16, 6, 8, 1, true, &info));
    EXPECT_TRUE(e.isImageFailed());
    EXPECT_EQ(nullptr, info.thumbnail);
    e.failDrawing = false;
    // Marking the picture stale does not lift the failed state. Drawing would work now, yet the
    // count stays at 1, and prepareImage, asked directly, reports the failure.
    e.setImageStale(true);
    ASSERT_EQ(kTROk, e.fillEntryInfo(16, 16, 6, 8, 1, true, &info));
    EXPECT_EQ(1, e.draws);
    EXPECT_EQ(kTRFailed, e.prepareImage(16, 16, 6, 8, 1, true));
}

TEST(VisualEntry, TemplateKeepsPicture) {
    CountingVisual e;
    // Cleared first, so that the check after the refused call shows an unchanged flag. The
    // restriction blocks only setting the flag; clearing it is still accepted.
    ASSERT_EQ(kTROk, e.setImageStale(false));
    e.setTemplateRestriction(TRMediaPlayerPlayListEntry::kReplacementRequired);
    EXPECT_EQ(kTRNotAllowed, e.setImageStale(true));
    EXPECT_FALSE(e.isImageStale());
    EXPECT_EQ(kTROk, e.setImageStale(false));
}

TEST(VisualEntry, CopyHoldsItsOwnPixels) {
    CountingVisual e;
    e.setOrigin(3, 4);
    TRMediaPlayerPlayListEntryTransitionVisualDissolve dissolve;
    dissolve.setDurationSeconds(1);
    ASSERT_EQ(kTROk, e.setTransition(&dissolve));
    PlayListEntryInfo info;
    e.fillEntryInfo(8, 8, 6, 8, 1, true, &info);
    e.recycleImage(&info);
    CountingVisual copy(e);
    // The copy starts stale although its source holds a finished picture, so it draws its own
    // pixels on first use. The transition is duplicated as well, so neither entry depends on the
    // other's lifetime.
    EXPECT_TRUE(copy.isImageStale());
    EXPECT_TRUE(copy.hasTransition());
    EXPECT_NE(e.getTransition(), copy.getTransition());
    double x = 0, y = 0;
    copy.getOrigin(&x, &y);
    EXPECT_EQ(3, x);
    PlayListEntryInfo a, b;
    e.fillEntryInfo(8, 8, 6, 8, 1, true, &a);
    copy.fillEntryInfo(8, 8, 6, 8, 1, true, &b);
    ASSERT_NE(nullptr, a.thumbnail);
    ASSERT_NE(nullptr, b.thumbnail);
    EXPECT_NE(a.thumbnail->getPixelData(), b.thumbnail->getPixelData());
    // Four bytes a pixel make 256 bytes: equal content at different addresses.
    EXPECT_EQ(0, std::memcmp(a.thumbnail->getPixelData(), b.thumbnail->getPixelData(), 8 * 8 * 4));
}

TEST(VisualEntry, TimeMappingOnOwnBase) {
    CountingVisual e(300, 1001, 30000);
    double seconds = 0;
    // Equal in and out points still span one frame, not zero. From 0 to 0.5 the span is 150
    // frames, or 5.005 s.
    ASSERT_EQ(kTROk, e.getDurationSeconds(1001, 30000, 0.3, 0.3, &seconds));
    EXPECT_DOUBLE_EQ(1001.0 / 30000, seconds);
    ASSERT_EQ(kTROk, e.getDurationSeconds(1001, 30000, 0, 0.5, &seconds));
    EXPECT_DOUBLE_EQ(150 * 1001.0 / 30000, seconds);
    std::string text;
    EXPECT_EQ(kTRBadArgument, e.getDurationTimecode(0, &text));
    EXPECT_EQ(kTRBadArgument, e.getPointOutTimecode(5, &text));
    ASSERT_EQ(kTROk, e.getSourceDurationTimecode(1, &text));
    // The timecode counts 30 frames to a second, so 300 frames read as ten seconds although they
    // last 10.01 s.
    EXPECT_EQ("00:00:10:00", text);
    uint32_t frame = 0;
    EXPECT_EQ(kTRBadArgument, e.getPositionOfSourceFrame(1001, 30000, 300, nullptr));
    // Frame 100 on a base of 1001/60000 s falls at the same moment as source frame 50 on the
    // entry's base of 1001/30000 s.
    ASSERT_EQ(kTROk, e.getSourceFrame(1001, 60000, 100, &frame));  // twice the rate: half the frames
    EXPECT_EQ(50u, frame);
    uint32_t count = 0;
    e.getSourceFrameCountInRange(&count);
    EXPECT_EQ(300u, count);

    // A variable-length source plays at its own speed.
    EXPECT_EQ(kTRNotAllowed, e.insertSpeedNodeAfter(0));
    EXPECT_EQ(kTRNotAllowed, e.setSpeedNode(0, 0, 2));
    uint32_t nodes = 0;
    e.getSpeedNodeCount(&nodes);
    EXPECT_EQ(1u, nodes);

    // Its timing goes to a silent audio partner.
    auto partner = TRMediaPlayerPlayListEntryAudibleSilence::create(1, 48000);
    e.setPointIn(0.25);
    ASSERT_EQ(kTROk, e.copyTimingTo(partner.get()));
    uint32_t samples = 0;
    partner->getSampleCount(&samples);
    // The partner gets the whole source length, 10.01 s x 48000 = 480480 samples, not the part
    // after the point in. The point in travels separately as the fraction 0.25.
    EXPECT_EQ(480480u, samples);
    double in = 0;
    partner->getPointIn(&in);
    EXPECT_EQ(0.25, in);
    EXPECT_EQ(kTRBadArgument, e.copyTimingTo(nullptr));
}

// Visual nodes by hand, from a written entry.
class VisualNodes : public ::testing::Test {
protected:
    // Also called in the middle of tests to get a fresh node after one has been altered.
    void SetUp() override {
        entry.setPointOut(0.5);
        entry.setCardinalRotation(rotationNinetyDegrees);
        node = treeOf(entry);
    }
    std::unique_ptr<CountingVisual> read() {
        // Built with one frame on a 1/1 base, unlike the written entry, so matching values
        // afterwards must come from the node. deserialize answers OK even for a node it cannot
        // accept; the tests learn the outcome from isValid.
        auto back = std::make_unique<CountingVisual>(1, 1, 1);
        EXPECT_EQ(kTROk, back->deserialize(node.get()));
        return back;
    }
    void addTransition(std::unique_ptr<TRMediaPlayerSerializedObject> transition) {
        TRSerializedProperties kids, copies;
        node->getProperties(&kids);
        // The existing children are cloned, so the new map does not share pointers with the node
        // it is about to replace. Each pointer is released from its unique_ptr, so nothing here
        // frees it.
        for (const auto& k : kids) copies[k.first] = cloneTree(*k.second).release();
        copies["Transition"] = transition.release();
        node->setProperties(&copies);
    }
    CountingVisual entry{300, 1001, 30000};
    std::unique_ptr<TRMediaPlayerSerializedObject> node;
};

TEST_F(VisualNodes, VersionsAndKeys) {
    auto back = read();
    ASSERT_TRUE(back->isValid());
    int32_t rotation = 0;
    back->getCardinalRotation(&rotation);
    EXPECT_EQ(1, rotation);
    // Writing the entry read back gives the same tree, so nothing in the node was lost in reading.
    EXPECT_TRUE(sameTree(*node, *treeOf(*back)));

    // A missing starting timecode is tolerated, while a missing stream count makes the entry not
    // valid.
    removeChild(node.get(), "StartingTimeCode");
    EXPECT_TRUE(read()->isValid());
    removeChild(node.get(), "NumStreams");
    EXPECT_FALSE(read()->isValid());
    // Restores the removed keys; otherwise the next check would fail for the missing count and
    // prove nothing about the version.
    SetUp();
    node->setVersion(3);
    EXPECT_FALSE(read()->isValid());
}

TEST_F(VisualNodes, OlderTimingTransition) {
    // A dissolve in the older form that began halfway into the front entry:
    // twice the rest of the section, 0.5 x 300 frames at 29.97.
    auto base = std::make_unique<TRMediaPlayerSerializedObject>();
    TRSerializedIndexMap numbered;
    numbered[1025] = TRMediaPlayerSerializedObject::create();
    numbered[1025]->setDouble(0.5);
    numbered[1026] = TRMediaPlayerSerializedObject::create();
    numbered[1026]->setDouble(0.5);
    base->setEnumIndexMap(&numbered);
    base->setClassName("TRMediaPlayerPlayListEntryTransition");
    auto older = std::make_unique<TRMediaPlayerSerializedObject>();
    TRSerializedProperties kids;
    kids["BaseClass"] = base.release();
    older->setProperties(&kids);
    older->setClassName(TRMediaPlayerPlayListEntryTransitionVisualDissolve::getClassName());
    // The version, together with the numbered values in the base node, marks the older form, whose
    // duration has to be worked out from the entry it belongs to.
    older->setVersion(1);
    addTransition(std::move(older));
    auto back = read();
    ASSERT_TRUE(back->isValid());
    double d = 0;
    back->getTransition()->getDurationSeconds(&d);
    // The fixture's section runs from 0 to 0.5 of the source. Halfway in, 0.25 is left, doubled to
    // 0.5: 150 frames x 1001 / 30000 = 5.005 s.
    EXPECT_NEAR(5.005, d, 1e-12);

    // The current form with a zero duration is kept as it is.
    SetUp();
    TRMediaPlayerPlayListEntryTransitionVisualDissolve current;
    addTransition(treeOf(current));
    back = read();
    ASSERT_TRUE(back->isValid());
    back->getTransition()->getDurationSeconds(&d);
    EXPECT_EQ(0.0, d);
}

// A solid colour read from a node of a version it does not know: made, but not valid.
std::unique_ptr<Visual> notValidSolidColor() {
    TRMediaPlayerSerializedObject broken;
    broken.setClassName(TRMediaPlayerPlayListEntryVisualSolidColor::getClassName());
    broken.setVersion(7);
    // The class name picks the kind, so an object is returned even though its read fails. Callers
    // must check isValid as well as null.
    return Visual::createFromSerialized(&broken);
}

TEST(VisualEntry, FamilyOperations) {
    // Nodes of a kind the factory never makes, and copies of entries that
    // are not valid, give none.
    TRMediaPlayerSerializedObject still;
    still.setClassName("TRMediaPlayerPlayListEntryVisualStillImageSet");
    EXPECT_EQ(nullptr, Visual::createFromSerialized(&still));
    auto solid = TRMediaPlayerPlayListEntryVisualSolidColor::create(0, 1, 0, 1, 30, 1001, 30000);
    auto notValid = notValidSolidColor();
    ASSERT_NE(nullptr, notValid);
    EXPECT_FALSE(notValid->isValid());
    EXPECT_EQ(nullptr, Visual::clone(notValid.get()));
    EXPECT_NE(nullptr, Visual::clone(solid.get()));
    // Both operations refuse an object whose reported kind does not match its real class, so the
    // kind alone is not trusted for a cast.
    CountingVisual unknownKind;  // a title by kind, not by class
    EXPECT_EQ(nullptr, Visual::clone(&unknownKind));
    EXPECT_EQ(kTRBadArgument, Visual::assignByType(solid.get(), &unknownKind));
}

// The edit-list reader sets the compositing flag on whatever it has read.
TEST(VisualEntry, TheImplicitAlphaFlagIsStoredWithoutAValidityCheck) {
    auto notValid = notValidSolidColor();
    ASSERT_NE(nullptr, notValid);
    ASSERT_FALSE(notValid->isValid());
    // Both values are tried, so that at least one differs from whatever the flag was before.
    for (bool flag : {true, false}) {
        notValid->setUseImplicitAlphaForCompositing(flag);
        EXPECT_EQ(flag, notValid->getUseImplicitAlphaForCompositing());
    }
}

// Makes each nothrow allocation of one write fail in turn: every failed write
// answers 6 and leaves the caller's node empty rather than holding what it
// held before. Gives the number of failed writes.
template <typename Write>
int failedWritesLeaveTheNodeEmpty(Write write) {
    int failures = 0;
    // The loop ends at the first n beyond the nothrow requests a write makes. A write with 12 of
    // them fails for n = 1 to 12, succeeds at 13 and gives 12. A failed request that the write did
    // not report would end the loop early.
    for (long n = 1;; ++n) {
        TRMediaPlayerSerializedObject node;
        // Gives the node a value whose removal can be seen. It must come before arming, or its own
        // allocations could use up the countdown.
        node.setString("an older tree");
        g_nothrowFailsIn = n;
        const TRStatus s = write(&node);
        // Disarmed before the expectations run, since a successful write leaves the countdown
        // above 0 and it could strike an unrelated allocation later.
        g_nothrowFailsIn = 0;
        if (s == kTROk) break;
        ++failures;
        EXPECT_EQ(kTROutOfMemory, s) << n;
        EXPECT_EQ(kTRValueNone, node.getValueType()) << n;
    }
    return failures;
}

TEST(VisualEntry, WritingOutOfMemoryClearsTheNode) {
    TRMediaPlayerPlayListEntryVisualVideo video;
    TRMediaPlayerPlayListEntryVisualTitle title;
    for (Visual* entry : std::initializer_list<Visual*>{&video, &title}) {
        SCOPED_TRACE(entry->getEntryType());
        // A lower bound on failures shows that many separate allocation points were reached,
        // rather than the write succeeding at once.
        EXPECT_GT(failedWritesLeaveTheNodeEmpty([entry](TRMediaPlayerSerializedObject* node) {
                      return entry->serialize(node);
                  }),
                  10);
    }
}

// The same for an engine data object (the codec settings a video entry keeps).
TEST(EngineData, WritingOutOfMemoryClearsTheNode) {
    const uint8_t bytes[] = {1, 2, 3, 4};
    TRMediaPlayerImporterUserDataTRHD data;
    ASSERT_EQ(kTROk, data.setData(bytes, sizeof bytes));
    EXPECT_GT(failedWritesLeaveTheNodeEmpty([&data](TRMediaPlayerSerializedObject* node) {
                  // The qualified name calls the base class's serialize directly, bypassing any
                  // override in the derived class.
                  return data.TRMediaPlayerData::serialize(node);
              }),
              0);
}

TEST(VisualEntry, AnEntryThatIsNotValidTakesNoPictureBack) {
    CountingVisual drawn;
    PlayListEntryInfo info;
    ASSERT_EQ(kTROk, drawn.fillEntryInfo(8, 8, 6, 8, 1, true, &info));
    ASSERT_NE(nullptr, info.thumbnail);
    auto notValid = notValidSolidColor();
    ASSERT_NE(nullptr, notValid);
    // A refused picture stays in the caller's info, so the caller still has to deal with it.
    EXPECT_EQ(kTRNotValid, notValid->recycleImage(&info));
    EXPECT_NE(nullptr, info.thumbnail);
}

// An entry whose read failed hands its partly read timing to nobody, and says
// so before it looks at the other entry.
TEST(VisualEntry, AnEntryThatIsNotValidGivesNoTiming) {
    auto notValid = notValidSolidColor();
    ASSERT_NE(nullptr, notValid);
    ASSERT_FALSE(notValid->isValid());
    auto partner = TRMediaPlayerPlayListEntryAudibleSilence::create(1, 48000);
    // A value set beforehand shows that the refused copy did not write to the partner.
    ASSERT_EQ(kTROk, partner->setPointIn(0.5));
    EXPECT_EQ(kTRNotValid, notValid->copyTimingTo(partner.get()));
    double in = 0;
    partner->getPointIn(&in);
    EXPECT_EQ(0.5, in);
    // The null partner also gets the not-valid status, which proves the order of the checks; a
    // valid entry answers a null partner of copyTimingTo with a bad-argument status.
    for (TRMediaPlayerPlayListEntry* other : {static_cast<TRMediaPlayerPlayListEntry*>(partner.get()),
                                              static_cast<TRMediaPlayerPlayListEntry*>(nullptr)})
        EXPECT_EQ(kTRNotValid, notValid->adoptTimingOf(other, 1, 30, 1));
}

}  // namespace
