// The calculators' costs: each precomputing calculator's Initialize over
// 65,000 rows beside one linear pass over a column; one drawn frame reading 20
// precomputed columns of a camera drive loaded through the shipped profile
// beside 20 std::lower_bound look-ups; the geoid synthesis per point
// (aim: at most 1 ms) beside PROJ's cct interpolating its grid at the same
// points; and a read of the geoid column over a 10,000-row lap, warm and cold,
// beside the full synthesis at every row that the read replaced.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "telemetry/data/ascent_descent_calculator.h"
#include "telemetry/data/averaging_calculator.h"
#include "telemetry/data/current_gear_calculator.h"
#include "telemetry/data/data_column_holder.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/distance_to_speed_calculator.h"
#include "telemetry/data/distance_travelled_calculator.h"
#include "telemetry/data/geoid_model.h"
#include "telemetry/data/gps_acceleration_calculator.h"
#include "telemetry/data/heading_calculator.h"
#include "telemetry/data/hp_and_torque_calculator.h"
#include "telemetry/data/linear_interpolator.h"
#include "telemetry/data/telemetry_collection.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kRows = 65000;

// Columns: 0 time (18 Hz), 1 longitude, 2 latitude, 3 speed (MPH), 4 heading,
// 5 distance (feet), 6 altitude, 7 rpm, 8 g, 9 a column with gaps.
class BenchHolder : public Kinetrax::DataColumnHolder {
public:
    BenchHolder() : m_columns(10, std::vector<double>(kRows)) {
        for (int r = 0; r < kRows; ++r) {
            const double t = r / 18.0, a = t * 0.1;
            const double row[10] = {t,       -122 + 0.002 * std::cos(a), 37 + 0.002 * std::sin(a), 40 + 5 * std::sin(t),
                                    a * 57.3, t * 60,                    100 + 10 * std::sin(a),   3000 + 500 * std::sin(t),
                                    0.1 * std::sin(t), r % 5 ? NAN : double(r)};
            for (int c = 0; c < 10; ++c)
                m_columns[size_t(c)][size_t(r)] = row[c];
        }
    }
    double GetInputValueAtRowIndex(int row, int column) override { return GetRawValue(row, column); }
    double GetRawValue(int row, int column) override {
        return column < 0 || column >= 10 ? 0 : m_columns[size_t(column)][size_t(row)];
    }
    double GetValue(int row, int column) override {
        const double v = GetRawValue(row, column);
        return std::isfinite(v) ? v : 0;
    }
    int GetColumnIndex(const std::string& name) override { return name.empty() ? -1 : std::stoi(name); }
    int GetRowCount() override { return kRows; }
    int GetTimeColumnIndex() override { return 0; }

private:
    std::vector<std::vector<double>> m_columns;
};

BenchHolder& holder() {
    static BenchHolder h;
    return h;
}

template <class T>
void initialize(benchmark::State& state, const std::vector<std::string>& inputs,
                const std::function<void(T&)>& configure = nullptr) {
    T calculator;
    for (size_t i = 0; i < inputs.size(); ++i)
        calculator.SetInputColumnName(int(i), inputs[i]);
    if (configure)
        configure(calculator);
    for (auto _ : state) {
        calculator.Initialize(holder());
        benchmark::DoNotOptimize(calculator.GetValue(holder(), kRows / 2, 0));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_Initialize_LinearInterpolator(benchmark::State& s) { initialize<Kinetrax::LinearInterpolator>(s, {"9"}); }
void BM_Initialize_AveragingHalfSecond(benchmark::State& s) { initialize<Kinetrax::AveragingCalculator>(s, {"3"}); }
void BM_Initialize_DistanceTravelled(benchmark::State& s) {
    initialize<Kinetrax::DistanceTravelledCalculator>(
        s, {"1", "2"}, [](Kinetrax::DistanceTravelledCalculator& c) { c.SetUnits(2, 0); });
}
void BM_Initialize_DistanceToSpeed(benchmark::State& s) { initialize<Kinetrax::DistanceToSpeedCalculator>(s, {"5"}); }
void BM_Initialize_Heading(benchmark::State& s) { initialize<Kinetrax::HeadingCalculator>(s, {"1", "2"}); }
void BM_Initialize_GpsAcceleration(benchmark::State& s) {
    initialize<Kinetrax::GPSAccelerationCalculator>(s, {"3", "4"});
}
void BM_Initialize_HPAndTorque(benchmark::State& s) {
    initialize<Kinetrax::HPAndTorqueCalculator>(s, {"8", "7", "3", "3"}, [](Kinetrax::HPAndTorqueCalculator& c) {
        Kinetrax::HPAndTorqueCalculator::Parameters p;
        p.mass = 3000;
        p.tireDiameter = 25;
        c.SetParameters(p);
    });
}
void BM_Initialize_CurrentGear(benchmark::State& s) {
    initialize<Kinetrax::CurrentGearCalculator>(s, {"7", "3"}, [](Kinetrax::CurrentGearCalculator& c) {
        Kinetrax::CurrentGearCalculator::Parameters p;
        p.tireDiameter = 25;
        p.gearRatios = {3.5, 2.5, 1.8, 1.3, 1.0, 0.8};
        c.SetParameters(p);
    });
}
void BM_Initialize_AscentDescent(benchmark::State& s) {
    initialize<Kinetrax::AscentDescentCalculator>(s, {"6", "3"},
                                                  [](Kinetrax::AscentDescentCalculator& c) { c.SetParameters(5, 1); });
}
BENCHMARK(BM_Initialize_LinearInterpolator)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_AveragingHalfSecond)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_DistanceTravelled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_DistanceToSpeed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_Heading)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_GpsAcceleration)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_HPAndTorque)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_CurrentGear)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Initialize_AscentDescent)->Unit(benchmark::kMillisecond);

void BM_OneLinearPass(benchmark::State& state) {
    for (auto _ : state) {
        double sum = 0;
        for (int r = 0; r < kRows; ++r)
            sum += holder().GetValue(r, 3);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_OneLinearPass)->Unit(benchmark::kMillisecond);

// The data folder the build fills beside the programs.
std::string shippedFolder() {
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string exe(self, length > 0 ? size_t(length) : 0);
    return exe.substr(0, exe.rfind('/')) + "/../bin/telemetrydata";
}

// A one-hour drive round a circle, loaded through the shipped camera profile.
Kinetrax::TelemetryCollection& drive() {
    static kztest::TempDir dir;
    static std::shared_ptr<Kinetrax::TelemetryCollection> collection;
    if (!collection) {
        kzmedia::MetadataTrack track;
        track.sampleDuration = 1000;
        for (int s = 0; s < 3600; ++s) {
            std::vector<kzmedia::GpsFix> fixes;
            for (int i = 0; i < 18; ++i) {
                const double a = (s + i / 18.0) * 0.1;
                fixes.push_back({0.3 + 0.0013 * std::sin(a), 9.5 + 0.0013 * std::cos(a), 100, 15, 15});
            }
            track.samples.push_back(kzmedia::gpsSample(fixes));
        }
        kzmedia::writeMetadataMovie(dir.file("drive.mp4"), track);
        Kinetrax::DataProfileManager::GetInstance().Initialize(shippedFolder());
        collection = std::make_shared<Kinetrax::TelemetryCollection>();
        Kinetrax::DataProfileManager::GetInstance().SmartLoadDataFile(dir.file("drive.mp4"), *collection, nullptr);
        collection->Recalculate();
    }
    return *collection;
}

std::vector<double> frameTimes() {
    std::vector<double> times;
    std::mt19937 random(7);
    std::uniform_real_distribution<double> t(0, 3590);
    for (int i = 0; i < 1024; ++i)
        times.push_back(t(random));
    return times;
}

void BM_DrawnFramePrecomputedColumns(benchmark::State& state) {
    Kinetrax::TelemetryCollection& collection = drive();
    std::vector<int> columns;
    for (const char* name : {"GpsXFeet", "GpsYFeet", "DistanceFeet", "Heading", "AccelG", "LatG"})
        columns.push_back(collection.GetColumnIndex(name));
    const std::vector<double> times = frameTimes();
    size_t i = 0;
    for (auto _ : state) {
        collection.SetCurrentTime(times[i++ % times.size()]);
        double sum = 0;
        for (int k = 0; k < 20; ++k)
            sum += collection.GetValueAtCurrentTime(columns[size_t(k) % columns.size()]);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DrawnFramePrecomputedColumns)->Unit(benchmark::kMicrosecond);

void BM_TwentyLowerBounds(benchmark::State& state) {
    std::vector<double> column(size_t(3600) * 18);
    for (size_t r = 0; r < column.size(); ++r)
        column[r] = double(r) / 18;
    const std::vector<double> times = frameTimes();
    size_t i = 0;
    for (auto _ : state) {
        const double t = times[i++ % times.size()];
        size_t sum = 0;
        for (int k = 0; k < 20; ++k)
            sum += size_t(std::lower_bound(column.begin(), column.end(), t + k * 1e-3) - column.begin());
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_TwentyLowerBounds)->Unit(benchmark::kMicrosecond);

std::vector<std::pair<double, double>> geoidPoints() {
    std::vector<std::pair<double, double>> points;
    std::mt19937 random(96);
    std::uniform_real_distribution<double> latitude(-90, 90), longitude(-180, 180);
    for (int i = 0; i < 1000; ++i)
        points.push_back({latitude(random), longitude(random)});
    return points;
}

void BM_GeoidSynthesisPerPoint(benchmark::State& state) {
    static Kinetrax::GeoidModel model;
    static const bool loaded = model.Load(shippedFolder());
    if (!loaded) {
        state.SkipWithError("no geoid coefficient files");
        return;
    }
    const auto points = geoidPoints();
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = points[i++ % points.size()];
        benchmark::DoNotOptimize(model.SynthesisedUndulation(p.first, p.second));
    }
}
BENCHMARK(BM_GeoidSynthesisPerPoint)->Unit(benchmark::kMicrosecond);

// A lap of 10,000 rows round a 3 km loop, as a chart walks a column of it.
std::vector<std::pair<double, double>> lapPoints() {
    std::vector<std::pair<double, double>> points;
    for (int i = 0; i < 10000; ++i) {
        const double a = 2 * M_PI * i / 10000;
        points.push_back({48.1 + 0.0045 * std::sin(a), 11.6 + 0.0067 * std::cos(a)});
    }
    return points;
}

const Kinetrax::GeoidModel* loadedGeoid(benchmark::State& state) {
    static Kinetrax::GeoidModel model;
    static const bool loaded = model.Load(shippedFolder());
    if (!loaded) state.SkipWithError("no geoid coefficient files");
    return loaded ? &model : nullptr;
}

// Before: the full synthesis at every row.
void BM_GeoidLapSynthesis(benchmark::State& state) {
    const Kinetrax::GeoidModel* model = loadedGeoid(state);
    if (!model) return;
    const auto lap = lapPoints();
    for (auto _ : state)
        for (const auto& p : lap) benchmark::DoNotOptimize(model->SynthesisedUndulation(p.first, p.second));
}
BENCHMARK(BM_GeoidLapSynthesis)->Unit(benchmark::kMillisecond)->Iterations(1);

// After: the column's read, its nodes kept from an earlier frame.
void BM_GeoidLapRead(benchmark::State& state) {
    const Kinetrax::GeoidModel* model = loadedGeoid(state);
    if (!model) return;
    const auto lap = lapPoints();
    for (const auto& p : lap) model->Undulation(p.first, p.second);
    for (auto _ : state)
        for (const auto& p : lap) benchmark::DoNotOptimize(model->Undulation(p.first, p.second));
}
BENCHMARK(BM_GeoidLapRead)->Unit(benchmark::kMillisecond);

// After, the first frame: a model that has synthesised nothing yet.
void BM_GeoidLapFirstRead(benchmark::State& state) {
    const auto lap = lapPoints();
    for (auto _ : state) {
        state.PauseTiming();
        auto model = std::make_unique<Kinetrax::GeoidModel>();
        if (!model->Load(shippedFolder())) {
            state.SkipWithError("no geoid coefficient files");
            return;
        }
        state.ResumeTiming();
        for (const auto& p : lap) benchmark::DoNotOptimize(model->Undulation(p.first, p.second));
    }
}
BENCHMARK(BM_GeoidLapFirstRead)->Unit(benchmark::kMillisecond);

// One cct run over the 1,000 points; the time per point is the run's over 1,000.
void BM_CctGridPer1000Points(benchmark::State& state) {
    kztest::TempDir dir;
    std::string input;
    for (const auto& p : geoidPoints()) {
        char line[96];
        std::snprintf(line, sizeof line, "%.8f %.8f 0\n", p.second, p.first);
        input += line;
    }
    kztest::writeFile(dir.file("in.txt"), input);
    for (auto _ : state)
        benchmark::DoNotOptimize(kztest::runCommand(
            {"cct", "-d", "4", "+proj=vgridshift", "+grids=egm96_15.gtx", "+multiplier=1", dir.file("in.txt")}));
}
BENCHMARK(BM_CctGridPer1000Points)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
