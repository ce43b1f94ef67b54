#pragma once
// A loopback HTTPS server for tests (testsupport/https_fake.py run by
// /usr/bin/python3) with a throw-away CA made by openssl in its own temp folder.
// Its certificate is valid for 127.0.0.1, localhost and kSecondHost (127.0.0.2),
// and it listens on one port on those addresses and on kWrongHost (127.0.0.3),
// which the certificate does not name: tests that need two hosts use
// https://127.0.0.1:<port> and https://127.0.0.2:<port>, no name resolution needed.
// Not thread-safe; the server itself runs in its own process.
#include <string>
#include <utility>
#include <vector>

#include "testsupport/testsupport.h"

namespace kztest {

// One scripted answer. Content-Length is set by the server unless noContentLength.
struct HttpsFakeAnswer {
    HttpsFakeAnswer(int status_ = 200, std::string body_ = "",
                    std::vector<std::pair<std::string, std::string>> headers_ = {})
        : status(status_), headers(std::move(headers_)), body(std::move(body_)) {}
    int status;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    int delayMs = 0;         // waits this long before the status line
    std::string holdUntil;   // waits until this file exists (at most 60 s) before the status line
    long long cutAfter = -1;  // drops the connection after this many body bytes; -1 sends all
    bool reset = false;       // with cutAfter: drops it with a TCP reset instead of a close
    long long stallAfter = -1;  // sends this many body bytes, then nothing until the client gives up
    long long pauseAfter = -1;  // sends this many body bytes, waits pauseMs, then sends the rest
    int pauseMs = 0;
    bool noContentLength = false;  // no Content-Length: the body ends with the connection
    std::string bodyFile;          // serves this file's bytes instead of body (streamed unless ranged, cut or paused)
    // Storage: the request's body is kept under its path (streamed, not logged)
    // and answered with status; a second write of other bytes gets 409 and is
    // not kept. Every write that arrives whole counts (storeWrites).
    bool store = false;
    bool discard = false;  // the body is read and dropped, and not logged (large transfers)
    long long dropRequestAfter = -1;  // reads this many body bytes (logged), then resets the connection unanswered
    // Reads this many body bytes (logged), answers without waiting for the
    // rest, then reads and drops whatever else comes until the client closes:
    // a refusal in the middle of an upload.
    long long answerAfter = -1;
    long long bytesPerSecond = 0;     // sends the body no faster than this (0: at once), Range honoured
};

// One request as the server read it.
struct HttpsFakeRequest {
    std::string requestLine;               // "GET /a?b=1 HTTP/1.1"
    std::vector<std::string> headerLines;  // "Name: value", in the order sent
    std::string body;                      // chunked uploads already joined

    std::string method() const;
    std::string target() const;  // path and query, as sent
    // The first header of this name (any case), or "" when absent.
    std::string header(const std::string& name) const;
};

class HttpsFake {
public:
    static constexpr const char* kSecondHost = "127.0.0.2";
    static constexpr const char* kWrongHost = "127.0.0.3";

    // True when /usr/bin/python3 and openssl are there.
    static bool available();
    // Makes the certificates and starts the server; returns once the port accepts. Check running().
    HttpsFake();
    ~HttpsFake();  // kills the server and waits for it
    HttpsFake(const HttpsFake&) = delete;
    HttpsFake& operator=(const HttpsFake&) = delete;

    bool running() const { return m_pid > 0; }
    const std::string& error() const { return m_error; }  // why it did not start
    int port() const { return m_port; }
    // "https://<host>:<port><path>".
    std::string url(const std::string& path = "", const std::string& host = "127.0.0.1") const;
    const std::string& caFile() const { return m_caFile; }
    // A CA that signed nothing here, for tests of an untrusted server.
    const std::string& otherCaFile() const { return m_otherCaFile; }
    // The server's certificate (signed by caFile) and its key, for other loopback servers.
    std::string serverCertFile() const { return m_dir.file("srv.pem"); }
    std::string serverKeyFile() const { return m_dir.file("srv.key"); }

    // Scripts method + path (the query is ignored; a path ending in "*" matches every
    // path with that prefix, the longest prefix winning over shorter ones, an exact
    // path over all). Answers are served in turn, the last one repeated; setting a
    // route again starts it over. Takes effect for the next request, also while running.
    // Unscripted requests get 404. A 200 answer with a body to GET honours one
    // "Range: bytes=" range (206 with Content-Range, 416 when unsatisfiable).
    // A HEAD request falls back to the GET route.
    void route(const std::string& method, const std::string& path, const HttpsFakeAnswer& answer);
    void route(const std::string& method, const std::string& path, const std::vector<HttpsFakeAnswer>& answers);
    // Like route, for requests that carry the header `name` with exactly `value` (the
    // name in any case); such a route wins over the routes without a header.
    void routeWhen(const std::string& name, const std::string& value, const std::string& method,
                   const std::string& path, const std::vector<HttpsFakeAnswer>& answers);
    void clearRoutes();

    // Every request so far, in arrival order. A request is logged before it is
    // answered, so a client that got its answer (or lost it to a cut) finds it here.
    std::vector<HttpsFakeRequest> requests() const;
    void clearRequests();
    // What a store answer kept for the path ("" when nothing), and how many
    // whole writes reached it.
    std::string storedBody(const std::string& path) const;
    int storeWrites(const std::string& path) const;

private:
    struct Route {
        int id;
        std::string method, path;
        std::string whenName, whenValue;
        std::vector<HttpsFakeAnswer> answers;
    };
    bool makeCertificates();
    bool start();
    void writeRoutes();

    TempDir m_dir;
    std::string m_caFile, m_otherCaFile, m_error;
    std::vector<Route> m_routes;
    int m_nextRouteId = 1;
    int m_port = 0;
    int m_pid = -1;
};

}  // namespace kztest
