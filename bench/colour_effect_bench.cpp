// The codec colour effect's hot paths: a five-effect chain on 1080p frames on
// the CPU (8 workers) and the GPU (llvmpipe here, measured in a child, since
// the run mode is fixed per process), the cost of a rebuild when the plan
// changes, a 33-point look beside ffmpeg's lut3d on the same frames (the
// program, and libavfilter in this process with as many threads, its output
// held within one level of ours), and a 3840x2160 lens-warp map built beside
// a cache hit.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/entries/time_mapper.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/import/lens_mesh.h"
#include "engine/import/trhd_null_codec_effect.h"
#include "engine/render/image/image.h"
#include "gpu_child.h"
#include "look_fixtures.h"
#include "testsupport/testsupport.h"

#if KZ_HAVE_AVFILTER
extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
}
#endif

namespace {

// Times the colour effect by sending whole frames through an EffectRig, which owns the two images
// and an effect built from a chain that a fill function supplies. runFrames draws one frame whose
// time is dropped, then reports the seconds the rig measured, so set-up stays out of the figures.
// GPU figures take another route: BM_EffectsGpu asks a child process for a mean, which
// BM_GpuChildInternal prints there. The look benchmarks share one folder holding the same lattice
// in two file formats, so both engines apply the same colours.
constexpr int32_t kWidth = 1920, kHeight = 1080;
using ChainFill = std::function<void(TRMetaData2&)>;

void fiveEffects(TRMetaData2& c) {
    c.addWhiteBalanceFx()->red.value = 1.2;
    c.addExposureFx()->amount.value = 1.3;
    c.addContrastFx()->amount.value = 1.1;
    c.addCdlFx()->ggamma.value = 0.9;
    c.addVignetteFx()->vignette.value = 0.6;
}

// Writes a fixed pattern, so every run works on the same pixels. The sum is cut to 8 bits: byte 1
// is 31 and byte 9 is 279 - 256 = 23. The i >> 12 term shifts the pattern by one every 4096 bytes;
// without it the frame would repeat every 256 bytes. The loop treats the rows as tightly packed,
// 1920 * 4 = 7680 bytes each.
void configureFrame(TRMediaPlayerImage& image) {
    image.configure(kWidth, kHeight, 6, 8, 1, 1.0, 1.0);
    void* p = nullptr;
    image.getPixelsForWriting(&p, nullptr);
    auto* b = static_cast<uint8_t*>(p);
    for (size_t i = 0; i < size_t(kWidth) * kHeight * 4; ++i) b[i] = uint8_t(i * 31 + (i >> 12));
}

struct EffectRig {
    explicit EffectRig(const ChainFill& fill) {
        configureFrame(source);
        destination.configure(kWidth, kHeight, 6, 8, 1, 1.0, 1.0);
        auto data = TRMediaPlayerImporterUserDataTRHD::create(TRMediaPlayerImporterUserDataTRHD::kKindCode);
        auto chain = std::make_unique<TRMetaData2>();
        fill(*chain);
        // The chain has to be filled before this line, since its ownership passes to data here.
        data->setChain(std::move(chain));
        auto property = TRMediaPlayerEffectPropertyTRHDNullCodec::create(data.get());
        effect = TRMediaPlayerEffectTRHDNullCodec::createForImage(&source, property.get());
    }
    // Seconds of one frame at the play-list frame.
    double frame(uint32_t number) {
        // The mapper is made before the clock starts, so its cost is not part of the returned
        // time.
        auto mapper = TRMediaPlayerPlayListRenderInfoTimeMapper::create(
            30, 1, number, 3000, 0, 30, 1, 3000, 0, 1, TRMediaPlayerNormalizedBidirectionalSpeedRamp());
        const auto start = std::chrono::steady_clock::now();
        // A missing effect is caught here too, so the constructor need not report one. A measured
        // time cannot be negative, which leaves -1 free to mean failure.
        if (!effect || effect->apply(&source, &destination, mapper.get()) != kTROk) return -1;
        // When the result is still on the GPU, fetching it counts as part of the frame. It also
        // means that callers can read the destination's pixels on the CPU afterwards.
        if (!destination.isCpuCurrent()) destination.downloadFromGPU();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The images are declared before the effect, so they are destroyed after it.
    TRMediaPlayerImage source, destination;
    std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> effect;
};

void runFrames(benchmark::State& state, EffectRig& rig) {
    // Frame 0 takes whatever work the effect does only on first use, and its time is dropped. It
    // also shows up a rig that cannot draw before the loop starts.
    if (rig.frame(0) < 0) {
        state.SkipWithError("the effect failed");
        return;
    }
    // Counting starts at 1, so the first timed frame differs from frame 0. For the alternating
    // chain this means that it already meets a changed plan.
    uint32_t n = 1;
    for (auto _ : state) {
        const double s = rig.frame(n++);
        if (s < 0) {
            state.SkipWithError("the effect failed");
            return;
        }
        state.SetIterationTime(s);
    }
}

void BM_FiveEffectsCpu(benchmark::State& state) {
    // The mode is chosen before the rig exists, because the images and the effect are then made
    // and run under it.
    gil_set_runmode(GIL_RUNMODE_CPU);
    EffectRig rig(fiveEffects);
    runFrames(state, rig);
}
// With UseManualTime the library reports what SetIterationTime was given. Without it, the time
// spent making each frame's mapper would count as well.
BENCHMARK(BM_FiveEffectsCpu)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Name("five-effect chain, 1080p frame, 8 CPU workers");

// Saturation and contrast keyed to take turns on alternate frames: the plan
// changes every frame (ccmatrix or contrast in third place), so every frame
// builds its pipeline again, with as many filters as the steady chain.
void alternatingPlan(TRMetaData2& c) {
    c.addWhiteBalanceFx()->red.value = 1.2;
    c.addExposureFx()->amount.value = 1.3;
    auto& saturation = c.addSaturationFx()->amount;
    auto& contrast = c.addContrastFx()->amount;
    // Exactly one of the two amounts differs from 1.0 at each key: key 6 has saturation 1.0 and
    // contrast 1.1, key 7 has saturation 1.4 and contrast 1.0.
    for (int f = 0; f < 4000; ++f) {
        saturation.keyTimes.push_back(f);
        saturation.keyValues.push_back(f % 2 ? 1.4 : 1.0);
        contrast.keyTimes.push_back(f);
        contrast.keyValues.push_back(f % 2 ? 1.0 : 1.1);
    }
    // Both curves get the same settings, so that their keys are read alike and the two amounts
    // switch on the same frame.
    for (auto* keyed : {&saturation, &contrast}) {
        keyed->keyTimeUnits = 1;
        keyed->basis = 1;
        keyed->interpolator = 0;
    }
    c.addCdlFx()->ggamma.value = 0.9;
    c.addVignetteFx()->vignette.value = 0.6;
}

void BM_RebuildEveryFrameCpu(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    EffectRig rig(alternatingPlan);
    runFrames(state, rig);
}
BENCHMARK(BM_RebuildEveryFrameCpu)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Name("five filters whose plan changes every frame (a rebuild per frame), CPU");

std::string lookFolder() {
    // Both objects are static, so the files are written on the first call and later callers share
    // them. The look and the cube come from one lattice, which is what makes the pixel comparison
    // in BM_LibavfilterLut3d meaningful.
    static kztest::TempDir dir;
    static bool written = false;
    if (!written) {
        const std::vector<float> lattice = testLattice(33);
        writeLookFile(dir.file("twist.look"), {33, 64, false, nullptr, 0}, lattice);
        writeCubeFile(dir.file("same.cube"), 33, lattice);
        written = true;
    }
    // The slash at the end matters, because callers append a file name directly.
    return dir.path() + "/";
}

void BM_LookCpu(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    // The chain names the look only as "twist", so the folder that holds twist.look must be set
    // before the rig is built and draws.
    TRMediaPlayerGLContext::getInstance()->lutFolder = lookFolder();
    EffectRig rig([](TRMetaData2& c) { c.addLut3DFx()->setLookName("twist"); });
    runFrames(state, rig);
}
BENCHMARK(BM_LookCpu)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Name("33-point look, 1080p frame, 8 CPU workers");

// ffmpeg's lut3d over ten copies of the same frame, per frame.
void BM_FfmpegLut3d(benchmark::State& state) {
    if (!kztest::haveProgram("ffmpeg")) {
        state.SkipWithError("ffmpeg missing");
        return;
    }
    const std::string folder = lookFolder();
    TRMediaPlayerImage frame;
    configureFrame(frame);
    {
        // The stream lives in a block of its own, so the file is flushed and closed before ffmpeg
        // opens it. It ends up with 10 * 8,294,400 = 82,944,000 bytes.
        std::ofstream out(folder + "frames.bgra", std::ios::binary);
        for (int i = 0; i < 10; ++i)
            out.write(static_cast<const char*>(frame.getPixelData()), std::streamsize(size_t(kWidth) * kHeight * 4));
    }
    const std::vector<std::string> argv = {"ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "bgra", "-s",
                                           "1920x1080", "-i", folder + "frames.bgra", "-threads", "8", "-vf",
                                           "lut3d=file=" + folder + "same.cube:interp=trilinear", "-f", "null", "-"};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const kztest::CommandResult r = kztest::runCommand(argv);
        // The whole run is divided by the ten frames, so the process start is spread over them: a
        // run of 0.5 s is reported as 50 ms.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / 10);
        if (r.exitCode != 0) {
            state.SkipWithError(r.output.c_str());
            return;
        }
    }
}
BENCHMARK(BM_FfmpegLut3d)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)
    ->Name("anchor: ffmpeg -threads 8 lut3d trilinear, per frame of ten (includes a process start)");

#if KZ_HAVE_AVFILTER
// libavfilter's lut3d on the same frame in this process, with as many slice
// threads as our workers; its output must stay within one level of ours.
struct LibavfilterLut3d {
    AVFilterGraph* graph = nullptr;
    AVFilterContext* source = nullptr;
    AVFilterContext* sink = nullptr;
    AVFrame* in = av_frame_alloc();
    AVFrame* out = av_frame_alloc();
    std::string error;

    // Builds the chain buffer, lut3d, buffersink. A failure does not throw but fills error, so a
    // caller must check that error is empty before calling frame.
    explicit LibavfilterLut3d(const std::string& cube) {
        graph = avfilter_graph_alloc();
        // libavfilter needs the thread count before filters are added to the graph.
        graph->nb_threads = 8;
        char args[160];
        std::snprintf(args, sizeof args, "video_size=%dx%d:pix_fmt=bgra:time_base=1/30:pixel_aspect=1/1", kWidth,
                      kHeight);
        AVFilterContext* lut = nullptr;
        // The calls depend on one another, and || stops at the first failure, so no later call
        // gets a filter that was not made. Configuring comes last because it needs all the links
        // in place.
        if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), "in", args, nullptr, graph) < 0 ||
            avfilter_graph_create_filter(&lut, avfilter_get_by_name("lut3d"), "lut",
                                         ("file=" + cube + ":interp=trilinear").c_str(), nullptr, graph) < 0 ||
            avfilter_graph_create_filter(&sink, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph) < 0 ||
            avfilter_link(source, 0, lut, 0) < 0 || avfilter_link(lut, 0, sink, 0) < 0 ||
            avfilter_graph_config(graph, nullptr) < 0) {
            error = "the lut3d graph could not be made";
            return;
        }
        // The format and size must be set first, as av_frame_get_buffer works out the planes from
        // them. The 0 lets it choose the alignment.
        in->format = AV_PIX_FMT_BGRA;
        in->width = kWidth;
        in->height = kHeight;
        if (av_frame_get_buffer(in, 0) < 0) error = "no frame";
    }
    ~LibavfilterLut3d() {
        av_frame_free(&in);
        av_frame_free(&out);
        // Freeing the graph frees its filters too, so source, sink and the lut filter are not
        // freed one by one.
        avfilter_graph_free(&graph);
    }
    // Seconds of one frame; its pixels are in out afterwards.
    double frame(const TRMediaPlayerImage& image, int64_t pts) {
        // The graph may still hold a reference to the last frame's buffer. In that case this call
        // gives the frame a buffer of its own, so the copy below cannot change pixels still in
        // use.
        if (av_frame_make_writable(in) < 0) return -1;
        // Copies row by row, because linesize may be larger than the 7680 bytes of pixels in a
        // row. The copy is done before the clock starts.
        for (int y = 0; y < kHeight; ++y)
            std::memcpy(in->data[0] + y * in->linesize[0],
                        static_cast<const uint8_t*>(image.getPixelData()) + size_t(y) * kWidth * 4, kWidth * 4);
        in->pts = pts;
        // Drops the previous result, since the sink writes a new reference into out.
        av_frame_unref(out);
        const auto start = std::chrono::steady_clock::now();
        // KEEP_REF leaves the input frame with us for the next call; without it the source would
        // take over the reference and leave the frame empty.
        if (av_buffersrc_add_frame_flags(source, in, AV_BUFFERSRC_FLAG_KEEP_REF) < 0 ||
            av_buffersink_get_frame(sink, out) < 0)
            return -1;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
};

void BM_LibavfilterLut3d(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    TRMediaPlayerGLContext::getInstance()->lutFolder = lookFolder();
    LibavfilterLut3d lut(lookFolder() + "same.cube");
    if (!lut.error.empty()) return state.SkipWithError(lut.error.c_str());
    EffectRig rig([](TRMetaData2& c) { c.addLut3DFx()->setLookName("twist"); });
    // This first frame on each side fills rig.destination and lut.out, which the comparison below
    // reads.
    if (rig.frame(0) < 0 || lut.frame(rig.source, 0) < 0) return state.SkipWithError("a first frame failed");
    int worst = 0;
    const auto* ours = static_cast<const uint8_t*>(rig.destination.getPixelData());
    // Here x counts bytes, not pixels, and every fourth byte, the alpha, is left out. Our rows are
    // 7680 bytes apart, theirs linesize apart. A pair such as 200 and 201 passes, while 200 and
    // 202 ends the benchmark before anything is timed.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 4; ++x)
            if (x % 4 != 3) worst = std::max(worst, std::abs(int(ours[size_t(y) * kWidth * 4 + x]) - int(lut.out->data[0][y * lut.out->linesize[0] + x])));
    if (worst > 1) return state.SkipWithError(("our look differs from lut3d by " + std::to_string(worst)).c_str());
    int64_t pts = 1;
    for (auto _ : state) {
        const double s = lut.frame(rig.source, pts++);
        if (s < 0) return state.SkipWithError("lut3d failed");
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_LibavfilterLut3d)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Name("anchor: libavfilter lut3d trilinear in-process, 8 threads, 1080p frame");
#endif

// Mean seconds per frame on the GPU, measured by a child (the run mode is
// fixed per process); arg 0 the steady chain, 1 the chain rebuilt every frame.
void BM_EffectsGpu(benchmark::State& state) {
    double seconds = 0;
    for (auto _ : state) {
        // Zero means not measured yet. The child runs in the first iteration, and the later ones
        // report the same figure again.
        if (seconds == 0) {
            // The text must match the name that BM_GpuChildInternal is registered under, with its
            // argument after the slash.
            seconds = gpuChildSeconds("KZ_COLOUR_BENCH_GPU_CHILD",
                                      state.range(0) ? "internal GPU child/1" : "internal GPU child/0");
            if (seconds <= 0) {
                state.SkipWithError("no GPU child result");
                return;
            }
        }
        state.SetIterationTime(seconds);
    }
}
// The fixed count keeps the library from calling the function again to find a suitable number of
// iterations, and each such call would start another child.
BENCHMARK(BM_EffectsGpu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Arg(0)->Arg(1)
    ->Name("five-effect chain, 1080p frame on the GPU with the read-back, mean of 5 in a child (arg: rebuilt every frame)");

void BM_GpuChildInternal(benchmark::State& state) {
    // In an ordinary run of the whole program the variable is unset, so this benchmark skips
    // itself and prints no result line.
    if (!std::getenv("KZ_COLOUR_BENCH_GPU_CHILD") || !TRMediaPlayerGLContext::getInstance()->isGPU()) {
        state.SkipWithError("runs only as the GPU benchmark's child");
        return;
    }
    EffectRig rig(state.range(0) ? alternatingPlan : fiveEffects);
    rig.frame(0);
    double total = 0;
    for (uint32_t f = 1; f <= 5; ++f) total += rig.frame(f);
    // The result goes to standard output as one line for the parent: a total of 0.25 s prints
    // "seconds 0.050000".
    std::printf("seconds %.6f\n", total / 5);
    std::fflush(stdout);
    // The measuring is already done, and the loop is here only because the library expects each
    // benchmark to run it.
    for (auto _ : state) {
    }
}
BENCHMARK(BM_GpuChildInternal)->Iterations(1)->Arg(0)->Arg(1)->Name("internal GPU child");

// Only the zoom varies, so two calls with the same zoom describe the same map. BM_MeshHit relies
// on that, and BM_MeshBuild avoids it by changing the zoom.
TRLensMeshRequest uhdRequest(double zoom) {
    TRLensMeshRequest r;
    r.width = 3840;
    r.height = 2160;
    r.sx = r.sy = zoom;
    r.rotation = 7;
    r.horizontal = 0.05;
    return r;
}

void BM_MeshBuild(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    TRMediaPlayerGLContext holder(nullptr);
    double zoom = 1.1;
    for (auto _ : state) {
        zoom += 0.001;  // a new key every time
        benchmark::DoNotOptimize(lensMeshCache(&holder, uhdRequest(zoom)).get());
    }
}
BENCHMARK(BM_MeshBuild)->Unit(benchmark::kMillisecond)->Name("lens-warp map 3840x2160 built (cache miss)");

void BM_MeshHit(benchmark::State& state) {
    gil_set_runmode(GIL_RUNMODE_CPU);
    TRMediaPlayerGLContext holder(nullptr);
    // Builds the map once outside the loop, so that the timed calls ask for one that has been made
    // already.
    lensMeshCache(&holder, uhdRequest(1.2));
    for (auto _ : state) benchmark::DoNotOptimize(lensMeshCache(&holder, uhdRequest(1.2)).get());
}
BENCHMARK(BM_MeshHit)->Name("anchor: the same map from the cache (hit)");

}  // namespace
