/*
 * Turns one effect of a colour chain into the GIL filters and parameters it needs at a given
 * frame. evaluateEffectStep picks a handler from a table by effect type; the handler returns 0
 * with an empty step when the effect leaves the picture as it is, and otherwise adds filter ids
 * and parameters. White balance, exposure and saturation write to the shared ctx.colour, so a
 * later one builds its matrix from what the earlier ones left there. A handler returns 1 when the
 * effect object is not of the class it expects, while a refused shader is reported through
 * step->failed.
 */
#include "colour_effect_steps.h"

#include <cstring>
#include <type_traits>

#include "colour_effect_math.h"
#include "engine/entries/time_mapper.h"
#include "engine/gil/gil_filter.h"
#include "engine/import/colour_tables.h"
#include "engine/import/gl_context.h"
#include "engine/import/lens_mesh.h"

// The stored pointer refers into this very step, so a filled step must stay where it is: a copy
// would still point at the original's values. Callers keep n to 9 and a step to three parameters,
// the sizes of the arrays. The key is not copied and must outlive the step, as the string literals
// used here do.
void TREffectStep::floats(const char* key, const float* values, size_t n) {
    Param& p = params[paramCount++];
    p.key = key;
    std::memcpy(p.values, values, n * sizeof(float));
    p.pointer = p.values;
}

// Stores the address alone and takes no ownership: tables and looks belong to the holder's caches,
// map slots to the context.
void TREffectStep::pointer(const char* key, void* value) {
    Param& p = params[paramCount++];
    p.key = key;
    p.pointer = value;
}

// Uses two of the step's three parameter places, so at most one more parameter fits beside a
// matrix.
void TREffectStep::matrix(const TRColourMatrix& m) {
    floats("matrix", m.matrix, 9);
    floats("vector", m.vector, 3);
}

namespace {

using StepHandler = int (*)(TREffectStepContext&, int32_t, const TRMetaData2::BaseFx&, TREffectStep*);

// The pointer form of dynamic_cast yields null on a mismatch, where the reference form would
// throw; handlers turn that null into their return value 1.
template <class Fx>
const Fx* effectAs(const TRMetaData2::BaseFx& base) {
    return dynamic_cast<const Fx*>(&base);
}

// The GPU route hands nine numbers to a projection filter chosen for the camera, while the CPU
// route describes the same geometry as a displacement map taken from the lens mesh cache.
int geometryStep(TREffectStepContext& ctx, int32_t index, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::GeometryFx>(base);
    if (!fx) return 1;
    const TRMetaData2::GeometryFx::Values v = fx->evaluate(ctx.frame, ctx.mapper);
    const TRMetaData2::CameraInfo& camera = ctx.chain.camera;
    // A spherical camera needs the filter even when every value is neutral. horizontal2 counts on
    // the GPU route only: on the CPU route a change to horizontal2 alone adds no filter.
    const bool unchanged = !camera.spherical && !fx->flipHorizontal && !fx->flipVertical &&
                           nearlyEqualSingle(v.zoom, 1) && nearlyEqualSingle(v.hzoom, 1) &&
                           nearlyEqualSingle(v.hdynamic, 1) && nearlyEqualSingle(v.horizontal, 0) &&
                           nearlyEqualSingle(v.vertical, 0) && nearlyEqualSingle(v.rotation, 0) &&
                           (!ctx.gpu || nearlyEqualSingle(v.horizontal2, 0));
    if (unchanged) return 0;
    if (ctx.gpu) {
        const int32_t id = gpuGeometryFilterId(camera);
        if (id < 0) {
            // The frame renders without the lens correction and succeeds: the
            // line is the only trace of a geometry the user set and does not see.
            ctx.logOnce(index, "no GPU projection for this pair of lenses; geometry left out");
            return 0;
        }
        step->add(id);
        // Nine floats fill a parameter's value array completely.
        float data[9];
        gpuGeometryData(id, v, fx->flipHorizontal, fx->flipVertical, camera.sensorCrop, data);
        step->floats("data", data, 9);
        return 0;
    }
    step->add(GIL_FILTER_DISPLACEMENTMAP);
    // While planning, the filter id is enough; the mesh is requested only once the filter is to be
    // configured.
    if (ctx.configure) {
        TRLensMeshRequest r;
        r.width = ctx.destinationWidth;
        r.height = ctx.destinationHeight;
        r.horizontal = v.horizontal;
        r.horizontal2 = v.horizontal2;
        r.vertical = v.vertical;
        r.rotation = v.rotation;
        // A flip is a negative scale, and hzoom acts on top of zoom in the vertical scale. With
        // zoom 2, hzoom 1.5 and a vertical flip, sx is 2 and sy is -3.
        r.sx = fx->flipHorizontal ? -v.zoom : v.zoom;
        r.sy = fx->flipVertical ? -(v.hzoom * v.zoom) : v.hzoom * v.zoom;
        r.lens = camera.lensKavex;
        r.spherical = camera.spherical;
        r.sensorCrop = camera.sensorCrop;
        r.srcLens = camera.srcLens;
        r.fill = camera.fill;
        std::shared_ptr<gil_image> map = lensMeshCache(ctx.holder, r);
        // The filter gets the address of the slot, not of the map. std::map keeps its elements in
        // place when others are inserted, so that address holds until this index is erased.
        ctx.maps[index] = map;
        ctx.mapSlots[index] = map.get();
        step->pointer("dmap", &ctx.mapSlots[index]);
    }
    return 0;
}

// One body serves both directions, and the same curve code leads to different tables: code 2 takes
// type 8 forward and type 7 inverse, while code 5 has no row, yields 0 and adds no filter.
template <bool Inverse>
int curveStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    using Fx = std::conditional_t<Inverse, TRMetaData2::LutRgbFx, TRMetaData2::LutFx>;
    auto* fx = effectAs<Fx>(base);
    if (!fx) return 1;
    // A curve without a table is neutral, like linear light: a tonemap filter
    // without its table fails every render, which would fail every frame.
    if (fx->curve == 4 || curveTableType(fx->curve, Inverse) == 0) return 0;
    step->add(GIL_FILTER_TONEMAP);
    // Fetching a table may upload it through the shared context, after which ctx.caller is made
    // current again. Planning has no caller to return to, so it skips the fetch.
    if (ctx.configure)
        step->pointer("tonemap", Inverse ? ctx.holder->getInverseCurveTable(fx->curve, ctx.caller)
                                         : ctx.holder->getCurveTable(fx->curve, ctx.caller));
    return 0;
}

int whiteBalanceStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::WhiteBalanceFx>(base);
    if (!fx) return 1;
    const double r = fx->red.evaluate(ctx.frame, ctx.mapper), g = fx->green.evaluate(ctx.frame, ctx.mapper),
                 b = fx->blue.evaluate(ctx.frame, ctx.mapper);
    // Neutral gains return before the state is touched, so ctx.colour keeps whatever gains it
    // already held.
    if (nearlyEqualSingle(r, 1) && nearlyEqualSingle(g, 1) && nearlyEqualSingle(b, 1)) return 0;
    step->add(GIL_FILTER_CCMATRIX);
    ctx.colour.red = r;
    ctx.colour.green = g;
    ctx.colour.blue = b;
    step->matrix(colourMatrixFromState(ctx.colour));
    return 0;
}

// Exposure and saturation: their amount enters the colour state, and the
// matrix is built from the whole state.
template <class Fx, double TRMediaPlayerEffectTRHDNullCodec::ColourState::*Entry>
int colourStateStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    // Entry is the member of the colour state this instance overwrites: exposure or saturation. A
    // neutral amount leaves that member as it was.
    auto* fx = effectAs<Fx>(base);
    if (!fx) return 1;
    const double a = fx->amount.evaluate(ctx.frame, ctx.mapper);
    if (nearlyEqualSingle(a, 1)) return 0;
    step->add(GIL_FILTER_CCMATRIX);
    ctx.colour.*Entry = a;
    step->matrix(colourMatrixFromState(ctx.colour));
    return 0;
}

// Shadows, brightness, vibrance and contrast: one amount, neutral at 1.
template <class Fx, int FilterId>
int amountStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<Fx>(base);
    if (!fx) return 1;
    // Narrowed to float first, so the neutral test sees the very value that the filter would
    // receive.
    const float a = float(fx->amount.evaluate(ctx.frame, ctx.mapper));
    if (nearlyEqualSingle(a, 1)) return 0;
    step->add(FilterId);
    // FilterId is a template constant, so each instance takes one fixed branch. Contrast lands in
    // the default and repeats its amount three times.
    switch (FilterId) {
    case GIL_FILTER_SHADOWS: step->floats("shadows", {a}); break;
    case GIL_FILTER_BRIGHTNESS: step->floats("brightness", {a}); break;
    case GIL_FILTER_VIBRANCE: step->floats("vibrance", {a}); break;
    default: step->floats("amount", {a, a, a}); break;
    }
    return 0;
}

int colourMatrixStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::ColorMatrixFx>(base);
    if (!fx) return 1;
    TRColourMatrix m;
    // A false result means that this kind needs no matrix here. The matrix comes from the effect,
    // camera and source matrix; ctx.colour is neither read nor changed.
    if (colourMatrixForKind(*fx, ctx.chain.camera, ctx.chain.sourceMatrix, &m)) {
        step->add(GIL_FILTER_CCMATRIX);
        step->matrix(m);
    }
    return 0;
}

int cdlStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::CdlFx>(base);
    if (!fx) return 1;
    const TRMetaData2::CdlFx::Values v = fx->evaluate(ctx.frame, ctx.mapper);
    // Gain and gamma are neutral at 1 but lift at 0, and all nine must be neutral to skip the
    // filter.
    if (nearlyEqualSingle(v.rgain, 1) && nearlyEqualSingle(v.ggain, 1) && nearlyEqualSingle(v.bgain, 1) &&
        nearlyEqualSingle(v.rgamma, 1) && nearlyEqualSingle(v.ggamma, 1) && nearlyEqualSingle(v.bgamma, 1) &&
        nearlyEqualSingle(v.rlift, 0) && nearlyEqualSingle(v.glift, 0) && nearlyEqualSingle(v.blift, 0))
        return 0;
    step->add(GIL_FILTER_LGG);
    step->floats("lift", {float(v.rlift), float(v.glift), float(v.blift)});
    step->floats("gamma", {float(v.rgamma), float(v.ggamma), float(v.bgamma)});
    // This third parameter fills the step.
    step->floats("gain", {float(v.rgain), float(v.ggain), float(v.bgain)});
    return 0;
}

int lookStep(TREffectStepContext& ctx, int32_t index, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::Lut3DFx>(base);
    if (!fx) return 1;
    if (fx->lookName == "none") return 0;
    // A look that cannot be read leaves the clip as it is: a lut3d filter
    // without its table fails every render, so a missing look file would
    // fail every frame of the clip. It is logged once, as the clip would
    // otherwise show without its look unseen.
    gil_lut3d* look = ctx.holder->getLook(fx->lookName, ctx.caller);
    // The look is fetched even while planning, unlike the curve tables, because whether the filter
    // is added at all depends on the file being readable.
    if (!look) {
        ctx.logOnce(index, "look file missing or unreadable; look left out");
        return 0;
    }
    step->add(GIL_FILTER_LUT3D);
    step->pointer("map", look);
    return 0;
}

int sharpenStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::SharpenFx>(base);
    if (!fx) return 1;
    TRFirKernel kernel;
    if (!sharpenKernel(fx->amount.evaluate(ctx.frame, ctx.mapper), ctx.mapper.isValid(), &kernel)) return 0;
    // Sharpening runs as a horizontal and a vertical filter, which takes both id places of the
    // step; the two share the one kernel parameter.
    step->add(kernel.horizontalId);
    step->add(kernel.verticalId);
    step->floats("kernel", kernel.k, size_t(kernel.taps));
    return 0;
}

int vignetteStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::VignetteFx>(base);
    if (!fx) return 1;
    const float amount = float(fx->vignette.evaluate(ctx.frame, ctx.mapper));
    // Unlike the amounts above, a vignette is neutral at 0. Width and level are not consulted in
    // that case.
    if (nearlyEqualSingle(amount, 0)) return 0;
    step->add(GIL_FILTER_VIGNETTE);
    step->floats("center", {0.5f, 0.5f});
    step->floats("radius", {amount, float(fx->width.evaluate(ctx.frame, ctx.mapper))});
    step->floats("gain", {float(fx->level.evaluate(ctx.frame, ctx.mapper))});
    return 0;
}

int maskStep(TREffectStepContext& ctx, int32_t, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::MaskFx>(base);
    if (!fx) return 1;
    float crop[4];
    // Dividing as doubles keeps the fraction: 1920 by 1080 gives about 1.78, where integers would
    // give 1.
    const double frameRatio = double(ctx.destinationWidth) / double(ctx.destinationHeight);
    if (!maskCrop(fx->maskType, fx->customWidth, fx->customHeight, ctx.effectWidth, ctx.effectHeight, frameRatio,
                  crop))
        return 0;
    step->add(GIL_FILTER_CROP);
    step->floats("crop", crop, 4);
    return 0;
}

// The limits are inclusive, and each of the five uniform lists is measured by itself rather than
// as a sum.
bool shaderFitsLimits(const TRMetaData2::ShaderFx& fx) {
    const size_t limit = TRMediaPlayerEffectTRHDNullCodec::kMaxUniforms;
    return fx.fragmentShader.size() <= TRMediaPlayerEffectTRHDNullCodec::kMaxShaderText &&
           fx.uniforms1f.size() <= limit && fx.uniforms1i.size() <= limit && fx.uniforms2f.size() <= limit &&
           fx.uniforms3f.size() <= limit && fx.uniforms4f.size() <= limit;
}

int shaderStep(TREffectStepContext& ctx, int32_t index, const TRMetaData2::BaseFx& base, TREffectStep* step) {
    auto* fx = effectAs<TRMetaData2::ShaderFx>(base);
    if (!fx) return 1;
    // Tested before the size limits, so an oversized shader is left out on the CPU route but fails
    // the frame on the GPU route.
    if (!ctx.gpu) {
        // Custom shaders have no CPU kernel to run them, so on the CPU route
        // the frame would fail: the clip shows without the shader, logged once.
        ctx.logOnce(index, "custom shaders run on the GPU only; shader left out");
        return 0;
    }
    if (!shaderFitsLimits(*fx)) {
        // The frame fails with no message of the GL compiler's to say why.
        ctx.logOnce(index, "shader text or uniforms too large; refused");
        // Returning 1 would report an effect type without a handler, so the refusal travels in the
        // flag.
        step->failed = true;
        return 0;
    }
    step->add(GIL_FILTER_SHADER);
    // Borrowed from the chain, which must outlive the step.
    step->shader = fx;
    return 0;
}

using State = TRMediaPlayerEffectTRHDNullCodec::ColourState;

// By effect type 0 to 16.
constexpr StepHandler kStepHandlers[] = {
    geometryStep,
    curveStep<false>,
    curveStep<true>,
    whiteBalanceStep,
    colourStateStep<TRMetaData2::ExposureFx, &State::exposure>,
    amountStep<TRMetaData2::ShadowsFx, GIL_FILTER_SHADOWS>,
    amountStep<TRMetaData2::BrightnessFx, GIL_FILTER_BRIGHTNESS>,
    amountStep<TRMetaData2::VibranceFx, GIL_FILTER_VIBRANCE>,
    colourStateStep<TRMetaData2::SaturationFx, &State::saturation>,
    amountStep<TRMetaData2::ContrastFx, GIL_FILTER_CONTRAST>,
    colourMatrixStep,
    cdlStep,
    lookStep,
    sharpenStep,
    vignetteStep,
    maskStep,
    shaderStep,
};

}  // namespace

// The step must arrive freshly constructed, since handlers append to it, and index must lie within
// the chain's effects. An empty chain entry contributes nothing and counts as success.
int evaluateEffectStep(TREffectStepContext& ctx, int32_t index, TREffectStep* step) {
    const TRMetaData2::BaseFx* base = ctx.chain.effects()[size_t(index)].get();
    if (!base) return 0;
    const int32_t type = base->type();
    // The negative test comes first because the cast to size_t would turn -1 into a huge number.
    // Type 16 reaches the last handler, 17 returns 1.
    if (type < 0 || size_t(type) >= sizeof kStepHandlers / sizeof kStepHandlers[0]) return 1;
    return kStepHandlers[type](ctx, index, *base, step);
}
