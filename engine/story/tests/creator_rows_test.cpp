// The story editor's lists stand behind every storyboard, also one made in a
// program that has read no document (this suite runs in a process of its own).
#include <gtest/gtest.h>

#include <memory>

#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/string_attribute.h"
#include "engine/playlist/play_list_storyboard.h"

namespace {

TEST(CreatorRows, AStoryboardMadeByItsFactoryLendsItsEntries) {
    auto board = TRMediaPlayerPlayListStoryboard::create(320, 180, 1001, 30000, 48000, 1.0);
    ASSERT_TRUE(board);
    TRMediaPlayerStringAttribute style;
    auto title = TRMediaPlayerPlayListEntryVisualTitle::create("Hi", &style);
    title->setNumFrames(60);
    TRMediaPlayerPlayListEntryVisual* placedTitle = nullptr;
    // The test goes on with the entry handed back through placedTitle, because the extraction
    // below asks the board about an entry that stands in it.
    ASSERT_EQ(0u, board->InsertVisualEntry(title.get(), 0, 0, true, &placedTitle));
    auto quiet = TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(1001, 30000, 60, 48000);
    TRMediaPlayerPlayListEntryAudible* placedSilence = nullptr;
    ASSERT_EQ(0u, board->InsertAudibleEntry(quiet.get(), 1, 0, true, &placedSilence));

    struct Case {
        TRMediaPlayerPlayListEntry* entry;
        uint32_t kind;
    };
    // The number serves twice: as the kind asked for and as the type the extracted object must
    // report, 11 for the title and 16 for the silence.
    for (const Case& c : {Case{placedTitle, 11}, Case{placedSilence, 16}}) {
        SCOPED_TRACE(c.kind);
        TRMediaPlayerPlayListAssetEditing* out = nullptr;
        EXPECT_EQ(0u, board->ExtractForEditing(c.entry, c.kind, &out));
        ASSERT_NE(nullptr, out);
        // The caller owns what was extracted. ReleaseExtracted gets the pointer while the object
        // still lives; unique_ptr deletes it afterwards, at the end of the pass.
        std::unique_ptr<TRMediaPlayerPlayListAssetEditing> owned(out);
        EXPECT_EQ(c.kind, out->GetPlayListType());
        EXPECT_EQ(0u, board->ReleaseExtracted(out));
    }
}

}  // namespace
