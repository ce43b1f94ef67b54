#pragma once
// The SDK's JSON trees on RapidJSON. Values use the stateless malloc allocator,
// so any value of a tree can take new members without a handle to its document,
// and a kxsdk_json* is simply a JsonValue*.
#include <rapidjson/document.h>

#include "cloudsdk/kxsdk.h"

namespace kxsdk {

using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, rapidjson::CrtAllocator>;
using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, rapidjson::CrtAllocator, rapidjson::CrtAllocator>;

// Deeper bodies are refused, so that no recursive walk can exhaust the stack.
constexpr int kMaxJsonDepth = 100;

inline const JsonValue* asValue(const kxsdk_json* j) { return reinterpret_cast<const JsonValue*>(j); }
inline JsonValue* asValue(kxsdk_json* j) { return reinterpret_cast<JsonValue*>(j); }
inline kxsdk_json* asJson(JsonValue* v) { return reinterpret_cast<kxsdk_json*>(v); }

// Parses length bytes into a new tree; NULL when the text is not JSON (or too deep).
JsonDocument* parseJson(const char* text, size_t length);

// The member of an object, or NULL.
const JsonValue* member(const JsonValue& object, const char* key);

// Parses body into head->json (replacing a tree held); false, with the tree
// left as it was, when it is no JSON object.
bool adoptJsonObject(const char* body, kxsdk_response_head* head);
// Keeps any tree the body parses to in head->json, object or not; false when
// it does not parse.
bool adoptJsonTree(const char* body, kxsdk_response_head* head);
// Keeps any tree the body parses to, as adoptJsonTree; true only when its
// root is an object.
bool adoptParsedObject(const char* body, kxsdk_response_head* head);

}  // namespace kxsdk
