#include "plugin/kavex_js_interop.h"

#include <QWebFrame>

KavexJSInteropQt::KavexJSInteropQt(QWebFrame* frame, const char* jsName)
    : QObject(nullptr), m_frame(frame), m_jsName(jsName) {
    if (frame)
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &KavexJSInteropQt::addJSObject);
}

KavexJSInteropQt::~KavexJSInteropQt() { m_frame = nullptr; }

void KavexJSInteropQt::addJSObject() {
    if (!m_frame || !m_jsName)
        return;
    // Qt ownership: the script engine never deletes a bridge.
    m_frame->addToJavaScriptWindowObject(QString::fromUtf8(m_jsName), this, QWebFrame::QtOwnership);
}
