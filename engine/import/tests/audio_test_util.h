#pragma once
// Sound files made by ffmpeg for the audio importer, renderer and output
// tests, and the PCM that ffmpeg decodes from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/import/audio_chunk.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "import_test_util.h"
#include "quicktime/movie_atoms.h"

// Seconds of a two-tone stereo sound (left 1 kHz, right 2.5 kHz at half
// scale) in the given container and codec.
inline std::string makeToneFile(const kztest::TempDir& dir, const std::string& name, int rate, double seconds,
                                const std::vector<std::string>& codec, int channels = 2) {
    const std::string path = dir.file(name);
    std::string expr = "0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*2500*t)";
    if (channels == 1) expr = "0.5*sin(2*PI*1000*t)";
    if (channels == 3) expr += "|0.25*sin(2*PI*400*t)";
    std::vector<std::string> args = {"-f", "lavfi", "-i",
                                     "aevalsrc=" + expr + ":s=" + std::to_string(rate) + ":d=" + std::to_string(seconds)};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    makeMedia(args);
    return path;
}

// What ffmpeg decodes from the file, as 16-bit little-endian samples;
// extra arguments go before the output (e.g. -ar 48000 -ac 2).
inline std::vector<int16_t> ffmpegPcm(const kztest::TempDir& dir, const std::string& path,
                                      const std::vector<std::string>& extra = {}) {
    const std::string out = dir.file("decoded.s16");
    std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error", "-i", path};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.insert(argv.end(), {"-f", "s16le", out});
    const kztest::CommandResult r = kztest::runCommand(argv);
    EXPECT_EQ(0, r.exitCode) << r.output;
    const std::string bytes = kztest::readFile(out);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

// A render node for a file range as the renderer asks it (16 bits, byte
// order 1, the file's channels) with a set GUID.
inline std::unique_ptr<TRMediaPlayerPlayListRenderInfoAudibleNode> audioNode(const std::string& path, uint32_t first,
                                                                             uint32_t frames, uint32_t codec = 0,
                                                                             uint32_t rate = 48000) {
    auto node = std::make_unique<TRMediaPlayerPlayListRenderInfoAudibleNode>();
    node->fileName = path;
    node->entryGuid.guid = generateFastGuidValue();
    node->entryGuid.isSet = 1;
    node->frameIndex = first;
    node->numFrames = frames;
    node->sampleRate = rate;
    node->dataFormat = codec;
    node->requestedBits = 16;
    node->requestedByteOrder = 1;
    node->requestedChannels = 0;
    return node;
}

inline const int16_t* samples16(const TRMediaPlayerAudioChunk& chunk) {
    return reinterpret_cast<const int16_t*>(chunk.data());
}

inline uint32_t audioCode(const char (&code)[5]) { return TessarinQuickTime64Atom::fourcc(code); }

// Root mean square of one channel of interleaved 16-bit samples.
inline double channelRms(const int16_t* samples, size_t frames, int channels, int channel) {
    double sum = 0.0;
    for (size_t f = 0; f < frames; ++f) {
        const double v = samples[f * size_t(channels) + size_t(channel)];
        sum += v * v;
    }
    return frames ? std::sqrt(sum / double(frames)) : 0.0;
}
