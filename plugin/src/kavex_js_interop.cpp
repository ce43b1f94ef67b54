/*
 * Offers this object to a page's JavaScript under m_jsName. It is added each time the frame clears
 * its window object, since clearing discards earlier additions.
 */
#include "plugin/kavex_js_interop.h"

#include <QDebug>
#include <QWebFrame>
#include <QWebPage>

#include "plugin/kavex_web_view.h"

KavexJSInteropQt::KavexJSInteropQt(QWebFrame* frame, const char* jsName)
    : QObject(nullptr), m_frame(frame), m_jsName(jsName), m_forPage(frame != nullptr) {
    if (frame)
        connect(frame, &QWebFrame::javaScriptWindowObjectCleared, this, &KavexJSInteropQt::addJSObject);
}

KavexJSInteropQt::~KavexJSInteropQt() { m_frame = nullptr; }

// A bridge built without a frame never counts as gone; m_forPage tells that case from a frame that
// has since become null.
bool KavexJSInteropQt::pageGone() const { return m_forPage && !m_frame; }

void KavexJSInteropQt::addJSObject() {
    if (!m_frame || !m_jsName)
        return;
    // Page objects reach only the plug-in's own pages.
    if (!KavexWebView::frameMayHoldPageObjects(m_frame)) {
        qWarning().noquote() << "page object" << m_jsName << "withheld from" << m_frame->url().toString();
        return;
    }
    // Qt ownership: the script engine never deletes a bridge.
    m_frame->addToJavaScriptWindowObject(QString::fromUtf8(m_jsName), this, QWebFrame::QtOwnership);
}
