#include <gtest/gtest.h>

#include "engine/entries/entry.h"
#include "entries_test_util.h"
#include "speed_ramp_util.h"

namespace {

using Entry = TRMediaPlayerPlayListEntry;

// The least kind of entry: a visual source of `frames` frames at rate/scale.
class TestEntry : public Entry {
public:
    explicit TestEntry(uint32_t frames = 400, uint32_t rate = 1, uint32_t scale = 30) : m_rate(rate), m_scale(scale) {
        setNumFrames(frames);
    }
    int32_t getEntryType() const override { return kVideo; }
    using Entry::setNumFrames;
    bool family = true;

protected:
    Family getFamily() const override { return family ? Family::Visual : Family::None; }
    TRStatus getTimeSource(uint32_t* rate, uint32_t* scale, uint32_t* frames) const override {
        if (!family) return Entry::getTimeSource(rate, scale, frames);
        *rate = m_rate;
        *scale = m_scale;
        getNumFrames(frames);
        return kTROk;
    }
    TRStatus getWholeSourceFrames(uint32_t* count) override {
        if (!family) return Entry::getWholeSourceFrames(count);
        getNumFrames(count);
        return kTROk;
    }

private:
    uint32_t m_rate, m_scale;
};

// An entry whose last read failed.
std::unique_ptr<TestEntry> notValidEntry() {
    auto e = std::make_unique<TestEntry>();
    TRMediaPlayerSerializedObject node;
    node.setClassName(Entry::getClassName());
    node.setVersion(4);
    EXPECT_EQ(kTROk, e->deserialize(&node));
    return e;
}

double pointIn(const Entry& e) {
    double v = -1;
    e.getPointIn(&v);
    return v;
}

double pointOut(const Entry& e) {
    double v = -1;
    e.getPointOut(&v);
    return v;
}

TEST(PlayListEntry, NewAndCopiedEntries) {
    TestEntry a, b;
    EXPECT_TRUE(a.isValid());
    EXPECT_EQ(0.0, pointIn(a));
    EXPECT_EQ(1.0, pointOut(a));
    double cached = 0;
    a.getRampedSpeedCachedPointOut(&cached);
    EXPECT_EQ(1.0, cached);
    uint32_t nodes = 0;
    a.getSpeedNodeCount(&nodes);
    EXPECT_EQ(1u, nodes);
    EXPECT_NE(a.getGuid(), b.getGuid());

    a.setPointOut(0.8);
    a.setPointIn(0.3);
    a.insertSpeedNodeAfter(0);
    TestEntry copy(a);
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(0.3, pointIn(copy));
    EXPECT_EQ(0.8, pointOut(copy));
    copy.getSpeedNodeCount(&nodes);
    EXPECT_EQ(2u, nodes);
    EXPECT_NE(a.getGuid(), copy.getGuid());

    auto broken = notValidEntry();
    TestEntry fromBroken(*broken);
    EXPECT_FALSE(fromBroken.isValid());
    EXPECT_EQ(kTRNotValid, fromBroken.getPointIn(&cached));
    EXPECT_EQ(kTRNotValid, fromBroken.setPointIn(0.1));
    EXPECT_FALSE(fromBroken.hasConstantSpeed());
    // Assignment takes the validity too, but keeps the identifier.
    const TRMediaPlayerGUID id = fromBroken.getGuid();
    fromBroken = a;
    EXPECT_TRUE(fromBroken.isValid());
    EXPECT_EQ(id, fromBroken.getGuid());
    EXPECT_EQ(0.3, pointIn(fromBroken));
}

TEST(PlayListEntry, SectionPoints) {
    TestEntry e(400);
    e.setPointOut(0.5);
    EXPECT_EQ(kTRNotAllowed, e.setPointIn(0.7));
    EXPECT_EQ(kTROk, e.setPointIn(-0.5));  // no range check
    EXPECT_EQ(kTRNotAllowed, e.setPointOut(-0.6));
    EXPECT_EQ(kTRBadArgument, e.setPointInOrg(1.5));
    EXPECT_EQ(kTRBadArgument, e.setPointInFrame(400));
    ASSERT_EQ(kTROk, e.setPointInFrame(100));
    EXPECT_EQ(0.25, pointIn(e));
    e.setPointIn(0.2999);
    uint32_t frame = 0;
    ASSERT_EQ(kTROk, e.getPointInFrame(&frame));
    EXPECT_EQ(119u, frame);

    e.setPointIn(0.2);
    e.reversePoints();
    EXPECT_DOUBLE_EQ(0.5, pointIn(e));
    EXPECT_DOUBLE_EQ(0.8, pointOut(e));

    // An entry of neither family counts no frames.
    e.family = false;
    ASSERT_EQ(kTROk, e.setPointInFrame(100));
    EXPECT_EQ(0.0, pointIn(e));
    EXPECT_FALSE(e.isSpeedNodeAtSourcePosition(1, 30, 0.0));
    EXPECT_EQ(kTRFailed, e.addSpeedNodeAtSourcePosition(1, 30, 0.5, 2));
    double lo = 0, hi = 0;
    EXPECT_EQ(kTRFailed, e.getSpeedNodeRangeExtent(0, 0, 0, 1, &lo, &hi));
}

TEST(PlayListEntry, ConstantSpeedAndMultipliers) {
    TestEntry e;
    e.reverseSpeedRamps();
    ASSERT_EQ(kTROk, e.setConstantSpeed(2.0));
    double position = 0, speed = 0;
    e.getSpeedNode(0, &position, &speed);
    EXPECT_EQ(1.0, position);
    EXPECT_EQ(2.0, speed);
    ASSERT_EQ(kTROk, e.getConstantSpeed(&speed));
    EXPECT_EQ(2.0, speed);
    EXPECT_EQ(kTRBadArgument, e.setConstantSpeed(0));
    e.insertSpeedNodeAfter(0);
    EXPECT_EQ(kTRNotAllowed, e.getConstantSpeed(&speed));

    // With the template source ignoring speed only the own ramp takes it.
    TestEntry t;
    t.setTemplateRestriction(Entry::kReplacementRequired);
    t.setTemplateSourceIgnoresSpeed(true);
    ASSERT_EQ(kTROk, t.setSpeedMultiplier(3));
    TRMediaPlayerNormalizedBidirectionalSpeedRamp own;
    t.getRampedSpeed(&own);
    double m = 0;
    own.getSpeedMultiplier(&m);
    EXPECT_EQ(3, m);
    t.getSpeedMultiplier(&m);
    EXPECT_EQ(3, m);
}

TEST(PlayListEntry, TemplateFlagRules) {
    TestEntry e;
    e.setTemplateRestriction(Entry::kReplacementOptional);
    EXPECT_EQ(kTRNotAllowed, e.setTemplateSourceIgnoresSpeed(true));
    e.setTemplateRestriction(Entry::kReplacementRequired);
    EXPECT_EQ(kTROk, e.setTemplateSourceIgnoresSpeed(true));
    EXPECT_TRUE(e.templateSourceIgnoresSpeedApplies());
    EXPECT_TRUE(e.usesAlternateSpeedRamp());
    e.setTemplateRestriction(Entry::kRestrictionNone);
    EXPECT_FALSE(e.getTemplateSourceIgnoresSpeed());
    EXPECT_FALSE(e.isTemplateRestricted());

    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp, alternate;
    e.setSpeedRamps(ramp, alternate, 0, 1, false, true);
    e.setTemplateRestriction(Entry::kReplacementOptional);
    EXPECT_TRUE(e.usesAlternateSpeedRamp());
    e.setTemplateRestriction(Entry::kReplacementRequired);
    EXPECT_FALSE(e.usesAlternateSpeedRamp());
    // The optional-replace flag can be switched off only while optional.
    EXPECT_EQ(kTRNotAllowed, e.setTemplateEntryOptionalReplaceIgnoresSpeedRamp(1, 30, false));
    EXPECT_STREQ("ReplacementOptionalTemplateSource", Entry::restrictionName(4));
    EXPECT_STREQ("unknown", Entry::restrictionName(9));
}

TEST(PlayListEntry, OptionalReplaceMovesTheSectionBetweenRamps) {
    TestEntry e(300);
    e.setTemplateRestriction(Entry::kReplacementOptional);
    e.insertSpeedNodeAfter(0);
    e.setSpeedNode(1, 0.5, 2);
    e.setPointOut(0.6);
    e.setPointIn(0.2);
    const TRTimeContext c = timeContext(1, 30, 1, 30, 300);
    TRMediaPlayerNormalizedBidirectionalSpeedRamp own;
    e.getRampedSpeed(&own);
    double sectionDuration = 0;
    uint32_t first = 0, last = 0;
    own.getRangeDuration(c, 0.2, 0.6, &sectionDuration);
    own.mapOutputToSourceFrame(c, 0.2, 0.2, 0, &first);
    own.mapOutputToSourceFrame(c, 0.6, 0.6, 0, &last);

    // On: the section becomes the same source frames on a constant-speed
    // alternate that keeps its output duration.
    ASSERT_EQ(kTROk, e.setTemplateEntryOptionalReplaceIgnoresSpeedRamp(1, 30, true));
    EXPECT_TRUE(e.usesAlternateSpeedRamp());
    EXPECT_FALSE(e.hasVaryingSpeed());
    EXPECT_DOUBLE_EQ(first / 300.0, pointIn(e));
    EXPECT_DOUBLE_EQ(last / 300.0, pointOut(e));
    double m = 0;
    ASSERT_EQ(kTROk, e.getSpeedMultiplier(&m));
    TRMediaPlayerNormalizedBidirectionalSpeedRamp alternate;
    alternate.setSpeedMultiplier(m);
    double duration = 0;
    alternate.getRangeDuration(c, pointIn(e), pointOut(e), &duration);
    EXPECT_NEAR(sectionDuration, duration, 1.0);

    // Off: the own ramp's window (here its first two nodes) comes back
    // under the section.
    double windowEnd = 0;
    own.mapSourceFractionToOutputFraction(c, 0.5, &windowEnd);
    ASSERT_EQ(kTROk, e.setRampedSpeedCachedPointOut(windowEnd));
    ASSERT_EQ(kTROk, e.setTemplateEntryOptionalReplaceIgnoresSpeedRamp(1, 30, false));
    EXPECT_FALSE(e.getTemplateEntryOptionalReplaceIgnoresSpeedRamp());
    EXPECT_TRUE(e.hasVaryingSpeed());
    EXPECT_DOUBLE_EQ(0.0, pointIn(e));
    double cachedOut = 0;
    e.getRampedSpeedCachedPointOut(&cachedOut);
    EXPECT_DOUBLE_EQ(cachedOut, pointOut(e));
}

// An untrimmed entry switches too: the end of its section maps onto the
// last output frame inside the entry, not onto the moment after it.
TEST(PlayListEntry, OptionalReplaceOfAnUntrimmedEntry) {
    for (bool varying : {false, true}) {
        SCOPED_TRACE(varying);
        TestEntry e(300);
        e.setTemplateRestriction(Entry::kReplacementOptional);
        if (varying) {
            e.insertSpeedNodeAfter(0);
            e.setSpeedNode(1, 0.5, 2);
        }
        ASSERT_EQ(kTROk, e.setTemplateEntryOptionalReplaceIgnoresSpeedRamp(1, 30, true));
        EXPECT_TRUE(e.getTemplateEntryOptionalReplaceIgnoresSpeedRamp());
        EXPECT_DOUBLE_EQ(0.0, pointIn(e));
        if (varying) {
            EXPECT_GT(pointOut(e), 0.99);
            EXPECT_LT(pointOut(e), 1.0);
        } else {
            EXPECT_DOUBLE_EQ(299.0 / 300, pointOut(e));
        }
    }
}

TEST(PlayListEntry, SectionEdits) {
    TestEntry e(300);
    e.setPointIn(0.2);
    e.setPointOut(0.6);
    // A plain ramp has no window nodes: the section itself moves.
    ASSERT_EQ(kTROk, e.shiftSection(1, 30, 0.5, 0));
    EXPECT_DOUBLE_EQ(0.6, pointIn(e));
    EXPECT_DOUBLE_EQ(1.0, pointOut(e));
    double cached = 0;
    e.getRampedSpeedCachedPointIn(&cached);
    EXPECT_DOUBLE_EQ(0.6, cached);
    // A range whose new end lies beyond 1 changes nothing.
    EXPECT_EQ(kTRBadArgument, e.shiftSectionRange(1, 30, 0.5, 1.2, 0, 0));
    EXPECT_DOUBLE_EQ(0.6, pointIn(e));

    TestEntry t(300);
    t.setTemplateRestriction(Entry::kReplacementInvalid);
    t.setTemplateSourceIgnoresSpeed(true);
    const auto before = treeOf(t);
    EXPECT_EQ(kTRNotAllowed, t.shiftSection(1, 30, 0.1, 0));
    EXPECT_EQ(kTRNotAllowed, t.setSectionSpeed(1, 30, 2, 0));
    EXPECT_TRUE(sameTree(*before, *treeOf(t)));
}

TEST(PlayListEntry, StoredForm) {
    TestEntry e(250);
    e.setEntryIndex(7);
    e.setPointOut(0.9);
    e.setPointIn(0.1);
    e.setPointInOrg(0.05);
    e.setTemplateRestriction(Entry::kReplacementOptionalTemplateSource);
    e.setTemplateSourceIgnoresSpeed(true);
    e.setRampedSpeedCachedPointIn(0.2);
    e.insertSpeedNodeAfter(0);
    const auto node = treeOf(e);
    EXPECT_EQ(Entry::getClassName(), node->getClassName());
    EXPECT_EQ(3u, node->getVersion());

    TestEntry back(1);
    ASSERT_EQ(kTROk, back.deserialize(node.get()));
    EXPECT_TRUE(back.isValid());
    EXPECT_TRUE(sameTree(*node, *treeOf(back)));
    EXPECT_EQ(e.getGuid(), back.getGuid());
    EXPECT_EQ(7u, back.getEntryIndex());

    // Another tag: 2, and the entry stays as it was.
    TestEntry other;
    auto retagged = treeOf(e);
    retagged->setClassName("TRMediaPlayerPlayListEntryVisual");
    EXPECT_EQ(kTRBadArgument, other.deserialize(retagged.get()));
    EXPECT_TRUE(other.isValid());
    EXPECT_EQ(0.0, pointIn(other));
    // A newer version: 0, and the entry is not valid.
    auto newer = treeOf(e);
    newer->setVersion(4);
    EXPECT_EQ(kTROk, other.deserialize(newer.get()));
    EXPECT_FALSE(other.isValid());
    // The stored form is written even so.
    TRMediaPlayerSerializedObject written;
    EXPECT_EQ(kTROk, other.serialize(&written));
}

TEST(PlayListEntry, OptionalKeysKeepOrResetTheirMembers) {
    TestEntry source;
    auto node = treeOf(source);
    removeChild(node.get(), "RampedSpeedTemplateAlternate");
    removeChild(node.get(), "RampedSpeedCachedPointIn");

    TestEntry target;
    target.setRampedSpeedCachedPointIn(0.4);
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp, alternate;
    setRampNodes(&alternate, {{1, 2}, {0.5, 1}});
    target.setSpeedRamps(ramp, alternate, 0.4, 1, false, false);
    ASSERT_EQ(kTROk, target.deserialize(node.get()));
    EXPECT_TRUE(target.isValid());
    double cached = 0;
    target.getRampedSpeedCachedPointIn(&cached);
    EXPECT_EQ(0.4, cached);
    auto written = treeOf(target);
    TRSerializedProperties read;
    written->getProperties(&read);
    TRMediaPlayerNormalizedBidirectionalSpeedRamp alternateBack;
    ASSERT_EQ(kTROk, alternateBack.deserialize(read.at("RampedSpeedTemplateAlternate")));
    const std::vector<StoredNode> nodes = rampNodes(alternateBack);
    ASSERT_EQ(1u, nodes.size());
    EXPECT_EQ(0.0, nodes[0].position);
    EXPECT_EQ(1.0, nodes[0].speed);

    // A missing required key makes the entry not valid, status 0.
    removeChild(node.get(), "NumFrames");
    EXPECT_EQ(kTROk, target.deserialize(node.get()));
    EXPECT_FALSE(target.isValid());
}

TEST(PlayListEntry, InfoLocksAndPrinting) {
    TestEntry e;
    e.setTemplateRestriction(Entry::kReplacementRequired);
    PlayListEntryInfo info;
    info.name = "stale";
    info.thumbnail = std::make_unique<TRMediaPlayerImage>();
    info.wholeFramesPerSecond = 29;
    info.streamCount = 2;
    EXPECT_EQ(kTRBadArgument, e.fillEntryInfo(0, 0, 0, 0, 0, false, nullptr));
    ASSERT_EQ(kTROk, e.fillEntryInfo(64, 36, 6, 8, 1, true, &info));
    EXPECT_EQ(&e, info.entry);
    EXPECT_EQ(2u, info.templateRestriction);
    EXPECT_EQ("", info.name);
    EXPECT_EQ(nullptr, info.thumbnail);
    EXPECT_EQ(1u, info.streamCount);
    EXPECT_TRUE(info.hasSource);
    EXPECT_EQ(29.0f, info.wholeFramesPerSecond);

    EXPECT_EQ(kTROk, e.lock());
    EXPECT_EQ(kTROk, e.lock());  // re-entrant
    EXPECT_EQ(kTROk, e.unlock());
    EXPECT_EQ(kTROk, e.unlock());
    EXPECT_EQ(kTRNotValid, notValidEntry()->lock());

    e.setPointOut(1);
    e.setPointIn(0);
    testing::internal::CaptureStdout();
    e.printTerminalPoints();
    EXPECT_EQ("TerminalPoints: ***\nIn:0.000000  Out:1.000000", testing::internal::GetCapturedStdout());
}

// A template slot of 400 frames with its section at [0.25, 0.5], and the
// user's clip of 800 frames that takes its place.
struct Replacement {
    TestEntry slot{400};
    TestEntry clip{800};
    Replacement() {
        slot.setPointOut(0.5);
        slot.setPointIn(0.25);
    }
};

TEST(PlayListEntry, AdoptTimingByMode) {
    const struct {
        int32_t mode;
        int32_t slotRestriction;
        double expectedOut;  // the clip's section starts at 0
    } cases[] = {
        // At one speed the window keeps its output length: 400 frames of
        // slot play in 400 units, 800 of clip in 800.
        {3, Entry::kRestrictionNone, 0.25 * 400 / 800},    // the slot's own section
        {1, Entry::kRestrictionNone, 1.0 * 400 / 800},     // the slot's whole window
        {2, Entry::kRestrictionNone, 1.0 * 400 / 800},
        {1, Entry::kReplacementRequired, 0.25 * 400 / 800},  // a restricted slot gives its section
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " restriction " << c.slotRestriction);
        Replacement r;
        r.slot.setTemplateRestriction(c.slotRestriction);
        double fit = -1;
        EXPECT_TRUE(r.clip.canAdoptTimingOf(&r.slot, 1, 30, &fit, c.mode));
        EXPECT_EQ(1.0, fit);
        ASSERT_EQ(kTROk, r.clip.adoptTimingOf(&r.slot, 1, 30, c.mode));
        EXPECT_DOUBLE_EQ(0.0, pointIn(r.clip));
        EXPECT_DOUBLE_EQ(c.expectedOut, pointOut(r.clip));
        double cachedOut = 0;
        r.clip.getRampedSpeedCachedPointOut(&cachedOut);
        EXPECT_DOUBLE_EQ(pointOut(r.clip), cachedOut);
    }
    Replacement r;
    EXPECT_EQ(kTRBadArgument, r.clip.adoptTimingOf(&r.slot, 1, 30, 4));
    EXPECT_EQ(kTRBadArgument, r.clip.adoptTimingOf(nullptr, 1, 30, 1));
    EXPECT_EQ(kTRBadArgument, r.clip.adoptTimingOf(notValidEntry().get(), 1, 30, 1));
    double fit = -1;
    EXPECT_FALSE(r.clip.canAdoptTimingOf(notValidEntry().get(), 1, 30, &fit, 1));
    EXPECT_EQ(0.0, fit);
}

// Gives the slot a speed window from node 1 (0.25, normal speed) to node 2
// (0.5, twice as fast) and puts its section and cached window there.
void giveSlotASpeedWindow(TestEntry* slot) {
    slot->insertSpeedNodeAfter(0);
    slot->setSpeedNode(1, 0.25, 1);
    slot->insertSpeedNodeAfter(1);
    slot->setSpeedNode(2, 0.5, 2);
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    slot->getRampedSpeed(&ramp);
    double in = 0, out = 0;
    const TRTimeContext c = timeContext(1, 30, 1, 30, 400);
    ramp.mapSourceFractionToOutputFraction(c, 0.25, &in);
    ramp.mapSourceFractionToOutputFraction(c, 0.5, &out);
    slot->setPointIn(0);
    slot->setPointOut(out);
    slot->setPointIn(in);
    slot->setRampedSpeedCachedPointOut(out);
    slot->setRampedSpeedCachedPointIn(in);
}

TEST(PlayListEntry, AdoptTimingCarriesTheSpeedWindowAndFlags) {
    for (int32_t mode : {1, 3}) {
        SCOPED_TRACE(testing::Message() << "mode " << mode);
        Replacement r;
        r.slot.setTemplateRestriction(Entry::kReplacementOptional);
        TRMediaPlayerNormalizedBidirectionalSpeedRamp none;
        r.slot.setSpeedRamps(none, none, 0, 1, false, true);
        giveSlotASpeedWindow(&r.slot);
        ASSERT_EQ(kTROk, r.clip.adoptTimingOf(&r.slot, 1, 30, mode));
        EXPECT_FALSE(r.clip.rampedSpeedHasConstantSpeed());
        EXPECT_LT(pointIn(r.clip), pointOut(r.clip));
        // Mode 3 starts the clip afresh; the others take the slot's flags.
        EXPECT_EQ(mode != 3, r.clip.getTemplateEntryOptionalReplaceIgnoresSpeedRamp());
    }
}

TEST(PlayListEntry, CanAdoptChangesNeitherEntry) {
    Replacement r;
    giveSlotASpeedWindow(&r.slot);
    const auto slotBefore = treeOf(r.slot);
    const auto clipBefore = treeOf(r.clip);
    double fit = 0;
    for (int32_t mode : {1, 2, 3}) EXPECT_TRUE(r.clip.canAdoptTimingOf(&r.slot, 1, 30, &fit, mode)) << mode;
    EXPECT_TRUE(sameTree(*slotBefore, *treeOf(r.slot)));
    EXPECT_TRUE(sameTree(*clipBefore, *treeOf(r.clip)));
}

}  // namespace
