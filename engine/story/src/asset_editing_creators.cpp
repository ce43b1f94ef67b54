// The play list's extraction table lives in the library below this one, which
// cannot name these lists: the story library fills its rows when the program
// starts, so that every storyboard lends its entries, however it was made.
#include "engine/entries/entry.h"
#include "engine/story/source_audible.h"
#include "engine/story/source_visual_variable_length.h"
#include "engine/story/source_visual_video.h"
#include "engine/story/transition_visual.h"

// Named by the library's link options: a program that links the story
// library keeps this object, and with it the start-up fill below.
extern "C" void kzFillAssetEditingCreators() {
    kz::story::registerVariableLengthVisualCreators();
    kz::story::registerAudibleCreators();
    kz::story::registerVideoCreator();
    kz::story::registerTransitionCreator();
}

namespace {
const bool kCreatorsFilled = (kzFillAssetEditingCreators(), true);
}  // namespace
