#pragma once
// Address hygiene for cloud items: addresses arriving over the bus may carry
// access tokens or signatures, which must never reach the library's rows.
#include <string>

namespace mediaurls {

// True when the text begins with the prefix, ignoring letter case; an empty
// prefix gives true, a prefix longer than the text false.
bool startsWithNoCase(const std::string& text, const std::string& prefix);
// "http://" or "https://", any letter case.
bool isHttpUrl(const std::string& url);
// True when the query or fragment holds a credential parameter (any case).
bool hasCredentialParams(const std::string& url);
// The address without its credential parameters (names compared ignoring
// case); other parameters keep their order and spelling.
std::string stripCredentialParams(const std::string& url);

}  // namespace mediaurls
