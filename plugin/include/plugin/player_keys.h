#pragma once
// The keys the players take from their page: Space plays and pauses in full
// screen and is taken from the page in either case, Escape leaves full
// screen, and (with steps) Left and Right step one frame through the host's
// menu items. A key typed into a text field of the page stays the field's.
// GUI thread only.
#include <functional>

class KavexHost;
class QWebView;

struct PlayerKeyContext {
    KavexHost* host = nullptr;
    bool fullScreen = false;
    bool steps = true;    // Left and Right step frames
    bool typing = false;  // a text field of the page has the focus
    std::function<void()> exitFullScreen;
};

// True when the key was taken (the page does not see it).
bool handlePlayerKey(int key, const PlayerKeyContext& context);

// True while a text field (or editable element) of the view's page has the focus.
bool pageFocusIsTextField(QWebView* view);
