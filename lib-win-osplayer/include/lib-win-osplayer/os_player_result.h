#pragma once
// Result codes of the OS player's session and bridge: the media session's
// 32-bit values (negative = failure), so that the bridge's 0/5/15 answers and
// the log texts read the same on every platform.
#include <cstdint>

namespace osplayer {

using Result = int32_t;

constexpr Result kOk = 0;
constexpr Result kNotImplemented = int32_t(0x80004001u);
constexpr Result kPointer = int32_t(0x80004003u);      // a null out parameter or event
constexpr Result kFail = int32_t(0x80004005u);         // the pipeline refused or failed
constexpr Result kUnexpected = int32_t(0x8000FFFFu);   // no session or source
constexpr Result kOutOfMemory = int32_t(0x8007000Eu);
constexpr Result kInvalidRequest = int32_t(0xC00D36B2u);  // a call in a state that does not allow it
constexpr Result kUnsupportedScheme = int32_t(0xC00D36C3u);  // an address that is not https, http or a local path
constexpr Result kNoClock = int32_t(0xC00D36D7u);      // no position before the topology is ready
constexpr Result kNoCacheData = int32_t(0xC00D4271u);  // the source keeps no download cache (local files)
constexpr Result kTimedOut = int32_t(0x800705B4u);     // the source gave no answer in time

constexpr bool failed(Result r) { return r < 0; }

}  // namespace osplayer
