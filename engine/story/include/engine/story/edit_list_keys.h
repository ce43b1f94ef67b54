#pragma once
// The enumerations of the edit-list document: each is a table of the exact
// lower-case strings a document may hold and the engine value each stands
// for. Lookups are case-sensitive on purpose: only object keys ignore case.
#include <cstdint>
#include <optional>
#include <string_view>

namespace kz::story {

struct EnumRow {
    const char* text;
    int32_t value;
};

struct EnumTable {
    const EnumRow* rows;
    size_t count;
    // The value of `text`, or none when it is not one of the rows.
    std::optional<int32_t> find(std::string_view text) const;
    // The row text of `value`, or null.
    const char* name(int32_t value) const;
};

enum class InterpretationMethod : int32_t {
    TemplateEdlUser = 0, Reinterpret = 1, Deserialize = 2, TemplateEdlSource = 3,
};

enum class EntryType : int32_t {
    Video = 0, StillImageSet = 1, Title = 2, SolidColor = 3, StandaloneAudio = 4, Silence = 5,
};

enum class EffectType : int32_t {
    Metadata2 = 0, TessarinRaw = 1, TessarinEnumerated = 2, OpticalFlow = 3,
};

// Values are the engine's: restriction as the entry keeps it, edge
// behaviours 1..6, auto-fit and cardinal rotation as the visual entry's.
extern const EnumTable kInterpretationMethods;
extern const EnumTable kEntryTypes;
extern const EnumTable kEffectTypes;
extern const EnumTable kTemplateRestrictions;
extern const EnumTable kVisualEdgeBehaviors;  // "video" and "still_image_set"
extern const EnumTable kAudioEdgeBehaviors;   // "standalone_audio": shift and clip only
extern const EnumTable kAutoFits;
extern const EnumTable kCardinalRotations;
extern const EnumTable kTemplateLockStates;   // "on" 1, "off" 0
extern const EnumTable kFlipModes;            // bits of one channel's flip

// "true"/"false" exactly; anything else is none.
std::optional<bool> parseFlag(std::string_view text);

}  // namespace kz::story
