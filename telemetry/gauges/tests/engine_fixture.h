#pragma once
// The overlay engine's test data folder, made once per test process and
// handed to KinetraxApi::Initialize (which runs once per process): the
// shipped data (without its templates) with localisation files for en and de, DejaVu Sans in "Fonts",
// and the templates "A" (four gauges), "a" (a project file), "b" (laid out for
// a portrait frame), a template of a 255-byte name without gauges, "boom" (a
// gauge that fails to configure while armed), "flat" (a frame of no width) and templates that must be left out. Also a camera clip with a GPS track.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "telemetry/data/kt_exception.h"
#include "telemetry/gauges/components/gauge_manager.h"
#include "telemetry/gauges/components/shapes.h"
#include "telemetry/gauges/kinetrax_api.h"
#include "telemetry/gauges/telemetry_entry_impl.h"
#include "testsupport/media/kxmf_fixtures.h"
#include "testsupport/testsupport.h"

namespace enginetest {

inline const char kTextStyle[] =
    " fontRectWidth='200' fontRectHeight='40' fontFace='FILE://DejaVuSans.ttf' fontSize='18' fontBold='False'"
    " fontItalic='False' fontUnderline='False' fontDirection='horizontal' fontAlign='left' fontVAlign='top'"
    " fontTransparency='1' fontRed='255' fontGreen='255' fontBlue='0'";

// A gauge of one filled rectangle at (x, y) of the gauge, size w x h.
inline std::string boxGauge(int w, int h, const char* colour = "red='255' green='0' blue='0'") {
    return "<Gauge width='" + std::to_string(w) + "' height='" + std::to_string(h) +
           "'><Components><FilledRectangle x='0' y='0' width='" + std::to_string(w) + "' height='" +
           std::to_string(h) + "' transparency='1' " + colour + "/></Components></Gauge>";
}

inline std::string speedGauge() {
    return std::string("<Gauge width='300' height='120' localizationKey='speedName'>"
                       "<Components>"
                       "<Image x='0' y='0' width='300' height='120' transparency='1' src='panel.png'/>"
                       "<Text x='10' y='10' text='Speed' localizationKey='speedLabel'") +
           kTextStyle +
           "/>"
           "<DynamicText x='10' y='60' displayType='Decimal' decimalPrecision='1'" +
           kTextStyle +
           "><Inputs><Input name='Value'>Speed</Input></Inputs></DynamicText>"
           "</Components>"
           "<Inputs><Input category='GPS' name='SpeedMetersPerSec'>Speed</Input></Inputs>"
           "</Gauge>";
}

// A component whose Configure throws while `armed` is set: the template "boom"
// holds one, to make applying and copying fail part-way.
class ExplodingComponent : public Kinetrax::FilledRectangleComponent {
public:
    static inline bool armed = true;
    Kinetrax::ComponentPtr CreateInstance() const override { return std::make_shared<ExplodingComponent>(); }
    std::string GetElementName() const override { return "Exploding"; }
    void Configure(float opacity, const Kinetrax::InputList& inputs, const Kinetrax::CollectionList& collections,
                   const std::string& language) override {
        if (armed) throw Kinetrax::KTException("exploded");
        FilledRectangleComponent::Configure(opacity, inputs, collections, language);
    }
};

struct EngineData {
    std::string folder;
    std::string movie;
    std::string longName;
    int initializeResult = -1;
};

inline void writeTemplate(const std::string& folder, const std::string& file, const std::string& text) {
    std::filesystem::create_directories(folder);
    kztest::writeFile(folder + "/" + file, text);
}

inline void writeGauge(const std::string& templateFolder, const std::string& name, const std::string& xml) {
    std::filesystem::create_directories(templateFolder + "/Gauges/" + name);
    kztest::writeFile(templateFolder + "/Gauges/" + name + "/gauge.xml", xml);
}

// A camera clip of `seconds` one-second samples of 18 GPS fixes each, the fix
// at t seconds given by fixAt(t).
template <typename FixAt>
bool writeGpsMovie(const std::string& path, int seconds, FixAt fixAt) {
    kzmedia::MetadataTrack track;
    track.sampleDuration = 1000;
    for (int second = 0; second < seconds; ++second) {
        std::vector<kzmedia::GpsFix> fixes;
        for (int i = 0; i < 18; ++i) fixes.push_back(fixAt(second + i / 18.0));
        track.samples.push_back(kzmedia::gpsSample(fixes));
    }
    return kzmedia::writeMetadataMovie(path, track);
}

// A fix `north` metres north of 45 N, 7 E (and `east` metres east) at 300 m.
inline kzmedia::GpsFix fixNear(double north, double east, double speed) {
    kzmedia::GpsFix fix;
    fix.latitude = 45 + north / 111320.0;
    fix.longitude = 7 + east / (111320.0 * std::cos(45 * 3.14159265358979 / 180));
    fix.altitude = 300;
    fix.speed2d = fix.speed3d = speed;
    return fix;
}

// Straight north at 10 m/s plus 1 m/s each second, for 30 s.
inline bool writeDriveMovie(const std::string& path) {
    return writeGpsMovie(path, 30, [](double t) { return fixNear(10 * t + 0.5 * t * t, 0, 10 + t); });
}

inline const EngineData& engine() {
    static EngineData data = [] {
        static kztest::TempDir dir;
        EngineData d;
        d.folder = dir.file("telemetrydata");
        const std::string shipped =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "telemetrydata").string();
        std::filesystem::copy(shipped, d.folder, std::filesystem::copy_options::recursive);
        std::filesystem::remove_all(d.folder + "/Templates");  // the shipped ones: these tests bring their own
        kztest::writeFile(d.folder + "/Settings/KavexTelemetry.i18n.en_XX.json",
                          R"({"tplA": "Template A", "speedName": "Speed gauge", "speedLabel": "Speed"})");
        kztest::writeFile(d.folder + "/Settings/KavexTelemetry.i18n.de_XX.json",
                          R"({"tplA": "Vorlage A", "speedName": "Tacho", "speedLabel": "Tempo"})");
        std::filesystem::create_directories(d.folder + "/Fonts");
        std::filesystem::copy("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", d.folder + "/Fonts/DejaVuSans.ttf");

        const std::string t = d.folder + "/Templates/";
        writeTemplate(t + "A", "template.cdp",
                      "<Template localizationKey='tplA' metric='True'><GaugeSettings>"
                      "<Gauge name='left' transparency='1' x='100' y='100'/>"
                      "<Gauge name='centre' transparency='1' x='860' y='490'/>"
                      "<Gauge name='right' transparency='1' x='1620' y='880'/>"
                      "<Gauge name='speed' transparency='1' x='100' y='800'>"
                      "<InputMapping gaugeInput='Speed'/><InputMapping gaugeInput='Speed' fromFastestLapSamePos='True'/>"
                      "</Gauge></GaugeSettings></Template>");
        writeTemplate(t + "A", "project.cdp", "<Project><GaugeSettings/></Project>");
        writeGauge(t + "A", "left", boxGauge(200, 100));
        writeGauge(t + "A", "centre", boxGauge(200, 100, "red='0' green='255' blue='0'"));
        writeGauge(t + "A", "right", boxGauge(200, 100, "red='0' green='0' blue='255'"));
        writeGauge(t + "A", "speed", speedGauge());
        kztest::runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=c=0x204080:s=30x12", "-frames:v", "1",
                            t + "A/Gauges/speed/panel.png"});

        writeTemplate(t + "a", "project.cdp",
                      "<Project><GaugeSettings><Gauge name='left' transparency='1' x='0' y='0'/></GaugeSettings>"
                      "</Project>");
        writeGauge(t + "a", "left", boxGauge(50, 50));
        writeTemplate(t + "b", "template.cdp",
                      "<Template width='1080' height='1920'><GaugeSettings>"
                      "<Gauge name='centre' transparency='1' x='440' y='910'/></GaugeSettings></Template>");
        writeGauge(t + "b", "centre", boxGauge(200, 100));
        writeTemplate(t + "boom", "template.cdp",
                      "<Template><GaugeSettings><Gauge name='bang' transparency='1' x='0' y='0'/></GaugeSettings>"
                      "</Template>");
        writeGauge(t + "boom", "bang",
                   "<Gauge width='10' height='10'><Components><Exploding x='0' y='0' width='10' height='10'"
                   " transparency='1' red='1' green='2' blue='3'/></Components></Gauge>");
        Kinetrax::GaugeManager::GetInstance().Register(std::make_shared<ExplodingComponent>());
        d.longName = std::string(255, 'z');
        writeTemplate(t + d.longName, "template.cdp", "<Template><GaugeSettings/></Template>");

        // Loaded, though no entry can lay it out: a frame of no width.
        writeTemplate(t + "flat", "template.cdp", "<Template width='0'><GaugeSettings/></Template>");

        // Left out: a gauge without its file, a gauge name leading out of
        // "Gauges", a root of another name.
        writeTemplate(t + "broken", "template.cdp",
                      "<Template><GaugeSettings><Gauge name='left' transparency='1' x='0' y='0'/>"
                      "<Gauge name='gone' transparency='1' x='0' y='0'/></GaugeSettings></Template>");
        writeGauge(t + "broken", "left", boxGauge(10, 10));
        std::filesystem::create_directories(t + "broken/Gauges/gone");
        writeTemplate(t + "escape", "template.cdp",
                      "<Template><GaugeSettings><Gauge name='../../A/Gauges/left' transparency='1' x='0' y='0'/>"
                      "</GaugeSettings></Template>");
        writeTemplate(t + "other", "template.cdp", "<Layout><GaugeSettings/></Layout>");
        std::filesystem::create_directories(t + "notATemplate");

        d.movie = dir.file("drive.mp4");
        EXPECT_TRUE(writeDriveMovie(d.movie));
        d.initializeResult = KinetraxApi::Initialize(d.folder.c_str());
        return d;
    }();
    return data;
}

// A new entry of the engine, owned by the test.
inline std::unique_ptr<Kinetrax::TelemetryEntry> newEntry() {
    engine();
    return std::unique_ptr<Kinetrax::TelemetryEntry>(KinetraxApi::CreateTelemetryEntry());
}

}  // namespace enginetest
