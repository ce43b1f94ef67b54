#pragma once
// What the three files of the media calls share: their log line, the steps
// of a response destroyer, and the ways into an answer's "_embedded" object.
// JSON only, so that the readers' fuzz target can take it without the
// transport.
#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_json.h"
#include "json_tree.h"
#include "response_release.h"

#define KX_MEDIA2_LOG(fmt, ...) kxsdk_log(KXSDK_LOG_MEDIA, KXSDK_LEVEL_ERROR, fmt, ##__VA_ARGS__)

namespace kxsdk {
namespace media2 {

template <class R, class Extra>
int destroy(R* response, const char* fn, Extra extra) {
    return destroyResponse(response, KXSDK_LOG_MEDIA, fn, extra);
}

inline const JsonValue& rootOf(const void* response) {
    return *asValue(static_cast<const kxsdk_response_head*>(response)->json);
}

// The answer's required "_embedded" object; logged when missing (the short
// line without "root->", as some calls have always logged it).
inline const JsonValue* embeddedOf(const void* response, const char* fn, bool shortLine = false) {
    const JsonValue* e = member(rootOf(response), "_embedded");
    if (e && e->IsObject())
        return e;
    if (shortLine)
        KX_MEDIA2_LOG("%s: cJSON_Parse embedded returned NULL or type not cJSON_Object!", fn);
    else
        KX_MEDIA2_LOG("%s: cJSON_Parse embedded returned NULL or root->type not cJSON_Object!", fn);
    return nullptr;
}

// A required array member; logged as "<key> ... not cJSON_Array" when missing.
inline const JsonValue* requiredArray(const JsonValue& object, const char* key, const char* fn) {
    const JsonValue* a = member(object, key);
    if (a && a->IsArray())
        return a;
    KX_MEDIA2_LOG("%s: cJSON_Parse %s returned NULL or root->type not cJSON_Array!", fn, key);
    return nullptr;
}

}  // namespace media2
}  // namespace kxsdk
