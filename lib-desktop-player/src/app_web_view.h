#pragma once
// The player plug-in ("KavexPlayerPlugin"): the engine shell showing one
// medium in the player page, with its command line ("-qrc-player",
// "-json-player", "-gil-fast"), the configuration it is shown with, the
// frame-step keys and the transparent overlay. GUI thread only.
#include <memory>

#include "lib-desktop-veduviruvuz/kavex_engine_plugin.h"

class AppOverlayWebView;
class QJsonValue;
class QMenu;

class AppWebView : public KavexEnginePlugin {
    Q_OBJECT
public:
    AppWebView(KavexHost* host, QWidget* parent);
    ~AppWebView() override;

    void parseCommandLine(int argc, char** argv) override;
    void loadUI(const KavexResourceMap& resourceMap) override { loadEnginePage(resourceMap); }
    void showPlugin(QString configurationJson) override;
    void configurationSchema(QString& schemaOut) override;
    void shutdown() override { shutdownEngine(); }
    void refreshOutput() override;
    void createJSObjects() override;

    AppOverlayWebView* overlay() const { return m_overlay.get(); }
    QMenu* moreMenu() const { return m_moreMenu; }

signals:
    void enterFullScreenMode();
    // The more menu's item chosen (its id) and the menu gone, chosen or not.
    void moreMenuChosen(QString id);
    void moreMenuClosed();

public slots:
    QObject* opengl();
    QObject* touch();
    QObject* thumbnail() {
        warnDeprecated("thumbnail");
        return nullptr;
    }
    void showOverlay();
    void hideOverlay();
    void resizeOverlay() {}
    void enterFullScreenPlayer();
    void exitFullScreenPlayer() { leaveOutputFullScreen(); }
    void toggleFullScreenPlayer();
    void UpdateMediaURL(QString zemi);
    void requestFileThumbnail(int, int, QString) { warnDeprecated("requestFileThumbnail"); }
    void requestPixmapThumbnail(int, int) { warnDeprecated("requestPixmapThumbnail"); }
    void clearThumbnailRequests() { warnDeprecated("clearThumbnailRequests"); }
    void acceptThumbnailImageReady(int id, int frameIndex, QImage* image) {
        deliverThumbnailPixmap(id, frameIndex, image);
    }
    QObject* thumbnailGenerator();
    void acceptThumbnailGenerationReady(QString jsRequestId, QImage* image) override {
        deliverThumbnailJpeg(jsRequestId, image);
    }
    // The player's "…" menu as a menu of the window system, so that it opens over the engine's output, which
    // stays in place; Escape or a click elsewhere closes it. itemsJson: [{"id", "text"}]; the menu's
    // bottom-right corner goes to the page point (x, y).
    void showMoreMenu(QString itemsJson, int x, int y);

protected:
    // Left and Right presses, Space, and Escape's release.
    bool handleKeyEvent(QKeyEvent* event) override { return handlePlayerKeys(event); }
    bool keysStepFrames() const override { return true; }
    void reportHardwareFailure(const QString& renderer) override;
    QString hardwareHelpAddress() const override;
    void afterConnect(bool justConnected) override;

private slots:
    // Media-service announcements: photos added (frame grabs) or downloaded.
    void allowAnnouncedPhotos(QString json);

private:
    // The page shows photos by file address: each photo file the records
    // name becomes readable by the page, nothing else beside it.
    void allowPhotoFiles(const QJsonValue& records);

    std::unique_ptr<AppOverlayWebView> m_overlay;
    QMenu* m_moreMenu = nullptr;  // a child of the view
};
