#pragma once
// The shell's own start/stop lines: standard output (which a launcher may
// capture) and the program log at INFO. Independent of the logger's set-up.
namespace kx::detail {
void debugLine(const char* component, const char* format, ...) __attribute__((format(printf, 2, 3)));
}
