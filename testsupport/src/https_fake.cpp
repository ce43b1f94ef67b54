/*
 * Runs a Python HTTPS server as a child process and exchanges data with it through files in a
 * temporary folder. The constructor writes the route table, creates certificates with openssl and
 * starts the server, which reports its port over a pipe. Later route changes rewrite the whole
 * table file. What the server received is read back from its request log and its store folder.
 * When a set-up step fails, the reason is kept in m_error.
 */
#include "testsupport/https_fake.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace kztest {
namespace {

// posix_spawn does not search PATH, so this has to be a full path.
const char* kPython = "/usr/bin/python3";
// Python and its TLS set-up can take a while on a busy machine.
const int kStartTimeoutMs = 30000;

// A JSON string whose code points 0-255 are the bytes of s (the server encodes them back as Latin-1).
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

std::string lower(std::string s) {
    // tolower is undefined for negative values other than EOF, so the character is taken as
    // unsigned.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

}  // namespace

// Without a space find returns npos, and the whole line is returned.
std::string HttpsFakeRequest::method() const { return requestLine.substr(0, requestLine.find(' ')); }

std::string HttpsFakeRequest::target() const {
    const size_t a = requestLine.find(' ');
    if (a == std::string::npos) return "";
    const size_t b = requestLine.find(' ', a + 1);
    // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so 6 characters from position 4 give
    // "/a?x=1". Without a second space the rest of the line is taken.
    return requestLine.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
}

// Names match without regard to case and the first matching line wins. A missing header and one
// with an empty value both give an empty string.
std::string HttpsFakeRequest::header(const std::string& name) const {
    // The colon is part of the key, so that "Content" does not match a "Content-Length" line.
    const std::string key = lower(name) + ":";
    for (const std::string& line : headerLines) {
        if (lower(line.substr(0, key.size())) != key) continue;
        const size_t start = line.find_first_not_of(' ', key.size());
        return start == std::string::npos ? "" : line.substr(start);
    }
    return "";
}

bool HttpsFake::available() {
    if (access(kPython, X_OK) != 0) {
        reportMissingTool(kPython);
        return false;
    }
    return haveProgram("openssl");
}

HttpsFake::HttpsFake() {
    if (m_dir.path().empty()) {
        m_error = "no temp folder";
        return;
    }
    // Written before the server starts, so the route file already exists when the script runs.
    writeRoutes();
    if (makeCertificates())
        start();
}

HttpsFake::~HttpsFake() {
    // A failed start leaves m_pid at -1, and kill with -1 would signal every process the user may
    // signal.
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        // Reaps the child, which would otherwise stay a zombie until the test process ends.
        waitpid(m_pid, nullptr, 0);
    }
}

// No slash is added, so path must begin with one. The port is the one start() read from the
// server, whatever the host.
std::string HttpsFake::url(const std::string& path, const std::string& host) const {
    return "https://" + host + ":" + std::to_string(m_port) + path;
}

// Creates two self-signed authorities but signs the server's certificate only with "ca". A client
// that trusts only "other" therefore has to refuse the server.
bool HttpsFake::makeCertificates() {
    const std::string d = m_dir.path() + "/";
    // -nodes leaves the key without a passphrase, so openssl has nothing to prompt for.
    auto newCa = [&](const std::string& name, const std::string& cn) {
        return std::vector<std::string>{"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                        "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", d + name + ".key",
                                        "-out", d + name + ".pem", "-days", "2", "-subj", "/CN=" + cn};
    };
    // kWrongHost is left out on purpose.
    writeFile(d + "ext.cnf", "subjectAltName=IP:127.0.0.1,IP:" + std::string(kSecondHost) + ",DNS:localhost\n");
    // The order matters: the last step signs srv.csr with the ca files, so both must exist by
    // then.
    const std::vector<std::vector<std::string>> steps = {
        newCa("ca", "Throw-away test CA"),
        newCa("other", "Another CA"),
        {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
         d + "srv.key", "-out", d + "srv.csr", "-subj", "/CN=127.0.0.1"},
        {"openssl", "x509", "-req", "-in", d + "srv.csr", "-CA", d + "ca.pem", "-CAkey", d + "ca.key",
         "-CAcreateserial", "-out", d + "srv.pem", "-days", "2", "-extfile", d + "ext.cnf"},
    };
    for (const auto& argv : steps) {
        CommandResult r = runCommand(argv);
        if (r.exitCode != 0) {
            m_error = "openssl failed: " + r.output;
            return false;
        }
    }
    // The paths are set only after all steps have succeeded.
    m_caFile = d + "ca.pem";
    m_otherCaFile = d + "other.pem";
    return true;
}

// Returns true once the server has printed a port above 0. On failure no child is left running and
// m_error says why.
bool HttpsFake::start() {
    int fds[2];
    // Close-on-exec keeps the original pipe ends out of the child. The copy that dup2 makes as its
    // standard output does not inherit the flag and stays open.
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe";
        return false;
    }
    const std::string errFile = m_dir.file("server.err");
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = {kPython, KZ_HTTPS_FAKE_SCRIPT, m_dir.path()};
    // args holds pointers into the strings of argv, so argv must stay alive and unchanged until
    // the spawn returns.
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, kPython, &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // While the parent held a write end, read would never report end of file, and a server that
    // died early would be noticed only after the full timeout.
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        m_error = std::string("cannot run ") + kPython;
        return false;
    }
    m_pid = pid;
    // The server prints its port once both listening sockets accept.
    std::string line;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    // Reads byte by byte up to the newline. The timeout applies to each wait, not to the whole
    // line, and end of file also ends the loop.
    while (line.find('\n') == std::string::npos && poll(&p, 1, kStartTimeoutMs) > 0 && read(fds[0], &c, 1) == 1)
        line += c;
    close(fds[0]);
    // atoi gives 0 for an empty or non-numeric line, so that counts as a failed start.
    m_port = std::atoi(line.c_str());
    if (m_port > 0)
        return true;
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
    // The child is already reaped here, and resetting the pid keeps the destructor from signalling
    // a number the system may have reused.
    m_pid = -1;
    m_port = 0;
    m_error = "server did not start: " + readFile(errFile);
    return false;
}

void HttpsFake::route(const std::string& method, const std::string& path, const HttpsFakeAnswer& answer) {
    route(method, path, std::vector<HttpsFakeAnswer>{answer});
}

void HttpsFake::route(const std::string& method, const std::string& path, const std::vector<HttpsFakeAnswer>& answers) {
    // An empty condition name makes a route without a "when" entry in the JSON.
    routeWhen("", "", method, path, answers);
}

// A route is identified by method, path, condition name (in any case) and condition value.
// Registering the same four again replaces the old route, moves it to the end of the list and
// gives it a new id. An empty answer list just removes it.
void HttpsFake::routeWhen(const std::string& name, const std::string& value, const std::string& method,
                          const std::string& path, const std::vector<HttpsFakeAnswer>& answers) {
    m_routes.erase(std::remove_if(m_routes.begin(), m_routes.end(),
                                  [&](const Route& r) {
                                      return r.method == method && r.path == path && lower(r.whenName) == lower(name) &&
                                             r.whenValue == value;
                                  }),
                   m_routes.end());
    if (!answers.empty())
        m_routes.push_back({m_nextRouteId++, method, path, name, value, answers});
    writeRoutes();
}

void HttpsFake::clearRoutes() {
    m_routes.clear();
    writeRoutes();
}

// Writes the complete table on each change, so the file does not depend on earlier versions of it.
void HttpsFake::writeRoutes() {
    std::string json = "{\"routes\": [";
    for (const Route& r : m_routes) {
        // Comparing addresses finds the first element, which is the one that gets no comma in
        // front.
        if (&r != &m_routes.front()) json += ",";
        json += "\n{\"id\": " + std::to_string(r.id) + ", \"method\": " + jsonString(r.method) +
                ", \"path\": " + jsonString(r.path);
        if (!r.whenName.empty())
            json += ", \"when\": [" + jsonString(r.whenName) + ", " + jsonString(r.whenValue) + "]";
        json += ", \"answers\": [";
        for (const HttpsFakeAnswer& a : r.answers) {
            if (&a != &r.answers.front()) json += ", ";
            json += "{\"status\": " + std::to_string(a.status) + ", \"body\": " + jsonString(a.body) +
                    ", \"delayMs\": " + std::to_string(a.delayMs) + ", \"cutAfter\": " + std::to_string(a.cutAfter) +
                    ", \"holdUntil\": " + jsonString(a.holdUntil) +
                    ", \"reset\": " + (a.reset ? "true" : "false") +
                    ", \"stallAfter\": " + std::to_string(a.stallAfter) +
                    ", \"pauseAfter\": " + std::to_string(a.pauseAfter) +
                    ", \"pauseMs\": " + std::to_string(a.pauseMs) +
                    ", \"noContentLength\": " + (a.noContentLength ? "true" : "false") +
                    ", \"bodyFile\": " + jsonString(a.bodyFile) +
                    ", \"store\": " + (a.store ? "true" : "false") +
                    ", \"discard\": " + (a.discard ? "true" : "false") +
                    ", \"dropRequestAfter\": " + std::to_string(a.dropRequestAfter) +
                    ", \"answerAfter\": " + std::to_string(a.answerAfter) +
                    ", \"bytesPerSecond\": " + std::to_string(a.bytesPerSecond) +
                    ", \"headers\": [";
            for (const auto& h : a.headers) {
                if (&h != &a.headers.front()) json += ", ";
                json += "[" + jsonString(h.first) + ", " + jsonString(h.second) + "]";
            }
            json += "]}";
        }
        json += "]}";
    }
    json += "]}\n";
    // Renamed into place so that the server never reads half a file.
    const std::string tmp = m_dir.file("routes.json.tmp");
    writeFile(tmp, json);
    std::rename(tmp.c_str(), m_dir.file("routes.json").c_str());
}

// Each log record is a line with two lengths, followed by that many bytes of head and body: after
// "20 5" and a newline come 25 bytes. Using lengths lets a body contain newlines or zeros. An
// incomplete record ends the parsing, and a later call can pick it up because the log is read from
// the start each time.
std::vector<HttpsFakeRequest> HttpsFake::requests() const {
    std::vector<HttpsFakeRequest> out;
    const std::string log = readFile(m_dir.file("requests.log"));
    size_t at = 0;
    while (at < log.size()) {
        const size_t eol = log.find('\n', at);
        // Without the newline the lengths themselves may be only partly written.
        if (eol == std::string::npos) break;
        size_t headLen = 0, bodyLen = 0;
        if (std::sscanf(log.c_str() + at, "%zu %zu", &headLen, &bodyLen) != 2) break;
        at = eol + 1;
        if (log.size() - at < headLen + bodyLen) break;  // still being written
        HttpsFakeRequest r;
        const std::string head = log.substr(at, headLen);
        std::vector<std::string> lines;
        size_t start = 0;
        for (size_t end; (end = head.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(head.substr(start, end - start));
        // Adds what follows the last CRLF, so lines has at least one element and front() is valid
        // even for an empty head.
        lines.push_back(head.substr(start));
        r.requestLine = lines.front();
        r.headerLines.assign(lines.begin() + 1, lines.end());
        r.body = log.substr(at + headLen, bodyLen);
        at += headLen + bodyLen;
        out.push_back(std::move(r));
    }
    return out;
}

namespace {

// The store's file name of a request path.
std::string storeName(const std::string& path) {
    // The query is dropped and slashes become underscores, so "/up/a.bin?x=1" maps to "_up_a.bin".
    std::string name = path.substr(0, path.find('?'));
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

}  // namespace

std::string HttpsFake::storedBody(const std::string& path) const {
    return readFile(m_dir.file("store/" + storeName(path)));
}

int HttpsFake::storeWrites(const std::string& path) const {
    // The count is the length of the ".writes" file, where one byte stands for one write.
    return static_cast<int>(readFile(m_dir.file("store/" + storeName(path) + ".writes")).size());
}

void HttpsFake::clearRequests() { writeFile(m_dir.file("requests.log"), ""); }

}  // namespace kztest
