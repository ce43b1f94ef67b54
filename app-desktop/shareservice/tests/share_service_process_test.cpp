// KavexShareService as a child process on a real broker. Alone: it empties its
// upload folder, answers a share of a missing file with an error status, an
// alert and the status block on standard output, answers teardown, and ends
// with exit code 0 when asked to quit. With the installed configuration
// pointing at the cloud fake, the real alert service and an identity
// responder: a camera clip shared to the cloud arrives there byte for byte.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kavex_cloud_fixture.h"
#include "kavex_media_fixtures.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/share.h"
#include "sdk-core/platform/bus_token.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

namespace kxss = KXMessageBus::ShareService;
namespace kxauth = KXMessageBus::Authentication;

// A service program started with the broker's port, this environment plus
// `extraEnv` ("NAME=value") and, when given, its standard output in a file.
// Killed at the end unless waited for.
class ServiceChild {
public:
    ServiceChild(const std::string& program, int port, const std::string& stdoutPath = "",
                 const std::vector<std::string>& extraEnv = {}) {
        const std::string portText = std::to_string(port);
        std::vector<std::string> env = extraEnv;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            bool replaced = false;
            for (const std::string& extra : extraEnv)
                replaced |= entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
            if (!replaced)
                env.push_back(entry);
        }
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(&e[0]);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!stdoutPath.empty())
            posix_spawn_file_actions_addopen(&actions, 1, stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(portText.c_str()), nullptr};
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ServiceChild() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    ServiceChild(const ServiceChild&) = delete;
    ServiceChild& operator=(const ServiceChild&) = delete;

    bool started() const { return m_pid > 0; }
    // The wait status, -1 when it did not end in time.
    int waitExit(int timeoutMs = 30000) {
        const int status = kztest::waitChild(m_pid, timeoutMs);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
};

bool exitedWithZero(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

// The share program has subscribed both its clients: the alerts client asks
// for the alert list once it has, the endpoint lists its command and identity
// filters (a retained identity status then reaches it before any command).
void waitForShareService(kztest::MosquittoBroker& broker, kztest::MqttObserver& observer) {
    ASSERT_TRUE(observer.waitForTopic("kavex/alert/command/alertrequest", nullptr, 20000));
    ASSERT_TRUE(kztest::eventually(
        [&] {
            int found = 0;
            for (const auto& s : broker.subscriptions("share"))
                found += s.filter == "kavex/share/command/#" || s.filter == kxauth::KXMsgAuthenticationResp::kTopic;
            return found >= 2;
        },
        20000));
}

bool anyHolds(const std::vector<kztest::ObservedMessage>& messages, const std::string& topic,
              const std::string& text) {
    for (const auto& m : messages)
        if (m.topic == topic && m.bytes.find(text) != std::string::npos)
            return true;
    return false;
}

// Teardown with a reply, then the shell's quit: the program ends with 0.
void tearDownAndQuit(kztest::MqttObserver& observer, ServiceChild& child) {
    kxss::TeardownMsg teardown;
    teardown.setReplyTopic("test/teardown/reply");
    ASSERT_TRUE(observer.publish("kavex/share/command/teardown", teardown.serialize()));
    kztest::ObservedMessage reply;
    ASSERT_TRUE(observer.waitForTopic("test/teardown/reply", &reply, 20000));
    EXPECT_NE(std::string::npos, reply.bytes.find("ShareService::TeardownResponseMsg"));
    ASSERT_TRUE(observer.publish("kavex/share/command/quit", "quit"));
    const int exitStatus = child.waitExit();
    EXPECT_TRUE(exitedWithZero(exitStatus)) << exitStatus;
}

TEST(ShareServiceProgram, SharesAnswersTeardownAndQuits) {
    kztest::MosquittoBroker broker{kztest::BrokerOptions{"", "", true}};
    ASSERT_TRUE(broker.running());
    kztest::TempDir dir;
    kztest::useServiceFolders(dir);
    const std::string uploadTemp = dir.file("data/Kavex/uploadtemp");
    kztest::runCommand({"mkdir", "-p", uploadTemp});
    std::ofstream(uploadTemp + "/left-over.mp4") << "old";

    kztest::MqttObserver observer(broker.port(), {"kavex/share/status/#", "kavex/alert/command/alertrequest",
                                                  "test/teardown/reply"});
    ASSERT_TRUE(observer.ok());
    const std::string out = dir.file("stdout.txt");
    ServiceChild child(SHARE_SERVICE_PROGRAM, broker.port(), out);
    ASSERT_TRUE(child.started());
    waitForShareService(broker, observer);
    struct stat st;
    EXPECT_NE(0, ::stat((uploadTemp + "/left-over.mp4").c_str(), &st));

    kxss::KXMsgShareFile share;
    share.setShareService(0);
    share.mediaInfo().addFileName(dir.file("missing.mp4"));
    share.mediaInfo().setMediaType(1);
    share.mediaInfo().setZemi("Z-missing");
    ASSERT_TRUE(observer.publish("kavex/share/command/shareFile", share.serialize()));
    kztest::ObservedMessage status;
    ASSERT_TRUE(observer.waitForTopic("kavex/share/status/uploadStatus", &status, 20000));
    kxss::KXMsgUploadStatus upload;
    ASSERT_TRUE(upload.deserialize(status.bytes));
    EXPECT_EQ(4, upload.getUploadStatus());
    EXPECT_NE(0, upload.getErrorState());
    // The batch ended in an error: the failure alert, with retry.
    const auto alerts = observer.waitFor(
        [](const auto& ms) { return anyHolds(ms, "kavex/alert/command/alertrequest", "SS153"); }, 20000);
    EXPECT_TRUE(anyHolds(alerts, "kavex/alert/command/alertrequest", "SS153"));

    tearDownAndQuit(observer, child);
    std::stringstream printed;
    printed << std::ifstream(out).rdbuf();
    EXPECT_NE(std::string::npos, printed.str().find("\nUPLOAD STATUS\n")) << printed.str();
    EXPECT_NE(std::string::npos, printed.str().find("\nEND STATUS\n"));
}

// The cloud fake of the destination's tests, reached by the program through
// the installed configuration (its CA) and the identity status (its address).
class ShareServiceCloudProgram : public kavextest::KavexCloud {
protected:
    // The account as the identity service publishes it: protected, retained.
    std::string identityStatus(const std::string& accessToken) const {
        kxauth::KXMsgAuthenticationResp status;
        status.setServerUrl(api->url());
        status.setClientId("cid");
        status.setClientSecret("csecret");
        status.setAccessToken(accessToken);
        status.setRefreshToken(kavextest::kRefreshToken);
        status.setDeviceId(kavextest::kDeviceId);
        status.setLoggedIn(true);
        status.setLastAction(1);
        EXPECT_TRUE(kxauth::protectFields(status));
        return status.serialize();
    }
};

TEST_F(ShareServiceCloudProgram, ACameraClipSharedToTheCloudArrivesWhole) {
    kztest::MosquittoBroker broker{kztest::BrokerOptions{"", "", true}};
    ASSERT_TRUE(broker.running());
    kztest::useServiceFolders(dir);
    const std::string config = dir.file("com.kavex.cloudsdk.json");
    kztest::writeFile(config, R"({"environments":{"production":{"api_base_url":")" + api->url() +
                                  R"(","client_id":"cid","client_secret":"csecret"}},"ca_file":")" +
                                  dir.file("cas.pem") + R"("})");
    const std::string clip = dir.file("KAVX0042.MP4");
    ASSERT_TRUE(kavextest::cameraChapter(clip, 1.0, kavextest::kCreation1904, {400, 800}));
    const uint64_t size = kztest::readFile(clip).size();
    // The rules ask for the source only.
    api->route("GET", std::string("/pelorin/") + kavextest::kDeviceId + "/rules",
               kavextest::json(R"({"rules":[{"rule_name":"source","match_criteria":{"media_types":["video"]},)"
                               R"("task":{"task_type":"transcode","preset":{"derivative_type":"source",)"
                               R"("container":"mp4"}},"labels":{"upload":"source"}}]})"));
    scriptAuthorizations("d1", size);
    // The first token is refused once: the program asks the identity responder for new ones.
    api->routeWhen("Authorization", std::string("Bearer ") + kavextest::kAccessToken, "GET",
                   std::string("/pelorin/") + kavextest::kDeviceId + "/rules", {kavextest::json("{}", 401)});

    kztest::MqttObserver identity(broker.port(), {"kavex/identity/command/refreshToken"});
    ASSERT_TRUE(identity.ok());
    ASSERT_TRUE(identity.publish(kxauth::KXMsgAuthenticationResp::kTopic, identityStatus(kavextest::kAccessToken), 2,
                                 true));
    std::thread responder([&] {
        if (identity.waitForTopic("kavex/identity/command/refreshToken", nullptr, 60000))
            identity.publish(kxauth::KXMsgAuthenticationResp::kTopic, identityStatus("acc-renewed"), 2, true);
    });
    struct JoinResponder {
        std::thread& t;
        kztest::MqttObserver& identity;
        ~JoinResponder() {
            if (t.joinable()) {
                identity.publish("kavex/identity/command/refreshToken", "{}");  // wakes it when never asked
                t.join();
            }
        }
    } joinResponder{responder, identity};

    kztest::MqttObserver observer(broker.port(),
                                  {"kavex/share/status/#", "kavex/alert/command/#", "test/teardown/reply"});
    ASSERT_TRUE(observer.ok());
    ServiceChild alertService(ALERT_SERVICE_PROGRAM, broker.port());
    ASSERT_TRUE(alertService.started());
    ASSERT_TRUE(observer.waitForTopic("kavex/alert/command/ready", nullptr, 20000));
    // No system bus: keeping the computer awake is a no-op in the child.
    ServiceChild share(SHARE_SERVICE_PROGRAM, broker.port(), dir.file("stdout.txt"),
                       {"KAVEX_CLOUD_CONFIG=" + config, "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + dir.file("no-bus")});
    ASSERT_TRUE(share.started());
    waitForShareService(broker, observer);

    kxss::KXMsgShareFile request;
    request.setShareService(0);
    request.setTitle("Surf");
    request.mediaInfo().addFileName(clip);
    request.mediaInfo().setMediaType(1);
    request.mediaInfo().setZemi("SRCZEMI");
    ASSERT_TRUE(observer.publish("kavex/share/command/shareFile", request.serialize()));

    const auto said = observer.waitFor(
        [](const auto& ms) {
            for (const auto& m : ms) {
                kxss::KXMsgUploadStatus status;
                if (m.topic == "kavex/share/status/uploadStatus" && status.deserialize(m.bytes) &&
                    status.getUploadStatus() >= 2)
                    return true;
            }
            return false;
        },
        120000);
    kxss::KXMsgUploadStatus last;
    for (const auto& m : said) {
        if (m.topic == "kavex/share/status/uploadStatus") {
            ASSERT_TRUE(last.deserialize(m.bytes));
        }
    }
    EXPECT_EQ(2, last.getUploadStatus()) << last.serialize();
    EXPECT_EQ(0, last.getErrorState());

    // The alert service shows the finished batch. Its answer goes out with qos 0 and
    // can reach us before the qos 2 request it answers, so wait for both.
    const auto alerts = observer.waitFor(
        [](const auto& ms) {
            return anyHolds(ms, "kavex/alert/command/alertrequest", "SS154") &&
                   anyHolds(ms, "kavex/alert/command/alertresponse", "SS154");
        },
        20000);
    EXPECT_TRUE(anyHolds(alerts, "kavex/alert/command/alertrequest", "SS154"));
    EXPECT_TRUE(anyHolds(alerts, "kavex/alert/command/alertresponse", "SS154"));

    // The refused token was renewed over the bus, and storage holds the clip.
    int renewed = 0;
    for (const auto& r : api->requests())
        renewed += r.header("Authorization") == "Bearer acc-renewed";
    EXPECT_GT(renewed, 0);
    const std::string stored = dir.file("stored.bin");
    const uint64_t part = kxshare::KavexSharePluginImpl::kPartSize;
    kztest::writeFile(stored, reassembled("d1", int((size + part - 1) / part)));
    auto sha256 = [](const std::string& path) { return kztest::runCommand({"sha256sum", path}).output.substr(0, 64); };
    EXPECT_EQ(sha256(clip), sha256(stored));

    tearDownAndQuit(observer, share);
    ASSERT_TRUE(observer.publish("kavex/alert/command/quit", "quit"));
    EXPECT_TRUE(exitedWithZero(alertService.waitExit()));
}

}  // namespace
