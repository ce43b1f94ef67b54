#pragma once
// "KavexEditVisualizer": the video output the player bridge renders into,
// drawn on the plug-in's native OpenGL output window, which it also moves
// and shows over the page's placeholder.
//
// Thread-safety: main thread only. The player bridge takes videoOutput() in
// AddVisualizer/RemoveVisualizer; the output lives as long as this bridge.
#include <memory>

#include "plugin/kavex_js_interop.h"

class OpenGLOpaquePlatformContext;
class QWebFrame;
class TRMediaPlayerVisualizerOpenGL;

class KavexEditQtVisualizer : public KavexJSInteropQt {
    Q_OBJECT
public:
    // outputWindow (not owned) may be null until the plug-in has made one.
    KavexEditQtVisualizer(QWebFrame* frame, OpenGLOpaquePlatformContext* outputWindow);
    ~KavexEditQtVisualizer() override;

    // The plug-in's new output window (not owned; null: none).
    void setOutputWindow(OpenGLOpaquePlatformContext* outputWindow);
    OpenGLOpaquePlatformContext* outputWindow() const { return m_outputWindow; }
    // Null until initialize made one.
    TRMediaPlayerVisualizerOpenGL* videoOutput() const { return m_videoOutput.get(); }
    bool verboseErrors() const { return m_verboseErrors; }

public slots:
    // Makes the standard (kind 1) OpenGL output on the output window when
    // there is none yet; without a window, or when it fails, there stays none.
    void initialize();
    void setPosition(int x, int y, int w, int h);
    void setVisible(bool value);
    int VerboseErrors(bool b);

private:
    OpenGLOpaquePlatformContext* m_outputWindow;
    std::unique_ptr<TRMediaPlayerVisualizerOpenGL> m_videoOutput;
    bool m_verboseErrors = false;
};
