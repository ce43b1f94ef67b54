// The devices plug-in: its page ("qrc-devices"), its configuration schema, and
// the retained notice to the device service that the page is up.
#include <string>

#include "plugin/kavex_host.h"
#include "plugin/kavex_page_plugin.h"
#include "plugin/proxies/device_proxy.h"
#include "plugin/qt_device_proxy.h"

namespace {
// Hands a constant row to the page base class, which does the shared work, and overrides two
// hooks: the schema, requoted by the host on request, and the step after connecting, which
// publishes the notice through the device bridge. The host enters through makePluginWidget.
const KavexPagePluginRow kDevicesRow{"KavexDevicesPlugin", "deviceplugin", "devices", "/kavex/html/devices.html",
                                     "qrc-devices",
                                     {PageBridge::Alert, PageBridge::Device, PageBridge::Identity,
                                      PageBridge::MediaFolder},
                                     false};
constexpr const char* kDevicesSchema =
    "{'$schema': 'http://json-schema.org/draft-04/schema#', 'title': 'KavexApp Devices Plugin Configuration', "
    "'type': 'object', 'properties': {'placeholder': {'type': 'string'}}}";
}  // namespace

class DevicesPlugin : public KavexPagePlugin {
    Q_OBJECT
public:
    DevicesPlugin(KavexHost* host, QWidget* parent) : KavexPagePlugin(host, parent, kDevicesRow) {}

    void configurationSchema(QString& schemaOut) override {
        // Without a host this copy goes out unchanged, still in single quotes.
        std::string quoted = kDevicesSchema;
        if (host()) host()->quoteJSON(kDevicesSchema, quoted, '\'');
        schemaOut = QString::fromStdString(quoted);
    }

protected:
    void afterConnect(bool justConnected) override {
        // Announces only when the connection is new, so a repeated connect publishes no second
        // notice.
        if (justConnected && deviceBridge()) deviceBridge()->busProxy()->announceUiReady();
    }
};

// C linkage keeps the symbol name unmangled, so it can be looked up by its plain name.
extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return makePluginOrNull("KavexDevicesPlugin", [host]() -> KavexPlugin* { return new DevicesPlugin(host, nullptr); });
}

#include "devices_plugin.moc"
