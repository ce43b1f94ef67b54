#pragma once
// The one base of the suite's web-page plug-ins (media library, settings,
// devices, login): a row names the plug-in, its bus client id, log set-up,
// page, resource key and the page bridges it creates in order; the plug-in
// classes themselves only add their hooks. Each plug-in owns its own bus
// connection, made at construction and connected by connectMessageBus.
// GUI thread only.
#include <QString>
#include <memory>
#include <vector>

#include "plugin/kavex_web_view.h"

class KXMsgBus;
class IdentityMsgBusProxy;
class MediaServiceMsgBusProxy;
class ShareServiceMsgBusProxy;
class QtAlertServiceMsgBusProxy;
class QtDeviceServiceMsgBusProxy;
class QtIdentityMsgBusProxy;
class QtMediaFolderServiceMsgBusProxy;
class QtMediaServiceMsgBusProxy;
class QtMusicServiceMsgBusProxy;
class QtExportServiceMsgBusProxy;
class QtShareServiceMsgBusProxy;
class SettingsProxyQt;

enum class PageBridge {
    Alert,
    Media,          // with its media proxy
    Device,
    Share,          // with its share proxy
    Identity,
    IdentityPaired, // the identity bridge plus an identity proxy the plug-in keeps
    MediaFolder,
    Music,
    Export,
    // Made by the engine plug-ins at their place in the row, with the bridges around them.
    ClipnShare,
    Analytics,
};

struct KavexPagePluginRow {
    const char* name;        // "KavexCatalogPlugin"
    const char* clientId;    // the bus client id, "catalog"
    const char* logProgram;  // the log set-up's program (programLogSetup); null: no logging
    const char* pagePath;    // "/kavex/html/catalog.html"
    const char* resourceKey; // "qrc-media"; the command-line option is "-" and the key
    std::vector<PageBridge> bridges;
    bool watchFolders;       // addWatchFolder reaches the media-folder bridge
};

class KavexPagePlugin : public KavexWebView {
    Q_OBJECT
public:
    KavexPagePlugin(KavexHost* host, QWidget* parent, const KavexPagePluginRow& row);
    ~KavexPagePlugin() override;

    const KavexPagePluginRow& row() const { return m_row; }
    KXMsgBus* bus() const { return m_bus.get(); }

    void parseCommandLine(int argc, char** argv) override;
    const char* name() override { return m_row.name; }
    void showPlugin(QString configurationJson) override;
    void configurationSchema(QString& schemaOut) override { schemaOut = "{}"; }
    void defaultConfiguration(QString& preferencesOut) override { preferencesOut = "{}"; }
    int setPluginPreferences(QString) override { return 0; }
    void connectMessageBus() override;
    // A folder given before the media-folder bridge exists is kept and sent when it does.
    void addWatchFolder(KavexFileURI folder, bool index) override;
    void shutdown() override;
    QString pagePath() override { return QString::fromUtf8(m_row.pagePath); }
    QString resourceKey() override { return QString::fromUtf8(m_row.resourceKey); }
    // Creates the bridges still missing, in the row's order; nothing without a bus connection.
    void createJSObjects() override;

    QtAlertServiceMsgBusProxy* alertBridge() const { return m_alert.get(); }
    QtMediaServiceMsgBusProxy* mediaBridge() const { return m_media.get(); }
    QtDeviceServiceMsgBusProxy* deviceBridge() const { return m_device.get(); }
    QtShareServiceMsgBusProxy* shareBridge() const { return m_share.get(); }
    QtIdentityMsgBusProxy* identityBridge() const { return m_identity.get(); }
    QtMediaFolderServiceMsgBusProxy* mediaFolderBridge() const { return m_mediaFolder.get(); }
    QtMusicServiceMsgBusProxy* musicBridge() const { return m_music.get(); }
    QtExportServiceMsgBusProxy* exportBridge() const { return m_export.get(); }
    IdentityMsgBusProxy* pairedIdentityProxy() const { return m_identityProxy.get(); }
    MediaServiceMsgBusProxy* mediaProxy() const { return m_mediaProxy.get(); }
    ShareServiceMsgBusProxy* shareProxy() const { return m_shareProxy.get(); }

protected:
    // The host's settings object; null when the host has none.
    SettingsProxyQt* hostSettings() const;
    // Makes one bridge of the row when it is still missing (createJSObjects, in the row's order); the
    // bridges this class does not know are left to the plug-in.
    virtual void createRowBridge(PageBridge bridge);
    // Parts of the destruction for plug-ins that take their bridges down in an order of their own;
    // the destructor takes down what is left.
    void deleteAlertBridge();
    // The media and share clients, then their bridges.
    void deleteMediaAndShareBridges();
    // The music bridge, then the identity client and bridge.
    void deleteIdentityAndMusicBridges();
    // The export bridge on a later event-loop turn.
    void scheduleExportBridgeDeletion();
    // After connectMessageBus: justConnected is true when this call made the connection.
    virtual void afterConnect(bool justConnected) {}
    // After onPluginShow was emitted.
    virtual void afterShow() {}

private:
    void sendWatchFolder(const KavexFileURI& folder, bool index);

    KavexPagePluginRow m_row;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<QtAlertServiceMsgBusProxy> m_alert;
    std::unique_ptr<QtMediaServiceMsgBusProxy> m_media;
    std::unique_ptr<MediaServiceMsgBusProxy> m_mediaProxy;
    std::unique_ptr<QtDeviceServiceMsgBusProxy> m_device;
    std::unique_ptr<QtShareServiceMsgBusProxy> m_share;
    std::unique_ptr<ShareServiceMsgBusProxy> m_shareProxy;
    std::unique_ptr<QtIdentityMsgBusProxy> m_identity;
    std::unique_ptr<IdentityMsgBusProxy> m_identityProxy;
    std::unique_ptr<QtMediaFolderServiceMsgBusProxy> m_mediaFolder;
    std::unique_ptr<QtMusicServiceMsgBusProxy> m_music;
    std::unique_ptr<QtExportServiceMsgBusProxy> m_export;
    std::vector<std::pair<KavexFileURI, bool>> m_pendingFolders;
};
