#include "engine/import/gl_context.h"

#include "engine/gil/gil.h"
#include "engine/import/colour_tables.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/lens_mesh.h"
#include "engine/render/image/gl_section.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/file_manager.h"

namespace {

std::mutex g_publishLock;
TRPublishedGLContext g_published;
bool g_instanceMade = false;
std::mutex g_pluginLock;
bool g_pluginLoadedRuntime = false;

// The "LUTs" folder of the installed data.
std::string defaultLutFolder() {
    const KavexFileURI install = installDirectory();
    std::string folder = (install ? install->getPath() : std::string(".")) + "/LUTs";
    return folder + '/';
}

}  // namespace

TRMediaPlayerGLContext* TRMediaPlayerGLContext::getInstance() {
    static std::once_flag once;
    static TRMediaPlayerGLContext* instance = nullptr;
    std::call_once(once, [] {
        TRPublishedGLContext published;
        {
            std::lock_guard<std::mutex> hold(g_publishLock);
            published = g_published;
            g_instanceMade = true;
        }
        // Lives until the process ends: render threads may still hold it at exit.
        instance = new TRMediaPlayerGLContext(&published);
        // The engine images reach the shared context through their GL section.
        TRGLSectionHooks hooks;
        hooks.lock = [] { TRMediaPlayerGLContext::getInstance()->lock(); };
        hooks.unlock = [] { TRMediaPlayerGLContext::getInstance()->unlock(); };
        hooks.acquire = []() -> gil_context* {
            TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
            return holder->isGPU() ? holder->context : nullptr;
        };
        registerGLSectionHooks(hooks);
    });
    return instance;
}

TRMediaPlayerGLContext::TRMediaPlayerGLContext(const TRPublishedGLContext* published)
    : m_curveTables(new TRCurveTableCache), m_looks(new TRLookCache) {
    if (published) m_published = *published;
    acquire();
    lutFolder = defaultLutFolder();
}

TRMediaPlayerGLContext::~TRMediaPlayerGLContext() {
    if (context && gil_opengl_context_make_current(context) == 0) {
        m_curveTables->deleteTextures();
        m_looks->deleteTextures();
        gil_opengl_context_make_current(nullptr);
    }
    if (context) gil_opengl_delete_context(context);
}

int TRMediaPlayerGLContext::acquire() {
    gcore::AutoLock hold(m_lock);
    // The run mode is chosen once per process: after a CPU choice there is
    // nothing to redo (and isGPU's unlocked reads see no further writes).
    if (m_failed || (m_acquired && !gpu)) return 0;
    gpu = gil_select_runmode(nullptr) == 2;
    m_acquired = true;
    if (!gpu || context) return 0;
    if (m_published.eglDisplay && m_published.eglContext) {
        context = gil_opengl_create_context_from_display(m_published.eglDisplay, m_published.eglContext);
    } else if (gil_window* window = gil_opengl_create_hidden_window()) {
        context = gil_opengl_create_context_from_view(window, nullptr);
        if (context)
            context->destroy_window = 1;
        else
            gil_opengl_destroy_window(window);
    }
    if (!context) {
        // Trying again at every question would make a new surface each time;
        // the CPU path renders the same pictures. The switch is logged, as it
        // would otherwise pass unseen.
        const gil_error* e = gil_last_error();
        KX_LOG_ERROR("TRMediaPlayerGLContext: no GPU context (%s); rendering on the CPU from now on\n",
                     e && e->message ? e->message : "unknown error");
        m_failed = true;
        gpu = false;
        return 0;
    }
    gil_set_last_error(0, nullptr);
    return 0;
}

bool TRMediaPlayerGLContext::isGPU() {
    if (!context && !m_failed) acquire();
    return gpu && context;
}

int TRMediaPlayerGLContext::acquireForPlugin() {
    // isGPU acquires a context when the instance has none yet.
    getInstance()->isGPU();
    std::lock_guard<std::mutex> hold(g_pluginLock);
    // The runtime counts its users: the plug-ins take one load between them.
    if (decodingMode() == 2 && !g_pluginLoadedRuntime) {
        loadMediaFoundation();
        g_pluginLoadedRuntime = true;
    }
    return 0;
}

void TRMediaPlayerGLContext::releaseForPlugin() {
    std::lock_guard<std::mutex> hold(g_pluginLock);
    if (!g_pluginLoadedRuntime) return;
    shutdownMediaFoundation();
    g_pluginLoadedRuntime = false;
}

void publishPluginGLContext(void* eglContext, void* eglDisplay) {
    std::lock_guard<std::mutex> hold(g_publishLock);
    if (g_instanceMade) return;
    g_published.eglContext = eglContext;
    g_published.eglDisplay = eglDisplay;
}

void unlockSharedGLContext() { TRMediaPlayerGLContext::getInstance()->unlock(); }
