// The local cloud against clients that do not play by the rules: malformed
// and hostile requests on raw TLS connections, repeated failed sign-ins, and
// connections that are opened and left idle.
#include <arpa/inet.h>
#include <fcntl.h>
#include <signal.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "local_cloud_fixture.h"

namespace cloudtest {
namespace {

int portOf(const std::string& url) { return std::atoi(url.substr(url.rfind(':') + 1).c_str()); }

// A TCP connection to the cloud on loopback, or -1.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

struct Reply {
    int status = 0;
    std::string head, body;
};

// Sends the bytes as they are over TLS (the cloud's certificate checked against
// its CA) and reads until the cloud closes the connection.
Reply exchange(int port, const std::string& caFile, const std::string& bytes) {
    Reply reply;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    if (!ctx || SSL_CTX_load_verify_locations(ctx.get(), caFile.c_str(), nullptr) != 1) return reply;
    SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
    const int fd = connectTo(port);
    if (fd < 0) return reply;
    timeval wait{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), "127.0.0.1");
    SSL_set_fd(ssl.get(), fd);
    std::string received;
    if (SSL_connect(ssl.get()) == 1) {
        for (size_t sent = 0; sent < bytes.size();) {
            const int n = SSL_write(ssl.get(), bytes.data() + sent, static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 16)));
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        char buffer[16384];
        for (int n; (n = SSL_read(ssl.get(), buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    const size_t end = received.find("\r\n\r\n");
    reply.head = received.substr(0, end);
    reply.body = end == std::string::npos ? std::string() : received.substr(end + 4);
    if (reply.head.rfind("HTTP/1.", 0) == 0 && reply.head.size() > 12) reply.status = std::atoi(reply.head.c_str() + 9);
    return reply;
}

std::string request(const std::string& method, const std::string& target, const std::string& token,
                    const std::string& body = "", const std::string& extraHeaders = "") {
    std::string text = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders;
    if (!token.empty()) text += "Authorization: Bearer " + token + "\r\n";
    if (!body.empty() || method == "POST" || method == "PUT")
        text += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return text + "\r\n" + body;
}

// A refusal the clients can read: a JSON object that names the error.
bool isJsonRefusal(const std::string& body) {
    rapidjson::Document doc;
    doc.Parse(body.c_str(), body.size());
    if (doc.HasParseError() || !doc.IsObject()) return false;
    return doc.HasMember("error") || doc.HasMember("errors") ||
           (doc.HasMember("_embedded") && doc["_embedded"].IsObject() && doc["_embedded"].HasMember("errors"));
}

int threadsOf(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
    return -1;
}

TEST_F(LocalCloudTest, HostileRequestsGetAJsonRefusalAndNoTraceback) {
    const std::string token = signedIn("hostile@example.com")->getAccessToken();
    const int port = portOf(cloud->url());
    const Reply made = exchange(port, cloud->caFile(), request("POST", "/media", token, R"({"type":"video"})"));
    ASSERT_EQ(201, made.status) << made.body;
    rapidjson::Document medium;
    medium.Parse(made.body.c_str());
    const std::string mediumId = medium["id"].GetString();

    std::string deepObject;
    for (int i = 0; i < 50000; ++i) deepObject += R"({"a":)";
    deepObject += "1" + std::string(50000, '}');
    std::string manyIds = "a";
    for (int i = 0; i < 1000; ++i) manyIds += ",a";
    std::string manyHeaders;
    for (int i = 0; i < 200; ++i) manyHeaders += "X-Line-" + std::to_string(i) + ": 1\r\n";
    const struct {
        const char* name;
        std::string bytes;
        int status;
    } cases[] = {
        {"JSON nested 100,000 deep", request("POST", "/v1/oauth2/token", "", std::string(100000, '[') + std::string(100000, ']')), 400},
        {"an object nested 50,000 deep", request("POST", "/media", token, deepObject), 400},
        {"NaN", request("POST", "/media", token, R"({"type":"video","orientation":NaN})"), 400},
        {"a number beyond 64 bits", request("POST", "/moments", token, R"({"medium_id":")" + mediumId + R"(","time":[)" + std::string(30, '9') + "]}"), 400},
        {"a lone surrogate", request("POST", "/collections", token, R"({"title":"\ud800"})"), 400},
        {"an extension with a line break",
         request("POST", "/derivatives", token,
                 R"({"camera_positions":"front","file_extension":"jpg\n","label":"source","medium_id":")" + mediumId + R"(","type":"source"})"),
         422},
        {"a thumbnail size of 5,000 digits", request("GET", "/thumbnails/kxtoken/fit-in/" + std::string(5000, '9') + "x1/t", ""), 404},
        {"1,001 ids", request("GET", "/media?ids=" + manyIds, token), 400},
        {"a chunk size that is no number",
         "POST /media HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"a Content-Length that is no number", request("POST", "/media", token, "", "Content-Length: abc\r\n"), 400},
        {"a body that is no object", request("POST", "/media", token, "[1]"), 400},
        {"an unknown method", request("PATCH", "/media", token), 405},
        {"a request line that is not HTTP", "GARBAGE\r\n\r\n", 400},
        {"HTTP/2.0 in HTTP/1 framing", "GET /media HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"a path of 70,000 characters", request("GET", "/" + std::string(70000, 'a'), ""), 414},
        {"200 header lines", request("GET", "/media", "", "", manyHeaders), 431},
        // Answered as soon as the head is in: nothing of the body is waited for.
        {"a 4,000,000-byte body declared to a route of small JSON",
         "POST /v1/oauth2/token HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
         "Content-Length: 4000000\r\n\r\n",
         413},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply r = exchange(port, cloud->caFile(), c.bytes);
        EXPECT_EQ(c.status, r.status) << r.head;
        EXPECT_TRUE(isJsonRefusal(r.body)) << r.body.substr(0, 200);
    }

    // Digits of other scripts are no moment id: the id is not found, as any unknown one.
    const Reply moment = exchange(port, cloud->caFile(), request("DELETE", "/moments?ids=%C2%B2", token));
    EXPECT_EQ(200, moment.status) << moment.body;
    EXPECT_NE(std::string::npos, moment.body.find(R"({"id":"\u00b2","code":404)")) << moment.body;

    // Still serving, and none of it was a fault of the cloud's own.
    EXPECT_EQ(401, fetch(cloud->url("/v1/oauth2/me")).status);
    EXPECT_EQ(std::string::npos, cloud->log().find("Traceback")) << cloud->log();
}

// Failed password sign-ins are slowed down per account and per address; a
// right password does not get through a locked account, another account does.
TEST_F(LocalCloudTest, RepeatedFailedSignInsLockTheAccountThenTheAddress) {
    auto ann = client();
    ASSERT_EQ(0, ann->createUser("Ann", "Lee", "ann@example.com", "Surf-Pass-42", true, "US", "en", false));
    auto bob = client();
    ASSERT_EQ(0, bob->createUser("Bob", "Lee", "bob@example.com", "Wave-Pass-42", true, "US", "en", false));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(-17, ann->loginWithPassword("ann@example.com", "wrong", "public")) << i;
    EXPECT_EQ(-71, ann->loginWithPassword("ANN@example.com", "Surf-Pass-42", "public")) << "the account is locked";
    const auto locked = fetch(cloud->url("/v1/oauth2/token"),
                              {"-H", "Content-Type: application/json", "--data-binary",
                               R"({"grant_type":"password","client_id":")" + cloud->clientId() + R"(","client_secret":")" +
                                   cloud->clientSecret() + R"(","username":"ann@example.com","password":"Surf-Pass-42"})"});
    EXPECT_EQ(429, locked.status);
    EXPECT_NE(std::string::npos, locked.headers.find("Retry-After: ")) << locked.headers;
    EXPECT_NE(std::string::npos, locked.body.find("too_many_attempts")) << locked.body;
    EXPECT_EQ(0, bob->loginWithPassword("bob@example.com", "Wave-Pass-42", "public"));

    // Twenty failures from one address, for names known or not, lock every account there.
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(-17, bob->loginWithPassword("nobody" + std::to_string(i) + "@example.com", "x", "public")) << i;
    EXPECT_EQ(-71, bob->loginWithPassword("bob@example.com", "Wave-Pass-42", "public"));
}

// Connections beyond the bound close the longest idle one, so the thread
// count stays bounded while the cloud goes on answering; idle ones time out.
TEST_F(LocalCloudTest, IdleConnectionsAreBoundedAndTimedOut) {
    auto restart = [&](const char* idleSeconds) {
        cloud.reset();
        cloud = std::make_unique<LocalCloud>(m_dir.file(std::string("bounded-") + idleSeconds),
                                             std::vector<std::string>{"--max-connections", "8", "--idle-seconds", idleSeconds});
        return cloud->running();
    };
    auto openIdle = [&](int count) {
        std::vector<int> fds;
        for (int i = 0; i < count; ++i)
            if (const int fd = connectTo(portOf(cloud->url())); fd >= 0) fds.push_back(fd);
        return fds;
    };
    ASSERT_TRUE(restart("3600")) << cloud->error();
    std::vector<int> idle = openIdle(200);
    ASSERT_EQ(200u, idle.size());
    EXPECT_TRUE(kztest::eventually([&] { return threadsOf(cloud->pid()) <= 9; }, 20000)) << threadsOf(cloud->pid());
    EXPECT_EQ(401, fetch(cloud->url("/v1/oauth2/me")).status) << "a client gets in past the idle ones";
    for (int fd : idle) ::close(fd);

    ASSERT_TRUE(restart("1")) << cloud->error();
    idle = openIdle(5);
    for (int fd : idle) {
        timeval wait{20, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char c;
        EXPECT_EQ(0, ::recv(fd, &c, 1, 0)) << "the cloud kept an idle connection open";
        ::close(fd);
    }
    EXPECT_TRUE(kztest::eventually([&] { return threadsOf(cloud->pid()) == 1; }, 20000)) << threadsOf(cloud->pid());
}

// A write to a connection the cloud closed fails instead of ending the test program.
struct IgnorePipe {
    IgnorePipe() : before(::signal(SIGPIPE, SIG_IGN)) {}
    ~IgnorePipe() { ::signal(SIGPIPE, before); }
    sighandler_t before;
};

// A TLS connection to the cloud from a loopback address of its own, its
// handshake done and the bytes sent; nothing more is read.
struct SlowClient {
    SlowClient(SSL_CTX* ctx, const char* from, int port, const std::string& bytes) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{}, remote{};
        local.sin_family = remote.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        remote.sin_port = htons(static_cast<uint16_t>(port));
        remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval wait{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        open = ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
               ::connect(fd, reinterpret_cast<sockaddr*>(&remote), sizeof remote) == 0 && SSL_connect(ssl) == 1 &&
               SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size())) > 0;
    }
    ~SlowClient() {
        SSL_free(ssl);
        ::close(fd);
    }
    // One more byte; false once the cloud has closed the connection.
    bool trickle() {
        open = open && SSL_write(ssl, "x", 1) == 1;
        return open;
    }
    int fd = -1;
    SSL* ssl = nullptr;
    bool open = false;
};

// Clients that send their head or body a byte at a time hold no connection
// past the head's or the body's deadline, however steadily they send, and one
// client address holds at most its share of the connections: the cloud goes
// on answering the others meanwhile.
TEST_F(LocalCloudTest, SlowClientsCannotHoldEveryConnection) {
    cloud.reset();
    cloud = std::make_unique<LocalCloud>(m_dir.file("slow"), std::vector<std::string>{
        "--max-connections", "8", "--idle-seconds", "60", "--head-seconds", "2", "--body-seconds", "2"});
    ASSERT_TRUE(cloud->running()) << cloud->error();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    ASSERT_TRUE(ctx);
    const int port = portOf(cloud->url());
    IgnorePipe ignorePipe;
    // Bodies from one address: each is busy while its body trickles in.
    const std::string body = "PUT /v1/nowhere HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\nx";
    std::vector<std::unique_ptr<SlowClient>> bodies, heads;
    for (int i = 0; i < 8; ++i) bodies.push_back(std::make_unique<SlowClient>(ctx.get(), "127.0.0.2", port, body));
    // Heads from another: each is no more than a request line and a header's first bytes.
    for (int i = 0; i < 8; ++i)
        heads.push_back(std::make_unique<SlowClient>(ctx.get(), "127.0.0.3", port, "GET /v1/oauth2/me HTTP/1.1\r\nX-"));
    const auto start = std::chrono::steady_clock::now();
    auto trickleAll = [&] {
        size_t open = 0;
        for (auto* list : {&bodies, &heads})
            for (auto& c : *list) open += c->trickle() ? 1 : 0;
        return open;
    };
    trickleAll();
    EXPECT_EQ(401, fetch(cloud->url("/v1/oauth2/me")).status) << "a client gets in past the slow ones";
    // Every slow client is closed by its deadline: the heads' 2 s, the bodies'
    // 2 s and their length at the least rate; more than a few seconds later
    // would mean they hold on.
    while (trickleAll() > 0 && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_LT(took.count(), 20) << "slow clients still held connections";
    EXPECT_EQ(401, fetch(cloud->url("/v1/oauth2/me")).status);
}

// As many clients as the cloud has connections, all from the app's own address,
// send a whole POST head declaring a 4,000,000-byte body and then one body byte
// every 5 s, coming back whenever they are closed; the cloud runs with its
// shipped deadlines. A normal client on the same address gets every request
// answered meanwhile: the slowest body makes room for it.
TEST_F(LocalCloudTest, SlowBodiesFromTheAppsOwnAddressDoNotLockTheCloud) {
    const std::string token = signedIn("slow-bodies@example.com")->getAccessToken();
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    ASSERT_TRUE(ctx);
    const int port = portOf(cloud->url());
    IgnorePipe ignorePipe;
    const std::string head = "POST /media HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token +
                             "\r\nContent-Type: application/json\r\nContent-Length: 4000000\r\n\r\n{";
    struct Slow {
        std::unique_ptr<SlowClient> client;
        std::chrono::steady_clock::time_point last;
    };
    std::vector<Slow> slow(64);
    auto keepUp = [&] {
        for (Slow& s : slow) {
            const auto now = std::chrono::steady_clock::now();
            if (s.client && now - s.last < std::chrono::seconds(5)) continue;
            if (!s.client || !s.client->trickle()) s.client = std::make_unique<SlowClient>(ctx.get(), "127.0.0.1", port, head);
            s.last = now;
        }
    };
    keepUp();
    int answered = 0;
    for (int i = 0; i < 30; ++i) {
        keepUp();
        const int status = fetch(cloud->url("/v1/oauth2/me")).status;
        EXPECT_EQ(401, status) << "normal request " << i;
        answered += status == 401 ? 1 : 0;
    }
    EXPECT_EQ(30, answered);
    EXPECT_NE(std::string::npos, cloud->log().find("the slowest body")) << "the slow clients held every connection";
}

// A body is held to the least rate over the bytes that arrived, not over the
// length it declares: a storage part of 1 TiB trickled a byte a second is
// refused as timed out once it falls the grace behind, not after weeks. The
// grace is 2 s here in place of the shipped 30 s: counted over the declared
// length, either would be weeks.
TEST_F(LocalCloudTest, ABodyKeepsTheLeastRateWhateverItDeclares) {
    ASSERT_NO_FATAL_FAILURE(startCloud({"--body-seconds", "2"}));
    const std::string token = signedIn("slow-part@example.com")->getAccessToken();
    const int port = portOf(cloud->url());
    auto call = [&](const std::string& method, const std::string& target, const std::string& body) {
        const Reply r = exchange(port, cloud->caFile(), request(method, target, token, body));
        rapidjson::Document doc;
        doc.Parse(r.body.c_str());
        EXPECT_TRUE(r.status == 200 || r.status == 201) << method << " " << target << ": " << r.body;
        return doc.IsObject() ? std::move(doc) : rapidjson::Document();
    };
    auto id = [](const rapidjson::Document& doc) {
        return doc.IsObject() && doc.HasMember("id") && doc["id"].IsString() ? std::string(doc["id"].GetString()) : "";
    };
    const std::string medium = id(call("POST", "/media", R"({"type":"video"})"));
    const std::string derivative =
        id(call("POST", "/derivatives", R"({"camera_positions":"default","file_extension":"mp4","label":"source","medium_id":")" +
                                            medium + R"(","type":"source"})"));
    const std::string upload = id(call("POST", "/user-uploads", R"({"derivative_id":")" + derivative + R"(","item_number":1})"));
    const std::string tebibyte = std::to_string(uint64_t(1) << 40);
    const rapidjson::Document shown = call(
        "GET", "/user-uploads/" + derivative + "?id=" + upload + "&file_size=" + tebibyte + "&part_size=" + tebibyte, "");
    ASSERT_TRUE(shown.IsObject() && shown.HasMember("_embedded"));
    const std::string url = shown["_embedded"]["authorizations"][0]["url"].GetString();
    const std::string target = url.substr(url.find('/', url.find("//") + 2));

    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    IgnorePipe ignorePipe;
    SlowClient part(ctx.get(), "127.0.0.1", port,
                    "PUT " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + tebibyte + "\r\n\r\nx");
    ASSERT_TRUE(part.open);
    // A byte a second until the cloud has answered and closed; 120 s would be
    // the grace many times over. The socket does not block, so that the TLS
    // records the cloud sends after the handshake are read past.
    ASSERT_EQ(0, ::fcntl(part.fd, F_SETFL, ::fcntl(part.fd, F_GETFL) | O_NONBLOCK));
    std::string answered;
    bool closed = false;
    for (const auto start = std::chrono::steady_clock::now();
         !closed && std::chrono::steady_clock::now() - start < std::chrono::seconds(120);) {
        pollfd readable{part.fd, POLLIN, 0};
        if (::poll(&readable, 1, 1000) == 0) {
            if (answered.empty()) part.trickle();
            continue;
        }
        char buffer[4096];
        int n;
        while ((n = SSL_read(part.ssl, buffer, sizeof buffer)) > 0) answered.append(buffer, size_t(n));
        closed = SSL_get_error(part.ssl, n) != SSL_ERROR_WANT_READ;
    }
    EXPECT_EQ(0u, answered.rfind("HTTP/1.1 400 ", 0)) << "the part still trickles in: " << answered;
    EXPECT_NE(std::string::npos, answered.find("RequestTimeout")) << answered;
}

}  // namespace
}  // namespace cloudtest
