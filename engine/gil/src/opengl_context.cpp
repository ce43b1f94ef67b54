#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

#include "engine/gil/gil_opengl.h"
#include "error.h"

using gil::fail;
using gil::ok;

// One record per EGL display handle for the whole process: on this platform
// every off-screen context gets the same display handle, so terminating it for
// one context would break every other one.
struct gil_display {
    EGLDisplay egl = EGL_NO_DISPLAY;
    std::atomic<int> refs{0};
    bool hostOwned = false; // the embedding program's display: never terminated
};

namespace {

std::mutex g_displayMutex;
std::map<EGLDisplay, gil_display*> g_displays;

gil_display* acquireDisplay(EGLDisplay egl, bool hostOwned)
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    gil_display*& rec = g_displays[egl];
    if (!rec) {
        rec = new gil_display;
        rec->egl = egl;
    }
    rec->hostOwned = rec->hostOwned || hostOwned;
    rec->refs.fetch_add(1);
    return rec;
}

void retainDisplay(gil_display* d)
{
    d->refs.fetch_add(1);
}

void releaseDisplay(gil_display* d)
{
    std::lock_guard<std::mutex> lock(g_displayMutex);
    if (d->refs.fetch_sub(1) != 1)
        return;
    if (!d->hostOwned)
        eglTerminate(d->egl);
    g_displays.erase(d->egl);
    delete d;
}

bool hasClientExtension(const char* name)
{
    const char* ext = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!ext)
        return false;
    size_t n = std::strlen(name);
    for (const char* p = std::strstr(ext, name); p; p = std::strstr(p + n, name))
        if ((p == ext || p[-1] == ' ') && (p[n] == ' ' || p[n] == 0))
            return true;
    return false;
}

// Hidden windows draw into pbuffers on the surfaceless platform, which needs
// no display server.
EGLDisplay offscreenDisplay()
{
    if (hasClientExtension("EGL_MESA_platform_surfaceless")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
            if (d != EGL_NO_DISPLAY)
                return d;
        }
    }
    return eglGetDisplay(EGL_DEFAULT_DISPLAY);
}

// The X11 platform's display of the program's connection, named explicitly
// where the client can (a bare eglGetDisplay guesses the platform).
EGLDisplay nativeDisplay(void* native)
{
    if (hasClientExtension("EGL_EXT_platform_x11")) {
        auto getPlatformDisplay =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (getPlatformDisplay) {
            EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_X11_EXT, native, nullptr);
            if (d != EGL_NO_DISPLAY)
                return d;
        }
    }
    return eglGetDisplay(static_cast<EGLNativeDisplayType>(native));
}

bool chooseConfig(EGLDisplay d, bool pbuffer, EGLConfig* config, EGLint* count)
{
    EGLint withDepth[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_DEPTH_SIZE, 24,
                          EGL_SURFACE_TYPE, pbuffer ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
                          EGL_RENDERABLE_TYPE, 0x40, EGL_NONE};
    EGLint n = 0;
    if (eglChooseConfig(d, withDepth, config, 1, &n) && n > 0)
        return true;
    // Off-screen configurations often come without depth, which no pass needs.
    EGLint plain[] = {EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8,
                      EGL_SURFACE_TYPE, pbuffer ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
                      EGL_RENDERABLE_TYPE, 0x40, EGL_NONE};
    (void)count;
    return eglChooseConfig(d, plain, config, 1, &n) && n > 0;
}

EGLSurface makeSurface(EGLDisplay d, EGLConfig config, gil_window* w)
{
    if (w->hidden) {
        EGLint attrs[] = {EGL_WIDTH, w->width, EGL_HEIGHT, w->height, EGL_NONE};
        return eglCreatePbufferSurface(d, config, attrs);
    }
    return eglCreateWindowSurface(d, config, static_cast<EGLNativeWindowType>(w->native_window), nullptr);
}

// Makes the new context current once as a test, then restores what the
// calling thread had current before instead of releasing it: contexts are made
// while another is current (the host's Qt context, the engine holder's while
// it builds a pipeline), and a bare release would leave that caller's next GL
// calls without a context.
bool testCurrent(gil_context* c)
{
    EGLDisplay prevDisplay = eglGetCurrentDisplay();
    EGLSurface prevDraw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface prevRead = eglGetCurrentSurface(EGL_READ);
    EGLContext prevContext = eglGetCurrentContext();
    EGLSurface s = c->surface ? static_cast<EGLSurface>(c->surface) : EGL_NO_SURFACE;
    bool good = eglMakeCurrent(c->display->egl, s, s, static_cast<EGLContext>(c->egl_context)) == EGL_TRUE;
    if (prevContext != EGL_NO_CONTEXT)
        eglMakeCurrent(prevDisplay, prevDraw, prevRead, prevContext);
    else
        eglMakeCurrent(c->display->egl, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    return good;
}

void freeRecord(gil_context* c)
{
    if (!c)
        return;
    if (c->surface)
        eglDestroySurface(c->display->egl, static_cast<EGLSurface>(c->surface));
    if (c->egl_context && !c->host_owned)
        eglDestroyContext(c->display->egl, static_cast<EGLContext>(c->egl_context));
    if (c->display)
        releaseDisplay(c->display);
    if (c->destroy_window)
        gil_opengl_destroy_window(c->window);
    std::free(c);
}

const EGLint kContextAttrs[] = {EGL_CONTEXT_CLIENT_VERSION, 3, EGL_NONE};

// Config, surface, context and the current test, on a record whose display is set.
gil_context* finishContext(gil_context* c, EGLContext share, bool newContext)
{
    EGLDisplay d = c->display->egl;
    EGLint count = 0;
    if (!eglGetConfigs(d, nullptr, 0, &count)) {
        fail("error in eglGetConfigs");
        freeRecord(c);
        return nullptr;
    }
    c->config_count = count;
    EGLConfig config = nullptr;
    if (!chooseConfig(d, c->window->hidden, &config, &count)) {
        fail("error in eglChooseConfig");
        freeRecord(c);
        return nullptr;
    }
    EGLSurface s = makeSurface(d, config, c->window);
    if (s == EGL_NO_SURFACE) {
        fail("error in eglCreateWindowSurface");
        freeRecord(c);
        return nullptr;
    }
    c->surface = s;
    if (newContext) {
        eglBindAPI(EGL_OPENGL_ES_API);
        EGLContext ctx = eglCreateContext(d, config, share, kContextAttrs);
        if (ctx == EGL_NO_CONTEXT) {
            eglGetError();
            fail("error in eglCreateContext");
            freeRecord(c);
            return nullptr;
        }
        c->egl_context = ctx;
    }
    if (!testCurrent(c)) {
        // A host context may not match our pbuffer's configuration; it can
        // still work without a surface. The test is made for host records
        // too, so that such a record is found out here and not at every
        // later make-current.
        if (c->host_owned) {
            eglDestroySurface(d, s);
            c->surface = nullptr;
            if (testCurrent(c))
                return c;
        }
        fail("error in gil_opengl_context_make_current()");
        fail("error making current");
        freeRecord(c);
        return nullptr;
    }
    ok();
    return c;
}

gil_context* newRecord(gil_window* window)
{
    auto* c = static_cast<gil_context*>(std::calloc(1, sizeof(gil_context)));
    if (c) {
        c->kind = GIL_KIND_CONTEXT;
        c->window = window;
    }
    return c;
}

} // namespace

extern "C" {

// On this platform a hidden window is the size of an off-screen pbuffer
// (640 x 480): there is no window class to register and no window to make.
gil_window* gil_opengl_create_hidden_window(void)
{
    auto* w = static_cast<gil_window*>(std::calloc(1, sizeof(gil_window)));
    if (!w)
        return nullptr;
    w->hidden = 1;
    w->width = 640;
    w->height = 480;
    return w;
}

gil_window* gil_opengl_create_view_window(void* nativeDisplay, uintptr_t nativeWindow, int width, int height)
{
    auto* w = static_cast<gil_window*>(std::calloc(1, sizeof(gil_window)));
    if (!w)
        return nullptr;
    w->hidden = nativeWindow == 0;
    w->width = width > 0 ? width : 640;
    w->height = height > 0 ? height : 480;
    w->native_display = nativeDisplay;
    w->native_window = nativeWindow;
    return w;
}

void gil_opengl_destroy_window(gil_window* window)
{
    std::free(window);
}

// EGL draws on the window itself: there is no device context on this
// platform, so dc is always null and its "invalid HDC provided" cannot occur.
gil_context* gil_opengl_create_context_on_dc(gil_window* window, void* dc, gil_context* share)
{
    (void)dc;
    if (!window) {
        fail("invalid HWND provided");
        return nullptr;
    }
    // Every record this library makes holds its display record; a share
    // without one could share nothing, and a fresh display in its place
    // would give a context whose textures its caller cannot see.
    if (share && !share->display) {
        fail("shared context has no display");
        return nullptr;
    }
    gil_context* c = newRecord(window);
    if (!c) {
        fail("error allocating context memory");
        return nullptr;
    }
    EGLContext shareContext = EGL_NO_CONTEXT;
    if (share) {
        retainDisplay(share->display);
        c->display = share->display;
        c->egl_major = share->egl_major;
        c->egl_minor = share->egl_minor;
        shareContext = static_cast<EGLContext>(share->egl_context);
    } else {
        EGLDisplay d = window->native_display ? nativeDisplay(window->native_display)
                       : window->hidden       ? offscreenDisplay()
                                              : eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (d == EGL_NO_DISPLAY) {
            fail("error creating display");
            std::free(c);
            return nullptr;
        }
        EGLint major = 0, minor = 0;
        if (!eglInitialize(d, &major, &minor)) {
            fail("error initializing egl");
            std::free(c);
            return nullptr;
        }
        c->display = acquireDisplay(d, false);
        c->egl_major = major;
        c->egl_minor = minor;
    }
    return finishContext(c, shareContext, true);
}

gil_context* gil_opengl_create_context_from_view(gil_window* window, gil_context* share)
{
    if (!window) {
        // A window that could not be made is reported with the system's error.
        std::printf("error 0x%08x in CreateWindow()\n", unsigned(errno));
        fail("NULL hwnd in gil_opengl_create_context_from_view()");
        return nullptr;
    }
    // No device context to get (see gil_opengl_create_context_on_dc), so no
    // "NULL DC" failure; release_dc is set as for one that was taken.
    gil_context* c = gil_opengl_create_context_on_dc(window, nullptr, share);
    if (c)
        c->release_dc = 1;
    return c;
}

gil_context* gil_opengl_create_context_on_shared(gil_context* share)
{
    if (!share) {
        fail("shared context was not provided");
        return nullptr;
    }
    if (!share->egl_context) {
        fail("shared context has no context");
        return nullptr;
    }
    if (!share->display) {
        fail("shared context has no display");
        return nullptr;
    }
    gil_window* w = gil_opengl_create_hidden_window();
    gil_context* c = w ? newRecord(w) : nullptr;
    if (!c) {
        gil_opengl_destroy_window(w);
        fail("error allocating context memory");
        return nullptr;
    }
    c->destroy_window = 1;
    retainDisplay(share->display);
    c->display = share->display;
    c->egl_major = share->egl_major;
    c->egl_minor = share->egl_minor;
    c->config_count = share->config_count;
    return finishContext(c, static_cast<EGLContext>(share->egl_context), true);
}

gil_context* gil_opengl_create_shared_context(gil_context* share)
{
    if (share && share->surface)
        return gil_opengl_create_context_on_shared(share);
    gil_window* w = gil_opengl_create_hidden_window();
    if (!w)
        return gil_opengl_create_context_from_view(nullptr, share);
    gil_context* c = gil_opengl_create_context_from_view(w, share);
    if (!c) {
        gil_opengl_destroy_window(w);
        return nullptr;
    }
    c->destroy_window = 1;
    return c;
}

gil_context* gil_opengl_create_shared_context_on_display(void* nativeDisplay)
{
    if (!nativeDisplay)
        return gil_opengl_create_shared_context(nullptr);
    gil_window* w = gil_opengl_create_hidden_window();
    if (!w)
        return gil_opengl_create_context_from_view(nullptr, nullptr);
    w->native_display = nativeDisplay;
    gil_context* c = gil_opengl_create_context_from_view(w, nullptr);
    if (!c) {
        gil_opengl_destroy_window(w);
        return nullptr;
    }
    c->destroy_window = 1;
    return c;
}

// Records over the embedding program's display: the display is theirs and is
// never terminated by us.
static gil_context* hostRecord(void* eglDisplay, const char* allocText)
{
    if (!eglDisplay) {
        fail("error initializing egl");
        return nullptr;
    }
    gil_window* w = gil_opengl_create_hidden_window();
    gil_context* c = w ? newRecord(w) : nullptr;
    if (!c) {
        gil_opengl_destroy_window(w);
        std::printf("alloc error\n");
        fail(allocText);
        return nullptr;
    }
    c->destroy_window = 1;
    c->release_dc = 1;
    EGLDisplay d = static_cast<EGLDisplay>(eglDisplay);
    EGLint major = 0, minor = 0;
    if (!eglInitialize(d, &major, &minor)) {
        fail("error initializing egl");
        gil_opengl_destroy_window(w);
        std::free(c);
        return nullptr;
    }
    c->display = acquireDisplay(d, true);
    c->egl_major = major;
    c->egl_minor = minor;
    return c;
}

gil_context* gil_opengl_create_context_for_host(void* eglDisplay, void* eglContext)
{
    // Without a registered context the surfaceless retry below would pass a
    // record holding neither context nor surface, and a make-current on it
    // would release whatever is current and still report success.
    if (!eglContext) {
        fail("no host EGL context registered");
        return nullptr;
    }
    gil_context* c = hostRecord(eglDisplay, "error allocating gil context");
    if (!c)
        return nullptr;
    c->host_owned = 1;
    c->egl_context = eglContext;
    return finishContext(c, EGL_NO_CONTEXT, false);
}

gil_context* gil_opengl_create_context_from_display(void* eglDisplay, void* eglContext)
{
    gil_context* c = hostRecord(eglDisplay, "error allocating gil context");
    if (!c)
        return nullptr;
    return finishContext(c, static_cast<EGLContext>(eglContext), true);
}

int gil_opengl_delete_context(gil_context* c)
{
    if (!c)
        return fail("NULL object in gil_opengl_delete_context()");
    // Released only when it is this context that is current: whatever else
    // the thread has current (the engine holder's context while a pipeline is
    // torn down) stays, and nothing current is not reported as a failure.
    if (c->egl_context && eglGetCurrentContext() == static_cast<EGLContext>(c->egl_context)) {
        if (!eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
            fail("error in gil_opengl_context_make_current()");
    }
    freeRecord(c);
    return ok();
}

int gil_opengl_context_make_current(gil_context* c)
{
    if (c && c->display && c->egl_context) {
        EGLSurface s = c->surface ? static_cast<EGLSurface>(c->surface) : EGL_NO_SURFACE;
        if (!eglMakeCurrent(c->display->egl, s, s, static_cast<EGLContext>(c->egl_context)))
            return fail("error in gil_opengl_context_make_current()");
        return ok();
    }
    EGLDisplay current = eglGetCurrentDisplay();
    if (current == EGL_NO_DISPLAY || !eglMakeCurrent(current, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT))
        return fail("error in gil_opengl_context_make_current()");
    return ok();
}

void* gil_opengl_get_context(gil_context* c)
{
    if (!c) {
        fail("NULL object in gil_opengl_get_context()");
        return nullptr;
    }
    ok();
    return c->egl_context;
}

void* gil_opengl_get_display(gil_context* c)
{
    // A record without its display record would be read through.
    if (!c || !c->display) {
        fail("NULL object in gil_opengl_get_display()");
        return nullptr;
    }
    ok();
    return c->display->egl;
}

gil_window* gil_opengl_get_wnd(gil_context* c)
{
    if (!c) {
        fail("NULL object in gil_opengl_get_wnd()");
        return nullptr;
    }
    ok();
    return c->window;
}

int gil_opengl_swap_buffers(gil_context* c)
{
    // A record without its display record would be read through; a
    // surfaceless one (over a host context) has nothing to swap.
    if (!c || !c->display)
        return fail("NULL object in gil_opengl_swap_buffers()");
    if (c->surface)
        eglSwapBuffers(c->display->egl, static_cast<EGLSurface>(c->surface));
    return ok();
}

int gil_opengl_dump_context(gil_context* c)
{
    if (!c)
        return fail("NULL object in gil_opengl_dump_context()");
    std::printf("  HWND = %p\n", static_cast<void*>(c->window));
    std::printf("  HDC  = %p\n", c->dc);
    std::printf("  egl context = %p\n", c->egl_context);
    return ok();
}

int gil_opengl_display_refcount(gil_context* c)
{
    return c && c->display ? c->display->refs.load() : 0;
}

const char* gil_opengl_renderer(void)
{
    if (eglGetCurrentContext() == EGL_NO_CONTEXT)
        return "";
    const GLubyte* r = glGetString(GL_RENDERER);
    return r ? reinterpret_cast<const char*>(r) : "";
}

} // extern "C"
