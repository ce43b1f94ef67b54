#pragma once
// Request bodies written from a table of the request's fields, and URLs with
// query parameters: the shared steps of the media calls.
#include <cstddef>
#include <initializer_list>
#include <string>

#include "call_skeleton.h"

namespace kxsdk {

constexpr const char* kMediaAcceptLine = "Accept: application/vnd.kavex.mq.media+json; version=2.0.0";
constexpr const char* kDerivativesAcceptLine = "Accept: application/vnd.kavex.mq.derivatives+json; version=2.0.0";

enum class BodyKind {
    Text,           // left out when NULL
    RequiredText,   // NULL gives -34 (logged)
    Number,         // left out at -1
    AlwaysNumber,   // always written
    PositiveNumber, // written only above 0
    Flag,           // left out at -1; true for anything but 0
    AlwaysFlag,
    Real,           // left out at exactly -1.0
    Composition     // "" leaves it out; an unknown text gives -3 and is left out
};

// One field of a request structure: its key, kind and place.
struct BodyRow {
    const char* key;
    BodyKind kind;
    size_t offset;
};

#define KX_BODY_ROW(Type, name, kind) \
    ::kxsdk::BodyRow { #name, ::kxsdk::BodyKind::kind, offsetof(Type, name) }

// Writes the rows of request into the body's root in table order and returns
// the OR of their codes; every row is written even after a failed one.
int writeBodyRows(JsonBody& body, const void* request, const BodyRow* rows, size_t count, const char* fn);

template <size_t N>
int writeBodyRows(JsonBody& body, const void* request, const BodyRow (&rows)[N], const char* fn) {
    return writeBodyRows(body, request, rows, N, fn);
}

// A query parameter; a NULL value is left out.
struct QueryParam {
    const char* name;
    const char* value;
};

// format filled with the base URL (and the escaped segment), then the
// parameters in order. 0 or the builder's code, logged in category under fn.
int queryUrl(kxsdk_morvane_settings* settings, int category, const char* fn, const char* format, const char* segment,
             std::initializer_list<QueryParam> params, std::string* out);

}  // namespace kxsdk
