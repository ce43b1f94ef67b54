#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "cloudsdk/kxsdk_json.h"
#include "json_tree.h"
#include "sdk_private.h"

namespace kxsdk {
namespace {

// Forwards SAX events to the document and refuses nesting deeper than kMaxJsonDepth.
struct DepthLimiter {
    JsonDocument& doc;
    int depth = 0;
    bool Null() { return doc.Null(); }
    bool Bool(bool b) { return doc.Bool(b); }
    bool Int(int i) { return doc.Int(i); }
    bool Uint(unsigned u) { return doc.Uint(u); }
    bool Int64(int64_t i) { return doc.Int64(i); }
    bool Uint64(uint64_t u) { return doc.Uint64(u); }
    bool Double(double d) { return doc.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) { return doc.RawNumber(s, n, copy); }
    bool String(const char* s, rapidjson::SizeType n, bool copy) { return doc.String(s, n, copy); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return doc.Key(s, n, copy); }
    bool StartObject() { return ++depth <= kMaxJsonDepth && doc.StartObject(); }
    bool EndObject(rapidjson::SizeType n) { --depth; return doc.EndObject(n); }
    bool StartArray() { return ++depth <= kMaxJsonDepth && doc.StartArray(); }
    bool EndArray(rapidjson::SizeType n) { --depth; return doc.EndArray(n); }
};

bool isObject(const JsonValue* v) { return v && v->IsObject(); }

// A key names a secret or personal value when it contains one of these words.
// Wider than the five top-level keys on purpose: bodies also carry outside
// tokens, assertions and device proofs, some nested, that must not be logged.
bool namesSecret(const char* key, size_t length) {
    static const char* const kWords[] = {"password", "passwd", "email", "e-mail", "e_mail", "username", "token",
                                         "assertion", "secret"};
    std::string lower(key, length);
    for (char& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const char* w : kWords)
        if (lower.find(w) != std::string::npos)
            return true;
    // The device's provisioning proof.
    return lower == "sat";
}

void maskSecrets(JsonValue& v) {
    rapidjson::CrtAllocator a;
    if (v.IsObject()) {
        for (auto& m : v.GetObject()) {
            if (namesSecret(m.name.GetString(), m.name.GetStringLength()))
                m.value.SetString("**********", a);
            else
                maskSecrets(m.value);
        }
    } else if (v.IsArray()) {
        for (auto& item : v.GetArray())
            maskSecrets(item);
    }
}

std::string print(const JsonValue& v) {
    rapidjson::GenericStringBuffer<rapidjson::UTF8<>, rapidjson::CrtAllocator> out;
    rapidjson::Writer<decltype(out), rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> w(out);
    v.Accept(w);
    return std::string(out.GetString(), out.GetSize());
}

// Whole-text integer parses: digits only after an optional sign, nothing after.
bool parseSigned(const char* text, long long* out) {
    if (!text || !(std::isdigit(static_cast<unsigned char>(*text)) || *text == '-' || *text == '+'))
        return false;
    char* end = nullptr;
    errno = 0;
    *out = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

bool parseUnsigned(const char* text, uint64_t* out) {
    if (!text || !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    char* end = nullptr;
    errno = 0;
    *out = std::strtoull(text, &end, 10);
    return errno == 0 && *end == '\0';
}

// The steps every number reader shares: argument checks, a missing or null
// member (-34 when required, else 0 with out untouched), and true/false as 1/0.
// Returns kConvert with *v set when a number, text or container is left to convert.
constexpr int kConvert = 1;

template <typename T>
int readCommon(const kxsdk_json* object, const char* key, T* out, bool required, const JsonValue** v) {
    if (!object || !key || !out)
        return KXSDK_ERR_PARAM;
    if (!isObject(asValue(object)))
        return KXSDK_ERR_JSON_MISSING;
    *v = member(*asValue(object), key);
    if (!*v || (*v)->IsNull())
        return required ? KXSDK_ERR_JSON_MISSING : KXSDK_OK;
    if ((*v)->IsBool()) {
        *out = T((*v)->GetBool() ? 1 : 0);
        return KXSDK_OK;
    }
    return kConvert;
}


}  // namespace

JsonDocument* parseJson(const char* text, size_t length) {
    if (!text)
        return nullptr;
    auto* doc = new (std::nothrow) JsonDocument();
    if (!doc)
        return nullptr;
    rapidjson::MemoryStream in(text, length);
    bool ok = false;
    auto generate = [&](JsonDocument& d) {
        DepthLimiter limiter{d};
        rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>, rapidjson::CrtAllocator> reader;
        ok = !reader.Parse<rapidjson::kParseIterativeFlag>(in, limiter).IsError();
        return ok;
    };
    doc->Populate(generate);
    if (!ok) {
        delete doc;
        return nullptr;
    }
    return doc;
}

const JsonValue* member(const JsonValue& object, const char* key) {
    if (!object.IsObject() || !key)
        return nullptr;
    auto it = object.FindMember(key);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

namespace {

// The tree of a body that parses, else none.
kxsdk_json* parseBody(const char* body) {
    kxsdk_json* root = nullptr;
    if (!body || kxsdk_json_parse(body, std::strlen(body), &root) != KXSDK_OK) {
        kxsdk_json_delete(root);
        return nullptr;
    }
    return root;
}

void keepTree(kxsdk_response_head* head, kxsdk_json* root) {
    kxsdk_json_delete(head->json);
    head->json = root;
}

}  // namespace

// Here rather than beside the call steps, so that the readers need no transport.
bool adoptJsonObject(const char* body, kxsdk_response_head* head) {
    kxsdk_json* root = parseBody(body);
    if (!root || !kxsdk_json_is_object(root)) {
        kxsdk_json_delete(root);
        return false;
    }
    keepTree(head, root);
    return true;
}

bool adoptJsonTree(const char* body, kxsdk_response_head* head) {
    kxsdk_json* root = parseBody(body);
    if (!root)
        return false;
    keepTree(head, root);
    return true;
}

bool adoptParsedObject(const char* body, kxsdk_response_head* head) {
    return adoptJsonTree(body, head) && kxsdk_json_is_object(head->json);
}

}  // namespace kxsdk

using kxsdk::JsonValue;
using kxsdk::asValue;

extern "C" {

int kxsdk_json_parse(const char* text, size_t length, kxsdk_json** out) {
    if (!text || !out)
        return KXSDK_ERR_PARAM;
    *out = nullptr;
    kxsdk::JsonDocument* doc = kxsdk::parseJson(text, length);
    if (!doc)
        return KXSDK_ERR_GENERAL;
    *out = kxsdk::asJson(doc);
    return KXSDK_OK;
}

kxsdk_json* kxsdk_json_object_new(void) {
    auto* doc = new (std::nothrow) kxsdk::JsonDocument(rapidjson::kObjectType);
    return doc ? kxsdk::asJson(doc) : nullptr;
}

void kxsdk_json_delete(kxsdk_json* root) {
    // Roots are always documents (kxsdk_json_parse, kxsdk_json_object_new).
    delete static_cast<kxsdk::JsonDocument*>(asValue(root));
}

int kxsdk_json_is_object(const kxsdk_json* value) { return value && asValue(value)->IsObject(); }

int kxsdk_json_print(const kxsdk_json* value, char** out) {
    if (!value || !out)
        return KXSDK_ERR_PARAM;
    const std::string text = kxsdk::print(*asValue(value));
    *out = kxsdk::copyText(text.c_str());
    return *out ? KXSDK_OK : KXSDK_ERR_ALLOC;
}

int cjson_get_string(const kxsdk_json* object, const char* key, const char** out, int required) {
    if (!object || !key || !out)
        return KXSDK_ERR_PARAM;
    if (!kxsdk::isObject(asValue(object)))
        return KXSDK_ERR_JSON_MISSING;
    const JsonValue* v = kxsdk::member(*asValue(object), key);
    if (!v)
        return required ? KXSDK_ERR_JSON_MISSING : KXSDK_OK;
    if (v->IsNull()) {
        *out = nullptr;
        return KXSDK_OK;
    }
    if (!v->IsString())
        return KXSDK_ERR_JSON_TYPE;
    *out = v->GetString();
    return KXSDK_OK;
}

int cjson_get_int(const kxsdk_json* object, const char* key, int32_t* out, int required) {
    const JsonValue* v = nullptr;
    if (const int rc = kxsdk::readCommon(object, key, out, required != 0, &v); rc != kxsdk::kConvert)
        return rc;
    if (v->IsInt()) {
        *out = v->GetInt();
        return KXSDK_OK;
    }
    if (v->IsDouble()) {
        // A fraction truncates; a value beyond 32 bits is refused rather than cut.
        const double d = v->GetDouble();
        if (!(d > double(INT32_MIN) - 1.0 && d < double(INT32_MAX) + 1.0))
            return KXSDK_ERR_JSON_TYPE;
        *out = int32_t(d);
        return KXSDK_OK;
    }
    if (v->IsString()) {
        long long n = 0;
        if (!kxsdk::parseSigned(v->GetString(), &n) || n < INT32_MIN || n > INT32_MAX)
            return KXSDK_ERR_JSON_TYPE;
        *out = int32_t(n);
        return KXSDK_OK;
    }
    return KXSDK_ERR_JSON_TYPE;  // 64-bit integers, objects, arrays
}

int cjson_get_file_size(const kxsdk_json* object, uint64_t* out) {
    const JsonValue* v = nullptr;
    if (const int rc = kxsdk::readCommon(object, "file_size", out, false, &v); rc != kxsdk::kConvert)
        return rc;
    if (v->IsUint64()) {
        *out = v->GetUint64();
        return KXSDK_OK;
    }
    if (v->IsDouble()) {
        const double d = v->GetDouble();
        if (!(d >= 0 && d < 18446744073709551616.0) || d != std::floor(d))
            return KXSDK_ERR_JSON_TYPE;
        *out = uint64_t(d);
        return KXSDK_OK;
    }
    if (v->IsString()) {
        uint64_t n = 0;
        if (!kxsdk::parseUnsigned(v->GetString(), &n))
            return KXSDK_ERR_JSON_TYPE;
        *out = n;
        return KXSDK_OK;
    }
    return KXSDK_ERR_JSON_TYPE;  // negative numbers, objects, arrays
}

int cjson_get_double(const kxsdk_json* object, const char* key, double* out) {
    const JsonValue* v = nullptr;
    if (const int rc = kxsdk::readCommon(object, key, out, false, &v); rc != kxsdk::kConvert)
        return rc;
    if (v->IsNumber()) {
        *out = v->GetDouble();
        return KXSDK_OK;
    }
    if (v->IsString()) {
        const char* text = v->GetString();
        char* end = nullptr;
        const double d = std::strtod(text, &end);
        if (end == text || *end != '\0')
            return KXSDK_ERR_JSON_TYPE;
        *out = d;
        return KXSDK_OK;
    }
    return KXSDK_ERR_JSON_TYPE;
}

int cjson_get_bool(const kxsdk_json* object, const char* key, int32_t* out) {
    const JsonValue* v = nullptr;
    if (const int rc = kxsdk::readCommon(object, key, out, false, &v); rc != kxsdk::kConvert)
        return rc;
    if (v->IsNumber()) {
        const double d = v->GetDouble();
        if (d != 0.0 && d != 1.0)
            return KXSDK_ERR_JSON_TYPE;
        *out = d == 1.0 ? 1 : 0;
        return KXSDK_OK;
    }
    if (v->IsString()) {
        // Only the word's length is compared, so "True!" reads as true.
        static const struct {
            const char* word;
            int32_t value;
        } kWords[] = {{"true", 1}, {"false", 0}, {"1", 1}, {"0", 0}, {"yes", 1}, {"no", 0}};
        for (const auto& w : kWords) {
            if (strncasecmp(v->GetString(), w.word, std::strlen(w.word)) == 0) {
                *out = w.value;
                return KXSDK_OK;
            }
        }
    }
    return KXSDK_ERR_JSON_TYPE;
}

int cjson_add_string(kxsdk_json* object, const char* key, const char* value, int required) {
    if (!object || !key || !asValue(object)->IsObject())
        return KXSDK_ERR_GENERAL;
    if (!value) {
        if (!required)
            return KXSDK_OK;
        kxsdk_log(KXSDK_LOG_JSON_REQUEST, KXSDK_LEVEL_ERROR, "%s: Missing required parameter: %s", "cjson_add_string",
                  key);
        return KXSDK_ERR_JSON_MISSING;
    }
    rapidjson::CrtAllocator a;
    asValue(object)->AddMember(JsonValue(key, a), JsonValue(value, a), a);
    return KXSDK_OK;
}

int json_parse_error_array(const kxsdk_json* object, kxsdk_error_record** out, int32_t* count) {
    static const char* fn = "json_parse_error_array";
    if (!object || !out || !count)
        return KXSDK_ERR_PARAM;
    *out = nullptr;
    *count = 0;
    const JsonValue* list = kxsdk::member(*asValue(object), "errors");
    if (!list)
        list = kxsdk::member(*asValue(object), "_errors");
    if (!list)
        return KXSDK_OK;
    if (!list->IsArray()) {
        kxsdk_log(KXSDK_LOG_MEDIA, KXSDK_LEVEL_ERROR, "%s: cJSON_Parse errors type not cJSON_Array!", fn);
        return KXSDK_ERR_JSON_MISSING;
    }
    const rapidjson::SizeType n = list->Size();
    if (n == 0)
        return KXSDK_OK;
    auto* records = static_cast<kxsdk_error_record*>(kxsdk_calloc(n, sizeof(kxsdk_error_record)));
    if (!records) {
        kxsdk_log(KXSDK_LOG_MEDIA, KXSDK_LEVEL_ERROR, "%s: malloc failed for errors items %u", fn, unsigned(n));
        return KXSDK_ERR_ALLOC;
    }
    int result = 0;
    for (rapidjson::SizeType i = 0; i < n; ++i) {
        const kxsdk_json* item = reinterpret_cast<const kxsdk_json*>(&(*list)[i]);
        kxsdk_error_record& r = records[i];
        result |= cjson_get_int(item, "code", &r.code, 1);
        result |= cjson_get_string(item, "description", &r.description, 1);
        result |= cjson_get_string(item, "id", &r.id, 0);
        result |= cjson_get_string(item, "reason", &r.reason, 0);
    }
    *out = records;
    *count = int32_t(n);
    return result;
}

int kxsdk_log_json(int category, const char* json, const char* name, const char* label) {
    const int cat = category | KXSDK_LOG_TRANSPORT;
    if (!json)
        return KXSDK_ERR_GENERAL;
    // Parsed first: a text that is not JSON is refused whether or not the log is on.
    kxsdk::JsonDocument* doc = kxsdk::parseJson(json, std::strlen(json));
    if (!doc)
        return KXSDK_ERR_GENERAL;
    if (!kxsdk::logEnabled(cat, KXSDK_LEVEL_RESPONSE)) {
        delete doc;
        return KXSDK_OK;
    }
    kxsdk::maskSecrets(*doc);
    const std::string body = kxsdk::print(*doc);
    delete doc;
    if (name && label)
        kxsdk_log(cat, KXSDK_LEVEL_RESPONSE, "%s %s: %s", name, label, body.c_str());
    else if (name || label)
        kxsdk_log(cat, KXSDK_LEVEL_RESPONSE, "%s: %s", name ? name : label, body.c_str());
    else
        kxsdk_log(cat, KXSDK_LEVEL_RESPONSE, "%s", body.c_str());
    return KXSDK_OK;
}

}  // extern "C"
