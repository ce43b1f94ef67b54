/*
 * Checks the transitions between two play list entries: their shared timing, the levels each kind
 * computes, and reading and writing them. Helpers build stored nodes by hand, a kind's node around
 * an optional base node, so that older, damaged and incomplete forms can be read. Reading reports
 * its result in two ways: the returned status covers the kind's node, while a bad base part shows
 * in isValid. A transition that is not valid refuses changes until a later read succeeds, but it
 * can still be written and cloned.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/entries/transition.h"
#include "entries_test_util.h"

namespace {

using Transition = TRMediaPlayerPlayListEntryTransition;
using VisualDissolve = TRMediaPlayerPlayListEntryTransitionVisualDissolve;
using AudibleDissolve = TRMediaPlayerPlayListEntryTransitionAudibleDissolve;
using JLSplit = TRMediaPlayerPlayListEntryTransitionAudibleJLSplit;
using Overlap = TRMediaPlayerPlayListEntryTransitionAudibleOverlap;

// A node of the transition base in the older timing form (version 0).
std::unique_ptr<TRMediaPlayerSerializedObject> legacyBaseNode(double start, double end) {
    // The start and the end are stored under the numbers 1025 and 1026. The new children are raw
    // pointers that pass to the node with the map.
    auto node = std::make_unique<TRMediaPlayerSerializedObject>();
    TRSerializedIndexMap children;
    children[1025] = TRMediaPlayerSerializedObject::create();
    children[1025]->setDouble(start);
    children[1026] = TRMediaPlayerSerializedObject::create();
    children[1026]->setDouble(end);
    node->setEnumIndexMap(&children);
    node->setClassName(Transition::getClassName());
    node->setVersion(0);
    return node;
}

// A kind's node (version 1) around a given base node.
std::unique_ptr<TRMediaPlayerSerializedObject> kindNode(const char* className,
                                                        std::unique_ptr<TRMediaPlayerSerializedObject> base,
                                                        const double* split = nullptr) {
    auto node = std::make_unique<TRMediaPlayerSerializedObject>();
    TRSerializedProperties children;
    // A null base leaves the entry out altogether, which is how the tests get a transition that is
    // not valid. The split point is left out the same way.
    if (base) children["BaseClass"] = base.release();
    if (split) {
        children["NormalizedSplitPoint"] = TRMediaPlayerSerializedObject::create();
        children["NormalizedSplitPoint"]->setDouble(*split);
    }
    node->setProperties(&children);
    node->setClassName(className);
    node->setVersion(1);
    return node;
}

// A transition whose last read failed.
template <typename T>
std::unique_ptr<T> notValid() {
    // The read returns kTROk even without a base part, so the helper checks isValid as well.
    auto t = std::make_unique<T>();
    auto node = kindNode(T::getClassName(), nullptr);
    EXPECT_EQ(kTROk, t->deserialize(node.get()));
    EXPECT_FALSE(t->isValid());
    return t;
}

TEST(Transitions, NewTransitionsAndDurations) {
    VisualDissolve visual;
    AudibleDissolve dissolve;
    JLSplit split;
    Overlap overlap;
    // A new transition has length 0, start 1.0 and end 0.0, which covers no part of either entry.
    // Zero is fine as this starting value, but the setter takes only positive lengths.
    for (Transition* t : std::initializer_list<Transition*>{&visual, &dissolve, &split, &overlap}) {
        double d = -1;
        EXPECT_EQ(kTROk, t->getDurationSeconds(&d));
        EXPECT_EQ(0.0, d);
        EXPECT_EQ(1.0, t->getFrontEntryNormalizedTransitionStart());
        EXPECT_EQ(0.0, t->getBackEntryNormalizedTransitionEnd());
        EXPECT_TRUE(t->isValid());
        EXPECT_EQ(kTROk, t->setDurationSeconds(1.5));
        EXPECT_EQ(kTRBadArgument, t->setDurationSeconds(0));
        EXPECT_EQ(kTRBadArgument, t->setDurationSeconds(-1));
        // The refused 0 and -1 must leave the 1.5 set before them.
        t->getDurationSeconds(&d);
        EXPECT_EQ(1.5, d);
    }
    double point = 0;
    EXPECT_EQ(kTROk, split.getParameter(0, &point));
    EXPECT_EQ(0.5, point);
    // The type numbers are counted within a family: the visual and the audible dissolve are both
    // 1, so the number alone does not identify a class.
    EXPECT_EQ(1, visual.getTransitionType());
    EXPECT_EQ(1, dissolve.getTransitionType());
    EXPECT_EQ(2, split.getTransitionType());
    EXPECT_EQ(3, overlap.getTransitionType());
    // Only the J/L split has a parameter; the placeholders exist on none.
    EXPECT_EQ(kTRNotAllowed, dissolve.setParameter(0, 0.3));
    EXPECT_EQ(kTRNotAllowed, overlap.setSplitFromEntryLengths(1, 1));
    EXPECT_EQ(kTRNotAllowed, visual.reservedOperation1());
    // The split has the single parameter 0, and its value has to lie within 0 to 1.
    EXPECT_EQ(kTRBadArgument, split.setParameter(1, 0.3));
    EXPECT_EQ(kTRBadArgument, split.setParameter(0, 1.5));
}

TEST(Transitions, AudibleLevels) {
    AudibleDissolve dissolve;
    JLSplit split;
    Overlap overlap;
    // The dissolve fades linearly, so 0.25 gives 0.75 and 0.25. The split switches just after its
    // point: at exactly 0.5 the front entry still plays alone. The overlap keeps both at full
    // level.
    const struct {
        const TRMediaPlayerPlayListEntryTransitionAudible* t;
        double position;
        TRStatus status;
        double front, back;
    } cases[] = {
        {&dissolve, 0.25, kTROk, 0.75, 0.25},     {&dissolve, 1.0, kTROk, 0.0, 1.0},
        {&dissolve, -0.01, kTRBadArgument, 9, 9}, {&dissolve, 1.01, kTRBadArgument, 9, 9},
        {&split, 0.5, kTROk, 1.0, 0.0},           {&split, 0.5000001, kTROk, 0.0, 1.0},
        {&overlap, 0.0, kTROk, 1.0, 1.0},         {&overlap, 0.7, kTROk, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        // The 9 lies outside the possible levels; finding it again after a refused position shows
        // that the outputs were not touched.
        double front = 9, back = 9;
        EXPECT_EQ(c.status, c.t->evaluate(c.position, &front, &back)) << c.t->getTransitionType() << " " << c.position;
        EXPECT_DOUBLE_EQ(c.front, front);
        EXPECT_DOUBLE_EQ(c.back, back);
    }
    double front = 0;
    EXPECT_EQ(kTRBadArgument, dissolve.evaluate(0.5, &front, nullptr));
}

TEST(Transitions, VisualDissolveBlend) {
    VisualDissolve dissolve;
    // The first picture stays at full strength and the second is laid over it with the progress as
    // its opacity. At 1.0 both are therefore 1, unlike the audible dissolve, where the front level
    // drops to 0.
    const struct {
        double progress;
        TRStatus status;
        double first, second;
    } cases[] = {
        {0.0, kTROk, 1.0, 0.0}, {1.0, kTROk, 1.0, 1.0}, {0.4, kTROk, 1.0, 0.4}, {1.0000001, kTRBadArgument, 9, 9}};
    for (const auto& c : cases) {
        double first = 9, second = 9;
        // The flag starts as true and a successful call clears it, so a failed call is seen by the
        // flag staying true.
        bool flag = true;
        // The reserved outputs may be null.
        EXPECT_EQ(c.status, dissolve.evaluate(c.progress, &first, &second, nullptr, nullptr, &flag)) << c.progress;
        EXPECT_EQ(c.first, first);
        EXPECT_EQ(c.second, second);
        EXPECT_EQ(c.status != kTROk, flag);
    }
    double first = 0, second = 0;
    // The flag is not one of the reserved outputs: without it the call is refused.
    EXPECT_EQ(kTRBadArgument, dissolve.evaluate(0.5, &first, &second, nullptr, nullptr, nullptr));
}

TEST(Transitions, OlderTimingForm) {
    AudibleDissolve dissolve;
    // The node is a temporary that is gone after this statement, so the transition must have taken
    // its values out of it.
    ASSERT_EQ(kTROk, dissolve.deserialize(kindNode(AudibleDissolve::getClassName(), legacyBaseNode(0.75, 0.5)).get()));
    ASSERT_TRUE(dissolve.isValid());
    EXPECT_TRUE(dissolve.hasLegacyTiming());
    // A refused length leaves the older timing in place, so the next call can still convert it.
    EXPECT_EQ(kTRBadArgument, dissolve.convertLegacyTiming(0));
    ASSERT_EQ(kTROk, dissolve.convertLegacyTiming(10));
    double d = 0;
    dissolve.getDurationSeconds(&d);
    // The length is 10 x the stored end of 0.5. Afterwards both marks are -1, which shows that the
    // older timing is used up and must not be converted again.
    EXPECT_DOUBLE_EQ(5.0, d);
    EXPECT_EQ(-1.0, dissolve.getFrontEntryNormalizedTransitionStart());
    EXPECT_EQ(-1.0, dissolve.getBackEntryNormalizedTransitionEnd());
    EXPECT_FALSE(dissolve.hasLegacyTiming());

    // The split point where the entries met: 60 x 0.5 over that plus 40 x 0.5.
    JLSplit split;
    const double stored = 0.5;
    ASSERT_EQ(kTROk, split.deserialize(kindNode(JLSplit::getClassName(), legacyBaseNode(0.5, 0.5), &stored).get()));
    ASSERT_EQ(kTROk, split.setSplitFromEntryLengths(60, 40));
    double point = 0;
    split.getParameter(0, &point);
    EXPECT_DOUBLE_EQ(0.6, point);
    JLSplit fresh;  // start 1.0 and end 0.0: no length on either side
    // Here both products are 0, 60 x 0 and 40 x 0, and the split point becomes 0 instead of the
    // result of dividing 0 by 0.
    ASSERT_EQ(kTROk, fresh.setSplitFromEntryLengths(60, 40));
    fresh.getParameter(0, &point);
    EXPECT_EQ(0.0, point);
    EXPECT_EQ(kTRBadArgument, fresh.setSplitFromEntryLengths(0, 40));
}

TEST(Transitions, ReadingBaseParts) {
    // A base node of a newer version fails only the base part: the dissolve
    // around it reads as valid (kept so), one without a base part does not.
    auto base = std::make_unique<TRMediaPlayerSerializedObject>();
    // The node needs no children, because its version alone makes the base part fail.
    base->setClassName(Transition::getClassName());
    base->setVersion(3);
    VisualDissolve dissolve;
    ASSERT_EQ(kTROk, dissolve.deserialize(kindNode(VisualDissolve::getClassName(), std::move(base)).get()));
    EXPECT_TRUE(dissolve.isValid());
    ASSERT_EQ(kTROk, dissolve.deserialize(kindNode(VisualDissolve::getClassName(), nullptr).get()));
    EXPECT_FALSE(dissolve.isValid());
    // A split without a base part still takes its split point (and writes it back).
    JLSplit split;
    const double point = 0.3;
    ASSERT_EQ(kTROk, split.deserialize(kindNode(JLSplit::getClassName(), nullptr, &point).get()));
    EXPECT_FALSE(split.isValid());
    // Writing does not ask for a valid transition, so the split point of one without a base part
    // is not lost.
    auto written = treeOf(split);
    TRSerializedProperties props;
    ASSERT_EQ(kTROk, written->getProperties(&props));
    double stored = 0;
    ASSERT_EQ(kTROk, props.at("NormalizedSplitPoint")->getDouble(&stored));
    EXPECT_EQ(point, stored);

    // A node of another kind changes nothing; a kind's tag on the wrong kind is 5.
    AudibleDissolve audible;
    // A length other than the default makes a partial read visible.
    audible.setDurationSeconds(2);
    auto splitNode = treeOf(*std::make_unique<JLSplit>());
    EXPECT_EQ(kTRBadArgument, audible.deserialize(splitNode.get()));
    double d = 0;
    audible.getDurationSeconds(&d);
    EXPECT_EQ(2.0, d);
    EXPECT_TRUE(audible.isValid());
    // The two refusals differ: a known tag that does not fit the object gives kTRFailed, and a tag
    // that no kind has gives kTRBadArgument.
    EXPECT_EQ(kTRFailed, TRMediaPlayerPlayListEntryTransitionAudible::deserializeBaseClass(&audible, splitNode.get()));
    splitNode->setClassName("TRMediaPlayerPlayListEntryTransitionSomething");
    EXPECT_EQ(kTRBadArgument,
              TRMediaPlayerPlayListEntryTransitionAudible::deserializeBaseClass(&audible, splitNode.get()));
    // Each family's factory knows only its own tags.
    auto visualNode = treeOf(dissolve);
    EXPECT_EQ(nullptr, TRMediaPlayerPlayListEntryTransitionAudible::createFromSerialized(visualNode.get()));
    EXPECT_NE(nullptr, TRMediaPlayerPlayListEntryTransitionVisual::createFromSerialized(visualNode.get()));
}

// A base node whose layout does not match its version still applies what the
// version implies, and then leaves the transition not valid.
TEST(Transitions, ABaseNodeOfTheWrongLayoutAppliesItsVersion) {
    // Versions 0 and 1 expect the numbered layout and version 2 the named one. With the wrong
    // layout, version 0 resets the timing to length 0, start 1.0 and end 0.0, while the later
    // versions keep the length and set both marks to -1.
    struct Case {
        uint32_t version;
        bool numbered;  // the layout given, the wrong one for the version
        double duration, start, end;
    } cases[] = {{0, false, 0.0, 1.0, 0.0}, {1, false, 2.0, -1.0, -1.0}, {2, true, 2.0, -1.0, -1.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        TRMediaPlayerSerializedObject node;
        if (c.numbered) {
            TRSerializedIndexMap none;
            node.setEnumIndexMap(&none);
        } else {
            TRSerializedProperties none;
            node.setProperties(&none);
        }
        node.setClassName(Transition::getClassName());
        node.setVersion(c.version);
        AudibleDissolve dissolve;
        // The length of 2.0 tells the two outcomes apart: it is lost with version 0 and stays with
        // versions 1 and 2.
        ASSERT_EQ(kTROk, dissolve.setDurationSeconds(2.0));
        // The wrong layout is not reported by the status, just by isValid.
        ASSERT_EQ(kTROk, TRMediaPlayerPlayListEntryTransitionAudible::deserializeBaseClass(&dissolve, &node));
        EXPECT_FALSE(dissolve.isValid());
        double d = -9;
        dissolve.getDurationSeconds(&d);
        EXPECT_EQ(c.duration, d);
        EXPECT_EQ(c.start, dissolve.getFrontEntryNormalizedTransitionStart());
        EXPECT_EQ(c.end, dissolve.getBackEntryNormalizedTransitionEnd());
    }
}

TEST(Transitions, AssignAndClone) {
    JLSplit split;
    split.setDurationSeconds(3);
    split.setParameter(0, 0.2);
    AudibleDissolve dissolve;
    // Assigning works across the audible kinds, because what is taken over is the timing they
    // share.
    ASSERT_EQ(kTROk, dissolve.assign(&split));
    double d = 0;
    dissolve.getDurationSeconds(&d);
    EXPECT_EQ(3.0, d);
    JLSplit other;
    ASSERT_EQ(kTROk, other.assign(&dissolve));
    double point = 0;
    other.getParameter(0, &point);
    EXPECT_EQ(0.5, point);  // timing only, never the split point
    EXPECT_EQ(kTRBadArgument, dissolve.assign(nullptr));

    // Each call that would change or evaluate the transition is refused, while asking for its type
    // still works.
    auto broken = notValid<JLSplit>();
    EXPECT_EQ(kTRNotValid, broken->assign(&split));
    EXPECT_EQ(kTRNotValid, broken->setDurationSeconds(1));
    EXPECT_EQ(kTRNotValid, broken->setParameter(0, 0.1));
    EXPECT_EQ(kTRNotValid, broken->convertLegacyTiming(1));
    double front = 0, back = 0;
    EXPECT_EQ(kTRNotValid, broken->evaluate(0.5, &front, &back));
    EXPECT_EQ(2, broken->getTransitionType());
    // A clone keeps the concrete class and the not valid state, so copying does not repair a
    // failed read.
    auto copy = TRMediaPlayerPlayListEntryTransitionAudible::clone(broken.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_FALSE(copy->isValid());
    EXPECT_NE(nullptr, dynamic_cast<JLSplit*>(copy.get()));

    auto splitCopy = TRMediaPlayerPlayListEntryTransitionAudible::clone(&split);
    ASSERT_NE(nullptr, splitCopy);
    splitCopy->getParameter(0, &point);
    EXPECT_EQ(0.2, point);
    // A visual dissolve is no audible transition, though its type is 1.
    VisualDissolve visual;
    EXPECT_EQ(nullptr, TRMediaPlayerPlayListEntryTransitionAudible::clone(&visual));
    // The refusal works both ways: the visual family does not clone an audible transition either.
    EXPECT_EQ(nullptr, TRMediaPlayerPlayListEntryTransitionVisual::clone(&dissolve));
    EXPECT_NE(nullptr, TRMediaPlayerPlayListEntryTransitionVisual::clone(&visual));
}

TEST(Transitions, EveryKindRoundTrips) {
    VisualDissolve visual;
    AudibleDissolve dissolve;
    JLSplit split;
    Overlap overlap;
    // A split point other than the default of 0.5 shows up if the read loses it.
    split.setParameter(0, 0.3);
    for (Transition* t : std::initializer_list<Transition*>{&visual, &dissolve, &split, &overlap}) {
        t->setDurationSeconds(0.75);
        auto first = treeOf(*t);
        // Each family has its own factory, so the visual dissolve has to be read through a
        // different one than the three audible kinds.
        std::unique_ptr<Transition> back;
        if (t == &visual)
            back = TRMediaPlayerPlayListEntryTransitionVisual::createFromSerialized(first.get());
        else
            back = TRMediaPlayerPlayListEntryTransitionAudible::createFromSerialized(first.get());
        ASSERT_NE(nullptr, back) << first->getClassName();
        EXPECT_TRUE(back->isValid());
        // Comparing the second tree with the first also covers what no getter returns.
        EXPECT_TRUE(sameTree(*first, *treeOf(*back))) << first->getClassName();
    }
}

}  // namespace
