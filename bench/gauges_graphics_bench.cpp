// One 1920 x 1080 gauge frame: Clear, 200 mixed primitives (lines, outlined
// and filled rectangles and ellipses, arcs, pies, rounded paths) with a new
// pen or brush each, as components make them, and 20 one-line texts at a
// point. Drawn through Kinetrax::Graphics, beside the same calls made on
// Cairo directly, and beside one Cairo OVER blend of a full 1080p image onto
// the frame (what compositing the finished overlay costs anyway). BM_Ratios
// alternates the three and reports graphics/cairo and graphics/blend.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "telemetry/gauges/graphics/graphics.h"

namespace {

// Draws one fixed list of shapes and labels by two routes, the Kinetrax drawing interface and bare
// Cairo calls, and times them beside a full-frame blend. Both routes read the shared scene() in
// the same order, shapes first and labels last, and each clears its frame before drawing. Whatever
// one route does for a kind of shape, the other has to mirror, or the ratios compare different
// work. Fonts and the overlay image are prepared before the timed loops, while surfaces, contexts,
// pens and brushes are made anew inside them.
constexpr int kW = 1920, kH = 1080;
// Both routes depend on this size: CreateFont takes it as it is, and CairoFont converts it to
// pixels.
constexpr float kTextPoints = 14;
const char* const kFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

enum class Kind { Line, Rect, FillRect, Ellipse, FillEllipse, Arc, Pie, RoundedPath };

// The meaning of the fields depends on kind. A Line takes w and h as the offset to its end point,
// Arc and Pie use w for both sides and ignore h, and RoundedPath takes three times width as its
// corner radius. The angles are in degrees and matter only to Arc and Pie.
struct Prim {
    Kind kind;
    float x, y, w, h, start, sweep, width;
    Kinetrax::Color color;
};

struct Label {
    std::string text;
    float x, y;
};

struct Scene {
    std::vector<Prim> prims;
    std::vector<Label> labels;
    Scene() {
        // The fixed seed gives the same scene in each run of a build, so timings of separate runs
        // can be compared.
        std::mt19937 random(7);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
        auto channel = [&](int lo) { return std::uniform_int_distribution<int>(lo, 255)(random); };
        for (int i = 0; i < 200; ++i) {
            Prim p;
            // Cycles through the eight kinds, 25 shapes of each. A new enumerator needs a larger
            // divisor here and a case in both drawing functions.
            p.kind = Kind(i % 8);
            // Keeps the boxes inside the frame: x reaches at most 1600 and w 300, so the right
            // edge stays within 1900 of 1920, and the bottom edge within 1060 of 1080.
            p.x = uniform(0, kW - 320);
            p.y = uniform(0, kH - 320);
            p.w = uniform(20, 300);
            p.h = uniform(20, 300);
            p.start = uniform(-180, 180);
            p.sweep = uniform(-300, 300);
            p.width = uniform(1, 8);
            // A braced list is evaluated from left to right, so the random draws keep a fixed
            // order. The first channel starts at 128, the others at 0.
            p.color = {channel(128), channel(0), channel(0), channel(0)};
            prims.push_back(p);
        }
        // Four columns 450 apart, each label 48 lower than the one before: i = 5 gives "Speed 35
        // km/h" at x = 510, y = 320.
        for (int i = 0; i < 20; ++i)
            labels.push_back({"Speed " + std::to_string(20 + i * 3) + " km/h", 60.0f + (i % 4) * 450, 80.0f + i * 48});
    }
};

const Scene& scene() {
    static const Scene s;
    return s;
}

struct Frame {
    std::vector<unsigned char> pixels = std::vector<unsigned char>(size_t(kW) * kH * 4);
    unsigned char* data() { return pixels.data(); }
};

// --- through the drawing interface ---------------------------------------

void drawThroughGraphics(Frame& frame, const Kinetrax::FontPtr& font, const Kinetrax::StringFormatPtr& format) {
    using namespace Kinetrax;
    // The image and graphics objects are made for each frame, so their cost is measured, just as
    // drawOnCairo makes its surface and context each time.
    ImagePtr target = CreateImageFromPixels(kW, kH, kW * 4, 0, frame.data());
    GraphicsPtr g = CreateGraphics(target);
    g->Clear(Color{0, 0, 0, 0});
    for (const Prim& p : scene().prims) {
        switch (p.kind) {
        case Kind::Line: g->DrawLine(CreatePen(p.color, p.width), p.x, p.y, p.x + p.w, p.y + p.h); break;
        case Kind::Rect: g->DrawRectangle(CreatePen(p.color, p.width), p.x, p.y, p.w, p.h); break;
        case Kind::FillRect: g->FillRectangle(CreateSolidBrush(p.color), p.x, p.y, p.w, p.h); break;
        case Kind::Ellipse: g->DrawEllipse(CreatePen(p.color, p.width), p.x, p.y, p.w, p.h); break;
        case Kind::FillEllipse: g->FillEllipse(CreateSolidBrush(p.color), p.x, p.y, p.w, p.h); break;
        case Kind::Arc: g->DrawArc(CreatePen(p.color, p.width), RectF{p.x, p.y, p.w, p.w}, p.start, p.sweep); break;
        case Kind::Pie: g->FillPie(CreateSolidBrush(p.color), p.x, p.y, p.w, p.w, p.start, p.sweep); break;
        case Kind::RoundedPath:
            g->FillPath(CreateSolidBrush(p.color), RoundedRectanglePath(p.x, p.y, p.w, p.h, p.width * 3));
            break;
        }
    }
    const BrushPtr white = CreateSolidBrush(Color{255, 255, 255, 255});
    for (const Label& l : scene().labels) g->DrawString(l.text, font, white, l.x, l.y, format);
}

// --- the same on Cairo ---------------------------------------------------

void cairoEllipticArc(cairo_t* cr, double x, double y, double w, double h, double start, double sweep) {
    const double a1 = start * M_PI / 180;
    double a2 = (start + sweep) * M_PI / 180;
    // A sweep of a full turn or more becomes exactly one turn in its own direction. The scene's
    // sweeps stay within 300 degrees either way, so only the ellipses, with 360, come here.
    if (std::fabs(sweep) >= 360) a2 = a1 + (sweep > 0 ? 2 * M_PI : -2 * M_PI);
    // The arc is a unit circle stretched to the box. Restoring the matrix before the caller
    // strokes keeps the line width even, since the pen would otherwise be stretched too; the path
    // itself is not part of the saved state and survives.
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    // cairo_arc adds full turns to an end angle that lies before the start, so a negative sweep
    // needs the other call. A start of 90 with a sweep of -60 runs backwards to 30 instead of
    // forwards through 300 degrees.
    if (a2 >= a1)
        cairo_arc(cr, 0, 0, 1, a1, a2);
    else
        cairo_arc_negative(cr, 0, 0, 1, a1, a2);
    cairo_restore(cr);
}

void cairoSource(cairo_t* cr, const Kinetrax::Color& c) {
    cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
}

void cairoStroke(cairo_t* cr, const Prim& p) {
    cairoSource(cr, p.color);
    cairo_set_line_width(cr, p.width);
    // Stroking also empties the path, as cairo_fill does in cairoFill, so the caller must have
    // built the whole shape by now.
    cairo_stroke(cr);
}

void cairoFill(cairo_t* cr, const Prim& p) {
    cairoSource(cr, p.color);
    cairo_fill(cr);
}

void drawOnCairo(Frame& frame, cairo_scaled_font_t* font) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(frame.data(), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    cairo_t* cr = cairo_create(surface);
    // These hold for all strokes of the frame. Butt caps and miter joins are Cairo's defaults, but
    // its miter limit is 10. With 4, the square corners of a rectangle stay pointed, as their
    // miter ratio is about 1.41.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr, 4);
    // SOURCE replaces the pixels, so painting transparent black clears the frame; under OVER the
    // same paint would leave the last frame's drawing. OVER must be back before the shapes.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, 0, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    for (const Prim& p : scene().prims) {
        // An arc is joined by a line to the current point if there is one, so each shape has to
        // start from an empty path.
        cairo_new_path(cr);
        switch (p.kind) {
        case Kind::Line:
            cairo_move_to(cr, p.x, p.y);
            cairo_line_to(cr, p.x + p.w, p.y + p.h);
            cairoStroke(cr, p);
            break;
        case Kind::Rect:
            cairo_rectangle(cr, p.x, p.y, p.w, p.h);
            cairoStroke(cr, p);
            break;
        case Kind::FillRect:
            cairo_rectangle(cr, p.x, p.y, p.w, p.h);
            cairoFill(cr, p);
            break;
        case Kind::Ellipse:
            cairoEllipticArc(cr, p.x, p.y, p.w, p.h, 0, 360);
            // Closing gives the outline a join at the seam instead of two butt ends that meet.
            cairo_close_path(cr);
            cairoStroke(cr, p);
            break;
        case Kind::FillEllipse:
            cairoEllipticArc(cr, p.x, p.y, p.w, p.h, 0, 360);
            cairoFill(cr, p);
            break;
        case Kind::Arc:
            cairoEllipticArc(cr, p.x, p.y, p.w, p.w, p.start, p.sweep);
            cairoStroke(cr, p);
            break;
        case Kind::Pie:
            // Starting at the centre makes the arc call add the first straight edge, and closing
            // the path adds the second.
            cairo_move_to(cr, p.x + p.w / 2, p.y + p.w / 2);
            cairoEllipticArc(cr, p.x, p.y, p.w, p.w, p.start, p.sweep);
            cairo_close_path(cr);
            cairoFill(cr, p);
            break;
        case Kind::RoundedPath: {
            // The radius is capped at half the shorter side so that the corners cannot overlap:
            // width 8 and a shorter side of 20 give min(24, 10) = 10. The four quarter arcs go
            // clockwise from the top left; Cairo joins each to the next with a straight side, and
            // closing adds the left one.
            const double r = std::min(double(p.width) * 3, std::min(p.w, p.h) / 2.0), d = 2 * r;
            cairoEllipticArc(cr, p.x, p.y, d, d, 180, 90);
            cairoEllipticArc(cr, p.x + p.w - d, p.y, d, d, 270, 90);
            cairoEllipticArc(cr, p.x + p.w - d, p.y + p.h - d, d, d, 0, 90);
            cairoEllipticArc(cr, p.x, p.y + p.h - d, d, d, 90, 90);
            cairo_close_path(cr);
            cairoFill(cr, p);
            break;
        }
        }
    }
    cairo_set_scaled_font(cr, font);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    for (const Label& l : scene().labels) {
        cairo_text_extents_t e;
        cairo_scaled_font_text_extents(font, l.text.c_str(), &e);
        // Puts the baseline half the ink height below l.y, the counterpart of the Center line
        // alignment in centredFormat(). The extents are measured for each label in each frame, so
        // they count towards the time.
        cairo_move_to(cr, l.x, l.y + e.height / 2);
        cairo_show_text(cr, l.text.c_str());
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

struct CairoFont {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    cairo_font_face_t* cairoFace = nullptr;
    cairo_scaled_font_t* scaled = nullptr;
    CairoFont() {
        // On failure the constructor returns with scaled still null, which the benchmarks test,
        // and the destructor frees only what was made.
        if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0) return;
        cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
        cairo_matrix_t fontMatrix, ctm;
        // Points to pixels at 96 pixels to 72 points: 14 becomes about 18.67.
        const double px = kTextPoints * 1.3333334;
        cairo_matrix_init_scale(&fontMatrix, px, px);
        cairo_matrix_init_identity(&ctm);
        cairo_font_options_t* options = cairo_font_options_create();
        // Without hinting, glyph shapes and advances are not rounded to whole pixels. The scaled
        // font keeps its own copy of the options, so they can be destroyed right after.
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
        scaled = cairo_scaled_font_create(cairoFace, &fontMatrix, &ctm, options);
        cairo_font_options_destroy(options);
    }
    // Releases in reverse order of creation: the Cairo fonts use the FreeType face without owning
    // it, and the face belongs to the library.
    ~CairoFont() {
        if (scaled) cairo_scaled_font_destroy(scaled);
        if (cairoFace) cairo_font_face_destroy(cairoFace);
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

// --- the blend floor -----------------------------------------------------

struct Blend {
    Frame overlay;
    cairo_surface_t* source = nullptr;
    Blend() {
        // A half-covered overlay: translucent colour on the left half.
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW / 2; ++x) {
                // The colour bytes are premultiplied, so none may exceed the 160 of the alpha
                // byte. The right half keeps the zeros of a new Frame.
                unsigned char* px = &overlay.pixels[(size_t(y) * kW + x) * 4];
                px[0] = 40, px[1] = 80, px[2] = 120, px[3] = 160;
            }
        source = cairo_image_surface_create_for_data(overlay.data(), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
    }
    // The surface refers to the overlay's pixels in place; a destructor body runs before the
    // members are destroyed, so the surface goes first.
    ~Blend() { cairo_surface_destroy(source); }
    // A new context blends with OVER by default, so no operator is set. The frame is not cleared
    // between calls, and each blend lands on the last result.
    void onto(Frame& frame) {
        cairo_surface_t* target = cairo_image_surface_create_for_data(frame.data(), CAIRO_FORMAT_ARGB32, kW, kH, kW * 4);
        cairo_t* cr = cairo_create(target);
        cairo_set_source_surface(cr, source, 0, 0);
        cairo_paint(cr);
        cairo_destroy(cr);
        cairo_surface_flush(target);
        cairo_surface_destroy(target);
    }
};

Kinetrax::StringFormatPtr centredFormat() {
    Kinetrax::StringFormatPtr f = Kinetrax::CreateStringFormat();
    f->SetAlignment(Kinetrax::Near);
    f->SetLineAlignment(Kinetrax::Center);
    return f;
}

void BM_FrameThroughGraphics(benchmark::State& state) {
    Frame frame;
    const Kinetrax::FontPtr font = Kinetrax::CreateFont("DejaVu Sans", kTextPoints, 0);
    const Kinetrax::StringFormatPtr format = centredFormat();
    for (auto _ : state) {
        drawThroughGraphics(frame, font, format);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_FrameThroughGraphics)->Unit(benchmark::kMillisecond);

void BM_FrameOnCairo(benchmark::State& state) {
    Frame frame;
    CairoFont font;
    if (!font.scaled) {
        state.SkipWithError("font missing");
        return;
    }
    for (auto _ : state) {
        drawOnCairo(frame, font.scaled);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_FrameOnCairo)->Unit(benchmark::kMillisecond);

void BM_FullFrameBlend(benchmark::State& state) {
    Frame frame;
    Blend blend;
    for (auto _ : state) {
        blend.onto(frame);
        benchmark::DoNotOptimize(frame.pixels.data());
    }
}
BENCHMARK(BM_FullFrameBlend)->Unit(benchmark::kMillisecond);

// The three in turn, so that drift of the machine touches all alike.
void BM_Ratios(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    Frame frame;
    CairoFont cairoFont;
    Blend blend;
    const Kinetrax::FontPtr font = Kinetrax::CreateFont("DejaVu Sans", kTextPoints, 0);
    const Kinetrax::StringFormatPtr format = centredFormat();
    if (!cairoFont.scaled) {
        state.SkipWithError("font missing");
        return;
    }
    double graphics = 0, cairo = 0, blended = 0;
    for (auto _ : state) {
        // Neighbouring steps share a time stamp, so no time between them is lost. The benchmark's
        // own reported time covers all three steps together.
        const auto t0 = Clock::now();
        drawThroughGraphics(frame, font, format);
        const auto t1 = Clock::now();
        drawOnCairo(frame, cairoFont.scaled);
        const auto t2 = Clock::now();
        blend.onto(frame);
        const auto t3 = Clock::now();
        graphics += std::chrono::duration<double>(t1 - t0).count();
        cairo += std::chrono::duration<double>(t2 - t1).count();
        blended += std::chrono::duration<double>(t3 - t2).count();
        benchmark::DoNotOptimize(frame.pixels.data());
    }
    // This is a ratio of the summed times, not a mean of per-frame ratios, so slow frames weigh
    // more: 30 ms against 20 ms in total gives 1.5. The test avoids dividing by zero.
    state.counters["graphics/cairo"] = cairo > 0 ? graphics / cairo : 0;
    state.counters["graphics/blend"] = blended > 0 ? graphics / blended : 0;
}
BENCHMARK(BM_Ratios)->Unit(benchmark::kMillisecond);

}  // namespace
