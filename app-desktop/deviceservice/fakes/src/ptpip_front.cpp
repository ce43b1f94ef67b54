#include "app-desktop/deviceservice/fakes/ptpip_front.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_string.h"
#include "app-desktop/deviceservice/lib-win-cameras-ptp/mtp/ptp_transport.h"
#include "wire_bytes.h"

namespace KavexMtp {

namespace {

// PTP/IP packet types.
enum : uint32_t {
    kInitCommandRequest = 1,
    kInitCommandAck = 2,
    kInitEventRequest = 3,
    kInitEventAck = 4,
    kInitFail = 5,
    kOperationRequest = 6,
    kOperationResponse = 7,
    kStartData = 9,
    kData = 10,
    kEndData = 12,
    kProbeRequest = 13,
    kProbeResponse = 14,
};
constexpr uint32_t kDataOut = 2;                 // the initiator sends the data phase
constexpr uint32_t kMaxPacket = 64u << 20;       // one PTP/IP packet
constexpr uint64_t kMaxDataOut = 256ull << 20;   // a data phase from the initiator, held whole
constexpr size_t kDataChunk = 1u << 20;          // payload of one Data packet
constexpr uint16_t kFrontGeneralError = 0x2002;

struct Packet {
    uint32_t type = 0;
    std::vector<uint8_t> body;
};

// Fields of a packet body; 0 past its end.
uint32_t rd32(const std::vector<uint8_t>& b, size_t at) { return at + 4 > b.size() ? 0 : wire::le32(b.data() + at); }
uint16_t rd16(const std::vector<uint8_t>& b, size_t at) { return at + 2 > b.size() ? 0 : wire::le16(b.data() + at); }
// Moves all of size bytes through the socket, in either direction.
bool moveAll(int fd, uint8_t* data, size_t size, bool sending) {
    for (size_t done = 0; done < size;) {
        const ssize_t n = sending ? ::send(fd, data + done, size - done, MSG_NOSIGNAL)
                                  : ::recv(fd, data + done, size - done, 0);
        if (n > 0)
            done += static_cast<size_t>(n);
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}
bool readAll(int fd, uint8_t* data, size_t size) { return moveAll(fd, data, size, false); }
bool writeAll(int fd, const uint8_t* data, size_t size) { return moveAll(fd, const_cast<uint8_t*>(data), size, true); }

bool readPacket(int fd, Packet* packet) {
    uint8_t head[8];
    if (!readAll(fd, head, sizeof head)) return false;
    const uint32_t length = wire::le32(head);
    if (length < 8 || length > kMaxPacket) return false;
    packet->type = wire::le32(head + 4);
    packet->body.resize(length - 8);
    return readAll(fd, packet->body.data(), packet->body.size());
}

bool sendPacket(int fd, uint32_t type, const uint8_t* body, size_t size) {
    std::vector<uint8_t> head;
    wire::put32(head, static_cast<uint32_t>(size + 8));
    wire::put32(head, type);
    return writeAll(fd, head.data(), head.size()) && (size == 0 || writeAll(fd, body, size));
}
bool sendPacket(int fd, uint32_t type, const std::vector<uint8_t>& body) {
    return sendPacket(fd, type, body.data(), body.size());
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// One command connection: PTP/IP operations in, USB containers to the camera.
class Session {
public:
    Session(BulkPipe& camera, int fd) : m_fd(fd), m_transport(camera) {}
    ~Session() {
        // A client that vanished with its session open leaves the camera free for the next one.
        if (m_sessionOpen && m_transport.SendCommand(0x1003, {}) >= 0) {
            PtpContainer response;
            m_transport.ReceiveResponse(&response);
        }
        closeFd(m_fd);
    }
    int fd() const { return m_fd; }

    // False when the connection is to be closed.
    bool serveOne(std::atomic<uint64_t>& served) {
        Packet p;
        if (!readPacket(m_fd, &p)) return false;
        if (p.type != kOperationRequest) return true;  // nothing else is expected here: dropped
        const uint32_t dataPhase = rd32(p.body, 0);
        const uint16_t code = rd16(p.body, 4);
        const uint32_t tid = rd32(p.body, 6);
        std::vector<uint32_t> params;
        for (size_t at = 10; at + 4 <= p.body.size() && params.size() < 5; at += 4) params.push_back(rd32(p.body, at));
        ++served;

        std::vector<uint8_t> dataOut;
        if (dataPhase == kDataOut && !receiveDataOut(&dataOut)) return false;
        if (m_transport.SendCommand(code, params) < 0) return respond(kFrontGeneralError, tid, {});
        if (dataPhase == kDataOut) {
            size_t at = 0;
            const HRESULT hr = m_transport.SendData(dataOut.size(), [&](uint8_t* out, size_t want) -> int64_t {
                const size_t n = std::min(want, dataOut.size() - at);
                std::memcpy(out, dataOut.data() + at, n);
                at += n;
                return static_cast<int64_t>(n);
            });
            if (hr < 0) return respond(kFrontGeneralError, tid, {});
        } else if (!forwardDataIn(tid)) {
            return false;
        }
        PtpContainer response;
        if (m_transport.ReceiveResponse(&response) < 0) return respond(kFrontGeneralError, tid, {});
        if (response.code == kResponseOk && code == 0x1002) m_sessionOpen = true;
        if (code == 0x1003) m_sessionOpen = false;
        return respond(response.code, tid, response.params);
    }

private:
    bool respond(uint16_t code, uint32_t tid, const std::vector<uint32_t>& params) {
        std::vector<uint8_t> body;
        wire::put16(body, code);
        wire::put32(body, tid);
        for (uint32_t v : params) wire::put32(body, v);
        return sendPacket(m_fd, kOperationResponse, body);
    }

    bool receiveDataOut(std::vector<uint8_t>* data) {
        Packet p;
        if (!readPacket(m_fd, &p) || p.type != kStartData || p.body.size() < 12) return false;
        const uint64_t total = rd32(p.body, 4) | (static_cast<uint64_t>(rd32(p.body, 8)) << 32);
        if (total > kMaxDataOut) return false;
        for (;;) {
            if (!readPacket(m_fd, &p) || (p.type != kData && p.type != kEndData) || p.body.size() < 4) return false;
            data->insert(data->end(), p.body.begin() + 4, p.body.end());
            if (data->size() > total) return false;
            if (p.type == kEndData) return true;
        }
    }

    // The camera's data container as Start_Data, Data packets and End_Data; the
    // last chunk is held back to travel in End_Data.
    bool forwardDataIn(uint32_t tid) {
        bool started = false, ok = true;
        std::vector<uint8_t> held;
        auto start = [&](uint64_t total) {
            std::vector<uint8_t> body;
            wire::put32(body, tid);
            wire::put64(body, total);
            started = true;
            ok = ok && sendPacket(m_fd, kStartData, body);
        };
        auto flush = [&](uint32_t type) {
            std::vector<uint8_t> body;
            wire::put32(body, tid);
            body.insert(body.end(), held.begin(), held.end());
            held.clear();
            ok = ok && sendPacket(m_fd, type, body);
        };
        const DataSink sink = [&](const uint8_t* data, size_t size) {
            if (!started) start(m_transport.announcedDataLength());
            for (size_t at = 0; at < size && ok;) {
                if (held.size() == kDataChunk) flush(kData);
                const size_t n = std::min(size - at, kDataChunk - held.size());
                held.insert(held.end(), data + at, data + at + n);
                at += n;
            }
            return ok;
        };
        uint64_t received = 0;
        bool responseInstead = false;
        const HRESULT hr = m_transport.ReceiveData(sink, UINT64_MAX, &received, &responseInstead);
        if (!ok) return false;
        if (hr < 0 || responseInstead) return true;  // the response (or its failure) follows
        if (!started) start(0);
        flush(kEndData);
        return ok;
    }

    int m_fd;
    PtpTransport m_transport;
    bool m_sessionOpen = false;
};

}  // namespace

PtpIpFront::PtpIpFront(BulkPipe& camera, std::string friendlyName)
    : m_camera(camera), m_friendlyName(std::move(friendlyName)) {}

PtpIpFront::~PtpIpFront() { stop(); }

// A loopback listener; -1 when the port cannot be had. *bound is the port it got.
static int listenOnLoopback(uint16_t port, uint16_t* bound) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        closeFd(fd);
        return -1;
    }
    *bound = ntohs(address.sin_port);
    return fd;
}

bool PtpIpFront::start(uint16_t port, uint16_t secondPort) {
    if (m_thread.joinable()) return true;
    m_listen = listenOnLoopback(port, &m_port);
    uint16_t second = 0;
    if (m_listen >= 0 && secondPort) m_secondListen = listenOnLoopback(secondPort, &second);
    if (m_listen < 0 || (secondPort && m_secondListen < 0)) {
        closeFd(m_listen);
        closeFd(m_secondListen);
        return false;
    }
    m_stop = ::eventfd(0, EFD_CLOEXEC);
    m_thread = std::thread([this] { serve(); });
    return true;
}

void PtpIpFront::stop() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (::write(m_stop, &one, sizeof one) < 0) {
        }
        m_thread.join();
    }
    closeFd(m_listen);
    closeFd(m_secondListen);
    closeFd(m_stop);
}

void PtpIpFront::serve() {
    std::unique_ptr<Session> session;
    std::vector<int> events;
    for (;;) {
        std::vector<pollfd> fds{{m_stop, POLLIN, 0}, {m_listen, POLLIN, 0}, {m_secondListen, POLLIN, 0}};
        if (session) fds.push_back({session->fd(), POLLIN, 0});
        for (int e : events) fds.push_back({e, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        if (fds[0].revents) break;
        for (int listener = 1; listener <= 2; ++listener) {
            if (!(fds[listener].revents & POLLIN)) continue;
            int fd = ::accept4(fds[listener].fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                const int one = 1;
                setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                timeval timeout{5, 0};  // a silent initiator cannot stall the front
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
                Packet p;
                if (!readPacket(fd, &p)) {
                    closeFd(fd);
                } else if (p.type == kInitCommandRequest) {
                    session.reset();
                    std::vector<uint8_t> body;
                    wire::put32(body, 1);  // connection number
                    for (int i = 0; i < 16; ++i) body.push_back(static_cast<uint8_t>(0xA0 + i));
                    for (char16_t c : EncodeUtf16(m_friendlyName)) wire::put16(body, static_cast<uint16_t>(c));
                    wire::put16(body, 0);
                    wire::put32(body, 0x00010000);
                    if (sendPacket(fd, kInitCommandAck, body))
                        session = std::make_unique<Session>(m_camera, fd);
                    else
                        closeFd(fd);
                } else if (p.type == kInitEventRequest) {
                    if (sendPacket(fd, kInitEventAck, nullptr, 0))
                        events.push_back(fd);
                    else
                        closeFd(fd);
                } else {
                    std::vector<uint8_t> reason;
                    wire::put32(reason, 1);
                    sendPacket(fd, kInitFail, reason);
                    closeFd(fd);
                }
            }
        }
        size_t next = 3;
        if (session) {
            if (fds[next].revents && !session->serveOne(m_operations)) session.reset();
            ++next;
        }
        for (size_t i = next; i < fds.size(); ++i) {
            if (!fds[i].revents) continue;
            Packet p;
            const bool alive = readPacket(fds[i].fd, &p);
            if (alive && p.type == kProbeRequest) sendPacket(fds[i].fd, kProbeResponse, nullptr, 0);
            if (!alive) {
                ::close(fds[i].fd);
                events.erase(std::find(events.begin(), events.end(), fds[i].fd));
            }
        }
    }
    session.reset();
    for (int e : events) ::close(e);
}

}  // namespace KavexMtp
