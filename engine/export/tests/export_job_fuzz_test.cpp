// Runs the job document reader's libFuzzer target for a bounded time over
// documents of every format; the target aborts on any sanitizer finding.
#include <gtest/gtest.h>

#include "job_fixtures.h"
#include "testsupport/testsupport.h"

#ifdef EXPORT_JOB_FUZZER
TEST(ExportJobFuzz, ReaderRunsClean) {
    kztest::TempDir dir;
    std::vector<std::string> seeds;
    auto add = [&](const jobtest::Tree& job) {
        seeds.push_back(dir.file("job" + std::to_string(seeds.size())));
        kztest::writeFile(seeds.back(), jobtest::print(job.get()));
    };
    for (const char* format : {"mp4", "tessarin_mov", "single_jpeg", "animated_gif", "analysis"})
        add(jobtest::renderJob(format, "/tmp/out"));
    for (const char* format : {"single_source_audio_waveform_data", "single_source_orientation_update"})
        add(jobtest::singleSourceJob(format, "/tmp/out", "/tmp/in.mp4"));
    const kztest::CommandResult r = kztest::runFuzzerBriefly(EXPORT_JOB_FUZZER, seeds, 10, {"-max_len=8192"});
    EXPECT_EQ(0, r.exitCode) << r.output;
}
#endif
