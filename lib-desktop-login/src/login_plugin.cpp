// The sign-in plug-in: its page ("qrc-login") with the identity and alert bridges.
#include "plugin/kavex_page_plugin.h"

namespace {
const KavexPagePluginRow kLoginRow{"KavexLoginPlugin", "login", nullptr, "/kavex/html/login.html", "qrc-login",
                                   {PageBridge::Identity, PageBridge::Alert}, false};
}  // namespace

class LoginPlugin : public KavexPagePlugin {
    Q_OBJECT
public:
    LoginPlugin(KavexHost* host, QWidget* parent) : KavexPagePlugin(host, parent, kLoginRow) {}
};

extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return new LoginPlugin(host, nullptr);
}

#include "login_plugin.moc"
