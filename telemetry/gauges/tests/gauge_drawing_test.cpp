// A frame of gauges drawn into the caller's padded buffer, compared with an
// SVG of the same geometry rendered by rsvg-convert (text placed by the ink
// bounds FreeType gives for the same font file).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "../graphics/tests/graphics_test_support.h"
#include "engine_fixture.h"
#include "telemetry/data/telemetry_collection.h"

using enginetest::engine;
using enginetest::newEntry;

namespace {

constexpr int kWidth = 1920, kHeight = 1080, kStride = kWidth * 4 + 256;
constexpr double kPixelSize = 18 * 4.0 / 3;  // 18 pt
constexpr double kMargin = 18 / 3.0;

struct Ink {
    double left = 0, top = 0, right = 0, bottom = 0;
};

// The ink bounds of a string on its baseline, in pixels, from FreeType.
Ink inkOf(const std::string& text) {
    const std::string script =
        "import freetype,sys\n"
        "f=freetype.Face(sys.argv[1]);f.set_char_size(0,int(round(" +
        std::to_string(kPixelSize) +
        "*64)),72,72)\n"
        "pen=0;L=T=1e9;R=B=-1e9\n"
        "for c in sys.argv[2]:\n"
        " f.load_char(c,freetype.FT_LOAD_NO_HINTING);m=f.glyph.metrics\n"
        " if m.width>0:\n"
        "  L=min(L,pen+m.horiBearingX);R=max(R,pen+m.horiBearingX+m.width)\n"
        "  T=min(T,-m.horiBearingY);B=max(B,m.height-m.horiBearingY)\n"
        " pen+=f.glyph.advance.x\n"
        "print(L/64,T/64,R/64,B/64)\n";
    const auto r = kztest::runCommand(
        {"/usr/bin/python3", "-c", script, engine().folder + "/Fonts/DejaVuSans.ttf", text});
    Ink ink;
    std::istringstream(r.output) >> ink.left >> ink.top >> ink.right >> ink.bottom;
    return ink;
}

// A text in a box with left and top alignment, as the canvas lays it out.
std::string svgText(const std::string& text, double boxX, double boxY) {
    const Ink ink = inkOf(text);
    const double x0 = boxX + kMargin, y0 = boxY + kMargin;
    std::ostringstream svg;
    svg << "<text x='" << x0 - ink.left << "' y='" << y0 + (ink.bottom - ink.top)
        << "' font-family='DejaVu Sans' font-size='" << kPixelSize << "' fill='#ffff00'>" << text << "</text>";
    return svg.str();
}

// PSNR of one region of two pictures.
double regionPsnr(const std::string& a, const std::string& b, int x, int y, int w, int h) {
    const std::string crop = "crop=" + std::to_string(w) + ":" + std::to_string(h) + ":" + std::to_string(x) + ":" +
                             std::to_string(y);
    const auto r = kztest::runCommand({"ffmpeg", "-v", "info", "-i", a, "-i", b, "-lavfi",
                                       "[0]" + crop + "[p];[1]" + crop + "[q];[p][q]psnr", "-f", "null", "-"});
    const size_t at = r.output.find("average:");
    return at == std::string::npos ? 0 : std::atof(r.output.c_str() + at + 8);
}

double speedAt(Kinetrax::TelemetryEntry& entry) {
    std::shared_ptr<Kinetrax::TelemetryCollection> collection;
    entry.GetTelemetryCollection(&collection);
    return collection->GetValueAtCurrentTime(collection->GetSpeedColumn());
}

}  // namespace

TEST(GaugeDrawingTest, FrameMatchesTheReferenceAtTwoTimes) {
    if (!kztest::haveProgram("rsvg-convert") || !kztest::haveProgram("ffmpeg")) GTEST_SKIP();
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    ASSERT_EQ(entry->ConfigureGauges(), 0);
    kztest::TempDir dir;
    for (double seconds : {5.0, 20.0}) {
        gaugetest::Canvas canvas(kWidth, kHeight, kStride);
        canvas.graphics->Clear(Kinetrax::Color{255, 255, 255, 255});
        ASSERT_EQ(entry->DrawGauges(canvas.pixels.data(), kWidth, kHeight, kStride, seconds, 0, 0, false), 0);
        char value[32];
        std::snprintf(value, sizeof value, "%.1f", speedAt(*entry));
        EXPECT_NEAR(std::atof(value), 10 + seconds, 0.2);
        const std::string body = "<rect x='100' y='100' width='200' height='100' fill='#ff0000'/>"
                                 "<rect x='860' y='490' width='200' height='100' fill='#00ff00'/>"
                                 "<rect x='1620' y='880' width='200' height='100' fill='#0000ff'/>"
                                 "<rect x='100' y='800' width='300' height='120' fill='#204080'/>" +
                                 svgText("Speed", 110, 810) + svgText(value, 110, 860);
        const std::string tag = std::to_string(int(seconds));
        const std::string ours = dir.file(tag + "-ours.png"), reference = dir.file(tag + "-ref.png");
        ASSERT_TRUE(canvas.writePng(ours));
        ASSERT_TRUE(gaugetest::renderSvg(body, kWidth, kHeight, dir.file(tag + ".svg"), reference));
        EXPECT_GE(kztest::psnr(ours, reference), 30) << seconds;
        // The texts' own box, where a misplaced glyph would show.
        const double texts = regionPsnr(ours, reference, 110, 810, 200, 100);
        EXPECT_GE(texts, 23) << seconds;
        // The padding after each row is never written.
        EXPECT_EQ(canvas.pixels[size_t(kStride) * 100 + kWidth * 4 + 10], 0);
    }
}

TEST(GaugeDrawingTest, ClearDecidesWhetherTheBufferKeepsItsPixels) {
    auto entry = newEntry();
    ASSERT_EQ(entry->ApplyGaugeTemplate("A"), 0);
    std::vector<unsigned char> pixels(size_t(kStride) * kHeight, 0x80);
    EXPECT_EQ(entry->DrawGauges(pixels.data(), kWidth, kHeight, kWidth * 4 - 1, 0, 0, 0, true), 1);  // rows too short
    EXPECT_EQ(entry->DrawGauges(nullptr, kWidth, kHeight, kStride, 0, 0, 0, true), 2);
    EXPECT_EQ(entry->DrawGauges(pixels.data(), 0, kHeight, kStride, 0, 0, 0, true), 0);  // nothing to draw on
    ASSERT_EQ(entry->DrawGauges(pixels.data(), kWidth, kHeight, kStride, 0, 0, 0, false), 0);
    EXPECT_EQ(pixels[size_t(kStride) * 10 + 10 * 4 + 3], 0x80);  // outside the gauges: as it was
    ASSERT_EQ(entry->DrawGauges(pixels.data(), kWidth, kHeight, kStride, 0, 0, 0, true), 0);
    EXPECT_EQ(pixels[size_t(kStride) * 10 + 10 * 4 + 3], 0);
    EXPECT_EQ(pixels[size_t(kStride) * 150 + 150 * 4 + 2], 255);  // red gauge
    // Offsets move every gauge; hidden ones draw nothing.
    entry->SetGaugeVisible(0, false);
    ASSERT_EQ(entry->DrawGauges(pixels.data(), kWidth, kHeight, kStride, 0, 20, 0, true), 0);
    EXPECT_EQ(pixels[size_t(kStride) * 150 + 150 * 4 + 3], 0);
    EXPECT_EQ(pixels[size_t(kStride) * 500 + 870 * 4 + 3], 0);    // green moved 20 right
    EXPECT_EQ(pixels[size_t(kStride) * 500 + 890 * 4 + 1], 255);
    EXPECT_EQ(entry->DrawGauges(-1, kWidth, kHeight, 0, 0, 0, true), 2);
    EXPECT_EQ(entry->DrawGauges(3, kWidth, kHeight, 0, 0, 0, true), 0);  // a target without pixels
}
