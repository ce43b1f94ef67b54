/*
 * Finds fonts, measures strings and draws text with Cairo, FreeType and Fontconfig. CreateFont
 * turns a name, a point size and style bits into a scaled font, falling back to a default family,
 * and the string methods measure and draw with that same font, so layout and output agree. Text is
 * turned into valid UTF-8 before Cairo sees it. Faces are kept in one cache for the process, used
 * under its mutex, and callers get references of their own.
 */
#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <boost/filesystem.hpp>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "cairo_detail.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/path.h"
#include "telemetry/data/string_helper.h"

namespace Kinetrax {
namespace cairo_detail {

namespace {

// A 12 point font comes out at 16 pixels per em.
constexpr float kPixelsPerPoint = 1.3333334f;
constexpr char kDefaultFamily[] = "sans-serif";

struct FaceDeleter {
    void operator()(cairo_font_face_t* f) const { cairo_font_face_destroy(f); }
};
using FacePtr = std::unique_ptr<cairo_font_face_t, FaceDeleter>;

// Font files and synthesised faces live for the whole process: cairo faces
// keep their FreeType face, which must outlive every scaled font made from it.
struct FontFile {
    // FreeType reads from these bytes without copying them, so they must not move or change while
    // a face is open. Map entries keep their address when others are added.
    std::string bytes;
    // Indexed by style & 3: 0 plain, 1 bold, 2 italic, 3 both. Each slot is filled on first use.
    FacePtr styled[4];
};

struct FontCache {
    std::mutex mutex;
    FT_Library library = nullptr;
    std::map<std::string, FontFile> files;
    std::map<std::string, FacePtr> synthesised;
    int fileLoads = 0;
};

FontCache& fontCache() {
    static FontCache cache;
    return cache;
}

// Only the address counts: Cairo tells user data apart by it.
const cairo_user_data_key_t kFtFaceKey{};

void doneFtFace(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

// A cairo face of its own over a FreeType face, so that synthesis set on it
// touches no other face. Call with the cache locked.
FacePtr faceOverFt(FT_Face ft, int synth) {
    FacePtr face(cairo_ft_font_face_create_for_ft_face(ft, 0));
    // Takes over ft in both cases: Cairo closes it when the last reference to the cairo face goes,
    // or it is closed here on failure. Callers must not close it themselves.
    if (cairo_font_face_set_user_data(face.get(), &kFtFaceKey, ft, &doneFtFace) != CAIRO_STATUS_SUCCESS) {
        FT_Done_Face(ft);
        return nullptr;
    }
    if (synth) cairo_ft_font_face_set_synthesize(face.get(), unsigned(synth));
    return face;
}

// A look the file already has is not added again, so a bold file asked for bold is not thickened.
int synthFor(FT_Face ft, int lookStyle) {
    int synth = 0;
    if ((lookStyle & 1) && !(ft->style_flags & FT_STYLE_FLAG_BOLD)) synth |= CAIRO_FT_SYNTHESIZE_BOLD;
    if ((lookStyle & 2) && !(ft->style_flags & FT_STYLE_FLAG_ITALIC)) synth |= CAIRO_FT_SYNTHESIZE_OBLIQUE;
    return synth;
}

// A "FILE://" name is outside input: only regular files inside the fonts
// folder may load.
bool fontPathInside(const std::string& folder, const std::string& path) {
    boost::system::error_code ec;
    // Links and dot-dot parts are resolved on both sides first, so the comparison is about where
    // the path really leads.
    const auto base = boost::filesystem::weakly_canonical(folder, ec);
    if (ec) return false;
    const auto full = boost::filesystem::weakly_canonical(path, ec);
    if (ec || !boost::filesystem::is_regular_file(full, ec)) return false;
    auto b = base.begin();
    auto f = full.begin();
    // Compared part by part and not as text, where a folder named fonts would also match
    // fonts-old.
    for (; b != base.end(); ++b, ++f)
        if (f == full.end() || *f != *b) return false;
    return f != full.end();
}

FacePtr fileFace(const std::string& fileName, int lookStyle) {
    FontCache& cache = fontCache();
    // Held through reading and opening, so two threads asking for the same new file load it once.
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.library && FT_Init_FreeType(&cache.library) != 0) return nullptr;
    auto it = cache.files.find(fileName);
    if (it == cache.files.end()) {
        const std::string folder = EngineFolders::GetInstance().GetFontsFolder();
        if (folder.empty() || fileName.empty()) return nullptr;
        const std::string path = Path::Combine(folder, fileName);
        if (!fontPathInside(folder, path)) return nullptr;
        std::ifstream in(path, std::ios::binary);
        if (!in) return nullptr;
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        FT_Face probe = nullptr;
        if (FT_New_Memory_Face(cache.library, reinterpret_cast<const FT_Byte*>(bytes.data()), FT_Long(bytes.size()),
                               0, &probe) != 0)
            return nullptr;
        // The probe shows that FreeType accepts the file before it is cached or counted. It is
        // closed before the bytes move, and the lasting face is opened on the cached copy.
        FT_Done_Face(probe);
        ++cache.fileLoads;
        it = cache.files.emplace(fileName, FontFile{std::move(bytes), {}}).first;
    }
    FontFile& file = it->second;
    FacePtr& slot = file.styled[lookStyle & 3];
    if (!slot) {
        FT_Face ft = nullptr;
        if (FT_New_Memory_Face(cache.library, reinterpret_cast<const FT_Byte*>(file.bytes.data()),
                               FT_Long(file.bytes.size()), 0, &ft) != 0)
            return nullptr;
        slot = faceOverFt(ft, synthFor(ft, lookStyle));
        if (!slot) return nullptr;
    }
    // The cache keeps its own reference, and the caller releases only this additional one.
    return FacePtr(cairo_font_face_reference(slot.get()));
}

// Fontconfig answers an unknown family with its default one in the asked
// style; a style the matched file lacks is synthesised.
FacePtr familyFace(const std::string& family, int lookStyle) {
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, (lookStyle & 1) ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, (lookStyle & 2) ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    // Both substitutions have to run before the match: the first applies the configured rules, the
    // second fills in what is still unset.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) return nullptr;
    FcChar8* file = nullptr;
    // A match that states no weight or slant counts as regular and upright, so the asked style is
    // then synthesised.
    int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_INDEX, 0, &index);
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file) {
        FcPatternDestroy(match);
        return nullptr;
    }
    // Copied before the match is destroyed, because file points into it.
    const std::string path(reinterpret_cast<const char*>(file));
    FcPatternDestroy(match);
    int synth = 0;
    if ((lookStyle & 1) && weight < FC_WEIGHT_DEMIBOLD) synth |= CAIRO_FT_SYNTHESIZE_BOLD;
    if ((lookStyle & 2) && slant == FC_SLANT_ROMAN) synth |= CAIRO_FT_SYNTHESIZE_OBLIQUE;

    FontCache& cache = fontCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.library && FT_Init_FreeType(&cache.library) != 0) return nullptr;
    // One file can serve as several faces, so the index within the file and the synthesis flags
    // are part of the key.
    const std::string key = path + '\n' + std::to_string(index) + '\n' + std::to_string(synth);
    // A failed load leaves an empty slot behind, and the next call tries again.
    FacePtr& slot = cache.synthesised[key];
    if (!slot) {
        FT_Face ft = nullptr;
        if (FT_New_Face(cache.library, path.c_str(), index, &ft) != 0) return nullptr;
        slot = faceOverFt(ft, synth);
        if (!slot) return nullptr;
    }
    return FacePtr(cairo_font_face_reference(slot.get()));
}

FacePtr lookUpFace(const std::string& name, int style) {
    // The underline bit, 4, is masked off here: it chooses no face and is drawn as a bar in
    // drawCentred.
    const int lookStyle = style & 3;
    FacePtr face;
    if (name.size() >= 7 && StringHelper::ToUpper(name.substr(0, 7)) == "FILE://")
        face = fileFace(name.substr(7), lookStyle);
    else
        face = familyFace(name, lookStyle);
    // The fallbacks give up the family first, then the style, and end at a face Cairo picks
    // itself.
    if (!face) face = familyFace(kDefaultFamily, lookStyle);
    if (!face) face = familyFace(kDefaultFamily, 0);
    if (!face) face.reset(cairo_toy_font_face_create("", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL));
    return face;
}

// Cairo puts a scaled font into a lasting error state on invalid UTF-8, so
// broken sequences become U+FFFD first.
std::string validUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = s[i];
        // The top bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A stray
        // continuation byte matches none of the cases and gets 0.
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // A zero byte is replaced as well, since Cairo gets a C string and would stop there.
        bool ok = len > 0 && i + len <= n && c != 0;
        uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        for (size_t k = 1; ok && k < len; ++k) {
            if ((s[i + k] & 0xc0) != 0x80) ok = false;
            // Each continuation byte adds six bits: 0xC3 0xA9 gives 3 << 6 | 0x29, which is 0xE9.
            cp = (cp << 6) | (s[i + k] & 0x3f);
        }
        if (ok) {
            // Smallest code point for each length, which rejects overlong forms: 0xC0 0xAF would
            // decode to 0x2F, below 0x80.
            static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
            ok = cp >= kMin[len] && cp <= 0x10ffff && (cp < 0xd800 || cp > 0xdfff);
        }
        if (ok) {
            out.append(text, i, len);
            i += len;
        } else {
            out += "\xef\xbf\xbd";
            // Moves on by one byte and not by len, so a good character right after a broken lead
            // byte is kept.
            ++i;
        }
    }
    return out;
}

// The reference points into the caller's format or to the static default, so use it only while the
// format lives.
const StringFormatCairo& formatOf(const StringFormatPtr& format) {
    static const StringFormatCairo kDefault;
    auto* f = dynamic_cast<const StringFormatCairo*>(format.get());
    return f ? *f : kDefault;
}

void setTextSource(cairo_t* cr, const BrushPtr& brush) {
    auto* b = dynamic_cast<const BrushCairo*>(brush.get());
    const Color c = b ? b->textColor() : Color{255, 0, 0, 0};
    cairo_set_source_rgba(cr, channel(c.R), channel(c.G), channel(c.B), channel(c.A));
}

}  // namespace

FontCairo::FontCairo(std::string familyName, ScaledFontPtr scaled, float size, int style, double underlinePosition,
                     double underlineThickness)
    : m_familyName(std::move(familyName)),
      m_scaled(std::move(scaled)),
      m_size(size),
      m_style(style),
      m_underlinePosition(underlinePosition),
      m_underlineThickness(underlineThickness) {}

// The box is the ink relative to the start of the baseline, so top is negative for glyphs above
// it. The advance is kept apart because a space has an advance but no ink.
InkBounds FontCairo::measure(const std::string& text) const {
    InkBounds b;
    if (text.empty() || !m_scaled) return b;
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(m_scaled.get(), validUtf8(text).c_str(), &e);
    b.left = e.x_bearing;
    b.top = e.y_bearing;
    b.right = e.x_bearing + e.width;
    b.bottom = e.y_bearing + e.height;
    b.advance = e.x_advance;
    return b;
}

double FontCairo::lineSpacing() const {
    if (!m_scaled) return 0;
    cairo_font_extents_t e;
    cairo_scaled_font_extents(m_scaled.get(), &e);
    return e.height;
}

void FontCairo::drawCentred(cairo_t* cr, const std::string& text, double x, double y) const {
    if (text.empty() || !m_scaled || !finite(x, y)) return;
    const std::string valid = validUtf8(text);
    cairo_text_extents_t e;
    cairo_scaled_font_text_extents(m_scaled.get(), valid.c_str(), &e);
    // Centred on the advance, not the ink, with y as the baseline: x 100 and an advance of 30
    // start the text at 85.
    const double x0 = x - e.x_advance / 2;
    cairo_new_path(cr);
    cairo_set_scaled_font(cr, m_scaled.get());
    cairo_move_to(cr, x0, y);
    cairo_show_text(cr, valid.c_str());
    if ((m_style & 4) && m_underlineThickness > 0) {
        // Showing text leaves a current point behind, so the bar starts from an empty path.
        cairo_new_path(cr);
        cairo_rectangle(cr, x0, y + m_underlinePosition - m_underlineThickness / 2, e.x_advance,
                        m_underlineThickness);
        cairo_fill(cr);
    }
}

// Ink size plus the font's margin on both sides. It needs no context, so it also works on a
// graphics object without a target.
SizeF GraphicsCairo::MeasureString(const std::string& text, const FontPtr& font) {
    auto* f = dynamic_cast<const FontCairo*>(font.get());
    if (!f) return {};
    const InkBounds b = f->measure(text);
    const double m2 = 2 * f->margin();
    return SizeF{float(b.width() + m2), float(b.height() + m2)};
}

SizeF GraphicsCairo::MeasureString(const std::string& text, const FontPtr& font, int,
                                   const StringFormatPtr& format) {
    SizeF s = MeasureString(text, font);
    // Vertical text is turned by a quarter, so its width runs down the screen.
    if (formatOf(format).direction() == Vertical) std::swap(s.Width, s.Height);
    return s;
}

void GraphicsCairo::DrawString(const std::string& text, const FontPtr& font, const BrushPtr& brush, float x, float y,
                               const StringFormatPtr& format) {
    auto* f = dynamic_cast<const FontCairo*>(font.get());
    if (!m_cr || !f || text.empty() || !finite(x, y)) return;
    const StringFormatCairo& fmt = formatOf(format);
    cairo_t* cr = m_cr.get();
    cairo_save(cr);
    setTextSource(cr, brush);
    const InkBounds b = f->measure(text);
    const double m = f->margin();
    const double w = b.width() / 2 + m, d = b.height() / 2 + m;
    // The baseline for centred text. With ink height 10 and margin 2 it is y + 5; horizontal Near
    // then gives y + 12, with the text below y, and Far gives y - 2, with the text above.
    double baseline = y + b.height() / 2;
    const double cx = fmt.alignment() == Near ? x + w : fmt.alignment() == Far ? x - w : x;
    if (fmt.direction() == Vertical) {
        // A quarter turn about (x, y). Growing y then points left on screen, which is why Near and
        // Far change sign here.
        cairo_translate(cr, x, y);
        cairo_rotate(cr, M_PI / 2);
        cairo_translate(cr, -x, -y);
        if (fmt.lineAlignment() == Near) baseline -= d;
        if (fmt.lineAlignment() == Far) baseline += d;
    } else {
        if (fmt.lineAlignment() == Near) baseline += d;
        if (fmt.lineAlignment() == Far) baseline -= d;
    }
    f->drawCentred(cr, text, cx, baseline);
    cairo_restore(cr);
}

void GraphicsCairo::DrawString(const std::string& text, const FontPtr& font, const BrushPtr& brush, const RectF& box,
                               const StringFormatPtr& format) {
    auto* f = dynamic_cast<const FontCairo*>(font.get());
    if (!m_cr || !f || text.empty() || !finite(box.X, box.Y, box.Width, box.Height)) return;
    const StringFormatCairo& fmt = formatOf(format);
    const bool vertical = fmt.direction() == Vertical;
    const double m = f->margin();
    // Vertical lines run along the box's height, and the lines are stacked across its width.
    const double lineLength = (vertical ? box.Height : box.Width) - 2 * m;
    const double depth = (vertical ? box.Width : box.Height) - 2 * m;
    const double x0 = box.X + m, y0 = box.Y + m;

    std::vector<std::string> lines;
    for (const std::string& piece : StringHelper::Split(text, "\n")) {
        std::string current;
        int count = 0;
        for (const std::string& word : StringHelper::Split(piece, " ")) {
            // The first word of a line is taken without a width check, so a word wider than the
            // box gets a line of its own and is not broken.
            if (count == 0) {
                current = word;
                count = 1;
                continue;
            }
            std::string candidate = current + " " + word;
            if (f->measure(candidate).width() > lineLength) {
                lines.push_back(current);
                current = word;
                count = 1;
            } else {
                current = std::move(candidate);
                ++count;
            }
        }
        // A piece without text adds no line, so blank lines take up no height.
        if (!current.empty()) lines.push_back(current);
    }
    if (lines.empty()) return;

    const double spacing = f->lineSpacing();
    const double h1 = f->measure(lines.front()).height();
    // Distance from the first baseline to the last: three lines with a spacing of 20 give 40.
    const double all = double(lines.size() - 1) * spacing;
    cairo_t* cr = m_cr.get();
    cairo_save(cr);
    setTextSource(cr, brush);
    double y;
    if (vertical) {
        cairo_translate(cr, x0, y0);
        cairo_rotate(cr, M_PI / 2);
        cairo_translate(cr, -x0, -y0);
        // After the turn the box lies between y0 - depth and y0, so positions count back from y0.
        // Near puts the last baseline on y0, the left side on screen.
        y = fmt.lineAlignment() == Far      ? y0 - depth + h1
            : fmt.lineAlignment() == Center ? y0 - depth + h1 / 2 + depth / 2 - all / 2
                                            : y0 - all;
    } else {
        // First baseline. With depth 100, h1 10 and all 40, Near gives y0 + 10, Center y0 + 35 and
        // Far y0 + 60, which puts the last baseline at y0 + 100.
        y = fmt.lineAlignment() == Near     ? y0 + h1
            : fmt.lineAlignment() == Center ? y0 + h1 / 2 + depth / 2 - all / 2
                                            : y0 + depth - all;
    }
    for (const std::string& line : lines) {
        const double w = f->measure(line).width();
        const double cx = fmt.alignment() == Near     ? x0 + w / 2
                          : fmt.alignment() == Center ? x0 + lineLength / 2
                                                      : x0 + lineLength - w / 2;
        f->drawCentred(cr, line, cx, y);
        y += spacing;
    }
    cairo_restore(cr);
}

}  // namespace cairo_detail

using namespace cairo_detail;

FontPtr CreateFont(const std::string& name, float size, int style) {
    FacePtr face = lookUpFace(name, style);
    const double px = double(size) * kPixelsPerPoint;
    // The negated comparison also catches a size that is not a number. The result is still a font
    // object, but one that draws nothing.
    if (!face || !(px > 0) || !std::isfinite(px)) return std::make_shared<FontCairo>(name, nullptr, size, style, 0, 0);
    cairo_matrix_t fontMatrix, ctm;
    cairo_matrix_init_scale(&fontMatrix, px, px);
    cairo_matrix_init_identity(&ctm);
    cairo_font_options_t* options = cairo_font_options_create();
    // Hinted metrics would round advances to whole pixels; without them widths stay fractional and
    // follow the font size.
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    ScaledFontPtr scaled(cairo_scaled_font_create(face.get(), &fontMatrix, &ctm, options));
    cairo_font_options_destroy(options);
    if (cairo_scaled_font_status(scaled.get()) != CAIRO_STATUS_SUCCESS)
        return std::make_shared<FontCairo>(name, nullptr, size, style, 0, 0);
    double position = 0, thickness = 0;
    if (cairo_font_face_get_type(face.get()) == CAIRO_FONT_TYPE_FT) {
        if (FT_Face ft = cairo_ft_scaled_font_lock_face(scaled.get())) {
            if (ft->units_per_EM > 0) {
                // FreeType gives font units with up as positive, hence the minus sign: at 16
                // pixels and 2048 units, a position of -200 becomes 1.5625 pixels below the
                // baseline.
                const double unit = px / ft->units_per_EM;
                position = -ft->underline_position * unit;
                thickness = ft->underline_thickness * unit;
            }
            // Each successful lock needs this unlock, as Cairo shares the FreeType face with other
            // users.
            cairo_ft_scaled_font_unlock_face(scaled.get());
        }
    }
    // Without a usable thickness from the font, the bar follows the size: at 16 pixels it lies
    // about 1.8 below the baseline and is 1.1 thick.
    if (thickness <= 0) {
        position = px / 9;
        thickness = px / 14;
    }
    return std::make_shared<FontCairo>(name, std::move(scaled), size, style, position, thickness);
}

int FontFileLoadCount() {
    FontCache& cache = fontCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    return cache.fileLoads;
}

}  // namespace Kinetrax
