/*
 * Lets the page make one OpenGL video output on a window, and place or show that window. The
 * window is borrowed and may be null: setOutputWindow must supply one before initialize can
 * succeed.
 */
#include "lib-desktop-veduviruvuz/kavex_edit_qt_visualizer.h"

#include "engine/render/lib-openglplayer/openglplayer.h"
#include "engine/render/visualizer_opengl.h"
#include "sdk-core/gcore/logger.h"

namespace {
constexpr int kStandardOutputKind = 1;
}

KavexEditQtVisualizer::KavexEditQtVisualizer(QWebFrame* frame, OpenGLOpaquePlatformContext* outputWindow)
    : KavexJSInteropQt(frame, "KavexEditVisualizer"), m_outputWindow(outputWindow) {}

KavexEditQtVisualizer::~KavexEditQtVisualizer() = default;

// Swaps only the pointer: an output already made is not rebuilt. After null, setPosition and
// setVisible do nothing.
void KavexEditQtVisualizer::setOutputWindow(OpenGLOpaquePlatformContext* outputWindow) {
    m_outputWindow = outputWindow;
}

// With verbose errors the page hears why no output came; the page sees no other sign of it.
void KavexEditQtVisualizer::initialize() {
    // A repeated call keeps the first output; after a failed one the pointer is still null, so the
    // next call tries again.
    if (m_videoOutput) return;
    if (!m_outputWindow) {
        if (m_verboseErrors) KX_LOG_WARNING("KavexEditVisualizer: no output window to draw on\n");
        return;
    }
    OpenGLPlayerCreateInfo info;
    info.view = m_outputWindow;
    m_videoOutput.reset(TRMediaPlayerVisualizerOpenGL::create(kStandardOutputKind, info));
    if (!m_videoOutput && m_verboseErrors) KX_LOG_WARNING("KavexEditVisualizer: the OpenGL output could not be made\n");
}

void KavexEditQtVisualizer::setPosition(int x, int y, int w, int h) {
    if (m_outputWindow) m_outputWindow->setGeometry(x, y, w, h);
}

void KavexEditQtVisualizer::setVisible(bool value) {
    if (m_outputWindow) m_outputWindow->setVisible(value);
}

// Affects only later initialize calls; the result is 0 for either value.
int KavexEditQtVisualizer::VerboseErrors(bool b) {
    m_verboseErrors = b;
    return 0;
}
