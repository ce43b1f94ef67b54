// Per-frame cost of the two components that walk many rows: the path map
// (the course drawn up to the current row) and the chart (a whole ride), over
// clips of about 2k, 20k and 100k GPS rows on a loop course, beside a Cairo
// stroke of a polyline with the same number of vertices. Row merging keeps
// the components' cost near flat while the plain stroke grows.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/chart.h"
#include "telemetry/gauges/components/maps.h"
#include "telemetry/gauges/kinetrax_api.h"
#include "telemetry/gauges/telemetry_entry.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;
using namespace Kinetrax;

struct Ride {
    std::unique_ptr<TelemetryEntry> entry;
    std::shared_ptr<TelemetryCollection> data;
};

kztest::TempDir& benchDir() {
    static kztest::TempDir dir;
    return dir;
}

bool startEngine() {
    static const bool ok = [] {
        const fs::path data = benchDir().file("telemetrydata");
        fs::copy(fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "bin" / "telemetrydata", data,
                 fs::copy_options::recursive);
        return KinetraxApi::Initialize(data.c_str()) == 0;
    }();
    return ok;
}

// A clip of `fixes` GPS fixes (18 a second) going round a 2 km loop.
Ride& ride(int fixes) {
    // Never destroyed: at exit the data layer's file cache, which an entry's
    // destructor reaches, may already be gone.
    static auto& rides = *new std::map<int, Ride>;
    auto found = rides.find(fixes);
    if (found != rides.end()) return found->second;
    Ride& r = rides[fixes];
    if (!startEngine()) return r;
    kzmedia::MetadataTrack track;
    track.sampleDuration = 1000;
    for (int second = 0; second * 18 < fixes; ++second) {
        std::vector<kzmedia::GpsFix> sample(18);
        for (int i = 0; i < 18; ++i) {
            const double t = second + i / 18.0, a = t * 15 / 320.0;
            sample[size_t(i)] = {45 + 320 * std::sin(a) / 111320.0, 7 + 320 * std::cos(a) / 78710.0, 300, 15, 15};
        }
        track.samples.push_back(kzmedia::gpsSample(sample));
    }
    const std::string movie = benchDir().file("ride" + std::to_string(fixes) + ".mp4");
    if (!kzmedia::writeMetadataMovie(movie, track)) return r;
    r.entry.reset(KinetraxApi::CreateTelemetryEntry());
    if (r.entry && r.entry->AddDataFile(movie.c_str(), nullptr) == 0) r.entry->GetTelemetryCollection(&r.data);
    return r;
}

InputList positionInputs() {
    InputList list;
    for (const char* name : {"X", "Y"}) {
        auto input = std::make_shared<Input>(
            name, DataProfileManager::GetInstance().GetSpecialDataType(*name == 'X' ? "GpsXFeet" : "GpsYFeet"),
            false);
        input->dataFileIndex = 0;
        list.push_back(input);
    }
    return list;
}

struct Frame {
    std::vector<uint8_t> pixels = std::vector<uint8_t>(size_t(1920) * 1080 * 4);
    GraphicsPtr graphics = CreateGraphics(CreateImageFromPixels(1920, 1080, 1920 * 4, 0, pixels.data()));
};

void BM_PathMapFrame(benchmark::State& state) {
    Ride& r = ride(int(state.range(0)));
    if (!r.data) return state.SkipWithError("no ride");
    auto map = std::make_shared<PathMapComponent>();
    map->SetDefaults();
    map->SetWidth(600);
    map->SetHeight(600);
    map->SetInputSource("X", 0);
    map->SetInputSource("Y", 1);
    const CollectionList files = {r.data};
    map->Configure(1, positionInputs(), files, "en");
    r.data->SetCurrentRow(r.data->GetRowCount() - 1);
    Frame frame;
    for (auto _ : state) map->Draw(frame.graphics, 100, 100, files, false);
    state.counters["rows"] = r.data->GetRowCount();
    state.counters["vertices"] = map->mapImage ? double(map->mapImage->LastTrack().size()) : 0;
}

void BM_ChartFrame(benchmark::State& state) {
    Ride& r = ride(int(state.range(0)));
    if (!r.data) return state.SkipWithError("no ride");
    auto chart = std::make_shared<ChartComponent>();
    chart->SetDefaults();
    chart->showAllLaps = true;
    chart->SetWidth(1800);
    chart->SetHeight(300);
    InputList speed = {std::make_shared<Input>(
        "Speed", DataProfileManager::GetInstance().GetSpecialDataType("SpeedMetersPerSec"), false)};
    speed[0]->dataFileIndex = 0;
    chart->SetInputSource("Speed", 0);
    const CollectionList files = {r.data};
    chart->Configure(1, speed, files, "en");
    r.data->SetCurrentRow(r.data->GetRowCount() / 2);
    Frame frame;
    for (auto _ : state) chart->Draw(frame.graphics, 60, 700, files, false);
    state.counters["rows"] = r.data->GetRowCount();
    state.counters["vertices"] = double(chart->LastCurve().size());
}

// The limit: a plain Cairo stroke of as many vertices as the ride has rows.
void BM_CairoStroke(benchmark::State& state) {
    const int n = int(state.range(0));
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1920, 1080);
    cairo_t* cr = cairo_create(s);
    std::vector<std::pair<double, double>> points(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double a = i * 6.283185307179586 / 2000;
        points[size_t(i)] = {400 + 290 * std::sin(a), 400 + 290 * std::cos(a)};
    }
    for (auto _ : state) {
        cairo_move_to(cr, points[0].first, points[0].second);
        for (const auto& p : points) cairo_line_to(cr, p.first, p.second);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

}  // namespace

BENCHMARK(BM_PathMapFrame)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
// 36,000 fixes give the 20,000 rows of a long lap at the data layer's rate.
BENCHMARK(BM_ChartFrame)->Arg(2000)->Arg(20000)->Arg(36000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CairoStroke)->Arg(2000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
