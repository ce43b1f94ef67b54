/*
 * Runs an image through the effects of a metadata chain, using a gil pipeline that is kept from
 * frame to frame. apply() checks the image against the size and format fixed at create(), then
 * calls runPhase() two or three times: plan picks the frame's filters, push adds them to a newly
 * made pipeline, and configure sets their parameters just before rendering. The phases share the
 * plan results and the filter handles, so they must run in that order. A plan whose filter ids
 * differ from the previous ones drops the pipeline. With no chain, the frame goes to the TRHD
 * decoder instead.
 */
#include "engine/import/trhd_null_codec_effect.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <cstdio>

#include "colour_effect_steps.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/entries/time_mapper.h"
#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "engine/render/image/image.h"
#include "engine/render/pipeline/pipeline_renderer.h"
#include "engine/trhd/trhd.h"
#include "sdk-core/gcore/logger.h"

namespace {

// Tag under which apply() passes the mapped source frame number to the decoder, as one 4-byte
// integer.
constexpr uint32_t kUserFrameTag = TRHD_FOURCC('U', 'F', 'R', 'M');

// Sets the shader's uniforms by name; the pipeline's context must be current.
void setShaderUniforms(GLuint program, const TRMetaData2::ShaderFx& fx) {
    // glUniform calls act on the program in use, so it has to be bound before the loops.
    glUseProgram(program);
    // A name the linked program does not have gives location -1, which glUniform ignores without
    // an error. A uniform the shader never uses is therefore harmless here.
    for (const auto& u : fx.uniforms1f) glUniform1f(glGetUniformLocation(program, u.first.c_str()), u.second);
    for (const auto& u : fx.uniforms1i) glUniform1i(glGetUniformLocation(program, u.first.c_str()), u.second);
    // The vector forms read 2, 3 or 4 floats straight from data(), so each value must hold at
    // least that many; the count of 1 means one vector, not one float.
    for (const auto& u : fx.uniforms2f) glUniform2fv(glGetUniformLocation(program, u.first.c_str()), 1, u.second.data());
    for (const auto& u : fx.uniforms3f) glUniform3fv(glGetUniformLocation(program, u.first.c_str()), 1, u.second.data());
    for (const auto& u : fx.uniforms4f) glUniform4fv(glGetUniformLocation(program, u.first.c_str()), 1, u.second.data());
    glUseProgram(0);
}

// Leaves no context current; the filter library's calls may have released it already.
void releasePipelineContext(gil_pipeline* pipeline) {
    if (eglGetCurrentContext() != EGL_NO_CONTEXT) gil_pipeline_context_clear(pipeline);
}

// Has the shape the factory hook expects, returning the base attachment type; a null from create()
// is passed on.
std::unique_ptr<TRMediaPlayerImageAttachment> makeNullCodecEffectProperty(const TRMediaPlayerImporterUserData* data) {
    return TRMediaPlayerEffectPropertyTRHDNullCodec::create(data);
}

}  // namespace

// Clones the user data instead of keeping the caller's pointer. Null input or a failed clone gives
// null, so a property made here holds user data.
std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> TRMediaPlayerEffectPropertyTRHDNullCodec::create(
    const TRMediaPlayerImporterUserData* userData) {
    if (!userData) return nullptr;
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> copy = TRMediaPlayerImporterUserDataTRHD::clone(userData);
    if (!copy) return nullptr;
    std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> property(new TRMediaPlayerEffectPropertyTRHDNullCodec);
    property->m_userData = std::move(copy);
    return property;
}

// Goes through create(), so the new property gets its own user data object; null in gives null
// out.
std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> TRMediaPlayerEffectPropertyTRHDNullCodec::clone(
    const TRMediaPlayerEffectPropertyTRHDNullCodec* property) {
    return property ? create(property->m_userData.get()) : nullptr;
}

TRMediaPlayerEffectPropertyTRHDNullCodec::~TRMediaPlayerEffectPropertyTRHDNullCodec() = default;

void installNullCodecEffectFactory() { setNullCodecEffectFactory(&makeNullCodecEffectProperty); }

// Any early return destroys the half-made effect, and its destructor closes whichever of the
// decoder and metadata handles were already opened. No path needs its own cleanup.
std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> TRMediaPlayerEffectTRHDNullCodec::create(
    uint32_t width, uint32_t height, int32_t pixelType, int32_t bits,
    const TRMediaPlayerEffectPropertyTRHDNullCodec* property) {
    if (!property) return nullptr;
    std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> effect(new TRMediaPlayerEffectTRHDNullCodec);
    if (width == 0 || height == 0) return nullptr;
    effect->m_width = width;
    effect->m_height = height;
    uint32_t format = 0;
    // Two pairs pass: pixel type 6 with 8 bits, and type 2 with 16 bits. Type 6 with 16 bits, for
    // example, matches neither and gives null.
    if (pixelType == 6 && bits == 8)
        format = TRHD_PIXEL_BGRa;
    else if (pixelType == 2 && bits == 16)
        format = TRHD_PIXEL_RG48;
    else
        return nullptr;
    effect->m_pixelType = pixelType;
    effect->m_bits = bits;
    // The effect works on its own clone, so the caller's property need not outlive it.
    effect->m_property = TRMediaPlayerEffectPropertyTRHDNullCodec::clone(property);
    if (!effect->m_property) return nullptr;
    // The order matters, and || stops at the first failure: the image developer needs the opened
    // decoder, and the sample metadata needs the opened metadata handle.
    if (TRHD_OpenDecoder(&effect->m_decoder, nullptr) != 0 || TRHD_OpenMetadata(&effect->m_metadata) != 0 ||
        TRHD_CreateImageDeveloper(effect->m_decoder, int32_t(width), int32_t(height), 1, format, format) != 0 ||
        TRHD_InitSampleMetadata(effect->m_metadata, 0, nullptr, 0) != 0)
        return nullptr;
    const TRMediaPlayerImporterUserDataTRHD* userData = effect->m_property->userData();
    // Empty user data is no error; the decoder is then left without this metadata.
    if (userData->getSize() > 0 &&
        TRHD_SetActiveMetadata(effect->m_decoder, effect->m_metadata, 0, 10, userData->getData(),
                               uint32_t(userData->getSize())) != 0)
        return nullptr;
    // Set last, because updateProperty() and apply() refuse to work while it is false.
    effect->m_ready = true;
    return effect;
}

std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> TRMediaPlayerEffectTRHDNullCodec::createForImage(
    const TRMediaPlayerImage* image, const TRMediaPlayerEffectPropertyTRHDNullCodec* property) {
    int32_t width = 0, height = 0, format = 0, bits = 0;
    // The sizes are checked as signed values before the cast below; -1 would otherwise become
    // 4294967295 and pass the zero test in create().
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

// Does nothing to GL when there is no pipeline. The handles go with it because they name filters
// inside that pipeline. It takes the GL lock itself, so apply() calls it outside its own locked
// sections.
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
    // insert() tells whether the pair was new, so a problem that recurs on every frame is written
    // once, while another message for the same effect still gets its line.
    if (m_logged.insert({index, what}).second)
        KX_LOG_WARNING("TRMediaPlayerEffectTRHDNullCodec: effect %d: %s\n", int(index), what);
}

bool TRMediaPlayerEffectTRHDNullCodec::updateProperty(const TRMediaPlayerImage*,
                                                      const TRMediaPlayerEffectProperty* property) {
    if (!m_ready) return false;
    // The cast gives null both for a null property and for one of another class, and both answer
    // false.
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
    // Only the chain is updated here. The next apply() plans it anew, and runPhase() then decides
    // whether the existing pipeline still fits.
    own->shareFrom(*source->getChain());
    return true;
}

TRStatus TRMediaPlayerEffectTRHDNullCodec::developWithoutChain(TRMediaPlayerImage* source,
                                                               TRMediaPlayerImage* destination) {
    // The decoder is given CPU pixels, so a source with a texture is brought back to memory first.
    if (source->getGPUTexture()) source->downloadFromGPU();
    void* in = nullptr;
    void* out = nullptr;
    size_t bytes = 0;
    int32_t pitch = 0;
    // Without pixels on either side there is nothing to develop into.
    if (source->getPixels(&in, &bytes) != kTROk || destination->getPixelsForWriting(&out, nullptr) != kTROk ||
        destination->getRowBytes(&pitch) != kTROk || !in || !out)
        return kTRFailed;
    TRHD_DecodeSample(m_decoder, in, bytes, out, pitch);
    return kTROk;
}

// One loop over the chain serves all three phases and returns 0 on success. An
// evaluateEffectStep() error ends the loop at once, while a step marked failed only sets the
// result and lets the remaining effects run.
int TRMediaPlayerEffectTRHDNullCodec::runPhase(Phase phase, const TRMetaData2& chain, uint32_t frame,
                                               TRMediaPlayerPlayListRenderInfoTimeMapper& mapper, bool gpu,
                                               const TRMediaPlayerImage& destination) {
    int32_t dw = 0, dh = 0;
    destination.getDimensions(&dw, &dh);
    TREffectStepContext ctx{phase == Phase::kConfigure,
                            frame,
                            mapper,
                            chain,
                            gpu,
                            int32_t(m_width),
                            int32_t(m_height),
                            dw,
                            dh,
                            TRMediaPlayerGLContext::getInstance(),
                            phase == Phase::kPlan ? nullptr : m_pipeline,
                            m_colour,
                            m_maps,
                            m_mapSlots,
                            [this](int32_t index, const char* what) { logOnce(index, what); }};
    std::vector<int32_t> previous;
    if (phase == Phase::kPlan) {
        // The swap keeps the last plan's ids for the comparison at the end and leaves m_planIds
        // empty for the new ones.
        previous.swap(m_planIds);
        m_plannedEffects.clear();
        m_planIndexes.clear();
        m_contributes.clear();
    }
    if (phase == Phase::kConfigure) m_colour = ColourState();
    int result = 0;
    const int32_t count = int32_t(chain.effects().size());
    for (int32_t index = 0; index < count; ++index) {
        const TRMetaData2::BaseFx* fx = chain.effects()[size_t(index)].get();
        const int32_t type = fx ? fx->type() : -1;
        // An effect the plan left out does nothing in the later phases: its
        // handler is not run again.
        if (phase != Phase::kPlan && !m_contributes[index]) {
            // An effect left out of the plan also ends a run of colour effects, as a type outside
            // 3 to 8 does below.
            m_colour = ColourState();
            continue;
        }
        TREffectStep step;
        if (evaluateEffectStep(ctx, index, &step) != 0) return 1;
        if (step.failed) result |= 1;
        if (phase == Phase::kPlan) {
            // An effect without filter ids takes no part in the later phases. With id counts of 1,
            // 0 and 2, m_planIds gets three entries and m_planIndexes gets 0 and 2.
            m_contributes[index] = step.idCount > 0;
            for (int32_t k = 0; k < step.idCount; ++k) m_planIds.push_back(step.ids[k]);
            if (step.idCount > 0) {
                m_plannedEffects.push_back(fx);
                m_planIndexes.push_back(index);
            }
        } else if (phase == Phase::kPush) {
            for (int32_t k = 0; k < step.idCount; ++k) {
                int handle = 0, program = 0;
                // A step with a custom shader pushes its source text and gets a program back as
                // well as a handle; other steps push a filter by id.
                int r = step.shader ? gil_pipeline_shader_push_back(m_pipeline, step.shader->fragmentShader.c_str(),
                                                                    &program, &handle)
                                    : gil_pipeline_filter_push_back(m_pipeline, step.ids[k], &handle);
                // A filter's own push shows only in the pipeline's error state;
                // a custom shader that does not build fails the frame, which
                // would otherwise show the clip unchanged as a success. The
                // line names the shader, which the frame's failure does not.
                if (r != 0 && step.shader) {
                    logOnce(index, "shader does not compile or link");
                    result |= r;
                }
                // There is room for two handles per effect, so a step may have at most two ids; a
                // third would overwrite the second.
                if (k == 0)
                    m_handles[size_t(index)] = handle;
                else
                    m_secondHandle[index] = handle;
                if (step.shader) m_programs[index] = program;
            }
        } else {
            for (int32_t k = 0; k < step.idCount; ++k) {
                // Both filters of an effect receive the same parameter list.
                const int handle = k == 0 ? m_handles[size_t(index)] : m_secondHandle[index];
                for (int32_t p = 0; p < step.paramCount; ++p)
                    gil_pipeline_filter_configure(m_pipeline, handle, step.params[p].key, step.params[p].pointer);
            }
            // The program name stays 0 when no program was made, and GL never uses 0 for a real
            // one. The context must be current before the uniforms are set.
            if (step.shader && m_programs[index] > 0) {
                gil_pipeline_context_set(m_pipeline);
                setShaderUniforms(GLuint(m_programs[index]), *step.shader);
            }
        }
        // m_colour carries over only between neighbouring effects of types 3 to 8. Types 4 and
        // then 7 share it; a type 9, or a null effect (-1), starts it afresh.
        if (phase == Phase::kConfigure && (type < 3 || type > 8)) m_colour = ColourState();
    }
    // The comparison covers order as well as content. An unchanged list keeps the pipeline, and
    // only the parameters are set again.
    if (phase == Phase::kPlan && previous != m_planIds) destroyPipeline();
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
    // The decoder's image developer was created for exactly this size and format, so another image
    // needs another effect.
    if (uint32_t(width) != m_width || uint32_t(height) != m_height || format != m_pixelType || bits != m_bits)
        return kTRFailed;

    int32_t sourceFrame = int32_t(mapper->mapPosition(mapper->getKey(), 1, 2));
    if (TRHD_SetActiveMetadata(m_decoder, m_metadata, kUserFrameTag, 2, &sourceFrame, 4) != 0) return kTRFailed;
    // The effects are evaluated at the mapper's own key, not at the mapped sourceFrame given to
    // the decoder.
    const uint32_t frame = mapper->getKey();
    const TRMetaData2* chain = m_property->userData()->getChain();
    if (!chain) return developWithoutChain(source, destination);

    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    // The GPU mirror of engine images holds 8-bit samples: deeper images stay on the CPU.
    const bool gpu = holder->isGPU() && m_bits == 8;
    if (!gpu && source->getGPUTexture()) source->downloadFromGPU();
    // A pipeline is made for one run mode.
    if (m_pipeline && m_pipelineGpu != gpu) destroyPipeline();

    // A failed plan fails the frame at once: building and configuring a
    // pipeline for a frame that answers 5 all the same would only be GL work.
    if (runPhase(Phase::kPlan, *chain, frame, *mapper, gpu, *destination) != 0) return kTRFailed;
    gil_intrinsics in{}, out{};
    source->describeForGPU(&in);
    destination->describeForGPU(&out);
    if (m_bits == 16) in.format = out.format = GIL_FORMAT_16;

    int status = 0;
    if (!m_pipeline) {
        // One slot per effect in the chain, including those the plan left out, because the handles
        // are looked up by chain index.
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
            // The results are gathered with |=, so a failure here does not skip the calls that
            // follow, and the context is still released before the unlock.
            if (gpu) status |= gil_pipeline_context_set(m_pipeline);
            status |= runPhase(Phase::kPush, *chain, frame, *mapper, gpu, *destination);
            status |= gil_pipeline_filter_compile(m_pipeline);
            if (gpu) releasePipelineContext(m_pipeline);
            ++m_builds;
        }
        holder->unlock();
        // A half-built pipeline is not kept: the next frame builds again.
        if (status != 0) {
            destroyPipeline();
            return kTRFailed;
        }
    }
    if (gpu) status |= gil_pipeline_context_set(m_pipeline);
    // Runs on every frame, also right after a build, because the steps are evaluated for the
    // current frame.
    status |= runPhase(Phase::kConfigure, *chain, frame, *mapper, gpu, *destination);
    if (gpu) releasePipelineContext(m_pipeline);
    if (status != 0) return kTRFailed;

    if (gpu) {
        if (!source->getGPUTexture()) source->createGPUTexture();
        source->uploadToGPU();
        if (!destination->getGPUTexture()) destination->createGPUTexture();
        if (!source->getGPUTexture() || !destination->getGPUTexture()) return kTRFailed;
        // Rendering on the GPU is GL work in the shared context, and all of
        // the engine's GL work runs under the one GL lock (a view's
        // make-current included), so it cannot overlap another thread's.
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
    // Becomes 1 if either image is missing. Rendering is then skipped, but the code below still
    // destroys the one that was made.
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
