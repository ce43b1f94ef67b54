// Lines per second through the process logger into its file, beside the floor of
// a plain fprintf + fflush per line into a file on the same folder.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "sdk-core/gcore/logger.h"
#include "testsupport/testsupport.h"

namespace {

// Measures the cost of one log line in three ways: written by the process logger, dropped by its
// level filter, and written by bare stdio. The two logger benchmarks share the process-wide
// logger, so each points it at a file in its own temporary folder and reconfigures it after the
// loop, before that folder goes away.
void BM_LoggerLineToFile(benchmark::State& state) {
    kztest::TempDir dir;
    std::string path = dir.file("bench.log");
    gcore::initGlobalLogger(gcore::kLogWarning, path.c_str());
    int i = 0;
    for (auto _ : state)
        KX_LOG_ERROR("Bench::line %d of the logger with a value %s\n", ++i, "some text");
    gcore::reconfigureGlobalLogger(0, 0, 0, 0, "");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLineToFile);

void BM_FilteredLoggerLine(benchmark::State& state) {
    kztest::TempDir dir;
    std::string path = dir.file("bench.log");
    gcore::initGlobalLogger(gcore::kLogWarning, path.c_str());
    int i = 0;
    for (auto _ : state)
        KX_LOG_TRACE("Bench::line %d filtered out %s\n", ++i, "some text");
    gcore::reconfigureGlobalLogger(0, 0, 0, 0, "");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FilteredLoggerLine);

void BM_FprintfFflush(benchmark::State& state) {
    kztest::TempDir dir;
    // Its own temporary folder, so the file starts empty although it is opened for append.
    FILE* f = std::fopen(dir.file("plain.log").c_str(), "a");
    int i = 0;
    for (auto _ : state) {
        std::fprintf(f, "2017-05-03T14:22:01.123   [ERROR]: Bench::line %d of the logger with a value %s\n", ++i,
                     "some text");
        // Without a flush per line stdio would gather many lines into one write and the floor
        // would be far too low.
        std::fflush(f);
    }
    std::fclose(f);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FprintfFflush);

}  // namespace
