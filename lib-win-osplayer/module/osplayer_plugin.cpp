// The OS player plug-in module ("KavexOSPlayerPlugin.kavex"): its one export.
#include "lib-win-osplayer/app_web_view.h"
#include "sdk-core/platform/log_files.h"

// The log is set up before the class is built, so the log shows the plug-in's start line first.
extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    if (const LogSetup* setup = programLogSetup("osplayer")) setUpProgramLogging(*setup);
    return makePluginOrNull("KavexOSPlayerPlugin", [host]() -> KavexPlugin* { return new AppWebView(host, nullptr); });
}
