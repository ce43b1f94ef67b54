/*
 * Holds the words an edit list may use and the numbers they stand for. Each vocabulary is a static
 * array of rows, wrapped by tableOf() in an EnumTable that find() searches by text and name() by
 * value.
 */
#include "engine/story/edit_list_keys.h"

#include "engine/entries/entry.h"
#include "engine/entries/entry_visual.h"

namespace kz::story {

// The match is exact, letter case included, and the rows are tried in order. An unknown word gives
// an empty result, which callers can tell from a row whose value is 0.
std::optional<int32_t> EnumTable::find(std::string_view text) const {
    for (size_t i = 0; i < count; ++i)
        if (text == rows[i].text) return rows[i].value;
    return std::nullopt;
}

// Returns the text of the first row with this value, or null if there is none. The pointer leads
// into the table's own rows, so the caller must not free it.
const char* EnumTable::name(int32_t value) const {
    for (size_t i = 0; i < count; ++i)
        if (rows[i].value == value) return rows[i].text;
    return nullptr;
}

// Only the two lower-case spellings count; "True", "1" and the empty text give no value, so a
// caller can report them rather than take them for false.
std::optional<bool> parseFlag(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

namespace {

using Entry = TRMediaPlayerPlayListEntry;

const EnumRow kMethodRows[] = {
    {"template_edl_user", int32_t(InterpretationMethod::TemplateEdlUser)},
    {"reinterpret", int32_t(InterpretationMethod::Reinterpret)},
    {"deserialize", int32_t(InterpretationMethod::Deserialize)},
    {"template_edl_source", int32_t(InterpretationMethod::TemplateEdlSource)},
};
const EnumRow kEntryTypeRows[] = {
    {"video", int32_t(EntryType::Video)},
    {"still_image_set", int32_t(EntryType::StillImageSet)},
    {"title", int32_t(EntryType::Title)},
    {"solid_color", int32_t(EntryType::SolidColor)},
    {"standalone_audio", int32_t(EntryType::StandaloneAudio)},
    {"silence", int32_t(EntryType::Silence)},
};
const EnumRow kEffectTypeRows[] = {
    {"kavex_metadata_2", int32_t(EffectType::Metadata2)},
    {"kavex_tessarin_metadata_raw", int32_t(EffectType::TessarinRaw)},
    {"kavex_tessarin_metadata_enumerated", int32_t(EffectType::TessarinEnumerated)},
    {"kronos_optical_flow", int32_t(EffectType::OpticalFlow)},
};
const EnumRow kRestrictionRows[] = {
    {"none", Entry::kRestrictionNone},
    {"replacement_invalid", Entry::kReplacementInvalid},
    {"replacement_required", Entry::kReplacementRequired},
    {"replacement_optional", Entry::kReplacementOptional},
    {"replacement_optional_template_source", Entry::kReplacementOptionalTemplateSource},
};
const EnumRow kVisualEdgeRows[] = {
    {"shift", 1}, {"clip", 2}, {"clamp_absolute", 3},
    {"clamp_relative", 4}, {"repeat_absolute", 5}, {"repeat_relative", 6},
};
// Sound knows only the first two edge behaviours, with the same numbers as in the visual table
// above.
const EnumRow kAudioEdgeRows[] = {{"shift", 1}, {"clip", 2}};
const EnumRow kAutoFitRows[] = {
    {"none", autoFitNone},
    {"letter_or_pillar_box", autoFitLetterOrPillarBox},
    {"fill_and_center_crop", autoFitFillAndCenterCrop},
    {"anamorphic_stretch", autoFitAnamorphicStretch},
};
const EnumRow kRotationRows[] = {
    {"none", rotationNone},
    {"ninety_degrees", rotationNinetyDegrees},
    {"one_hundred_eighty_degrees", rotationOneHundredEightyDegrees},
    {"two_hundred_seventy_degrees", rotationTwoHundredSeventyDegrees},
};
const EnumRow kLockRows[] = {{"on", 1}, {"off", 0}};
// Horizontal and vertical are separate bits, and both together are 1 + 2 = 3.
const EnumRow kFlipRows[] = {
    {"none", 0}, {"horizontal", 1}, {"vertical", 2}, {"horizontal_and_vertical", 3},
};

template <size_t N>
constexpr EnumTable tableOf(const EnumRow (&rows)[N]) {
    // The row count comes from the array's type, so a row added above is searched without another
    // change. The table points at the rows without copying them, so they must have static
    // lifetime.
    return EnumTable{rows, N};
}

}  // namespace

const EnumTable kInterpretationMethods = tableOf(kMethodRows);
const EnumTable kEntryTypes = tableOf(kEntryTypeRows);
const EnumTable kEffectTypes = tableOf(kEffectTypeRows);
const EnumTable kTemplateRestrictions = tableOf(kRestrictionRows);
const EnumTable kVisualEdgeBehaviors = tableOf(kVisualEdgeRows);
const EnumTable kAudioEdgeBehaviors = tableOf(kAudioEdgeRows);
const EnumTable kAutoFits = tableOf(kAutoFitRows);
const EnumTable kCardinalRotations = tableOf(kRotationRows);
const EnumTable kTemplateLockStates = tableOf(kLockRows);
const EnumTable kFlipModes = tableOf(kFlipRows);

}  // namespace kz::story
