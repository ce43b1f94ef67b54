#pragma once
// The overlay engine's 2-D drawing interface. Pixels of the target bitmap,
// origin top left, y down; angles in degrees turning clockwise; colours as
// A, R, G, B in 0..255; font sizes in points drawn at 4/3 pixel per point;
// text in UTF-8. Bitmaps are premultiplied B, G, R, A bytes.
//
// Every object is held through a shared handle. A Graphics and the objects
// drawn with it are used by one thread at a time; only the font-file cache
// behind CreateFont is shared, and it is locked inside. Degenerate input
// (non-finite coordinates, empty boxes, 0 x 0 images) draws nothing and
// leaves later drawing unaffected.
#include <memory>
#include <string>
#include <vector>

namespace Kinetrax {

struct Color {
    int A = 0;
    int R = 0;
    int G = 0;
    int B = 0;
};

struct PointF {
    float X = 0;
    float Y = 0;
};

// The integer point of the drawing calls; Point in this namespace is the
// engine's pair of doubles for course positions.
struct IntPoint {
    int X = 0;
    int Y = 0;
};

struct RectF {
    float X = 0;
    float Y = 0;
    float Width = 0;
    float Height = 0;
};

struct SizeF {
    float Width = 0;
    float Height = 0;
};

enum StringAlignment { Near = 0, Center = 1, Far = 2 };
// Vertical text is turned 90 degrees clockwise.
enum TextDirection { Horizontal = 0, Vertical = 1 };

class Pen {
public:
    virtual ~Pen() = default;
    virtual const Color& GetColor() const = 0;
    virtual float GetWidth() const = 0;
    virtual void Unused() {}
};

class Brush {
public:
    virtual ~Brush() = default;
};

class Font {
public:
    virtual ~Font() = default;
};

class Image {
public:
    virtual ~Image() = default;
    // Kept for callers; drawing ignores it.
    virtual void SetResolution(float dpiX, float dpiY) {}
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;
    virtual int GetUnused1() const { return 0; }
    virtual int GetUnused2() const { return 0; }
};

class ImageAttributes {
public:
    virtual ~ImageAttributes() = default;
};

class GraphicsPath {
public:
    virtual ~GraphicsPath() = default;
    // On an empty path the figure starts at (x1, y1); otherwise a segment joins
    // the current point to it first.
    virtual void AddLine(float x1, float y1, float x2, float y2) = 0;
    // Joined to the current point by a straight segment; a box of negative size
    // adds nothing.
    virtual void AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) = 0;
    virtual void CloseFigure() = 0;
};

class StringFormat {
public:
    virtual ~StringFormat() = default;
    virtual void SetAlignment(int alignment) = 0;
    virtual void SetLineAlignment(int alignment) = 0;
    virtual void SetDirection(int direction) = 0;
};

using PenPtr = std::shared_ptr<Pen>;
using BrushPtr = std::shared_ptr<Brush>;
using FontPtr = std::shared_ptr<Font>;
using ImagePtr = std::shared_ptr<Image>;
using ImageAttributesPtr = std::shared_ptr<ImageAttributes>;
using GraphicsPathPtr = std::shared_ptr<GraphicsPath>;
using StringFormatPtr = std::shared_ptr<StringFormat>;

class Graphics {
public:
    // Whole ellipse for a sweep of 360 or more either way; nothing for 0.
    virtual void DrawArc(const PenPtr& pen, const RectF& box, float startAngle, float sweepAngle) = 0;
    virtual void DrawLine(const PenPtr& pen, float x1, float y1, float x2, float y2) = 0;
    virtual void DrawPath(const PenPtr& pen, const GraphicsPathPtr& path) = 0;
    // Separate lines between consecutive points, each with its own ends.
    virtual void DrawLines(const PenPtr& pen, const std::vector<PointF>& points) = 0;
    virtual void DrawLines(const PenPtr& pen, const std::vector<IntPoint>& points) = 0;
    // Broken at line feeds and wrapped at spaces inside the box.
    virtual void DrawString(const std::string& text, const FontPtr& font, const BrushPtr& brush, const RectF& box,
                            const StringFormatPtr& format) = 0;
    // One line placed at the point by the format.
    virtual void DrawString(const std::string& text, const FontPtr& font, const BrushPtr& brush, float x, float y,
                            const StringFormatPtr& format) = 0;
    // Ink size plus the font's margin on each side; Vertical swaps the two.
    virtual SizeF MeasureString(const std::string& text, const FontPtr& font, int maxWidth,
                                const StringFormatPtr& format) = 0;
    virtual SizeF MeasureString(const std::string& text, const FontPtr& font) = 0;
    // Stretched into the box, or copied unscaled when the box has the image's size.
    virtual void DrawImage(const ImagePtr& image, float x, float y, float width, float height,
                           const ImageAttributesPtr& attributes) = 0;
    virtual void DrawImage(const ImagePtr& image, float x, float y, const ImageAttributesPtr& attributes) = 0;
    // Pixel (pivotX, pivotY) of the image lands on (x, y); the image turns about it.
    virtual void DrawImageRotated(const ImagePtr& image, float x, float y, float pivotX, float pivotY, float angle,
                                  const ImageAttributesPtr& attributes) = 0;
    virtual void DrawRectangle(const PenPtr& pen, float x, float y, float width, float height) = 0;
    virtual void FillRectangle(const BrushPtr& brush, float x, float y, float width, float height) = 0;
    virtual void DrawEllipse(const PenPtr& pen, float x, float y, float width, float height) = 0;
    virtual void FillEllipse(const BrushPtr& brush, float x, float y, float width, float height) = 0;
    virtual void FillEllipse(const BrushPtr& brush, const RectF& box) = 0;
    // Non-zero winding.
    virtual void FillPath(const BrushPtr& brush, const GraphicsPathPtr& path) = 0;
    virtual void FillPie(const BrushPtr& brush, float x, float y, float width, float height, float startAngle,
                         float sweepAngle) = 0;
    // Replaces every pixel inside the clip, alpha included.
    virtual void Clear(const Color& color) = 0;
    virtual void TranslateTransform(float dx, float dy) = 0;
    // Saves transform and clip, then narrows the clip (hard edges).
    virtual void SetClip(float x, float y, float width, float height) = 0;
    // Restores what the matching SetClip saved; nothing without one.
    virtual void ResetClip() = 0;
    // Finishes drawing into the target.
    virtual ~Graphics() = default;
};

using GraphicsPtr = std::shared_ptr<Graphics>;

// Transparent pixels; a side of 0 gives an image of that size that draws
// nothing; empty for a negative size, a side above 16384, or when the memory
// cannot be had (callers log "Error creating Bitmap.").
ImagePtr CreateBitmap(int width, int height, int unused);
// PNG or JPEG; anything else (or a missing file) gives a 0 x 0 image.
ImagePtr CreateImageFromFile(const std::string& path);
// Wraps the caller's pixels, rows `stride` bytes apart (the Cairo surface
// honours the caller's stride, so padded rows stay aligned); nothing is copied and
// the buffer must outlive the image and its Graphics. Empty for a stride below
// width x 4, a negative size or no pixels; a side of 0 gives an image that draws nothing.
ImagePtr CreateImageFromPixels(int width, int height, int stride, int unused, void* pixels);
// The Graphics does not keep the image: the caller keeps it alive while drawing.
GraphicsPtr CreateGraphics(const ImagePtr& image);
// Draws nowhere; every operation is accepted and ignored.
GraphicsPtr CreateGraphicsForTarget(int unused1, int unused2, int unused3);
GraphicsPathPtr CreateGraphicsPath();
// A width of 0 or less draws one-pixel hairlines.
PenPtr CreatePen(const Color& color, float width);
// Colours evenly spaced from start to end, repeating beyond them; GetColor is
// the first colour (all 0 for an empty list).
PenPtr CreateLinearGradientPen(const PointF& start, const PointF& end, const std::vector<Color>& colors,
                               float width);
BrushPtr CreateSolidBrush(const Color& color);
// End colours continue beyond the two points. Text drawn with it is black.
BrushPtr CreateLinearGradientBrush(const PointF& start, const PointF& end, const Color& first, const Color& second);
// Style bits: 1 bold, 2 italic, 4 underline (8 accepted, no effect). A name
// beginning "FILE://" in any case names a file of the engine's fonts folder;
// unknown families and files that do not load fall back to the default family.
FontPtr CreateFont(const std::string& name, float size, int style);
StringFormatPtr CreateStringFormat();
ImageAttributesPtr CreateImageAttributes(float opacity);

// The rounded outline of a rectangle: four quarter arcs and four edges, the
// corner radius capped at half the smaller side; closed unless asked not to be.
GraphicsPathPtr RoundedRectanglePath(float left, float top, float width, float height, float cornerRadius,
                                     bool closed = true);

// The pixels of an image made here (null for a 0 x 0 image), rows `stride`
// bytes apart. Valid while the image lives.
unsigned char* ImagePixels(const ImagePtr& image, int* stride);

// How many font files the process has read into its font-file cache.
int FontFileLoadCount();

}  // namespace Kinetrax
