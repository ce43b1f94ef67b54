// Runs the gauge template and saved entry libFuzzer target for a bounded time
// over a shipped template file and a saved entry; the target aborts on any
// sanitizer finding.
#include <gtest/gtest.h>

#include "testsupport/testsupport.h"

#ifdef TEMPLATE_XML_FUZZER
TEST(TemplateXmlFuzz, TemplatesAndSavedEntriesRunClean) {
    kztest::TempDir dir;
    const std::string source = kztest::sourceFolder();
    if (source.empty()) GTEST_SKIP() << "no source folder: KZ_SOURCE_DIR is not set and no build folder names one";
    const std::string shipped = source + "/telemetry/data/telemetrydata/Templates/Viro5_Template_Metric/template.cdp";
    ASSERT_FALSE(kztest::readFile(shipped).empty()) << shipped;
    kztest::writeFile(dir.file("entry.xml"),
                      "<TelemetryEntry version=\"1\"><DataFiles><DataFiles filename=\"a.mp4\" syncset=\"true\" "
                      "offset=\"0.5\"/></DataFiles><Templates><Template name=\"Viro5_Template_Metric\"/>"
                      "</Templates></TelemetryEntry>");
    const kztest::CommandResult r =
        kztest::runFuzzerBriefly(TEMPLATE_XML_FUZZER, {shipped, dir.file("entry.xml")}, 10, {"-max_len=16384"});
    EXPECT_EQ(0, r.exitCode) << r.output;
}
#endif
