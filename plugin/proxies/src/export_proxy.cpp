#include "plugin/proxies/export_proxy.h"

#include "sdk-core/gcore/logger.h"

ExportServiceMsgBusProxy::ExportServiceMsgBusProxy(KXMsgBus* bus, ExportServiceCallback* callback)
    : m_dispatcher(std::make_unique<KXMsgBusClientWorkerManager>(bus, bus ? bus->getClientId() : std::string())),
      m_callback(callback) {
    // Built after the bus came up, the dispatch client still needs its connect handling.
    if (bus)
        m_dispatcher->attach(bus, std::string());
}

ExportServiceMsgBusProxy::~ExportServiceMsgBusProxy() {
    cancelExport();
    m_dispatcher.reset();
}

std::string ExportServiceMsgBusProxy::currentJobId() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobId;
}

int ExportServiceMsgBusProxy::exportMedia(const std::string& json) {
    std::string previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous.swap(m_jobId);
        m_jobText = json;
    }
    if (!previous.empty())
        m_dispatcher->cancelWork(previous);
    return json.empty() ? 2 : 0;
}

int ExportServiceMsgBusProxy::startExport() {
    std::string jobId;
    std::string jobText;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        jobId = m_jobId;
        jobText = m_jobText;
    }
    if (!jobId.empty()) {
        m_dispatcher->resumeWork(jobId);
        return 0;
    }
    // Refused rather than dispatching a worker with no job and reporting it started.
    if (jobText.empty()) {
        KX_LOG_ERROR("ExportServiceMsgBusProxy::startExport failed: no export job was given\n");
        return 2;
    }
    // Hold the lock over doWork: its first status must find the new id.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_jobId = m_dispatcher->doWork(kComponent, jobText, "doWork", 100);
    // doWork logged why it took no job.
    if (m_jobId.empty())
        return 0;
    m_dispatcher->addJobCallback(m_jobId, this);
    return 1;
}

int ExportServiceMsgBusProxy::cancelExport() {
    std::string jobId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        jobId.swap(m_jobId);
    }
    if (jobId.empty())
        return 1;
    m_dispatcher->cancelWork(jobId);
    return 0;
}

int ExportServiceMsgBusProxy::pauseExport() {
    const std::string jobId = currentJobId();
    if (jobId.empty())
        return 1;
    m_dispatcher->pauseWork(jobId);
    return 0;
}

// Reports are matched to the current job: a late status of a job that was cancelled or replaced
// would otherwise clear the id of the job now running, which then could be neither paused nor
// cancelled, and would tell the page of an end that job never had.
bool ExportServiceMsgBusProxy::isCurrent(const std::string& jobId, bool clear) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (jobId.empty() || jobId != m_jobId)
        return false;
    if (clear)
        m_jobId.clear();
    return true;
}

void ExportServiceMsgBusProxy::onJobProgress(const std::string& jobId, double numerator, double denominator) {
    if (isCurrent(jobId, false) && m_callback)
        m_callback->exportProgress(numerator, denominator);
}

void ExportServiceMsgBusProxy::onJobStatus(const std::string& jobId, int status) {
    if (status < 0 || status > 3)
        return;
    if (!isCurrent(jobId, status != 2)) {
        KX_LOG_INFO("ExportServiceMsgBusProxy::onJobStatus: status %d of job %s ignored, not the current job\n",
                    status, jobId.c_str());
        return;
    }
    if (!m_callback)
        return;
    switch (status) {
    case 0: m_callback->exportSucceeded(); break;
    case 1: m_callback->exportCancelled(); break;
    case 2: m_callback->exportInProgress(); break;
    case 3: m_callback->exportFailed(); break;
    }
}
