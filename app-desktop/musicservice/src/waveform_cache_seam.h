#pragma once
// A stand-in for the process-wide waveform cache, which the export library
// will provide: small local functions so the generator can be tested now.
// TODO(waveform cache): replace with the export library's cache calls.
#include <cstdint>
#include <string>

namespace musicwave {

// The cache's contract: 0, 30 with no values, 7 when the file cannot be written.
int32_t setWaveformCache(uint32_t count, const float* values);
int32_t writeWaveformCache(const std::string& path);
// 0; 7 unreadable or short file; 43 more values wanted than stored; 6 JSON not writable.
int32_t waveformJson(const std::string& path, uint32_t count, std::string& out);

}  // namespace musicwave
