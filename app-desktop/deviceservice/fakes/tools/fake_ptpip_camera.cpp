// A fake camera on a loopback PTP/IP port, for tests that bring in an outside
// PTP/IP client: it mirrors a folder into the camera's storage, prints
// "port <n>" on its own line and serves until SIGTERM or SIGINT.
//
//   fake_ptpip_camera <folder> [--port n] [--second-port n]
//                     [--identity manufacturer model version serial]
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app-desktop/deviceservice/fakes/fake_usb_device_source.h"
#include "app-desktop/deviceservice/fakes/ptpip_front.h"

namespace {

bool portArgument(const char* text, long* port) {
    char* end = nullptr;
    *port = std::strtol(text, &end, 10);
    return end && *end == '\0' && *port >= 0 && *port <= 65535;
}

}  // namespace

int main(int argc, char** argv) {
    const char* usage = "usage: fake_ptpip_camera <folder> [--port n] [--second-port n] "
                        "[--identity manufacturer model version serial]\n";
    if (argc < 2) {
        std::fputs(usage, stderr);
        return 2;
    }
    KavexMtp::FakePtpResponder camera;
    long port = 0, secondPort = 0;
    for (int i = 2; i < argc; ++i) {
        const bool more = i + 1 < argc;
        if (std::strcmp(argv[i], "--port") == 0 && more && portArgument(argv[i + 1], &port)) {
            ++i;
        } else if (std::strcmp(argv[i], "--second-port") == 0 && more && portArgument(argv[i + 1], &secondPort)) {
            ++i;
        } else if (std::strcmp(argv[i], "--identity") == 0 && i + 4 < argc) {
            camera.setIdentity(argv[i + 1], argv[i + 2], argv[i + 3], argv[i + 4]);
            i += 4;
        } else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);  // before the serving thread starts, so it never takes them

    KavexMtp::MirrorFolderIntoCamera(camera, argv[1]);
    KavexMtp::PtpIpFront front(camera);
    if (!front.start(static_cast<uint16_t>(port), static_cast<uint16_t>(secondPort))) {
        std::fprintf(stderr, "cannot listen on port %ld (second port %ld)\n", port, secondPort);
        return 1;
    }
    std::printf("port %u\n", front.port());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stops, &signal);
    front.stop();
    return 0;
}
