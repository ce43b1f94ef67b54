// The SDK's log switches for the fuzz target: nothing is written, so the
// target needs neither the logger nor the transport.
#include "cloudsdk/kxsdk.h"
#include "sdk_private.h"

extern "C" void kxsdk_log(int, int, const char*, ...) {}

namespace kxsdk {
bool logEnabled(int, int) { return false; }
bool timingOn() { return false; }
bool verboseOn() { return false; }
}  // namespace kxsdk
