// The maps over a camera clip that drives straight north: a constant X
// column, a path that grows with the current row, and the markers.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "../graphics/tests/graphics_test_support.h"
#include "engine_fixture.h"
#include "telemetry/data/data_profile_manager.h"
#include "telemetry/data/telemetry_collection.h"
#include "telemetry/gauges/components/gauge_text_settings.h"
#include "telemetry/gauges/components/maps.h"
#include "testsupport/log_capture.h"

using enginetest::engine;
using enginetest::newEntry;
using namespace Kinetrax;

namespace {

// Gauge inputs "X" and "Y" fed by the position columns of data file 0.
InputList positionInputs() {
    InputList list;
    for (const char* name : {"X", "Y"}) {
        auto input = std::make_shared<Input>(
            name, DataProfileManager::GetInstance().GetSpecialDataType(*name == 'X' ? "GpsXFeet" : "GpsYFeet"),
            false);
        input->dataFileIndex = 0;
        list.push_back(input);
    }
    return list;
}

template <typename T>
std::shared_ptr<T> wired(const std::shared_ptr<T>& c) {
    c->SetDefaults();
    c->SetInputSource("X", 0);
    c->SetInputSource("Y", 1);
    return c;
}

struct Clip {
    std::unique_ptr<TelemetryEntry> entry;
    std::shared_ptr<TelemetryCollection> data;
    CollectionList files;
};

Clip driveClip() {
    Clip c;
    c.entry = newEntry();
    EXPECT_EQ(c.entry->AddDataFile(engine().movie.c_str(), nullptr), 0);
    c.entry->GetTelemetryCollection(&c.data);
    c.files = {c.data};
    return c;
}

}  // namespace

TEST(MapData, ConstantXColumnIsAVerticalLineWithTheDotOnIt) {
    Clip clip = driveClip();
    ASSERT_TRUE(clip.data && clip.data->HasPositionColumns());
    auto map = wired(std::make_shared<MapComponent>());
    auto dot = wired(std::make_shared<MapDot>());
    dot->radius = 3;
    map->AppendChild(dot);
    map->Configure(1, positionInputs(), clip.files, "en");
    ASSERT_TRUE(map->mapImage);
    EXPECT_DOUBLE_EQ(map->mapImage->rangeX, double(1e-6f));
    const auto& track = map->mapImage->LastTrack();
    ASSERT_GT(track.size(), 3u);
    float top = 1e9f, bottom = -1e9f;
    for (const PointF& p : track) {
        EXPECT_NEAR(p.X, 50, 0.5);
        top = std::min(top, p.Y), bottom = std::max(bottom, p.Y);
    }
    EXPECT_NEAR(top, 1, 1);  // the pen's margin at either end (less a pixel)
    EXPECT_NEAR(bottom, 99, 1);

    clip.data->SetCurrentTime(clip.data->GetStartTrim() + 15);
    const PointF c = dot->DotCentre(0, 0, clip.files);
    EXPECT_NEAR(c.X, 50, 0.5);
    EXPECT_GT(c.Y, top);
    EXPECT_LT(c.Y, 99);
    std::string message;
    EXPECT_TRUE(dot->Validate(0, message));
}

TEST(MapData, PathMapGrowsFromTheThirdRowAndNoData) {
    Clip clip = driveClip();
    auto path = wired(std::make_shared<PathMapComponent>());
    path->Configure(1, positionInputs(), clip.files, "en");
    ASSERT_TRUE(path->mapImage);
    const int first = clip.data->GetLapOffset(0);
    const int rowsPerPixel = 1 + clip.data->GetRowCount() / 100;
    struct Step {
        int row;
        bool draws;
    };
    for (const Step& s : {Step{first, false}, Step{first + 1, false}, Step{first + 2 * rowsPerPixel + 2, true}}) {
        clip.data->SetCurrentRow(s.row);
        gaugetest::Canvas canvas(100, 100);
        path->Draw(canvas.graphics, 0, 0, clip.files, false);
        EXPECT_EQ(!path->mapImage->LastTrack().empty(), s.draws) << s.row;
    }

    // A dot under a path map: not valid there, but drawn at the position.
    auto dot = wired(std::make_shared<MapDot>());
    path->AppendChild(dot);
    dot->Configure(1, positionInputs(), clip.files, "en");
    std::string message;
    EXPECT_FALSE(dot->Validate(0, message));
    EXPECT_EQ(message, "A Map Position Dot component can only exist as a child of a Map component.");

    // No room inside the pen's margins, or no data: "No Data", no track.
    auto tiny = wired(std::make_shared<MapComponent>());
    tiny->evenPen->penWidth = 60;
    tiny->Configure(1, positionInputs(), clip.files, "en");
    EXPECT_FALSE(tiny->mapImage);
    auto none = wired(std::make_shared<PathMapComponent>());
    none->Configure(1, positionInputs(), {}, "en");
    EXPECT_FALSE(none->mapImage);
    gaugetest::Canvas canvas(100, 100);
    none->Draw(canvas.graphics, 0, 0, {}, false);
    int ink = 0;
    for (int y = 40; y < 60; ++y)
        for (int x = 10; x < 90; ++x) ink += canvas.alpha(x, y) > 0;
    EXPECT_GT(ink, 20);
}

TEST(MapData, GeoMapMarginsSyncAndMarkers) {
    Clip clip = driveClip();
    auto geo = std::make_shared<GeoMapComponent>();
    geo->SetDefaults();
    geo->SetWidth(300);
    geo->SetHeight(200);
    geo->xMargin = 10;
    geo->yMargin = 20;
    auto map = wired(std::make_shared<MapComponent>());
    map->syncDimensionWithParent = true;
    geo->AppendChild(map);
    geo->Configure(1, positionInputs(), clip.files, "en");
    EXPECT_FLOAT_EQ(map->X, 10);
    EXPECT_FLOAT_EQ(map->Y, 20);
    EXPECT_FLOAT_EQ(map->GetWidth(), 280);
    EXPECT_FLOAT_EQ(map->GetHeight(), 160);
    ASSERT_TRUE(map->mapImage);
    EXPECT_DOUBLE_EQ(map->mapImage->margin, 0);

    geo->xMargin = 200;  // more than half: the inner box falls back to 50
    geo->Configure(1, positionInputs(), clip.files, "en");
    EXPECT_DOUBLE_EQ(geo->innerWidth, 50);

    // A dot under a geo map sits at the centre of its box.
    auto dot = wired(std::make_shared<MapDot>());
    geo->AppendChild(dot);
    dot->Configure(1, positionInputs(), clip.files, "en");
    const PointF c = dot->DotCentre(0, 0, clip.files);
    EXPECT_FLOAT_EQ(c.X, 150);
    EXPECT_FLOAT_EQ(c.Y, 100);

    // Under a plain parent the sync flag is cleared for good.
    auto plain = std::make_shared<PathMapComponent>();
    plain->SetDefaults();
    plain->syncDimensionWithParent = true;
    plain->Configure(1, {}, {}, "en");
    EXPECT_FALSE(plain->syncDimensionWithParent);

    // A position image without a size cannot make its bitmap.
    auto image = wired(std::make_shared<MapPositionImage>());
    image->src = "arrow.png";
    map->AppendChild(image);
    EXPECT_THROW(std::make_shared<MapPositionImage>()->Configure(1, {}, {}, "en"), KTException);
}

// The position image follows the map only while "X" and "Y" are bound to a
// column; otherwise it sits at the centre of the map.
TEST(MapData, PositionImageNeedsItsXAndYColumns) {
    Clip clip = driveClip();
    auto map = wired(std::make_shared<MapComponent>());
    map->Configure(1, positionInputs(), clip.files, "en");
    ASSERT_TRUE(map->mapImage);
    clip.data->SetCurrentTime(clip.data->GetStartTrim() + 28);
    const PointF onMap = map->GetCurrentMapPosition(*clip.data);
    const float trackY = float(map->GetHeight() - onMap.Y);
    ASSERT_LT(trackY, 30);  // far from the centre
    struct Case {
        const char* name;
        bool unbindY;
        float y;
    } cases[] = {{"bound", false, trackY}, {"Y without a column", true, map->GetHeight() / 2}};
    for (const Case& c : cases) {
        auto image = wired(std::make_shared<MapPositionImage>());
        map->AppendChild(image);
        image->Configure(1, positionInputs(), clip.files, "en");
        image->src = "arrow.png";
        image->imageWidth = image->imageHeight = 4;
        image->positionBitmap = CreateBitmap(4, 4, 0);
        CreateGraphics(image->positionBitmap)->Clear(Color{255, 255, 0, 0});
        if (c.unbindY) {
            image->GetInputs()[1]->column = -1;
            image->GetInputs()[1]->dataColumn.clear();
        }
        gaugetest::Canvas canvas(100, 100);
        image->Draw(canvas.graphics, 0, 0, clip.files, false);
        const auto ink = canvas.ink();
        ASSERT_GE(ink.top, 0) << c.name;
        EXPECT_NEAR((ink.top + ink.bottom + 1) / 2.0, c.y, 1.5) << c.name;
    }
}

// A square course of 400 m sides fitted into a 200 x 200 map against an SVG
// square of the fitted box the projection formulas give.
TEST(MapData, SquareCourseMatchesSvg) {
    if (!kztest::haveProgram("rsvg-convert") || !kztest::haveProgram("ffmpeg")) GTEST_SKIP();
    kztest::TempDir dir;
    const std::string movie = dir.file("square.mp4");
    ASSERT_TRUE(enginetest::writeGpsMovie(movie, 81, [](double t) {
        const double d = std::fmod(t * 20, 1600);  // metres along the course
        const int side = int(d / 400);
        const double along = d - side * 400;
        const double east = side == 0 ? along : side == 1 ? 400 : side == 2 ? 400 - along : 0;
        const double north = side == 0 ? 0 : side == 1 ? along : side == 2 ? 400 : 400 - along;
        return enginetest::fixNear(north, east, 20);
    }));
    auto entry = newEntry();
    ASSERT_EQ(entry->AddDataFile(movie.c_str(), nullptr), 0);
    std::shared_ptr<TelemetryCollection> d;
    entry->GetTelemetryCollection(&d);
    const CollectionList files = {d};
    auto map = wired(std::make_shared<MapComponent>());
    map->SetWidth(200);
    map->SetHeight(200);
    map->evenPen->Set(2, Color{255, 0, 0, 0});
    map->Configure(1, positionInputs(), files, "en");
    ASSERT_TRUE(map->mapImage);
    const MapImage& m = *map->mapImage;
    const double left = m.margin + m.offsetX, right = left + m.rangeX * m.scaleX;
    const double bottom = 200 - (m.margin + m.offsetY), top = bottom - m.rangeY * m.scaleY;
    EXPECT_NEAR(right - left, bottom - top, 4);  // a square stays square
    std::ostringstream svg;
    svg << "<rect x='" << left << "' y='" << top << "' width='" << right - left << "' height='" << bottom - top
        << "' stroke='black' stroke-width='2' fill='none'/>";
    gaugetest::Canvas canvas(200, 200);
    canvas.graphics->Clear(Color{255, 255, 255, 255});
    map->Draw(canvas.graphics, 0, 0, files, false);
    const std::string ours = dir.file("ours.png"), ref = dir.file("ref.png");
    ASSERT_TRUE(canvas.writePng(ours));
    ASSERT_TRUE(gaugetest::renderSvg(svg.str(), 200, 200, dir.file("square.svg"), ref));
    EXPECT_GE(kztest::psnr(ours, ref), 30);
}

// A dot fed from data file 1 with the fastest-lap flag stands at the row of
// file 1 nearest to where file 0 is now, not at file 1's own current row. Both
// files drive north on one road: file 0 speeding up from 10 m/s, file 1 at a
// steady 20 m/s.
TEST(MapData, FastestLapDotOnDataFileOneFollowsFileZerosPosition) {
    kztest::TempDir dir;
    const std::string movie = dir.file("steady.mp4");
    ASSERT_TRUE(enginetest::writeGpsMovie(movie, 30, [](double t) { return enginetest::fixNear(20 * t, 0, 20); }));
    Clip first = driveClip();
    Clip second;
    second.entry = newEntry();
    ASSERT_EQ(second.entry->AddDataFile(movie.c_str(), nullptr), 0);
    second.entry->GetTelemetryCollection(&second.data);
    ASSERT_TRUE(first.data && second.data);
    const CollectionList files = {first.data, second.data};

    auto map = wired(std::make_shared<MapComponent>());
    map->SetWidth(100);
    map->SetHeight(400);
    map->Configure(1, positionInputs(), files, "en");
    ASSERT_TRUE(map->mapImage);
    // Dots on file 0, on file 1, and on file 1 with the flag.
    const auto dotOn = [&](int file, bool fastest) {
        auto dot = wired(std::make_shared<MapDot>());
        map->AppendChild(dot);
        InputList inputs = positionInputs();
        for (const auto& input : inputs) input->dataFileIndex = file;
        inputs[0]->fromFastestLapSamePos = fastest;
        dot->Configure(1, inputs, files, "en");
        return dot;
    };
    auto own = dotOn(0, false), other = dotOn(1, false), flagged = dotOn(1, true);

    // File 0 at 10 s has come 150 m; file 1 at 25 s has come 500 m.
    first.data->SetCurrentTime(first.data->GetStartTrim() + 10);
    second.data->SetCurrentTime(second.data->GetStartTrim() + 25);
    const PointF here = own->DotCentre(0, 0, files), there = other->DotCentre(0, 0, files),
                 same = flagged->DotCentre(0, 0, files);
    EXPECT_GT(here.Y - there.Y, 100);  // 350 m further north, up the map
    EXPECT_NEAR(same.X, here.X, 0.5);
    EXPECT_NEAR(same.Y, here.Y, 1.5);  // file 1's rows lie 1.1 m apart at 18 Hz
    // The search leaves file 1 where it was.
    EXPECT_NEAR(second.data->GetCurrentTime(), second.data->GetStartTrim() + 25, 1e-9);
}

// A marker placed by a row (the fastest-lap flag) reads its data file's own
// position columns at that row, as one placed by the current position does,
// not the columns the map was drawn from (indexes into the map's data file).
TEST(MapData, DotByRowStandsWhereTheCurrentPositionDoesOnAMapOfOtherColumns) {
    Clip c = driveClip();
    ASSERT_TRUE(c.data);
    auto map = std::make_shared<MapComponent>();
    map->SetDefaults();
    map->SetInputSource("Y", 0);  // drawn with its axes swapped
    map->SetInputSource("X", 1);
    map->SetWidth(400);
    map->SetHeight(400);
    map->Configure(1, positionInputs(), c.files, "en");
    ASSERT_TRUE(map->mapImage);
    const auto dotOn = [&](bool byRow) {
        auto dot = wired(std::make_shared<MapDot>());
        map->AppendChild(dot);
        InputList inputs = positionInputs();
        inputs[0]->fromFastestLapSamePos = byRow;
        dot->Configure(1, inputs, c.files, "en");
        return dot;
    };
    auto byPosition = dotOn(false), byRow = dotOn(true);
    c.data->SetCurrentTime(c.data->GetStartTrim() + 10);
    const PointF here = byPosition->DotCentre(0, 0, c.files), there = byRow->DotCentre(0, 0, c.files);
    EXPECT_NEAR(there.X, here.X, 1.5);
    EXPECT_NEAR(there.Y, here.Y, 1.5);
}
