#pragma once
// The web view every plug-in class derives from: loads the plug-in's page
// once with its resource prefixes mapped, puts the plug-in, the host's
// "qkavexapp" and "ZMRSettings" objects into the page's window on every
// window-object clearing, and offers the page overlay scroll bars, window
// move/resize, drop notification and slow-paint logging.
//
// Pages are local: they load only from "qrc:" and the configured resource
// roots; local content may not reach network URLs, other navigations are
// refused, and a clicked external link opens in the system browser.
// GUI thread only.
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebView>

#include "plugin/kavex_plugin.h"

class KavexHost;
class QNetworkAccessManager;
class QScrollBar;
class QTimer;
class QWebFrame;

class KavexWebView : public QWebView, public KavexPlugin {
    Q_OBJECT
    Q_INTERFACES(KavexPlugin)
public:
    KavexWebView(KavexHost* host, QWidget* parent, const QString& pluginName);
    ~KavexWebView() override;

    KavexHost* host() const { return m_host; }
    const QString& pluginName() const { return m_pluginName; }

    // KavexPlugin parts the base implements.
    QWidget* getWidget() override { return this; }
    void loadUI(const KavexResourceMap& resourceMap) override;
    void hidePlugin() override { emit onPluginHide(); }
    bool isUILoaded() override { return m_uiLoaded; }
    void offloadDirectoryChanged(KavexFileURI) override {}
    void addWatchFolder(KavexFileURI, bool) override {}
    void shutdown() override {}
    void hostResized(QResizeEvent*) override {}
    void exitFullScreen(QWindowStateChangeEvent*) override {}
    void startShutdown() override {}

    // The page's path inside its resource root, such as "/kavex/html/settings.html".
    virtual QString pagePath() = 0;
    // The plug-in's resource key, such as "qrc-settings".
    virtual QString resourceKey() = 0;
    virtual void refreshOutput() {}
    // Create the page bridges on the main frame here (once).
    virtual void createJSObjects() {}

    // Where the page is read from: ":" unless the map gives the key another root.
    static QString pageRoot(const KavexResourceMap& resourceMap, const QString& key);
    // Every "<key>:" prefix becomes "qrc:" or "file://<root>", in key order.
    static QString mapResourcePrefixes(QString text, const KavexResourceMap& resourceMap);
    // Local schemes and the configured roots only.
    bool isAllowedUrl(const QUrl& url) const;
    // A plug-in view's main frame showing one of its own pages (frames of
    // other views are not judged here).
    static bool frameMayHoldPageObjects(QWebFrame* frame);
    // One more folder the page may read files from (thumbnail caches).
    void addFileRoot(const QString& folder) { m_fileRoots << folder; }
    // The media service's thumbnails: files in its cache folder, which pages show by file address.
    void addMediaThumbnailRoot();
    // A folder of the suite's application data (by its name there) the page may read files from.
    void addAppDataRoot(const char* child);
    // One more single file the page may read (a photo the library holds);
    // nothing else in its folder becomes reachable.
    void addFile(const QString& path);
    // Pictures the page loads by https from these hosts (exact, case ignored)
    // go through manager (not owned; it adds the account's token); every
    // other outside address stays refused.
    void setCloudImageAccess(QNetworkAccessManager* manager, const QStringList& hosts);
    bool isCloudImageUrl(const QUrl& url) const;
    // The resource key's default argument scan: "-<key> <root>" (root ":/" when absent).
    static QString rootFromCommandLine(int argc, char** argv, const QString& key);

    int verticalScrollValue() const { return m_verticalValue; }
    int horizontalScrollValue() const { return m_horizontalValue; }
    QScrollBar* autoVerticalBar() const { return m_vBar; }
    QScrollBar* autoHorizontalBar() const { return m_hBar; }

signals:
    void onPluginDrop(int x, int y, QString mimeText);
    // The plug-in interface's announcements, declared once here as the signals of
    // every plug-in class, which all derive from this view.
    void onPluginShow(QString pluginConfigurationJSONStringOut) override;
    void onPluginHide() override;
    // A refused navigation to an outside URL that the user clicked.
    void externalLinkRequested(QUrl url);

public slots:
    void moveWindowBegin();
    void resizeWindowBegin(bool north, bool west);
    void enableAutoVerticalScrollbar();
    void disableAutoVerticalScrollbar();
    void enableAutoHorizontalScrollbar();
    void disableAutoHorizontalScrollbar();
    void hideAutoScrollbars();
    void setAutoVerticalScrollbarMax(int size) { m_vMax = size; }
    void setAutoHorizontalScrollbarMax(int size) { m_hMax = size; }
    void setAutoVerticalScrollbarStep(int step) { m_vStep = step; }
    void setAutoHorizontalScrollbarStep(int step) { m_hStep = step; }
    void animateShowVerticalScroll();
    void animateShowHorizontalScroll();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // Opens an outside link in the system browser; tests replace it.
    virtual void openExternalUrl(const QUrl& url);

private slots:
    void horizontalScrollValueChanged(int value);
    void verticalScrollValueChanged(int value);
    void scrollAnimation();
    void pageLoadStarted();
    void configureJavascriptWindow();

private:
    class Page;
    class LocalOnlyNetwork;
    friend class Page;

    QScrollBar* makeBar(Qt::Orientation orientation);
    void startFade(bool vertical);
    void applyMoveOrResize();
    bool handleWheel(class QWheelEvent* wheel);

    QPoint m_startPos;
    QSize m_startSize;
    bool m_moving = false;
    bool m_resizing = false;
    QPoint m_startCursor;
    int m_hSign = 1;
    int m_vSign = 1;
    QString m_pluginName;
    QByteArray m_pluginNameUtf8;
    KavexHost* m_host;
    bool m_uiLoaded = false;
    QStringList m_fileRoots;
    QSet<QString> m_files;  // clean absolute paths
    QNetworkAccessManager* m_cloudAccess = nullptr;
    QStringList m_cloudHosts;
    QScrollBar* m_vBar = nullptr;
    QScrollBar* m_hBar = nullptr;
    int m_horizontalValue = 0;
    int m_verticalValue = 0;
    QTimer* m_animation = nullptr;
    bool m_fadingIn = false;
    bool m_animateVertical = true;
    int m_step = 0;
    bool m_autoHorizontal = false;
    bool m_autoVertical = false;
    int m_hMax = 200;
    int m_vMax = 200;
    int m_hStep = 10;
    int m_vStep = 10;
};
