#include "lib-desktop-veduviruvuz/app_opengl_widget.h"

#include <QWidget>

#include "engine/gil/gil_opengl.h"
#include "gl_widget.h"
#include "engine/import/gl_context.h"
#include "sdk-core/gcore/logger.h"

namespace {
TRMediaPlayerGLContext* engineGL() { return TRMediaPlayerGLContext::getInstance(); }
}  // namespace

GLWidget::GLWidget(AppOpenGLWidget* output, QWidget* window) : QWidget(window), m_output(output) {}

bool GLWidget::event(QEvent* e) {
    return m_output->carrierEvent(e, [this](QEvent* ev) { return QWidget::event(ev); });
}

AppOpenGLWidget::AppOpenGLWidget(QWidget* window, void* sharedContext)
    : KavexNativeOutput(window, [this](QWidget* parent) -> QWidget* { return new GLWidget(this, parent); }),
      m_shared(static_cast<gil_context*>(sharedContext)) {}

AppOpenGLWidget::~AppOpenGLWidget() {
    // Before the base deletes the carrier: the context's surface is on its window.
    if (gil_context* native = m_native.exchange(nullptr)) {
        engineGL()->lock();
        gil_opengl_delete_context(native);
        engineGL()->unlock();
    }
}

// Under the GL lock, on whichever thread first makes the context current.
void AppOpenGLWidget::makeNativeContext() {
    m_nativeFailed = true;
    // Both failures are logged: the log is the only trace of an output that never draws.
    if (!carrierHandle()) {
        KX_LOG_WARNING("AppOpenGLWidget: the output window has no X11 window (offscreen); nothing is drawn\n");
        return;
    }
    const QSize size = carrierSize();
    gil_window* window = gil_opengl_create_view_window(nativeDisplay(), carrierHandle(), size.width(), size.height());
    gil_context* native = window ? gil_opengl_create_context_from_view(window, m_shared) : nullptr;
    if (!native) {
        const gil_error* e = gil_last_error();
        KX_LOG_ERROR("AppOpenGLWidget: no OpenGL context on the output window (%s)\n",
                     e && e->message ? e->message : "unknown error");
        gil_opengl_destroy_window(window);
        return;
    }
    native->destroy_window = 1;
    m_nativeFailed = false;
    m_native = native;
}

int AppOpenGLWidget::makeCurrent() {
    engineGL()->lock();
    if (!m_native && !m_nativeFailed) makeNativeContext();
    gil_context* native = m_native;
    // The engine does not call done current after a failed make current: the lock goes here.
    if (!native) {
        engineGL()->unlock();
        return 1;
    }
    if (carrierShown() != (visibleRequested() && !isPluginHidden())) showCarrierByState();
    m_geometryChanged = false;
    if (gil_opengl_context_make_current(native) != 0) {
        engineGL()->unlock();
        return 1;
    }
    ++m_depth;
    m_owner = std::this_thread::get_id();
    return 0;
}

int AppOpenGLWidget::doneCurrent() {
    // A thread that does not hold the GL lock must not let it go for the one that does.
    if (!m_native || m_owner != std::this_thread::get_id()) return 1;
    int result = 0;
    if (--m_depth == 0) {
        m_owner = std::thread::id();
        // Leaving the lock held after a failed release would stall the render thread and the GUI.
        if (gil_opengl_context_make_current(nullptr) != 0) result = 1;
    }
    engineGL()->unlock();
    return result;
}

// The engine may present outside its own make current, and calls nest, so the swap takes the context
// itself; a failed swap answers 1 rather than being reported as done.
int AppOpenGLWidget::swapBuffers() {
    gil_context* native = m_native;
    if (!native) return 1;
    if (makeCurrent() != 0) return 1;
    const int result = gil_opengl_swap_buffers(native) == 0 ? 0 : 1;
    doneCurrent();
    return result;
}

bool AppOpenGLWidget::getSize(int* width, int* height) {
    const QSize size = carrierSize();
    if (width) *width = size.width();
    if (height) *height = size.height();
    return true;
}

void AppOpenGLWidget::setGeometry(int x, int y, int width, int height) {
    placeOnPage(float(x), float(y), float(width), float(height));
}

void AppOpenGLWidget::setVisible(bool visible) { requestVisible(visible); }

void AppOpenGLWidget::applyCarrierGeometry(const QRect& rect) {
    // Never while the engine draws: it reads the size once per frame under this lock.
    engineGL()->lock();
    KavexNativeOutput::applyCarrierGeometry(rect);
    m_geometryChanged = true;
    engineGL()->unlock();
}
