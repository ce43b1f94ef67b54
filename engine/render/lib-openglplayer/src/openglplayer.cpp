#include "engine/render/lib-openglplayer/openglplayer.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/periodic_timer.h"

using openglplayer::Image;

namespace {

// The process-wide timer service: started with the first player, stopped
// with the last. Linux timers need no resolution request; the value is kept
// for what the frame clock asks of it. Nor is there a process event: on
// this platform nothing waits on one.
struct PlayerProcessState {
    gcore::Mutex lock;
    int livePlayers = 0;
    bool serviceActive = false;
    unsigned resolutionMs = 0;
};

PlayerProcessState& processState() {
    static PlayerProcessState* state = new PlayerProcessState;
    return *state;
}

class GcoreTimerService : public OpenGLPlayerTimerService {
public:
    uint32_t startPeriodic(unsigned periodMs, Callback callback, void* user) override {
        auto timer = std::make_unique<gcore::PeriodicTimer>();
        if (timer->start(periodMs, callback, user) != 0) return 0;
        gcore::AutoLock hold(m_lock);
        uint32_t id = ++m_nextId;
        if (id == 0) id = ++m_nextId;
        m_timers[id] = std::move(timer);
        return id;
    }
    void kill(uint32_t id) override {
        std::unique_ptr<gcore::PeriodicTimer> timer;
        {
            gcore::AutoLock hold(m_lock);
            auto it = m_timers.find(id);
            if (it == m_timers.end()) return;
            timer = std::move(it->second);
            m_timers.erase(it);
        }
        timer->stop();  // joins outside the lock
    }

private:
    gcore::Mutex m_lock;
    uint32_t m_nextId = 0;
    std::map<uint32_t, std::unique_ptr<gcore::PeriodicTimer>> m_timers;
};

// The error's name in the check line; OpenGL ES has no gluErrorString to
// give it.
const char* glErrorName(GLenum error) {
    switch (error) {
    case GL_INVALID_ENUM: return "invalid enumerant";
    case GL_INVALID_VALUE: return "invalid value";
    case GL_INVALID_OPERATION: return "invalid operation";
    case GL_INVALID_FRAMEBUFFER_OPERATION: return "invalid framebuffer operation";
    case GL_OUT_OF_MEMORY: return "out of memory";
    default: return "unknown error";
    }
}

const char* const kPixelBufferEntryPoints[] = {
    "glGenBuffersARB", "glBindBufferARB",           "glBufferDataARB", "glBufferSubDataARB",
    "glDeleteBuffersARB", "glGetBufferParameterivARB", "glMapBufferARB",  "glUnmapBufferARB",
};

}  // namespace

OpenGLPlayerTimerService* defaultOpenGLPlayerTimerService() {
    static GcoreTimerService* service = new GcoreTimerService;
    return service;
}

OpenGLPlayerConfig makeConfigStandard2D() {
    OpenGLPlayerConfig config;
    config.pixelFormat.flags = 0x25;
    config.pixelFormat.colorBits = 24;
    config.pixelFormat.depthBits = 24;
    return config;
}

OpenGLPlayerConfig makeConfigActivePageFlip3D() {
    OpenGLPlayerConfig config = makeConfigStandard2D();
    config.pixelFormat.flags = 0x27;
    return config;
}

OpenGLPlayerConfig makeConfigPassiveInterlaced3D() {
    OpenGLPlayerConfig config = makeConfigStandard2D();
    config.pixelFormat.stencilBits = 8;
    return config;
}

bool openGLVersionMeets(const char* version, int major, int minor) {
    if (!version) return false;
    if (version[0] != char('0' + major) || !version[1] || !version[2]) return true;
    const char third = version[2];
    return !(third >= '0' && third <= '9' && third < char('0' + minor));
}

OpenGLPlayerSurface::OpenGLPlayerSurface(const OpenGLPlayerCreateInfo* info) {
    // A bare window would need a context of the player's own, which nothing
    // makes: such a surface never becomes ready.
    if (info && info->view && m_lock.native()) {
        m_view = info->view;
        m_ready = true;
    }
}

// The surface lock is held from makeCurrent to doneCurrent, so it is always
// taken before the engine's GL lock (which the view's makeCurrent takes) and
// released after it.
bool OpenGLPlayerSurface::makeCurrent() {
    if (!m_ready) return false;
    m_lock.lock();
    if (m_view->makeCurrent() == 0) return true;
    m_lock.unlock();
    return false;
}

bool OpenGLPlayerSurface::doneCurrent() {
    if (!m_ready) return false;
    const bool done = m_view->doneCurrent() == 0;
    m_lock.unlock();
    return done;
}

bool OpenGLPlayerSurface::swapBuffers() { return m_ready && m_view->swapBuffers() == 0; }

bool OpenGLPlayerSurface::getSize(int* width, int* height) {
    return m_ready && width && height && m_view->getSize(width, height);
}

bool OpenGLPlayerSurface::getWindowRect(int32_t* rect) { return rect == nullptr; }

OpenGLPlayer::OpenGLPlayer(const OpenGLPlayerCreateInfo* info, const OpenGLPlayerConfig& config)
    : m_surface(info), m_timers(defaultOpenGLPlayerTimerService()) {
    if (!m_surface.makeCurrent()) return;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (!openGLVersionMeets(version, config.glMajor, config.glMinor)) {
        // Logged: the factory answers only null, which would hide why.
        KX_LOG_ERROR("OpenGLPlayer: OpenGL %s is below %d.%d\n", version ? version : "(none)", config.glMajor,
                     config.glMinor);
        releaseContext();
        return;
    }
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    m_maxTextureSize = maxSize;
    // OpenGL ES 3 has pixel buffers in its core and never lists the ARB name.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    if (extensions && std::strstr(extensions, "GL_ARB_pixel_buffer_object")) {
        m_pixelBuffers = true;
        for (const char* name : kPixelBufferEntryPoints)
            if (!eglGetProcAddress(name)) m_pixelBuffers = false;
    }
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    releaseContext();
    // Not fatal here: the player stays not valid and its factory answers
    // null, so the visualizer falls back instead of the process aborting.
    if (!m_frameEvent.isInitialised() || !m_tickLock.native()) {
        KX_LOG_ERROR("OpenGLPlayerLibThreadsAPI: event->handle != NULL\n");
        return;
    }
    m_frameEvent.signal();
    PlayerProcessState& state = processState();
    gcore::AutoLock hold(state.lock);
    if (state.livePlayers == 0) {
        state.resolutionMs = 1;
        state.serviceActive = true;
    }
    ++state.livePlayers;
    m_counted = true;
    m_valid = true;
}

OpenGLPlayer::~OpenGLPlayer() {
    const bool current = m_surface.makeCurrent();
    if (current) OpenGLPlayer::releaseGLResources();
    if (m_timerId) m_timers->kill(m_timerId);
    m_timerId = 0;
    m_frameEvent.signal();
    if (m_counted) {
        PlayerProcessState& state = processState();
        gcore::AutoLock hold(state.lock);
        if (--state.livePlayers == 0 && state.serviceActive) {
            state.serviceActive = false;
            state.resolutionMs = 0;
        }
    }
    if (current) releaseContext();
}

int OpenGLPlayer::liveCount() {
    PlayerProcessState& state = processState();
    gcore::AutoLock hold(state.lock);
    return state.livePlayers;
}

void OpenGLPlayer::checkGLError(const char* step) {
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) KX_LOG_ERROR("*** OpenGL Error: %s At: %s\n", glErrorName(error), step);
}

// A view has no window for the message box (nor a cursor hidden for it), so
// the warning goes to the log, once per player, where it is seen at all.
void OpenGLPlayer::warnSize(uint32_t attempt) {
    if (m_sizeWarningShown) return;
    m_sizeWarningShown = true;
    KX_LOG_WARNING("OpenGL Player Error: The maximum video resolution as specified by the hardware/software of "
                   "this system has been exceeded.\nMaximum frame Width and/or Height dimension: %d\nWidth or "
                   "Height of the exceeding attempt: %u\n",
                   m_maxTextureSize, attempt);
}

bool OpenGLPlayer::beginFrame() {
    if (!m_valid || !m_enabled || !m_surface.makeCurrent()) return false;
    int width = 0, height = 0;
    // A size that cannot be read ends the frame: no viewport is set from
    // values never read.
    if (!m_surface.getSize(&width, &height)) {
        releaseContext();
        return false;
    }
    if (width != m_viewportWidth || height != m_viewportHeight) {
        glViewport(0, 0, width, height);
        m_viewportWidth = width;
        m_viewportHeight = height;
    }
    return true;
}

bool OpenGLPlayer::endFrame() {
    glFlush();
    if (m_swapOnPresent) m_surface.swapBuffers();
    releaseContext();
    return true;
}

bool OpenGLPlayer::showStackedStereoFrame(const Image*) { return false; }

bool OpenGLPlayer::checkStackedStereoFrame(const Image*) { return false; }

bool OpenGLPlayer::present() {
    if (!m_valid || !m_enabled || !beginFrame()) return false;
    return endFrame();
}

bool OpenGLPlayer::clear() {
    if (!beginFrame()) return false;
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    checkGLError("could not clear viewport!");
    return endFrame();
}

bool OpenGLPlayer::presentSurface() { return m_surface.isReady() && m_surface.swapBuffers(); }

bool OpenGLPlayer::fitSize(int width, int height, int* outWidth, int* outHeight) {
    int viewWidth = 0, viewHeight = 0;
    if (!m_valid || width <= 0 || height <= 0 || !outWidth || !outHeight || !m_surface.getSize(&viewWidth, &viewHeight))
        return false;
    const double c = std::min(double(viewWidth) / width, double(viewHeight) / height);
    *outWidth = int(width * c + 0.5);
    *outHeight = int(height * c + 0.5);
    return true;
}

bool OpenGLPlayer::setPixelAspect(double x, double y) {
    if (!m_valid || !(x > 0) || !(y > 0)) return false;
    m_aspectX = x;
    m_aspectY = y;
    return true;
}

bool OpenGLPlayer::getPixelAspect(double* x, double* y) {
    if (!m_valid) return false;
    if (x) *x = m_aspectX;
    if (y) *y = m_aspectY;
    return true;
}

bool OpenGLPlayer::showWindow() { return m_valid && m_surface.isReady() && m_surface.ownsWindow(); }

bool OpenGLPlayer::hideWindow() {
    present();
    return m_valid && m_surface.isReady() && m_surface.ownsWindow();
}

bool OpenGLPlayer::maximizeWindow() { return m_valid && m_surface.isReady() && m_surface.ownsWindow(); }

bool OpenGLPlayer::minimizeWindow() { return m_valid && m_surface.isReady() && m_surface.ownsWindow(); }

bool OpenGLPlayer::moveWindow(int32_t, int32_t, int32_t, int32_t) {
    return m_valid && m_surface.isReady() && m_surface.ownsWindow();
}

bool OpenGLPlayer::getViewSize(int* width, int* height) { return m_valid && m_surface.getSize(width, height); }

bool OpenGLPlayer::getWindowRect(int32_t* rect) { return m_valid && m_surface.getWindowRect(rect); }

bool OpenGLPlayer::setWindowOption(int option) {
    if (!m_valid || !m_surface.isReady()) return false;
    m_surface.setWindowOption(option);
    return true;
}

bool OpenGLPlayer::getMaxTextureSize(int* size) {
    if (!m_valid) return false;
    if (size) *size = m_maxTextureSize;
    return true;
}

bool OpenGLPlayer::viewToImage(double x, double y, uint32_t width, uint32_t height, double squeeze, double* u,
                               double* v) {
    int viewWidth = 0, viewHeight = 0;
    // A frame or a shown size of no pixels would divide by zero.
    if (!m_valid || !(squeeze > 0) || !u || !v || !width || !height || !m_surface.getSize(&viewWidth, &viewHeight))
        return false;
    const double k = std::min(viewWidth / (width / squeeze), double(viewHeight) / height);
    const int shownWidth = int(k * width / squeeze + 0.5);
    const int shownHeight = int(height * k + 0.5);
    if (shownWidth <= 0 || shownHeight <= 0) return false;
    *u = (x - (viewWidth - shownWidth) * 0.5) / shownWidth;
    *v = (y - (viewHeight - shownHeight) * 0.5) / shownHeight;
    return true;
}

void OpenGLPlayer::setTimerService(OpenGLPlayerTimerService* service) {
    m_timers = service ? service : defaultOpenGLPlayerTimerService();
}

void OpenGLPlayer::frameClockTick(void* self) { static_cast<OpenGLPlayer*>(self)->countTick(); }

// Runs on the timer's thread: only the tick count and the event, never a
// virtual call (the player may be in its destructor, which stops the timer).
void OpenGLPlayer::countTick() {
    {
        gcore::AutoLock hold(m_tickLock);
        ++m_tickCount;
    }
    m_frameEvent.signal();
}

// The timer takes the player as a pointer, so it runs at any address; a
// rate that gives no whole period of at least 1 ms starts none.
bool OpenGLPlayer::startFrameClock(double framesPerSecond) {
    if (!m_valid || !(framesPerSecond > 0)) return false;
    stopFrameClock();
    const double period = 1000.0 / framesPerSecond + 0.5;
    if (period < 1 || period > 1e9) return false;
    m_timerId = m_timers->startPeriodic(unsigned(period), &OpenGLPlayer::frameClockTick, this);
    if (!m_timerId) return false;
    m_frameEvent.reset();
    return true;
}

bool OpenGLPlayer::stopFrameClock() {
    if (m_timerId) m_timers->kill(m_timerId);
    m_timerId = 0;
    m_frameEvent.signal();
    return true;
}

bool OpenGLPlayer::waitFrameTick() {
    m_frameEvent.wait();
    m_frameEvent.reset();
    return true;
}

bool OpenGLPlayer::signalFrameTick() {
    m_frameEvent.signal();
    return true;
}

bool OpenGLPlayer::takeTickCount(int* count) {
    gcore::AutoLock hold(m_tickLock);
    if (count) *count = m_tickCount;
    m_tickCount = 0;
    return true;
}

bool OpenGLPlayer::addTick() {
    gcore::AutoLock hold(m_tickLock);
    ++m_tickCount;
    return true;
}

bool OpenGLPlayer::resetTickCount() {
    gcore::AutoLock hold(m_tickLock);
    m_tickCount = 0;
    return true;
}

void OpenGLPlayer::releaseGLResources() {
    if (!m_surface.makeCurrent()) return;
    glFinish();
    if (m_baseTexture) {
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &m_baseTexture);
        m_baseTexture = 0;
    }
    if (m_pixelBuffers && m_unpackBuffer) {
        glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        glDeleteBuffers(1, &m_unpackBuffer);
        m_unpackBuffer = 0;
    }
    releaseContext();
    std::memset(m_baseTextureGeometry, 0, sizeof m_baseTextureGeometry);
}
