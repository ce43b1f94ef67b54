#pragma once
// KavexShareService: queues shares to the maker's cloud and the video sites,
// transcodes where a destination needs it, uploads, and publishes upload
// status, the service's state and alerts.
#include <memory>

#include "sdk-core/service/kx_process.h"

class KXMsgBus;

class KXProcessShare : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexShareService";

    KXProcessShare();
    ~KXProcessShare() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

// Program entry of KavexShareService.
int shareServiceMain(int argc, char** argv);
