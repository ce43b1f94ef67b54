#pragma once
// A transparent, frameless window over the player for experimental
// controls: it shows "qrc:/kavex/html/overlay.html" with the overlay, the
// host's objects, the plug-in and the player bridge on its page.
// GUI thread only.
#include <QWebView>

class AppWebView;

class AppOverlayWebView : public QWebView {
    Q_OBJECT
public:
    explicit AppOverlayWebView(AppWebView* player);

signals:
    void showOverlay();
    void hideOverlay();
    void resizeOverlay();

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void addJSObject();

private:
    AppWebView* m_player;
};
