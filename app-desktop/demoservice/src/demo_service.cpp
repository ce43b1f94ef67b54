#include "app-desktop/demoservice/demo_service.h"

#include <cstdio>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

KXProcessDemo::KXProcessDemo() : m_bus(new KXMsgBus(kBusClientId, "127.0.0.1")) {}

KXProcessDemo::~KXProcessDemo() = default;

int KXProcessDemo::doWork() {
    LogSetup logging;
    logging.logName = kProcessName;
    logging.banner = "********** DEMO SERVICE START **********";
    setUpProgramLogging(logging);

    int rc = connectAndRun(m_bus.get());
    if (rc != 0) return rc;
    m_bus->disconnect();
    std::printf("%s: stopped\n", kProcessName);
    std::fflush(stdout);
    return 0;
}

int KXProcessDemo::doStop() { return stopBus(m_bus.get()); }

int demoServiceMain(int argc, char** argv) {
    auto* service = new KXProcessDemo();  // the shell ends the process; see KXProcess::main
    service->setProcessName(KXProcessDemo::kProcessName);
    int rc = service->main(argc, argv);
    delete service;
    return rc;
}
