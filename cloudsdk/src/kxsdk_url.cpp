#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "cloudsdk/kxsdk_json.h"

namespace {

// Control bytes (a tab, DEL) are encoded too, not copied: raw in a request
// line they are refused by libcurl or split what a server reads.
bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

}  // namespace

extern "C" {

int kxsdk_create_baseurl(char** out, const char* format, ...) {
    if (!out || !format)
        return KXSDK_ERR_PARAM;
    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int n = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    char* text = n >= 0 ? static_cast<char*>(kxsdk_malloc(size_t(n) + 1)) : nullptr;
    if (text)
        std::vsnprintf(text, size_t(n) + 1, format, args);
    va_end(args);
    if (!text)
        return KXSDK_ERR_ALLOC;
    *out = text;
    return KXSDK_OK;
}

int kxsdk_url_encode_string(char** out, const char* text) {
    if (!out || !text)
        return KXSDK_ERR_PARAM;
    // Two passes: count, then fill a buffer of exactly that size.
    size_t length = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
        length += unreserved(*p) ? 1 : 3;
    char* encoded = static_cast<char*>(kxsdk_malloc(length + 1));
    if (!encoded)
        return KXSDK_ERR_ALLOC;
    static const char kHex[] = "0123456789ABCDEF";
    char* w = encoded;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (unreserved(*p)) {
            *w++ = char(*p);
        } else {
            *w++ = '%';
            *w++ = kHex[*p >> 4];
            *w++ = kHex[*p & 15];
        }
    }
    *w = '\0';
    *out = encoded;
    return KXSDK_OK;
}

int kxsdk_baseurl_add_param(char** url, const char* name, const char* value) {
    if (!url || !*url || !name || !value)
        return KXSDK_ERR_PARAM;
    char* n = nullptr;
    char* v = nullptr;
    int rc = kxsdk_url_encode_string(&n, name);
    if (rc == KXSDK_OK)
        rc = kxsdk_url_encode_string(&v, value);
    if (rc == KXSDK_OK) {
        const size_t old = std::strlen(*url);
        const size_t total = old + 1 + std::strlen(n) + 1 + std::strlen(v) + 1;
        char* grown = static_cast<char*>(kxsdk_realloc(*url, total));
        if (grown) {
            std::snprintf(grown + old, total - old, "%s%s=%s", std::strchr(grown, '?') ? "&" : "?", n, v);
            *url = grown;
        } else {
            rc = KXSDK_ERR_ALLOC;
        }
    }
    kxsdk_free(n);
    kxsdk_free(v);
    return rc;
}

}  // extern "C"
