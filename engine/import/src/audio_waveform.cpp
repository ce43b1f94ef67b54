// The waveform of an audio file: per-frame stereo energy, summed into equal
// buckets and scaled to a maximum of 1, as numbers and as JSON.
#include <cjson/cJSON.h>

#include <algorithm>
#include <vector>

#include "audio_kernels.h"
#include "engine/import/audio_renderer.h"
#include "engine/import/file_reader.h"
#include "engine/render/renderinfo/render_info_audible.h"

void normalizeByMaximum(uint32_t count, float* values, float maximum) {
    if (!values || !(maximum > 1.1920929e-7f)) return;
    trAudioKernels::scaleF32(values, 1.0f / maximum, count);
}

TRStatus reduceToBins(uint32_t sourceCount, uint32_t binCount, float* values, float* maximum) {
    // No bins would make the run length a division by zero.
    if (!values || !maximum || binCount == 0) return kTRBadArgument;
    *maximum = 0.0f;
    if (sourceCount == binCount) {
        for (uint32_t i = 0; i < binCount; ++i) *maximum = std::max(*maximum, values[i]);
        return kTROk;
    }
    const uint32_t run = uint32_t(double(sourceCount) / double(binCount));
    // Run i starts at i * run >= i, so writing value i never clobbers a run still to be read.
    for (uint32_t i = 0; i < binCount; ++i) {
        double sum = 0.0;
        const float* from = values + size_t(i) * run;
        for (uint32_t k = 0; k < run; ++k) sum += from[k];
        values[i] = float(sum);
        *maximum = std::max(*maximum, values[i]);
    }
    return kTROk;
}

TRStatus TRMediaPlayerRendererAudible::computeWaveform(const std::string& path, uint32_t count, float* values) {
    if (!valid) return kTRNotValid;
    if (count == 0 || !values) return kTRBadArgument;
    std::vector<AudioTrackInfo> tracks;
    // A file without sound tracks has nothing to draw.
    if (TRMediaPlayerFileReader::probeFile(path, &tracks) != kTROk || tracks.empty()) return kTRCannotOpen;
    const AudioTrackInfo& track = tracks.front();

    TRMediaPlayerPlayListRenderInfoAudibleNode& node = *waveformNode;
    if (waveformPath.empty() || waveformPath != path || !node.chunk) {
        if (node.chunk) chunkPool->releaseChunk(node.chunk);
        node.chunk = nullptr;
        waveformPath.clear();
        // Each file is its own source: a new key, so it gets its own importer.
        node.entryGuid.guid = generateFastGuidValue();
        node.entryGuid.isSet = 1;
        node.sampleRate = uint32_t(std::max(track.sampleRate, 0));
        node.frameIndex = 0;
        node.requestedByteOrder = 1;
        node.fileName = path;
        node.numFrames = uint32_t(std::max(track.frameCount, 0));
        node.requestedChannels = 2;
        node.requestedBits = 16;
        node.dataFormat = track.codec;
        if (TRStatus s = chunkPool->acquireChunk(&node.chunk); s != kTROk) return s;
        // A recycled chunk holds older samples; an importer that takes
        // nothing must leave it empty.
        node.chunk->configure(0, 2, int32_t(node.sampleRate), 16, 1, kTRAudioLayoutStereo, true);
        ++waveformImports;
        if (TRStatus s = importers->importAudibleNode(&node, true); s != kTROk) return s;
        // Remembered only after a good import: a failed one leaves a chunk
        // without samples, and asking again must import again.
        waveformPath = path;
    }
    const TRMediaPlayerAudioChunk* chunk = node.chunk;
    const uint32_t frames = chunk->frameCount;
    if (frames == 0 || chunk->channelCount != 2 || chunk->bitsPerSample != 16 || !chunk->data())
        return kTRCannotOpen;

    // More values than frames leaves every bucket empty: room for both.
    std::vector<float> energies(std::max(frames, count));
    trAudioKernels::stereoEnergyS16Sse2(reinterpret_cast<const int16_t*>(chunk->data()), energies.data(), frames);
    float maximum = 0.0f;
    if (TRStatus s = reduceToBins(frames, count, energies.data(), &maximum); s != kTROk) return s;
    std::copy(energies.begin(), energies.begin() + count, values);
    normalizeByMaximum(count, values, maximum);
    return kTROk;
}

TRStatus TRMediaPlayerRendererAudible::renderFileWaveform(const std::string& path, float* values) {
    return computeWaveform(path, 10000, values);
}

std::string TRMediaPlayerRendererAudible::writeAudioWaveformJson(const std::string& path, uint32_t count) {
    const std::string empty = "{ }";
    if (!valid || count == 0) return empty;
    std::vector<float> values(count);
    if (computeWaveform(path, count, values.data()) != kTROk) return empty;
    cJSON* root = cJSON_CreateObject();
    cJSON* waveform = cJSON_CreateObject();
    cJSON* list = count <= uint32_t(INT32_MAX) ? cJSON_CreateFloatArray(values.data(), int(count)) : nullptr;
    if (!root || !waveform || !list) {
        cJSON_Delete(root);
        cJSON_Delete(waveform);
        cJSON_Delete(list);
        return empty;
    }
    cJSON_AddNumberToObject(root, "version", 1);
    cJSON_AddNumberToObject(waveform, "version", 1);
    cJSON_AddNumberToObject(waveform, "size", double(count));
    cJSON_AddItemToObject(waveform, "values", list);
    cJSON_AddItemToObject(root, "waveform", waveform);
    char* printed = cJSON_Print(root);
    std::string text = printed ? printed : empty;
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}
