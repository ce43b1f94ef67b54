// Runs the firmware catalogue libFuzzer target for a bounded time over a
// catalogue of the server's shape; the target aborts on any sanitizer finding.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#ifdef FIRMWARE_CATALOGUE_FUZZER
TEST(FirmwareCatalogueFuzz, CatalogueRunsClean) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("catalogue"),
                      R"({"cameras": [{"model_string": "VR5.02", "has_update": true, "criticalUpdate": false,)"
                      R"( "version": "02.01.00", "languages": ["en", "de"], "sha1": "ABC", "url": "https://h/p/fw.zip",)"
                      R"( "install_footprint": "12.5MB", "release_date": "2024-06-01"}]})");
    const kztest::CommandResult r = kztest::runFuzzerBriefly(FIRMWARE_CATALOGUE_FUZZER, {dir.file("catalogue")}, 10);
    EXPECT_EQ(0, r.exitCode) << r.output;
}
#endif
