#include "app-desktop/shareservice/share_service_process.h"

#include "app-desktop/shareservice/share_alerts.h"
#include "app-desktop/shareservice/share_endpoint.h"
#include "app-desktop/shareservice/share_service.h"
#include "cloudsdk/cloud_config.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"
#include "plugin/proxies/share_auth_settings.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/keep_awake.h"

namespace {

std::string mediaLibraryLinkFromSettings() {
    ShareAuthSettings settings;
    std::string error;
    if (!ShareAuthSettings::load(ShareAuthSettings::defaultPath(), &settings, &error)) {
        KX_LOG_WARNING("KXProcessShare: %s; finished cloud shares link nowhere\n", error.c_str());
        return std::string();
    }
    return settings.mediaLibraryLink();
}

}  // namespace

KXProcessShare::KXProcessShare() : m_bus(new KXMsgBus("share", "127.0.0.1")) {}

KXProcessShare::~KXProcessShare() = default;

int KXProcessShare::doWork() {
    // The log comes first: the HTTP library's set-up also loads the cloud
    // configuration, whose failure line needs the log.
    if (const LogSetup* logging = programLogSetup(kProcessName))
        setUpProgramLogging(*logging);
    KXSDKMorvane::prepareCloudServiceProgram(kProcessName);
    // A damaged settings file this program moves aside is told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto endpoint = std::make_unique<kxshare::ShareServiceMsgBusClient>(m_bus.get());
    // Declared before the alerts so that it outlives them: they let go of it when destroyed.
    KeepAwakeCounter keepAwake;
    auto alerts = std::make_unique<kxshare::ShareServiceAlertsMsgBusClient>(
        m_bus.get(), mediaLibraryLinkFromSettings(), [&keepAwake](bool awake) { keepAwake.change(!awake); });
    const int rc = connectAndRun(m_bus.get());
    // A service that cannot reach the broker exits non-zero, not 0: its
    // supervisor restarts it with back-off only on a failed exit.
    if (rc != 0)
        return rc;
    endpoint->stopService();
    m_bus->disconnect();
    alerts.reset();
    endpoint.reset();
    return 0;
}

int KXProcessShare::doStop() { return stopBus(m_bus.get()); }

int shareServiceMain(int argc, char** argv) {
    auto* service = new KXProcessShare();  // the shell ends the process; see KXProcess::main
    service->setProcessName(KXProcessShare::kProcessName);
    const int rc = service->main(argc, argv);
    delete service;
    return rc;
}
