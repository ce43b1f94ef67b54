/*
 * Moves pixels between an image's CPU buffer and an OpenGL ES texture. The GL work runs inside a
 * TRGLSection, which takes the registered lock, makes the shared context current, and on leaving
 * finishes, releases the context and unlocks. Both directions describe the pixels through
 * describeForGPU, so the buffer layout and the texture agree. A texture must exist before upload
 * or download, and m_gpuCurrent and m_cpuCurrent let a transfer return early when its side is
 * already up to date. A texture that cannot be deleted for lack of a current context waits in a
 * shared list for a later section.
 */
#include <GLES3/gl3.h>

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/gil/gil.h"
#include "engine/render/image/gl_section.h"
#include "engine/render/image/image.h"

namespace {

std::mutex g_sectionHooksLock;
TRGLSectionHooks g_sectionHooks;

// Returns a copy, so a section unlocks with the same hooks it locked with, even if others are
// registered meanwhile.
TRGLSectionHooks currentSectionHooks() {
    std::lock_guard<std::mutex> hold(g_sectionHooksLock);
    return g_sectionHooks;
}

// Textures whose context could not be made current when they were destroyed,
// with that context; guarded by the section's own lock.
std::vector<std::pair<gil_context*, gil_image*>> g_orphanTextures;

// Plane textures have no read-back in the filter library: each plane is
// read through a framebuffer into its place in the image's block (the
// places the upload takes them from). 0 when every plane came back.
int readPlanesBack(const gil_image* texture, uint8_t* pixels, uint32_t w, uint32_t h, uint32_t format) {
    // Chroma sizes round down as in the stored layout. For 6x4 in format 11, luma is 24 bytes and
    // each chroma plane 3x2, so the planes start at 0, 24 and 30; in format 12 they are 3x4 and
    // start at 0, 24 and 36.
    const size_t luma = size_t(w) * h;
    const uint32_t cw = w / 2, ch = format == 11 ? h / 2 : h;
    uint8_t* starts[3] = {pixels, pixels + luma,
                          format == 11 ? pixels + luma + size_t(cw) * ch : pixels + luma + luma / 2};
    const uint32_t widths[3] = {w, cw, cw}, heights[3] = {h, ch, ch};
    // GL keeps errors until they are read, and several may be pending. Draining them first means
    // the check after glReadPixels reports only this function's own calls.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    // With alignment 1 and row length 0 the rows arrive without gaps, which the plain index 4 * p
    // below relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    int result = fbo ? 0 : 1;
    std::vector<uint8_t> rgba;
    for (int i = 0; i < 3 && result == 0; ++i) {
        // A one-pixel-wide image has chroma planes of width 0: nothing to read, and not a failure.
        if (widths[i] == 0 || heights[i] == 0) continue;
        if (!texture->plane_textures[i]) {
            result = 1;
            break;
        }
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->plane_textures[i], 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            result = 1;
            break;
        }
        const size_t count = size_t(widths[i]) * heights[i];
        // The read asks for RGBA bytes, a combination GL ES accepts for normalised colour buffers,
        // so each one-byte sample takes four bytes here and only the red one is kept.
        rgba.resize(count * 4);
        glReadPixels(0, 0, GLsizei(widths[i]), GLsizei(heights[i]), GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        if (glGetError() != GL_NO_ERROR) {
            result = 1;
            break;
        }
        for (size_t p = 0; p < count; ++p) starts[i][p] = rgba[4 * p];
    }
    // The loop leaves by break, not return, so the caller's framebuffer is bound again and the
    // temporary one deleted after a failure too.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    if (fbo) glDeleteFramebuffers(1, &fbo);
    return result;
}

}  // namespace

// Takes all three functions or none: an incomplete set resets the hooks to their defaults.
// Sections already open keep their own copy.
void registerGLSectionHooks(const TRGLSectionHooks& hooks) {
    std::lock_guard<std::mutex> hold(g_sectionHooksLock);
    if (hooks.lock && hooks.unlock && hooks.acquire)
        g_sectionHooks = hooks;
    else
        g_sectionHooks = TRGLSectionHooks();
}

// m_context is set only once the shared context is really current. m_shared without m_context
// means the context is known but could not be made current, the case in which destroyTexture
// queues a texture.
TRGLSection::TRGLSection() : m_hooks(currentSectionHooks()) {
    if (!m_hooks.lock) return;
    m_hooks.lock();
    m_locked = true;
    m_shared = m_hooks.acquire();
    if (m_shared && gil_opengl_context_make_current(m_shared) == 0) m_context = m_shared;
    if (!m_context || g_orphanTextures.empty()) return;
    // A texture of another (lost) context went with it: only its record is left.
    for (auto& orphan : g_orphanTextures)
        orphan.first == m_context ? gil_opengl_image_destroy(orphan.second) : gil_image_destroy(orphan.second);
    g_orphanTextures.clear();
}

// With a current context the texture is deleted at once. With only the lock and a known context it
// is queued with that context, for the next section that gets one. If the queue cannot grow,
// control falls through to freeing the record alone.
void TRGLSection::destroyTexture(gil_image* texture) {
    if (!texture) return;
    if (m_context) {
        gil_opengl_image_destroy(texture);
        return;
    }
    if (m_locked && m_shared) {
        try {
            g_orphanTextures.emplace_back(m_shared, texture);
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    // Without a context the texture went with it; only the record is left.
    gil_image_destroy(texture);
}

TRGLSection::~TRGLSection() {
    // Other contexts of the share group see this section's uploads only once
    // they are done.
    if (m_context) glFinish();
    if (m_context && gil_opengl_context_make_current(nullptr) != 0) {
        // The operation itself is done; the next section makes its own
        // context current anyway.
        gil_set_last_error(1, "error in gil_opengl_context_make_current()");
    }
    // Unlocking comes last, because a context can be current on only one thread at a time and the
    // next holder of the lock will want it.
    if (m_locked) m_hooks.unlock();
}

void TRMediaPlayerImage::describeForGPU(gil_intrinsics* out) const {
    if (!out) return;
    std::memset(out, 0, sizeof(*out));
    out->height = int32_t(m_height);
    out->width = int32_t(m_width);
    out->format = GIL_FORMAT_8;
    int32_t rowBytes = 0;
    // Formats without rows get 0, which lets the library compute one.
    if (getRowBytes(&rowBytes) == kTROk) out->rowstride = rowBytes;
    out->carried32 = 1;
    for (float& f : out->unused) f = 1.0f;
    // The starting values describe format 6; the cases below change only what differs.
    uint8_t channels = 4;
    uint32_t order = GIL_ORDER_BGRA;
    int32_t model = GIL_MODEL_RGB;
    switch (m_format) {
    case 2: channels = 3; order = GIL_ORDER_RGBA; break;
    case 3: order = GIL_ORDER_RGBA; break;
    case 4: order = GIL_ORDER_ARGB; break;
    case 5: channels = 3; break;
    case 6: break;
    case 7: order = GIL_ORDER_ABGR; break;
    case 11:
    case 12:
        channels = 3;
        order = GIL_ORDER_RGBA;
        out->planar = 1;
        model = GIL_MODEL_YUV;
        out->subsampling = m_format == 11 ? GIL_SUB_420 : GIL_SUB_422;
        out->plane_widths[0] = int32_t(m_width);
        // Rounds down like the plane offsets in uploadToGPU and readPlanesBack: a width of 5 gives
        // chroma rows of 2.
        out->plane_widths[1] = out->plane_widths[2] = int32_t(m_width / 2);
        break;
    case 13:
    case 14:
        channels = 3;
        order = m_format == 13 ? GIL_ORDER_RGBA : GIL_ORDER_BGRA;
        model = GIL_MODEL_YUV;
        out->subsampling = GIL_SUB_422;
        break;
    default: break;
    }
    out->channels = channels;
    out->channel_order = order;
    out->pixelstride = channels;
    out->colormodel = model;
}

// Replaces any earlier texture. It returns kTROk even when no texture could be made; m_gpuTexture
// is then null, and upload and download answer kTRNotValid.
TRStatus TRMediaPlayerImage::createGPUTexture() {
    TRGLSection section;
    gil_intrinsics description;
    describeForGPU(&description);
    section.destroyTexture(m_gpuTexture);
    m_gpuTexture = section.context() ? gil_opengl_image_create(&description) : nullptr;
    markCpuChanged();
    return kTROk;
}

void TRMediaPlayerImage::destroyGPUTexture() {
    if (!m_gpuTexture) return;
    TRGLSection section;
    section.destroyTexture(m_gpuTexture);
    m_gpuTexture = nullptr;
    markCpuChanged();
}

TRStatus TRMediaPlayerImage::uploadToGPU() {
    if (!m_gpuTexture) return kTRNotValid;
    if (m_gpuCurrent) return kTROk;
    // Stays 1, and so is returned as a failure, when there is no context, no pixel memory or no
    // wrapper.
    int result = 1;
    {
        TRGLSection section;
        gil_intrinsics description;
        describeForGPU(&description);
        uint8_t* pixels = static_cast<uint8_t*>(m_buffer.getData());
        gil_image* wrapper = section.context() && pixels ? gil_image_create_empty(&description) : nullptr;
        if (wrapper) {
            const size_t luma = size_t(m_width) * m_height;
            if (m_format == 11) {
                result = gil_image_set_planar_ptr(wrapper, 0, pixels) |
                         gil_image_set_planar_ptr(wrapper, 1, pixels + luma) |
                         gil_image_set_planar_ptr(wrapper, 2, pixels + luma + size_t(m_width / 2) * (m_height / 2));
            } else if (m_format == 12) {
                // 4:2:2 chroma keeps the full height, so each plane takes luma / 2 bytes, unlike
                // the quarter-size planes above.
                result = gil_image_set_planar_ptr(wrapper, 0, pixels) |
                         gil_image_set_planar_ptr(wrapper, 1, pixels + luma) |
                         gil_image_set_planar_ptr(wrapper, 2, pixels + luma + luma / 2);
            } else {
                result = gil_image_set_interleaved_ptr(wrapper, pixels);
            }
            // The results are joined with OR, so one non-zero step makes the whole upload
            // non-zero.
            result |= gil_opengl_copy_cpu_to_gpu(wrapper, m_gpuTexture);
            result |= gil_image_destroy(wrapper);
        }
    }
    m_gpuCurrent = true;
    return TRStatus(result);
}

TRStatus TRMediaPlayerImage::downloadFromGPU() {
    if (!m_gpuTexture) return kTRNotValid;
    if (m_cpuCurrent) return kTROk;
    // The buffer is allocated for the current layout before anything is read into it, and this
    // status stays part of the returned result.
    int result = allocate(m_width, m_height, m_format, m_bitDepth, m_alphaChannels, m_pixelAspectX, m_pixelAspectY);
    {
        TRGLSection section;
        gil_intrinsics description;
        describeForGPU(&description);
        const bool planar = m_format == 11 || m_format == 12;
        gil_image* wrapper = section.context() && !planar ? gil_image_create_empty(&description) : nullptr;
        if (planar) {
            auto* pixels = static_cast<uint8_t*>(m_buffer.getData());
            // Planar formats skip the wrapper and are read plane by plane, which needs a texture
            // that is itself planar.
            result |= section.context() && pixels && m_gpuTexture->planar
                          ? readPlanesBack(m_gpuTexture, pixels, m_width, m_height, m_format)
                          : 1;
        } else if (!wrapper) {
            result |= 1;
        } else {
            result |= gil_image_set_interleaved_ptr(wrapper, m_buffer.getData());
            result |= gil_opengl_copy_gpu_to_cpu(m_gpuTexture, wrapper);
            result |= gil_image_destroy(wrapper);
        }
    }
    m_cpuCurrent = true;
    return TRStatus(result);
}
