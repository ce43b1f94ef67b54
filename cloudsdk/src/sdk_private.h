#pragma once
// Helpers shared inside the SDK: the log's switches and owned C texts.
#include <string>

#include "cloudsdk/secret_text.h"

namespace kxsdk {

// Whether a line of this category and level would be written.
bool logEnabled(int category, int level);
// Request timing is measured only when level 64 would be written by some category.
bool timingOn();
// libcurl's own trace is produced when the transport category is on above level 4.
bool verboseOn();

std::string defaultCaBundle();

// A kxsdk_malloc'd copy (NULL for NULL or no memory).
char* copyText(const char* text);
// Wipes and releases a text that may hold a secret.
void freeSecret(char* text);
// A CR or LF in a header line would start another header.
bool holdsLineBreak(const char* text);

}  // namespace kxsdk
