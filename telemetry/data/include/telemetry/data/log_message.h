#pragma once
#include <string>

namespace Kinetrax {

// Writes one engine log line through the process logger at info level, this
// platform's line-at-a-time diagnostic channel in place of a debugger output.
// The text is written unchanged: it is never used as a format. Thread-safe;
// never fails.
void LogMessage(const std::string& text);

}  // namespace Kinetrax
