#pragma once
// Measures a title's text and draws it into engine images with FreeType, for
// one uniform style at a time (font, height, fill and outline colours,
// outline width, extra spacing, line spacing). Text is UTF-8 up to its first
// zero byte; a line feed starts a new line; glyphs follow each other by their
// advances, without wrapping or shaping. Outlines are strokes of the glyphs'
// outside borders; all outlines lie under all fills unless the style outlines
// character by character.
//
// Each renderer owns its FreeType library and faces: one thread uses it at a
// time, and renderers on different threads share nothing. The image is
// written without a lock; its owner must not share it while drawing.
#include <cstdint>

#include "engine/entries/string_attribute.h"
#include "engine/render/image/engine_status.h"

class TRMediaPlayerImage;
struct FT_LibraryRec_;
struct FT_FaceRec_;

// One UTF-8 sequence: the code point and its byte count, or 0 with length 0
// for an invalid or truncated sequence (overlong forms, surrogates and values
// above U+10FFFF included). No bytes or no length output give 0.
uint32_t decodeUtf8CodePoint(const char* bytes, uint32_t* length);
// v when whole; otherwise v + t (v > 0) or v - t, truncated toward zero.
int32_t roundWithTolerance(double value, double tolerance);

class TRMediaPlayerTitleRenderer {
public:
    // The default style (or a copy of the given one); fonts closed.
    TRMediaPlayerTitleRenderer() = default;
    explicit TRMediaPlayerTitleRenderer(const TRMediaPlayerStringAttribute& style) : m_style(style) {}
    ~TRMediaPlayerTitleRenderer() { releaseFonts(); }
    TRMediaPlayerTitleRenderer(const TRMediaPlayerTitleRenderer&) = delete;
    TRMediaPlayerTitleRenderer& operator=(const TRMediaPlayerTitleRenderer&) = delete;

    // Makes the style current and reopens its fonts; always 0. A style that
    // is not uniform, or whose font cannot be opened, leaves the fonts closed.
    TRStatus setStyle(const TRMediaPlayerStringAttribute& style);
    void releaseFonts();

    // Outputs (each optional): box width (widest line + first glyph width),
    // box height (line total + first-line ascent), widest line, line total,
    // first glyph width, first-line ascent, first glyph left bearing (outlined
    // text only) and 0. 5 with all 0 when the fonts cannot be opened; 0 with
    // all 0 for a style that is not uniform.
    TRStatus layoutText(const char* text, int32_t* boxWidth, int32_t* boxHeight, int32_t* widestLine,
                        int32_t* lineTotal, int32_t* firstGlyphWidth, int32_t* ascent, int32_t* firstGlyphLeft,
                        int32_t* reserved);
    // drawGlyphs at (x, y) when both are whole numbers within 1e-9; 21 otherwise.
    // The title stage calls this drawText; the renderer's own operations name
    // it renderText, and that name holds.
    TRStatus renderText(const char* text, TRMediaPlayerImage* image, double x, double y);
    // Draws with the first baseline's left end at (x, y): 2 without an image
    // or for a layout other than 8 to 16-bit R,G,B,A / A,R,G,B / B,G,R,A /
    // A,B,G,R, 5 when the image cannot be queried or the fonts opened.
    TRStatus drawGlyphs(const char* text, TRMediaPlayerImage* image, int32_t x, int32_t y);

    const TRMediaPlayerStringAttribute& style() const { return m_style; }
    bool isOpen() const { return m_library && m_fillFace; }
    bool hasOutlineFace() const { return m_outlineFace != nullptr; }
    // The pixel size the faces were set to (0 while closed).
    uint32_t pixelSize() const { return isOpen() ? m_pixelSize : 0; }

private:
    struct Glyph;
    struct Target;
    TRStatus openFonts();
    bool outlineGlyph(uint32_t code, Glyph* glyph);
    bool fillGlyph(uint32_t code, Glyph* glyph);
    void drawPass(const char* text, const Target& target, int32_t x, int32_t y, bool outline);
    void drawEachCharacter(const char* text, const Target& target, int32_t x, int32_t y);

    TRMediaPlayerStringAttribute m_style;
    FT_LibraryRec_* m_library = nullptr;
    FT_FaceRec_* m_fillFace = nullptr;
    FT_FaceRec_* m_outlineFace = nullptr;
    uint32_t m_pixelSize = 0;
};
