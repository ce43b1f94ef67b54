#pragma once
// The player plug-in ("KavexPlayerPlugin"): the engine shell showing one
// medium in the player page, with its command line ("-qrc-player",
// "-json-player", "-gil-fast"), the configuration it is shown with, the
// frame-step keys and the transparent overlay. GUI thread only.
#include <memory>

#include "lib-desktop-veduviruvuz/kavex_engine_plugin.h"

class AppOverlayWebView;
class QJsonValue;

class AppWebView : public KavexEnginePlugin {
    Q_OBJECT
public:
    AppWebView(KavexHost* host, QWidget* parent);
    ~AppWebView() override;

    void parseCommandLine(int argc, char** argv) override;
    void showPlugin(QString configurationJson) override;
    void configurationSchema(QString& schemaOut) override;
    void refreshOutput() override;
    void createJSObjects() override;

    AppOverlayWebView* overlay() const { return m_overlay.get(); }

public slots:
    QObject* touch();
    void showOverlay();
    void hideOverlay();
    void resizeOverlay() {}
    void UpdateMediaURL(QString zemi);

protected:
    bool keysStepFrames() const override { return true; }
    void reportHardwareFailure(const QString& renderer) override;
    void afterConnect(bool justConnected) override;

private slots:
    // Media-service announcements: photos added (frame grabs) or downloaded.
    void allowAnnouncedPhotos(QString json);

private:
    // The page shows photos by file address: each photo file the records
    // name becomes readable by the page, nothing else beside it.
    void allowPhotoFiles(const QJsonValue& records);

    std::unique_ptr<AppOverlayWebView> m_overlay;
};
