#include "call_skeleton.h"

#include "body_rows.h"

#include "oauth2_private.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "cloudsdk/kxsdk_http.h"
#include "sdk_private.h"
#include "settings_private.h"

namespace kxsdk {

namespace {

struct HeaderListDeleter {
    void operator()(gtl_value* v) const { gtl_value_destroy(v); }
};

}  // namespace

CallRequest::~CallRequest() {
    wipeText(&body);
    for (std::string& line : headers)
        wipeText(&line);
}

int perform(kxsdk_morvane_settings* settings, const CallRequest& call, kxsdk_response_head* head) {
    std::unique_ptr<gtl_value, HeaderListDeleter> headers;
    if (!call.headers.empty()) {
        headers.reset(gtl_list_new());
        bool ok = headers != nullptr;
        for (size_t i = 0; ok && i < call.headers.size(); ++i)
            ok = gtl_list_append_string(headers.get(), call.headers[i].c_str()) == 0;
        if (!ok)
            return KXSDK_ERR_ALLOC;
    }
    if (!call.body.empty() && !call.bodyLogged)
        kxsdk_log_json(call.category, call.body.c_str(), call.name, "request");

    kxsdk_http_response_buffer answer{nullptr, 0};
    int status = 0;
    const char* url = call.url.c_str();
    const char* body = call.body.empty() ? nullptr : call.body.c_str();
    int rc = KXSDK_ERR_PARAM;
    switch (call.method) {
    case Method::Post:
        rc = call.body.size() > INT32_MAX
                 ? KXSDK_ERR_PARAM
                 : kxsdk_http_post(settings, url, body ? body : "", int32_t(call.body.size()), headers.get(), &status,
                                   nullptr, &answer, call.retry, call.capture, call.auth);
        break;
    case Method::Put:
        rc = kxsdk_http_put(settings, url, body ? body : "", headers.get(), &status, nullptr, &answer, call.retry,
                            call.capture, call.auth);
        break;
    case Method::Get:
        rc = kxsdk_http_get(settings, url, headers.get(), &status, nullptr, &answer, call.retry, call.capture,
                            call.auth);
        break;
    case Method::Delete:
        rc = kxsdk_http_delete(settings, url, nullptr, headers.get(), &status, nullptr, &answer, call.retry, call.auth);
        break;
    }
    kxsdk_free(head->body);
    head->body = answer.text;
    head->http_status = status;
    if (answer.text && *answer.text)
        kxsdk_log_json(call.category, answer.text, call.name, "response");
    return rc;
}

int takeWrittenBody(int category, const char* fn, int writerResult, char* body, CallRequest* call) {
    if (writerResult != KXSDK_OK || !body) {
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: create_request failed with %d or request_json NULL!", fn,
                  writerResult);
        freeSecret(body);
        return writerResult != KXSDK_OK ? writerResult : KXSDK_ERR_GENERAL;
    }
    call->body = body;
    freeSecret(body);
    return KXSDK_OK;
}

int buildUrl(kxsdk_morvane_settings* settings, const char* format, const char* segment, std::string* out) {
    const std::string base = baseUrlOf(settings, "kxsdk_create_baseurl");
    char* escaped = nullptr;
    if (segment) {
        const int rc = kxsdk_url_encode_string(&escaped, segment);
        if (rc != KXSDK_OK)
            return rc;
    }
    char* url = nullptr;
    const int rc = segment ? kxsdk_create_baseurl(&url, format, base.c_str(), escaped)
                           : kxsdk_create_baseurl(&url, format, base.c_str());
    kxsdk_free(escaped);
    if (rc == KXSDK_OK)
        out->assign(url);
    kxsdk_free(url);
    return rc;
}

bool takeJsonObject(const char* body, kxsdk_response_head* head, const char* reader) {
    if (adoptJsonObject(body, head))
        return true;
    std::fprintf(stderr, "%s: invalid json\n", reader);
    return false;
}

int postToTokenEndpoint(kxsdk_morvane_settings* settings, CallRequest& call, kxsdk_response_head* head) {
    call.category = KXSDK_LOG_SETTINGS;
    call.method = Method::Post;
    call.retry = false;
    call.auth = false;
    const int rc = buildUrl(settings, "%s/v1/oauth2/token", nullptr, &call.url);
    if (rc != KXSDK_OK) {
        kxsdk_log(KXSDK_LOG_SETTINGS, KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed %d", call.name, rc);
        return rc;
    }
    return perform(settings, call, head);
}

bool parseBodyObject(kxsdk_response_head* head) {
    if (!head->json && head->body)
        kxsdk_json_parse(head->body, std::strlen(head->body), &head->json);
    return kxsdk_json_is_object(head->json);
}

int getRequiredBool(const kxsdk_json* object, const char* key, int32_t* out) {
    if (!object || !key || !out)
        return KXSDK_ERR_PARAM;
    const JsonValue* v = member(*asValue(object), key);
    if (!v || v->IsNull())
        return KXSDK_ERR_JSON_MISSING;
    return cjson_get_bool(object, key, out);
}

int readErrorList(kxsdk_response_head* head, kxsdk_error_record** errors, int32_t* count) {
    if (!parseBodyObject(head))
        return KXSDK_OK;
    kxsdk_free(*errors);
    *errors = nullptr;
    *count = 0;
    return json_parse_error_array(head->json, errors, count);
}

JsonBody::JsonBody() : m_root(kxsdk_json_object_new()) {}

JsonBody::~JsonBody() { kxsdk_json_delete(m_root); }

JsonValue& JsonBody::root() { return *asValue(m_root); }

void JsonBody::addString(JsonValue& object, const char* key, const char* value) {
    rapidjson::CrtAllocator a;
    object.AddMember(JsonValue(key, a), JsonValue(value, a), a);
}

void JsonBody::addBool(JsonValue& object, const char* key, bool value) {
    rapidjson::CrtAllocator a;
    object.AddMember(JsonValue(key, a), JsonValue(value), a);
}

void JsonBody::addInt(JsonValue& object, const char* key, int64_t value) {
    rapidjson::CrtAllocator a;
    object.AddMember(JsonValue(key, a), JsonValue(value), a);
}

JsonValue& JsonBody::addObject(JsonValue& object, const char* key) {
    rapidjson::CrtAllocator a;
    object.AddMember(JsonValue(key, a), JsonValue(rapidjson::kObjectType), a);
    return (object.MemberEnd() - 1)->value;
}

JsonValue& JsonBody::addArray(JsonValue& object, const char* key) {
    rapidjson::CrtAllocator a;
    object.AddMember(JsonValue(key, a), JsonValue(rapidjson::kArrayType), a);
    return (object.MemberEnd() - 1)->value;
}

void JsonBody::appendString(JsonValue& array, const char* value) {
    rapidjson::CrtAllocator a;
    array.PushBack(JsonValue(value, a), a);
}

void JsonBody::appendInt(JsonValue& array, int64_t value) {
    rapidjson::CrtAllocator a;
    array.PushBack(JsonValue(value), a);
}

JsonValue& JsonBody::appendObject(JsonValue& array) {
    rapidjson::CrtAllocator a;
    array.PushBack(JsonValue(rapidjson::kObjectType), a);
    return array[array.Size() - 1];
}

int JsonBody::print(std::string* out) const {
    char* text = nullptr;
    const int rc = kxsdk_json_print(m_root, &text);
    if (rc == KXSDK_OK)
        out->assign(text);
    freeSecret(text);
    return rc;
}

namespace {

bool isKnownComposition(const char* c) {
    for (const char* known : {"clip", "edit", "zuno", "auto_edit"})
        if (std::strcmp(c, known) == 0)
            return true;
    return false;
}

}  // namespace

int writeBodyRows(JsonBody& body, const void* request, const BodyRow* rows, size_t count, const char* fn) {
    const char* base = static_cast<const char*>(request);
    JsonValue& root = body.root();
    int rc = KXSDK_OK;
    for (size_t i = 0; i < count; ++i) {
        const BodyRow& row = rows[i];
        const void* at = base + row.offset;
        const auto number = [at] { return *static_cast<const int32_t*>(at); };
        switch (row.kind) {
        case BodyKind::Text:
        case BodyKind::RequiredText:
            rc |= cjson_add_string(body.json(), row.key, *static_cast<const char* const*>(at),
                                   row.kind == BodyKind::RequiredText);
            break;
        case BodyKind::Composition: {
            const char* text = *static_cast<const char* const*>(at);
            if (!text || !*text)
                break;
            // Named in the log: the caller's line gives only the code.
            if (!isKnownComposition(text)) {
                kxsdk_log(KXSDK_LOG_MEDIA, KXSDK_LEVEL_ERROR, "%s: composition \"%s\" is not one the cloud takes", fn,
                          text);
                rc |= KXSDK_ERR_PARAM;
                break;
            }
            JsonBody::addString(root, row.key, text);
            break;
        }
        case BodyKind::Number:
            if (number() != -1)
                JsonBody::addInt(root, row.key, number());
            break;
        case BodyKind::AlwaysNumber: JsonBody::addInt(root, row.key, number()); break;
        case BodyKind::PositiveNumber:
            if (number() > 0)
                JsonBody::addInt(root, row.key, number());
            break;
        case BodyKind::Flag:
            if (number() != -1)
                JsonBody::addBool(root, row.key, number() != 0);
            break;
        case BodyKind::AlwaysFlag: JsonBody::addBool(root, row.key, number() != 0); break;
        case BodyKind::Real: {
            const double value = *static_cast<const double*>(at);
            if (value != -1.0) {
                rapidjson::CrtAllocator a;
                root.AddMember(JsonValue(row.key, a), JsonValue(value), a);
            }
            break;
        }
        }
    }
    return rc;
}

int queryUrl(kxsdk_morvane_settings* settings, int category, const char* fn, const char* format, const char* segment,
             std::initializer_list<QueryParam> params, std::string* out) {
    std::string base;
    int rc = buildUrl(settings, format, segment, &base);
    if (rc != KXSDK_OK) {
        kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: kxsdk_create_baseurl failed %d", fn, rc);
        return rc;
    }
    char* url = copyText(base.c_str());
    if (!url)
        return KXSDK_ERR_ALLOC;
    for (const QueryParam& p : params) {
        if (!p.value)
            continue;
        rc = kxsdk_baseurl_add_param(&url, p.name, p.value);
        if (rc != KXSDK_OK) {
            kxsdk_log(category, KXSDK_LEVEL_ERROR, "%s: kxsdk_baseurl_add_param failed %d", fn, rc);
            kxsdk_free(url);
            return rc;
        }
    }
    out->assign(url);
    kxsdk_free(url);
    kxsdk_log(category, KXSDK_LEVEL_TRACE, "%s: url: %s", fn, out->c_str());
    return KXSDK_OK;
}

}  // namespace kxsdk
