#pragma once
// Hands the final status of every transcode job to the waiting request; called
// on the worker-job manager's event thread.
#include "app-desktop/mediaservice/job_results.h"
#include "sdk-core/msgbus/worker_manager.h"

class TranscodeResponder final : public WorkerCallbackInterface {
public:
    explicit TranscodeResponder(JobResults& results) : m_results(results) {}
    void onJobProgress(const std::string&, double, double) override {}
    void onJobStatus(const std::string& jobId, int status) override {
        if (KXMessageBus::Worker::isFinalJobStatus(status)) m_results.complete(jobId, status);
    }

private:
    JobResults& m_results;
};
