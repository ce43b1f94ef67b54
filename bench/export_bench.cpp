// Export:
// - the export driver over a 1080p play list (a 2-second H.264 clip read from
//   an edit-list document) into a writer that drops every frame, beside the
//   export renderer's renderFrame alone over the same frames: the driver's
//   overhead as a ratio (audio off in both, as the renderer alone has none);
// - a 12-megapixel still through the single-JPEG writer (convert BGRA to RGB,
//   compress, build the Exif block, write the file), beside libjpeg
//   compressing the same RGB rows into memory with the same settings;
// - 30 1080p frames through the intermediate-codec encoder with one and with
//   two encoding threads (frames handed over, samples back to the writer),
//   beside the codec's encoder alone on the same frames on one thread.
#include <benchmark/benchmark.h>
#include <cjson/cJSON.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "engine/entries/entry.h"
#include "engine/export/chain_fed_writer.h"
#include "engine/export/direct_components_writer.h"
#include "engine/export/encoder_trhd.h"
#include "engine/export/exporter.h"
#include "engine/export/jpeg_still_writer.h"
#include "engine/export/trhd_intermediate_mov_writer.h"
#include "engine/gil/gil_runmode.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/render/image/image.h"
#include "engine/render/stage/image_async_pipeline.h"
#include "engine/render/stage/image_manager.h"
#include "engine/story/edit_list_reader.h"
#include "engine/trhd/trhd.h"
#include "testsupport/testsupport.h"

namespace {

// Frames per iteration in the play list, encoder and codec benchmarks. The same number sets the
// play list's out point, bounds the loops and scales the items processed, so changing it keeps the
// rates comparable. It must stay below the clip's 60 frames (2 seconds at 30 per second), or the
// out point would pass the end.
constexpr uint32_t kFrames = 30;

struct BenchList {
    // Holds the clip that the play list reads, so it is declared first: members are destroyed in
    // reverse order, and the folder must outlast the list.
    kztest::TempDir dir;
    std::unique_ptr<TRMediaPlayerPlayListStoryboard> list;
};

// Builds the play list on the first call and returns the same one afterwards, so the clip is
// encoded once, outside the timed loops. The driver, renderer and movie benchmarks share it. A
// failed set-up is remembered too: each later call returns null, and the callers skip with an
// error.
TRMediaPlayerPlayListStoryboard* playList() {
    static BenchList* made = [] {
        auto* b = new BenchList;
        const std::string clip = b->dir.file("clip.mp4");
        const auto r = kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                           "testsrc2=s=1920x1080:rate=30:duration=2", "-c:v", "libx264", "-preset",
                                           "veryfast", "-pix_fmt", "yuv420p", clip});
        // The list is still empty here, so callers get null.
        if (r.exitCode != 0) return b;
        installEntryMediaServices();
        loadMediaFoundation();
        gil_set_runmode(GIL_RUNMODE_CPU);
        const std::string doc =
            R"({"version":1,"video_tracks":{"0":{"version":1,"has_attached_audio_track":"false","entries":[)"
            R"({"version":1,"type":"video","file_path":")" +
            clip + R"(","point_in_seconds":0,"playback_duration_seconds":2}]}}})";
        // The parsed tree is only lent to CreatePlayList and is freed when this function object
        // returns.
        std::unique_ptr<cJSON, decltype(&cJSON_Delete)> json(cJSON_Parse(doc.c_str()), cJSON_Delete);
        b->list = kz::story::CreatePlayList(json.get(), nullptr, "template_edl_user", 1920, 1080, 1, 30, 48000, 1.0,
                                            false);
        if (b->list) {
            uint32_t n = 0;
            b->list->GetNumPlayableFrames(&n);
            b->list->SetNormalizedPointIn(0.0);
            // The out point is a fraction of the playable length. With n = 60 it is 30.5 / 60,
            // about 0.5083, which scales back to 30.5. The extra half frame keeps the value midway
            // between two whole frames, so rounding in the division cannot tip it over a frame
            // boundary.
            b->list->SetNormalizedPointOut((kFrames + 0.5) / n);
        }
        return b;
    }();
    return made->list.get();
}

// Takes each frame and gives it straight back.
class DroppingWriter : public TRMediaPlayerExporterEncoderFileWriterAbstractedChain {
public:
    TRStatus Stop() override { return kTROk; }
    TRStatus Cancel() override { return kTROk; }
    TRStatus Abort(TRStatus) override { return kTROk; }
    TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                            int32_t) override {
        TRMediaPlayerImage* image = nullptr;
        // Any nonzero status counts as failure and goes straight back to the caller, before the
        // frame is reported or recycled.
        if (TRStatus s = selectImage(set, false, &image)) return s;
        if (TRStatus s = checkImage(image)) return s;
        reportFrame(m_frames);
        recycleFrame(set, chunk);
        return kTROk;
    }
    bool SupportsAudio() override { return false; }
    // Puts the count back to zero for a new run; BM_ExportDriver uses one writer for all its
    // iterations.
    TRStatus Start() override {
        m_frames = 0;
        return kTROk;
    }

private:
    uint32_t m_frames = 0;
};

// Exporter and writer are set up once, so the loop times only whole exports, from Export to the
// return of Wait.
void BM_ExportDriver(benchmark::State& state) {
    TRMediaPlayerPlayListStoryboard* list = playList();
    if (!list) return state.SkipWithError("no play list");
    TRMediaPlayerExporter exporter;
    DroppingWriter writer;
    writer.SetFileName("/dev/null");
    exporter.SetPlaylist(list);
    exporter.SetEncoderFileWriter(&writer);
    exporter.ExportAudio(false);
    for (auto _ : state) {
        // The || stops at the first failure: Wait is called only after Export has accepted the
        // job.
        if (exporter.Export() != kTROk || exporter.Wait() != kTROk) return state.SkipWithError("export failed");
    }
    // Turns the result into frames per second: 10 iterations count as 300 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
// Wall time is the right measure, because the calling thread can sit blocked in Wait, and its own
// CPU time would leave that out.
BENCHMARK(BM_ExportDriver)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RenderFrameAlone(benchmark::State& state) {
    TRMediaPlayerPlayListStoryboard* list = playList();
    if (!list) return state.SkipWithError("no play list");
    TRMediaPlayerRendererVisual renderer(TRMediaPlayerRendererVisual::kPurposeExport);
    renderer.setRequestedOutputs(8);
    renderer.setPlayList(list);
    for (auto _ : state) {
        for (uint32_t f = 0; f < kFrames; ++f) {
            // A new set for each frame, so nothing carries over from the one before.
            TRMediaPlayerImageSetAsyncPipeline set;
            if (renderer.renderFrame(f, &set) != kTROk) return state.SkipWithError("render failed");
            // Hands the images back to the renderer's own manager before the next frame is
            // rendered. This is inside the timing on purpose of comparison: the driver's run
            // recycles its frames too.
            renderer.getImageManager()->releaseImageSet(&set);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_RenderFrameAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr uint32_t kStillWidth = 4000, kStillHeight = 3000;

// A 12-megapixel BGRA frame with some detail to compress.
TRMediaPlayerImageAsyncPipeline* stillImage() {
    // Made once and kept for the life of the process. Both JPEG benchmarks borrow it, so neither
    // may free or alter it.
    static TRMediaPlayerImageAsyncPipeline* image = [] {
        auto* i = new TRMediaPlayerImageAsyncPipeline();
        i->allocate(kStillWidth, kStillHeight, 6, 8, 1, 1.0, 1.0);
        void* pixels = nullptr;
        i->getPixelsForWriting(&pixels, nullptr);
        auto* p = static_cast<uint8_t*>(pixels);
        // The pointer runs from one row into the next without a skip, which relies on rows of
        // exactly 4000 * 4 = 16000 bytes.
        for (uint32_t y = 0; y < kStillHeight; ++y)
            for (uint32_t x = 0; x < kStillWidth; ++x, p += 4) {
                // The casts keep the low eight bits, so the patterns wrap and vary across the
                // frame. At x = 300, y = 0 the three values are 300 -> 44, 900 >> 2 = 225 and 300
                // >> 3 = 37.
                p[0] = uint8_t(x ^ y);
                p[1] = uint8_t((x * 3 + y) >> 2);
                p[2] = uint8_t((x + y * 5) >> 3);
                p[3] = 255;
            }
        return i;
    }();
    return image;
}

void BM_JpegStill12MP(benchmark::State& state) {
    kztest::TempDir dir;
    TRMediaPlayerExporterEncoderFileWriterSingleJPEGTurboJPEG writer;
    writer.SetFrameSize(kStillWidth, kStillHeight);
    writer.SetFileName(dir.file("still.jpg"));
    TRMediaPlayerImageAsyncPipeline* image = stillImage();
    for (auto _ : state) {
        // An export makes a new file each time: the last one goes first.
        state.PauseTiming();
        std::remove(dir.file("still.jpg").c_str());
        state.ResumeTiming();
        // Without a driver the writer deletes the set and leaves the image.
        auto* set = new TRMediaPlayerImageSetAsyncPipeline();
        set->images[8] = image;
        if (writer.EncodeAndWrite(set, nullptr, 0) != kTROk) {
            // After a failure the set is still ours to delete; after a success the writer has
            // already done so.
            delete set;
            return state.SkipWithError("still failed");
        }
    }
}
BENCHMARK(BM_JpegStill12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibjpegRgb12MP(benchmark::State& state) {
    // The same rows as the writer compresses: the frame converted to RGB once.
    TRMediaPlayerImage rgb;
    // Works on a copy, because the conversion below would otherwise change the still that
    // BM_JpegStill12MP also uses.
    rgb.copyPixelsFrom(stillImage());
    rgb.convert(2, 8);
    void* pixels = nullptr;
    int32_t rowBytes = 0;
    // Asked for after the conversion, so that pointer and stride describe the RGB rows and not the
    // BGRA ones.
    rgb.getPixels(&pixels, nullptr);
    rgb.getRowBytes(&rowBytes);
    for (auto _ : state) {
        jpeg_compress_struct info;
        jpeg_error_mgr err;
        // The error handler must be in place before jpeg_create_compress, which may already report
        // through it. The standard handler ends the process on a fatal error, so the calls below
        // have no status to check.
        info.err = jpeg_std_error(&err);
        jpeg_create_compress(&info);
        unsigned char* out = nullptr;
        unsigned long size = 0;
        // With a null buffer and size zero libjpeg allocates the output itself and enlarges it as
        // needed; the caller frees it.
        jpeg_mem_dest(&info, &out, &size);
        info.image_width = kStillWidth;
        info.image_height = kStillHeight;
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        // Needs the input colour space set above, and overwrites the other settings. Quality and
        // the JFIF switch therefore come after it; set earlier, they would be lost.
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, 100, TRUE);
        info.write_JFIF_header = FALSE;
        jpeg_start_compress(&info, TRUE);
        // jpeg_write_scanlines advances next_scanline itself, which is what ends this loop.
        while (info.next_scanline < info.image_height) {
            // Steps by the image's real stride, so padded rows work too. The size_t casts keep the
            // product out of 32-bit arithmetic.
            JSAMPROW row = static_cast<JSAMPROW>(pixels) + size_t(info.next_scanline) * size_t(rowBytes);
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
        benchmark::DoNotOptimize(size);
        // Destroying the compressor does not release the output buffer, so each iteration frees
        // its own.
        std::free(out);
    }
}
BENCHMARK(BM_LibjpegRgb12MP)->Unit(benchmark::kMillisecond)->UseRealTime();

// Eight distinct 1080p BGRA frames of ffmpeg's test source, used in turn.
const std::vector<std::unique_ptr<TRMediaPlayerImage>>& codecFrames() {
    // Filled once and shared by the encoder and codec benchmarks. The temporary folder goes when
    // the function object returns, as the pixels are in memory by then.
    static std::vector<std::unique_ptr<TRMediaPlayerImage>> frames = [] {
        std::vector<std::unique_ptr<TRMediaPlayerImage>> made;
        kztest::TempDir dir;
        const std::string raw = dir.file("frames.bgra");
        kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc2=s=1920x1080:rate=30",
                            "-frames:v", "8", "-pix_fmt", "bgra", "-f", "rawvideo", raw});
        const std::string bytes = kztest::readFile(raw);
        const size_t size = size_t(1920) * 1080 * 4;
        // One frame is 1920 * 1080 * 4 = 8294400 bytes. Only whole frames are taken: a short tail
        // is dropped, and empty output gives an empty list, on which the callers skip.
        for (size_t at = 0; at + size <= bytes.size(); at += size) {
            auto image = std::make_unique<TRMediaPlayerImage>();
            image->configureSquarePixels(1920, 1080, 6, 8, 1);
            void* pixels = nullptr;
            image->getPixelsForWriting(&pixels, nullptr);
            // Copies the frame as one block, which relies on image rows of exactly 7680 bytes, as
            // in the raw file.
            std::memcpy(pixels, bytes.data() + at, size);
            made.push_back(std::move(image));
        }
        return made;
    }();
    return frames;
}

// Counts the samples the encoder hands back.
class CountingOwner : public TRMediaPlayerExporterEncoderFileWriterDirectComponents {
public:
    TRStatus OnVideoSampleEncoded(TRMediaPlayerSampleBufferAsyncPipeline*) override {
        std::lock_guard<std::mutex> hold(lock);
        ++samples;
        changed.notify_all();
        return kTROk;
    }
    // Wakes the waiting benchmark on failure; without this it would wait for samples that are not
    // coming. The flag is not cleared again, as a failure ends the run.
    TRStatus Abort(TRStatus) override {
        std::lock_guard<std::mutex> hold(lock);
        failed = true;
        changed.notify_all();
        return kTROk;
    }
    // Guards samples and failed, which the encoder's callbacks write and the benchmark thread
    // reads. It is public because the benchmark waits on it directly.
    std::mutex lock;
    std::condition_variable changed;
    uint32_t samples = 0;
    bool failed = false;
};

int32_t fourCores(uint32_t* n) { *n = 4; return 0; }
int32_t oneCore(uint32_t* n) { *n = 1; return 0; }

void trhdEncoderThreads(benchmark::State& state, TRMediaPlayerEncoderTRHD::CoreCountQuery cores, uint32_t threads) {
    const auto& frames = codecFrames();
    if (frames.empty()) return state.SkipWithError("no frames");
    // Declared before the encoder that keeps its address, so it is destroyed after it.
    CountingOwner owner;
    TRMediaPlayerEncoderTRHD encoder(3, &owner);
    encoder.setCoreCountQuery(cores);
    // Checks the thread count as well, so a result cannot be filed under the wrong number of
    // threads.
    if (encoder.Prepare(1920, 1080, 8) != kTROk || encoder.threadCount() != threads)
        return state.SkipWithError("prepare failed");
    // One set and one buffer for each frame, as all 30 may be in flight together. They are used
    // again only once every sample of the iteration is back.
    std::vector<TRMediaPlayerImageSetAsyncPipeline> sets(kFrames);
    std::vector<TRMediaPlayerSampleBufferAsyncPipeline> buffers(kFrames);
    for (uint32_t f = 0; f < kFrames; ++f) {
        sets[f].frameNumber = f;
        // The eight images are lent in turn, so frames 1, 9, 17 and 25 point to the same one.
        sets[f].images[8] = frames[f % frames.size()].get();
    }
    for (auto _ : state) {
        {
            // Must happen before the first Encode: a count of 30 left from the last iteration
            // would end the wait below at once.
            std::lock_guard<std::mutex> hold(owner.lock);
            owner.samples = 0;
        }
        for (uint32_t f = 0; f < kFrames; ++f)
            if (encoder.Encode(&sets[f], &buffers[f]) != kTROk) return state.SkipWithError("encode refused");
        std::unique_lock<std::mutex> hold(owner.lock);
        // The condition is tested before sleeping and after each wake-up, so samples that arrive
        // before the wait begins are not missed.
        owner.changed.wait(hold, [&] { return owner.samples == kFrames || owner.failed; });
        if (owner.failed) return state.SkipWithError("encoder failed");
    }
    encoder.Stop();
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_TrhdEncoderOneThread(benchmark::State& state) { trhdEncoderThreads(state, oneCore, 1); }
BENCHMARK(BM_TrhdEncoderOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrhdEncoderTwoThreads(benchmark::State& state) { trhdEncoderThreads(state, fourCores, 2); }
BENCHMARK(BM_TrhdEncoderTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the codec's encoder alone, the same frames in sequence.
void BM_TrhdCodecAlone(benchmark::State& state) {
    const auto& frames = codecFrames();
    if (frames.empty()) return state.SkipWithError("no frames");
    TRHD_EncoderRef codec = nullptr;
    if (TRHD_OpenEncoder(&codec, nullptr) != TRHD_OK ||
        TRHD_PrepareToEncode(codec, 1920, 1080, TRHD_PIXEL_BGRa, TRHD_ENCODED_YUV422, 0, 3) != TRHD_OK)
        return state.SkipWithError("codec set-up failed");
    for (auto _ : state) {
        // Each frame is encoded and its data fetched before the next begins, so there is no queue
        // or hand-over between threads in this figure.
        for (uint32_t f = 0; f < kFrames; ++f) {
            void* pixels = nullptr;
            int32_t pitch = 0;
            const TRMediaPlayerImage& image = *frames[f % frames.size()];
            image.getPixels(&pixels, nullptr);
            image.getRowBytes(&pitch);
            const void* data = nullptr;
            size_t size = 0;
            if (TRHD_EncodeSample(codec, pixels, pitch) != TRHD_OK ||
                TRHD_GetSampleData(codec, &data, &size) != TRHD_OK)
                return state.SkipWithError("encode failed");
            benchmark::DoNotOptimize(data);
        }
    }
    TRHD_CloseEncoder(codec);
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}
BENCHMARK(BM_TrhdCodecAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole intermediate-codec export of the 30-frame play list (render,
// encode, write the QuickTime file) with one and with two encoding threads.
void trhdMovExport(benchmark::State& state, TRMediaPlayerEncoderTRHD::CoreCountQuery cores) {
    TRMediaPlayerPlayListStoryboard* list = playList();
    if (!list) return state.SkipWithError("no play list");
    kztest::TempDir dir;
    for (auto _ : state) {
        // Writer and exporter are new for each iteration, so their set-up and tear-down are part
        // of the time. The exporter is declared second and so destroyed first, while the writer it
        // points to still exists.
        TRMediaPlayerExporterEncoderFileWriterTRHDIntermediateMOV writer(3);
        writer.setCoreCountQuery(cores);
        writer.SetFileName(dir.file("out.mov"));
        TRMediaPlayerExporter exporter;
        exporter.SetPlaylist(list);
        exporter.SetEncoderFileWriter(&writer);
        exporter.ExportAudio(false);
        if (exporter.Export() != kTROk || exporter.Wait() != kTROk) return state.SkipWithError("export failed");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
}

void BM_TrhdMovExportOneThread(benchmark::State& state) { trhdMovExport(state, oneCore); }
BENCHMARK(BM_TrhdMovExportOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TrhdMovExportTwoThreads(benchmark::State& state) { trhdMovExport(state, fourCores); }
BENCHMARK(BM_TrhdMovExportTwoThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
