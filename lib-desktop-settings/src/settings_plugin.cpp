// The settings plug-in: its page ("qrc-settings") and the bridges it needs;
// folders the host hands it go to the media folder service.
#include "plugin/kavex_page_plugin.h"
#include "plugin/page_addresses.h"

namespace {
const KavexPagePluginRow kSettingsRow{
    "KavexSettingsPlugin", "settings", "settings", "/kavex/html/settings.html", "qrc-settings",
    {PageBridge::Alert, PageBridge::Media, PageBridge::MediaFolder, PageBridge::Device, PageBridge::IdentityPaired,
     PageBridge::Share},
    true};
}  // namespace

class SettingsPlugin : public KavexPagePlugin {
    Q_OBJECT
public:
    SettingsPlugin(KavexHost* host, QWidget* parent) : KavexPagePlugin(host, parent, kSettingsRow) {}

public slots:
    // A slot beyond the plug-in's hooks: the page cannot read the installed configuration itself.
    // The support and feedback addresses of the installed configuration (JSON object).
    QString PageAddresses() {
        return QString::fromStdString(::PageAddresses::pageJson(::PageAddresses::defaultPath(), "settings"));
    }
};

extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return makePluginOrNull("KavexSettingsPlugin", [host]() -> KavexPlugin* { return new SettingsPlugin(host, nullptr); });
}

#include "settings_plugin.moc"
