#pragma once
// Shared by the export tests: play lists read from edit-list documents
// (colour cards, ffmpeg-made clips), a writer that records what it is given,
// and listeners that collect what they are told.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/export/chain_fed_writer.h"
#include "engine/entries/entry.h"
#include "engine/export/exporter.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/audio_chunk.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/render/image/image.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/story/edit_list_reader.h"
#include "testsupport/testsupport.h"

namespace exporttest {

// The renders run on the CPU path.
inline const bool g_cpuMode = gil_set_runmode(GIL_RUNMODE_CPU) == 0 || true;

struct Format {
    uint32_t width = 320, height = 180, rate = 1001, scale = 30000, sampleRate = 48000;
};

// A document of one video track holding the entries (JSON array members).
inline std::string trackDocument(const std::string& entries) {
    return R"({"version":1,"playlist_interpretation_method":"template_edl_user","playlist":{"version":1,)"
           R"("video_tracks":{"0":{"version":1,"has_attached_audio_track":"true","entries":[)" +
           entries + "]}}}}";
}

inline std::string colourCard(double r, double g, double b, double seconds) {
    return R"({"version":1,"type":"solid_color","playback_duration_seconds":)" + std::to_string(seconds) +
           R"(,"color_normalized":[)" + std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) +
           R"(,1],"is_system_owned_placeholder":"false"})";
}

inline std::string clipEntry(const std::string& path, double seconds) {
    return R"({"version":1,"type":"video","file_path":")" + path +
           R"(","point_in_seconds":0,"playback_duration_seconds":)" + std::to_string(seconds) + "}";
}

inline std::unique_ptr<TRMediaPlayerPlayListStoryboard> readPlayList(const std::string& document, Format f = {}) {
    installEntryMediaServices();
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_Parse(document.c_str()), cJSON_Delete);
    EXPECT_NE(nullptr, doc) << document;
    if (!doc) return nullptr;
    testing::internal::CaptureStdout();
    auto board = kz::story::CreatePlayList(cJSON_GetObjectItem(doc.get(), "playlist"), nullptr, "template_edl_user",
                                           f.width, f.height, f.rate, f.scale, f.sampleRate, 1.0, true);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(nullptr, board) << printed;
    return board;
}

inline uint32_t frameCount(TRMediaPlayerPlayList* list) {
    uint32_t n = 0;
    EXPECT_EQ(0u, list->GetNumPlayableFrames(&n));
    return n;
}

// In and out frames of the list (out may equal the frame count).
inline void setRange(TRMediaPlayerPlayList* list, uint32_t in, uint32_t out) {
    const uint32_t n = frameCount(list);
    // Half a frame in: the frame index is the truncated product.
    auto at = [n](uint32_t f) { return f >= n ? 1.0 : (f + 0.5) / double(n); };
    ASSERT_EQ(0u, list->SetNormalizedPointIn(at(in)));
    ASSERT_EQ(0u, list->SetNormalizedPointOut(at(out)));
}

// testsrc2 at 30000/1001 with a 440 Hz tone at 48 kHz; the path, or empty when ffmpeg failed.
inline std::string makeToneClip(const std::string& path, const std::string& size, const std::string& seconds) {
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-nostdin", "-f", "lavfi", "-i",
         "testsrc2=size=" + size + ":rate=30000/1001:duration=" + seconds, "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=" + seconds, "-c:v", "libx264", "-preset", "ultrafast",
         "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", path});
    return r.exitCode == 0 ? path : std::string();
}

// A 1280x720 clip at 30000/1001 with a 48 kHz tone, made once per program.
inline const std::string& testClip() {
    static kztest::TempDir dir;
    static const std::string path = [] {
        // What the export worker's statics start: decoding through the runtime.
        loadMediaFoundation();
        return makeToneClip(dir.file("clip.mp4"), "1280x720", "2");
    }();
    return path;
}

#define REQUIRE_FFMPEG()                                                        \
    if (!kztest::haveProgram("ffmpeg") || exporttest::testClip().empty()) {     \
        kztest::reportMissingTool("ffmpeg");                                    \
        GTEST_SKIP() << "ffmpeg could not make the test clip";                  \
    }

// Collects what a listener is told, from any thread.
template <class T>
struct Heard {
    std::mutex lock;
    std::vector<T> values;
    void push(T v) {
        std::lock_guard<std::mutex> hold(lock);
        values.push_back(v);
    }
    std::vector<T> get() {
        std::lock_guard<std::mutex> hold(lock);
        return values;
    }
};

// A chain-fed writer that records the frames it is given and the file name
// current at each, and can be told to fail at one frame.
class RecordingWriter : public TRMediaPlayerExporterEncoderFileWriterAbstractedChain {
public:
    TRStatus Stop() override { return end("stop"); }
    TRStatus Cancel() override { return end("cancel"); }
    TRStatus Abort(TRStatus code) override {
        abortCode = code;
        return end("abort");
    }
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t) override {
        if (failAt >= 0 && int32_t(frames.size()) == failAt) return failCode;
        TRMediaPlayerImage* image = nullptr;
        if (TRStatus s = selectImage(set, false, &image)) return s;
        if (TRStatus s = checkImage(image)) return s;
        frames.push_back(set->frameNumber);
        std::string name;
        GetFileName(&name);
        fileNames.push_back(name);
        if (chunk) {
            uint32_t n = 0;
            chunk->getFrameCount(&n);
            audioFrames.push_back(n);
        }
        if (onFrame) onFrame(set, image);
        reportFrame(frameCount);
        recycleFrame(set, chunk);
        return kTROk;
    }
    bool SupportsAudio() override { return audio; }
    TRStatus Start() override {
        ++starts;
        frameCount = 0;
        if (startCode == kTROk && markStarted) setStarted(true);
        return startCode;
    }

    std::atomic<int> starts{0};
    uint32_t frameCount = 0;
    std::vector<std::string> endings;
    std::vector<uint32_t> frames;
    std::vector<std::string> fileNames;
    std::vector<uint32_t> audioFrames;
    TRStatus abortCode = kTROk;
    int32_t failAt = -1;
    TRStatus failCode = kTRFailed;
    TRStatus startCode = kTROk;
    bool audio = true;
    bool markStarted = true;
    std::function<void(TRMediaPlayerImageSetAsyncPipeline*, TRMediaPlayerImage*)> onFrame;

private:
    TRStatus end(const char* how) {
        endings.push_back(how);
        setStarted(false);
        return kTROk;
    }
};

}  // namespace exporttest
