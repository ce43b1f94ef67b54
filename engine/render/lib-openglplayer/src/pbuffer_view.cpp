/*
 * Sets up an EGL display, configuration, context and pbuffer in the constructor, then lends the
 * context out through makeCurrent and doneCurrent. These calls must pair up: m_depth counts the
 * nesting, and the lock hook is taken and released once per pair. swapBuffers and readPixels
 * bracket themselves with such a pair, so they work whether or not the caller already holds the
 * context. A setup failure is logged and leaves m_surface null, after which makeCurrent returns 1.
 */
#include "engine/render/lib-openglplayer/pbuffer_view.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <cstring>

#include "sdk-core/gcore/logger.h"

namespace {

EGLDisplay surfacelessDisplay() {
    // Querying EGL_NO_DISPLAY asks for client extensions; an EGL without that feature returns
    // null, hence the test of ext before strstr.
    const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (ext && std::strstr(ext, "EGL_MESA_platform_surfaceless") && getPlatformDisplay)
        return getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

}  // namespace

OpenGLPbufferView::OpenGLPbufferView(int width, int height, void* eglDisplay, void* shareContext,
                                     const OpenGLViewLockHooks& hooks)
    : m_width(width), m_height(height), m_hooks(hooks) {
    EGLDisplay display = eglDisplay ? static_cast<EGLDisplay>(eglDisplay) : surfacelessDisplay();
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        KX_LOG_ERROR("OpenGLPbufferView: no EGL display (0x%x)\n", eglGetError());
        return;
    }
    // Stored only once initialised, so the destructor has nothing to undo after an earlier return.
    m_display = display;
    const EGLint attributes[] = {EGL_RED_SIZE,     8, EGL_GREEN_SIZE,      8,
                                 EGL_BLUE_SIZE,    8, EGL_ALPHA_SIZE,      8,
                                 EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
                                 EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count < 1) {
        KX_LOG_ERROR("OpenGLPbufferView: no RGBA8 pbuffer configuration\n");
        return;
    }
    m_config = config;
    // eglCreateContext makes a context for the API bound on this thread, so this has to come
    // first.
    eglBindAPI(EGL_OPENGL_ES_API);
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, shareContext ? static_cast<EGLContext>(shareContext)
                                                                        : EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        KX_LOG_ERROR("OpenGLPbufferView: no context (0x%x)\n", eglGetError());
        return;
    }
    m_context = context;
    makeSurface();
}

// EGL defers destroying a context or surface that is still current, so it is unbound first. That
// reaches only the calling thread, and the lock hooks are not taken here.
OpenGLPbufferView::~OpenGLPbufferView() {
    if (!m_display) return;
    if (m_context && eglGetCurrentContext() == static_cast<EGLContext>(m_context))
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_surface) eglDestroySurface(m_display, static_cast<EGLSurface>(m_surface));
    if (m_context) eglDestroyContext(m_display, static_cast<EGLContext>(m_context));
}

// Expects m_surface to be null already, since an old surface would be overwritten, not destroyed.
// On failure it stays null and the view is not ready.
bool OpenGLPbufferView::makeSurface() {
    if (!m_context || m_width <= 0 || m_height <= 0) return false;
    const EGLint attributes[] = {EGL_WIDTH, m_width, EGL_HEIGHT, m_height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(m_display, static_cast<EGLConfig>(m_config), attributes);
    if (surface == EGL_NO_SURFACE) {
        KX_LOG_ERROR("OpenGLPbufferView: no %dx%d pbuffer (0x%x)\n", m_width, m_height, eglGetError());
        return false;
    }
    m_surface = surface;
    return true;
}

// Returns 0 on success. The lock comes before the context is bound and is given back if binding
// fails, so a failed call needs no doneCurrent. Nested calls run the lock hook again, so it must
// tolerate re-entry on one thread.
int OpenGLPbufferView::makeCurrent() {
    if (!m_surface) return 1;
    if (m_hooks.lock) m_hooks.lock(m_hooks.arg);
    auto surface = static_cast<EGLSurface>(m_surface);
    if (!eglMakeCurrent(m_display, surface, surface, static_cast<EGLContext>(m_context))) {
        if (m_hooks.unlock) m_hooks.unlock(m_hooks.arg);
        return 1;
    }
    ++m_depth;
    return 0;
}

int OpenGLPbufferView::doneCurrent() {
    if (m_depth <= 0) return 1;
    // Unbinds before unlocking, so the next holder of the lock does not find the context still
    // current here. From depth 2 the first call only unlocks once and leaves the context bound.
    if (--m_depth == 0) eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (m_hooks.unlock) m_hooks.unlock(m_hooks.arg);
    return 0;
}

// Only successful swaps are counted.
int OpenGLPbufferView::swapBuffers() {
    if (makeCurrent() != 0) return 1;
    const bool swapped = eglSwapBuffers(m_display, static_cast<EGLSurface>(m_surface));
    doneCurrent();
    if (!swapped) return 1;
    ++m_swaps;
    return 0;
}

// Reports the size last asked for; EGL is not queried.
bool OpenGLPbufferView::getSize(int* width, int* height) {
    if (!m_surface || !width || !height) return false;
    *width = m_width;
    *height = m_height;
    return true;
}

void OpenGLPbufferView::setGeometry(int, int, int width, int height) {
    if (width == m_width && height == m_height) return;
    // A current surface is in use, so a resize between makeCurrent and doneCurrent is ignored
    // without an error.
    if (m_depth > 0 || width <= 0 || height <= 0) return;
    if (m_surface) eglDestroySurface(m_display, static_cast<EGLSurface>(m_surface));
    m_surface = nullptr;
    m_width = width;
    m_height = height;
    makeSurface();
}

// Reads from whichever framebuffer is bound for reading, and leaves GL_PACK_ALIGNMENT at 1 in the
// context.
std::vector<uint8_t> OpenGLPbufferView::readPixels() {
    std::vector<uint8_t> rows;
    if (makeCurrent() != 0) return rows;
    std::vector<uint8_t> bottomUp(size_t(m_width) * m_height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    // An error left pending by an earlier GL call also makes this read count as failed.
    const bool good = glGetError() == GL_NO_ERROR;
    doneCurrent();
    if (!good) return rows;
    const size_t rowBytes = size_t(m_width) * 4;
    rows.resize(bottomUp.size());
    // OpenGL returns the bottom row first, so rows are flipped: at height 4, output row 0 comes
    // from row 3. This runs after doneCurrent, so the lock is not held for it by this call.
    for (int y = 0; y < m_height; ++y)
        std::memcpy(rows.data() + size_t(y) * rowBytes, bottomUp.data() + size_t(m_height - 1 - y) * rowBytes,
                    rowBytes);
    return rows;
}
