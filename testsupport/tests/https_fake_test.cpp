// The HTTPS fake seen from outside: curl talks to it the way the clients under
// test do, with and without its CA.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "testsupport/https_fake.h"

namespace {

using kztest::HttpsFake;
using kztest::HttpsFakeAnswer;

// Gives each test a fresh fake and a scratch folder, plus a curl helper that reports exit code,
// status, body and headers. A skip or a failed assertion in SetUp keeps the test body from
// running, so the bodies may use the fake without a check.
class HttpsFakeTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HttpsFake::available() || !kztest::haveProgram("curl"))
            GTEST_SKIP() << "python3, openssl or curl missing";
        fake = std::make_unique<HttpsFake>();
        ASSERT_TRUE(fake->running()) << fake->error();
    }
    // curl with the fake's CA; returns its exit code, the status in *status, the body in *body.
    int curl(const std::string& url, std::vector<std::string> extra, int* status = nullptr, std::string* body = nullptr,
             std::string* headers = nullptr) {
        std::vector<std::string> argv = {"curl", "-sS", "--cacert", fake->caFile(), "-o", dir.file("body"),
                                         "-D", dir.file("headers")};
        // The extra options come after the defaults and before the URL, so a test can add headers,
        // an upload or a speed limit.
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        // Emptied first, so a curl that fails before it writes cannot leave the previous call's
        // answer to be read as its own.
        kztest::writeFile(dir.file("body"), "");
        kztest::writeFile(dir.file("headers"), "");
        const int rc = kztest::runCommand(argv).exitCode;
        const std::string head = kztest::readFile(dir.file("headers"));  // "HTTP/1.1 200 OK\r\n..."
        // The status starts at offset 9, after "HTTP/1.1 ", and atoi stops at the next space:
        // "HTTP/1.1 200 OK" gives 200. No answer at all gives 0.
        if (status) *status = head.size() > 9 ? std::atoi(head.c_str() + 9) : 0;
        if (body) *body = kztest::readFile(dir.file("body"));
        if (headers) *headers = head;
        return rc;
    }
    kztest::TempDir dir;
    std::unique_ptr<HttpsFake> fake;
};

TEST_F(HttpsFakeTest, OnlyClientsThatTrustItsCaGetThroughOnEveryHostName) {
    fake->route("GET", "/hello", HttpsFakeAnswer(200, "hi"));
    // Each name is tried three times: with the right CA, with the system's CAs and with another
    // CA. One of the three gets through, so three names leave three logged requests.
    for (const std::string host : {"127.0.0.1", "localhost", HttpsFake::kSecondHost}) {
        const std::string url = fake->url("/hello", host);
        std::string body;
        EXPECT_EQ(0, curl(url, {}, nullptr, &body)) << host;
        EXPECT_EQ("hi", body) << host;
        // 60: the peer certificate cannot be verified.
        EXPECT_EQ(60, kztest::runCommand({"curl", "-sS", "-o", "/dev/null", url}).exitCode) << host;
        // A CA file that is valid but did not sign this certificate must fail just like having
        // none.
        EXPECT_EQ(60, kztest::runCommand({"curl", "-sS", "--cacert", fake->otherCaFile(), url}).exitCode) << host;
    }
    // The third address serves the same certificate, which does not name it.
    EXPECT_EQ(60, curl(fake->url("/hello", HttpsFake::kWrongHost), {}));
    // Every refused handshake left the server serving; only verified requests reached it.
    EXPECT_EQ(3u, fake->requests().size());
    // The second host name comes last in the loop, so the newest request carries it. Its Host line
    // is the first header logged, and it includes the port.
    EXPECT_EQ("Host: " + std::string(HttpsFake::kSecondHost) + ":" + std::to_string(fake->port()),
              fake->requests().back().headerLines.at(0));
}

TEST_F(HttpsFakeTest, ServesScriptedRoutesInTurnAndLogsEachRequest) {
    // The wildcard is set before the exact path, yet /files/a must get "exact": the closer match
    // wins, not the older route. The star also covers further slashes, as in /files/b/c.
    fake->route("GET", "/files/*", HttpsFakeAnswer(200, "prefix", {{"X-Kind", "any"}}));
    fake->route("GET", "/files/a", HttpsFakeAnswer(200, "exact"));
    // A bare number stands for an answer with that status and no body. The list is served in turn:
    // 500, then 201, and 201 again for the third request.
    fake->route("POST", "/submit", std::vector<HttpsFakeAnswer>{500, {201, "made"}});
    struct Case {
        std::string method, path;
        std::vector<std::string> extra;
        int status;
        std::string body;
    } cases[] = {
        {"GET", "/files/a?x=1", {}, 200, "exact"},
        {"GET", "/files/b/c", {}, 200, "prefix"},
        {"GET", "/elsewhere", {}, 404, ""},
        {"POST", "/files/a", {"--data-binary", "x"}, 404, ""},  // routes are per method
        {"POST", "/submit", {"-H", "X-One: 1", "-H", "X-Two: 2", "--data-binary", "a=1&b"}, 500, ""},
        {"POST", "/submit", {"-H", "Transfer-Encoding: chunked", "--data-binary", "chunked body"}, 201, "made"},
        {"POST", "/submit", {"--data-binary", "x"}, 201, "made"},  // the last answer repeats
    };
    // The order of the cases matters, because the three /submit requests use up the scripted
    // answers and the log is checked by index below.
    for (const Case& c : cases) {
        int status = 0;
        std::string body;
        // curl ends with 0 on 404 and 500 too, since it is not told to fail on HTTP errors; the
        // status is compared separately.
        EXPECT_EQ(0, curl(fake->url(c.path), c.extra, &status, &body)) << c.path;
        EXPECT_EQ(c.status, status) << c.method << " " << c.path;
        EXPECT_EQ(c.body, body) << c.method << " " << c.path;
    }

    const auto log = fake->requests();
    // Requests answered with 404 are logged as well. The assertion must stop the test on a short
    // log, because fixed indexes follow.
    ASSERT_EQ(std::size(cases), log.size());
    EXPECT_EQ("GET /files/a?x=1 HTTP/1.1", log[0].requestLine);
    EXPECT_EQ("GET", log[0].method());
    EXPECT_EQ("/files/a?x=1", log[0].target());
    // Index 4 is the first /submit request, the one sent with two headers of its own.
    const auto& lines = log[4].headerLines;
    const auto one = std::find(lines.begin(), lines.end(), "X-One: 1");
    ASSERT_NE(lines.end(), one);
    EXPECT_EQ("X-Two: 2", *(one + 1));
    // Header names are looked up without regard to case, and a missing header reads as an empty
    // string.
    EXPECT_EQ("1", log[4].header("x-one"));
    EXPECT_EQ("", log[4].header("X-Three"));
    EXPECT_EQ("a=1&b", log[4].body);
    EXPECT_EQ("chunked body", log[5].body);

    // A route set while the server runs answers the next request; setting it again restarts its turns.
    fake->route("GET", "/files/a", HttpsFakeAnswer(200, "changed"));
    // The old script had reached its repeating 201, so a 500 now shows that the turns began again.
    fake->route("POST", "/submit", std::vector<HttpsFakeAnswer>{500, 201});
    fake->clearRequests();
    int status = 0;
    std::string body;
    curl(fake->url("/files/a"), {}, nullptr, &body);
    curl(fake->url("/submit"), {"--data-binary", "x"}, &status);
    EXPECT_EQ("changed", body);
    EXPECT_EQ(500, status);
    EXPECT_EQ(2u, fake->requests().size());
    fake->clearRoutes();
    curl(fake->url("/files/a"), {}, &status);
    EXPECT_EQ(404, status);
}

TEST_F(HttpsFakeTest, ServesByteRangesOfABody) {
    // The byte at offset i has the value i, so a range that is off by one shows in the body. The
    // zero byte and line ends are covered too.
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += char(i);
    fake->route("GET", "/blob", HttpsFakeAnswer(200, all, {{"Content-Type", "application/octet-stream"}}));
    // Both ends of a range count: 2-5 is four bytes. An end past the body is cut to 255, and -4
    // means the last four, from 256 - 4 = 252. A start at 256 is one past the last byte, so it
    // gets 416 and the bare size.
    struct Case {
        const char* range;  // nullptr: no Range header
        int status;
        const char* contentRange;
        std::string body;
    } cases[] = {
        {nullptr, 200, nullptr, all},
        {"bytes=2-5", 206, "bytes 2-5/256", all.substr(2, 4)},
        {"bytes=250-", 206, "bytes 250-255/256", all.substr(250)},
        {"bytes=250-999", 206, "bytes 250-255/256", all.substr(250)},
        {"bytes=-4", 206, "bytes 252-255/256", all.substr(252)},
        {"bytes=256-", 416, "bytes */256", ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> extra;
        if (c.range) extra = {"-H", std::string("Range: ") + c.range};
        int status = 0;
        std::string body, headers;
        EXPECT_EQ(0, curl(fake->url("/blob"), extra, &status, &body, &headers));
        const std::string tag = c.range ? c.range : "whole";
        EXPECT_EQ(c.status, status) << tag;
        EXPECT_EQ(c.body, body) << tag;
        // The trailing line end makes the match exact at its end; a whole answer must not carry
        // the header at all.
        if (c.contentRange)
            EXPECT_NE(std::string::npos, headers.find(std::string("Content-Range: ") + c.contentRange + "\r\n"))
                << tag << "\n" << headers;
        else
            EXPECT_EQ(std::string::npos, headers.find("Content-Range")) << headers;
    }
}

TEST_F(HttpsFakeTest, CutsTheConnectionAfterNBodyBytes) {
    const std::string all(100, 'x');
    // Each digit is its offset modulo 10, so the received text tells where the served part began.
    std::string numbered;
    for (int i = 0; i < 100; ++i)
        numbered += char('0' + i % 10);
    HttpsFakeAnswer cut(200, all), cutRange(200, numbered);
    // The headers still announce the full length, which is how curl notices that 10 of 100 bytes
    // are too few.
    cut.cutAfter = 10;
    cutRange.cutAfter = 5;
    fake->route("GET", "/cut", cut);
    fake->route("GET", "/cut-range", cutRange);
    std::string body;
    int status = 0;
    // 18: the body ended before Content-Length; 56: the TLS stream ended without close_notify.
    const int rc = curl(fake->url("/cut"), {}, &status, &body);
    EXPECT_TRUE(rc == 18 || rc == 56) << rc;
    EXPECT_EQ(200, status);
    EXPECT_EQ(all.substr(0, 10), body);
    // With a range the cut counts from the first byte served.
    const int rc2 = curl(fake->url("/cut-range"), {"-H", "Range: bytes=52-"}, &status, &body);
    EXPECT_TRUE(rc2 == 18 || rc2 == 56) << rc2;
    // The status line is sent before the cut, so it arrives intact. Offsets 52 to 56 hold the
    // digits 2 to 6.
    EXPECT_EQ(206, status);
    EXPECT_EQ("23456", body);
    // The server goes on serving after a cut.
    EXPECT_EQ(2u, fake->requests().size());
    // Setting the route again replaces the cutting answer with a plain one.
    fake->route("GET", "/cut", HttpsFakeAnswer(200, "whole"));
    EXPECT_EQ(0, curl(fake->url("/cut"), {}, &status, &body));
    EXPECT_EQ("whole", body);
}

TEST_F(HttpsFakeTest, ResetsOrStallsAfterNBodyBytes) {
    HttpsFakeAnswer reset(200, std::string(100, 'x')), stall(200, std::string(100, 'y'));
    // Same cut as in the test above, but the connection is reset instead of closed, which curl
    // reports as 56 alone.
    reset.cutAfter = 10;
    reset.reset = true;
    stall.stallAfter = 10;
    fake->route("GET", "/reset", reset);
    fake->route("GET", "/stall", stall);
    // 56: receive failure (connection reset); 28: curl's own low-speed limit gave up.
    EXPECT_EQ(56, curl(fake->url("/reset"), {}));
    // Less than 1000 bytes a second for 1 second makes curl give up; without the limit it would
    // wait on the stalled body.
    EXPECT_EQ(28, curl(fake->url("/stall"), {"--speed-limit", "1000", "--speed-time", "1"}));
    fake->route("GET", "/reset", HttpsFakeAnswer(200, "whole"));
    std::string body;
    EXPECT_EQ(0, curl(fake->url("/reset"), {}, nullptr, &body));
    EXPECT_EQ("whole", body);
}

TEST_F(HttpsFakeTest, RoutesBoundToAHeaderValueWin) {
    fake->route("GET", "/api/*", HttpsFakeAnswer(200, "any"));
    // The path pattern is the same as the plain route's, so the header value alone decides. The
    // name is given in lower case and must still match curl's "Authorization".
    fake->routeWhen("authorization", "Bearer old", "GET", "/api/*", {HttpsFakeAnswer(401, "old")});
    // Another token falls back to the plain route, and so does the right value under a different
    // header name.
    struct Case {
        std::vector<std::string> extra;
        int status;
    } cases[] = {
        {{}, 200},
        {{"-H", "Authorization: Bearer old"}, 401},
        {{"-H", "Authorization: Bearer new"}, 200},
        {{"-H", "X-Other: Bearer old"}, 200},
    };
    for (const Case& c : cases) {
        int status = 0;
        EXPECT_EQ(0, curl(fake->url("/api/x"), c.extra, &status));
        EXPECT_EQ(c.status, status) << (c.extra.empty() ? "" : c.extra[1]);
    }
}

}  // namespace

// Storage answers keep a body once; the same bytes again are fine, other
// bytes are refused. A discard answer keeps nothing; a drop reads part of the
// body and resets the connection unanswered.
TEST_F(HttpsFakeTest, StoresDiscardsAndDropsUploads) {
    // One answer for each way to treat an upload; the drop resets after 3 body bytes.
    HttpsFakeAnswer store(200), discard(200), drop(200);
    store.store = true;
    discard.discard = true;
    drop.dropRequestAfter = 3;
    fake->route("PUT", "/s/*", store);
    fake->route("PUT", "/d", discard);
    fake->route("PUT", "/x", drop);
    const std::string a = dir.file("a"), b = dir.file("b");
    kztest::writeFile(a, "first bytes");
    kztest::writeFile(b, "other bytes");
    int status = 0;
    // -T sends the file with PUT. The empty "Expect:" keeps curl from asking for a 100 Continue
    // before it sends the body.
    EXPECT_EQ(0, curl(fake->url("/s/1"), {"-H", "Expect:", "-T", a}, &status));
    EXPECT_EQ(200, status);
    EXPECT_EQ(0, curl(fake->url("/s/1"), {"-H", "Expect:", "-T", a}, &status));
    EXPECT_EQ(200, status);
    EXPECT_EQ(0, curl(fake->url("/s/1"), {"-H", "Expect:", "-T", b}, &status));
    EXPECT_EQ(409, status);
    EXPECT_EQ("first bytes", fake->storedBody("/s/1"));
    // The count includes the repeated upload and the refused one, while the stored body stays the
    // first.
    EXPECT_EQ(3, fake->storeWrites("/s/1"));
    EXPECT_EQ(0, curl(fake->url("/d"), {"-H", "Expect:", "-T", b}, &status));
    EXPECT_EQ(200, status);
    // The exact exit code is left open, since the reset may reach curl while it sends or while it
    // waits for the answer.
    EXPECT_NE(0, curl(fake->url("/x"), {"-H", "Expect:", "-T", b}));
    for (const auto& r : fake->requests()) {
        if (r.requestLine.rfind("PUT /x ", 0) == 0)
            EXPECT_EQ("oth", r.body) << "a dropped request logs what it read";
        else
            EXPECT_EQ("", r.body) << r.requestLine << ": stored and discarded bodies are not logged";
    }
    // Three uploads to /s/1, one to /d and the dropped one to /x.
    EXPECT_EQ(5u, fake->requests().size());
}
