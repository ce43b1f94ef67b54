// The overlay entry's per-frame draw (pixel-buffer form) at 1920 x 1080 for an
// eight-gauge template of shapes, an image and texts bound to a camera clip's
// GPS speed: on one thread, and as four entries on four threads; and each
// gauge template of the shipped data folder on one thread. Beside them the
// limit, one Cairo OVER blend of a full 1080p image onto the frame (what
// compositing the finished overlay costs anyway), and a memcpy of the frame;
// and the time of a deep and a shallow copy of the entry.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/gauges/kinetrax_api.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

// Builds a scratch copy of the data folder, an eight-gauge template and a one-minute GPS clip,
// then times how fast entries made from them draw and clone. All of that is built once, when
// engine() is first called, and newEntry() turns it into a configured entry or a null that makes
// the benchmark skip. The draw loops advance their own video time by 1/30 s a frame and go back to
// 0 past 55 s, so they stay inside the 60 s clip. The blend and memcpy benchmarks use only plain
// buffers and never start the engine.
constexpr int kW = 1920, kH = 1080, kStride = kW * 4;
namespace fs = std::filesystem;

const char kTextStyle[] =
    " fontRectWidth='200' fontRectHeight='40' fontFace='FILE://DejaVuSans.ttf' fontSize='18' fontBold='False'"
    " fontItalic='False' fontUnderline='False' fontDirection='horizontal' fontAlign='left' fontVAlign='top'"
    " fontTransparency='1' fontRed='255' fontGreen='255' fontBlue='0'";

// Creates the parent folders first, because the template's gauge folders do not exist until their
// first file is written; folders that already exist are no error.
void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    kztest::writeFile(path.string(), text);
}

// The data folder, the engine started on it, and the clip; once per process.
struct Engine {
    kztest::TempDir dir;
    std::string movie;
    // Stays false until the clip is written and the engine has started; newEntry() tests it before
    // making anything.
    bool ok = false;

    // The order matters: fonts, templates and clip are all in place before Initialize gets the
    // folder as the last step. Working on a copy keeps the shipped folder unchanged. The
    // std::filesystem calls throw on failure, so a missing font file ends the construction instead
    // of leaving ok false.
    Engine() {
        const fs::path data = dir.file("telemetrydata");
        // The data folder is found from the program's own path, not the working directory:
        // /b/bench/prog gives /b after two parent_path calls, and so /b/bin/telemetrydata.
        fs::copy(fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "telemetrydata", data,
                 fs::copy_options::recursive);
        fs::create_directories(data / "Fonts");
        fs::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", data / "Fonts" / "DejaVuSans.ttf");
        const fs::path t = data / "Templates" / "Eight";
        std::string settings;
        const char* gauges[] = {"box", "ring", "speed", "label"};
        // Goes twice through the four gauge names, one row at y 80 and one at y 760. For i = 5
        // this is a ring at x = 60 + 1 * 460 = 520, y = 760, the one gauge drawn at half
        // transparency. The names must match the folders written under Gauges below.
        for (int i = 0; i < 8; ++i)
            settings += "<Gauge name='" + std::string(gauges[i % 4]) + "' transparency='" +
                        (i == 5 ? "0.5" : "1") + "' x='" + std::to_string(60 + (i % 4) * 460) + "' y='" +
                        std::to_string(i < 4 ? 80 : 760) + "'/>";
        writeFile(t / "template.cdp", "<Template><GaugeSettings>" + settings + "</GaugeSettings></Template>");
        writeFile(t / "Gauges/box/gauge.xml",
                  "<Gauge width='300' height='160'><Components>"
                  "<FilledRectangle x='0' y='0' width='300' height='160' roundCorners='True' cornerRadius='20'"
                  " transparency='0.6' red='0' green='0' blue='0'/>"
                  "<Rectangle x='0' y='0' width='300' height='160' penWidth='4' transparency='1' red='255' green='255'"
                  " blue='255'/></Components></Gauge>");
        writeFile(t / "Gauges/ring/gauge.xml",
                  "<Gauge width='240' height='240'><Components>"
                  "<FilledEllipse x='120' y='120' horizontalRadius='110' verticalRadius='110' transparency='0.5'"
                  " red='20' green='20' blue='20'/>"
                  "<Arc x='120' y='120' radius='100' minAngle='-225' maxAngle='45' penWidth='12' transparency='1'"
                  " red='255' green='128' blue='0'/>"
                  "<Pie x='120' y='120' radius='60' minAngle='-90' maxAngle='30' transparency='1' red='0' green='200'"
                  " blue='255'/></Components></Gauge>");
        writeFile(t / "Gauges/speed/gauge.xml",
                  std::string("<Gauge width='300' height='120'><Components>"
                              "<Image x='0' y='0' width='300' height='120' transparency='0.8' src='panel.png'/>"
                              "<DynamicText x='10' y='60' displayType='Decimal' decimalPrecision='1'") +
                      kTextStyle +
                      "><Inputs><Input name='Value'>Speed</Input></Inputs></DynamicText></Components>"
                      "<Inputs><Input category='GPS' name='SpeedMetersPerSec'>Speed</Input></Inputs></Gauge>");
        // Runs after the speed gauge's XML is written, since that step creates the folder and
        // ffmpeg does not create one. The picture has the 300 x 120 size of the Image component
        // that shows it.
        kztest::runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=300x120", "-frames:v", "1",
                            (t / "Gauges/speed/panel.png").string()});
        writeFile(t / "Gauges/label/gauge.xml",
                  std::string("<Gauge width='300' height='80'><Components><Text x='0' y='0' text='Lap time'") +
                      kTextStyle +
                      "/><DynamicText x='0' y='40' displayType='Running Time' decimalPrecision='2'" + kTextStyle +
                      "><Inputs><Input name='Value'>Time</Input></Inputs></DynamicText></Components>"
                      "<Inputs><Input category='Time' name='RunningTimeSecs'>Time</Input></Inputs></Gauge>");

        kzmedia::MetadataTrack track;
        track.sampleDuration = 1000;
        for (int second = 0; second < 60; ++second) {
            std::vector<kzmedia::GpsFix> fixes(18);
            for (int i = 0; i < 18; ++i) {
                const double s = second + i / 18.0;
                // The position moves north by 15 m a second, at 111320 m to a degree, while the
                // speed fields climb so that the drawn text keeps changing. At s = 30 the latitude
                // is 45 + 450 / 111320 = 45.00404 and both speeds are 18.
                fixes[size_t(i)] = {45 + s * 15 / 111320.0, 7, 300, 15 + s / 10, 15 + s / 10};
            }
            track.samples.push_back(kzmedia::gpsSample(fixes));
        }
        movie = dir.file("drive.mp4");
        // The && skips Initialize when the clip could not be written; Initialize reports success
        // as 0.
        ok = kzmedia::writeMetadataMovie(movie, track) && KinetraxApi::Initialize(data.c_str()) == 0;
    }
};

// A function-local static is built by the first caller and only once, even with several threads.
// The callers reach it through newEntry() before their timed loops, so the set-up is not measured.
Engine& engine() {
    static Engine e;
    return e;
}

// The data file is added first, then the template is applied, then the gauges are configured. A
// non-zero result from one of these steps returns null, and the unique_ptr frees the half-prepared
// entry.
std::unique_ptr<Kinetrax::TelemetryEntry> newEntry(const char* templateName = "Eight") {
    if (!engine().ok) return nullptr;
    std::unique_ptr<Kinetrax::TelemetryEntry> entry(KinetraxApi::CreateTelemetryEntry());
    if (!entry || entry->AddDataFile(engine().movie.c_str(), nullptr) != 0 ||
        entry->ApplyGaugeTemplate(templateName) != 0 ||
        entry->ConfigureGauges() != 0)
        return nullptr;
    return entry;
}

void BM_DrawGauges(benchmark::State& state) {
    // Never destroyed: at exit the data layer's file cache, which an entry's
    // destructor reaches, may already be gone.
    static auto& entries = *new std::vector<std::unique_ptr<Kinetrax::TelemetryEntry>>;
    // The library may call this function several times while it looks for an iteration count, so
    // thread 0 drops the previous entries and makes one fresh entry for each thread.
    if (state.thread_index() == 0) {
        entries.clear();
        for (int i = 0; i < state.threads(); ++i) entries.push_back(newEntry());
    }
    // Google Benchmark starts the threads together after the set-up of thread 0.
    std::vector<unsigned char> frame(size_t(kStride) * kH);
    Kinetrax::TelemetryEntry* entry = nullptr;
    double seconds = 0;
    for (auto _ : state) {
        // The lookup waits until the first iteration, because before the loop's common start
        // thread 0 may still be filling the vector.
        if (!entry) {
            entry = entries.at(size_t(state.thread_index())).get();
            if (!entry) {
                state.SkipWithError("the overlay engine did not start");
                break;
            }
        }
        entry->DrawGauges(frame.data(), kW, kH, kStride, seconds, 0, 0, true);
        seconds += 1 / 30.0;
        if (seconds > 55) seconds = 0;
    }
    state.SetItemsProcessed(state.iterations());
    // Counters are added up over the threads, so the four-thread figure is the total of frames
    // drawn by all four entries.
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawGauges)->Threads(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawGauges)->Threads(4)->UseRealTime()->Unit(benchmark::kMillisecond);

// Each template of the shipped data folder (speedometer, altitude chart, path
// map and G-force plot) over the clip, frame after frame.
void BM_ShippedTemplate(benchmark::State& state) {
    const char* name = state.range(0) ? "Viro5_Template_Imperial" : "Viro5_Template_Metric";
    // This entry is local and goes at the end of each run, long before exit, so it needs no
    // storage that is never destroyed.
    const std::unique_ptr<Kinetrax::TelemetryEntry> entry = newEntry(name);
    if (!entry) return state.SkipWithError("the overlay engine did not start");
    std::vector<unsigned char> frame(size_t(kStride) * kH);
    double seconds = 0;
    for (auto _ : state) {
        entry->DrawGauges(frame.data(), kW, kH, kStride, seconds, 0, 0, true);
        seconds += 1 / 30.0;
        if (seconds > 55) seconds = 0;
    }
    state.SetLabel(name);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ShippedTemplate)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_CairoFullFrameBlend(benchmark::State& state) {
    // The byte 0x80 in all four channels is a valid premultiplied pixel, half covered, so the
    // blend has to mix both images. The surfaces use these vectors in place, which must therefore
    // outlive them.
    std::vector<unsigned char> frame(size_t(kStride) * kH), image(size_t(kStride) * kH, 0x80);
    cairo_surface_t* target = cairo_image_surface_create_for_data(frame.data(), CAIRO_FORMAT_ARGB32, kW, kH, kStride);
    cairo_surface_t* source = cairo_image_surface_create_for_data(image.data(), CAIRO_FORMAT_ARGB32, kW, kH, kStride);
    cairo_t* cr = cairo_create(target);
    for (auto _ : state) {
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(target);
        benchmark::DoNotOptimize(frame.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(source);
    cairo_surface_destroy(target);
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CairoFullFrameBlend)->Unit(benchmark::kMillisecond);

void BM_FrameMemcpy(benchmark::State& state) {
    std::vector<unsigned char> a(size_t(kStride) * kH, 1), b(a.size());
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), a.size());
        // Makes the compiler treat the copied bytes as read, so that it cannot drop the memcpy.
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameMemcpy)->Unit(benchmark::kMillisecond);

void BM_CloneEntry(benchmark::State& state) {
    auto entry = newEntry();
    if (!entry) {
        state.SkipWithError("the overlay engine did not start");
        return;
    }
    const int deep = int(state.range(0));
    for (auto _ : state) {
        // The copy is destroyed at the end of each iteration, so the measured time is that of
        // cloning plus destruction.
        std::unique_ptr<Kinetrax::TelemetryEntry> copy(KinetraxApi::CloneTelemetryEntry(entry.get(), deep));
        benchmark::DoNotOptimize(copy.get());
    }
    state.SetLabel(deep ? "deep" : "shallow");
}
BENCHMARK(BM_CloneEntry)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
