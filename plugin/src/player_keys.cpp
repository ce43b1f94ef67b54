#include "plugin/player_keys.h"

#include <QWebFrame>
#include <QWebPage>
#include <QWebView>
#include <Qt>

#include "plugin/kavex_host.h"

bool handlePlayerKey(int key, const PlayerKeyContext& context) {
    auto trigger = [&](const char* item) {
        if (context.host) context.host->triggerMenuItem(item);
    };
    switch (key) {
    case Qt::Key_Space:
        if (context.fullScreen)
            trigger("playPauseMenuItem");
        else if (context.typing)
            return false;  // a space typed into a text field (a clip's title) stays the field's
        return true;
    case Qt::Key_Escape:
        if (context.fullScreen && context.exitFullScreen) context.exitFullScreen();
        return true;
    // Arrow keys typed into a text field (a clip's title) stay the field's, as Space does.
    case Qt::Key_Left:
        if (!context.steps || context.typing) return false;
        trigger("stepBackwardMenuItem");
        return true;
    case Qt::Key_Right:
        if (!context.steps || context.typing) return false;
        trigger("stepForwardMenuItem");
        return true;
    default:
        return false;
    }
}

bool pageFocusIsTextField(QWebView* view) {
    if (!view || !view->page() || !view->page()->mainFrame()) return false;
    return view->page()
        ->mainFrame()
        ->evaluateJavaScript(
            "(function () { var e = document.activeElement; return !!e && (e.isContentEditable || "
            "e.tagName === 'TEXTAREA' || (e.tagName === 'INPUT' && "
            "/^(text|search|email|number|password|url|tel)$/i.test(e.type))); })()")
        .toBool();
}
