/*
 * Sets up a see-through web view that stays on top and loads the overlay page, then hands that
 * page its script objects. The constructor connects addJSObject before it sets the address, and
 * the frame's signal calls it again whenever the script window is cleared, since a new window has
 * lost the earlier objects. The player is borrowed and may be null, as may its host and bridge;
 * the page then gets fewer objects. paintEvent clears the window before the page is drawn.
 */
#include "app_overlay_web_view.h"

#include <QPainter>
#include <QPaintEvent>
#include <QPalette>
#include <QWebFrame>
#include <QWebPage>
#include <QWebSettings>

#include "app_web_view.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "plugin/kavex_host.h"

AppOverlayWebView::AppOverlayWebView(AppWebView* player) : QWebView(nullptr), m_player(player) {
    setWindowOpacity(0.5);
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                   Qt::NoDropShadowWindowHint);
    // The page fills its background with the Base brush; an opaque one would hide the player
    // despite the translucent window.
    QPalette palette = page()->palette();
    palette.setBrush(QPalette::Base, Qt::transparent);
    page()->setPalette(palette);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // A local page reaches no network content, as every page of the suite.
    settings()->setAttribute(QWebSettings::LocalContentCanAccessRemoteUrls, false);
    page()->mainFrame()->setScrollBarPolicy(Qt::Vertical, Qt::ScrollBarAlwaysOff);
    page()->mainFrame()->setScrollBarPolicy(Qt::Horizontal, Qt::ScrollBarAlwaysOff);
    connect(page()->mainFrame(), &QWebFrame::javaScriptWindowObjectCleared, this, &AppOverlayWebView::addJSObject);
    setContextMenuPolicy(Qt::NoContextMenu);
    setUrl(QUrl("qrc:/kavex/html/overlay.html"));
}

void AppOverlayWebView::addJSObject() {
    QWebFrame* frame = page()->mainFrame();
    // Only the overlay's own page gets the objects.
    if (frame->url().scheme() != "qrc") return;
    // QtOwnership here and below keeps the script engine from deleting the C++ objects when it
    // collects its wrappers.
    frame->addToJavaScriptWindowObject("KavexPlayerOverlay", this, QWebFrame::QtOwnership);
    if (KavexHost* host = m_player ? m_player->host() : nullptr) {
        if (QObject* app = host->appObject()) frame->addToJavaScriptWindowObject("qkavexapp", app, QWebFrame::QtOwnership);
        if (QObject* settingsObject = host->settingsObject())
            frame->addToJavaScriptWindowObject("ZMRSettings", settingsObject, QWebFrame::QtOwnership);
    }
    if (!m_player) return;
    frame->addToJavaScriptWindowObject("KavexPlayerPlugin", m_player, QWebFrame::QtOwnership);
    if (QObject* player = m_player->playerBridge())
        frame->addToJavaScriptWindowObject("KavexEditQtPlayer", player, QWebFrame::QtOwnership);
}

void AppOverlayWebView::paintEvent(QPaintEvent* event) {
    {
        // The window is translucent, so pixels of the last painting would show through the new one
        // unless cleared. The inner block ends this painter before QWebView::paintEvent starts its
        // own: a widget takes one active painter at a time.
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillRect(rect(), Qt::transparent);
    }
    QWebView::paintEvent(event);
}
