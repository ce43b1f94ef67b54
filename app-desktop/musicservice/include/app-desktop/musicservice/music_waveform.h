#pragma once
// Makes a song track's waveform file (10000 energies) and reads it back as
// the waveform JSON, reduced to the count a requester asks for.
#include <cstdint>
#include <string>

#include "sdk-core/platform/return_code.h"

class KXMusicWaveformGenerator {
public:
    static constexpr uint32_t kValueCount = 10000;

    KXMusicWaveformGenerator() = default;
    ~KXMusicWaveformGenerator();
    KXMusicWaveformGenerator(const KXMusicWaveformGenerator&) = delete;
    KXMusicWaveformGenerator& operator=(const KXMusicWaveformGenerator&) = delete;

    KXReturnCode Initialize();
    bool IsInitialized() const { return m_initialized; }
    // -1 when the file does not decode (no waveform file then) or the file
    // cannot be written.
    KXReturnCode CreateSongWaveformDatFile(const std::string& musicPath, const std::string& datPath);
    // The offsets do not narrow the waveform: it always covers the whole track.
    KXReturnCode GetSongWaveformData(const std::string& datPath, int32_t count, int32_t offsetStart,
                                     int32_t offsetDuration, std::string& data);

private:
    bool m_initialized = false;
};
