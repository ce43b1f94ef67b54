/*
 * Exercises the drawing API and compares the result with independent references or known pixel
 * bytes. The first test draws each shape on a white canvas and measures its likeness to an SVG of
 * the same geometry, so it depends on external programs. The pixel tests draw on small canvases
 * and read the wrapped buffer directly; since a new canvas is fully transparent, a nonzero byte
 * there means that something drew. The last test takes images through files, from missing or
 * undecodable ones to a PNG and a JPEG.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "graphics_test_support.h"

using namespace Kinetrax;
using gaugetest::Canvas;

namespace {

// Components run alpha, red, green, blue, whereas canvas bytes run B, G, R, A: kRed therefore
// shows as 255 at index 2 of a pixel. The green is 128, not 255, to equal #008000 in the SVG
// bodies.
const Color kWhite{255, 255, 255, 255};
const Color kRed{255, 255, 0, 0};
const Color kGreen{255, 0, 128, 0};
const Color kBlue{255, 0, 0, 255};

// One shape described twice. Both descriptions assume a 128 x 128 page, and svg holds only the
// body, because renderSvg adds the root element and the white background.
struct PrimitiveCase {
    const char* name;
    std::function<void(Graphics&)> draw;
    const char* svg;
};

// The graphics object is a temporary that is gone at the end of its statement; the colour stays in
// the image, which is all the caller receives.
ImagePtr solidBitmap(int w, int h, const Color& c) {
    ImagePtr image = CreateBitmap(w, h, 0);
    CreateGraphics(image)->Clear(c);
    return image;
}

}  // namespace

// Each primitive against an SVG of the same geometry rendered by rsvg-convert.
TEST(GraphicsPrimitives, MatchSvgReferences) {
    // The comparison cannot run without both programs, so the test ends here before drawing
    // anything.
    if (!kztest::haveProgram("rsvg-convert") || !kztest::haveProgram("ffmpeg")) {
        kztest::reportMissingTool("rsvg-convert and ffmpeg");
        return;
    }
    // Angles start at the positive x axis and grow clockwise, as y points down. The arc's box 24,
    // 24, 80, 80 has centre (64, 64) and radius 40, so 0 degrees is (104, 64) and +90 is (64,
    // 104). A sweep of -400 exceeds a full turn and must give the whole ellipse, not a 40 degree
    // slice. For the rotated image, bitmap point (10, 10) lands on (64, 64), hence the reference
    // rectangle starting at -10, -10.
    const PrimitiveCase cases[] = {
        {"arc 0 to +90 lies lower right",
         [](Graphics& g) { g.DrawArc(CreatePen(kBlue, 4), RectF{24, 24, 80, 80}, 0, 90); },
         "<path d='M104 64 A40 40 0 0 1 64 104' stroke='#0000ff' stroke-width='4' fill='none'/>"},
        {"pie of -400 fills the ellipse",
         [](Graphics& g) { g.FillPie(CreateSolidBrush(kRed), 14, 24, 100, 80, 30, -400); },
         "<ellipse cx='64' cy='64' rx='50' ry='40' fill='#ff0000'/>"},
        {"gradient brush is blue beyond its end",
         [](Graphics& g) {
             // The gradient spans only x 0 to 10 of the 128 columns. Past its end the brush must
             // hold the last colour, as SVG does by default, and not start again like the pen
             // below.
             g.FillRectangle(CreateLinearGradientBrush({0, 0}, {10, 0}, kRed, kBlue), 0, 0, 128, 128);
         },
         "<defs><linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' y1='0' x2='10' y2='0'>"
         "<stop offset='0' stop-color='#ff0000'/><stop offset='1' stop-color='#0000ff'/></linearGradient></defs>"
         "<rect width='128' height='128' fill='url(#g)'/>"},
        {"gradient pen repeats",
         [](Graphics& g) {
             // Unlike the brush, the pen starts its gradient anew: 128 / 32 gives four runs from
             // red to green, with hard jumps at x = 32, 64 and 96.
             g.DrawLine(CreateLinearGradientPen({0, 0}, {32, 0}, {kRed, kGreen}, 20), 0, 64, 128, 64);
         },
         "<defs><linearGradient id='g' gradientUnits='userSpaceOnUse' x1='0' y1='0' x2='32' y2='0' "
         "spreadMethod='repeat'><stop offset='0' stop-color='#ff0000'/><stop offset='1' stop-color='#008000'/>"
         "</linearGradient></defs><path d='M0 64 L128 64' stroke='url(#g)' stroke-width='20'/>"},
        {"rotated image puts its pivot on the point",
         [](Graphics& g) { g.DrawImageRotated(solidBitmap(40, 20, kRed), 64, 64, 10, 10, 30, nullptr); },
         "<rect x='-10' y='-10' width='40' height='20' fill='#ff0000' transform='translate(64 64) rotate(30)'/>"},
        {"pens of width 0 and -1 draw hairlines",
         [](Graphics& g) {
             // At y = 20.5 a stroke one pixel wide covers exactly row 20, so a wrong width shows
             // up clearly in the comparison.
             g.DrawLine(CreatePen(kBlue, 0), 10, 20.5f, 118, 20.5f);
             g.DrawLine(CreatePen(kBlue, -1), 10, 40, 118, 100);
         },
         "<path d='M10 20.5 L118 20.5 M10 40 L118 100' stroke='#0000ff' stroke-width='1'/>"},
        {"rounded rectangle path",
         [](Graphics& g) { g.FillPath(CreateSolidBrush(kGreen), RoundedRectanglePath(20, 30, 90, 60, 15)); },
         "<rect x='20' y='30' width='90' height='60' rx='15' fill='#008000'/>"},
        {"closed triangle from two lines",
         [](Graphics& g) {
             // The second line begins where the first ends, so both belong to one figure and
             // CloseFigure supplies the edge from (100, 100) back to (20, 20). The corners there
             // are 45 degrees, a miter ratio of about 2.6, which is below the reference's limit of
             // 4, so they must come out pointed.
             GraphicsPathPtr p = CreateGraphicsPath();
             p->AddLine(20, 20, 100, 20);
             p->AddLine(100, 20, 100, 100);
             p->CloseFigure();
             g.DrawPath(CreatePen(kRed, 3), p);
         },
         "<path d='M20 20 L100 20 L100 100 Z' stroke='#ff0000' stroke-width='3' fill='none' "
         "stroke-linejoin='miter' stroke-miterlimit='4'/>"},
    };
    kztest::TempDir dir;
    int n = 0;
    for (const PrimitiveCase& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(128, 128);
        // The reference page is white, while a new canvas is transparent; without this the
        // backgrounds would differ.
        canvas.graphics->Clear(kWhite);
        c.draw(*canvas.graphics);
        const std::string ours = dir.file("ours" + std::to_string(n) + ".png");
        const std::string ref = dir.file("ref" + std::to_string(n) + ".png");
        ++n;
        // Without both pictures there is nothing to compare, so a failure here ends the test,
        // whereas a low score below lets the remaining cases run.
        ASSERT_TRUE(canvas.writePng(ours));
        ASSERT_TRUE(gaugetest::renderSvg(c.svg, 128, 128, dir.file("ref.svg"), ref));
        // A threshold is used because two renderers smooth edges differently. By the usual formula
        // for 8-bit samples, 30 dB is a root mean square difference of about 8 levels out of 255.
        EXPECT_GE(kztest::psnr(ours, ref), 30.0);
    }
}

TEST(GraphicsPixels, BitmapsAndImageOpacity) {
    ImagePtr bitmap = CreateBitmap(10, 5, 0);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->GetWidth(), 10);
    EXPECT_EQ(bitmap->GetHeight(), 5);
    int stride = 0;
    const unsigned char* p = ImagePixels(bitmap, &stride);
    // Ten pixels of 4 bytes give 40 without padding. This must hold before the next line reads 40
    // * 5 = 200 bytes through the raw pointer.
    ASSERT_EQ(stride, 40);
    EXPECT_EQ(std::vector<unsigned char>(p, p + 200), std::vector<unsigned char>(200, 0));

    // A negative or oversized side is refused even when the other side is 0, so the zero-size case
    // does not bypass the limits. Naming std::pair in the first element gives the list its element
    // type; the bare braces follow it.
    for (auto [w, h] : {std::pair{-1, 5}, {5, -1}, {-1, 0}, {16385, 1}, {1, 16385}, {0, 16385}})
        EXPECT_FALSE(CreateBitmap(w, h, 0)) << w << " x " << h;
    // A side of 0 is an image of that size without pixels: nothing draws on
    // it and drawing it changes nothing.
    for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
        ImagePtr empty = CreateBitmap(w, h, 0);
        ASSERT_TRUE(empty) << w << " x " << h;
        EXPECT_EQ(empty->GetWidth(), w);
        EXPECT_EQ(empty->GetHeight(), h);
        CreateGraphics(empty)->Clear(kRed);
        Canvas under(8, 8);
        under.graphics->DrawImage(empty, 0, 0, CreateImageAttributes(1));
        // Stretching a side of 0 to 4 pixels has no finite scale factor, so this call needs the
        // empty image to be caught before any division.
        under.graphics->DrawImage(empty, 0, 0, 4, 4, nullptr);
        under.graphics->DrawImageRotated(empty, 2, 2, 0, 0, 30, nullptr);
        under.graphics.reset();
        EXPECT_EQ(under.pixels, std::vector<uint8_t>(under.pixels.size(), 0));
    }

    Canvas half(8, 8);
    half.graphics->DrawImage(solidBitmap(4, 4, kRed), 0, 0, CreateImageAttributes(0.5f));
    // Opaque red at opacity 0.5 is 127.5, which must round to 128. Pixel (5, 5) lies outside the 4
    // x 4 bitmap and stays untouched.
    EXPECT_EQ(half.alpha(1, 1), 128);
    EXPECT_EQ(half.alpha(5, 5), 0);

    Canvas full(8, 8);
    full.graphics->DrawImage(solidBitmap(4, 4, kRed), 2, 2, 4, 4, CreateImageAttributes(1.0f));
    EXPECT_EQ(full.alpha(3, 3), 255);
    EXPECT_EQ(full.at(3, 3)[2], 255);
}

// Unscaled draws copy pixels unfiltered, until a turned draw has filtered
// through the same attributes: from then on they filter too.
TEST(GraphicsPixels, TurnedDrawsLeaveTheirAttributesFiltering) {
    const ImagePtr red = solidBitmap(4, 4, kRed);
    const ImageAttributesPtr faded = CreateImageAttributes(0.5f);
    // Draws on a fresh canvas each time, so the attributes object is the only state that can carry
    // over from one call to the next.
    const auto edgeAlpha = [&](const ImageAttributesPtr& attributes) {
        Canvas canvas(8, 8);
        canvas.graphics->DrawImage(red, 0.5f, 0, attributes);
        return int(canvas.alpha(0, 1));
    };
    EXPECT_EQ(edgeAlpha(faded), 0);  // the half-pixel shift snaps away from column 0
    {
        Canvas turned(8, 8);
        // The picture is discarded; the call matters only for what it leaves behind in faded. It
        // has to come after the first edgeAlpha check, which records the unfiltered result.
        turned.graphics->DrawImageRotated(red, 4, 4, 0, 0, 30, faded);
    }
    const int filtered = edgeAlpha(faded);
    // With filtering, the shifted bitmap covers half of column 0 at half opacity, roughly 255 *
    // 0.5 * 0.5 = 64. A value of 128 would mean full coverage.
    EXPECT_GT(filtered, 0);
    EXPECT_LT(filtered, 128);
    EXPECT_EQ(edgeAlpha(CreateImageAttributes(0.5f)), 0) << "other attributes keep copying";
}

TEST(GraphicsPixels, ClipAndTransform) {
    Canvas c(16, 16);
    c.graphics->Clear(kRed);
    c.graphics->ResetClip();  // no open clip: nothing happens
    // The clip covers pixels 4 to 7 on both axes, so (3, 3) and (8, 8) are its nearest diagonal
    // neighbours outside. It is set before the translation and must not move with it.
    c.graphics->SetClip(4, 4, 4, 4);
    c.graphics->TranslateTransform(100, 100);
    // Clear replaces pixels instead of blending: transparent black painted over red would
    // otherwise leave the red as it was.
    c.graphics->Clear(Color{0, 0, 0, 0});
    c.graphics->ResetClip();
    EXPECT_EQ(c.alpha(5, 5), 0);
    EXPECT_EQ(c.alpha(3, 3), 255);
    EXPECT_EQ(c.alpha(8, 8), 255);

    // The translation went with the clip: this lands at (10, 10), unclipped.
    c.graphics->FillRectangle(CreateSolidBrush(kBlue), 10, 10, 2, 2);
    // Had the translation survived, the rectangle would have landed at (110, 110), off the canvas;
    // had the clip survived, (10, 10) would lie outside it.
    EXPECT_EQ(c.at(10, 10)[0], 255);
    EXPECT_EQ(c.at(10, 10)[2], 0);
}

TEST(GraphicsPixels, PaddedRowsKeepTheirPadding) {
    std::vector<uint8_t> buffer(64, 0xab);
    // Eight pixels need 32 bytes a row, so 31 is one byte short.
    EXPECT_FALSE(CreateImageFromPixels(8, 2, 31, 0, buffer.data()));
    for (auto [w, h] : {std::pair{-1, 2}, {2, -1}})
        EXPECT_FALSE(CreateImageFromPixels(w, h, 32, 0, buffer.data())) << w << " x " << h;
    // A stride of 8 is enough for two pixels, which leaves the null pointer as the only reason to
    // refuse.
    EXPECT_FALSE(CreateImageFromPixels(2, 2, 8, 0, nullptr));
    // A wrapped buffer with a side of 0 is an image of that size that draws nothing.
    for (auto [w, h] : {std::pair{0, 2}, {2, 0}, {0, 0}}) {
        ImagePtr empty = CreateImageFromPixels(w, h, w * 4, 0, buffer.data());
        ASSERT_TRUE(empty) << w << " x " << h;
        EXPECT_EQ(empty->GetWidth(), w);
        EXPECT_EQ(empty->GetHeight(), h);
        CreateGraphics(empty)->Clear(kRed);
        EXPECT_EQ(buffer, std::vector<uint8_t>(64, 0xab));
    }
    // Rows hold 32 bytes of pixels and 8 of padding, filled with a marker so that a write past
    // column 7 becomes visible.
    Canvas c(8, 4, 40);
    for (int y = 0; y < 4; ++y)
        for (int i = 32; i < 40; ++i) c.pixels[size_t(y) * 40 + i] = 0xab;
    c.graphics->Clear(kGreen);
    c.graphics->FillRectangle(CreateSolidBrush(kRed), -5, -5, 100, 100);
    for (int y = 0; y < 4; ++y) {
        EXPECT_EQ(c.alpha(7, y), 255);
        for (int i = 32; i < 40; ++i) EXPECT_EQ(c.pixels[size_t(y) * 40 + i], 0xab);
    }
}

TEST(GraphicsPixels, DegenerateInputDrawsNothingAndLaterDrawsStillWork) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    Canvas c(32, 32);
    const BrushPtr brush = CreateSolidBrush(kRed);
    const PenPtr pen = CreatePen(kRed, 2);
    c.graphics->FillEllipse(brush, 4, 4, 0, 10);
    c.graphics->FillPie(brush, 4, 4, 0, 0, 0, 90);
    c.graphics->DrawArc(pen, RectF{4, 4, 10, 10}, 0, 0);
    c.graphics->DrawArc(pen, RectF{nan, 4, 10, 10}, 0, 90);
    c.graphics->DrawLine(pen, 0, 0, inf, 5);
    // A NaN accepted into the transform would spoil the draws that follow on this same graphics
    // object, including the final check.
    c.graphics->TranslateTransform(nan, 0);
    c.graphics->DrawImage(CreateImageFromFile("/nonexistent.png"), 0, 0, nullptr);
    c.graphics->DrawImage(solidBitmap(4, 4, kRed), 0, 0, 0, 4, nullptr);
    c.graphics->DrawLines(pen, std::vector<PointF>{{1, 1}});
    GraphicsPathPtr path = CreateGraphicsPath();
    path->AddArc(0, 0, -5, 5, 0, 90);
    c.graphics->FillPath(brush, path);
    // One comparison covers the whole series, so a failure here does not tell which call left ink.
    EXPECT_EQ(c.pixels, std::vector<uint8_t>(c.pixels.size(), 0));

    c.graphics->FillRectangle(brush, 10, 10, 4, 4);
    EXPECT_EQ(c.alpha(11, 11), 255);
}

// An arc of no sweep still joins the figure at its start point: after a line
// it adds the segment to that point, on an empty path it starts the figure there.
TEST(GraphicsPixels, AnArcWithoutSweepJoinsItsStartPoint) {
    // The arc's box has its centre at (30, 10) and radius 10, so angle 0 is the point (40, 10).
    // After the line, the joining segment runs from (10, 10) to (40, 10) through (30, 10). On an
    // empty path the figure starts at (40, 10) and runs down to (40, 20) through (40, 15). Neither
    // pixel gets ink from the added lines alone.
    struct Case {
        const char* name;
        std::function<void(GraphicsPath&)> build;
        int x, y;  // a pixel on the joining segment
    } cases[] = {
        {"after a line", [](GraphicsPath& p) { p.AddLine(2, 10, 10, 10); p.AddArc(20, 0, 20, 20, 0, 0); }, 30, 10},
        {"on an empty path", [](GraphicsPath& p) { p.AddArc(20, 0, 20, 20, 0, 0); p.AddLine(40, 20, 40, 30); }, 40,
         15},
    };
    for (const Case& c : cases) {
        Canvas canvas(48, 32);
        GraphicsPathPtr path = CreateGraphicsPath();
        c.build(*path);
        canvas.graphics->DrawPath(CreatePen(kRed, 2), path);
        EXPECT_GT(canvas.alpha(c.x, c.y), 0) << c.name;
    }
}

TEST(GraphicsImages, FilesDecodeOrGiveEmptyImages) {
    kztest::TempDir dir;
    // A failed load still returns an image that can be dereferenced; its size of 0 is how a caller
    // recognises the failure.
    EXPECT_EQ(CreateImageFromFile(dir.file("missing.png"))->GetWidth(), 0);
    kztest::writeFile(dir.file("text.png"), "not an image");
    EXPECT_EQ(CreateImageFromFile(dir.file("text.png"))->GetHeight(), 0);

    Canvas c(6, 3);
    c.graphics->Clear(kBlue);
    ASSERT_TRUE(c.writePng(dir.file("blue.png")));
    ImagePtr png = CreateImageFromFile(dir.file("blue.png"));
    EXPECT_EQ(png->GetWidth(), 6);
    EXPECT_EQ(png->GetHeight(), 3);

    if (!kztest::haveProgram("ffmpeg")) return kztest::reportMissingTool("ffmpeg");
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=red:s=16x8", "-frames:v", "1",
                                  dir.file("red.jpg")})
                  .exitCode,
              0);
    ImagePtr jpeg = CreateImageFromFile(dir.file("red.jpg"));
    ASSERT_EQ(jpeg->GetWidth(), 16);
    Canvas target(16, 8);
    target.graphics->DrawImage(jpeg, 0, 0, nullptr);
    EXPECT_EQ(target.alpha(8, 4), 255);
    // JPEG is lossy, so the colour is checked by range and not for an exact 255 and 0.
    EXPECT_GT(target.at(8, 4)[2], 200);
    EXPECT_LT(target.at(8, 4)[0], 60);
}
