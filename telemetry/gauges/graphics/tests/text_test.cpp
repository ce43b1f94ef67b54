/*
 * Checks text measuring, font lookup and layout against fonts that the fixture pins, so that the
 * fonts configured on the machine do not affect the results. The suite setup builds a folder tree,
 * points fontconfig and the engine's data folder at it, and must finish before a test creates a
 * font. The tests then compare whole renderings byte by byte, look at where the ink lies, or check
 * measured sizes against FreeType's own outlines. The count of loaded font files is shared by the
 * process, so it is read as a difference.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "graphics_test_support.h"
#include "telemetry/data/engine_folders.h"

using namespace Kinetrax;
using gaugetest::Canvas;

namespace {

const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char kDejaVuBold[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char kLiberation[] = "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf";
const Color kBlack{255, 0, 0, 0};

void copyFile(const std::string& from, const std::string& to) {
    ASSERT_TRUE(kztest::writeFile(to, kztest::readFile(from))) << to;
}

// Pinned fonts for the whole process: system fonts through a minimal
// fontconfig file, and a data folder whose Fonts folder holds DejaVu Sans.
class TextTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The folder is static because the environment
    // variable and the engine's data folder keep pointing into it after this function returns.
    static void SetUpTestSuite() {
        static kztest::TempDir root;
        const std::string sys = root.file("sysfonts"), data = root.file("data");
        kztest::runCommand({"mkdir", "-p", sys, data + "/Fonts/sub", root.file("cache")});
        copyFile(kDejaVu, sys + "/DejaVuSans.ttf");
        copyFile(kDejaVuBold, sys + "/DejaVuSans-Bold.ttf");
        copyFile(kLiberation, sys + "/LiberationSans-Regular.ttf");
        copyFile(kDejaVu, data + "/Fonts/a.ttf");
        copyFile(kDejaVu, data + "/Fonts/A.ttf");
        // Both b files hold the same font as a.ttf, so renderings cannot tell them apart; only the
        // load count can. The other tests use a.ttf, which leaves these two unloaded until the
        // load-count test asks for them.
        copyFile(kDejaVu, data + "/Fonts/b.ttf");
        copyFile(kDejaVu, data + "/Fonts/B.ttf");
        copyFile(kDejaVu, root.file("outside.ttf"));
        // Only the copied fonts are listed. Arial leads to Liberation Sans and sans-serif to
        // DejaVu Sans, so the two names must give different glyphs.
        kztest::writeFile(root.file("fonts.conf"),
                          "<?xml version='1.0'?><fontconfig><dir>" + sys + "</dir><cachedir>" + root.file("cache") +
                              "</cachedir><alias><family>Arial</family><prefer><family>Liberation Sans</family>"
                              "</prefer></alias><alias><family>sans-serif</family><prefer><family>DejaVu Sans"
                              "</family></prefer></alias></fontconfig>");
        // Fontconfig reads this variable when it loads its configuration, so it has to be set
        // before the first font lookup. The final 1 replaces a value already in the environment.
        setenv("FONTCONFIG_FILE", root.file("fonts.conf").c_str(), 1);
        EngineFolders::GetInstance().SetDataFolder(data);
        s_root = root.path();
    }

    // Position, colour and canvas size are fixed, so two results differ only through the font or
    // the text.
    static std::vector<uint8_t> render(const FontPtr& font, const std::string& text) {
        Canvas c(200, 60);
        c.graphics->DrawString(text, font, CreateSolidBrush(kBlack), 10, 10, CreateStringFormat());
        c.graphics.reset();
        return c.pixels;
    }

    static std::string s_root;
};

std::string TextTest::s_root;

}  // namespace

TEST_F(TextTest, MeasuresInkWithItsMarginLikeFreeType) {
    Canvas c(4, 4);
    const SizeF empty = c.graphics->MeasureString("", CreateFont("FILE://a.ttf", 12, 0));
    // With no ink, only the margin is left: a third of the font size on each side, so 12 / 3 * 2 =
    // 8.
    EXPECT_FLOAT_EQ(empty.Width, 8);
    EXPECT_FLOAT_EQ(empty.Height, 8);

    if (!kztest::haveProgram("/usr/bin/python3")) return kztest::reportMissingTool("python3");
    const std::vector<std::string> samples = {"Speed 88", "gjpqy", "W", "0.25 km/h"};
    const float size = 18;
    // The script joins the unhinted outline boxes of the glyphs and prints width and height in
    // pixels, dividing by 64 because FreeType uses 26.6 fixed point. A space has no outline: it
    // moves the pen but adds no box. The size passed is 18 * 4 / 3 = 24, points turned into pixels
    // at 96 dpi.
    std::vector<std::string> argv = {"/usr/bin/python3", "-c",
                                     "import freetype,sys\n"
                                     "f=freetype.Face(sys.argv[1]);f.set_char_size(int(round(float(sys.argv[2])*64)))\n"
                                     "for s in sys.argv[3:]:\n"
                                     " x=0;a=[]\n"
                                     " for ch in s:\n"
                                     "  f.load_char(ch,freetype.FT_LOAD_NO_HINTING);g=f.glyph;b=g.outline.get_bbox()\n"
                                     "  if g.outline.n_points:a.append((x+b.xMin,b.yMin,x+b.xMax,b.yMax))\n"
                                     "  x+=g.advance.x\n"
                                     " print((max(q[2] for q in a)-min(q[0] for q in a))/64,"
                                     "(max(q[3] for q in a)-min(q[1] for q in a))/64)\n",
                                     kDejaVu, std::to_string(size * 4 / 3)};
    argv.insert(argv.end(), samples.begin(), samples.end());
    const auto r = kztest::runCommand(argv);
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::istringstream lines(r.output);
    const FontPtr font = CreateFont("FILE://a.ttf", size, 0);
    // The margin on both sides together, 2 * 18 / 3 = 12, is taken off because the script measures
    // bare ink.
    const float m2 = 2 * size / 3;
    for (const std::string& s : samples) {
        double w = 0, h = 0;
        lines >> w >> h;
        const SizeF ours = c.graphics->MeasureString(s, font);
        EXPECT_NEAR(ours.Width - m2, w, 1.0) << s;
        EXPECT_NEAR(ours.Height - m2, h, 1.0) << s;
    }

    StringFormatPtr vertical = CreateStringFormat();
    vertical->SetDirection(Vertical);
    const SizeF flat = c.graphics->MeasureString("Speed", font);
    const SizeF turned = c.graphics->MeasureString("Speed", font, 0, vertical);
    // Exact equality is intended: vertical text reports the same two numbers with their places
    // exchanged.
    EXPECT_EQ(turned.Width, flat.Height);
    EXPECT_EQ(turned.Height, flat.Width);
    EXPECT_EQ(c.graphics->MeasureString("Speed", font, 0, CreateStringFormat()).Width, flat.Width);
}

TEST_F(TextTest, FontFilesLoadOnceAndStayInsideTheFontsFolder) {
    const int before = FontFileLoadCount();
    const FontPtr upper = CreateFont("FILE://b.ttf", 14, 0);
    // Neither the case of the scheme nor the style makes this a new file, so the two fonts share
    // one load.
    const FontPtr lower = CreateFont("file://b.ttf", 14, 1);
    EXPECT_EQ(FontFileLoadCount(), before + 1);
    // The case of the file name does count: B.ttf is a file of its own and costs a second load.
    CreateFont("FILE://B.ttf", 14, 0);
    EXPECT_EQ(FontFileLoadCount(), before + 2);
    EXPECT_NE(render(upper, "Bold?"), render(lower, "Bold?"));

    for (const std::string& name : {std::string("FILE://../outside.ttf"), "FILE://" + s_root + "/outside.ttf",
                                    std::string("FILE://sub"), std::string("FILE://missing.ttf")}) {
        const FontPtr fallback = CreateFont(name, 14, 0);
        EXPECT_EQ(render(fallback, "Fallback"), render(CreateFont("sans-serif", 14, 0), "Fallback")) << name;
    }
    // The fallback is DejaVu Sans, the same face as outside.ttf, so matching renderings alone
    // would not show that the file stayed unread. The unchanged count does.
    EXPECT_EQ(FontFileLoadCount(), before + 2);
}

TEST_F(TextTest, StylesAndFallbackFamilies) {
    const auto bold = render(CreateFont("sans-serif", 16, 1), "Hello");
    // An unknown family falls back to sans-serif but keeps the requested style.
    EXPECT_EQ(render(CreateFont("No Such Family", 16, 1), "Hello"), bold);
    EXPECT_NE(render(CreateFont("sans-serif", 16, 0), "Hello"), bold);
    EXPECT_EQ(render(CreateFont("sans-serif", 16, 8), "Hello"), render(CreateFont("sans-serif", 16, 0), "Hello"));
    EXPECT_NE(render(CreateFont("Arial", 16, 0), "Hello"), render(CreateFont("sans-serif", 16, 0), "Hello"));

    // Only an underline joins the two letters in one unbroken row of ink.
    auto hasUnbrokenRow = [](int style) {
        Canvas c(200, 60);
        c.graphics->DrawString("i  i", CreateFont("sans-serif", 16, style), CreateSolidBrush(kBlack), 10, 10,
                               CreateStringFormat());
        const Canvas::Ink k = c.ink();
        for (int y = k.top; y <= k.bottom; ++y) {
            // The outermost columns are skipped: the ink bounds span the rows together, so the
            // underline's own row need not reach them.
            int x = k.left + 1;
            while (x < k.right && c.alpha(x, y) > 0) ++x;
            if (x == k.right) return true;
        }
        return false;
    };
    EXPECT_FALSE(hasUnbrokenRow(0));
    EXPECT_TRUE(hasUnbrokenRow(4));
}

TEST_F(TextTest, BoxAndPointLayout) {
    const FontPtr font = CreateFont("FILE://a.ttf", 12, 0);
    const BrushPtr brush = CreateSolidBrush(kBlack);
    const float m = 4;
    auto box = [&](const std::string& text, int align) {
        Canvas c(200, 120);
        StringFormatPtr f = CreateStringFormat();
        f->SetAlignment(align);
        c.graphics->DrawString(text, font, brush, RectF{10, 10, 180, 100}, f);
        // Leaving by move keeps the address of the pixel buffer, so the image inside the returned
        // canvas still wraps valid memory.
        return c;
    };
    // Blank lines vanish; lines sit one spacing apart.
    EXPECT_EQ(box("a\n\nb", Near).pixels, box("a\nb", Near).pixels);
    EXPECT_EQ(box(" ", Near).pixels, std::vector<uint8_t>(200 * 120 * 4, 0));
    EXPECT_EQ(box("  ", Near).pixels, std::vector<uint8_t>(200 * 120 * 4, 0));
    const Canvas two = box("x\nx", Near), one = box("x", Near);
    // The last line holds the same glyph in both pictures, so the difference of the lowest ink
    // rows is one line spacing: 16 pixels * 1.164, about 18.6.
    const int spacing = two.ink().bottom - one.ink().bottom;
    EXPECT_NEAR(spacing, 12 * 4.0 / 3 * 1.164, 1.5);  // DejaVu's line height is 1.164 em

    // Far: each line centred at right - m - W / 2.
    Canvas probe(4, 4);
    const float w = probe.graphics->MeasureString("ab", font).Width - 2 * m;
    const Canvas near = box("ab", Near), far = box("ab", Far);
    // Near ink starts one margin inside the box and Far ink ends one margin inside it, so the
    // shift is 172 less the ink width; ink 20 wide would move by 152.
    EXPECT_NEAR(far.ink().left - near.ink().left, (180 - 2 * m) - w, 1.0);

    // At a point, Center/Center centres the ink on the point.
    Canvas point(200, 100);
    StringFormatPtr centred = CreateStringFormat();
    centred->SetAlignment(Center);
    centred->SetLineAlignment(Center);
    point.graphics->DrawString("HH", font, brush, 100, 50, centred);
    const Canvas::Ink k = point.ink();
    // The right bound is the last inked column, so 1 is added to get the outer edge: columns 90 to
    // 109 give (90 + 109 + 1) / 2 = 100.
    EXPECT_NEAR((k.left + k.right + 1) / 2.0, 100, 1.5);
    EXPECT_NEAR((k.top + k.bottom + 1) / 2.0, 50, 1.5);
}
