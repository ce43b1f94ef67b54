// KavexShareService as a child process on a real broker: it empties its
// upload folder, answers a share of a missing file with an error status, an
// alert and the status block on standard output, answers teardown, and ends
// with exit code 0 when asked to quit.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/share.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace {

namespace kxss = KXMessageBus::ShareService;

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
    const std::string port = std::to_string(broker.port());
    const std::string out = dir.file("stdout.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> argv = {const_cast<char*>(SHARE_SERVICE_PROGRAM), const_cast<char*>(port.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(0, posix_spawn(&pid, SHARE_SERVICE_PROGRAM, &actions, nullptr, argv.data(), environ));
    posix_spawn_file_actions_destroy(&actions);

    // The alerts client asks for the alert list once it has subscribed; the
    // endpoint has subscribed once "share" lists its command filter.
    ASSERT_TRUE(observer.waitForTopic("kavex/alert/command/alertrequest", nullptr, 20000));
    ASSERT_TRUE(kztest::eventually(
        [&] {
            for (const auto& s : broker.subscriptions("share"))
                if (s.filter == "kavex/share/command/#")
                    return true;
            return false;
        },
        20000));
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
    auto alerts = observer.waitFor(
        [](const auto& ms) {
            for (const auto& m : ms)
                if (m.bytes.find("SS153") != std::string::npos)
                    return true;
            return false;
        },
        20000);
    bool failureAlert = false;
    for (const auto& m : alerts)
        failureAlert |= m.bytes.find("SS153") != std::string::npos;
    EXPECT_TRUE(failureAlert);

    kxss::TeardownMsg teardown;
    teardown.setReplyTopic("test/teardown/reply");
    ASSERT_TRUE(observer.publish("kavex/share/command/teardown", teardown.serialize()));
    kztest::ObservedMessage reply;
    ASSERT_TRUE(observer.waitForTopic("test/teardown/reply", &reply, 20000));
    EXPECT_NE(std::string::npos, reply.bytes.find("ShareService::TeardownResponseMsg"));

    ASSERT_TRUE(observer.publish("kavex/share/command/quit", "quit"));
    const int exitStatus = kztest::waitChild(pid, 30000);
    EXPECT_TRUE(WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0) << exitStatus;

    std::stringstream printed;
    printed << std::ifstream(out).rdbuf();
    EXPECT_NE(std::string::npos, printed.str().find("\nUPLOAD STATUS\n")) << printed.str();
    EXPECT_NE(std::string::npos, printed.str().find("\nEND STATUS\n"));
}

}  // namespace
