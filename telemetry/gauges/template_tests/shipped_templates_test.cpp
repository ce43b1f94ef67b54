// The gauge templates that ship in the data folder, through the engine
// started on the installed folder itself: well-formed files that load without
// an error line, localised names in the template list, the choice by units
// that the play list makes, and both templates drawn over a clip at 1080p with
// speeds in their own units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/entries/telemetry_entry.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/analog_components.h"
#include "telemetry/gauges/components/gauge.h"
#include "telemetry/gauges/components/input.h"
#include "telemetry/gauges/kinetrax_api.h"
#include "telemetry/gauges/telemetry_entry_impl.h"
#include "telemetry/gauges/telemetry_entry.h"
#include "testsupport/log_capture.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

namespace fs = std::filesystem;

const char kMetric[] = "Viro5_Template_Metric";
const char kImperial[] = "Viro5_Template_Imperial";

std::string installedFolder() {
    // The link resolves to the running test binary, so the data folder is found beside it whatever
    // the working directory is.
    return (fs::read_symlink("/proc/self/exe").parent_path() / "telemetrydata").string();
}

// A ride of 60 s round a 120 m circle, speeding up and slowing down between
// 8 and 16 m/s and climbing 30 m and back.
constexpr double kRideSeconds = 60;
// Starts at 8 m/s, peaks at 16 at t = 30 and is back at 8 at t = 60. At t = 20 the cosine is -0.5,
// which gives 14 m/s.
double rideSpeed(double t) { return 12 - 4 * std::cos(2 * M_PI * t / kRideSeconds); }
// 400 m at both ends and 430 m at t = 30.
double rideAltitude(double t) { return 400 + 15 * (1 - std::cos(2 * M_PI * t / kRideSeconds)); }

struct Engine {
    // Stays at -1 until Initialize has answered, so it can't be mistaken for the 0 that the tests
    // expect.
    int initializeResult = -1;
    std::vector<std::string> startLines;
    std::string clip;
};

// The static runs the setup once per process, at the first call, and every later test shares the
// same engine and clip. Tests that need the engine must call this first, whichever order they run
// in.
const Engine& engine() {
    static const Engine e = [] {
        // Static so that the folder, and the clip in it, outlive this lambda; later tests still
        // open the file.
        static kztest::TempDir dir;
        Engine made;
        {
            // The capture covers only Initialize. The block ends it before the clip is made, so
            // startLines holds nothing from the steps that follow.
            LogCapture log;
            made.initializeResult = KinetraxApi::Initialize(installedFolder().c_str());
            made.startLines = log.messages();
        }
        kzmedia::MetadataTrack track;
        track.sampleDuration = 1000;
        double travelled = 0;
        for (int second = 0; second < int(kRideSeconds); ++second) {
            std::vector<kzmedia::GpsFix> fixes;
            for (int i = 0; i < 18; ++i) {
                // Eighteen fixes per second, at t = second + i / 18. Distance travelled divided by
                // the 120 m radius is the angle in radians, so the position moves at the speed the
                // fix reports.
                const double t = second + i / 18.0, angle = travelled / 120;
                kzmedia::GpsFix fix;
                // Metres become degrees: about 111320 m to a degree of latitude, and at 47 N about
                // 111320 * cos(47°), roughly 75900 m, to a degree of longitude. One divisor for
                // both would flatten the circle into an ellipse.
                fix.latitude = 47 + 120 * std::sin(angle) / 111320.0;
                fix.longitude = 8 + 120 * std::cos(angle) / 75900.0;
                fix.altitude = rideAltitude(t);
                fix.speed2d = fix.speed3d = rideSpeed(t);
                fixes.push_back(fix);
                // Added after the fix is stored, so the first fix lies at angle 0. The first step
                // is 8 / 18, about 0.44 m.
                travelled += rideSpeed(t) / 18;
            }
            track.samples.push_back(kzmedia::gpsSample(fixes));
        }
        made.clip = dir.file("ride.mp4");
        // EXPECT and not ASSERT, because a fatal assertion returns without a value and this lambda
        // has to return an Engine.
        EXPECT_TRUE(kzmedia::writeMetadataMovie(made.clip, track));
        return made;
    }();
    return e;
}

// Every component of a tree, depth first.
void collectComponents(const Kinetrax::ComponentPtr& c, std::vector<Kinetrax::ComponentPtr>* out) {
    // The parent goes in before its children, so the first entry is the root that was passed in.
    out->push_back(c);
    for (const Kinetrax::ComponentPtr& child : c->GetChildren()) collectComponents(child, out);
}

// Gives the first component of type T in depth-first order, or nullptr if the gauge has none;
// callers must check before using it.
template <typename T>
std::shared_ptr<T> findComponent(const std::shared_ptr<Kinetrax::Gauge>& gauge) {
    std::vector<Kinetrax::ComponentPtr> all;
    collectComponents(gauge, &all);
    for (const Kinetrax::ComponentPtr& c : all)
        if (auto found = std::dynamic_pointer_cast<T>(c)) return found;
    return nullptr;
}

}  // namespace

TEST(ShippedTemplates, FilesAreWellFormed) {
    if (!kztest::haveProgram("xmllint")) return kztest::reportMissingTool("xmllint");
    int files = 0;
    for (const auto& item : fs::recursive_directory_iterator(installedFolder() + "/Templates")) {
        if (!item.is_regular_file()) continue;
        const std::string ext = item.path().extension().string();
        if (ext != ".xml" && ext != ".cdp") continue;
        const kztest::CommandResult lint = kztest::runCommand({"xmllint", "--noout", item.path().string()});
        EXPECT_EQ(lint.exitCode, 0) << item.path() << ": " << lint.output;
        ++files;
    }
    // Without the count, a folder holding no matching files would pass, as the loop would have
    // checked nothing.
    EXPECT_EQ(files, 10);  // two template files and eight gauge files
}

TEST(ShippedTemplates, LoadWithoutAnErrorLine) {
    ASSERT_EQ(engine().initializeResult, 0);
    // Some fragments lack their first letter so that both spellings match: "rror" finds "Error"
    // and "error". The search is case-sensitive otherwise.
    for (const std::string& line : engine().startLines)
        for (const char* bad : {"rror", "xception", "Unknown", "not exist", "Could not", "Missing", "not a string",
                                "invalid"})
            EXPECT_EQ(line.find(bad), std::string::npos) << line;
    unsigned int count = 0;
    ASSERT_EQ(KinetraxApi::GetGaugeTemplateListCount(&count), 0);
    EXPECT_EQ(count, 2u);
}

TEST(ShippedTemplates, ListCarriesLocalisedNames) {
    // Called only for its effect: the engine must be initialised before the list is asked for.
    engine();
    struct Case {
        const char* language;
        const char* imperial;
        const char* metric;
    } cases[] = {
        {"en", "Imperial gauges (mph)", "Metric gauges (km/h)"},
        {"de", "Imperiale Anzeigen (mph)", "Metrische Anzeigen (km/h)"},
        {"fr", "Compteurs impériaux (mph)", "Compteurs métriques (km/h)"},
        // No table for the language: the folder names.
        {"it", kImperial, kMetric},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        std::string json;
        ASSERT_EQ(Kinetrax::TelemetryEntryImpl::GetGaugeTemplateListJSON(c.language, &json), 0);
        // The whole string is compared, which also fixes the order of the templates: imperial
        // comes first, as 'I' sorts before 'M'. The metric flag is a quoted word, not a JSON
        // boolean.
        EXPECT_EQ(json, std::string("[{\"template_name\":\"") + kImperial + "\",\"template_localized_name\":\"" +
                            c.imperial + "\",\"template_metric\":\"false\"},{\"template_name\":\"" + kMetric +
                            "\",\"template_localized_name\":\"" + c.metric + "\",\"template_metric\":\"true\"}]");
    }
    // The gauges keep the names the storyteller's saved selections use.
    std::string gauges;
    ASSERT_EQ(Kinetrax::TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON("fr", kMetric, &gauges), 0);
    // The order counts here as well; the drawing test takes the speedometer as gauge 0 and the
    // altitude chart as gauge 1.
    EXPECT_EQ(gauges,
              "[{\"gauge_name\":\"Kavex Speedometer\",\"gauge_localized_name\":\"Compteur de vitesse\"},"
              "{\"gauge_name\":\"Kavex Altitude Chart\",\"gauge_localized_name\":\"Altitude\"},"
              "{\"gauge_name\":\"Kavex Map\",\"gauge_localized_name\":\"Tracé GPS\"},"
              "{\"gauge_name\":\"Kavex GPlot\",\"gauge_localized_name\":\"Force G\"}]");
    ASSERT_EQ(Kinetrax::TelemetryEntryImpl::GetGaugeNamesFromTemplateJSON("de", kImperial, &gauges), 0);
    EXPECT_NE(gauges.find("{\"gauge_name\":\"Kavex Speedometer\",\"gauge_localized_name\":\"Tacho\"}"),
              std::string::npos)
        << gauges;
}

// The play list's choice by units word, with the real engine's catalogue.
TEST(ShippedTemplates, UnitsWordChoosesTheTemplate) {
    ASSERT_EQ(engine().initializeResult, 0);
    // The word matches "metric" in upper or lower case, but is not trimmed: "metric " with a
    // trailing space gets the imperial template, as does an empty word.
    struct Case {
        const char* units;
        const char* expected;
    } cases[] = {{"metric", kMetric}, {"METRIC", kMetric}, {"imperial", kImperial}, {"", kImperial},
                 {"metric ", kImperial}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        // A new entry for each case, so a template chosen by the case before can't make this one
        // pass.
        TRMediaPlayerTelemetryEntry entry;
        int32_t index = -1;
        ASSERT_EQ(entry.addDataFile(engine().clip, &index), kTROk);
        // Only the common start of the name is passed; the units word decides between the
        // "_Metric" and "_Imperial" templates.
        ASSERT_EQ(entry.applyGaugeTemplateForUnits("Viro5_Template", c.units), kTROk);
        std::string name;
        ASSERT_EQ(entry.getGaugeTemplate(&name), kTROk);
        EXPECT_EQ(name, c.expected);
    }
}

// Both templates over the ride at 1080p: every gauge input is bound, with the
// speed and altitude columns of the template's units; every gauge draws inside
// its own box and nothing outside them; the speedometer reads the speed in its
// template's unit, and its dial reaches just past the ride's top speed in it.
TEST(ShippedTemplates, DrawOverAClipAt1080p) {
    ASSERT_EQ(engine().initializeResult, 0);
    struct Case {
        const char* name;
        // Factor from m/s to the template's unit: 3600 / 1000 = 3.6 for km/h and 3600 / 1609.344 =
        // 2.2369363 for mph.
        double perMetrePerSecond;
        const char* speedColumn;
        const char* altitudeColumn;
    } cases[] = {{kMetric, 3.6, "SpeedKPH", "Camera:GPS5[2] (m)"},
                 {kImperial, 2.2369363, "SpeedMPH", "AltitudeFeet"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Kinetrax::TelemetryEntry> entry(KinetraxApi::CreateTelemetryEntry());
        ASSERT_TRUE(entry);
        ASSERT_EQ(entry->AddDataFile(engine().clip.c_str(), nullptr), 0);
        ASSERT_EQ(entry->ApplyGaugeTemplate(c.name), 0);
        std::shared_ptr<Kinetrax::TelemetryCollection> data;
        entry->GetTelemetryCollection(&data);
        ASSERT_TRUE(data);
        const std::vector<std::shared_ptr<Kinetrax::Gauge>> gauges = entry->GetGauges();
        ASSERT_EQ(gauges.size(), 4u);
        // Every gauge input finds its column in the clip.
        for (const auto& gauge : gauges)
            for (const auto& input : gauge->GetInputs()) {
                // The clip is the only file added, so a bound input must point at index 0.
                EXPECT_EQ(input->dataFileIndex, 0) << gauge->name << " " << input->name;
                EXPECT_FALSE(input->dataColumn.empty()) << gauge->name << " " << input->name;
            }
        EXPECT_EQ(gauges[0]->GetInputs().at(0)->dataColumn, c.speedColumn);
        EXPECT_EQ(gauges[1]->GetInputs().at(0)->dataColumn, c.altitudeColumn);

        const int width = 1920, height = 1080;
        // Opaque and of one colour, so that a pixel differing from it in any byte counts as drawn.
        const uint8_t background[4] = {40, 90, 30, 255};  // B, G, R, A
        std::vector<uint8_t> frame(size_t(width) * height * 4);
        for (size_t i = 0; i < frame.size(); ++i) frame[i] = background[i % 4];
        // The ride does 14 m/s here, well away from its start (8), mean (12) and top (16), so a
        // reading taken at a wrong moment such as the start would miss the tolerance below.
        const double t = 20;
        ASSERT_EQ(entry->DrawGauges(frame.data(), width, height, width * 4, t, 0, 0, false), 0);

        struct Box {
            float x, y, w, h;
        };
        std::vector<Box> boxes(gauges.size());
        for (size_t g = 0; g < gauges.size(); ++g) {
            Box& b = boxes[g];
            ASSERT_EQ(entry->GetGaugeSelectionBox(int(g), &b.x, &b.y, &b.w, &b.h), 0);
            EXPECT_GE(b.x, 0);
            EXPECT_GE(b.y, 0);
            EXPECT_LE(b.x + b.w, width);
            EXPECT_LE(b.y + b.h, height);
        }
        auto changed = [&](int x, int y) {
            const uint8_t* p = &frame[(size_t(y) * width + size_t(x)) * 4];
            return !std::equal(p, p + 4, background);
        };
        // Counted per gauge: a pixel where two boxes overlap adds to both, while one in no box
        // adds to stray.
        std::vector<long> inside(gauges.size(), 0);
        long stray = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (!changed(x, y)) continue;
                bool in = false;
                // Boxes have fractional coordinates, so each is widened by one pixel on every
                // side. A box at x = 100 with width 200 accepts columns 99 to 301.
                for (size_t g = 0; g < boxes.size(); ++g)
                    if (x >= boxes[g].x - 1 && x <= boxes[g].x + boxes[g].w + 1 && y >= boxes[g].y - 1 &&
                        y <= boxes[g].y + boxes[g].h + 1)
                        in = true, ++inside[g];
                if (!in) ++stray;
            }
        EXPECT_EQ(stray, 0);
        // More than half of the box's area must be painted: a 200 x 100 box needs over 10000
        // changed pixels. This catches a gauge that is bound and placed but draws little or
        // nothing.
        for (size_t g = 0; g < gauges.size(); ++g)
            EXPECT_GT(inside[g], long(boxes[g].w * boxes[g].h / 2)) << gauges[g]->name;

        auto needle = findComponent<Kinetrax::Needle>(gauges[0]);
        auto face = findComponent<Kinetrax::AnalogFace>(gauges[0]);
        ASSERT_TRUE(needle && face);
        const double speed = rideSpeed(t) * c.perMetrePerSecond;
        // GetValue is given no time, so this has to follow the draw at t. The expected speed is 14
        // * 3.6 = 50.4 km/h or about 31.3 mph, and 2 % allows roughly 1 km/h either way.
        EXPECT_NEAR(needle->GetInputs().at(0)->GetValue({data}), speed, 0.02 * speed);
        // The ride's top speed is 57.6 km/h or about 35.8 mph, so the dial must end between 57.6
        // and 86.4, or between about 35.8 and 53.7. A dial scaled for the other unit would fall
        // outside.
        const double top = 16 * c.perMetrePerSecond;
        EXPECT_GE(face->GetRangeSettings()->rangeMax, top);
        EXPECT_LE(face->GetRangeSettings()->rangeMax, top * 1.5);
    }
}
