#pragma once
// The media service as a process on a real broker: spawning it, talking to it
// with the mosquitto tools and listening to its answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/msgbus/msgbus_client.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace mstest {

inline constexpr const char* kUser = "kavex-run";
inline constexpr const char* kPassword = "per-run-secret";

using kztest::waitChild;

// Collects what arrives on some topics, in order.
class Listener : public KXMsgBusClient {
public:
    Listener(KXMsgBus* bus, std::vector<std::string> topics) : KXMsgBusClient(bus, "listener"), m_topics(std::move(topics)) {}
    ~Listener() override { detach(); }
    void onConnect(int) override {
        for (const auto& t : m_topics) subscribe(t, 2);
    }
    void onDisconnect(int) override {}
    void onPublish(int) override {}
    void onMessageReceipt(const std::string& topic, KXMsgBusMessage* message, int) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_received.push_back(topic + " " + message->getPayload().c_str());
        m_cond.notify_all();
    }
    // Waits (10 s at most) until what arrived satisfies done.
    template <class F>
    std::vector<std::string> waitUntil(F done) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return done(m_received); });
        return m_received;
    }
    // The first n messages, waiting at most the limit for them (a bound for a lost answer).
    std::vector<std::string> waitFor(size_t n, std::chrono::seconds limit = std::chrono::seconds(10)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait_for(lock, limit, [&] { return m_received.size() >= n; });
        return m_received;
    }

private:
    std::vector<std::string> m_topics;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::string> m_received;
};

class MediaServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        kztest::useServiceFolders(m_dir, kUser, kPassword);
    }
    void TearDown() override {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    pid_t spawnService(const std::string& port, const char* mechanism = nullptr) {
        std::vector<char*> argv = {const_cast<char*>(MEDIA_SERVICE_PROGRAM), const_cast<char*>(port.c_str()),
                                   const_cast<char*>(mechanism), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, MEDIA_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
        return pid;
    }
    std::vector<std::string> client(const std::string& tool) {
        return {tool, "-h", "127.0.0.1", "-p", std::to_string(m_broker.port()), "-u", kUser, "-P", kPassword};
    }
    std::string subOnce(const std::string& topic) {
        auto argv = client("mosquitto_sub");
        argv.insert(argv.end(), {"-t", topic, "-C", "1", "-W", "10"});
        return kztest::runCommand(argv).output;
    }
    int pub(const std::string& topic, const std::string& text) {
        auto argv = client("mosquitto_pub");
        argv.insert(argv.end(), {"-t", topic, "-m", text});
        return kztest::runCommand(argv).exitCode;
    }
    // A payload too big for a command line, sent from a file.
    int pubFile(const std::string& topic, const std::string& path) {
        auto argv = client("mosquitto_pub");
        argv.insert(argv.end(), {"-t", topic, "-f", path});
        return kztest::runCommand(argv).exitCode;
    }
    // Asks the service to add a file and waits for its answer; the item's identifier,
    // empty when no answer names one.
    std::string addOverBus(Listener& listener, const std::string& path, const char* type, std::string* answer) {
        EXPECT_EQ(pub("kavex/media/command/mediaadd", "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"" +
                                                          path + "\",\"type\":\"" + type + "\"}"),
                  0);
        auto got = listener.waitFor(1);
        *answer = got.empty() ? std::string() : got[0];
        const size_t z = answer->find("\"Zemi\":\t\"");
        return z == std::string::npos ? std::string() : answer->substr(z + 9, 32);
    }
    int stopService() {
        EXPECT_EQ(pub("kavex/media/command/quit", "{}"), 0);
        int status = waitChild(m_pid);
        m_pid = -1;
        return status;
    }

    kztest::MosquittoBroker m_broker{kztest::BrokerOptions{kUser, kPassword, true}};
    kztest::TempDir m_dir;
    pid_t m_pid = -1;
};

}  // namespace mstest
