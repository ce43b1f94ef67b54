/*
 * Checks titles from the stored text style through font lookup, layout and drawing up to the play
 * list entry that shows them. Expected glyph sizes and coverage come from outside programs
 * (FreeType through Python, HarfBuzz, fontconfig) that read the same font file, so those checks
 * depend on the font and the tools being installed. Layouts are collected in a small struct, and
 * drawn text is compared by the sum of its alpha samples. The stored-form tests write a tree,
 * alter it in place and read it into an object that holds other values.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/entries/entry_title.h"
#include "engine/entries/string_attribute.h"
#include "engine/entries/title_fonts.h"
#include "engine/entries/title_renderer.h"
#include "engine/render/image/image.h"
#include "entries_test_util.h"
#include "testsupport/testsupport.h"

namespace {

using Style = TRMediaPlayerStringAttribute;
using Renderer = TRMediaPlayerTitleRenderer;
using Title = TRMediaPlayerPlayListEntryVisualTitle;

const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font is given as a file path, so the renderer and the outside tools measure the same glyphs.
// The default height of 12 has to match the pixel size set in pythonGlyphs.
Style dejaVu(float height = 12) {
    Style s;
    s.setFontName(kDejaVu);
    s.setHeight(height);
    return s;
}

// The outputs of layoutText in argument order. As the metrics test shows, v[0] and v[1] are the
// box, v[2] the widest line, v[3] the line total, v[4] the first glyph's width and v[5] the
// ascent.
struct Layout {
    int32_t v[8] = {};
    TRStatus status = kTROk;
};

// A failed layout shows up in the status; the caller has to check it before it trusts the numbers,
// which start at zero.
Layout layoutOf(Renderer& r, const char* text) {
    Layout l;
    l.status = r.layoutText(text, &l.v[0], &l.v[1], &l.v[2], &l.v[3], &l.v[4], &l.v[5], &l.v[6], &l.v[7]);
    return l;
}

// Per character of the text: advance, rows, width, top and coverage sum, as
// Debian's FreeType binding renders it.
std::vector<std::vector<long>> pythonGlyphs(const std::string& codes) {
    // The codes are pasted into a Python list, so the caller passes Python source such as 'H' with
    // its quotes or chr(0x1F600). The advance is in 1/64 pixel, and the shift by 6 makes it whole
    // pixels.
    std::istringstream out(runPython(std::string("import freetype\n") + "f = freetype.Face('" + kDejaVu +
                                     "')\nf.set_pixel_sizes(0, 12)\n" + "for c in [" + codes +
                                     "]:\n    f.load_char(c, freetype.FT_LOAD_RENDER)\n"
                                     "    g = f.glyph\n    b = g.bitmap\n"
                                     "    print(g.advance.x >> 6, b.rows, b.width, g.bitmap_top, sum(b.buffer))\n"));
    // One inner vector per printed line. If Python or its module is missing there are fewer lines,
    // which is why callers assert the size before they index.
    std::vector<std::vector<long>> glyphs;
    for (std::string line; std::getline(out, line);) {
        std::istringstream fields(line);
        std::vector<long> values;
        for (long v; fields >> v;) values.push_back(v);
        glyphs.push_back(values);
    }
    return glyphs;
}

// Adds up one sample per pixel: samples is the number of samples in a pixel, alpha the index of
// the wanted one, and bytes its size, where anything but 1 is read as 16 bits. The walk ignores
// row padding, so the rows must follow each other directly.
uint64_t alphaSum(const TRMediaPlayerImage& image, size_t samples, size_t alpha, size_t bytes) {
    uint64_t sum = 0;
    int32_t w = 0, h = 0;
    image.getDimensions(&w, &h);
    const auto* p = static_cast<const uint8_t*>(image.getPixelData());
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        sum += bytes == 1 ? p[i * samples + alpha] : reinterpret_cast<const uint16_t*>(p)[i * samples + alpha];
    return sum;
}

TEST(TitleStyle, StoredFormScalingAndLayoutComparison) {
    Style style;
    std::unique_ptr<TRMediaPlayerSerializedObject> node = treeOf(style);
    TRSerializedProperties children;
    ASSERT_EQ(kTROk, node->getProperties(&children));
    // The style has 15 numbered properties in the table of numberedStyle; the font token map is
    // the one left out of the stored form, which leaves 14.
    EXPECT_EQ(14u, children.size());
    EXPECT_EQ(0u, children.count("OSSpecificFontTokenMap"));
    Style back;
    // A height that differs from the stored one makes the comparison prove that the read replaced
    // it.
    back.setHeight(40);
    ASSERT_EQ(kTROk, back.deserialize(node.get()));
    EXPECT_TRUE(back == style);

    // A newer version changes nothing; another class is refused.
    node->setVersion(3);
    // The kept style differs from the stored one, so a read that took anything from the newer node
    // would show. The status is still kTROk: a newer version is passed over, not reported.
    Style kept = dejaVu(30);
    EXPECT_EQ(kTROk, kept.deserialize(node.get()));
    EXPECT_TRUE(kept == dejaVu(30));
    node->setClassName("TRMediaPlayerOther");
    EXPECT_EQ(kTRBadArgument, kept.deserialize(node.get()));

    // Sizes in pixels are halved, the height from 12 to 6 and the shadow offset from 10 to 5. The
    // baseline offset is a multiple of the height and must stay at 1.1, or it would be scaled
    // twice.
    const Style half = style.scaled(0.5);
    EXPECT_EQ(6.0f, half.heightMap().at(Style::kWholeText));
    EXPECT_EQ(0.0f, half.outlineWidthMap().at(Style::kWholeText));
    EXPECT_EQ(1.1f, half.baselineOffsetMap().at(Style::kWholeText));
    EXPECT_EQ(5.0f, half.dropShadowOffsetX());
    // A factor within a tiny distance of 1 counts as 1, and a factor of 0 leaves the style as it
    // is instead of shrinking the text to nothing.
    EXPECT_TRUE(style.scaled(1.0000000005) == style);
    EXPECT_TRUE(style.scaled(0) == style);

    // Colour, kerning and baseline offset do not count as a layout difference, while the height
    // does. The title entry relies on this when it decides whether a new style moves its box.
    Style colours = style;
    colours.setColor(1, 0, 0, 1);
    colours.setKerning(3);
    colours.setBaselineOffset(2);
    EXPECT_FALSE(style.layoutDiffers(colours));
    Style taller = style;
    taller.setHeight(24);
    EXPECT_TRUE(style.layoutDiffers(taller));
}

// The style's named tree in the older numbered layout of version 0: the
// properties by their number, map items by their key, colours by channel.
std::unique_ptr<TRMediaPlayerSerializedObject> numberedStyle(const TRMediaPlayerSerializedObject& named,
                                                             bool top = true) {
    // One table serves every level of the tree. The channel numbers 0 to 3 can repeat the small
    // keys of other nodes because a number has meaning only inside its parent.
    static const std::map<std::string, uint64_t> kNumbers = {
        {"FontNameMap", 2},        {"ColorMap", 3},           {"OutlineColorMap", 4},    {"IndividuallyOutlined", 5},
        {"OutlineWidthMap", 6},    {"KerningMap", 7},         {"BaselineOffsetMap", 8},  {"HeightMap", 9},
        {"DrawDropShadow", 10},    {"DropShadowColor", 11},   {"DropShadowOffsetX", 12}, {"DropShadowOffsetY", 13},
        {"DropShadowBlur", 14},    {"DropShadowParallax", 15}, {"OSSpecificFontTokenMap", 16},
        {"ColorR", 0},             {"ColorG", 1},             {"ColorB", 2},             {"ColorA", 3}};
    // A leaf has no names to translate, so it is copied whole and the recursion ends here.
    if (named.getValueType() != kTRValueProperties) return cloneTree(named);
    TRSerializedProperties children;
    named.getProperties(&children);
    TRSerializedIndexMap numbered;
    for (const auto& [name, child] : children) {
        auto known = kNumbers.find(name);
        // A name outside the table is a map item, and its key is the number at its end.
        // "FontNameMapValue-1" yields -1, which the cast to uint32_t turns into 4294967295 before
        // it is widened; without the cast the key would fill 64 bits. For a name of digits alone,
        // npos + 1 wraps to 0 and the whole name is parsed.
        const uint64_t number = known != kNumbers.end()
                                    ? known->second
                                    : uint32_t(std::strtol(name.c_str() + name.find_last_not_of("-0123456789") + 1,
                                                           nullptr, 10));
        // The child leaves its unique_ptr here, and the raw pointer passes to the new node with
        // the map.
        numbered[number] = numberedStyle(*child, false).release();
    }
    auto node = std::make_unique<TRMediaPlayerSerializedObject>();
    node->setEnumIndexMap(&numbered);
    node->setClassName(named.getClassName());
    // The root alone is marked version 0; nested nodes keep the version they had.
    node->setVersion(top ? 0 : named.getVersion());
    return node;
}

// Returns a pointer into the tree, not a copy, so a test can alter the node through it. A number
// that is not there makes at() throw.
TRMediaPlayerSerializedObject* child(const TRMediaPlayerSerializedObject* node, uint64_t number) {
    TRSerializedIndexMap children;
    node->getEnumIndexMap(&children);
    return children.at(number);
}

// A damaged map stops the read at its first bad item; the items before it
// stay, in pixels of version 0 converted as they were read.
TEST(TitleStyle, ADamagedMapKeepsTheItemsBeforeTheFault) {
    Style style;
    // Version 0 holds the baseline in pixels, so 22 over a height of 20 must be read as 1.1.
    style.setHeight(20);
    style.setBaselineOffset(22);
    std::unique_ptr<TRMediaPlayerSerializedObject> old = numberedStyle(*treeOf(style));
    Style back;
    ASSERT_EQ(kTROk, back.deserialize(old.get()));
    EXPECT_FLOAT_EQ(1.1f, back.baselineOffsetMap().at(Style::kWholeText));

    // A second baseline that is no number, under a height for the whole text.
    TRSerializedIndexMap baselines;
    // Item 0 is a good number and item 1 a string, so the read has one item to keep before it
    // stops. Its height comes from the whole-text entry, as there is none for key 0: 22 / 20 =
    // 1.1.
    baselines[0] = TRMediaPlayerSerializedObject::create();
    baselines[0]->setDouble(22);
    baselines[1] = TRMediaPlayerSerializedObject::create();
    baselines[1]->setString("22");
    child(old.get(), 8)->setEnumIndexMap(&baselines);
    Style damaged;
    ASSERT_EQ(kTROk, damaged.deserialize(old.get()));
    ASSERT_EQ(1u, damaged.baselineOffsetMap().size());
    EXPECT_FLOAT_EQ(1.1f, damaged.baselineOffsetMap().at(0));

    // A bare prefix after a name that sorts before it.
    Style fontStyle = dejaVu(30);
    std::unique_ptr<TRMediaPlayerSerializedObject> named = treeOf(fontStyle);
    TRSerializedProperties fonts, top;
    for (const char* name : {"A5", "FontNameMapValue", "FontNameMapValue-1"}) {
        fonts[name] = TRMediaPlayerSerializedObject::create();
        fonts[name]->setString(kDejaVu);
    }
    // The map receives pointers to the tree's own nodes, so replacing the children of FontNameMap
    // changes what the next read sees.
    named->getProperties(&top);
    top["FontNameMap"]->setProperties(&fonts);
    Style partial = dejaVu(30);
    ASSERT_EQ(kTROk, partial.deserialize(named.get()));
    // The one item is under key 0. Neither a key 5 from the first name nor the whole-text key from
    // the last one gets in, and the font set beforehand is gone too.
    ASSERT_EQ(1u, partial.fontNameMap().size());
    EXPECT_EQ(kDejaVu, partial.fontNameMap().at(0));
}

TEST(TitleFonts, TableDefaultsAndFontconfig) {
    std::string path;
    // The table is searched by exact case; the same name in small letters is not found.
    ASSERT_TRUE(lookupTitleFontFile("Arial-BoldMT", &path));
    EXPECT_EQ("C:/Windows/Fonts/arialbd.ttf", path);
    EXPECT_FALSE(lookupTitleFontFile("arial-boldmt", &path));
    EXPECT_EQ("C:/Windows/Fonts/arial.ttf", trDefaultTitleFontFile());

    // The checks above need no outside program and have already run when the test is skipped here.
    if (!kztest::haveProgram("fc-match")) GTEST_SKIP() << "fontconfig missing";
    // The format prints the bare path without a line feed, so the output can be compared directly.
    const auto fcMatch = [](const std::string& pattern) {
        return kztest::runCommand({"fc-match", "-f", "%{file}", pattern}).output;
    };
    // Windows paths are turned into a family and weight and matched by fontconfig. The last of
    // these four shows that neither the folder nor the case of the file name matters: ARIALBD.TTF
    // on another drive still means Arial bold.
    EXPECT_EQ(fcMatch("Arial"), resolveTitleFontFile(trDefaultTitleFontFile()));
    EXPECT_EQ(fcMatch("Arial:bold"), resolveTitleFontFile("Arial-BoldMT"));
    EXPECT_EQ(fcMatch("Arial:black"), resolveTitleFontFile("Arial-Black"));
    EXPECT_EQ(fcMatch("Arial:bold"), resolveTitleFontFile("D:\\Fonts\\ARIALBD.TTF"));
    // Outside input opens nothing outside the font folders.
    kztest::TempDir dir;
    // The copy is a real, readable font, so falling back to Arial shows that its place decides and
    // not its content.
    const std::string outside = dir.file("evil.ttf");
    kztest::runCommand({"cp", kDejaVu, outside});
    EXPECT_EQ(fcMatch("Arial"), resolveTitleFontFile(outside));
    // This path begins with a font folder but climbs out of it, so comparing the beginning of the
    // text would not be enough.
    EXPECT_EQ(fcMatch("Arial"), resolveTitleFontFile("/usr/share/fonts/../../../etc/passwd"));
    EXPECT_EQ(kDejaVu, resolveTitleFontFile(kDejaVu));
    // The folder is added after the refusals above, because from here on the same file is
    // accepted.
    addTitleFontFolder(dir.path());
    EXPECT_NE(std::string::npos, resolveTitleFontFile(outside).find("evil.ttf"));
}

TEST(TitleRenderer, OpeningAndSizes) {
    Renderer r;
    // The pixel size is the height rounded to the nearest whole number: 11.5 gives 12 and 11.49
    // gives 11.
    Style outlined = dejaVu(11.5f);
    ASSERT_EQ(kTROk, r.setStyle(outlined));
    EXPECT_TRUE(r.isOpen());
    EXPECT_FALSE(r.hasOutlineFace());
    EXPECT_EQ(12u, r.pixelSize());
    ASSERT_EQ(kTROk, r.setStyle(dejaVu(11.49f)));
    EXPECT_EQ(11u, r.pixelSize());
    // The second face is opened only for a style with an outline width; with the default width of
    // 0 there is none.
    outlined.setOutlineWidth(2);
    ASSERT_EQ(kTROk, r.setStyle(outlined));
    EXPECT_TRUE(r.hasOutlineFace());

    // A bare family name lays out in the font fontconfig matches for it.
    Style named;
    named.setFontName("DejaVu Sans");
    ASSERT_EQ(kTROk, r.setStyle(named));
    EXPECT_EQ(kTROk, layoutOf(r, "Hg").status);
}

TEST(TitleRenderer, MetricsMatchFreeTypeAndHarfBuzz) {
    const std::vector<std::vector<long>> py = pythonGlyphs("'H', 'g'");
    // Without this check a missing Python module would lead to reads past the end of the vector
    // below.
    ASSERT_EQ(2u, py.size()) << "python3-freetype missing?";
    Renderer r(dejaVu());
    const Layout l = layoutOf(r, "Hg");
    ASSERT_EQ(kTROk, l.status);
    EXPECT_EQ(py[0][0] + py[1][0], l.v[2]);                 // widest line: the advances
    EXPECT_EQ(std::max(py[0][1], py[1][1]), l.v[3]);        // line total: the taller bitmap
    EXPECT_EQ(l.v[3], l.v[5]);                              // ascent
    EXPECT_EQ(py[0][2], l.v[4]);                            // first glyph width
    // The box is larger than the text: the first glyph's width is added to the widest line, and
    // the ascent to the line total.
    EXPECT_EQ(l.v[2] + l.v[4], l.v[0]);
    EXPECT_EQ(l.v[3] + l.v[5], l.v[1]);

    // Each line feed adds 1.1 x 12 = 13.2, truncated with the whole-pixel
    // total (the first one is measured as a glyph of the first line too).
    const Layout two = layoutOf(r, "Hg\nH");
    // Comparing two lines with three, not one with two, keeps the extra measuring of the first
    // line feed out of the difference.
    const Layout three = layoutOf(r, "Hg\nH\nH");
    EXPECT_EQ(two.v[3] + 13, three.v[3]);
    EXPECT_EQ(l.v[2], three.v[2]);

    if (kztest::haveProgram("hb-shape")) {
        // HarfBuzz over FreeType gives unhinted 26.6 advances; FreeType's
        // hinted whole pixels are their rounding.
        const std::string out =
            kztest::runCommand({"hb-shape", "--font-funcs=ft", "--font-size=768", "--font-ppem=12",
                                "--no-glyph-names", "--no-clusters", kDejaVu, "Hg"})
                .output;
        // The font size 768 is 12 x 64, so the advances come in 1/64 pixel. Adding 32 before the
        // division rounds them: 490 becomes 522 / 64 = 8. The glyph numbers are read just to get
        // past them.
        long a = 0, b = 0, g1 = 0, g2 = 0;
        ASSERT_EQ(4, std::sscanf(out.c_str(), "[%ld+%ld|%ld+%ld]", &g1, &a, &g2, &b)) << out;
        EXPECT_EQ((a + 32) / 64 + (b + 32) / 64, l.v[2]);
    }

    // Drawn into a cleared 8-bit BGRA image the alpha is the coverage.
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.allocate(40, 20, 6, 8, 1, 1, 1));
    // The sum runs over the whole image, so leftover samples would be counted as coverage.
    image.clear();
    ASSERT_EQ(kTROk, r.renderText("H", &image, 2, 15));
    EXPECT_EQ(uint64_t(py[0][4]), alphaSum(image, 4, 3, 1));
    const auto* p = static_cast<const uint8_t*>(image.getPixelData());
    // The colour must be full even at the soft edges of the glyph, where the alpha is low: it is
    // stored straight, not multiplied by the alpha.
    for (int i = 0; i < 40 * 20; ++i)
        if (p[i * 4 + 3]) {
            ASSERT_EQ(255, p[i * 4 + 2]) << "white where covered";
        }
}

TEST(TitleRenderer, DrawingRulesAndClipping) {
    Renderer r(dejaVu());
    const std::vector<std::vector<long>> py = pythonGlyphs("'H'");
    ASSERT_EQ(1u, py.size());

    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.allocate(30, 20, 6, 8, 1, 1, 1));
    image.clear();
    // Positions have to be whole pixels. A half is refused before anything is drawn, while
    // 9.9999999999 is close enough to count as 10.
    EXPECT_EQ(kTRNotSupported, r.renderText("H", &image, 10.5, 15));
    EXPECT_EQ(0u, alphaSum(image, 4, 3, 1));
    EXPECT_EQ(kTROk, r.renderText("H", &image, 9.9999999999, 15));
    EXPECT_EQ(uint64_t(py[0][4]), alphaSum(image, 4, 3, 1));
    EXPECT_EQ(kTRBadArgument, r.renderText("H", nullptr, 0, 0));

    TRMediaPlayerImage rgb;
    ASSERT_EQ(kTROk, rgb.allocate(8, 8, 2, 8, 0, 1, 1));
    EXPECT_EQ(kTRBadArgument, r.drawGlyphs("H", &rgb, 0, 8));
    // An image that reports a depth nobody allocates.
    class Depth14 : public TRMediaPlayerImage {
    public:
        TRStatus getBitDepth(int32_t* out) const override {
            *out = 14;
            return kTROk;
        }
    } odd;
    // The storage really has 16 bits, so the refusal can come only from the depth that the image
    // reports.
    ASSERT_EQ(kTROk, odd.allocate(8, 8, 6, 16, 1, 1, 1));
    EXPECT_EQ(kTRBadArgument, r.drawGlyphs("H", &odd, 0, 8));

    // White into 16 bits: full colour, alpha 257 x coverage.
    TRMediaPlayerImage deep;
    ASSERT_EQ(kTROk, deep.allocate(30, 20, 6, 16, 1, 1, 1));
    deep.clear();
    ASSERT_EQ(kTROk, r.drawGlyphs("H", &deep, 2, 15));
    // 257 stretches 8 bits to 16 without a gap at the top: 255 x 257 = 65535.
    EXPECT_EQ(257u * uint64_t(py[0][4]), alphaSum(deep, 4, 3, 2));
    const auto* words = static_cast<const uint16_t*>(deep.getPixelData());
    for (int i = 0; i < 30 * 20; ++i)
        if (words[i * 4 + 3]) {
            ASSERT_EQ(65535, words[i * 4 + 0]);
        }

    // Clipped at the left edge and past the last row, never written outside.
    TRMediaPlayerImage clipped;
    ASSERT_EQ(kTROk, clipped.allocate(30, 20, 6, 8, 1, 1, 1));
    clipped.clear();
    ASSERT_EQ(kTROk, r.drawGlyphs("H", &clipped, -5, 15));
    // Some of the glyph is left of column 0, so the sum must lie strictly between nothing and the
    // full glyph.
    const uint64_t leftPart = alphaSum(clipped, 4, 3, 1);
    EXPECT_GT(leftPart, 0u);
    EXPECT_LT(leftPart, uint64_t(py[0][4]));
    clipped.clear();
    // With a line step of 13.2 the baselines fall near rows 18, 31 and 44 of an image with 20
    // rows. Text that is off the image is no error, so the status stays kTROk.
    ASSERT_EQ(kTROk, r.drawGlyphs("H\nH\nH", &clipped, 2, 18));
    ASSERT_EQ(kTROk, r.drawGlyphs("H", &clipped, 25, 40));
}

TEST(TitleRenderer, TextDecoding) {
    // A refused sequence gives code 0 and length 0, the same code as the end of the text, which is
    // why bad bytes end a line of drawing.
    struct Case {
        const char* name;
        const char* bytes;
        uint32_t code, length;
    };
    const Case cases[] = {
        {"ASCII", "A", 'A', 1},
        {"two bytes", "\xC3\xA9", 0xE9, 2},
        {"four bytes", "\xF0\x9F\x98\x80", 0x1F600, 4},
        {"U+10000", "\xF0\x90\x80\x80", 0x10000, 4},
        {"overlong line feed", "\xC0\x8A", 0, 0},
        {"surrogate", "\xED\xA0\x80", 0, 0},
        {"above U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
        {"truncated at the zero", "\xE2\x82", 0, 0},
        {"lone continuation", "\x80", 0, 0},
    };
    for (const Case& c : cases) {
        // The odd start value shows that a refused sequence sets the length to 0 and does not
        // leave it alone.
        uint32_t length = 99;
        EXPECT_EQ(c.code, decodeUtf8CodePoint(c.bytes, &length)) << c.name;
        EXPECT_EQ(c.length, length) << c.name;
    }
    // Without a place for the length even a good character gives 0.
    EXPECT_EQ(0u, decodeUtf8CodePoint("A", nullptr));
    struct Rounding {
        double value;
        int32_t result;
    };
    // A value within the tolerance of a whole number becomes that number, on either side of zero.
    // One farther off loses its fraction, so 2.5 gives 2.
    for (const Rounding& c : {Rounding{2.9999999999, 3}, Rounding{2.5, 2}, Rounding{-2.9999999999, -3}})
        EXPECT_EQ(c.result, roundWithTolerance(c.value, 1e-9)) << c.value;

    Renderer r(dejaVu());
    // An overlong line feed ends the text: one line.
    EXPECT_EQ(layoutOf(r, "H").v[3], layoutOf(r, "H\xC0\x8AH").v[3]);
    EXPECT_EQ(layoutOf(r, "H").v[2], layoutOf(r, "H\xC0\x8AH").v[2]);

    // U+1F600 draws the font's own glyph for it, not that of U+F600.
    const std::vector<std::vector<long>> py = pythonGlyphs("chr(0x1F600), chr(0xF600)");
    ASSERT_EQ(2u, py.size());
    TRMediaPlayerImage image;
    ASSERT_EQ(kTROk, image.allocate(40, 30, 6, 8, 1, 1, 1));
    image.clear();
    ASSERT_EQ(kTROk, r.drawGlyphs("\xF0\x9F\x98\x80", &image, 5, 20));
    EXPECT_EQ(uint64_t(py[0][4]), alphaSum(image, 4, 3, 1));
    // U+F600 is what remains of U+1F600 in 16 bits. Had both glyphs the same coverage, the check
    // above could not tell them apart.
    EXPECT_NE(py[0][4], py[1][4]);
}

TEST(TitleEntry, DefaultsNamesAndColours) {
    Title title;
    uint32_t frames = 0, rate = 0, scale = 0;
    title.getNumFrames(&frames);
    title.getFrameRate(&rate, &scale);
    EXPECT_EQ(300u, frames);
    EXPECT_EQ(1001u, rate);
    EXPECT_EQ(30000u, scale);
    EXPECT_TRUE(title.getUseImplicitAlphaForCompositing());
    EXPECT_EQ(3, title.getEntryType());
    EXPECT_EQ(kTRNotAllowed, title.insertSpeedNodeAfter(0));

    EXPECT_EQ(kTRBadArgument, title.setTitleName(""));
    EXPECT_EQ(kTROk, title.setBackplateColor(0.5, 0.5, 0.5, 1.0));
    // The good red of 0.1 must not be stored when the alpha is refused; the getter still finds
    // 0.5. Outputs that are not wanted may be null.
    EXPECT_EQ(kTRBadArgument, title.setBackplateColor(0.1, 0.1, 0.1, 1.5));
    double red = 0;
    title.getBackplateColor(&red, nullptr, nullptr, nullptr);
    EXPECT_EQ(0.5, red);
    EXPECT_EQ(nullptr, Title::create("x", nullptr));

    struct NameCase {
        const char* text;
        const char* name;
    };
    const Style style = dejaVu();
    // The name is the first line that is not blank, without its leading spaces. A text of blanks
    // alone gives an empty name.
    for (const NameCase& c : {NameCase{"\n  first words\nsecond", "first words"}, NameCase{"one line", "one line"},
                              NameCase{" \n \n", ""}}) {
        std::unique_ptr<Title> t = Title::create(c.text, &style);
        ASSERT_NE(nullptr, t);
        PlayListEntryInfo info;
        ASSERT_EQ(kTROk, t->fillEntryInfo(0, 0, 6, 8, 1, false, &info));
        EXPECT_EQ(c.name, info.name) << c.text;
        EXPECT_EQ(3u, info.kind);
    }
    std::unique_ptr<Title> named = Title::create("text", &style);
    ASSERT_EQ(kTROk, named->setTitleName("Opening"));
    // The title name is not part of a copy: a new copy starts without one, and an assigned title
    // keeps its own while it takes over the text.
    Title copy(*named);
    EXPECT_EQ("", copy.getTitleName());
    Title assigned;
    assigned.setTitleName("Mine");
    assigned = *named;
    EXPECT_EQ("Mine", assigned.getTitleName());
    std::string text;
    assigned.getTitleString(&text);
    EXPECT_EQ("text", text);
}

TEST(TitleEntry, StyleChangeKeepsTheBoxCentreAndPreviewFits) {
    const Style style = dejaVu(20);
    std::unique_ptr<Title> title = Title::create("Hello\nWorld", &style);
    ASSERT_NE(nullptr, title);
    title->setOrigin(100, 100);
    Renderer before(style);
    const Style taller = dejaVu(40);
    Renderer after(taller);
    // Both layouts are measured apart from the title, to work out the expected origin. If the box
    // grew from 60 to 120 wide, x would go from 100 to 70, and the centre would stay at 130.
    const Layout l0 = layoutOf(before, "Hello\nWorld");
    const Layout l1 = layoutOf(after, "Hello\nWorld");
    ASSERT_EQ(kTROk, title->setStringAttribute(&taller));
    double x = 0, y = 0;
    title->getOrigin(&x, &y);
    EXPECT_EQ(100 + l0.v[0] * 0.5 - l1.v[0] * 0.5, x);
    EXPECT_EQ(100 + l0.v[1] * 0.5 - l1.v[1] * 0.5, y);
    // Colours alone do not move it.
    Style red = taller;
    red.setColor(1, 0, 0, 1);
    ASSERT_EQ(kTROk, title->setStringAttribute(&red));
    double x2 = 0, y2 = 0;
    title->getOrigin(&x2, &y2);
    EXPECT_EQ(x, x2);
    EXPECT_EQ(y, y2);

    // The preview is scaled to three quarters of the limiting side.
    PlayListEntryInfo info;
    ASSERT_EQ(kTROk, title->fillEntryInfo(320, 180, 6, 8, 1, true, &info));
    ASSERT_NE(nullptr, info.thumbnail);
    // The text may fill 240 x 135 of the 320 x 180 image, and the smaller ratio wins so that both
    // sides fit.
    const double factor = std::min(320 * 0.75 / l1.v[0], 180 * 0.75 / l1.v[1]);
    Renderer scaled(red.scaled(factor));
    const Layout ls = layoutOf(scaled, "Hello\nWorld");
    int32_t w = 0, h = 0;
    info.thumbnail->getDimensions(&w, &h);
    EXPECT_EQ(320, w);
    // Covered rows span about the scaled line total.
    const auto* p = static_cast<const uint8_t*>(info.thumbnail->getPixelData());
    // Finds the first and last row with any alpha; -1 means that nothing was drawn.
    int first = -1, last = -1;
    for (int row = 0; row < h; ++row)
        for (int col = 0; col < w; ++col)
            if (p[(row * w + col) * 4 + 3]) {
                if (first < 0) first = row;
                last = row;
            }
    ASSERT_GE(first, 0);
    // The limits are parts of the ascent, so they grow with the text size: a quarter for the
    // height of the text and a half for its centre.
    EXPECT_NEAR(ls.v[3], last - first + 1, ls.v[5] * 0.25);
    EXPECT_NEAR(h / 2.0, (first + last) / 2.0, ls.v[5] * 0.5);
    // The thumbnail goes back to the title here, so p must not be read any more.
    title->recycleImage(&info);

    // Over the backplate only once it is switched on.
    ASSERT_EQ(kTROk, title->setBackplateColor(0, 0, 1, 1));
    TRMediaPlayerImage preview;
    // The first byte of the corner pixel is its blue sample. It stays 0 although a blue backplate
    // is set, and turns 255 once drawing the backplate is switched on.
    ASSERT_EQ(kTROk, title->drawImage(64, 36, 6, 8, 1, &preview, true));
    EXPECT_EQ(0, static_cast<const uint8_t*>(preview.getPixelData())[0]);
    title->setRenderBackplate(true);
    ASSERT_EQ(kTROk, title->drawImage(64, 36, 6, 8, 1, &preview, true));
    EXPECT_EQ(255, static_cast<const uint8_t*>(preview.getPixelData())[0]);
}

TEST(TitleEntry, StoredForm) {
    const Style style = dejaVu(30);
    std::unique_ptr<Title> title = Title::create("Line one\nLine two", &style);
    title->setTitleName("Intro");
    title->setBackplateColor(0.25, 0.5, 0.75, 1);
    title->setRenderBackplate(true);
    title->setFrameBaselines(1920, 1080);
    std::unique_ptr<TRMediaPlayerSerializedObject> node = treeOf(*title);
    std::unique_ptr<TRMediaPlayerPlayListEntryVisual> back =
        TRMediaPlayerPlayListEntryVisual::createFromSerialized(node.get());
    ASSERT_NE(nullptr, back);
    // Writing the restored title again and comparing the trees covers the stored properties
    // without a getter for each.
    EXPECT_TRUE(sameTree(*node, *treeOf(*back)));

    removeChild(node.get(), "FrameWidthBaseline");
    Title optional;
    ASSERT_EQ(kTROk, optional.deserialize(node.get()));
    EXPECT_TRUE(optional.isValid());
    // The 7 shows that the getter really writes the 0 that stands for a missing width.
    uint32_t width = 7, height = 0;
    optional.getFrameBaselines(&width, &height);
    EXPECT_EQ(0u, width);
    EXPECT_EQ(1080u, height);
    removeChild(node.get(), "TitleName");
    // A missing name does not fail the call: the status is kTROk and isValid tells the difference,
    // so callers need to check both.
    ASSERT_EQ(kTROk, optional.deserialize(node.get()));
    EXPECT_FALSE(optional.isValid());
    // A title that is not valid takes no new style.
    const Style other = dejaVu(60);
    EXPECT_EQ(kTRNotValid, optional.setStringAttribute(&other));
    Style kept;
    optional.getStringAttribute(&kept);
    // The refused style leaves the old one of height 30 in place.
    EXPECT_FALSE(kept.layoutDiffers(style));
    node->setClassName("TRMediaPlayerPlayListEntryVisualVideo");
    EXPECT_EQ(kTRBadArgument, optional.deserialize(node.get()));
}

}  // namespace
