// The telemetry collection's hot paths: importing a one-hour camera track
// (beside ffmpeg copying the same data stream out), one drawn frame (moving
// the current time, 20 stored columns and the 27 lap statistics; budget
// 50 us) beside 20 std::lower_bound look-ups, and lap detection over one hour
// at 10 Hz beside one linear pass over the same positions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "telemetry/data/column_mapping.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/importer.h"
#include "telemetry/data/kxmf_importer.h"
#include "telemetry/data/simple_file_source.h"
#include "telemetry/data/string_matcher.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/data/telemetry_stream.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

constexpr int kSeconds = 3600;

// The data folder: the shipped types and a profile asking for GPS and motion.
const kztest::TempDir& engineFolder() {
    static kztest::TempDir dir;
    static bool done = false;
    if (!done) {
        kztest::runCommand({"mkdir", "-p", dir.file("Settings"), dir.file("DataProfiles")});
        kztest::writeFile(dir.file("Settings/DataTypes.xml"),
                          "<DataTypes><Category name=\"Time\"><DataType special=\"RunningTimeSecs\">RunningTimeSecs"
                          "</DataType></Category><Category name=\"GPS\"><DataType special=\"Latitude\">Latitude"
                          "</DataType><DataType special=\"Longitude\">Longitude</DataType><DataType special=\"GpsXFeet\">"
                          "GpsXFeet</DataType><DataType special=\"GpsYFeet\">GpsYFeet</DataType></Category>"
                          "<Category name=\"Other\"><DataType special=\"Other\">Other</DataType></Category></DataTypes>");
        std::string mappings;
        for (const char* key : {"Camera:GPS5", "Camera:GPSP", "Camera:ACCL", "Camera:GYRO"})
            mappings += std::string("<ColumnMapping inputColumnText=\"") + key +
                        "\" inputColumnMatchMode=\"Contains\" inputColumnIgnoreCase=\"False\" dataCategory=\"Other\" "
                        "dataType=\"Other\"/>";
        kztest::writeFile(dir.file("DataProfiles/camera.xml"),
                          "<DataProfile version=\"3\" type=\"KXMF\" readOnly=\"True\"><ColumnMappings>" + mappings +
                              "</ColumnMappings><DeviceName>Camera</DeviceName></DataProfile>");
        Kinetrax::DataProfileManager::GetInstance().Initialize(dir.path());
        done = true;
    }
    return dir;
}

std::string motion(const char* key, int rate, int second) {
    std::string values;
    for (int i = 0; i < rate * 3; ++i)
        values += kzmedia::be16(uint16_t(int16_t((i * 37 + second) % 2000 - 1000)));
    return kzmedia::kxmfItem("STRM", 0, 1, 0, "") + kzmedia::kxmfItem("SCAL", 's', 2, 1, kzmedia::be16(100)) +
           kzmedia::kxmfItem(key, 's', 6, uint16_t(rate), values);
}

// One hour of samples: GPS at 18 Hz, accelerometer and gyroscope at 200 Hz.
const std::string& hourMovie() {
    static std::string path;
    if (path.empty()) {
        kzmedia::MetadataTrack track;
        for (int s = 0; s < kSeconds; ++s) {
            std::vector<kzmedia::GpsFix> fixes;
            for (int i = 0; i < 18; ++i) {
                const double a = (s * 18 + i) * 0.002;
                fixes.push_back({37.0 + 0.01 * std::cos(a), -122.0 + 0.01 * std::sin(a), 10, 5, 5});
            }
            std::string sample = kzmedia::gpsSample(fixes);
            sample += kzmedia::devcItem(kzmedia::kxmfItem("DVNM", 'c', 1, 6, "Camera") + motion("ACCL", 200, s) +
                                        motion("GYRO", 200, s));
            track.samples.push_back(sample);
        }
        path = engineFolder().file("hour.mp4");
        kzmedia::writeMetadataMovie(path, track);
    }
    return path;
}

std::shared_ptr<Kinetrax::Importer> importHour() {
    engineFolder();
    auto importer = Kinetrax::DataProfileManager::GetInstance().CreateImporter(hourMovie(), nullptr);
    importer->Import();
    return importer;
}

void BM_ImportOneHour(benchmark::State& state) {
    const std::string& path = hourMovie();
    const int64_t bytes = int64_t(kztest::readFile(path).size());
    for (auto _ : state)
        benchmark::DoNotOptimize(importHour());
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_ImportOneHour)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FfmpegCopiesTheDataStream(benchmark::State& state) {
    const std::string& path = hourMovie();
    const int64_t bytes = int64_t(kztest::readFile(path).size());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            kztest::runCommand({"ffmpeg", "-v", "error", "-i", path, "-map", "0:d", "-c", "copy", "-f", "data", "-"}));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_FfmpegCopiesTheDataStream)->Unit(benchmark::kMillisecond)->UseRealTime();

// A data file of hand-made streams.
class StreamsFile : public Kinetrax::Importer {
public:
    StreamsFile() : Importer(std::make_shared<Kinetrax::SimpleFileSource>("bench", true, nullptr)) {}
    void Import() override {}
    void Add(const std::shared_ptr<Kinetrax::TelemetryStream>& s) { m_streams.push_back(s); }
};

std::vector<double> frameTimes() {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> pick(0, kSeconds);
    std::vector<double> out(1024);
    for (double& t : out)
        t = pick(rng);
    return out;
}

void BM_DrawnFrame(benchmark::State& state) {
    static std::shared_ptr<Kinetrax::TelemetryCollection> collection;
    static std::vector<int> columns;
    if (!collection) {
        collection = std::make_shared<Kinetrax::TelemetryCollection>();
        collection->AddDataFile(importHour());
        collection->Recalculate();
        for (const char* name : {"Camera:GPS5[0] (deg)", "Camera:GPS5[1] (deg)", "Camera:GPS5[2] (m)",
                                 "Camera:GPS5[3] (m/s)", "Camera:GPS5[4] (m/s)", "Camera:ACCL[0]", "Camera:ACCL[1]",
                                 "Camera:ACCL[2]", "Camera:GYRO[0]", "Camera:GYRO[1]"})
            columns.push_back(collection->GetColumnIndex(name));
        columns.insert(columns.end(), columns.begin(), columns.end());
    }
    const std::vector<double> times = frameTimes();
    size_t i = 0;
    for (auto _ : state) {
        collection->SetCurrentTime(times[i++ % times.size()]);
        double sum = 0;
        for (int c : columns)
            sum += collection->GetValueAtCurrentTime(c);
        for (int code = 0; code < Kinetrax::TelemetryCollection::kLapStatisticCount; ++code)
            sum += collection->GetLapStatistic(code);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_DrawnFrame)->Unit(benchmark::kMicrosecond);

void BM_TwentyLowerBounds(benchmark::State& state) {
    std::vector<double> column(size_t(kSeconds) * 200);
    for (size_t r = 0; r < column.size(); ++r)
        column[r] = double(r) / 200;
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

// One hour at 10 Hz on a 90-second circuit of 1,000 ft radius.
struct Circuit {
    std::shared_ptr<Kinetrax::TelemetryCollection> collection;
    std::vector<double> x, y;
};
const Circuit& circuit() {
    static Circuit c;
    if (c.collection)
        return c;
    engineFolder();
    Kinetrax::DataProfileManager& manager = Kinetrax::DataProfileManager::GetInstance();
    auto stream = std::make_shared<Kinetrax::TelemetryStream>();
    for (const char* name : {"t", "x", "y"})
        stream->AddRawColumn(name);
    const int rows = kSeconds * 10 + 1;
    stream->ReserveRows(rows);
    for (int r = 0; r < rows; ++r) {
        const double a = 2 * M_PI * r / 900.0;
        c.x.push_back(1000 * std::cos(a));
        c.y.push_back(1000 * std::sin(a));
        stream->AddRow({r * 0.1, c.x.back(), c.y.back()});
    }
    auto map = [&](const char* column, const char* key) {
        stream->GetColumnMappings().push_back(std::make_shared<Kinetrax::ColumnMapping>(
            std::make_shared<Kinetrax::StringMatcher>(1, false, column), manager.GetSpecialDataType(key), 1));
    };
    map("t", "RunningTimeSecs");
    map("x", "GpsXFeet");
    map("y", "GpsYFeet");
    stream->MapTimeColumns();
    stream->BuildTimeRanges();
    auto file = std::make_shared<StreamsFile>();
    file->Add(stream);
    c.collection = std::make_shared<Kinetrax::TelemetryCollection>();
    c.collection->AddDataFile(file);
    c.collection->SetStartFinishSetInUI(true);
    c.collection->SetLapStartPoint(Kinetrax::Point::Create(1000, 0));
    c.collection->Recalculate();
    return c;
}

void BM_CalculateLapsOneHour(benchmark::State& state) {
    const Circuit& c = circuit();
    for (auto _ : state)
        c.collection->CalculateLaps();
    state.counters["laps"] = c.collection->GetLapCount();
}
BENCHMARK(BM_CalculateLapsOneHour)->Unit(benchmark::kMillisecond);

void BM_OneLinearPass(benchmark::State& state) {
    const Circuit& c = circuit();
    for (auto _ : state) {
        double nearest = 1e300;
        for (size_t r = 0; r < c.x.size(); ++r)
            nearest = std::min(nearest, (c.x[r] - 1000) * (c.x[r] - 1000) + c.y[r] * c.y[r]);
        benchmark::DoNotOptimize(nearest);
    }
}
BENCHMARK(BM_OneLinearPass)->Unit(benchmark::kMillisecond);

}  // namespace
