#pragma once
// The storyteller plug-in ("KavexStoryPlugin"): the engine shell with the
// story page, its music service bridge and the story's command line.
// GUI thread only.
#include "lib-desktop-veduviruvuz/kavex_engine_plugin.h"

class VeduviruvuzPlugin : public KavexEnginePlugin {
    Q_OBJECT
public:
    VeduviruvuzPlugin(KavexHost* host, QWidget* parent);
    ~VeduviruvuzPlugin() override;

    void parseCommandLine(int argc, char** argv) override;
    void loadUI(const KavexResourceMap& resourceMap) override { loadEnginePage(resourceMap); }
    void showPlugin(QString configurationJson) override;
    void configurationSchema(QString& schemaOut) override;
    void shutdown() override { shutdownEngine(); }
    void refreshOutput() override;
    void createJSObjects() override { createEngineObjects(); }

    // Whether "-qrc-storyteller" named a folder.
    bool resourceRootGiven() const { return m_rootGiven; }

public slots:
    QObject* opengl();
    QObject* touch() { return nullptr; }
    QObject* thumbnail() {
        warnDeprecated("thumbnail");
        return nullptr;
    }
    bool isFullScreenPlayer() { return outputInFullScreen(); }
    void enterFullScreenPlayer() { enterOutputFullScreen(); }
    void exitFullScreenPlayer() { leaveOutputFullScreen(); }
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

protected:
    // Space (and Escape's release in full screen); Left and Right stay the page's.
    bool handleKeyEvent(QKeyEvent* event) override { return handlePlayerKeys(event); }

private:
    bool m_rootGiven = false;
};
