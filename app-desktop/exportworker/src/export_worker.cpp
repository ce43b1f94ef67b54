/*
 * Runs one export job in its own process and reports it over the message bus. runExportWorker
 * parses the arguments, builds the bus and the worker, then stays in the run loop. doWork creates
 * the exporter and blocks on an event until WorkerStatusListener stores the final status and
 * signals it, while the progress callback publishes throttled fractions. m_lock guards the
 * exporter pointer and the cancel flag, which doWork shares with cancelJob, pauseJob and
 * resumeJob. A failed job also sets the flag that becomes the process exit code.
 */
#include "app-desktop/exportworker/export_worker.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "engine/export/export_paths.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/log_files.h"
#include "sdk-core/service/parent_watch.h"

namespace KXMessageBus {
namespace KXExport {

namespace {

// The exporter's final status for a stopped export; doWork reports it as cancelled, not as failed.
constexpr uint32_t kExportCancelled = 31;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // Output to a pipe is block buffered, so without the flush a reader would see these lines
    // late.
    std::fflush(stdout);
}

}  // namespace

uint64_t NormalizedWorkerExportProgress::nowMicroseconds() {
    return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count());
}

// The clock starts at construction, so nothing is published during the first interval.
NormalizedWorkerExportProgress::NormalizedWorkerExportProgress(Publisher publish, uint64_t intervalMicroseconds)
    : GlobalCallerCallType_double_Procedure(this, nullptr),
      m_publish(std::move(publish)),
      m_interval(intervalMicroseconds),
      m_last(std::make_shared<std::atomic<uint64_t>>(nowMicroseconds())) {}

// A copy shares m_last through its shared_ptr, so one interval holds across all copies together.
NormalizedWorkerExportProgress::NormalizedWorkerExportProgress(const NormalizedWorkerExportProgress& other) = default;

void NormalizedWorkerExportProgress::invoke() {
    if (!m_publish) return;
    const uint64_t now = nowMicroseconds();
    uint64_t last = m_last->load();
    // The system clock can be set back; the distance is taken in either direction so that the
    // unsigned subtraction cannot wrap to a huge value.
    const uint64_t since = now > last ? now - last : last - now;
    // With an interval of 20000, a distance of 20000 is still dropped and 20001 passes. If two
    // threads read the same last time, the exchange lets one publish and the other drops its
    // update.
    if (since <= m_interval || !m_last->compare_exchange_strong(last, now)) return;
    say("Exporter: Sending Progress Update: %f\n", getArgument());
    m_publish(getArgument());
}

// The status is stored before the signal because doWork reads it as soon as it wakes. Both
// pointers lead to locals of doWork, so store must not be touched after signalling.
void ReportJobCompleted(uint32_t finalStatus, gcore::AutoResetEvent* done, uint32_t* store) {
    say("Exporter: Job Completed with status: %u\n", finalStatus);
    *store = finalStatus;
    done->signal();
}

WorkerStatusListener::WorkerStatusListener(KXExportWorker* worker, gcore::AutoResetEvent* done, uint32_t* status)
    : GlobalCallerCallType_uint32_t_Procedure(this, nullptr), m_worker(worker), m_done(done), m_status(status) {}

// Without a worker the status stays unchanged and the event unset, so a thread waiting on it would
// not be woken.
void WorkerStatusListener::invoke() {
    if (!m_worker) return;
    ReportJobCompleted(getArgument(), m_done, m_status);
}

KXExportWorker::KXExportWorker(KXMsgBus* bus, const std::string& jobId)
    : KXMsgBusClientWorker(bus, kComponent, jobId) {
    const std::string logPath = setUpProgramLogging(exportWorkerLogSetup(jobId));
    (void)logPath;
    KX_LOG_INFO("%s -- Job ID = %s -- Client Name = %s", "KXMessageBus::KXExport::KXExportWorker::KXExportWorker",
                jobId.c_str(), kComponent);
    std::unique_ptr<KavexFileManager> files(newFileManager());
    if (files)
        if (KavexFileURI folder = files->InstallDirectoryFor(1))
            TRMediaPlayerExporterHeadless::SetTelemetryDataFolder(folder->getPath());
}

// runExportWorker has already detached by this point, so detach runs twice on that path.
KXExportWorker::~KXExportWorker() { detach(); }

// The flag is set even when no exporter exists yet; doWork looks at it when it installs one, so an
// early cancel is not lost.
void KXExportWorker::cancelJob() {
    {
        gcore::AutoLock hold(m_lock);
        m_cancelRequested = true;
        if (m_exporter) m_exporter->Cancel();
    }
    KX_LOG_INFO("%s -- Cancelling JOB", "KXMessageBus::KXExport::KXExportWorker::cancelJob");
    say("Exporter: Job Cancelled...\n");
}

// Unlike a cancel, a pause leaves no flag behind: with no exporter installed it is only logged.
void KXExportWorker::pauseJob() {
    {
        gcore::AutoLock hold(m_lock);
        if (m_exporter) m_exporter->Pause();
    }
    KX_LOG_INFO("%s -- Pausing JOB", "KXMessageBus::KXExport::KXExportWorker::pauseJob");
}

void KXExportWorker::resumeJob() {
    {
        gcore::AutoLock hold(m_lock);
        if (m_exporter) m_exporter->Resume();
    }
    KX_LOG_INFO("%s -- Resuming JOB", "KXMessageBus::KXExport::KXExportWorker::resumeJob");
}

void KXExportWorker::doWork(const std::string& payload) {
    static constexpr const char* kMethod = "KXMessageBus::KXExport::KXExportWorker::doWork";
    gcore::AutoResetEvent done;
    uint32_t status = 0;
    NormalizedWorkerExportProgress progress([this](double fraction) { publishProgress(fraction, 1.0); });
    WorkerStatusListener finished(this, &done, &status);

    KX_LOG_INFO("%s -- Creating HeadlessExporter with playlist = %s", kMethod, payload.c_str());
    std::unique_ptr<TRMediaPlayerExporterHeadless> exporter(
        TRMediaPlayerExporterHeadless::Create(payload, &progress, &finished, m_verbose));
    // Remembers the last stage reached, for the error line printed when the job fails.
    int line = __LINE__;
    const bool created = exporter != nullptr;
    if (!created) {
        KX_LOG_ERROR("%s -- HeadlessExporter creation failed", kMethod);
        say("Error instantiating HeadlessExporter...\n");
        status = 1;
    } else {
        bool cancelled = false;
        {
            // Installing the exporter and reading the flag under one lock leaves no gap: an
            // earlier cancel shows in cancelled, a later one finds m_exporter set.
            gcore::AutoLock hold(m_lock);
            m_exporter = std::move(exporter);
            cancelled = m_cancelRequested;
        }
        KX_LOG_INFO("%s -- HeadlessExporter successfully created", kMethod);
        say("Exporter: Job In Progress...\n");
        // Published ahead of the deferred cancel, so a job cancelled early still reports in
        // progress first and cancelled second.
        publishJobStatus(Worker::kJobInProgress);
        if (cancelled) {
            KX_LOG_INFO("%s -- HeadlessExporter job canceled by user before starting job. Cancelling job.", kMethod);
            gcore::AutoLock hold(m_lock);
            m_exporter->Cancel();
        }
        // The event stays set until a wait consumes it, so an export that finishes before this
        // line does not block here.
        done.wait();
        KX_LOG_INFO("%s -- HeadlessExporter job finish", kMethod);
        line = __LINE__;
    }
    bool cancelRequested = false;
    {
        gcore::AutoLock hold(m_lock);
        cancelRequested = m_cancelRequested;
    }
    // Status 0 without a cancel request succeeds, and 31 is cancelled even without one. Another
    // status, such as 2, fails even if a cancel was requested, as does a job whose exporter was
    // not created.
    if (created && (status == 0 || status == kExportCancelled)) {
        // A job that completed while a cancel was asked counts as cancelled.
        if (cancelRequested || status == kExportCancelled) {
            KX_LOG_INFO("%s -- HeadlessExporter job canceled by user (error: %d)", kMethod, int(status));
            publishJobStatus(Worker::kJobCancelled);
        } else {
            KX_LOG_INFO("%s -- HeadlessExporter job completed (error: %d)", kMethod, int(status));
            say("Exporter: Job Completed...\n");
            publishJobStatus(Worker::kJobSucceeded);
        }
    } else {
        KX_LOG_ERROR("%s -- HeadlessExporter job error = %d", kMethod, int(status));
        say("Exporter: Job Error... [%s :: %d]\n", kMethod, line);
        publishJobStatus(Worker::kJobFailed);
        m_failed = true;
    }
    // The job status carries no reason: a full disk, the one the user can mend, is said in an alert.
    const ExportOutputFailure failure = takeExportOutputFailure();
    if (m_failed && isDiskFullError(failure.error)) {
        const size_t slash = failure.path.rfind('/');
        // "/exports/big.mp4" gives "/exports". For "/big.mp4" the slash is at 0, so one character
        // is kept and the folder is "/". A path without a slash is used whole.
        const std::string folder = slash == std::string::npos ? failure.path : failure.path.substr(0, slash ? slash : 1);
        KX_LOG_ERROR("%s -- the disk of %s is full", kMethod, folder.c_str());
        KXMsgAlertNewRequest alert;
        alert.alert().setUpStyle2Alert(kDiskFullAlert);
        alert.alert().setStringParameter("folder", folder);
        publishMessage(&alert, false, 2);
    }
    // The exporter is moved out under the lock but destroyed after its release, so its destructor
    // does not hold up a cancel or pause. Being declared last, it also goes before the listeners,
    // event and status it was given.
    std::unique_ptr<TRMediaPlayerExporterHeadless> finishedExporter;
    {
        gcore::AutoLock hold(m_lock);
        finishedExporter = std::move(m_exporter);
    }
}

// Expects the arguments without the program name. {"job1", "5000", "-x"} sets badFlag and still
// keeps the job id and port; none, or more than three, sets only usage.
WorkerArguments parseWorkerArguments(const std::vector<std::string>& args) {
    WorkerArguments a;
    if (args.empty() || args.size() > 3) {
        a.usage = true;
        return a;
    }
    a.jobId = args[0];
    if (args.size() >= 2) a.port = std::atoi(args[1].c_str());
    if (args.size() == 3) {
        a.verbose = args[2] == "-v";
        a.badFlag = !a.verbose;
    }
    return a;
}

int runExportWorker(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    const WorkerArguments a = parseWorkerArguments(args);
    if (a.usage) {
        say("Vestra Headless in the Sky Exporter requires a job ID to connect to the message bus.\n");
        say("Usage: HeadlessExporter jobID -v\n");
        say("jobID: required, msgbus port: optional, -v: verbose flag optional\n");
        return 0;
    }
    // A wrong flag does not end the program: the job runs without verbose output.
    if (a.badFlag) {
        say("Invalid verbose flag\n");
        say("Usage: HeadlessExporter jobID -v\n");
    }
    // The statics acquired by the jobs are given back at process exit.
    bool failed = false;
    // Declared outside the block below so that it outlives the worker, which holds a pointer to
    // it.
    KXMsgBus bus(std::string(KXExportWorker::kComponent) + "_" + a.jobId, "127.0.0.1", a.port);
    {
        KXExportWorker worker(&bus, a.jobId);
        // Must precede connect: a retained job can arrive as soon as the bus is up, and doWork
        // passes the flag on when it creates the exporter.
        worker.setVerbose(a.verbose);
        bus.setPort(a.port);
        // Without its host nobody waits for the job; without its broker (the
        // run loop ends after the connection's loss) nobody hears of it.
        KXParentWatch parent([&worker, &bus] {
            // Cancelling first makes a running export finish, which wakes doWork; the run loop is
            // then told to end.
            worker.cancelJob();
            bus.stopRunloop();
        });
        if (bus.connect() == 0) {
            bus.runloop();
            bus.disconnect();
        } else {
            say("Failed to connect HeadlessExporter to msgbus\n");
        }
        worker.detach();
        // Copied out because the worker is destroyed at the end of this block. It stays false when
        // the connection failed, so that case exits with 0.
        failed = worker.jobFailed();
    }
    // Whoever started the worker can tell a refused or failed job from its status too.
    return failed ? 1 : 0;
}

}  // namespace KXExport
}  // namespace KXMessageBus
