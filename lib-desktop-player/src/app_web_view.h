#pragma once
// The player plug-in ("KavexPlayerPlugin"): the engine shell showing one
// medium in the player page, with its command line ("-qrc-player",
// "-json-player", "-gil-fast"), the configuration it is shown with, the
// frame-step keys and the transparent overlay. GUI thread only.
#include <memory>

#include "lib-desktop-veduviruvuz/kavex_engine_plugin.h"

class AppOverlayWebView;

class AppWebView : public KavexEnginePlugin {
    Q_OBJECT
public:
    AppWebView(KavexHost* host, QWidget* parent);
    ~AppWebView() override;

    void parseCommandLine(int argc, char** argv) override;
    void showPlugin(QString configurationJson) override;
    void configurationSchema(QString& schemaOut) override;
    void refreshOutput() override;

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

private:
    std::unique_ptr<AppOverlayWebView> m_overlay;
};
