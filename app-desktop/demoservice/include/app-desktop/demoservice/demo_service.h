#pragma once
// KavexDemoService: the smallest service on the process shell. It connects to
// the local broker on the port of its first argument, announces itself on its
// presence topic, and runs until its quit topic or the launcher stops it.
#include <memory>
#include <string>

#include "sdk-core/service/kx_process.h"

class KXMsgBus;

class KXProcessDemo : public KXProcess {
public:
    static constexpr const char* kProcessName = "KavexDemoService";
    static constexpr const char* kBusClientId = "demo";

    KXProcessDemo();
    ~KXProcessDemo() override;

    int doWork() override;
    int doStop() override;

private:
    std::unique_ptr<KXMsgBus> m_bus;
};

// Program entry of KavexDemoService.
int demoServiceMain(int argc, char** argv);
