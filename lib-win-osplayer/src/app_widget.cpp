#include "lib-win-osplayer/app_widget.h"

#include "lib-win-osplayer/kavex_simple_mf_qt_player.h"

AppWidget::AppWidget(QWidget* parentWindow) : KavexNativeOutput(parentWindow) {}

void AppWidget::setView(KavexWebView* view, KavexSimpleMFQtPlayer* player) {
    serveView(view);
    m_player = player;
}

bool AppWidget::setWindowPos(float x, float y, float width, float height) {
    placeOnPage(x, y, width, height);
    return true;
}

void AppWidget::outputPlaced() {
    // The picture follows the page's rectangle, in full screen too; without a
    // session the bridge answers 15 and nothing changes. The repaint after it
    // stands for the paints Qt sends while the window is placed, which are held
    // back (they would draw at the old size); with nothing to show the session
    // only logs the call.
    if (m_player) {
        const QRect r = savedRect();
        m_player->ResizeVideo(r.width(), r.height());
    }
    KavexNativeOutput::outputPlaced();
}
