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
    void showPlugin(QString configurationJson) override;
    void configurationSchema(QString& schemaOut) override;
    void refreshOutput() override;

    // Whether "-qrc-storyteller" named a folder.
    bool resourceRootGiven() const { return m_rootGiven; }

public slots:
    QObject* touch() { return nullptr; }

private:
    bool m_rootGiven = false;
};
