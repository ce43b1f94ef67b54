#include "app-desktop/demoservice/demo_service.h"

#include <cstdio>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"

KXProcessDemo::KXProcessDemo() : m_bus(new KXMsgBus(kBusClientId, "127.0.0.1")) {}

KXProcessDemo::~KXProcessDemo() = default;

int KXProcessDemo::doWork() {
    int port = 0;
    if (!brokerPortFromArguments(arguments(), &port)) {
        // A port of 0 would only fail later and less clearly.
        KX_LOG_ERROR("KXProcessDemo::doWork failed: port argument \"%s\" is not a number in 1-65535\n",
                     arguments()[1].c_str());
        std::fprintf(stderr, "%s: port argument \"%s\" is not a number in 1-65535\n", kProcessName,
                     arguments()[1].c_str());
        return kExitBadPort;
    }
    m_bus->setPort(port);
    reportLaunchCode();

    if (m_bus->connect() != 0) {
        KX_LOG_ERROR("KXProcessDemo::doWork failed: can't connect to broker on port %d\n", port);
        std::fprintf(stderr, "%s: can't connect to broker on port %d\n", kProcessName, port);
        return kExitNoBroker;
    }
    std::printf("%s: connected to the broker on port %d\n", kProcessName, port);
    std::fflush(stdout);
    m_bus->runloop();
    m_bus->disconnect();
    std::printf("%s: stopped\n", kProcessName);
    std::fflush(stdout);
    return 0;
}

int KXProcessDemo::doStop() { return m_bus ? m_bus->stopRunloop() : 1; }

int demoServiceMain(int argc, char** argv) {
    auto* service = new KXProcessDemo();  // the shell ends the process; see KXProcess::main
    service->setProcessName(KXProcessDemo::kProcessName);
    int rc = service->main(argc, argv);
    delete service;
    return rc;
}
