#pragma once
// The steps every cloud call shares: allocate the zeroed response, build the
// URL from the handle's base URL, send one JSON request through the
// transport, keep body and status in the response head, and log both bodies
// masked. The families add their own checks, writers and readers.
#include <string>
#include <vector>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_json.h"
#include "cloudsdk/kxsdk_morvane_settings.h"
#include "json_tree.h"
#include "sdk-core/platform/gtl_value.h"

namespace kxsdk {

// A zeroed response of type R through *out (the call hands it out at once);
// -33 with *out NULL when it cannot be had.
template <class R>
int createResponse(R** out) {
    *out = static_cast<R*>(kxsdk_calloc(1, sizeof(R)));
    return *out ? KXSDK_OK : KXSDK_ERR_RESPONSE_ALLOC;
}

inline kxsdk_response_head* headOf(void* response) { return static_cast<kxsdk_response_head*>(response); }

// The allocation step every call begins with, logged in the call's category:
// -3 for a NULL out-pointer, -33 (with *response NULL) when it cannot be had.
template <class R>
int allocateResponse(int category, const char* fn, const char* createName, R** response) {
    if (!response) {
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: invalid params!", fn);
        return KXSDK_ERR_PARAM;
    }
    if (createResponse(response) != KXSDK_OK) {
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: response not allocated!", createName);
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: response_create failed!", fn);
        return KXSDK_ERR_RESPONSE_ALLOC;
    }
    return KXSDK_OK;
}

// A call's response_create step: a zeroed response through *out, or -33 (with
// *out NULL) and "%s: response not allocated!" logged under the step's name.
template <class R>
int createNamedResponse(int category, const char* createName, R** out) {
    if (!out)
        return KXSDK_ERR_PARAM;
    if (createResponse(out) != KXSDK_OK) {
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: response not allocated!", createName);
        return KXSDK_ERR_RESPONSE_ALLOC;
    }
    return KXSDK_OK;
}

// The same allocation step through a call's own response_create function.
template <class R>
int allocateResponse(int category, const char* fn, int (*create)(R**), R** response) {
    if (!response) {
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: invalid params!", fn);
        return KXSDK_ERR_PARAM;
    }
    if (create(response) != KXSDK_OK) {
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: response_create failed!", fn);
        return KXSDK_ERR_RESPONSE_ALLOC;
    }
    return KXSDK_OK;
}

enum class Method { Post, Put, Get, Delete };

struct CallRequest {
    const char* name;  // the call's name in log lines
    int category;      // log category of its lines
    Method method;
    std::string url;
    std::string body;                  // JSON text; logged masked as "request" when not empty
    bool bodyLogged = false;           // the call has logged the body itself
    std::vector<std::string> headers;  // complete lines
    bool retry = false;                // renew and repeat once on 401
    bool auth = false;                 // the transport adds the bearer
    gtl_value* capture = nullptr;      // receives the response's header lines

    ~CallRequest();  // wipes body and headers: they may hold a password or a token
};

// Performs the exchange; body and status go into head (body logged masked as
// "response"). Returns the transport's code; -2 when the header list cannot be made.
int perform(kxsdk_morvane_settings* settings, const CallRequest& call, kxsdk_response_head* head);

// format ("%s/v1/accounts/%s") filled with the handle's base URL and, when
// given, the percent-escaped segment. 0 or the builder's code.
int buildUrl(kxsdk_morvane_settings* settings, const char* format, const char* segment, std::string* out);

// The same, printing "<reader>: invalid json" to standard error on false.
bool takeJsonObject(const char* body, kxsdk_response_head* head, const char* reader);

// Parses head->body into head->json when not parsed yet; true when it is a JSON object.
bool parseBodyObject(kxsdk_response_head* head);

// A required truth value: a missing key or a JSON null gives -34.
int getRequiredBool(const kxsdk_json* object, const char* key, int32_t* out);

// The service's error list of a failed exchange ("errors" or "_errors") into
// the response's own list; 0 when the body is no JSON object.
int readErrorList(kxsdk_response_head* head, kxsdk_error_record** errors, int32_t* count);

// Request bodies are built as trees and printed compact.
class JsonBody {
public:
    JsonBody();
    ~JsonBody();
    JsonBody(const JsonBody&) = delete;
    JsonBody& operator=(const JsonBody&) = delete;

    bool ok() const { return m_root != nullptr; }
    JsonValue& root();
    kxsdk_json* json() { return m_root; }
    // Members of any object of this tree.
    static void addString(JsonValue& object, const char* key, const char* value);
    static void addBool(JsonValue& object, const char* key, bool value);
    static void addInt(JsonValue& object, const char* key, int64_t value);
    // Adds an empty object or array member and returns it.
    static JsonValue& addObject(JsonValue& object, const char* key);
    static JsonValue& addArray(JsonValue& object, const char* key);
    static void appendString(JsonValue& array, const char* value);
    static void appendInt(JsonValue& array, int64_t value);
    static JsonValue& appendObject(JsonValue& array);
    // -2 when the text cannot be had.
    int print(std::string* out) const;

private:
    kxsdk_json* m_root;
};

// Takes a request writer's body (released and wiped here) into the call; the
// writer's code, logged in the call's category, when it failed or gave none.
int takeWrittenBody(int category, const char* fn, int writerResult, char* body, CallRequest* call);

// For "%p" in log lines.
inline const void* ptr(const void* p) { return p; }

// Texts of a record that come from the caller may be NULL.
inline bool isEmpty(const char* text) { return !text || !*text; }

}  // namespace kxsdk
