#include "app-desktop/musicservice/music_service_process.h"

#include <curl/curl.h>

#include <mutex>

#include "app-desktop/musicservice/music_endpoint.h"
#include "cloudsdk/cloud_config.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

KXProcessMusic::KXProcessMusic() : m_bus(new KXMsgBus("music", "127.0.0.1")) {}

KXProcessMusic::~KXProcessMusic() = default;

int KXProcessMusic::doWork() {
    static std::once_flag curlReady;
    std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    if (const LogSetup* logging = programLogSetup(kProcessName))
        setUpProgramLogging(*logging);
    {
        // The installation's CA for the cloud, before the endpoint makes its settings handle.
        KXSDKMorvane::CloudConfig cloud;
        std::string error;
        if (cloud.load(&error))
            cloud.applyCaDefault();
        else
            KX_LOG_INFO("KXProcessMusic: %s; the system's CAs are used\n", error.c_str());
    }
    auto endpoint = std::make_unique<MusicServiceMsgBusClient>(m_bus.get());
    const int rc = connectAndRun(m_bus.get());
    if (rc != 0)
        return rc;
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
