// The retiming kit per 1080p in-between frame (a new interval each time, so
// the flow is computed every frame), alone and through the generator (frames
// from memory or decoded from an H.264 clip), beside ffmpeg's motion-compensated
// frame interpolation on the same panned picture, each with its PSNR against
// the true in-between frames; the effect stage's one-frame pass on a 1080p
// node beside applying the null-codec effect directly.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/entries/time_mapper.h"
#include "engine/gil/gil.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/gl_context.h"
#include "engine/import/importer_manager.h"
#include "engine/import/sample_buffer_pipeline.h"
#include "engine/import/trhd_null_codec_effect.h"
#include "engine/render/effect_stage.h"
#include "engine/render/image/image.h"
#include "engine/render/importer_generator_source.h"
#include "engine/render/pixel_generator.h"
#include "engine/render/renderinfo/render_info_visual_node.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "engine/render/stage/image_manager.h"
#include "sdk-core/platform/kronos_binding.h"
#include "testsupport/testsupport.h"

namespace {

// Nine frames have eight intervals between them, so the benchmarks cycle through eight in-between
// positions.
constexpr int kW = 1920, kH = 1080, kFrames = 9;
using Frame = std::vector<uint8_t>;

// Keeps the temporary directory together with the frames, because panClip() later writes its files
// there too.
struct Pan {
    kztest::TempDir dir;
    std::vector<Frame> frames;  // positions 0..kFrames-1
    std::vector<Frame> truth;   // positions k + 0.5
};

// Cuts the file into packed RGB frames of 6,220,800 bytes each. A shorter rest at the end is
// dropped, and an empty file gives no frames.
std::vector<Frame> readFrames(const std::string& path) {
    std::string bytes = kztest::readFile(path);
    std::vector<Frame> out;
    const size_t size = size_t(kW) * kH * 3;
    for (size_t at = 0; at + size <= bytes.size(); at += size) out.emplace_back(bytes.begin() + at, bytes.begin() + at + size);
    return out;
}

// Built on the first call and then shared by all benchmarks for the rest of the process, so ffmpeg
// makes the pictures only once.
const Pan& pan() {
    static Pan* p = [] {
        auto* made = new Pan;
        const std::string still = made->dir.file("still.png");
        kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=2048x1200", "-frames:v",
                            "1", still});
        // The crop window moves 6 pixels per frame, so a start offset of 3 is exactly half a step.
        // Frame 2 sits at x = 12, frame 3 at x = 18, and truth 2 at x = 15 between them. The
        // largest offset, 8 * 6 + 3 = 51, stays within the 128 spare pixels of the still.
        for (int offset : {0, 3}) {
            const std::string raw = made->dir.file("pan" + std::to_string(offset) + ".rgb");
            kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-loop", "1", "-i", still, "-vf",
                                "crop=1920:1080:x='n*6+" + std::to_string(offset) + "':y=40", "-frames:v",
                                std::to_string(kFrames), "-pix_fmt", "rgb24", "-f", "rawvideo", raw});
            (offset ? made->truth : made->frames) = readFrames(raw);
        }
        return made;
    }();
    return *p;
}

// Leaves out a border of 16 pixels, where the pan brings in content that one of the neighbouring
// frames doesn't have. Both frames must be full size. A difference of 1 in every sample gives
// about 48.1 dB; identical interiors would divide by zero and are reported as 99.
double interiorPsnr(const Frame& a, const Frame& b) {
    double sum = 0;
    size_t n = 0;
    for (int y = 16; y < kH - 16; ++y) {
        // Counts samples rather than pixels: 48 is 16 pixels of three channels.
        for (int x = 48; x < 3 * (kW - 16); ++x) {
            const double d = double(a[size_t(y) * kW * 3 + x]) - double(b[size_t(y) * kW * 3 + x]);
            sum += d * d;
            ++n;
        }
    }
    return sum == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// Frame callback for the kit: the context is the vector of frames, and an index past its end gives
// null. Each call creates a new image and keeps no hold on it.
void* benchFetch(void* context, uint32_t index) {
    const auto* frames = static_cast<const std::vector<Frame>*>(context);
    if (index >= frames->size()) return nullptr;
    void* image = kronos::KronosCreateRGB8(kW, kH);
    // Copies the frame in one piece, which relies on image rows of 5,760 bytes without padding.
    std::memcpy(kronos::KronosPixelAddrRGB8ForKavex(image, 0, 0), (*frames)[index].data(), (*frames)[index].size());
    return image;
}

// Tells the kit which indices benchFetch can serve: from 0, as many as there are frames.
void benchRange(void* context, int32_t* first, int32_t* count) {
    *first = 0;
    *count = int32_t(static_cast<const std::vector<Frame>*>(context)->size());
}

void BM_KitInBetweenFrame(benchmark::State& state) {
    if (kronos::bindKronosLibrary(TRMediaPlayerPixelGeneratorOpticalFlowSync::kronosLibraryPath(KIT_LIBRARY_DIR)) != 0) {
        state.SkipWithError("retiming kit not found");
        return;
    }
    const Pan& p = pan();
    // The argument is a percentage, so 50 becomes a flow scale of 0.5.
    const float scale = float(state.range(0)) / 100.f;
    void* out = kronos::KronosCreateRGB8(kW, kH);
    double psnr = 0;
    int k = 0, measured = 0;
    for (auto _ : state) {
        // A new cache each round keeps flow from an earlier interval from being reused once k
        // comes round again. Creating and deleting it is part of the time.
        void* cache = kronos::KronosCreateCache();
        // The context parameter isn't const, hence the cast; both callbacks only read the frames.
        // Position k + 0.5 lies midway between frames k and k + 1.
        kronos::RaveduRURRetime8(&benchFetch, &benchRange, const_cast<std::vector<Frame>*>(&p.frames), k + 0.5f,
                                 scale, 1.f, 0.f, 1.f, 0, cache, out);
        kronos::KronosDeleteCache(cache);
        // Copying the result and comparing it would weigh on the figure, so both happen with the
        // clock stopped.
        state.PauseTiming();
        const auto* px = static_cast<const uint8_t*>(kronos::KronosPixelAddrRGB8ForKavex(out, 0, 0));
        psnr += interiorPsnr(Frame(px, px + size_t(kW) * kH * 3), p.truth[size_t(k)]);
        ++measured;
        // Runs through 0 to 7. Position 8.5 would need a tenth frame.
        k = (k + 1) % (kFrames - 1);
        state.ResumeTiming();
    }
    kronos::KronosDeleteRGB8(out);
    // The mean of the single frames' dB values, not the PSNR of the pooled error.
    state.counters["psnr_dB"] = psnr / measured;
}
BENCHMARK(BM_KitInBetweenFrame)->ArgName("flow_scale_pct")->Arg(100)->Arg(50)->Unit(benchmark::kMillisecond);

// The renderer of the generator and the effect stage: its pool, and nowhere to route images.
class BenchRenderer : public TRMediaPlayerEffectRendererInterface {
public:
    BenchRenderer() : pool(this) { pool.maxPooledImages = 16; }
    bool isSetUp() const override { return true; }
    TRMediaPlayerImageManager* getImageManager() override { return &pool; }
    TRMediaPlayerSampleBufferManager* getSampleBufferManager() override { return &buffers; }
    TRStatus routeEffectImage(TRMediaPlayerImageAsyncPipeline*) override { return kTRFailed; }
    TRMediaPlayerImageManager pool;
    TRMediaPlayerSampleBufferManager buffers;
};

// R, G, B of a format 6 (B, G, R, A) image.
Frame rgbOf(TRMediaPlayerImage& image) {
    int32_t rowBytes = 0;
    image.getRowBytes(&rowBytes);
    void* px = nullptr;
    image.getPixels(&px, nullptr);
    Frame rgb(size_t(kW) * kH * 3);
    for (int y = 0; y < kH; ++y) {
        // Steps by the image's own row size, which may be larger than 1920 * 4, while the result
        // is packed.
        const uint8_t* row = static_cast<const uint8_t*>(px) + size_t(y) * size_t(rowBytes);
        // Reversing the channel index turns B, G, R into R, G, B: c = 0 reads byte 2 and c = 2
        // reads byte 0. Alpha in byte 3 is skipped.
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 3; ++c) rgb[(size_t(y) * kW + size_t(x)) * 3 + size_t(c)] = row[x * 4 + 2 - c];
    }
    return rgb;
}

// Serves the panned frames as a decoder would: format 2, 16 bits per sample.
class PanImporter : public TRMediaPlayerPixelGeneratorImporter {
public:
    // Keeps only a reference, so the pool has to outlive the importer.
    explicit PanImporter(TRMediaPlayerImageManager& p) : pool(p) {}
    TRStatus importVideoFrame(TRMediaPlayerPlayListRenderInfoVisualNodeVideo* node, int32_t, bool,
                              TRMediaPlayerImageAsyncPipeline** first, TRMediaPlayerImageAsyncPipeline**) override {
        // The node's source frame index picks the picture; at() throws when it lies outside the
        // nine frames.
        const Frame& f = pan().frames.at(node->sourceFrameIndex);
        // The image goes to the caller through first. The second output isn't written.
        pool.acquireImageChecked(first, kW, kH);
        (*first)->configureSquarePixels(kW, kH, 2, 16, 0);
        void* px = nullptr;
        (*first)->getPixelsForWriting(&px, nullptr);
        int32_t rowBytes = 0;
        (*first)->getRowBytes(&rowBytes);
        for (int y = 0; y < kH; ++y) {
            auto* row = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(px) + size_t(y) * size_t(rowBytes));
            // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes
            // 32,896 and 255 becomes 65,535.
            for (int i = 0; i < kW * 3; ++i) row[i] = uint16_t(f[size_t(y) * kW * 3 + size_t(i)] * 257);
        }
        return kTROk;
    }
    TRStatus importStillFrame(TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet*, int32_t, bool,
                              TRMediaPlayerImageAsyncPipeline**, TRMediaPlayerImageAsyncPipeline**) override {
        return kTRFailed;
    }
    TRMediaPlayerImageManager& pool;
};

// The panned frames as an H.264 clip (BT.709, nearly lossless), made once.
const std::string& panClip() {
    static const std::string* clip = [] {
        const Pan& p = pan();
        const std::string raw = p.dir.file("pan.rgb"), mp4 = p.dir.file("pan.mp4");
        std::string bytes;
        for (const Frame& f : p.frames) bytes.append(f.begin(), f.end());
        kztest::writeFile(raw, bytes);
        // The scale filter does the conversion to BT.709 while -colorspace only labels the stream.
        // The two must agree, or a decoder that trusts the label would shift the colours and lower
        // the PSNR.
        kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1920x1080",
                            "-r", "30000/1001", "-i", raw, "-vf", "scale=out_color_matrix=bt709:out_range=tv",
                            "-c:v", "libx264", "-crf", "4", "-pix_fmt", "yuv420p", "-colorspace", "bt709", mp4});
        return new std::string(mp4);
    }();
    return *clip;
}

// The generator's whole path: two imports, the conversions and the kit;
// frames from memory (0) or decoded by the H.264 importer through the
// importer manager (1).
void BM_GenerateInBetweenFrame(benchmark::State& state) {
    if (kronos::bindKronosLibrary(TRMediaPlayerPixelGeneratorOpticalFlowSync::kronosLibraryPath(KIT_LIBRARY_DIR)) != 0) {
        state.SkipWithError("retiming kit not found");
        return;
    }
    const bool decoded = state.range(0) == 1;
    if (decoded) loadMediaFoundation();
    // Declared before the importers and the generator, which are given pointers to it or its pool,
    // so it is destroyed after them.
    BenchRenderer renderer;
    PanImporter memory(renderer.pool);
    TRMediaPlayerImporterManager importers(&renderer.pool, &renderer.buffers, 1);
    TRMediaPlayerImporterManagerGeneratorSource source(&importers);
    // The two importers are of different types, so one is cast to the common base for the
    // conditional to have a type.
    TRMediaPlayerPixelGeneratorImporter* importer = decoded ? static_cast<TRMediaPlayerPixelGeneratorImporter*>(&source)
                                                            : &memory;
    TRMediaPlayerPixelGeneratorOpticalFlowSync generator(importer, &renderer);
    TRMediaPlayerPlayListRenderInfoVisualNodePixelGeneratorSync node;
    // Only the decoding path needs a file and codec. The importer in memory looks at nothing but
    // the frame index.
    if (decoded) {
        node.videoSource.fileName = panClip();
        node.videoSource.codecFourCC = 0x61766331;  // 'avc1'
        node.videoSource.sourceWidth = kW;
        node.videoSource.sourceHeight = kH;
    }
    node.generatorKind = 1;
    node.sourceKind = 1;
    node.sourceWidth = kW;
    node.sourceHeight = kH;
    node.retimeScale = 1.f;
    node.retimeStrength = 1.f;
    node.retimeShutterSamples = 1.f;
    node.videoSource.sourceFrameCount = kFrames;
    int k = 0, measured = 0;
    double psnr = 0;
    for (auto _ : state) {
        // Half a frame past k, the position that truth[k] shows. The same node is used again for
        // every round.
        node.frameFraction = k + 0.5f;
        if (generator.generate(&node, 1, 6, 8, 1, false) != kTROk || !node.leftEyeImage) {
            state.SkipWithError("generate failed");
            // Leaves the loop instead of returning, so that the images still go back to the pool
            // below.
            break;
        }
        state.PauseTiming();
        psnr += interiorPsnr(rgbOf(*node.leftEyeImage), pan().truth[size_t(k)]);
        ++measured;
        k = (k + 1) % (kFrames - 1);
        state.ResumeTiming();
    }
    // Without a measured frame there is no mean, and the division would be by zero.
    if (measured) state.counters["psnr_dB"] = psnr / measured;
    // The node gives up ownership before the pool takes the image back, so that its destructor
    // doesn't delete an image the pool holds.
    for (auto* eye : {&node.leftEyeImage, &node.rightEyeImage})
        if (*eye) renderer.pool.releaseImage(static_cast<TRMediaPlayerImageAsyncPipeline*>(eye->release()));
}
BENCHMARK(BM_GenerateInBetweenFrame)->ArgName("decoded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// ffmpeg doubles the frame rate of the panned frames: its odd output frames
// are the in-between ones. Time per output frame, process start included.
void BM_FfmpegMinterpolate(benchmark::State& state) {
    const Pan& p = pan();
    kztest::TempDir dir;
    const std::string in = dir.file("in.rgb"), out = dir.file("out.rgb");
    std::string bytes;
    for (const Frame& f : p.frames) bytes.append(f.begin(), f.end());
    kztest::writeFile(in, bytes);
    double psnr = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1920x1080",
                            "-r", "30000/1001", "-i", in, "-vf", "minterpolate=fps=60000/1001:mi_mode=mci", "-pix_fmt",
                            "rgb24", "-f", "rawvideo", out});
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::vector<Frame> made = readFrames(out);
        size_t inBetween = 0;
        // Starts over each round, so the counter shows the last run only.
        psnr = 0;
        // At double the rate, output 2k + 1 lies at position k + 0.5: output 1 matches truth 0,
        // output 3 matches truth 1. The loop ends with whichever list runs out first.
        for (size_t k = 0; 2 * k + 1 < made.size() && k < p.truth.size(); ++k, ++inBetween)
            psnr += interiorPsnr(made[2 * k + 1], p.truth[k]);
        // Spreads the run over its output frames: 1.7 s for 17 frames is reported as 0.1 s.
        // Without output the whole run is reported.
        state.SetIterationTime(made.empty() ? took.count() : took.count() / double(made.size()));
        if (inBetween) psnr /= double(inBetween);
    }
    state.counters["psnr_dB"] = psnr;
}
BENCHMARK(BM_FfmpegMinterpolate)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

// Makes user data that owns a chain with one exposure effect of 1.3. Every node needs its own,
// since it takes ownership of it.
std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> benchExposureData() {
    auto data = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
    auto chain = std::make_unique<TRMetaData2>();
    chain->addExposureFx()->amount.value = 1.3;
    data->setChain(std::move(chain));
    return data;
}

// Takes an image from the pool and fills it with a fixed pattern. The caller has to give it back.
TRMediaPlayerImageAsyncPipeline* benchFrame(TRMediaPlayerImageManager& pool) {
    TRMediaPlayerImageAsyncPipeline* image = nullptr;
    pool.acquireImageChecked(&image, kW, kH);
    image->configureSquarePixels(kW, kH, 6, 8, 1);
    void* px = nullptr;
    image->getPixelsForWriting(&px, nullptr);
    auto* b = static_cast<uint8_t*>(px);
    // The shifted term adds 1 every 4,096 bytes, so the 256-byte pattern doesn't simply repeat:
    // byte 0 is 0, byte 4,096 is 1.
    for (size_t i = 0; i < size_t(kW) * kH * 4; ++i) b[i] = uint8_t(i * 31 + (i >> 12));
    return image;
}

std::unique_ptr<TRMediaPlayerPlayListRenderInfoTimeMapper> benchMapper() {
    return TRMediaPlayerPlayListRenderInfoTimeMapper::create(30, 1, 3, 300, 0, 30, 1, 300, 0, 1,
                                                             TRMediaPlayerNormalizedBidirectionalSpeedRamp());
}

// arg 0: the stage's one-frame pass over a node; 1: the effect applied directly.
void BM_EffectStage1080p(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    BenchRenderer renderer;
    TRMediaPlayerEffectManager stage(&renderer);
    // Shared by the nodes of all rounds, so they look to the stage like frames of one and the same
    // node.
    TRMediaPlayerUUID nodeGuid;
    TRMediaPlayerImageAsyncPipeline* source = benchFrame(renderer.pool);
    auto data = benchExposureData();
    // Property and effect are built from plain pointers. The order of declaration keeps the data
    // alive longer than the property, and the property longer than the effect.
    auto property = TRMediaPlayerEffectPropertyTRHDNullCodec::create(data.get());
    auto effect = TRMediaPlayerEffectTRHDNullCodec::createForImage(source, property.get());
    TRMediaPlayerImageAsyncPipeline* destination = benchFrame(renderer.pool);
    auto mapper = benchMapper();
    for (auto _ : state) {
        // The direct case reuses one source and one destination and needs no node, so the set-up
        // below is skipped.
        if (state.range(0) == 1) {
            effect->apply(source, destination, mapper.get());
            continue;
        }
        // Building the node fills a whole 1080p image, which would otherwise count towards the
        // pass.
        state.PauseTiming();
        TRMediaPlayerPlayListRenderInfoVisualSync info;
        auto node = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>();
        node->nodeGuid = nodeGuid;
        node->codecFourCC = 0x61766331;
        node->codecUserData = benchExposureData();
        node->timeMapper = benchMapper();
        node->leftEyeImage.reset(benchFrame(renderer.pool));
        // addTypedNode takes a pointer to the base type by reference, so ownership moves into one
        // first.
        std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode> base(node.release());
        info.addTypedNode(base);
        state.ResumeTiming();
        stage.renderEffects(&info);
        state.PauseTiming();
        // Gives the node's images back while the node still exists, so the next round can draw
        // them from the pool again.
        renderer.pool.releaseNodeImages(&info);
        state.ResumeTiming();
    }
    // These two are held by plain pointers, so nothing else returns them.
    renderer.pool.releaseImage(source);
    renderer.pool.releaseImage(destination);
}
BENCHMARK(BM_EffectStage1080p)->ArgName("direct")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
