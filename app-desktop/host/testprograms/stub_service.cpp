// A service stand-in for the host's tests. Run under a service program's name
// it reports through its launch channel, connects under the service's bus name
// and ends on its quit topic; named in KAVEX_STUB_DEAF it connects under
// another name and so ignores quit. Run as KavexExportWorker it is a worker
// (job id, port) that ends on its job quit topic, or lingers when
// KAVEX_STUB_LINGER is set. Named in KAVEX_STUB_EXIT_AT_ONCE it ends with 1
// at once, as a service that crashes at its start.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/service/kx_process.h"

namespace {

const std::map<std::string, std::string> kServices = {
    {"KavexIDService", "identity"},          {"KavexDeviceService", "device"},
    {"KavexMediaService", "media"},          {"KavexAnalyticsService", "analytics"},
    {"KavexAlertService", "alert"},          {"KavexExporterService", "exporter"},
    {"KavexMediaFolderService", "mediafolder"}, {"KavexShareService", "share"},
    {"KavexUpdateService", "update"},        {"KavexMusicService", "music"},
    {"KavexPushNotificationService", "pushnotification"}, {"KavexTranscoderService", "transcoder"},
};

bool listed(const char* env, const std::string& name) {
    const char* v = std::getenv(env);
    return v && std::strstr(v, name.c_str()) != nullptr;
}

class StubService : public KXProcess {
public:
    explicit StubService(const std::string& clientId) : m_bus(new KXMsgBus(clientId, "127.0.0.1")) {}
    int doWork() override {
        int rc = connectAndRun(m_bus.get());
        if (rc == 0) m_bus->disconnect();
        return rc;
    }
    int doStop() override { return stopBus(m_bus.get()); }

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

}  // namespace

int main(int argc, char** argv) {
    std::string program = argv[0];
    program = program.substr(program.rfind('/') + 1);
    if (program == "KavexExportWorker") {
        if (argc < 3) return 2;
        KXMsgBus bus(std::string("exporter_worker_") + argv[1], "127.0.0.1", std::atoi(argv[2]));
        if (bus.connect() != 0) return 3;
        bus.runloop();
        bus.disconnect();
        if (std::getenv("KAVEX_STUB_LINGER")) pause();
        return 0;
    }
    if (listed("KAVEX_STUB_EXIT_AT_ONCE", program)) return 1;
    auto it = kServices.find(program);
    std::string clientId = it == kServices.end() ? "stub" : it->second;
    if (listed("KAVEX_STUB_DEAF", program)) clientId += "_deaf";
    auto* service = new StubService(clientId);
    service->setProcessName(program);
    return service->main(argc, argv);
}
