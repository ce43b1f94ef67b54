#pragma once
// KavexDeviceService: the process shell around the device service's endpoint.
// doWork builds the endpoint (detection starts there), then connects to the
// broker on the port of argument 1 and runs until its quit topic or the
// launcher stops it; exit codes as KXProcess (2 bad port, 3 no broker).
#include <memory>

#include "app-desktop/deviceservice/core/device_service_bus_client.h"
#include "sdk-core/service/kx_process.h"

class KXProcessDevice : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexDeviceService";

    explicit KXProcessDevice(DeviceServiceOptions options = {});
    ~KXProcessDevice() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
    DeviceServiceOptions m_options;
};

// Program entry of KavexDeviceService.
int deviceServiceMain(int argc, char** argv);
