// The entry families walked as a whole: every kind of entry writes itself
// into the tree and reads back to the same tree, and the family operations
// find every kind by its row.
#include <gtest/gtest.h>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "entries_test_util.h"

namespace {

using Entry = TRMediaPlayerPlayListEntry;
using Visual = TRMediaPlayerPlayListEntryVisual;
using Audible = TRMediaPlayerPlayListEntryAudible;

// One entry of each kind, each with values away from the defaults.
std::vector<std::unique_ptr<Entry>> oneOfEachKind() {
    std::vector<std::unique_ptr<Entry>> entries;
    auto solid = TRMediaPlayerPlayListEntryVisualSolidColor::create(0.1, 0.2, 0.3, 0.4, 90, 1001, 30000);
    solid->setOrigin(5, 6);
    solid->setFadeDurations(0.5, 0.25);
    solid->getRampedOpacity()->addNode(0.5, 0.75);
    TRMediaPlayerPlayListEntryTransitionVisualDissolve dissolve;
    dissolve.setDurationSeconds(1);
    solid->setTransition(&dissolve);
    entries.push_back(std::move(solid));

    TRMediaPlayerPlayListEntryTransitionAudibleJLSplit split;
    split.setDurationSeconds(0.5);
    split.setParameter(0, 0.25);
    auto clip = std::make_unique<TRMediaPlayerPlayListEntryAudibleClipAudio>();
    clip->setDataFormat(0x736f7774);
    clip->setPitchCorrectRetimedAudio(false);
    clip->setNormalizedMasterGain(0.5);
    clip->setTransition(&split);
    entries.push_back(std::move(clip));
    auto music = std::make_unique<TRMediaPlayerPlayListEntryAudibleStandaloneAudio>();
    music->setFadeDurations(2, 3);
    music->setMuted(true);
    music->setVideoFrameRate(1, 25);
    entries.push_back(std::move(music));
    auto silence = TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(1001, 30000, 30, 48000);
    silence->setSystemOwnedPlaceHolder(true);
    silence->setEntryIndex(3);
    entries.push_back(std::move(silence));
    return entries;
}

bool isVisual(const Entry& e) { return dynamic_cast<const Visual*>(&e) != nullptr; }

TEST(EntryKinds, EveryKindRoundTrips) {
    for (const auto& e : oneOfEachKind()) {
        auto first = treeOf(*e);
        std::unique_ptr<Entry> back;
        if (isVisual(*e))
            back = Visual::createFromSerialized(first.get());
        else
            back = Audible::createFromSerialized(first.get());
        ASSERT_NE(nullptr, back) << first->getClassName();
        EXPECT_TRUE(back->isValid()) << first->getClassName();
        EXPECT_EQ(e->getEntryType(), back->getEntryType());
        EXPECT_TRUE(sameTree(*first, *treeOf(*back))) << first->getClassName();
        // A family's factory knows no other family's tags.
        if (isVisual(*e))
            EXPECT_EQ(nullptr, Audible::createFromSerialized(first.get()));
        else
            EXPECT_EQ(nullptr, Visual::createFromSerialized(first.get()));
    }
}

TEST(EntryKinds, CloneAndAssignWalkTheKinds) {
    auto a = oneOfEachKind(), b = oneOfEachKind();
    for (size_t i = 0; i < a.size(); ++i) {
        Entry& e = *a[i];
        std::unique_ptr<Entry> copy;
        if (isVisual(e))
            copy = Visual::clone(&e);
        else
            copy = Audible::clone(&e);
        ASSERT_NE(nullptr, copy) << e.getEntryType();
        EXPECT_EQ(typeid(e), typeid(*copy));
        EXPECT_NE(e.getGuid(), copy->getGuid());
        EXPECT_EQ(e.hasTransition(), copy->hasTransition());

        // Assigned by kind, an entry takes everything but its identifier and
        // its place in the track.
        Entry& target = *b[i];
        target.setEntryIndex(42);
        const TRStatus s = isVisual(e) ? Visual::assignByType(&target, &e) : Audible::assignByType(&target, &e);
        ASSERT_EQ(kTROk, s) << e.getEntryType();
        EXPECT_EQ(42u, target.getEntryIndex());
        target.setGuid(e.getGuid());
        target.setEntryIndex(e.getEntryIndex());
        EXPECT_TRUE(sameTree(*treeOf(e), *treeOf(target))) << e.getEntryType();
    }
    // The clip's sound never stands in for music, nor the other way round.
    EXPECT_EQ(kTRBadArgument, Audible::assignByType(a[2].get(), a[1].get()));
    EXPECT_EQ(kTRBadArgument, Audible::assignByType(a[1].get(), a[2].get()));
    // A silence is not assigned from another family's entry.
    EXPECT_EQ(kTRBadArgument, Audible::assignByType(a[3].get(), a[0].get()));
    EXPECT_EQ(kTRBadArgument, Visual::assignByType(a[0].get(), a[3].get()));
}

TEST(EntryKinds, BaseClassPartsByName) {
    auto entries = oneOfEachKind();
    Entry* silence = entries[3].get();
    TRMediaPlayerSerializedObject node;
    node.setClassName("TRMediaPlayerPlayListEntryAudibleVariableLengthSource");
    // An intermediate class the entry is: read as the audible part, whose tag differs.
    EXPECT_EQ(kTRBadArgument, Audible::deserializeBaseClass(silence, &node));
    node.setClassName("TRMediaPlayerPlayListEntryAudibleFileBasedAudio");
    EXPECT_EQ(kTRFailed, Audible::deserializeBaseClass(silence, &node));
    node.setClassName("TRMediaPlayerPlayListEntryVisualSolidColor");
    EXPECT_EQ(kTRBadArgument, Audible::deserializeBaseClass(silence, &node));
    EXPECT_EQ(kTRFailed, Visual::deserializeBaseClass(silence, &node));
    EXPECT_EQ(kTRBadArgument, Visual::deserializeBaseClass(nullptr, &node));
}

}  // namespace
