#pragma once
// The Cairo side of the drawing interface, shared by the shape, image and text
// sources. Cairo, FreeType and fontconfig do the 2-D and text work that
// another toolkit does elsewhere; the desktop already ships them, so the
// classes carry Cairo names (GraphicsCairo, FontCairo, StringFormatCairo)
// and cairo_show_text draws what a text draw call would.
#include <cairo.h>

#include <cmath>
#include <memory>
#include <vector>

#include "telemetry/gauges/graphics/graphics.h"

namespace Kinetrax {
namespace cairo_detail {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct PatternDeleter {
    void operator()(cairo_pattern_t* p) const { cairo_pattern_destroy(p); }
};
struct ContextDeleter {
    void operator()(cairo_t* c) const { cairo_destroy(c); }
};
struct ScaledFontDeleter {
    void operator()(cairo_scaled_font_t* f) const { cairo_scaled_font_destroy(f); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;
using ContextPtr = std::unique_ptr<cairo_t, ContextDeleter>;
using ScaledFontPtr = std::unique_ptr<cairo_scaled_font_t, ScaledFontDeleter>;

inline bool finite() { return true; }
template <typename T, typename... Rest>
bool finite(T v, Rest... rest) {
    return std::isfinite(double(v)) && finite(rest...);
}

inline double channel(int v) { return (v < 0 ? 0 : v > 255 ? 255 : v) / 255.0; }
inline constexpr double kDegrees = M_PI / 180.0;

class ImageCairo : public Image {
public:
    // Owned pixels (a bitmap), borrowed ones, or a decoded surface; a null
    // surface is a 0 x 0 image.
    ImageCairo(SurfacePtr surface, std::unique_ptr<unsigned char, void (*)(void*)> owned);
    // A bitmap with a side of 0: it has that size and no pixels, so it draws
    // nothing and nothing draws on it.
    ImageCairo(int width, int height) : m_owned(nullptr, &std::free), m_width(width), m_height(height) {}
    int GetWidth() const override { return m_width; }
    int GetHeight() const override { return m_height; }
    cairo_surface_t* surface() const { return m_surface.get(); }

private:
    std::unique_ptr<unsigned char, void (*)(void*)> m_owned;
    SurfacePtr m_surface;
    int m_width = 0;
    int m_height = 0;
};

// A solid pen; LinearGradientPenCairo strokes through a gradient instead.
class PenCairo : public Pen {
public:
    PenCairo(const Color& color, float width);
    const Color& GetColor() const override { return m_color; }
    float GetWidth() const override { return m_width; }
    cairo_pattern_t* pattern() const { return m_pattern.get(); }

protected:
    // A null pattern strokes nothing.
    PenCairo(const Color& color, float width, PatternPtr pattern)
        : m_color(color), m_width(width), m_pattern(std::move(pattern)) {}

private:
    Color m_color;
    float m_width;
    PatternPtr m_pattern;
};

// Runs through the colours, evenly spaced from start to end, and repeats
// beyond them; its colour is the first of the list.
class LinearGradientPenCairo : public PenCairo {
public:
    LinearGradientPenCairo(const PointF& start, const PointF& end, const std::vector<Color>& colors, float width);
};

// The common base of the two brushes: a fill pattern and the colour that text
// drawn with the brush takes.
class BrushCairo : public Brush {
public:
    cairo_pattern_t* pattern() const { return m_pattern.get(); }
    const Color& textColor() const { return m_textColor; }

protected:
    BrushCairo(PatternPtr pattern, const Color& textColor) : m_pattern(std::move(pattern)), m_textColor(textColor) {}

private:
    PatternPtr m_pattern;
    Color m_textColor;
};

class SolidBrushCairo : public BrushCairo {
public:
    explicit SolidBrushCairo(const Color& color);
};

// From the first colour at start to the second at end, clamped beyond them;
// text drawn with it is opaque black.
class LinearGradientBrushCairo : public BrushCairo {
public:
    LinearGradientBrushCairo(const PointF& start, const PointF& end, const Color& first, const Color& second);
};

class ImageAttributesCairo : public ImageAttributes {
public:
    explicit ImageAttributesCairo(float opacity) : m_opacity(opacity) {}
    float opacity() const { return m_opacity; }
    // Once a turned draw has filtered through these attributes, their unscaled
    // draws are filtered with the same high quality.
    bool highQuality() const { return m_highQuality; }
    void setHighQuality() const { m_highQuality = true; }

private:
    float m_opacity;
    mutable bool m_highQuality = false;
};

// Recorded in device-independent terms and replayed into a context on draw.
class GraphicsPathCairo : public GraphicsPath {
public:
    void AddLine(float x1, float y1, float x2, float y2) override;
    void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) override;
    void CloseFigure() override;
    void replay(cairo_t* cr) const;

private:
    enum class Op { Move, Line, Arc, Close };
    struct Step {
        Op op;
        float v[6];
    };
    std::vector<Step> m_steps;
    bool m_noFigure = true;
};

class StringFormatCairo : public StringFormat {
public:
    void SetAlignment(int alignment) override { m_alignment = alignment; }
    void SetLineAlignment(int alignment) override { m_lineAlignment = alignment; }
    void SetDirection(int direction) override { m_direction = direction; }
    int alignment() const { return m_alignment; }
    int lineAlignment() const { return m_lineAlignment; }
    int direction() const { return m_direction; }

private:
    int m_alignment = Near;
    int m_lineAlignment = Near;
    int m_direction = Horizontal;
};

// Ink bounds relative to the pen position on the baseline (top negative).
struct InkBounds {
    double left = 0, top = 0, right = 0, bottom = 0, advance = 0;
    double width() const { return right - left; }
    double height() const { return bottom - top; }
};

class FontCairo : public Font {
public:
    FontCairo(std::string familyName, ScaledFontPtr scaled, float size, int style, double underlinePosition,
              double underlineThickness);
    InkBounds measure(const std::string& text) const;
    // Recommended baseline-to-baseline distance.
    double lineSpacing() const;
    // Margin kept on each side of measured text.
    double margin() const { return m_size / 3.0; }
    // Draws one line with its advance centred on x and its baseline at y.
    void drawCentred(cairo_t* cr, const std::string& text, double x, double y) const;
    cairo_scaled_font_t* scaled() const { return m_scaled.get(); }

private:
    std::string m_familyName;  // as passed to CreateFont, prefix included
    ScaledFontPtr m_scaled;
    float m_size;
    int m_style;
    double m_underlinePosition;
    double m_underlineThickness;
};

class GraphicsCairo : public Graphics {
public:
    explicit GraphicsCairo(cairo_surface_t* target);
    ~GraphicsCairo() override;

    void DrawArc(const PenPtr& pen, const RectF& box, float startAngle, float sweepAngle) override;
    void DrawLine(const PenPtr& pen, float x1, float y1, float x2, float y2) override;
    void DrawPath(const PenPtr& pen, const GraphicsPathPtr& path) override;
    void DrawLines(const PenPtr& pen, const std::vector<PointF>& points) override;
    void DrawLines(const PenPtr& pen, const std::vector<IntPoint>& points) override;
    void DrawString(const std::string& text, const FontPtr& font, const BrushPtr& brush, const RectF& box,
                    const StringFormatPtr& format) override;
    void DrawString(const std::string& text, const FontPtr& font, const BrushPtr& brush, float x, float y,
                    const StringFormatPtr& format) override;
    SizeF MeasureString(const std::string& text, const FontPtr& font, int maxWidth,
                        const StringFormatPtr& format) override;
    SizeF MeasureString(const std::string& text, const FontPtr& font) override;
    void DrawImage(const ImagePtr& image, float x, float y, float width, float height,
                   const ImageAttributesPtr& attributes) override;
    void DrawImage(const ImagePtr& image, float x, float y, const ImageAttributesPtr& attributes) override;
    void DrawImageRotated(const ImagePtr& image, float x, float y, float pivotX, float pivotY, float angle,
                          const ImageAttributesPtr& attributes) override;
    void DrawRectangle(const PenPtr& pen, float x, float y, float width, float height) override;
    void FillRectangle(const BrushPtr& brush, float x, float y, float width, float height) override;
    void DrawEllipse(const PenPtr& pen, float x, float y, float width, float height) override;
    void FillEllipse(const BrushPtr& brush, float x, float y, float width, float height) override;
    void FillEllipse(const BrushPtr& brush, const RectF& box) override;
    void FillPath(const BrushPtr& brush, const GraphicsPathPtr& path) override;
    void FillPie(const BrushPtr& brush, float x, float y, float width, float height, float startAngle,
                 float sweepAngle) override;
    void Clear(const Color& color) override;
    void TranslateTransform(float dx, float dy) override;
    void SetClip(float x, float y, float width, float height) override;
    void ResetClip() override;

private:
    void stroke(const PenPtr& pen);
    void fill(const BrushPtr& brush);
    void paintImage(const ImageCairo& image, const ImageAttributesPtr& attributes);

    ContextPtr m_cr;
    int m_clipDepth = 0;
};

// Adds an elliptic arc (or the whole ellipse) in the box to the current path.
// Angles in degrees; the box must be finite with a size of 0 or more.
void addEllipticArc(cairo_t* cr, double x, double y, double w, double h, double start, double sweep);

}  // namespace cairo_detail
}  // namespace Kinetrax
