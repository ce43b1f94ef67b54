#pragma once
// The native window of the OpenGL output: the engine's player draws on it, so
// it paints nothing itself, and it hands its input to its output.
#include <QWidget>

class AppOpenGLWidget;

class GLWidget : public QWidget {
public:
    GLWidget(AppOpenGLWidget* output, QWidget* window);
    // No Qt paint engine: Qt must not draw over what the player drew.
    QPaintEngine* paintEngine() const override { return nullptr; }
    AppOpenGLWidget* output() const { return m_output; }

protected:
    bool event(QEvent* e) override;

private:
    AppOpenGLWidget* m_output;
};
