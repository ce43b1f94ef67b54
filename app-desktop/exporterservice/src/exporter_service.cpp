/*
 * Turns export requests from the message bus into headless exporter runs and publishes how each
 * one ended. doWork connects the service and keeps the bus running; onMessageReceipt decodes a
 * request, and handleExportMessage creates the exporter and blocks on an event. The finished
 * listener links the two sides by storing the job's result and setting that event.
 */
#include "app-desktop/exporterservice/exporter_service.h"

#include <cstdio>
#include <memory>

#include "app-desktop/exportworker/export_worker.h"
#include "engine/export/headless_exporter.h"
#include "plugin/proxies/set_aside_alerts.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/export_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/log_files.h"

namespace KXMessageBus {
namespace KXExport {

namespace {

constexpr int kRunning = 2;
constexpr int kCompleted = 0;
constexpr int kError = 3;

}  // namespace

// The job's finished listener; its final status is the callback's argument.
// Invoked once: prints, stores the status and sets the event.
class ServiceStatusListener : public GlobalCallerCallType_uint32_t_Procedure {
public:
    // Keeps raw pointers to the caller's event and status, so both must outlive this listener and
    // its copies.
    ServiceStatusListener(gcore::AutoResetEvent* done, uint32_t* status)
        : GlobalCallerCallType_uint32_t_Procedure(this, nullptr), m_done(done), m_status(status) {}
    void invoke() override { ReportJobCompleted(getArgument(), m_done, m_status); }
    // The driver keeps copies; each reaches the same event and status.
    ServiceStatusListener* copy() const override { return new ServiceStatusListener(*this); }

protected:
    ServiceStatusListener(const ServiceStatusListener& other) = default;

private:
    gcore::AutoResetEvent* m_done;
    uint32_t* m_status;
};

KXExportService::KXExportService(KXMsgBus* bus) : KXMsgBusClient(bus, "exporter") {}

KXExportService::~KXExportService() { detach(); }

void KXExportService::onConnect(int) {
    subscribe(kCommandTopic, 2);
    // Announced after the subscribe call, so clients are not told "ready" before the command topic
    // has been asked for.
    publish(kReadyTopic, KXMsgBusMessage("true", 2, 1));
}

void KXExportService::onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) {
    if (!message || topic != kCommandTopic) return;
    KXMsgExport request;
    // A payload that cannot be decoded is dropped without a status message, since there is no job
    // ID to report on.
    if (!request.deserialize(message->getPayload())) return;
    handleExportMessage(request.getJobID(), request.getJSON());
}

int KXExportService::handleExportMessage(const std::string& jobId, const std::string& job) {
    KXMsgExportStatus status;
    status.setJobID(jobId);
    // The progress callback captures only this and reads the ID from the member while the job
    // runs.
    m_jobId = jobId;
    // The event, result, listener and progress object are declared before the exporter, which is
    // given pointers to the last two, so they are destroyed after it.
    gcore::AutoResetEvent done;
    uint32_t result = 0;
    ServiceStatusListener finished(&done, &result);
    NormalizedWorkerExportProgress progress([this](double fraction) {
        KXMsgExportProgress message;
        message.setJobID(m_jobId);
        message.setProgress(fraction);
        publishMessage(&message, false, 2);
    });
    std::unique_ptr<TRMediaPlayerExporterHeadless> exporter(
        TRMediaPlayerExporterHeadless::Create(job, &progress, &finished, m_verbose));
    // Remembers the stage reached for the error text below: creation here, or the finished run
    // once it is set again.
    int line = __LINE__;
    if (exporter) {
        std::printf("ExporterService: Job In Progress...\n");
        std::fflush(stdout);
        // Published only once creation has succeeded, so a job that cannot be created goes
        // straight to status 3.
        status.setStatus(kRunning);
        publishMessage(&status, false, 2);
        done.wait();
        // The exporter is gone before any final status goes out.
        exporter.reset();
        line = __LINE__;
        // A non-zero result falls through to the shared error path: a result of 5 is published as
        // status 3, without the 5.
        if (result == 0) {
            std::printf("Exporter: Job Completed...\n");
            std::fflush(stdout);
            status.setStatus(kCompleted);
            publishMessage(&status, false, 2);
            return 0;
        }
    } else {
        std::printf("Error instantiating HeadlessExporter...\n");
    }
    std::printf("Exporter: Job Error... [%s :: %d]\n", "KXMessageBus::KXExport::KXExportService::handleExportMessage",
                line);
    std::fflush(stdout);
    status.setStatus(kError);
    publishMessage(&status, false, 2);
    return kError;
}

}  // namespace KXExport
}  // namespace KXMessageBus

KXProcessExporter::KXProcessExporter() : m_bus(new KXMsgBus(kBusClientId, "127.0.0.1")) {}

KXProcessExporter::~KXProcessExporter() = default;

int KXProcessExporter::doWork() {
    if (const LogSetup* logging = programLogSetup(kProcessName)) setUpProgramLogging(*logging);
    int rc = 0;
    {
        // A damaged settings file this program moves aside is told to the user once the alert service is ready.
        SetAsideFileAlerts setAside(m_bus.get());
        // Declared inside the block so that the service and then setAside are destroyed while
        // m_bus still exists.
        KXMessageBus::KXExport::KXExportService service(m_bus.get());
        rc = connectAndRun(m_bus.get());
        if (rc == 0) m_bus->disconnect();
        service.detach();
    }
    // Without a broker the service has nothing to do: it ends quietly.
    return rc == kExitNoBroker ? 0 : rc;
}

int KXProcessExporter::doStop() { return stopBus(m_bus.get()); }

int exporterServiceMain(int argc, char** argv) {
    auto* service = new KXProcessExporter();  // the shell ends the process
    service->setProcessName(KXProcessExporter::kProcessName);
    int rc = service->main(argc, argv);
    delete service;
    return rc;
}
