#pragma once
// The native window of a KavexNativeOutput. It paints nothing itself (the
// renderer draws on its window) and hands its input to its output.
#include <QWidget>

class KavexNativeOutput;

class KXWidget : public QWidget {
public:
    KXWidget(KavexNativeOutput* output, QWidget* window);
    // No Qt paint engine: Qt must not draw over what the renderer drew.
    QPaintEngine* paintEngine() const override { return nullptr; }

protected:
    bool event(QEvent* e) override;

private:
    KavexNativeOutput* m_output;
};
