#include "app-desktop/musicservice/music_waveform.h"

#include <unistd.h>

#include <vector>

#include "engine/export/waveform/waveform_cache.h"
#include "engine/import/audio_renderer.h"
#include "engine/import/decode_runtime.h"
#include "sdk-core/gcore/logger.h"

namespace {
KXReturnCode waveformResult(int32_t code, const char* message) { return makeReturnCode(code, message); }
}  // namespace

KXMusicWaveformGenerator::~KXMusicWaveformGenerator() {
    if (m_initialized) shutdownMediaFoundation();
}

KXReturnCode KXMusicWaveformGenerator::Initialize() {
    if (!m_initialized) {
        loadMediaFoundation();
        m_initialized = true;
    }
    return waveformResult(0, "");
}

KXReturnCode KXMusicWaveformGenerator::CreateSongWaveformDatFile(const std::string& musicPath,
                                                                 const std::string& datPath) {
    static const char* const kName = "KXMusicWaveformGenerator::CreateSongWaveformDatFile";
    if (!m_initialized) {
        KX_LOG_ERROR("KXMusicWaveformGenerator: %s RenderAudible not initialized!\n", kName);
        return waveformResult(-1, "not initialized");
    }
    std::vector<float> values(kValueCount, 0.0f);
    TRMediaPlayerRendererAudible renderer;
    const TRStatus rendered = renderer.renderFileWaveform(musicPath, values.data());
    if (rendered != 0) {
        // A waveform of zeros would pass for a silent song; leave no file so it is made again.
        KX_LOG_ERROR("KXMusicWaveformGenerator: %s cannot decode %s - error = %d\n", kName, musicPath.c_str(),
                     static_cast<int>(rendered));
        return waveformResult(-1, "music file does not decode");
    }
    // The process's waveform cache is the export's (store, save, JSON from a
    // file), so the files keep its format: the float 1.0 and the count as a
    // float ahead of the values. A store that fails leaves the cache empty,
    // which the save reports (30).
    storeWaveformCache(kValueCount, values.data());
    const int32_t written = saveWaveformCache(datPath);
    if (written != 0) {
        KX_LOG_ERROR("KXMusicWaveformGenerator: %s cannot write wavefom cache - error = %d\n", kName, written);
        ::unlink(datPath.c_str());  // a short file would read back as a wrong waveform
        return waveformResult(-1, "waveform file not written");
    }
    return waveformResult(0, "");
}

KXReturnCode KXMusicWaveformGenerator::GetSongWaveformData(const std::string& datPath, int32_t count, int32_t,
                                                           int32_t, std::string& data) {
    const int32_t code = count < 0 ? int32_t(kTRWaveformTooManyBins)
                                   : waveformJsonFromCache(datPath, static_cast<uint32_t>(count), data);
    if (code != 0) {
        KX_LOG_ERROR("KXMusicWaveformGenerator: %s cannot get song wavefom data - error = %d\n",
                     "KXMusicWaveformGenerator::GetSongWaveformData", code);
        return waveformResult(-1, "no waveform data");
    }
    return waveformResult(0, "");
}
