// The telemetry data layer's two hot reads: finding the row of a time in a
// 65,000-row stream (evenly sampled, and with 20 pauses) beside std::lower_bound
// on the same time column; and reading attributes through the XML helpers (a
// fresh XPath per call) beside pugixml's direct attribute().
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "telemetry/data/column_mapping.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/telemetry_stream.h"
#include "telemetry/data/xml_helpers.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kRows = 65000;
constexpr int kLookups = 4096;

// One data folder for the process: the stream's time column needs the types.
void initializeEngine() {
    static kztest::TempDir dir;
    static bool done = false;
    if (done)
        return;
    kztest::runCommand({"mkdir", "-p", dir.file("Settings")});
    kztest::writeFile(dir.file("Settings/DataTypes.xml"),
                      "<DataTypes><Category name=\"Time\"><DataType special=\"RunningTimeSecs\">RunningTimeSecs"
                      "</DataType></Category><Category name=\"Other\"><DataType special=\"Other\">Other</DataType>"
                      "</Category></DataTypes>");
    Kinetrax::DataProfileManager::GetInstance().Initialize(dir.path());
    done = true;
}

// Times at 18 Hz; with pauses, 20 gaps of a minute spread over the recording.
std::vector<double> streamTimes(bool paused) {
    std::vector<double> times(kRows);
    const int spacing = kRows / 21;
    double t = 0;
    for (int i = 0; i < kRows; ++i) {
        if (paused && i > 0 && i % spacing == 0 && i / spacing <= 20)
            t += 60;
        times[size_t(i)] = t;
        t += 1.0 / 18;
    }
    return times;
}

std::shared_ptr<Kinetrax::TelemetryStream> makeStream(const std::vector<double>& times) {
    initializeEngine();
    auto stream = std::make_shared<Kinetrax::TelemetryStream>();
    stream->AddRawColumn("Time");
    stream->ReserveRows(kRows);
    for (double t : times)
        stream->AddRow({t});
    auto type = Kinetrax::DataProfileManager::GetInstance().GetSpecialDataType("RunningTimeSecs");
    stream->GetColumnMappings().push_back(std::make_shared<Kinetrax::ColumnMapping>(
        std::make_shared<Kinetrax::StringMatcher>(1, false, "Time"), type, 0));
    stream->AddCalculatedColumns();
    stream->MapTimeColumns();
    stream->RunCalculators();
    stream->BuildTimeRanges();
    return stream;
}

std::vector<double> lookupTimes(const std::vector<double>& times) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> pick(times.front(), times.back());
    std::vector<double> out(kLookups);
    for (double& t : out)
        t = pick(rng);
    return out;
}

void BM_GetRowAtTime(benchmark::State& state) {
    const std::vector<double> times = streamTimes(state.range(0) != 0);
    auto stream = makeStream(times);
    const std::vector<double> queries = lookupTimes(times);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(stream->GetRowAtTime(queries[i++ % queries.size()]));
    state.SetLabel(std::to_string(stream->GetTimeRanges().size()) + " ranges");
}
BENCHMARK(BM_GetRowAtTime)->Arg(0)->Arg(1)->ArgNames({"paused"});

void BM_LowerBoundOnTimeColumn(benchmark::State& state) {
    const std::vector<double> times = streamTimes(state.range(0) != 0);
    const std::vector<double> queries = lookupTimes(times);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(std::lower_bound(times.begin(), times.end(), queries[i++ % queries.size()]));
}
BENCHMARK(BM_LowerBoundOnTimeColumn)->Arg(0)->Arg(1)->ArgNames({"paused"});

const char* kTrackElement =
    "<Track name=\"Circuit\" finishLatitude=\"52.07\" finishLongitude=\"-1.01\" topLeftLatitude=\"52.08\" "
    "topLeftLongitude=\"-1.03\" bottomRightLatitude=\"52.06\" bottomRightLongitude=\"-1.00\" "
    "startLatitude=\"52.07\" startLongitude=\"-1.02\" closedCourse=\"True\"/>";
const char* kDoubleNames[] = {"finishLatitude",      "finishLongitude",      "topLeftLatitude", "topLeftLongitude",
                              "bottomRightLatitude", "bottomRightLongitude", "startLatitude",   "startLongitude"};

void BM_AttributeReadsThroughHelpers(benchmark::State& state) {
    pugi::xml_document doc;
    doc.load_string(kTrackElement);
    const pugi::xpath_node track(doc.document_element());
    for (auto _ : state)
        for (const char* name : kDoubleNames)
            benchmark::DoNotOptimize(Kinetrax::GetRequiredDoubleAttribute(track, name));
    state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}
BENCHMARK(BM_AttributeReadsThroughHelpers);

void BM_AttributeReadsDirect(benchmark::State& state) {
    pugi::xml_document doc;
    doc.load_string(kTrackElement);
    const pugi::xml_node track = doc.document_element();
    for (auto _ : state)
        for (const char* name : kDoubleNames)
            benchmark::DoNotOptimize(track.attribute(name).as_double());
    state.SetItemsProcessed(int64_t(state.iterations()) * 8);
}
BENCHMARK(BM_AttributeReadsDirect);

}  // namespace
