#include "veduviruvuz_plugin.h"

#include <string>

#include "lib-desktop-veduviruvuz/app_opengl_widget.h"
#include "lib-desktop-veduviruvuz/app_thumbnail_playlist_thread.h"
#include "lib-desktop-veduviruvuz/kavex_edit_qt_player.h"
#include "plugin/kavex_host.h"

namespace {
const KavexPagePluginRow kStoryRow{
    "KavexStoryPlugin", "veduviruvuz", nullptr, "/kavex/html/veduviruvuz.html", "qrc-storyteller",
    {PageBridge::Alert, PageBridge::Media, PageBridge::Share, PageBridge::Music, PageBridge::Identity,
     PageBridge::ClipnShare, PageBridge::Analytics, PageBridge::Export},
    false};

// As delivered, placeholder property included.
constexpr const char* kSchema =
    "{'$schema': 'http://json-schema.org/draft-04/schema#', "
    "'title': 'KavexApp Veduviruvuz Plugin Configuration', 'type': 'object', "
    "'properties': {'<property 1>': {'description': '<description of property in string format>', "
    "'type': '<property data type>'}}}";
}  // namespace

VeduviruvuzPlugin::VeduviruvuzPlugin(KavexHost* host, QWidget* parent) : KavexEnginePlugin(host, parent, kStoryRow) {
    setFastGpuCheck(true);
    // The page stays without network access (the view's safe form: a local page reaching network
    // addresses could send the user's media anywhere); it reads only local files, under these roots.
    // The source bin and the storyboard show the media service's thumbnails, the outro its banner from the
    // music service's videos.
    addMediaThumbnailRoot();
    addAppDataRoot("Videos");
}

VeduviruvuzPlugin::~VeduviruvuzPlugin() = default;

void VeduviruvuzPlugin::parseCommandLine(int argc, char** argv) {
    QString root = ":/";
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        if (a == "-qrc-storyteller") {
            if (i + 1 < argc) {
                root = QString::fromLocal8Bit(argv[i + 1]);
                m_rootGiven = true;
            }
            break;
        }
        if (a == "-gil-fast") setFastGpuCheck(true);
    }
    if (host()) host()->addResourceMapping(resourceKey(), root);
}

void VeduviruvuzPlugin::showPlugin(QString configurationJson) {
    showOutput();
    emit onPluginShow(configurationJson);
}

void VeduviruvuzPlugin::configurationSchema(QString& schemaOut) {
    std::string quoted;
    if (host()) host()->quoteJSON(kSchema, quoted, '\'');
    else quoted = kSchema;
    schemaOut = QString::fromStdString(quoted);
}

void VeduviruvuzPlugin::refreshOutput() {
    if (playerBridge()) playerBridge()->RefreshVideo();
}

QObject* VeduviruvuzPlugin::opengl() { return outputWidget(); }

QObject* VeduviruvuzPlugin::thumbnailGenerator() { return thumbnailThread(); }

extern "C" __attribute__((visibility("default"))) KavexPlugin* makePluginWidget(KavexHost* host) {
    return makePluginOrNull("KavexStoryPlugin",
                                  [host]() -> KavexPlugin* { return new VeduviruvuzPlugin(host, nullptr); });
}
