#include "engine/import/trhd_null_codec_effect.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "colour_effect_math.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/entries/time_mapper.h"
#include "engine/gil/gil.h"
#include "engine/import/colour_tables.h"
#include "engine/import/gl_context.h"
#include "engine/import/lens_mesh.h"
#include "engine/render/image/image.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/trhd/trhd.h"
#include "sdk-core/gcore/logger.h"

// One effect's contribution at a frame: the filters it needs (none when its
// values leave the picture unchanged) and their parameters.
struct TRMediaPlayerEffectTRHDNullCodec::Step {
    struct Param {
        const char* key;
        float values[9];
        void* pointer;
    };
    int32_t ids[2] = {-1, -1};
    int32_t idCount = 0;
    Param params[3] = {};
    int32_t paramCount = 0;
    const TRMetaData2::ShaderFx* shader = nullptr;
    bool failed = false;

    void add(int32_t id) { ids[idCount++] = id; }
    void floats(const char* key, const float* values, size_t n) {
        Param& p = params[paramCount++];
        p.key = key;
        std::memcpy(p.values, values, n * sizeof(float));
        p.pointer = p.values;
    }
    void floats(const char* key, std::initializer_list<float> values) { floats(key, values.begin(), values.size()); }
    void pointer(const char* key, void* value) {
        Param& p = params[paramCount++];
        p.key = key;
        p.pointer = value;
    }
    void matrix(const TRColourMatrix& m) {
        floats("matrix", m.matrix, 9);
        floats("vector", m.vector, 3);
    }
};

struct TRMediaPlayerEffectTRHDNullCodec::StepContext {
    Phase phase;
    uint32_t frame;
    TRMediaPlayerPlayListRenderInfoTimeMapper& mapper;
    const TRMetaData2& chain;
    bool gpu;
    int32_t destinationWidth;
    int32_t destinationHeight;
    TRMediaPlayerGLContext* holder;
};

namespace {

constexpr uint32_t kUserFrameTag = TRHD_FOURCC('U', 'F', 'R', 'M');

bool shaderFitsLimits(const TRMetaData2::ShaderFx& fx) {
    const size_t limit = TRMediaPlayerEffectTRHDNullCodec::kMaxUniforms;
    return fx.fragmentShader.size() <= TRMediaPlayerEffectTRHDNullCodec::kMaxShaderText &&
           fx.uniforms1f.size() <= limit && fx.uniforms1i.size() <= limit && fx.uniforms2f.size() <= limit &&
           fx.uniforms3f.size() <= limit && fx.uniforms4f.size() <= limit;
}

// Sets the shader's uniforms by name; the pipeline's context must be current.
void setShaderUniforms(GLuint program, const TRMetaData2::ShaderFx& fx) {
    glUseProgram(program);
    for (const auto& u : fx.uniforms1f) glUniform1f(glGetUniformLocation(program, u.first.c_str()), u.second);
    for (const auto& u : fx.uniforms1i) glUniform1i(glGetUniformLocation(program, u.first.c_str()), u.second);
    for (const auto& u : fx.uniforms2f) glUniform2fv(glGetUniformLocation(program, u.first.c_str()), 1, u.second.data());
    for (const auto& u : fx.uniforms3f) glUniform3fv(glGetUniformLocation(program, u.first.c_str()), 1, u.second.data());
    for (const auto& u : fx.uniforms4f) glUniform4fv(glGetUniformLocation(program, u.first.c_str()), 1, u.second.data());
    glUseProgram(0);
}

// Leaves no context current; the filter library's calls may have released it already.
void releasePipelineContext(gil_pipeline* pipeline) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) gil_pipeline_context_clear(pipeline);
}

std::unique_ptr<TRMediaPlayerImageAttachment> makeNullCodecEffectProperty(const TRMediaPlayerImporterUserData* data) {
    return TRMediaPlayerEffectPropertyTRHDNullCodec::create(data);
}

}  // namespace

std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> TRMediaPlayerEffectPropertyTRHDNullCodec::create(
    const TRMediaPlayerImporterUserData* userData) {
    if (!userData) return nullptr;
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> copy = TRMediaPlayerImporterUserDataTRHD::clone(userData);
    if (!copy) return nullptr;
    std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> property(new TRMediaPlayerEffectPropertyTRHDNullCodec);
    property->m_userData = std::move(copy);
    return property;
}

std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> TRMediaPlayerEffectPropertyTRHDNullCodec::clone(
    const TRMediaPlayerEffectPropertyTRHDNullCodec* property) {
    return property ? create(property->m_userData.get()) : nullptr;
}

TRMediaPlayerEffectPropertyTRHDNullCodec::~TRMediaPlayerEffectPropertyTRHDNullCodec() = default;

void installNullCodecEffectFactory() { setNullCodecEffectFactory(&makeNullCodecEffectProperty); }

std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> TRMediaPlayerEffectTRHDNullCodec::create(
    uint32_t width, uint32_t height, int32_t pixelType, int32_t bits,
    const TRMediaPlayerEffectPropertyTRHDNullCodec* property) {
    if (!property) return nullptr;
    std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> effect(new TRMediaPlayerEffectTRHDNullCodec);
    if (width == 0 || height == 0) return nullptr;
    effect->m_width = width;
    effect->m_height = height;
    uint32_t format = 0;
    if (pixelType == 6 && bits == 8)
        format = TRHD_PIXEL_BGRa;
    else if (pixelType == 2 && bits == 16)
        format = TRHD_PIXEL_RG48;
    else
        return nullptr;
    effect->m_pixelType = pixelType;
    effect->m_bits = bits;
    effect->m_property = TRMediaPlayerEffectPropertyTRHDNullCodec::clone(property);
    if (!effect->m_property) return nullptr;
    if (TRHD_OpenDecoder(&effect->m_decoder, nullptr) != 0 || TRHD_OpenMetadata(&effect->m_metadata) != 0 ||
        TRHD_CreateImageDeveloper(effect->m_decoder, int32_t(width), int32_t(height), 1, format, format) != 0 ||
        TRHD_InitSampleMetadata(effect->m_metadata, 0, nullptr, 0) != 0)
        return nullptr;
    const TRMediaPlayerImporterUserDataTRHD* userData = effect->m_property->userData();
    if (userData->getSize() > 0 &&
        TRHD_SetActiveMetadata(effect->m_decoder, effect->m_metadata, 0, 10, userData->getData(),
                               uint32_t(userData->getSize())) != 0)
        return nullptr;
    effect->m_ready = true;
    return effect;
}

std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> TRMediaPlayerEffectTRHDNullCodec::createForImage(
    const TRMediaPlayerImage* image, const TRMediaPlayerEffectPropertyTRHDNullCodec* property) {
    int32_t width = 0, height = 0, format = 0, bits = 0;
    if (!image || image->getDimensions(&width, &height) != kTROk || image->getFormat(&format) != kTROk ||
        image->getBitDepth(&bits) != kTROk || width <= 0 || height <= 0)
        return nullptr;
    return create(uint32_t(width), uint32_t(height), format, bits, property);
}

TRMediaPlayerEffectTRHDNullCodec::~TRMediaPlayerEffectTRHDNullCodec() {
    if (m_metadata) TRHD_CloseMetadata(m_metadata);
    if (m_decoder) TRHD_CloseDecoder(m_decoder);
    destroyPipeline();
}

void TRMediaPlayerEffectTRHDNullCodec::destroyPipeline() {
    if (m_pipeline) {
        TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
        holder->lock();
        gil_pipeline_destroy(m_pipeline);
        holder->unlock();
    }
    m_pipeline = nullptr;
    m_handles.clear();
    m_secondHandle.clear();
}

void TRMediaPlayerEffectTRHDNullCodec::logOnce(int32_t index, const char* what) {
    if (m_logged.insert({index, what}).second)
        KX_LOG_WARNING("TRMediaPlayerEffectTRHDNullCodec: effect %d: %s\n", int(index), what);
}

bool TRMediaPlayerEffectTRHDNullCodec::updateProperty(const TRMediaPlayerImage*,
                                                      const TRMediaPlayerEffectProperty* property) {
    if (!m_ready) return false;
    auto* own = dynamic_cast<const TRMediaPlayerEffectPropertyTRHDNullCodec*>(property);
    return own && updateUserData(own->userData());
}

bool TRMediaPlayerEffectTRHDNullCodec::updateUserData(const TRMediaPlayerImporterUserData* userData) {
    auto* source = dynamic_cast<const TRMediaPlayerImporterUserDataTRHD*>(userData);
    if (!source) {
        std::fprintf(stderr, "TRMediaPlayerImporterUserDataTRHD dynamic cast failed\n");
        return false;
    }
    if (!source->getChain()) {
        std::fprintf(stderr, "no src TRMetaData2 failed\n");
        return false;
    }
    TRMetaData2* own = m_property && m_property->userData() ? m_property->userData()->getChain() : nullptr;
    if (!own) {
        std::fprintf(stderr, "no dst TRMetaData2 failed\n");
        return false;
    }
    own->shareFrom(*source->getChain());
    return true;
}

TRStatus TRMediaPlayerEffectTRHDNullCodec::developWithoutChain(TRMediaPlayerImage* source,
                                                               TRMediaPlayerImage* destination) {
    if (source->getGPUTexture()) source->downloadFromGPU();
    void* in = nullptr;
    void* out = nullptr;
    int32_t pitch = 0;
    if (source->getPixels(&in, nullptr) != kTROk || destination->getPixelsForWriting(&out, nullptr) != kTROk ||
        destination->getRowBytes(&pitch) != kTROk || !in || !out)
        return kTRFailed;
    const int64_t bytes = int64_t(pitch) * int64_t(m_height);
    TRHD_DecodeSample(m_decoder, in, size_t(bytes), out, pitch);
    return kTROk;
}

int TRMediaPlayerEffectTRHDNullCodec::evaluate(StepContext& ctx, int32_t index, Step* step) {
    const TRMetaData2::BaseFx* base = ctx.chain.effects()[size_t(index)].get();
    if (!base) return 0;
    TRMediaPlayerPlayListRenderInfoTimeMapper& mapper = ctx.mapper;
    const uint32_t frame = ctx.frame;
    const bool configure = ctx.phase == Phase::kConfigure;
    gil_pipeline* caller = ctx.phase == Phase::kPlan ? nullptr : m_pipeline;
    switch (base->type()) {
    case 0: {
        auto* fx = dynamic_cast<const TRMetaData2::GeometryFx*>(base);
        if (!fx) return 1;
        const TRMetaData2::GeometryFx::Values v = fx->evaluate(frame, mapper);
        const TRMetaData2::CameraInfo& camera = ctx.chain.camera;
        const bool unchanged = !camera.spherical && !fx->flipHorizontal && !fx->flipVertical &&
                               nearlyEqualSingle(v.zoom, 1) && nearlyEqualSingle(v.hzoom, 1) &&
                               nearlyEqualSingle(v.hdynamic, 1) && nearlyEqualSingle(v.horizontal, 0) &&
                               nearlyEqualSingle(v.vertical, 0) && nearlyEqualSingle(v.rotation, 0) &&
                               (!ctx.gpu || nearlyEqualSingle(v.horizontal2, 0));
        if (unchanged) return 0;
        if (ctx.gpu) {
            const int32_t id = gpuGeometryFilterId(camera);
            if (id < 0) {
                logOnce(index, "no GPU projection for this pair of lenses; geometry left out");
                return 0;
            }
            step->add(id);
            float data[9];
            gpuGeometryData(id, v, fx->flipHorizontal, fx->flipVertical, camera.sensorCrop, data);
            step->floats("data", data, 9);
            return 0;
        }
        step->add(GIL_FILTER_DISPLACEMENTMAP);
        if (configure) {
            TRLensMeshRequest r;
            r.width = ctx.destinationWidth;
            r.height = ctx.destinationHeight;
            r.horizontal = v.horizontal;
            r.horizontal2 = v.horizontal2;
            r.vertical = v.vertical;
            r.rotation = v.rotation;
            r.sx = fx->flipHorizontal ? -v.zoom : v.zoom;
            r.sy = fx->flipVertical ? -(v.hzoom * v.zoom) : v.hzoom * v.zoom;
            r.lens = camera.lensKavex;
            r.spherical = camera.spherical;
            r.sensorCrop = camera.sensorCrop;
            r.srcLens = camera.srcLens;
            r.fill = camera.fill;
            std::shared_ptr<gil_image> map = lensMeshCache(ctx.holder, r);
            m_maps[index] = map;
            m_mapSlots[index] = map.get();
            step->pointer("dmap", &m_mapSlots[index]);
        }
        return 0;
    }
    case 1:
    case 2: {
        const bool inverse = base->type() == 2;
        auto* forward = dynamic_cast<const TRMetaData2::LutFx*>(base);
        auto* backward = dynamic_cast<const TRMetaData2::LutRgbFx*>(base);
        if (inverse ? !backward : !forward) return 1;
        const int32_t curve = inverse ? backward->curve : forward->curve;
        // A curve without a table is neutral, like linear light.
        if (curve == 4 || curveTableType(curve, inverse) == 0) return 0;
        step->add(GIL_FILTER_TONEMAP);
        if (configure)
            step->pointer("tonemap", inverse ? ctx.holder->getInverseCurveTable(curve, caller)
                                             : ctx.holder->getCurveTable(curve, caller));
        return 0;
    }
    case 3: {
        auto* fx = dynamic_cast<const TRMetaData2::WhiteBalanceFx*>(base);
        if (!fx) return 1;
        const double r = fx->red.evaluate(frame, mapper), g = fx->green.evaluate(frame, mapper),
                     b = fx->blue.evaluate(frame, mapper);
        if (nearlyEqualSingle(r, 1) && nearlyEqualSingle(g, 1) && nearlyEqualSingle(b, 1)) return 0;
        step->add(GIL_FILTER_CCMATRIX);
        m_colour.red = r;
        m_colour.green = g;
        m_colour.blue = b;
        step->matrix(colourMatrixFromState(m_colour));
        return 0;
    }
    case 4:
    case 8: {
        const TRMetaData2::AnimatedValue* amount = nullptr;
        if (auto* e = dynamic_cast<const TRMetaData2::ExposureFx*>(base)) amount = &e->amount;
        if (auto* s = dynamic_cast<const TRMetaData2::SaturationFx*>(base)) amount = &s->amount;
        if (!amount) return 1;
        const double a = amount->evaluate(frame, mapper);
        if (nearlyEqualSingle(a, 1)) return 0;
        step->add(GIL_FILTER_CCMATRIX);
        (base->type() == 4 ? m_colour.exposure : m_colour.saturation) = a;
        step->matrix(colourMatrixFromState(m_colour));
        return 0;
    }
    case 5:
    case 6:
    case 7:
    case 9: {
        const TRMetaData2::AnimatedValue* amount = nullptr;
        if (auto* e = dynamic_cast<const TRMetaData2::ShadowsFx*>(base)) amount = &e->amount;
        if (auto* e = dynamic_cast<const TRMetaData2::BrightnessFx*>(base)) amount = &e->amount;
        if (auto* e = dynamic_cast<const TRMetaData2::VibranceFx*>(base)) amount = &e->amount;
        if (auto* e = dynamic_cast<const TRMetaData2::ContrastFx*>(base)) amount = &e->amount;
        if (!amount) return 1;
        const float a = float(amount->evaluate(frame, mapper));
        if (nearlyEqualSingle(a, 1)) return 0;
        switch (base->type()) {
        case 5: step->add(GIL_FILTER_SHADOWS), step->floats("shadows", {a}); break;
        case 6: step->add(GIL_FILTER_BRIGHTNESS), step->floats("brightness", {a}); break;
        case 7: step->add(GIL_FILTER_VIBRANCE), step->floats("vibrance", {a}); break;
        default: step->add(GIL_FILTER_CONTRAST), step->floats("amount", {a, a, a}); break;
        }
        return 0;
    }
    case 10: {
        auto* fx = dynamic_cast<const TRMetaData2::ColorMatrixFx*>(base);
        if (!fx) return 1;
        TRColourMatrix m;
        if (colourMatrixForKind(*fx, ctx.chain.camera, ctx.chain.sourceMatrix, &m)) {
            step->add(GIL_FILTER_CCMATRIX);
            step->matrix(m);
        }
        return 0;
    }
    case 11: {
        auto* fx = dynamic_cast<const TRMetaData2::CdlFx*>(base);
        if (!fx) return 1;
        const TRMetaData2::CdlFx::Values v = fx->evaluate(frame, mapper);
        if (nearlyEqualSingle(v.rgain, 1) && nearlyEqualSingle(v.ggain, 1) && nearlyEqualSingle(v.bgain, 1) &&
            nearlyEqualSingle(v.rgamma, 1) && nearlyEqualSingle(v.ggamma, 1) && nearlyEqualSingle(v.bgamma, 1) &&
            nearlyEqualSingle(v.rlift, 0) && nearlyEqualSingle(v.glift, 0) && nearlyEqualSingle(v.blift, 0))
            return 0;
        step->add(GIL_FILTER_LGG);
        step->floats("lift", {float(v.rlift), float(v.glift), float(v.blift)});
        step->floats("gamma", {float(v.rgamma), float(v.ggamma), float(v.bgamma)});
        step->floats("gain", {float(v.rgain), float(v.ggain), float(v.bgain)});
        return 0;
    }
    case 12: {
        auto* fx = dynamic_cast<const TRMetaData2::Lut3DFx*>(base);
        if (!fx) return 1;
        if (fx->lookName == "none") return 0;
        // A look that cannot be read leaves the clip as it is.
        gil_lut3d* look = ctx.holder->getLook(fx->lookName, caller);
        if (!look) {
            logOnce(index, "look file missing or unreadable; look left out");
            return 0;
        }
        step->add(GIL_FILTER_LUT3D);
        step->pointer("map", look);
        return 0;
    }
    case 13: {
        auto* fx = dynamic_cast<const TRMetaData2::SharpenFx*>(base);
        if (!fx) return 1;
        TRFirKernel kernel;
        if (!sharpenKernel(fx->amount.evaluate(frame, mapper), mapper.isValid(), &kernel)) return 0;
        step->add(kernel.horizontalId);
        step->add(kernel.verticalId);
        step->floats("kernel", kernel.k, size_t(kernel.taps));
        return 0;
    }
    case 14: {
        auto* fx = dynamic_cast<const TRMetaData2::VignetteFx*>(base);
        if (!fx) return 1;
        const float amount = float(fx->vignette.evaluate(frame, mapper));
        if (nearlyEqualSingle(amount, 0)) return 0;
        step->add(GIL_FILTER_VIGNETTE);
        step->floats("center", {0.5f, 0.5f});
        step->floats("radius", {amount, float(fx->width.evaluate(frame, mapper))});
        step->floats("gain", {float(fx->level.evaluate(frame, mapper))});
        return 0;
    }
    case 15: {
        auto* fx = dynamic_cast<const TRMetaData2::MaskFx*>(base);
        if (!fx) return 1;
        float crop[4];
        const double frameRatio = double(ctx.destinationWidth) / double(ctx.destinationHeight);
        if (!maskCrop(fx->maskType, fx->customWidth, fx->customHeight, m_width, m_height, frameRatio, crop)) return 0;
        step->add(GIL_FILTER_CROP);
        step->floats("crop", crop, 4);
        return 0;
    }
    case 16: {
        auto* fx = dynamic_cast<const TRMetaData2::ShaderFx*>(base);
        if (!fx) return 1;
        if (!ctx.gpu) {
            // Custom shaders have no CPU kernel: the clip shows without it.
            logOnce(index, "custom shaders run on the GPU only; shader left out");
            return 0;
        }
        if (!shaderFitsLimits(*fx)) {
            logOnce(index, "shader text or uniforms too large; refused");
            step->failed = true;
            return 0;
        }
        step->add(GIL_FILTER_SHADER);
        step->shader = fx;
        return 0;
    }
    default: return 1;
    }
}

int TRMediaPlayerEffectTRHDNullCodec::runPhase(Phase phase, const TRMetaData2& chain, uint32_t frame,
                                               TRMediaPlayerPlayListRenderInfoTimeMapper& mapper, bool gpu,
                                               const TRMediaPlayerImage& destination) {
    int32_t dw = 0, dh = 0;
    destination.getDimensions(&dw, &dh);
    StepContext ctx{phase, frame, mapper, chain, gpu, dw, dh, TRMediaPlayerGLContext::getInstance()};
    std::vector<int32_t> previous;
    if (phase == Phase::kPlan) {
        previous.swap(m_planIds);
        m_planIndexes.clear();
        m_contributes.clear();
    }
    if (phase == Phase::kConfigure) m_colour = ColourState();
    int result = 0;
    const int32_t count = int32_t(chain.effects().size());
    for (int32_t index = 0; index < count; ++index) {
        const TRMetaData2::BaseFx* fx = chain.effects()[size_t(index)].get();
        const int32_t type = fx ? fx->type() : -1;
        if (phase != Phase::kPlan && !m_contributes[index]) {
            m_colour = ColourState();
            continue;
        }
        Step step;
        if (evaluate(ctx, index, &step) != 0) return 1;
        if (step.failed) result |= 1;
        if (phase == Phase::kPlan) {
            m_contributes[index] = step.idCount > 0;
            for (int32_t k = 0; k < step.idCount; ++k) m_planIds.push_back(step.ids[k]);
            if (step.idCount > 0) m_planIndexes.push_back(index);
        } else if (phase == Phase::kPush) {
            for (int32_t k = 0; k < step.idCount; ++k) {
                int handle = 0, program = 0;
                int r = step.shader ? gil_pipeline_shader_push_back(m_pipeline, step.shader->fragmentShader.c_str(),
                                                                    &program, &handle)
                                    : gil_pipeline_filter_push_back(m_pipeline, step.ids[k], &handle);
                if (r != 0 && step.shader) logOnce(index, "shader does not compile or link");
                result |= r;
                if (k == 0)
                    m_handles[size_t(index)] = handle;
                else
                    m_secondHandle[index] = handle;
                if (step.shader) m_programs[index] = program;
            }
        } else {
            for (int32_t k = 0; k < step.idCount; ++k) {
                const int handle = k == 0 ? m_handles[size_t(index)] : m_secondHandle[index];
                for (int32_t p = 0; p < step.paramCount; ++p)
                    result |= gil_pipeline_filter_configure(m_pipeline, handle, step.params[p].key, step.params[p].pointer);
            }
            if (step.shader && m_programs[index] > 0) {
                gil_pipeline_context_set(m_pipeline);
                setShaderUniforms(GLuint(m_programs[index]), *step.shader);
            }
        }
        if (phase == Phase::kConfigure && (type < 3 || type > 8)) m_colour = ColourState();
    }
    if (phase == Phase::kPlan && previous != m_planIds) {
        destroyPipeline();
        m_buildFailed = false;
    }
    return result;
}

TRStatus TRMediaPlayerEffectTRHDNullCodec::apply(TRMediaPlayerImage* source, TRMediaPlayerImage* destination,
                                                 TRMediaPlayerPlayListRenderInfoTimeMapper* mapper) {
    if (!m_ready) return kTRNotValid;
    if (!source || !destination || !mapper || !source->hasSameLayout(destination)) return kTRBadArgument;
    int32_t width = 0, height = 0, format = 0, bits = 0, pitch = 0;
    if (source->getDimensions(&width, &height) != kTROk || source->getFormat(&format) != kTROk ||
        source->getBitDepth(&bits) != kTROk || destination->getRowBytes(&pitch) != kTROk)
        return kTRFailed;
    if (uint32_t(width) != m_width || uint32_t(height) != m_height || format != m_pixelType || bits != m_bits)
        return kTRFailed;

    int32_t sourceFrame = int32_t(mapper->mapPosition(mapper->getKey(), 1, 2));
    if (TRHD_SetActiveMetadata(m_decoder, m_metadata, kUserFrameTag, 2, &sourceFrame, 4) != 0) return kTRFailed;
    const uint32_t frame = mapper->getKey();
    const TRMetaData2* chain = m_property->userData()->getChain();
    if (!chain) return developWithoutChain(source, destination);

    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    // The GPU mirror of engine images holds 8-bit samples: deeper images stay on the CPU.
    const bool gpu = holder->isGPU() && m_bits == 8;
    if (!gpu && source->getGPUTexture()) source->downloadFromGPU();
    if (m_pipeline && m_pipelineGpu != gpu) destroyPipeline();

    if (runPhase(Phase::kPlan, *chain, frame, *mapper, gpu, *destination) != 0) return kTRFailed;
    gil_intrinsics in{}, out{};
    source->describeForGPU(&in);
    destination->describeForGPU(&out);
    if (m_bits == 16) in.format = out.format = GIL_FORMAT_16;

    int status = 0;
    if (!m_pipeline && m_buildFailed) return kTRFailed;
    if (!m_pipeline) {
        m_handles.assign(chain->effects().size(), 0);
        m_secondHandle.clear();
        m_programs.clear();
        holder->lock();
        m_pipeline = gil_pipeline_initialize(gpu ? GIL_RUNMODE_GPU : GIL_RUNMODE_CPU, &in, &out,
                                             gpu ? holder->context : nullptr);
        m_pipelineGpu = gpu;
        if (!m_pipeline) {
            status = 1;
        } else {
            if (gpu) status |= gil_pipeline_context_set(m_pipeline);
            status |= runPhase(Phase::kPush, *chain, frame, *mapper, gpu, *destination);
            status |= gil_pipeline_filter_compile(m_pipeline);
            if (gpu) releasePipelineContext(m_pipeline);
            ++m_builds;
        }
        holder->unlock();
        // A half-built pipeline is not kept; the same plan is not built
        // again (a broken shader would recompile every frame).
        if (status != 0) {
            destroyPipeline();
            m_buildFailed = true;
            return kTRFailed;
        }
    }
    if (gpu) status |= gil_pipeline_context_set(m_pipeline);
    status |= runPhase(Phase::kConfigure, *chain, frame, *mapper, gpu, *destination);
    if (gpu) releasePipelineContext(m_pipeline);
    if (status != 0) return kTRFailed;

    if (gpu) {
        if (!source->getGPUTexture()) source->createGPUTexture();
        source->uploadToGPU();
        if (!destination->getGPUTexture()) destination->createGPUTexture();
        if (!source->getGPUTexture() || !destination->getGPUTexture()) return kTRFailed;
        holder->lock();
        status = gil_pipeline_render(m_pipeline, source->getGPUTexture(), destination->getGPUTexture());
        holder->unlock();
        destination->markGpuChanged();
        return status == 0 ? kTROk : kTRFailed;
    }
    void* inPixels = nullptr;
    void* outPixels = nullptr;
    if (source->getPixels(&inPixels, nullptr) != kTROk || destination->getPixelsForWriting(&outPixels, nullptr) != kTROk)
        return kTRFailed;
    gil_image* inImage = gil_image_create_empty(&in);
    gil_image* outImage = gil_image_create_empty(&out);
    status = !inImage || !outImage;
    if (status == 0) {
        status |= gil_image_set_interleaved_ptr(inImage, inPixels);
        status |= gil_image_set_interleaved_ptr(outImage, outPixels);
        if (status == 0) status = gil_pipeline_render(m_pipeline, inImage, outImage);
    }
    if (inImage) gil_image_destroy(inImage);
    if (outImage) gil_image_destroy(outImage);
    return status == 0 ? kTROk : kTRFailed;
}
