#pragma once
// nginx serving a folder over HTTPS on a free loopback port, with its own
// prefix and configuration in a temp folder (nothing of the system's is read
// or written). Certificates come from the caller, usually an HttpsFake's, so
// one throw-away CA covers both servers. The access log records each
// request's Range header.
#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace kztest {

class NginxServer {
public:
    static constexpr const char* kProgram = "/usr/sbin/nginx";
    static bool available();
    // Starts nginx and returns once its port accepts. Check running().
    NginxServer(const std::string& root, const std::string& certFile, const std::string& keyFile);
    ~NginxServer();  // stops nginx and waits for it
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    bool running() const { return m_pid > 0; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }
    // "https://127.0.0.1:<port><path>".
    std::string url(const std::string& path) const;
    // One line per request: "<request line> <status> <Range header or -> <body bytes>".
    std::vector<std::string> accessLog() const;

private:
    TempDir m_prefix;
    std::string m_error;
    int m_port = 0;
    int m_pid = -1;
};

}  // namespace kztest
