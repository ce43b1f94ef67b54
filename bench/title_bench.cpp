// Title text: layoutText + renderText of a two-line 96 px title into a
// 1920 x 1080 B, G, R, A image, beside a bare FT_Load_Char (FT_LOAD_RENDER)
// loop over the same characters (the rasterising floor, without placing or
// blending).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include "engine/entries/string_attribute.h"
#include "engine/entries/title_renderer.h"
#include "engine/render/image/image.h"

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kText = "Summit ride 2024\nTop speed 54 km/h";

void BM_TitleLayoutAndRender(benchmark::State& state) {
    TRMediaPlayerStringAttribute style;
    style.setFontName(kFont);
    style.setHeight(96);
    style.setOutlineWidth(float(state.range(0)));
    TRMediaPlayerTitleRenderer renderer(style);
    TRMediaPlayerImage image;
    image.allocate(1920, 1080, 6, 8, 1, 1, 1);
    for (auto _ : state) {
        int32_t widest = 0, total = 0, ascent = 0;
        renderer.layoutText(kText, nullptr, nullptr, &widest, &total, nullptr, &ascent, nullptr, nullptr);
        benchmark::DoNotOptimize(renderer.renderText(kText, &image, (1920 - widest) / 2, (1080 - total) / 2 + ascent));
    }
}
BENCHMARK(BM_TitleLayoutAndRender)->Arg(0)->Arg(4)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeLoadRender(benchmark::State& state) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    FT_Init_FreeType(&library);
    if (FT_New_Face(library, kFont, 0, &face) != 0) {
        state.SkipWithError("font missing");
        FT_Done_FreeType(library);
        return;
    }
    FT_Set_Pixel_Sizes(face, 0, 96);
    for (auto _ : state)
        for (const char* p = kText; *p; ++p) benchmark::DoNotOptimize(FT_Load_Char(face, FT_ULong(*p), FT_LOAD_RENDER));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeLoadRender)->Unit(benchmark::kMicrosecond);

}  // namespace
