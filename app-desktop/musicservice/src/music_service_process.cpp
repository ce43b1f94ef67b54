#include "app-desktop/musicservice/music_service_process.h"

#include "app-desktop/musicservice/music_endpoint.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "cloudsdk/cloud_config.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"

KXProcessMusic::KXProcessMusic() : m_bus(new KXMsgBus("music", "127.0.0.1")) { setPrintsConnectFailure(true); }

KXProcessMusic::~KXProcessMusic() = default;

int KXProcessMusic::doWork() {
    // The log is opened here, ahead of the endpoint, rather than in its constructor: the HTTP
    // library and the cloud configuration must be set up before the endpoint starts its
    // threads, and the configuration's failure line and the set-aside alerts need the log.
    MusicServiceMsgBusClient::SetupLogging();
    KXSDKMorvane::prepareCloudServiceProgram(kProcessName);
    // Damaged files this program moves aside are told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto endpoint = std::make_unique<MusicServiceMsgBusClient>(m_bus.get());
    const int rc = connectAndRun(m_bus.get());
    if (rc != 0)
        return rc;
    // Downloads and the catalogue check end while the connection is still open,
    // so what they report last still goes out.
    endpoint->AbortDownloads();
    m_bus->disconnect();
    endpoint.reset();
    return 0;
}

int KXProcessMusic::doStop() { return stopBus(m_bus.get()); }

int musicServiceMain(int argc, char** argv) {
    auto* service = new KXProcessMusic();  // the shell ends the process; see KXProcess::main
    service->setProcessName(KXProcessMusic::kProcessName);
    const int rc = service->main(argc, argv);
    delete service;
    return rc;
}
