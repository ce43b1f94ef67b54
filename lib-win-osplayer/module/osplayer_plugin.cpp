// The OS player plug-in module ("KavexOSPlayerPlugin.kavex"): its one export.
#include "lib-win-osplayer/app_web_view.h"

// The logging set-up of the module's program name comes first, in the
// page-plug-in base, so the log shows the plug-in's start line.
extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return makePluginOrNull("KavexOSPlayerPlugin", [host]() -> KavexPlugin* { return new AppWebView(host, nullptr); });
}
