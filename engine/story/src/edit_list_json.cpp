/*
 * Typed lookups over cJSON objects, which turn absent or wrongly typed members into empty results
 * instead of errors. The number, string, flag, enum, colour and version readers all go through
 * member(), which accepts a null object, so lookups can be chained without checks in between.
 */
#include "engine/story/edit_list_json.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include <cjson/cJSON.h>

namespace kz::story {

// cJSON_GetObjectItem() ignores letter case, so "Version" is found as "version".
const cJSON* member(const cJSON* object, const char* key) {
    if (!object || !cJSON_IsObject(object)) return nullptr;
    return cJSON_GetObjectItem(object, key);
}

std::optional<double> numberMember(const cJSON* object, const char* key) {
    const cJSON* item = member(object, key);
    if (!item || !cJSON_IsNumber(item)) return std::nullopt;
    return item->valuedouble;
}

// The range covers signed and unsigned 32-bit values together. 30.0 gives 30, while 29.97 gives
// nothing.
std::optional<int64_t> integerMember(const cJSON* object, const char* key) {
    std::optional<double> value = numberMember(object, key);
    if (!value || std::floor(*value) != *value || *value < -2147483648.0 || *value > 4294967295.0)
        return std::nullopt;
    return static_cast<int64_t>(*value);
}

std::optional<std::string> stringMember(const cJSON* object, const char* key) {
    const cJSON* item = member(object, key);
    if (!item || !cJSON_IsString(item) || !item->valuestring) return std::nullopt;
    return std::string(item->valuestring);
}

// Only the number 1 is accepted. The version reported for a message is 0 when it is no number or
// doesn't fit an int.
VersionCheck checkVersion(const cJSON* object, int* found) {
    const cJSON* item = member(object, "version");
    if (!item) return VersionCheck::Missing;
    double value = cJSON_IsNumber(item) ? item->valuedouble : 0;
    if (found) *found = (value >= -2147483648.0 && value <= 2147483647.0) ? static_cast<int>(value) : 0;
    return cJSON_IsNumber(item) && value == 1.0 ? VersionCheck::Ok : VersionCheck::Wrong;
}

// Only strings count: a bare JSON true reads as Absent.
FlagState flagMember(const cJSON* object, const char* key, std::string* text) {
    std::optional<std::string> value = stringMember(object, key);
    if (!value) return FlagState::Absent;
    if (text) *text = *value;
    std::optional<bool> flag = parseFlag(*value);
    if (!flag) return FlagState::Invalid;
    return *flag ? FlagState::True : FlagState::False;
}

// The value is written on a match alone, so a caller's default survives the other two outcomes.
EnumState enumMember(const cJSON* object, const char* key, const EnumTable& table, int32_t* value,
                     std::string* text) {
    std::optional<std::string> name = stringMember(object, key);
    if (!name) return EnumState::Absent;
    if (text) *text = *name;
    std::optional<int32_t> found = table.find(*name);
    if (!found) return EnumState::Invalid;
    if (value) *value = *found;
    return EnumState::Found;
}

// [0.5, 0.5, 0.5] keeps alpha 1; elements past the fourth are ignored, and one that is no number
// becomes 0.
std::optional<std::array<double, 4>> colourMember(const cJSON* object, const char* key) {
    const cJSON* item = member(object, key);
    if (!item || !cJSON_IsArray(item)) return std::nullopt;
    std::array<double, 4> colour{0, 0, 0, 1};
    size_t i = 0;
    for (const cJSON* element = item->child; element && i < colour.size(); element = element->next, ++i)
        colour[i] = cJSON_IsNumber(element) ? element->valuedouble : 0;
    return colour;
}

// Leading digits are enough: "12abc" gives 12, a name without digits gives 0, and "-1" gives
// nothing.
std::optional<int32_t> trackNumberOf(const char* name) {
    if (!name) return 0;
    errno = 0;
    char* end = nullptr;
    long long value = std::strtoll(name, &end, 10);
    if (end == name) return 0;
    if (errno == ERANGE || value > kMaxTrackNumber || value < 0) return std::nullopt;
    return static_cast<int32_t>(value);
}

}  // namespace kz::story
