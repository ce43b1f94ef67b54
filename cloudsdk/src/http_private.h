#pragma once
// Pieces of the transport that the libcurl back-end and the tests share.
#include <stddef.h>
#include <stdint.h>

#include "cloudsdk/kxsdk_http.h"

namespace kxsdk {

// The body of a POST or PUT, read by default_request_callback.
struct BodySource {
    const char* body;
    uint32_t position;
    uint32_t length;
};

// libcurl's header function: appends each received header line, without its
// trailing blanks and line end, to the gtl list given as data.
size_t http_header_capture_callback(char* data, size_t size, size_t count, void* list);
size_t default_request_callback(char* destination, size_t size, size_t count, void* source);
size_t default_file_request_callback(char* destination, size_t size, size_t count, void* fileSource);

// Whether url has the scheme, host and port of base (the only URLs that get the bearer).
bool sameOrigin(const char* url, const char* base);

}  // namespace kxsdk
