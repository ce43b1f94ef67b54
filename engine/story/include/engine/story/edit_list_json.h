#pragma once
// Lookups in a parsed edit-list document (a cJSON tree) by the document's
// rules: keys match without regard to ASCII case and the first match
// counts; flags and enumerations are exact lower-case strings and a
// non-string value counts as absent; colour arrays fill missing elements
// from 0, 0, 0, 1. Nothing here prints; the reader owns the messages.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "engine/story/edit_list_keys.h"

struct cJSON;

namespace kz::story {

// Member `key` of `object` (case-insensitive, first match), or null.
const cJSON* member(const cJSON* object, const char* key);

// A number member; none when absent or not a number.
std::optional<double> numberMember(const cJSON* object, const char* key);

// An integer member: a number with no fractional part that fits 32 bits.
std::optional<int64_t> integerMember(const cJSON* object, const char* key);

// A string member's text; none when absent or not a string.
std::optional<std::string> stringMember(const cJSON* object, const char* key);

enum class VersionCheck { Ok, Missing, Wrong };
// "version" must be present and the integer 1; `found` gets what was there
// (truncated to int) for the wrong-version message.
VersionCheck checkVersion(const cJSON* object, int* found = nullptr);

enum class FlagState { Absent, True, False, Invalid };
// A string flag: "true"/"false"; another string is Invalid, a non-string
// value Absent.
FlagState flagMember(const cJSON* object, const char* key, std::string* text = nullptr);

enum class EnumState { Absent, Found, Invalid };
// A string enumeration looked up in `table`; a non-string value is Absent.
EnumState enumMember(const cJSON* object, const char* key, const EnumTable& table, int32_t* value,
                     std::string* text = nullptr);

// A colour array of up to four numbers in document order; missing elements
// take 0, 0, 0, 1, elements past the fourth are ignored, non-numbers count
// as 0. None when the member is absent or not an array.
std::optional<std::array<double, 4>> colourMember(const cJSON* object, const char* key);

// Tracks and audio channels are few; a larger number would have the play
// list allocate that many.
constexpr int64_t kMaxTrackNumber = 63;
// The number of a track or channel member name: its decimal value, 0 when
// it is no number; none when it is above kMaxTrackNumber.
std::optional<int32_t> trackNumberOf(const char* name);

}  // namespace kz::story
