#pragma once
// Secrets held in std::string are overwritten before their memory goes back.
#include <string>

namespace kxsdk {

// Overwrites a string's bytes and empties it.
void wipeText(std::string* text);

}  // namespace kxsdk
