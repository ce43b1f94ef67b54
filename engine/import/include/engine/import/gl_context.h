#pragma once
// The engine's one shared graphics context: the run mode (CPU or GPU), the
// OpenGL ES context every engine thread shares, and the recursive lock held
// around all of the engine's GL work.
//
// Thread-safety: getInstance is safe from any thread (made once). The run
// mode and context are fixed before the instance is handed out and read
// without the lock; lock/unlock pair per thread and nest.
#include <pthread.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "sdk-core/gcore/thread.h"

class TRCurveTableCache;
class TRLookCache;
struct gil_context;
struct gil_curve_table;
struct gil_image;
struct gil_lut3d;
struct gil_pipeline;

// An embedding program's own EGL display and context, offered for sharing.
struct TRPublishedGLContext {
    void* eglDisplay = nullptr;
    void* eglContext = nullptr;
};

class TRMediaPlayerGLContext {
public:
    // The process's instance; the first call makes it with whatever context
    // was published before (publishPluginGLContext).
    static TRMediaPlayerGLContext* getInstance();

    // A context of its own; tests make several. published may be null.
    explicit TRMediaPlayerGLContext(const TRPublishedGLContext* published);
    ~TRMediaPlayerGLContext();
    TRMediaPlayerGLContext(const TRMediaPlayerGLContext&) = delete;
    TRMediaPlayerGLContext& operator=(const TRMediaPlayerGLContext&) = delete;

    // The plug-ins' start-up: the process's instance made and acquired (one
    // however often this is called), then, when decoding is enabled
    // (decodingMode 2), the decode runtime loaded once for the plug-ins. 0.
    static int acquireForPlugin();
    // Gives back the decode runtime load of acquireForPlugin, if it made one.
    static void releaseForPlugin();

    // Chooses the run mode and makes the shared context (GPU mode): on the
    // published display sharing the published context, else on a hidden
    // surface of its own. A context that cannot be made turns the instance to
    // CPU mode for good, with one log line. 0.
    int acquire();
    // GPU mode with a context.
    bool isGPU();
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
    // Takes the lock only when no other thread holds it.
    bool tryLock() { return pthread_mutex_trylock(m_lock.native()) == 0; }

    // Curve tables and looks, made on first use under the lock and kept for
    // the process (colour_tables.h); caller is the pipeline whose context is
    // made current again after an upload (may be null).
    gil_curve_table* getCurveTable(int32_t curve, gil_pipeline* caller);
    gil_curve_table* getInverseCurveTable(int32_t curve, gil_pipeline* caller);
    gil_lut3d* getLook(const std::string& name, gil_pipeline* caller);
    // The caches themselves (colour_tables.h); each takes the lock.
    TRCurveTableCache& curveTables() { return *m_curveTables; }
    TRLookCache& looks() { return *m_looks; }

    // The pipeline's context; null in CPU mode.
    gil_context* context = nullptr;
    bool gpu = true;
    // Folder of the look files, ending in "/": the "LUTs" folder of the
    // installed data.
    std::string lutFolder;
    // The lens-warp maps of lensMeshCache (lens_mesh.h), under the lock: the
    // map of each key text, each key's last use, and the use counter.
    std::map<std::string, std::shared_ptr<gil_image>> meshes;
    std::map<std::string, double> stamps;
    double stampCounter = 0;
    // The maps built so far: a cached map is handed out, not built again.
    uint64_t meshMapsBuilt = 0;

private:
    std::unique_ptr<TRCurveTableCache> m_curveTables;
    std::unique_ptr<TRLookCache> m_looks;
    TRPublishedGLContext m_published;
    bool m_acquired = false;
    bool m_failed = false;
    gcore::Mutex m_lock;  // recursive
};

// Stores the plug-in's GL context and EGL display for the instance while it
// does not exist yet; ignored afterwards.
// The filter library's host-context record calls this registerHostGLContext;
// the GL context holder that reads the pair names it publishPluginGLContext.
void publishPluginGLContext(void* eglContext, void* eglDisplay);
// Unlocks the shared instance: the scope-exit action of its lock.
void unlockSharedGLContext();
