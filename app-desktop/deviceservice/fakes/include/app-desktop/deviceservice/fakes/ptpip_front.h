#pragma once
// A PTP/IP responder in front of a camera at the USB packet level, so that a
// PTP/IP initiator (gphoto2's "ptpip:" port) talks to the same fake camera as
// our own client: each operation request becomes a command container on the
// camera's bulk pipe, and the data and response that come back become PTP/IP
// packets. One command connection at a time (a new one replaces it), event
// connections are accepted and never sent an event. It serves on its own
// thread, bound to 127.0.0.1 only. For tests and benchmarks only.
//
// gphoto2 sends its init to the port it is given but opens the event
// connection on the standard port 15740, so the front can listen on a second
// port too; both take either kind of connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/bulk_pipe.h"

namespace KavexMtp {

class PtpIpFront {
public:
    explicit PtpIpFront(BulkPipe& camera, std::string friendlyName = "Kavex fake camera");
    ~PtpIpFront();
    PtpIpFront(const PtpIpFront&) = delete;
    PtpIpFront& operator=(const PtpIpFront&) = delete;

    // Listens on 127.0.0.1:port (0: any free port) and, when not 0, on
    // 127.0.0.1:secondPort; false when it cannot.
    bool start(uint16_t port = 0, uint16_t secondPort = 0);
    uint16_t port() const { return m_port; }
    // Closes every connection and joins the thread.
    void stop();
    uint64_t operationsServed() const { return m_operations; }

private:
    void serve();

    BulkPipe& m_camera;
    std::string m_friendlyName;
    int m_listen = -1;
    int m_secondListen = -1;
    int m_stop = -1;  // eventfd
    uint16_t m_port = 0;
    std::atomic<uint64_t> m_operations{0};
    std::thread m_thread;
};

}  // namespace KavexMtp
