/*
 * Runs a private nginx that serves one folder over TLS on a loopback port. The constructor picks
 * the port, writes a configuration into its own prefix folder, spawns the server and waits until
 * it accepts connections; a failure leaves its reason in m_error. The destructor ends the child,
 * and accessLog() reads back what the server wrote in the "ranges" format.
 */
#include "testsupport/nginx_server.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

namespace kztest {

bool NginxServer::available() { return access(kProgram, X_OK) == 0; }

NginxServer::NginxServer(const std::string& root, const std::string& certFile, const std::string& keyFile) {
    if (!available()) {
        m_error = std::string(kProgram) + " missing";
        return;
    }
    m_port = freeTcpPort();
    const std::string p = m_prefix.path() + "/";
    // One process (no master, no user switch), every path inside the prefix.
    std::ostringstream conf;
    conf << "daemon off;\nmaster_process off;\npid " << p << "nginx.pid;\nerror_log " << p << "error.log;\n"
         << "events { worker_connections 256; }\n"
         << "http {\n"
         << "  default_type application/octet-stream;\n"
         << "  log_format ranges '$request $status $http_range $body_bytes_sent';\n"
         << "  access_log " << p << "access.log ranges;\n"
         << "  client_body_temp_path " << p << "body;\n  proxy_temp_path " << p << "proxy;\n"
         << "  fastcgi_temp_path " << p << "fastcgi;\n  uwsgi_temp_path " << p << "uwsgi;\n"
         << "  scgi_temp_path " << p << "scgi;\n"
         << "  sendfile on;\n  keepalive_requests 10000;\n"
         << "  server {\n"
         << "    listen 127.0.0.1:" << m_port << " ssl;\n"
         << "    ssl_certificate " << certFile << ";\n    ssl_certificate_key " << keyFile << ";\n"
         << "    root " << root << ";\n"
         << "  }\n}\n";
    if (!writeFile(p + "nginx.conf", conf.str())) {
        m_error = "cannot write the configuration";
        return;
    }
    std::vector<std::string> argv = {kProgram, "-p", m_prefix.path(), "-e", p + "error.log", "-c", p + "nginx.conf"};
    const pid_t pid = spawnLogged(argv, "/dev/null", p + "stdout.log");
    if (pid <= 0) {
        m_error = "cannot run nginx";
        return;
    }
    m_pid = pid;
    // The wait also ends when nginx exits early, for example on a configuration error, so that a
    // failed start need not use up the 10 seconds. A true result can therefore mean either case,
    // and the port is asked once more below.
    const bool up = eventually([&] { return portAccepts(m_port) || waitpid(m_pid, nullptr, WNOHANG) == m_pid; }, 10000);
    if (up && portAccepts(m_port))
        return;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
    // Both files are needed: error.log has what nginx logs itself, stdout.log what the child
    // printed.
    m_error = "nginx did not start: " + readFile(p + "error.log") + readFile(p + "stdout.log");
}

NginxServer::~NginxServer() {
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGQUIT);  // graceful: finishes the requests in flight
    waitChild(m_pid);
}

std::string NginxServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

std::vector<std::string> NginxServer::accessLog() const {
    std::vector<std::string> lines;
    // Same path as the access_log directive. A missing file reads as empty text and gives an empty
    // list.
    std::istringstream in(readFile(m_prefix.path() + "/access.log"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

}  // namespace kztest
