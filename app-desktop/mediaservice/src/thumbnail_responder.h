#pragma once
// Hands the final status of every worker job of the service (its transcodes)
// to the waiting request; called on the worker-job manager's event thread.
#include "app-desktop/mediaservice/media_service.h"
#include "sdk-core/msgbus/worker_manager.h"

class ThumbnailResponder final : public WorkerCallbackInterface {
public:
    explicit ThumbnailResponder(KXMediaService& service) : m_service(service) {}
    void onJobProgress(const std::string&, double, double) override {}
    void onJobStatus(const std::string& jobId, int status) override {
        if (KXMessageBus::Worker::isFinalJobStatus(status)) m_service.setThumbnailResult(jobId, status);
    }

private:
    KXMediaService& m_service;
};
