/*
 * Draws gauge shapes and images onto 32-bit Cairo surfaces, and makes the pens, brushes, paths and
 * bitmaps those draws take. The factories return shared pointers to interface types; the draws
 * cast them back to the Cairo classes and do nothing when a cast or a number check fails. A shape
 * draw clears the context's path, builds its own and ends in stroke or fill, which use the path
 * up. Path objects only record steps and replay them into the context at draw time. Transform and
 * clip live in the context and last from call to call, so each SetClip needs its ResetClip.
 */
#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "cairo_detail.h"

// Cairo keeps a context that met a non-invertible matrix or a non-finite
// number in an error state and drops every later draw, so every operation
// checks its numbers before it reaches Cairo.

namespace Kinetrax {
namespace cairo_detail {

namespace {

// Sizes come from gauge files (outside input) and every component makes its
// bitmap on each configuration: without a cap one line of a file could have
// the engine zero gigabytes per component (Cairo itself stops at 32767).
constexpr int kMaxBitmapSide = 16384;

// Fills the deleter slot for images over a caller's pixels: the pointer stored with it is null, so
// nothing of the caller's is ever freed.
void noFree(void*) {}

void setSourceColor(cairo_t* cr, const Color& c) {
    cairo_set_source_rgba(cr, channel(c.R), channel(c.G), channel(c.B), channel(c.A));
}

void addStopColor(cairo_pattern_t* p, double offset, const Color& c) {
    cairo_pattern_add_color_stop_rgba(p, offset, channel(c.R), channel(c.G), channel(c.B), channel(c.A));
}

// Strict on size because the sides become scale factors: a side of 0 would give a matrix that
// cannot be inverted.
bool validBox(float x, float y, float w, float h) { return finite(x, y, w, h) && w > 0 && h > 0; }

}  // namespace

namespace {

PatternPtr solidPattern(const Color& c) {
    return PatternPtr(cairo_pattern_create_rgba(channel(c.R), channel(c.G), channel(c.B), channel(c.A)));
}

// An empty list or a point that is not a number gives no pattern.
PatternPtr penGradient(const PointF& start, const PointF& end, const std::vector<Color>& colors) {
    // A null pattern is a legal result: the pen is still made, and stroke drops the path instead
    // of painting.
    if (colors.empty() || !finite(start.X, start.Y, end.X, end.Y)) return nullptr;
    PatternPtr p(cairo_pattern_create_linear(start.X, start.Y, end.X, end.Y));
    // With a single colour the formula below would divide 0 by 0, so that colour is put at both
    // ends.
    if (colors.size() == 1) {
        addStopColor(p.get(), 0, colors[0]);
        addStopColor(p.get(), 1, colors[0]);
    } else {
        // Stops are spread evenly: three colours get the offsets 0/2, 1/2 and 2/2, that is 0, 0.5
        // and 1.
        for (size_t i = 0; i < colors.size(); ++i) addStopColor(p.get(), double(i) / (colors.size() - 1), colors[i]);
    }
    // Past its end points the ramp starts over, while the brush gradient holds its end colours.
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_REPEAT);
    return p;
}

PatternPtr brushGradient(const PointF& start, const PointF& end, const Color& first, const Color& second) {
    if (!finite(start.X, start.Y, end.X, end.Y)) return nullptr;
    PatternPtr p(cairo_pattern_create_linear(start.X, start.Y, end.X, end.Y));
    addStopColor(p.get(), 0, first);
    addStopColor(p.get(), 1, second);
    cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
    return p;
}

// Text is painted from a brush's plain colour and not from its pattern, so text drawn with a
// gradient brush comes out in this colour.
const Color kOpaqueBlack{255, 0, 0, 0};

}  // namespace

PenCairo::PenCairo(const Color& color, float width) : PenCairo(color, width, solidPattern(color)) {}

// An empty colour list must not reach front(), so the base gets a default Color; the pattern is
// null then and the pen draws nothing.
LinearGradientPenCairo::LinearGradientPenCairo(const PointF& start, const PointF& end,
                                               const std::vector<Color>& colors, float width)
    : PenCairo(colors.empty() ? Color{} : colors.front(), width, penGradient(start, end, colors)) {}

SolidBrushCairo::SolidBrushCairo(const Color& color) : BrushCairo(solidPattern(color), color) {}

LinearGradientBrushCairo::LinearGradientBrushCairo(const PointF& start, const PointF& end, const Color& first,
                                                   const Color& second)
    : BrushCairo(brushGradient(start, end, first, second), kOpaqueBlack) {}

ImageCairo::ImageCairo(SurfacePtr surface, std::unique_ptr<unsigned char, void (*)(void*)> owned)
    : m_owned(std::move(owned)), m_surface(std::move(surface)) {
    // A null surface is allowed: failed file decodes pass one, and the draws test surface() before
    // use.
    if (m_surface) {
        m_width = cairo_image_surface_get_width(m_surface.get());
        m_height = cairo_image_surface_get_height(m_surface.get());
    }
}

// Angles are in degrees from the positive x axis and grow clockwise on screen, as y points down. A
// box of 0, 0, 40, 20 with start 0 and sweep 90 runs from (40, 10) to (20, 20).
void addEllipticArc(cairo_t* cr, double x, double y, double w, double h, double start, double sweep) {
    const double rx = w / 2, ry = h / 2, cx = x + rx, cy = y + ry;
    const double a1 = start * kDegrees;
    double a2 = (start + sweep) * kDegrees;
    // A sweep beyond one turn is cut to one turn in its own direction, 450 to 360 and -450 to
    // -360; otherwise part of the outline would be gone over again.
    if (std::fabs(sweep) >= 360) a2 = a1 + (sweep > 0 ? 2 * M_PI : -2 * M_PI);
    // This exit must come before the scale. Only recorded paths get here with a flat box, for
    // example a rounded rectangle with corner radius 0, whose arcs become plain corner points.
    if (rx <= 0 || ry <= 0) {
        // A flat box is a point or a segment: its arc collapses onto the start.
        const double px = cx + rx * std::cos(a1), py = cy + ry * std::sin(a1);
        if (cairo_has_current_point(cr))
            cairo_line_to(cr, px, py);
        else
            cairo_move_to(cr, px, py);
        return;
    }
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    // cairo_arc raises its end angle by full turns until it is not below the start, so a sweep of
    // -90 given to it would draw the other 270 degrees.
    if (a2 >= a1)
        cairo_arc(cr, 0, 0, 1, a1, a2);
    else
        cairo_arc_negative(cr, 0, 0, 1, a1, a2);
    // The path keeps points that are already transformed, so the arc stays in place while a later
    // stroke is not stretched by the ellipse's scale.
    cairo_restore(cr);
}

// Records two steps. The first is a Move only while no figure has begun; later it is a Line, which
// joins this piece to the one before. A number that is not finite drops this piece and leaves the
// rest of the path.
void GraphicsPathCairo::AddLine(float x1, float y1, float x2, float y2) {
    if (!finite(x1, y1, x2, y2)) return;
    m_steps.push_back({m_noFigure ? Op::Move : Op::Line, {x1, y1}});
    m_noFigure = false;
    m_steps.push_back({Op::Line, {x2, y2}});
}

// Sides of 0 are let through, unlike in DrawArc, because rounded rectangles without a radius need
// their flat arcs. The values are stored in the order in which replay reads them.
void GraphicsPathCairo::AddArc(float x, float y, float width, float height, float startAngle, float sweepAngle) {
    if (!finite(x, y, width, height, startAngle, sweepAngle) || width < 0 || height < 0) return;
    m_noFigure = false;
    m_steps.push_back({Op::Arc, {x, y, width, height, startAngle, sweepAngle}});
}

void GraphicsPathCairo::CloseFigure() { m_steps.push_back({Op::Close, {}}); }

// Neither clears the path first nor paints afterwards; the callers do both. The steps go through
// the transform in force now, so one recorded path can be drawn at several places.
void GraphicsPathCairo::replay(cairo_t* cr) const {
    for (const Step& s : m_steps) {
        switch (s.op) {
        case Op::Move: cairo_move_to(cr, s.v[0], s.v[1]); break;
        case Op::Line: cairo_line_to(cr, s.v[0], s.v[1]); break;
        // An arc of no sweep still joins the current point to its start.
        case Op::Arc: addEllipticArc(cr, s.v[0], s.v[1], s.v[2], s.v[3], s.v[4], s.v[5]); break;
        case Op::Close: cairo_close_path(cr); break;
        }
    }
}

// With a null target m_cr stays null and the draws return at once, while measuring text still
// works because it needs only the font.
GraphicsCairo::GraphicsCairo(cairo_surface_t* target) {
    if (!target) return;
    m_cr.reset(cairo_create(target));
    cairo_set_line_cap(m_cr.get(), CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(m_cr.get(), CAIRO_LINE_JOIN_MITER);
    // Corners sharper than about 29 degrees, where the spike would pass four line widths, are cut
    // off flat.
    cairo_set_miter_limit(m_cr.get(), 4);
    cairo_set_fill_rule(m_cr.get(), CAIRO_FILL_RULE_WINDING);
}

GraphicsCairo::~GraphicsCairo() {
    if (m_cr) cairo_surface_flush(cairo_get_target(m_cr.get()));
}

// Last step of the pen draws: m_cr must be set and the path built. The path is gone on return,
// whether or not it was painted.
void GraphicsCairo::stroke(const PenPtr& pen) {
    auto* p = dynamic_cast<const PenCairo*>(pen.get());
    if (!p || !p->pattern()) {
        cairo_new_path(m_cr.get());
        return;
    }
    // Must precede the identity matrix below: Cairo ties a pattern to the user space in force when
    // it becomes the source, so a gradient keeps its place even on a hairline.
    cairo_set_source(m_cr.get(), p->pattern());
    if (p->GetWidth() > 0 && std::isfinite(p->GetWidth())) {
        cairo_set_line_width(m_cr.get(), p->GetWidth());
        cairo_stroke(m_cr.get());
        return;
    }
    // Hairline: one device pixel whatever the transform.
    cairo_save(m_cr.get());
    // The path is held in device coordinates already, so the change affects the line width and not
    // the shape.
    cairo_identity_matrix(m_cr.get());
    cairo_set_line_width(m_cr.get(), 1);
    cairo_stroke(m_cr.get());
    cairo_restore(m_cr.get());
}

// Same contract as stroke. A gradient's points are taken in the transform in force now, so they
// move with TranslateTransform.
void GraphicsCairo::fill(const BrushPtr& brush) {
    auto* b = dynamic_cast<const BrushCairo*>(brush.get());
    if (!b || !b->pattern()) {
        cairo_new_path(m_cr.get());
        return;
    }
    cairo_set_source(m_cr.get(), b->pattern());
    cairo_fill(m_cr.get());
}

void GraphicsCairo::DrawArc(const PenPtr& pen, const RectF& box, float startAngle, float sweepAngle) {
    if (!m_cr || !validBox(box.X, box.Y, box.Width, box.Height) || !finite(startAngle, sweepAngle) ||
        sweepAngle == 0)
        return;
    cairo_new_path(m_cr.get());
    addEllipticArc(m_cr.get(), box.X, box.Y, box.Width, box.Height, startAngle, sweepAngle);
    // Closing a full turn gives the seam a join in place of two butt ends; a partial arc stays
    // open.
    if (std::fabs(sweepAngle) >= 360) cairo_close_path(m_cr.get());
    stroke(pen);
}

void GraphicsCairo::DrawLine(const PenPtr& pen, float x1, float y1, float x2, float y2) {
    if (!m_cr || !finite(x1, y1, x2, y2)) return;
    cairo_new_path(m_cr.get());
    cairo_move_to(m_cr.get(), x1, y1);
    cairo_line_to(m_cr.get(), x2, y2);
    stroke(pen);
}

void GraphicsCairo::DrawPath(const PenPtr& pen, const GraphicsPathPtr& path) {
    auto* p = dynamic_cast<const GraphicsPathCairo*>(path.get());
    if (!m_cr || !p) return;
    cairo_new_path(m_cr.get());
    p->replay(m_cr.get());
    stroke(pen);
}

// Each segment is a stroke of its own, so a bad point loses only the segments that touch it. An
// empty list or a single point draws nothing.
void GraphicsCairo::DrawLines(const PenPtr& pen, const std::vector<PointF>& points) {
    for (size_t i = 1; i < points.size(); ++i)
        DrawLine(pen, points[i - 1].X, points[i - 1].Y, points[i].X, points[i].Y);
}

void GraphicsCairo::DrawLines(const PenPtr& pen, const std::vector<IntPoint>& points) {
    for (size_t i = 1; i < points.size(); ++i)
        DrawLine(pen, float(points[i - 1].X), float(points[i - 1].Y), float(points[i].X), float(points[i].Y));
}

void GraphicsCairo::paintImage(const ImageCairo& image, const ImageAttributesPtr& attributes) {
    auto* a = dynamic_cast<const ImageAttributesCairo*>(attributes.get());
    if (a && a->opacity() != 1.0f) {
        // Opacity is held to 0 to 1 and rounded to whole steps of 255: 0.5 gives 127.5, which
        // rounds to 128, so the alpha is 128/255.
        const double opacity = std::clamp(double(a->opacity()), 0.0, 1.0);
        cairo_paint_with_alpha(m_cr.get(), std::round(opacity * 255) / 255);
    } else {
        cairo_paint(m_cr.get());
    }
}

void GraphicsCairo::DrawImage(const ImagePtr& image, float x, float y, float width, float height,
                              const ImageAttributesPtr& attributes) {
    auto* img = dynamic_cast<const ImageCairo*>(image.get());
    if (!m_cr || !img || !img->surface() || !validBox(x, y, width, height)) return;
    // At its natural size the image needs no scaling, so the overload without a size draws it.
    if (width == float(img->GetWidth()) && height == float(img->GetHeight())) {
        DrawImage(image, x, y, attributes);
        return;
    }
    cairo_save(m_cr.get());
    cairo_translate(m_cr.get(), x, y);
    cairo_scale(m_cr.get(), double(width) / img->GetWidth(), double(height) / img->GetHeight());
    cairo_set_source_surface(m_cr.get(), img->surface(), 0, 0);
    // Setting the surface made a new pattern, so filter and extend have to be set after it, on the
    // context's current source.
    cairo_pattern_set_filter(cairo_get_source(m_cr.get()), CAIRO_FILTER_BEST);
    // Edge pixels are repeated outward, so the filter does not blend the border with transparency.
    // The source has no end then, which is why the clip below is needed.
    cairo_pattern_set_extend(cairo_get_source(m_cr.get()), CAIRO_EXTEND_PAD);
    cairo_rectangle(m_cr.get(), 0, 0, img->GetWidth(), img->GetHeight());
    cairo_clip(m_cr.get());
    paintImage(*img, attributes);
    cairo_restore(m_cr.get());
}

void GraphicsCairo::DrawImage(const ImagePtr& image, float x, float y, const ImageAttributesPtr& attributes) {
    auto* img = dynamic_cast<const ImageCairo*>(image.get());
    if (!m_cr || !img || !img->surface() || !finite(x, y)) return;
    auto* a = dynamic_cast<const ImageAttributesCairo*>(attributes.get());
    // DrawImageRotated calls setHighQuality on translucent attributes it is given, so an
    // attributes object shared between draws can change the filter chosen here.
    const bool filtered = a && a->opacity() != 1.0f && a->highQuality();
    cairo_save(m_cr.get());
    cairo_set_source_surface(m_cr.get(), img->surface(), x, y);
    // Nearest copies pixels unblended, so a fractional position does not blur the image.
    cairo_pattern_set_filter(cairo_get_source(m_cr.get()), filtered ? CAIRO_FILTER_BEST : CAIRO_FILTER_NEAREST);
    paintImage(*img, attributes);
    cairo_restore(m_cr.get());
}

void GraphicsCairo::DrawImageRotated(const ImagePtr& image, float x, float y, float pivotX, float pivotY,
                                     float angle, const ImageAttributesPtr& attributes) {
    auto* img = dynamic_cast<const ImageCairo*>(image.get());
    if (!m_cr || !img || !img->surface() || !finite(x, y, pivotX, pivotY, angle)) return;
    if (auto* a = dynamic_cast<const ImageAttributesCairo*>(attributes.get()); a && a->opacity() != 1.0f)
        a->setHighQuality();
    cairo_save(m_cr.get());
    // Read the transforms from the last to the first: take off the pivot, turn, move to x, y. With
    // x, y 100, 100, pivot 10, 50 and angle 90, image point (10, 0) goes to (0, -50), (50, 0) and
    // then (150, 100).
    cairo_translate(m_cr.get(), x, y);
    cairo_rotate(m_cr.get(), angle * kDegrees);
    cairo_translate(m_cr.get(), -pivotX, -pivotY);
    cairo_set_source_surface(m_cr.get(), img->surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(m_cr.get()), CAIRO_FILTER_BEST);
    cairo_rectangle(m_cr.get(), 0, 0, img->GetWidth(), img->GetHeight());
    cairo_clip(m_cr.get());
    paintImage(*img, attributes);
    cairo_restore(m_cr.get());
}

// A side of 0 is stroked as a line and a negative one extends the other way; FillRectangle refuses
// both.
void GraphicsCairo::DrawRectangle(const PenPtr& pen, float x, float y, float width, float height) {
    if (!m_cr || !finite(x, y, width, height)) return;
    cairo_new_path(m_cr.get());
    cairo_rectangle(m_cr.get(), x, y, width, height);
    stroke(pen);
}

void GraphicsCairo::FillRectangle(const BrushPtr& brush, float x, float y, float width, float height) {
    if (!m_cr || !validBox(x, y, width, height)) return;
    cairo_new_path(m_cr.get());
    cairo_rectangle(m_cr.get(), x, y, width, height);
    fill(brush);
}

void GraphicsCairo::DrawEllipse(const PenPtr& pen, float x, float y, float width, float height) {
    DrawArc(pen, RectF{x, y, width, height}, 0, 360);
}

void GraphicsCairo::FillEllipse(const BrushPtr& brush, float x, float y, float width, float height) {
    FillPie(brush, x, y, width, height, 0, 360);
}

void GraphicsCairo::FillEllipse(const BrushPtr& brush, const RectF& box) {
    FillPie(brush, box.X, box.Y, box.Width, box.Height, 0, 360);
}

void GraphicsCairo::FillPath(const BrushPtr& brush, const GraphicsPathPtr& path) {
    auto* p = dynamic_cast<const GraphicsPathCairo*>(path.get());
    if (!m_cr || !p) return;
    cairo_new_path(m_cr.get());
    p->replay(m_cr.get());
    fill(brush);
}

void GraphicsCairo::FillPie(const BrushPtr& brush, float x, float y, float width, float height, float startAngle,
                            float sweepAngle) {
    if (!m_cr || !validBox(x, y, width, height) || !finite(startAngle, sweepAngle) || sweepAngle == 0) return;
    cairo_new_path(m_cr.get());
    // A wedge starts at the centre, and closing the figure leads back there. A full turn leaves
    // the centre out and so gives a plain ellipse.
    if (std::fabs(sweepAngle) < 360) cairo_move_to(m_cr.get(), x + width / 2.0, y + height / 2.0);
    addEllipticArc(m_cr.get(), x, y, width, height, startAngle, sweepAngle);
    cairo_close_path(m_cr.get());
    fill(brush);
}

void GraphicsCairo::Clear(const Color& color) {
    if (!m_cr) return;
    cairo_save(m_cr.get());
    // Replaces the pixels, alpha included. The default operator would blend, and clearing to a
    // fully transparent colour would change nothing.
    cairo_set_operator(m_cr.get(), CAIRO_OPERATOR_SOURCE);
    setSourceColor(m_cr.get(), color);
    cairo_paint(m_cr.get());
    cairo_restore(m_cr.get());
}

void GraphicsCairo::TranslateTransform(float dx, float dy) {
    if (!m_cr || !finite(dx, dy)) return;
    cairo_translate(m_cr.get(), dx, dy);
}

// Cairo can only narrow a clip, so nested calls leave the overlap of both. The save is what
// ResetClip undoes, and it brings back the earlier transform along with the clip.
void GraphicsCairo::SetClip(float x, float y, float width, float height) {
    if (!m_cr) return;
    cairo_save(m_cr.get());
    ++m_clipDepth;
    cairo_new_path(m_cr.get());
    // With numbers that are not finite the path stays empty, and an empty clip path lets nothing
    // through; negative sides become 0 and end the same way.
    if (finite(x, y, width, height))
        cairo_rectangle(m_cr.get(), x, y, std::max(width, 0.0f), std::max(height, 0.0f));
    // Each pixel is wholly inside or outside the clip, with no half-covered edge. Smoothing is put
    // back at once for the shapes drawn inside.
    cairo_set_antialias(m_cr.get(), CAIRO_ANTIALIAS_NONE);
    cairo_clip(m_cr.get());
    cairo_set_antialias(m_cr.get(), CAIRO_ANTIALIAS_DEFAULT);
}

void GraphicsCairo::ResetClip() {
    // Surplus calls are ignored, since a cairo_restore without its save puts the context in an
    // error state.
    if (!m_cr || m_clipDepth == 0) return;
    cairo_restore(m_cr.get());
    --m_clipDepth;
}

}  // namespace cairo_detail

using namespace cairo_detail;

ImagePtr CreateBitmap(int width, int height, int) {
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return nullptr;
    if (width == 0 || height == 0) return std::make_shared<ImageCairo>(width, height);
    // Four bytes a pixel: 100 pixels take 400 bytes. The largest bitmap is 65536 * 16384 bytes, or
    // 1 GiB.
    const size_t stride = size_t(width) * 4;
    if (stride > std::numeric_limits<size_t>::max() / size_t(height)) return nullptr;
    unsigned char* data = static_cast<unsigned char*>(std::calloc(stride * size_t(height), 1));
    if (!data) return nullptr;
    // Owned at once, so the return on a bad surface frees the buffer. The surface is declared
    // later and therefore goes first, before the memory it points into.
    std::unique_ptr<unsigned char, void (*)(void*)> owned(data, &std::free);
    SurfacePtr surface(cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, width, height, int(stride)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return std::make_shared<ImageCairo>(std::move(surface), std::move(owned));
}

// Wraps the caller's buffer without a copy, so the pixels must stay valid as long as the image is
// used.
ImagePtr CreateImageFromPixels(int width, int height, int stride, int, void* pixels) {
    // Compared in 64 bits, as width * 4 overflows an int from 536870912 upwards. A stride longer
    // than the row is fine.
    if (!pixels || width < 0 || height < 0 || stride < 0 || int64_t(stride) < int64_t(width) * 4) return nullptr;
    // Cairo wraps no buffer of a side 0: as a made bitmap, the image has the size and draws nothing.
    if (width == 0 || height == 0) return std::make_shared<ImageCairo>(width, height);
    SurfacePtr surface(cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels),
                                                           CAIRO_FORMAT_ARGB32, width, height, stride));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
    return std::make_shared<ImageCairo>(std::move(surface),
                                        std::unique_ptr<unsigned char, void (*)(void*)>(nullptr, &noFree));
}

// The context keeps the surface alive but not the pixel buffer under it, so the image must outlive
// the graphics. A null image gives a graphics object that draws nothing.
GraphicsPtr CreateGraphics(const ImagePtr& image) {
    auto* img = dynamic_cast<const ImageCairo*>(image.get());
    return std::make_shared<GraphicsCairo>(img ? img->surface() : nullptr);
}

GraphicsPtr CreateGraphicsForTarget(int, int, int) { return std::make_shared<GraphicsCairo>(nullptr); }

GraphicsPathPtr CreateGraphicsPath() { return std::make_shared<GraphicsPathCairo>(); }

PenPtr CreatePen(const Color& color, float width) { return std::make_shared<PenCairo>(color, width); }

PenPtr CreateLinearGradientPen(const PointF& start, const PointF& end, const std::vector<Color>& colors,
                               float width) {
    return std::make_shared<LinearGradientPenCairo>(start, end, colors, width);
}

BrushPtr CreateSolidBrush(const Color& color) { return std::make_shared<SolidBrushCairo>(color); }

BrushPtr CreateLinearGradientBrush(const PointF& start, const PointF& end, const Color& first, const Color& second) {
    return std::make_shared<LinearGradientBrushCairo>(start, end, first, second);
}

ImageAttributesPtr CreateImageAttributes(float opacity) { return std::make_shared<ImageAttributesCairo>(opacity); }

GraphicsPathPtr RoundedRectanglePath(float left, float top, float w, float h, float cornerRadius, bool closed) {
    // Half the shorter side is the limit, so corners never overlap: 100 by 20 with radius 15 gives
    // r 10 and d 20, and the short ends become half circles.
    const float r = std::min(std::min(w / 2, h / 2), cornerRadius), d = 2 * r;
    GraphicsPathPtr path = CreateGraphicsPath();
    path->AddArc(left, top, d, d, 180, 90);
    path->AddLine(left + r, top, left + w - r, top);
    path->AddArc(left + w - d, top, d, d, 270, 90);
    path->AddLine(left + w, top + r, left + w, top + h - r);
    path->AddArc(left + w - d, top + h - d, d, d, 0, 90);
    path->AddLine(left + r, top + h, left + w - r, top + h);
    path->AddArc(left, top + h - d, d, d, 90, 90);
    path->AddLine(left, top + r, left, top + h - r);
    if (closed) path->CloseFigure();
    return path;
}

// The pointer belongs to the image and is valid only while the image lives. On a null result the
// stride is left unwritten.
unsigned char* ImagePixels(const ImagePtr& image, int* stride) {
    auto* img = dynamic_cast<const ImageCairo*>(image.get());
    if (!img || !img->surface()) return nullptr;
    // Drawing that Cairo still holds back has to reach memory before the caller reads it.
    cairo_surface_flush(img->surface());
    if (stride) *stride = cairo_image_surface_get_stride(img->surface());
    return cairo_image_surface_get_data(img->surface());
}

StringFormatPtr CreateStringFormat() { return std::make_shared<StringFormatCairo>(); }

}  // namespace Kinetrax
