/*
 * Measures and draws titles with FreeType, blending anti-aliased glyphs into an image's pixels.
 * setStyle stores the style and opens its font; layoutText and drawGlyphs call openFonts again,
 * then walk the text by code point, making glyphs with outlineGlyph or fillGlyph. Drawing passes
 * each bitmap to Target::place, which clips it, and on to Target::blend, which mixes the colour.
 * Only a uniform style is measured or drawn. The faces are shared between calls, so a fill glyph's
 * bitmap must be used before the next fill glyph is loaded.
 */
#include "engine/entries/title_renderer.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>

#include "engine/entries/title_fonts.h"
#include "engine/render/image/image.h"
#include "sdk-core/platform/text_utils.h"

namespace {

// The uniform style's whole-text values that layout and drawing use.
struct TitleStyleValues {
    std::string font;
    float height = 0, outlineWidth = 0, kerning = 0, lineSpacing = 0;
    TRStringAttributeColor fill, outline;
};

// A map without a whole-text entry gives a value-initialised result, so a missing number reads as
// 0 and a missing font name as an empty string.
template <typename Map>
auto wholeTextValue(const Map& map) -> typename Map::mapped_type {
    auto it = map.find(TRMediaPlayerStringAttribute::kWholeText);
    return it == map.end() ? typename Map::mapped_type{} : it->second;
}

TitleStyleValues titleStyleValues(const TRMediaPlayerStringAttribute& style) {
    TitleStyleValues v;
    v.font = wholeTextValue(style.fontNameMap());
    v.height = wholeTextValue(style.heightMap());
    v.outlineWidth = wholeTextValue(style.outlineWidthMap());
    v.kerning = wholeTextValue(style.kerningMap());
    v.lineSpacing = wholeTextValue(style.baselineOffsetMap());
    v.fill = wholeTextValue(style.colorMap());
    v.outline = wholeTextValue(style.outlineColorMap());
    return v;
}

// Line spacing is a multiple of the text height: spacing 1.5 at height 40 moves an offset of 10 to
// 70. The sum is cut to a whole pixel.
int32_t nextLineOffset(const TitleStyleValues& v, int32_t current) {
    return int32_t(v.lineSpacing * v.height + float(current));
}

// The cast drops the fraction at each character, so small kerning does not add up: advance 20 with
// kerning 0.5 takes 100 to 120, and the next such step to 140.
int32_t advanceBy(int32_t advancePixels, const TitleStyleValues& v, int32_t current) {
    return int32_t(float(advancePixels) + v.kerning + float(current));
}

// Calls each(code) for the text's characters up to its end, its first zero
// or its first invalid sequence.
template <typename Each>
void forEachTitleCharacter(const char* text, Each each) {
    for (const char* p = text ? text : ""; *p;) {
        uint32_t length = 0;
        const uint32_t code = decodeUtf8CodePoint(p, &length);
        if (length == 0 || code == 0) break;
        p += length;
        each(code);
    }
}

// Target::place reads one byte of coverage per pixel, from 0 to 255; bitmaps in another layout,
// such as one bit per pixel, are left out.
bool isGrayBitmap(const FT_Bitmap& b) { return b.pixel_mode == FT_PIXEL_MODE_GRAY && b.num_grays == 256; }

}  // namespace

// The platform's strict decoder: an overlong form is refused rather than
// read, so that no hidden line feed or zero slips into a title, and a
// character above U+FFFF keeps its whole code, since its low 16 bits would
// draw another character (and U+10000 would end the text).
uint32_t decodeUtf8CodePoint(const char* bytes, uint32_t* length) {
    // On failure the length is 0, which forEachTitleCharacter takes as the end of the text;
    // without that it would stay on the same byte forever.
    if (!length) return 0;
    *length = 0;
    if (!bytes) return 0;
    // The text ends at its first zero byte: never look past it.
    size_t available = 0;
    while (available < 4 && bytes[available] != 0) ++available;
    uint32_t codePoint = 0;
    const size_t n = decodeUtf8Sequence(reinterpret_cast<const unsigned char*>(bytes), available, &codePoint);
    if (n == 0) return 0;
    *length = uint32_t(n);
    return codePoint;
}

// Cuts toward zero after a nudge of the tolerance away from zero: with 1e-9, 2.9999999999 gives 3
// but 2.5 gives 2. It does not round to nearest, so renderText checks afterwards how far the
// result moved.
int32_t roundWithTolerance(double value, double tolerance) {
    if (value == std::floor(value)) return int32_t(value);
    return value > 0 ? int32_t(value + tolerance) : int32_t(value - tolerance);
}

struct TRMediaPlayerTitleRenderer::Glyph {
    // How far an outline glyph got: drawn one by one, a line feed moves the
    // pen once it has loaded; drawn in passes, once it has been copied.
    enum Step { kNothing, kLoaded, kCopied, kRendered };
    Step step = kNothing;
    FT_Glyph stroked = nullptr;  // outline glyphs own their bitmap
    // Points into stroked for an outline glyph and into the fill face's glyph slot for a fill
    // glyph. The slot is overwritten by the next load on that face.
    const FT_Bitmap* bitmap = nullptr;
    int32_t left = 0, top = 0, advance = 0;
    ~Glyph() {
        if (stroked) FT_Done_Glyph(stroked);
    }
};

// A view of the image being drawn on; it does not own the pixels. red, green, blue and alpha are
// sample positions within a pixel, and read and write take sample indexes, not byte offsets.
struct TRMediaPlayerTitleRenderer::Target {
    uint8_t* pixels = nullptr;
    size_t capacity = 0;
    int32_t width = 0, height = 0;
    uint32_t samplesPerPixel = 0, bytesPerSample = 0, maxValue = 0;
    uint32_t red = 0, green = 0, blue = 0, alpha = 0;

    uint32_t read(size_t sample) const {
        if (bytesPerSample == 1) return pixels[sample];
        return reinterpret_cast<const uint16_t*>(pixels)[sample];
    }
    void write(size_t sample, uint32_t value) const {
        if (bytesPerSample == 1)
            pixels[sample] = uint8_t(value);
        else
            reinterpret_cast<uint16_t*>(pixels)[sample] = uint16_t(value);
    }
    // The bitmap's top-left pixel at (column, row), clipped to the image.
    void place(const FT_Bitmap& b, int32_t column, int32_t row, const TRStringAttributeColor& colour,
               bool outline) const;
    void blend(size_t pixel, uint32_t coverage, const TRStringAttributeColor& colour, bool outline) const;
};

// A font that cannot be opened is not reported here: layoutText and drawGlyphs try openFonts again
// and return the failure.
TRStatus TRMediaPlayerTitleRenderer::setStyle(const TRMediaPlayerStringAttribute& style) {
    m_style.assign(style);
    // Never reuse a face of the previous style; a style that cannot be opened
    // leaves the renderer closed.
    releaseFonts();
    if (m_style.isUniform() && openFonts() != kTROk) releaseFonts();
    return kTROk;
}

// The faces go first, because FT_Done_FreeType also destroys the faces that still belong to the
// library. Clearing the pointers makes a second call harmless and lets openFonts start afresh.
void TRMediaPlayerTitleRenderer::releaseFonts() {
    if (m_fillFace) FT_Done_Face(m_fillFace);
    if (m_outlineFace) FT_Done_Face(m_outlineFace);
    if (m_library) FT_Done_FreeType(m_library);
    m_fillFace = m_outlineFace = nullptr;
    m_library = nullptr;
    m_pixelSize = 0;
}

// Can be called repeatedly: it opens only what is still null and sets the pixel size again. A face
// that is already open is kept whatever file the style names, so a change of style has to go
// through releaseFonts first.
TRStatus TRMediaPlayerTitleRenderer::openFonts() {
    const TitleStyleValues v = titleStyleValues(m_style);
    if (!m_library && FT_Init_FreeType(&m_library) != 0) {
        m_library = nullptr;
        return kTRFailed;
    }
    const std::string file = resolveTitleFontFile(v.font);
    if (file.empty()) return kTRFailed;
    if (!m_fillFace && FT_New_Face(m_library, file.c_str(), 0, &m_fillFace) != 0) {
        m_fillFace = nullptr;
        return kTRFailed;
    }
    // A negative height (the setters store it as given) would make this
    // conversion to an unsigned size undefined; it is held at 0.
    m_pixelSize = uint32_t(std::max(0.0f, v.height + 0.5f));
    // A face that refuses the size (a bitmap font without it) would draw at
    // whatever size it has, so it counts as not opened.
    if (FT_Set_Pixel_Sizes(m_fillFace, 0, m_pixelSize) != 0) return kTRFailed;
    // The outline has a face of its own, and with it a separate glyph slot, so loading an outline
    // glyph leaves a bitmap from fillGlyph intact.
    if (v.outlineWidth > 0) {
        if (!m_outlineFace && FT_New_Face(m_library, file.c_str(), 0, &m_outlineFace) != 0) {
            m_outlineFace = nullptr;
            return kTRFailed;
        }
        if (FT_Set_Pixel_Sizes(m_outlineFace, 0, m_pixelSize) != 0) return kTRFailed;
    }
    return kTROk;
}

// Loads the character, copies it out of the slot, strokes the copy and renders it. step records
// how far this got even when the result is false, because the drawing loops use it to decide
// whether a line feed counts.
bool TRMediaPlayerTitleRenderer::outlineGlyph(uint32_t code, Glyph* glyph) {
    if (!m_outlineFace) return false;
    const TitleStyleValues v = titleStyleValues(m_style);
    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(m_library, &stroker) != 0) return false;
    // FreeType measures the radius in 1/64 pixel, so an outline width of 2 becomes 128 and the
    // shape grows by 2 pixels on each side.
    FT_Stroker_Set(stroker, FT_Fixed(v.outlineWidth * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    bool ok = false;
    FT_Glyph g = nullptr;
    if (FT_Load_Char(m_outlineFace, code, FT_LOAD_DEFAULT) == 0) glyph->step = Glyph::kLoaded;
    if (glyph->step == Glyph::kLoaded && FT_Get_Glyph(m_outlineFace->glyph, &g) == 0) {
        glyph->step = Glyph::kCopied;
        // The advance is also in 1/64 pixel: 640 >> 6 is 10. It comes from the unstroked glyph, so
        // the outline width does not widen the step to the next character.
        glyph->advance = int32_t(m_outlineFace->glyph->advance.x >> 6);
        // The 0 picks the outer border, which renders as a solid enlarged shape for the fill to
        // cover. The final 1 in each call frees the glyph being replaced, but only on success;
        // after a failure g is still owned here.
        if (FT_Glyph_StrokeBorder(&g, stroker, 0, 1) == 0 &&
            FT_Glyph_To_Bitmap(&g, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0 && g->format == FT_GLYPH_FORMAT_BITMAP) {
            auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(g);
            glyph->stroked = g;
            glyph->bitmap = &bitmapGlyph->bitmap;
            glyph->left = bitmapGlyph->left;
            glyph->top = bitmapGlyph->top;
            glyph->step = Glyph::kRendered;
            // Ownership has passed to glyph, whose destructor frees it; clearing g keeps the
            // cleanup below from freeing it as well.
            g = nullptr;
            ok = true;
        }
    }
    if (g) FT_Done_Glyph(g);
    FT_Stroker_Done(stroker);
    return ok;
}

// The bitmap is borrowed from the face's slot, so nothing is freed by Glyph, and step stays at
// kNothing: callers go by the returned value.
bool TRMediaPlayerTitleRenderer::fillGlyph(uint32_t code, Glyph* glyph) {
    if (!m_fillFace || FT_Load_Char(m_fillFace, code, FT_LOAD_RENDER) != 0) return false;
    const FT_GlyphSlot slot = m_fillFace->glyph;
    glyph->bitmap = &slot->bitmap;
    glyph->left = slot->bitmap_left;
    glyph->top = slot->bitmap_top;
    glyph->advance = int32_t(slot->advance.x >> 6);
    return true;
}

// Each output may be null and is zeroed first, so a failure or a style that is not uniform leaves
// zeros. The text is measured by making each glyph, with the outline if there is one.
TRStatus TRMediaPlayerTitleRenderer::layoutText(const char* text, int32_t* boxWidth, int32_t* boxHeight,
                                                int32_t* widestLine, int32_t* lineTotal, int32_t* firstGlyphWidth,
                                                int32_t* ascent, int32_t* firstGlyphLeft, int32_t* reserved) {
    int32_t* outputs[] = {boxWidth, boxHeight, widestLine, lineTotal, firstGlyphWidth, ascent, firstGlyphLeft, reserved};
    for (int32_t* out : outputs)
        if (out) *out = 0;
    if (!m_style.isUniform()) return kTROk;
    if (openFonts() != kTROk) return kTRFailed;

    const TitleStyleValues v = titleStyleValues(m_style);
    const bool outlined = v.outlineWidth > 0;
    int32_t widest = 0, current = 0, total = 0, top = 0, firstWidth = 0, firstLeft = 0;
    bool firstLine = true, measured = false;
    forEachTitleCharacter(text, [&](uint32_t code) {
        Glyph glyph;
        // A character whose glyph cannot be made adds nothing to the measures. A line feed has to
        // pass this test as well.
        if (!(outlined ? outlineGlyph(code, &glyph) : fillGlyph(code, &glyph))) return;
        const FT_Bitmap& b = *glyph.bitmap;
        // The outline pass takes the ascent from the bitmap's top, the fill
        // pass from its rows.
        const int32_t glyphAscent = outlined ? glyph.top : int32_t(b.rows);
        // The first glyph made sets the starting height and ascent, and its width and left offset
        // are reported separately.
        if (!measured) {
            measured = true;
            firstLeft = outlined ? glyph.left : 0;
            top = glyphAscent;
            total = int32_t(b.rows);
            firstWidth = int32_t(b.width);
        }
        // Only the first line can raise the ascent; later lines add to the height through the line
        // spacing alone.
        if (firstLine && glyphAscent > top) {
            top = glyphAscent;
            total = int32_t(b.rows);
        }
        if (code == '\n') {
            firstLine = false;
            widest = std::max(widest, current);
            current = 0;
            total = nextLineOffset(v, total);
        } else if (current == 0) {
            // The first character of a line adds no kerning. In the fill case, advances 10 and 12
            // with kerning 1 give 10, then 12 + 1 + 10 = 23. With an outline the line starts from
            // the bitmap's width instead.
            current = outlined ? int32_t(b.width) : glyph.advance;
        } else {
            current = advanceBy(glyph.advance, v, current);
        }
    });
    // The last line usually has no line feed after it, so it is compared here.
    widest = std::max(widest, current);
    // Same order as outputs. The box adds the first glyph's width and the ascent as room around
    // the text: a widest line of 100 and a first glyph of 12 give a box width of 112. The last
    // value is always 0.
    const int32_t values[] = {widest + firstWidth, total + top, widest, total, firstWidth, top, firstLeft, 0};
    for (size_t i = 0; i < 8; ++i)
        if (outputs[i]) *outputs[i] = values[i];
    return kTROk;
}

TRStatus TRMediaPlayerTitleRenderer::renderText(const char* text, TRMediaPlayerImage* image, double x, double y) {
    const int32_t ix = roundWithTolerance(x, 1e-9);
    const int32_t iy = roundWithTolerance(y, 1e-9);
    if (std::fabs(double(ix) - x) >= 1e-9 || std::fabs(double(iy) - y) >= 1e-9) return kTRNotSupported;
    return drawGlyphs(text, image, ix, iy);
}

// x and y give the pen's start on the baseline of the first line, not the top-left corner of the
// text. The image is checked in full before the style is looked at, so a bad image is an error
// even when nothing would be drawn.
TRStatus TRMediaPlayerTitleRenderer::drawGlyphs(const char* text, TRMediaPlayerImage* image, int32_t x, int32_t y) {
    if (!image) return kTRBadArgument;
    int32_t width = 0, height = 0, format = 0, depth = 0, alphaChannels = 0;
    void* pixels = nullptr;
    size_t capacity = 0;
    if (image->getWidth(&width) != kTROk || image->getHeight(&height) != kTROk || image->getFormat(&format) != kTROk ||
        image->getBitDepth(&depth) != kTROk || image->getPixelsForWriting(&pixels, &capacity) != kTROk ||
        image->getAlphaChannels(&alphaChannels) != kTROk || !pixels)
        return kTRFailed;

    Target t;
    // Positions of the channels within a pixel: format 3 stores red, green, blue, alpha, and
    // format 7 stores alpha, blue, green, red.
    switch (format) {
    case 3: t.red = 0, t.green = 1, t.blue = 2, t.alpha = 3; break;
    case 4: t.red = 1, t.green = 2, t.blue = 3, t.alpha = 0; break;
    case 6: t.red = 2, t.green = 1, t.blue = 0, t.alpha = 3; break;
    case 7: t.red = 3, t.green = 2, t.blue = 1, t.alpha = 0; break;
    default: return kTRBadArgument;
    }
    if (depth != 8 && depth != 10 && depth != 12 && depth != 13 && depth != 16) return kTRBadArgument;
    // Every drawn format keeps its alpha in the pixel: without an alpha
    // channel, or with less memory than its size needs (5 below), the
    // blending would write past the pixel or the image.
    if (alphaChannels < 1 || width < 0 || height < 0) return kTRBadArgument;
    t.pixels = static_cast<uint8_t*>(pixels);
    t.capacity = capacity;
    t.width = width;
    t.height = height;
    // Further alpha channels widen the step from pixel to pixel but are not written.
    t.samplesPerPixel = 3 + uint32_t(alphaChannels);
    // Depths above 8 use a 16-bit sample with the value in the low bits, so depth 10 has a maximum
    // of 1023.
    t.bytesPerSample = depth == 8 ? 1 : 2;
    t.maxValue = (1u << depth) - 1;
    // Rows are taken to follow each other without padding, as in place. An image of 1920 x 1080
    // with 4 samples of 2 bytes needs 16588800 bytes.
    if (uint64_t(width) * uint64_t(height) * t.samplesPerPixel * t.bytesPerSample > capacity) return kTRFailed;

    if (!m_style.isUniform()) return kTROk;
    if (openFonts() != kTROk) return kTRFailed;
    const TitleStyleValues v = titleStyleValues(m_style);
    // Drawn one by one, a character's outline can cover the fill of the one before it. Drawn in
    // passes, the outlines are finished first, so they lie beneath the fills.
    if (m_style.individuallyOutlined() && v.outlineWidth > 0) {
        drawEachCharacter(text, t, x, y);
    } else {
        if (v.outlineWidth > 0) drawPass(text, t, x, y, true);
        drawPass(text, t, x, y, false);
    }
    return kTROk;
}

void TRMediaPlayerTitleRenderer::Target::place(const FT_Bitmap& b, int32_t column, int32_t row,
                                               const TRStringAttributeColor& colour, bool outline) const {
    const Target& t = *this;
    for (uint32_t by = 0; by < b.rows; ++by) {
        // 64 bits keep the sum from wrapping. Rows above the image are skipped because later ones
        // may reach it, while the first row below it ends the loop; columns work the same way.
        const int64_t iy = int64_t(row) + by;
        if (iy < 0) continue;
        if (iy >= t.height) break;
        // pitch is signed and can differ from the width, so the product is formed in a signed
        // type.
        const unsigned char* line = b.buffer + int64_t(by) * b.pitch;
        for (uint32_t bx = 0; bx < b.width; ++bx) {
            const int64_t ix = int64_t(column) + bx;
            if (ix < 0) continue;
            if (ix >= t.width) break;
            const uint32_t coverage = line[bx];
            // blend writes the full colour into a pixel whose alpha is 0, so pixels the glyph does
            // not touch must not get there.
            if (coverage == 0) continue;
            blend(size_t(ix + iy * t.width) * t.samplesPerPixel, coverage, colour, outline);
        }
    }
}

// Colours are stored unmultiplied by alpha, and a colour channel of 1.0 stands for maxValue. The
// result depends on the alpha already in the pixel, so the order of drawing matters.
void TRMediaPlayerTitleRenderer::Target::blend(size_t pixel, uint32_t coverage, const TRStringAttributeColor& colour,
                                               bool outline) const {
    const Target& t = *this;
    const uint32_t m = t.maxValue;
    // Scales coverage from 0..255 to the sample range: at depth 10, coverage 128 becomes 513.
    const uint32_t s = t.bytesPerSample == 1 ? coverage : uint32_t(float(m) / 255.0f * float(coverage));
    const uint32_t e = t.read(pixel + t.alpha);
    const float channel[3] = {colour.red, colour.green, colour.blue};
    const uint32_t position[3] = {t.red, t.green, t.blue};
    // An empty pixel has no colour worth mixing in: it takes the new colour whole, and its alpha
    // carries the coverage.
    if (e == 0) {
        for (int i = 0; i < 3; ++i) t.write(pixel + position[i], uint32_t(float(m) * channel[i]));
        t.write(pixel + t.alpha, s);
        return;
    }
    // For an outline, mix is the share of the old colour: with e and s both 255 it is 0.5, so
    // channel 1.0 over an old value of 55 gives 127.5 + 27.5 = 155. For a fill, mix is the share
    // of the new colour, so full coverage replaces the old one. e is above 0 here, so the first
    // divisor is never 0.
    const double mix = outline ? std::clamp(double(e) / double(s + e), 0.0, 1.0)
                               : std::clamp(double(s) / double(m), 0.0, 1.0);
    for (int i = 0; i < 3; ++i) {
        const double old = t.read(pixel + position[i]);
        const double value = outline ? channel[i] * (1 - mix) * m + old * mix : channel[i] * mix * m + old * (1 - mix);
        t.write(pixel + position[i], uint32_t(value));
    }
    // Alpha never falls, so soft glyph edges do not make holes in what is already opaque.
    t.write(pixel + t.alpha, std::max(e, s));
}

// Draws the whole text once, either as outlines or as fills. Both passes start from the same pen
// position and step by unstroked advances, which keeps each fill over its outline.
void TRMediaPlayerTitleRenderer::drawPass(const char* text, const Target& target, int32_t x, int32_t y, bool outline) {
    const TitleStyleValues v = titleStyleValues(m_style);
    int32_t penX = x, penY = y;
    forEachTitleCharacter(text, [&](uint32_t code) {
        Glyph glyph;
        const bool made = outline ? outlineGlyph(code, &glyph) : fillGlyph(code, &glyph);
        // Tested before made, because a line feed in the outline pass counts once its glyph was
        // copied, even if stroking or rendering it failed.
        if (code == '\n' && (outline ? glyph.step >= Glyph::kCopied : made)) {
            penX = x;
            penY = nextLineOffset(v, penY);
            return;
        }
        // A character that is not drawn does not move the pen either.
        if (!made || !isGrayBitmap(*glyph.bitmap)) return;
        // left and top are measured from the pen on the baseline, with top pointing up, hence the
        // subtraction: pen row 50 and top 30 start the bitmap at row 20.
        target.place(*glyph.bitmap, penX + glyph.left, penY - glyph.top, outline ? v.outline : v.fill,
                         outline);
        penX = advanceBy(glyph.advance, v, penX);
    });
}

// Finishes the outline and fill of one character before going on to the next, using a single pen
// for both.
void TRMediaPlayerTitleRenderer::drawEachCharacter(const char* text, const Target& target, int32_t x, int32_t y) {
    const TitleStyleValues v = titleStyleValues(m_style);
    int32_t penX = x, penY = y;
    forEachTitleCharacter(text, [&](uint32_t code) {
        Glyph outlineOf;
        const bool made = outlineGlyph(code, &outlineOf);
        // Loading is enough for a line feed here, one step earlier than in the outline pass of
        // drawPass.
        if (code == '\n' && outlineOf.step >= Glyph::kLoaded) {
            penX = x;
            penY = nextLineOffset(v, penY);
            return;
        }
        if (!made || !isGrayBitmap(*outlineOf.bitmap)) return;
        target.place(*outlineOf.bitmap, penX + outlineOf.left, penY - outlineOf.top, v.outline, true);
        Glyph fillOf;
        if (!fillGlyph(code, &fillOf) || !isGrayBitmap(*fillOf.bitmap)) return;
        target.place(*fillOf.bitmap, penX + fillOf.left, penY - fillOf.top, v.fill, false);
        // The pen moves by the fill glyph's advance, and only after both bitmaps have been placed.
        penX = advanceBy(fillOf.advance, v, penX);
    });
}
