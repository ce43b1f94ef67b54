#include "app-desktop/deviceservice/core/process_device.h"

#include "app-desktop/deviceservice/core/device_logic_controller.h"
#include "app-desktop/deviceservice/dfu/dfu_device_manager.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/device_config.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

KXProcessDevice::KXProcessDevice(DeviceServiceOptions options)
    : m_bus(std::make_unique<KXMsgBus>(DeviceServiceMsgBusClient::kName, "127.0.0.1")),
      m_options(std::move(options)) {
    if (!m_options.makeController) m_options.makeController = KavexDeviceService::DeviceLogicController::Factory();
    setPrintsConnectFailure(true);
}

KXProcessDevice::~KXProcessDevice() = default;

int KXProcessDevice::doWork() {
    // Logging starts here, before the endpoint, so that the accessories' backend made
    // next logs into the program's file; an endpoint made by a test keeps the test's logger.
    if (const LogSetup* logging = programLogSetup(kProcessName)) setUpProgramLogging(*logging);
    // The accessories' USB backend, from the installed table (rows of zeros name nothing),
    // as the process-wide manager the endpoint takes.
    KavexDevice::DeviceServiceConfig config;
    KavexDfu::DfuDeviceManager::Options dfu;
    if (KavexDevice::DeviceServiceConfig::load(KavexDevice::DeviceServiceConfig::defaultPath(), &config))
        for (const auto& row : config.accessories)
            if (row.vendor || row.product || row.dfuVendor || row.dfuProduct)
                dfu.table.push_back({row.kind, row.vendor, row.product, row.dfuVendor, row.dfuProduct});
    auto accessories = std::make_unique<KavexDfu::DfuDeviceManager>(std::move(dfu));
    DeviceManager::setInstance(accessories.get());
    // Damaged files this program moves aside are told to the user once the alert service is ready.
    SetAsideFileAlerts setAside(m_bus.get());
    auto endpoint = std::make_unique<DeviceServiceMsgBusClient>(m_bus.get(), std::move(m_options));
    const int rc = connectAndRun(m_bus.get());
    if (rc == 0) {
        endpoint->stopEvents();
        m_bus->disconnect();
    }
    // The backend reports nothing more to the endpoint, whose logic may still ask it things.
    accessories->Close();
    endpoint.reset();
    DeviceManager::setInstance(nullptr);
    accessories.reset();
    return rc;
}

int KXProcessDevice::doStop() { return stopBus(m_bus.get()); }

int deviceServiceMain(int argc, char** argv) {
    auto* service = new KXProcessDevice();  // the shell ends the process; see KXProcess::main
    service->setProcessName(KXProcessDevice::kProcessName);
    const int rc = service->main(argc, argv);
    delete service;
    return rc;
}
