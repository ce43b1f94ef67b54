#pragma once
// KavexMusicService: keeps the soundtrack catalogue, downloads song packages
// and answers the storyteller's music requests on the bus.
#include <memory>

#include "sdk-core/service/kx_process.h"

class KXMsgBus;

class KXProcessMusic : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexMusicService";

    KXProcessMusic();
    ~KXProcessMusic() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

// Program entry of KavexMusicService.
int musicServiceMain(int argc, char** argv);
