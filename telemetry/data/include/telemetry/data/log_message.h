#pragma once
#include <string>

namespace Kinetrax {

// Writes one engine log line through the process logger at info level. The text
// is written unchanged: it is never used as a format. Thread-safe; never fails.
void LogMessage(const std::string& text);

}  // namespace Kinetrax
