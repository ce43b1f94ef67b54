/*
 * Sets up lists and reference pictures and brings both sides of a comparison into one form:
 * strings of packed BGRA, 4 bytes a pixel. A test calls makeList, adds entries, then layOut, and
 * only then gives the list to a renderer. packedBytes turns the rendered image into such a string,
 * ffmpegFrames cuts ffmpeg's raw output into strings of the same layout, and the PSNR functions
 * compare the two. A failed ASSERT in a helper returns from the helper alone, so its caller goes
 * on.
 */
#pragma once
// Shared by the visual renderer's tests: a play list kind, a fake owner,
// clips and reference frames made by ffmpeg, and image comparisons.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/string_attribute.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list.h"
#include "engine/render/renderer_visual.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "testsupport/testsupport.h"

namespace rvtest {

class TestList : public TRMediaPlayerPlayList {
public:
    uint32_t GetPlayListType() const override { return 99; }
};

// A list of width x height at scale / rate frames per second.
inline std::unique_ptr<TestList> makeList(uint32_t width, uint32_t height, uint32_t rate, uint32_t scale) {
    auto list = std::make_unique<TestList>();
    // Rate comes before scale: 1 and 25 give 25 frames a second, while swapping them would give
    // one frame in 25 seconds.
    TRMediaPlayerPlayList::setFormat(list.get(), width, height, rate, scale, 48000, 1.0);
    return list;
}

// Call this after the last insertion. uint32_t(-1) wraps to the largest 32-bit value.
inline void layOut(TRMediaPlayerPlayList* list) { list->UpdateTrackLayout(0, uint32_t(-1), true); }

inline void addSolid(TRMediaPlayerPlayList* list, uint32_t track, uint32_t index, double r, double g, double b,
                     uint32_t frames, uint32_t rate, uint32_t scale) {
    // Colour parts run from 0 to 1 in the order red, green, blue, but rendered bytes start with
    // blue.
    auto solid = TRMediaPlayerPlayListEntryVisualSolidColor::create(r, g, b, 1.0, frames, rate, scale);
    ASSERT_EQ(0u, list->InsertVisualEntry(solid.get(), track, index, false, nullptr));
}

inline void addTitle(TRMediaPlayerPlayList* list, uint32_t track, uint32_t index, const std::string& text,
                     uint32_t frames) {
    TRMediaPlayerStringAttribute style;
    // The font is named by its path, so the text depends on this file being on the machine.
    style.setFontName("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    style.setHeight(48);
    auto title = TRMediaPlayerPlayListEntryVisualTitle::create(text, &style);
    title->setNumFrames(frames);
    title->setAutoFit(autoFitNone);
    ASSERT_EQ(0u, list->InsertVisualEntry(title.get(), track, index, false, nullptr));
}

// The shown size is atomic and may change while another thread reads it; initialized is a plain
// bool and may change only between renders.
class FakeOwner : public TRMediaPlayerRendererVisualOwner {
public:
    bool isOwnerInitialized() const override { return initialized; }
    TRStatus getLargestVisualizerSize(TRMediaPlayerPlayList*, uint32_t* width, uint32_t* height) override {
        *width = shownWidth.load();
        *height = shownHeight.load();
        return kTROk;
    }
    bool initialized = true;
    std::atomic<uint32_t> shownWidth{1920}, shownHeight{1080};
};

inline bool haveFfmpeg() {
    if (kztest::haveProgram("ffmpeg")) return true;
    kztest::reportMissingTool("ffmpeg");
    return false;
}

// A blurred test pattern (so that scaler differences stay small), tagged
// BT.709.
inline std::string makeTestClip(const std::string& path, int frames, const std::string& size = "1920x1080") {
    // Expects rather than asserts, since ASSERT needs a void function; a failed run yields an
    // empty path. The time scale of 25 makes each frame last one tick.
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=" + size + ":rate=25,gblur=sigma=2",
         "-frames:v", std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p",
         "-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709", "-video_track_timescale", "25",
         path});
    EXPECT_EQ(0, r.exitCode) << r.output;
    return r.exitCode == 0 ? path : std::string();
}

// ffmpeg's frames as packed BGRA, width x height x 4 bytes each.
inline std::vector<std::string> ffmpegFrames(const std::vector<std::string>& arguments, const std::string& rawPath,
                                             size_t frameBytes) {
    std::vector<std::string> argv = {"ffmpeg", "-y", "-v", "error"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // The output format goes last because ffmpeg applies options to the file named after them.
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", "bgra", rawPath});
    const kztest::CommandResult r = kztest::runCommand(argv);
    EXPECT_EQ(0, r.exitCode) << r.output;
    const std::string all = kztest::readFile(rawPath);
    std::vector<std::string> frames;
    // An incomplete frame at the end is dropped, so short output shows as a lower frame count.
    // frameBytes must be above zero or the loop would not advance.
    for (size_t at = 0; at + frameBytes <= all.size(); at += frameBytes) frames.push_back(all.substr(at, frameBytes));
    return frames;
}

// The image's rows packed, 4 bytes a pixel.
inline std::string packedBytes(const TRMediaPlayerImage* image) {
    int32_t w = 0, h = 0, rowBytes = 0;
    void* pixels = nullptr;
    if (!image || image->getDimensions(&w, &h) != kTROk || image->getRowBytes(&rowBytes) != kTROk ||
        image->getPixels(&pixels, nullptr) != kTROk || !pixels)
        return {};
    std::string out(size_t(w) * size_t(h) * 4, '\0');
    // Copied row by row because rowBytes may exceed w * 4; padding would shift every later row.
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(&out[size_t(y) * size_t(w) * 4], static_cast<const char*>(pixels) + size_t(y) * size_t(rowBytes),
                    size_t(w) * 4);
    return out;
}

// PSNR of each of B, G, R (alpha left out).
inline std::vector<double> channelPsnr(const std::string& a, const std::string& b) {
    std::vector<double> out(3, 0.0);
    // Zeros here make overallPsnr 0 as well, so a wrong size fails any positive limit.
    if (a.size() != b.size() || a.empty()) return out;
    for (int c = 0; c < 3; ++c) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = size_t(c); i < a.size(); i += 4, ++n) {
            const double d = double(uint8_t(a[i])) - double(uint8_t(b[i]));
            sum += d * d;
        }
        const double mse = sum / double(n);
        // 99 stands for identical channels and avoids a division by zero. An error of 1 in every
        // sample gives 48.1 dB.
        out[size_t(c)] = mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
    }
    return out;
}

inline double overallPsnr(const std::string& a, const std::string& b) {
    const std::vector<double> c = channelPsnr(a, b);
    double mse = 0;
    // Averages squared errors, not decibels: two identical channels and one at 48.1 dB give an
    // error of 1/3, which is 52.9 dB.
    for (double p : c) mse += p >= 99.0 ? 0.0 : 255.0 * 255.0 / std::pow(10.0, p / 10.0);
    mse /= 3.0;
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace rvtest
