// Starting the engine, the template list in buffers and as JSON.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "engine_fixture.h"
#include "telemetry/gauges/template_manager.h"
#include "testsupport/log_capture.h"

using enginetest::engine;

namespace {

// The role's exit code.
int runRole(const char* role) {
    // A role runs in a child process because a started engine answers a second Initialize with 2,
    // so a test of the start itself needs a process that has not started it.
    const int pid = kztest::spawnChildRole(role);
    if (pid <= 0) return -1;
    int status = 0;
    // A child killed by a signal has no exit code; -1 differs from the codes the roles return.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

}  // namespace

namespace {

std::vector<std::string> listed(unsigned int capacity, int* result, unsigned int* count) {
    // At least one buffer, so that data() is a usable pointer when the capacity is 0; the call
    // still receives the real capacity. The cast relies on a std::array of 256 chars being laid
    // out like one char[256] row.
    std::vector<std::array<char, 256>> buffers(std::max(capacity, 1u));
    *result = KinetraxApi::GetGaugeTemplateList(reinterpret_cast<char(*)[256]>(buffers.data()), capacity, count);
    std::vector<std::string> names;
    // The smaller of the two limits keeps the loop inside the buffers whichever way the count is
    // reported.
    for (unsigned int i = 0; i < std::min(*count, capacity); ++i) names.push_back(buffers[i].data());
    return names;
}

bool passesJq(const std::string& json) {
    kztest::TempDir dir;
    kztest::writeFile(dir.file("j.json"), json);
    // With -e, jq also exits nonzero when the result is null or false, so passing takes more than
    // text that parses.
    return kztest::runCommand({"jq", "-e", ".", dir.file("j.json")}).exitCode == 0;
}

}  // namespace

// Starts the engine on a data folder that has no Templates folder and expects empty lists, not
// errors. Each check returns its own exit code, so the parent's failure message shows which step
// went wrong.
KZTEST_CHILD_ROLE(InitializeWithoutTemplates) {
    kztest::TempDir dir;
    std::filesystem::create_directories(dir.file("data/Settings"));
    const std::string shipped =
        (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "telemetrydata").string();
    std::filesystem::copy(shipped, dir.file("data"), std::filesystem::copy_options::recursive |
                                                         std::filesystem::copy_options::overwrite_existing);
    // Has to follow the copy, which would bring the folder back.
    std::filesystem::remove_all(dir.file("data/Templates"));  // the shipped ones
    LogCapture log;
    if (KinetraxApi::Initialize(dir.file("data").c_str()) != 0) return 10;
    unsigned int count = 7;
    if (KinetraxApi::GetGaugeTemplateListCount(&count) != 0 || count != 0) return 11;
    std::string json;
    if (Kinetrax::TelemetryEntryImpl::GetGaugeTemplateListJSON("en", &json) != 0 || json != "[]") return 12;
    if (log.contains("Error enumerating templates")) return 13;
    return 0;
}

// Needs a process in which nothing has started the engine. Asking for an entry comes first, then
// two starts that fail, then an entry again to show that a failed start enables nothing.
KZTEST_CHILD_ROLE(CreateBeforeInitialize) {
    LogCapture log;
    if (KinetraxApi::CreateTelemetryEntry()) return 10;
    if (!log.contains("KinetraxApi::CreateTelemetryEntry() -- KinetraxApi not initialized!")) return 11;
    // Counting templates works before a start and writes 0 over the 7.
    unsigned int count = 7;
    if (KinetraxApi::GetGaugeTemplateListCount(&count) != 0 || count != 0) return 12;
    // A failed start (no data folder, no data types) leaves the engine
    // uninitialised: 1, not the 2 of a second start.
    if (KinetraxApi::Initialize(nullptr) != 1) return 16;
    if (!log.contains("KinetraxApi::Initialize() caught exception: ")) return 17;
    // Drops the first start's message, or the check after the second start would find that one.
    log.clear();
    kztest::TempDir dir;
    if (KinetraxApi::Initialize(dir.file("nothing").c_str()) != 1) return 13;
    if (!log.contains("KinetraxApi::Initialize() caught exception: ")) return 14;
    if (KinetraxApi::CreateTelemetryEntry()) return 15;
    return 0;
}

// A gauge name that is no folder of "Gauges" opens nothing; the template
// fails with the line naming the gauge file the name would have given.
TEST(TemplateTest, AGaugeThatIsNoFolderOfGaugesIsLoggedUnderItsName) {
    engine();
    kztest::TempDir dir;
    const std::string t = dir.file("T");
    // A real gauge outside the template. From T/Gauges the second name climbs to the temporary
    // folder and down to A/Gauges/left, so the folder exists and it is the name that has to be
    // turned down.
    enginetest::writeGauge(dir.file("A"), "left", enginetest::boxGauge(10, 10));
    for (const std::string name : {"gone", "../../A/Gauges/left"}) {
        SCOPED_TRACE(name);
        enginetest::writeTemplate(t, "template.cdp",
                                  "<Template><GaugeSettings><Gauge name='" + name +
                                      "' transparency='1' x='0' y='0'/></GaugeSettings></Template>");
        LogCapture log;
        Kinetrax::Template tpl(t);
        EXPECT_THROW(tpl.Load(), std::exception);
        EXPECT_TRUE(log.contains("Error loading Gauge file '" + t + "/Gauges/" + name +
                                 "/gauge.xml': Error parsing xml doc"));
    }
}

TEST(KinetraxApiTest, InitializesOnceAndListsTemplatesInByteOrder) {
    ASSERT_EQ(engine().initializeResult, 0);
    LogCapture log;
    EXPECT_EQ(KinetraxApi::Initialize(engine().folder.c_str()), 2);
    EXPECT_TRUE(log.contains("KinetraxApi::Initialize() KinetraxApi already initialized "));

    unsigned int count = 0;
    ASSERT_EQ(KinetraxApi::GetGaugeTemplateListCount(&count), 0);
    EXPECT_EQ(count, 6u);
    int result = -1;
    // Byte order puts upper case first: "A" (65) before "a" (97). "b" precedes "boom" as its
    // prefix.
    EXPECT_EQ(listed(6, &result, &count),
              (std::vector<std::string>{"A", "a", "b", "boom", "flat", engine().longName}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(count, 6u);
    listed(0, &result, &count);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(count, 0u);
    // Too small a capacity still fills what fits: two of the six names, a count of 2 and the
    // result 2.
    EXPECT_EQ(listed(2, &result, &count).size(), 2u);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(KinetraxApi::GetGaugeTemplateList(nullptr, 5, &count), 2);

    // "template.cdp" is read before "project.cdp".
    const auto a = Kinetrax::TemplateManager::GetInstance().FindTemplate("A");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->gauges.size(), 4u);
    EXPECT_TRUE(a->metric);
    const auto small = Kinetrax::TemplateManager::GetInstance().FindTemplate("a");
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, 1920);
    EXPECT_EQ(small->height, 1080);
    // Names match by case: "b" exists, "B" does not.
    EXPECT_FALSE(Kinetrax::TemplateManager::GetInstance().FindTemplate("B"));
}

TEST(KinetraxApiTest, JsonListsEqualTheirGoldenTexts) {
    ASSERT_EQ(engine().initializeResult, 0);
    std::string json;
    // "A" has a German name; the other templates fall back to their own names.
    ASSERT_EQ(Kinetrax::TelemetryEntryImpl::GetGaugeTemplateListJSON("de", &json), 0);
    const std::string longName = engine().longName;
    EXPECT_EQ(json,
              "[{\"template_name\":\"A\",\"template_localized_name\":\"Vorlage A\",\"template_metric\":\"true\"},"
              "{\"template_name\":\"a\",\"template_localized_name\":\"a\",\"template_metric\":\"false\"},"
              "{\"template_name\":\"b\",\"template_localized_name\":\"b\",\"template_metric\":\"false\"},"
              "{\"template_name\":\"boom\",\"template_localized_name\":\"boom\",\"template_metric\":\"false\"},"
              "{\"template_name\":\"flat\",\"template_localized_name\":\"flat\",\"template_metric\":\"false\"},"
              "{\"template_name\":\"" +
                  longName + "\",\"template_localized_name\":\"" + longName + "\",\"template_metric\":\"false\"}]");
    EXPECT_TRUE(passesJq(json));

    ASSERT_EQ(Kinetrax::TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON("de", "A", &json), 0);
    EXPECT_EQ(json,
              "[{\"gauge_name\":\"left\",\"gauge_localized_name\":\"left\"},"
              "{\"gauge_name\":\"centre\",\"gauge_localized_name\":\"centre\"},"
              "{\"gauge_name\":\"right\",\"gauge_localized_name\":\"right\"},"
              "{\"gauge_name\":\"speed\",\"gauge_localized_name\":\"Tacho\"}]");
    EXPECT_TRUE(passesJq(json));
    ASSERT_EQ(Kinetrax::TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON("en", longName, &json), 0);
    EXPECT_EQ(json, "[]");
    json = "unchanged";
    // An unknown template gives 2 and leaves the output string alone, unlike the known template
    // without gauges above, which gives an empty array.
    EXPECT_EQ(Kinetrax::TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON("en", "B", &json), 2);
    EXPECT_EQ(json, "unchanged");
}

TEST(KinetraxApiTest, StartsWithoutTemplatesAndRefusesEntriesBeforeStarting) {
    EXPECT_EQ(runRole("InitializeWithoutTemplates"), 0);
    EXPECT_EQ(runRole("CreateBeforeInitialize"), 0);
}

TEST(KinetraxApiTest, ClonesOnlyEngineEntries) {
    LogCapture log;
    // Null gives null back without a log line.
    EXPECT_EQ(KinetraxApi::CloneTelemetryEntry(nullptr, 1), nullptr);
    EXPECT_TRUE(log.messages().empty());
    auto entry = enginetest::newEntry();
    ASSERT_TRUE(entry);
    std::unique_ptr<Kinetrax::TelemetryEntry> copy(KinetraxApi::CloneTelemetryEntry(entry.get(), 1));
    EXPECT_TRUE(copy);
}
