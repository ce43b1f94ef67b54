#pragma once
// The export worker: the job client of one export job. doWork (its event
// thread) runs the headless exporter on the job JSON and waits for its end;
// cancel, pause and resume arrive on the bus's network thread meanwhile and
// reach the exporter under the worker's lock, which doWork never holds while
// it waits. A cancel that comes before the exporter exists is kept and
// applied as soon as it does. Status: 2 running, 0 done, 1 cancelled, 3 error;
// a job that failed for a full disk also says so in an alert.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/export/headless_exporter.h"
#include "sdk-core/gcore/sync.h"
#include "sdk-core/msgbus/worker_client.h"

namespace KXMessageBus {
namespace KXExport {

// The job's progress listener: publishes a fraction only when more than the
// interval has passed since the last publication (the first one counts from
// the listener's creation), so the bus sees at most two updates a second.
// The publisher is a closure rather than a reference to the worker: the
// exporter service publishes through this listener too, and it is not a
// worker.
class NormalizedWorkerExportProgress : public GlobalCallerCallType_double_Procedure {
public:
    using Publisher = std::function<void(double fraction)>;
    explicit NormalizedWorkerExportProgress(Publisher publish, uint64_t intervalMicroseconds = 500000);

    void invoke() override;
    NormalizedWorkerExportProgress* copy() const override { return new NormalizedWorkerExportProgress(*this); }

    // The system clock, microseconds; the listener compares the absolute
    // difference, so a clock set back still lets the next update through.
    static uint64_t nowMicroseconds();

protected:
    NormalizedWorkerExportProgress(const NormalizedWorkerExportProgress& other);

private:
    Publisher m_publish;
    uint64_t m_interval;
    std::shared_ptr<std::atomic<uint64_t>> m_last;  // shared by the copies the driver keeps
};

class KXExportWorker;

// The end of a job's finished listener, the worker's and the exporter
// service's: prints "Exporter: Job Completed with status: %u\n", stores the
// final status and sets the completion event.
void ReportJobCompleted(uint32_t finalStatus, gcore::AutoResetEvent* done, uint32_t* store);

// The job's finished listener; its final status is the callback's argument.
// Without a worker it does nothing.
class WorkerStatusListener : public GlobalCallerCallType_uint32_t_Procedure {
public:
    WorkerStatusListener(KXExportWorker* worker, gcore::AutoResetEvent* done, uint32_t* status);
    void invoke() override;
    // The driver keeps copies; each reaches the same event and status.
    WorkerStatusListener* copy() const override { return new WorkerStatusListener(*this); }

protected:
    WorkerStatusListener(const WorkerStatusListener& other) = default;

private:
    KXExportWorker* m_worker;
    gcore::AutoResetEvent* m_done;
    uint32_t* m_status;
};

class KXExportWorker : public KXMsgBusClientWorker {
public:
    static constexpr const char* kComponent = "exporter_worker";
    // The alert of a job that failed because its output's disk is full ("folder": that output's folder).
    static constexpr const char* kDiskFullAlert = "EX100";

    KXExportWorker(KXMsgBus* bus, const std::string& jobId);
    ~KXExportWorker() override;

    void setVerbose(bool verbose) { m_verbose = verbose; }
    bool verbose() const { return m_verbose; }

    void cancelJob() override;
    void pauseJob() override;
    void resumeJob() override;
    void doWork(const std::string& payload) override;
    // The job was refused or ended in error: the program then ends with 1.
    bool jobFailed() const { return m_failed; }

private:
    gcore::Mutex m_lock;
    std::unique_ptr<TRMediaPlayerExporterHeadless> m_exporter;  // guarded by m_lock
    bool m_verbose = false;
    bool m_cancelRequested = false;  // guarded by m_lock
    std::atomic<bool> m_failed{false};
};

// The command line after the program name: job id, port, "-v".
struct WorkerArguments {
    bool usage = false;    // wrong count: print the usage and end
    bool badFlag = false;  // a third argument other than "-v"
    std::string jobId;
    int port = 4776;
    bool verbose = false;
};
WorkerArguments parseWorkerArguments(const std::vector<std::string>& args);

// The program: argv as given. 0, or 1 when the job was refused or ended in error.
int runExportWorker(int argc, char** argv);

}  // namespace KXExport
}  // namespace KXMessageBus
