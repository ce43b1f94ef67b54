#pragma once
// KavexExporterService: runs the export jobs that clients ask for on
// "kavex/exporter/command/export" one after the other in its own process,
// and reports each job's status (2 running, 0 completed, 3 error) and
// progress on its fixed status topics. Requests wait in the client's event
// queue while a job runs; the event thread is blocked for the whole export.
#include <memory>
#include <string>

#include "sdk-core/msgbus/msgbus_client.h"
#include "sdk-core/service/kx_process.h"

class KXMsgBus;

namespace KXMessageBus {
namespace KXExport {

class KXExportService : public KXMsgBusClient {
public:
    static constexpr const char* kCommandTopic = "kavex/exporter/command/export";
    static constexpr const char* kReadyTopic = "kavex/exporter/status/ready";

    explicit KXExportService(KXMsgBus* bus);
    ~KXExportService() override;

    void onConnect(int resultCode) override;
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int messageId) override;

    // One request, to its end: 0 done, else the status 3 was published.
    int handleExportMessage(const std::string& jobId, const std::string& job);

private:
    bool m_verbose = false;
    std::string m_jobId;
};

}  // namespace KXExport
}  // namespace KXMessageBus

class KXProcessExporter : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexExporterService";
    static constexpr const char* kBusClientId = "exporter";

    KXProcessExporter();
    ~KXProcessExporter() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

int exporterServiceMain(int argc, char** argv);
