// Runs the reader's libFuzzer target for a bounded time over its seed
// documents; the target aborts on any sanitizer finding.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#ifdef EDIT_LIST_FUZZER
TEST(EditListFuzz, ReaderRunsClean) {
    kztest::TempDir dir;
    const std::string corpus = dir.file("corpus");
    ASSERT_EQ(0, kztest::runCommand({"cp", "-r", EDIT_LIST_FUZZ_SEEDS, corpus}).exitCode);
    const kztest::CommandResult r = kztest::runCommand({EDIT_LIST_FUZZER, "-max_total_time=8", "-rss_limit_mb=2048",
                                                        "-timeout=10", "-print_final_stats=0",
                                                        "-artifact_prefix=" + dir.path() + "/", corpus});
    EXPECT_EQ(0, r.exitCode) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
}
#endif
