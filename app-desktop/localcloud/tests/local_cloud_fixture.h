#pragma once
// The local cloud as a run starts it: its own data folder (kept across
// restarts), a run folder for its certificates, the installed cloud
// configuration in and the run's configuration out; and settings objects on it
// that trust the run's CA, as the programs do.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <rapidjson/document.h>

#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/settings.h"
#include "testsupport/testsupport.h"

extern char** environ;

namespace cloudtest {

class LocalCloud {
public:
    // extraArgs go to the service's command line ("--idle-seconds", "2").
    explicit LocalCloud(std::string dataFolder, std::vector<std::string> extraArgs = {})
        : m_data(std::move(dataFolder)), m_extraArgs(std::move(extraArgs)) {
        start();
    }
    ~LocalCloud() { stop(); }
    LocalCloud(const LocalCloud&) = delete;
    LocalCloud& operator=(const LocalCloud&) = delete;

    bool running() const { return m_pid > 0; }
    int pid() const { return m_pid; }
    const std::string& error() const { return m_error; }
    std::string url(const std::string& path = "") const { return m_url + path; }
    const std::string& clientId() const { return m_clientId; }
    const std::string& clientSecret() const { return m_clientSecret; }
    const std::string& provisioningKey() const { return m_provisioningKey; }
    std::string caFile() const { return m_run.file("certificates/ca.pem"); }
    std::string database() const { return m_data + "/LocalCloud.db"; }
    std::string log() const { return kztest::readFile(m_run.file("cloud.err")); }
    // The run's cloud configuration, which the programs get as KAVEX_CLOUD_CONFIG.
    std::string config() const { return m_run.file("com.kavex.cloudsdk.json"); }

    // Ends the service as a run's end does (SIGTERM) and starts it again on the same data.
    bool restart() {
        stop();
        return start();
    }

private:
    bool start() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return fail("no pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        const std::string err = m_run.file("cloud.err");
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        std::vector<std::string> argv = {"/usr/bin/python3", LOCAL_CLOUD_SCRIPT, "--data", m_data,
                                         "--run", m_run.file("certificates"), "--config-out", config(),
                                         "--config-in", LOCAL_CLOUD_INSTALLED_CONFIG, "--music", LOCAL_CLOUD_MUSIC};
        argv.insert(argv.end(), m_extraArgs.begin(), m_extraArgs.end());
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, argv[0].c_str(), &fa, nullptr, args.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        if (rc != 0) {
            close(fds[0]);
            return fail("cannot run python3");
        }
        m_pid = pid;
        // Python, openssl and the first scrypt can be slow on a loaded machine.
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        char c;
        while (line.find('\n') == std::string::npos && poll(&p, 1, 60000) > 0 && read(fds[0], &c, 1) == 1) line += c;
        close(fds[0]);
        const std::string prefix = "local cloud on ";
        if (line.rfind(prefix, 0) != 0) {
            stop();
            return fail("the local cloud did not start: " + log());
        }
        m_url = line.substr(prefix.size(), line.size() - prefix.size() - 1);
        rapidjson::Document doc;
        const std::string text = kztest::readFile(config());
        doc.Parse(text.c_str());
        if (!doc.IsObject()) return fail("no configuration written");
        const auto& production = doc["environments"]["production"];
        m_clientId = production["client_id"].GetString();
        m_clientSecret = production["client_secret"].GetString();
        m_provisioningKey = doc["device_provisioning_key"].GetString();
        return true;
    }
    void stop() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGTERM);
        kztest::waitChild(m_pid, 30000);
        m_pid = -1;
    }
    bool fail(const std::string& why) {
        m_error = why;
        return false;
    }

    std::string m_data;
    std::vector<std::string> m_extraArgs;
    kztest::TempDir m_run;
    std::string m_url, m_clientId, m_clientSecret, m_provisioningKey, m_error;
    int m_pid = -1;
};

class LocalCloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"openssl", "sqlite3", "curl", "ffmpeg", "ffprobe"})
            if (!kztest::haveProgram(tool)) {
                kztest::reportMissingTool(tool);
                GTEST_SKIP() << tool << " missing";
            }
        startCloud();
    }
    void TearDown() override {
        if (HasFailure() && cloud) std::cerr << "local cloud log:\n" << cloud->log();
        cloud.reset();
        kxsdk_morvane_set_default_ca_bundle(nullptr);
        unsetenv("KAVEX_CLOUD_CONFIG");
    }
    // extraArgs as LocalCloud takes them; a restart keeps the data folder.
    void startCloud(std::vector<std::string> extraArgs = {}) {
        cloud.reset();
        cloud = std::make_unique<LocalCloud>(m_dir.file("cloud"), std::move(extraArgs));
        ASSERT_TRUE(cloud->running()) << cloud->error();
        // Handles take the CA when they are made, as the programs' do from the configuration.
        kxsdk_morvane_set_default_ca_bundle(cloud->caFile().c_str());
        setenv("KAVEX_CLOUD_CONFIG", cloud->config().c_str(), 1);
    }
    // A settings object on the cloud with the run's client credentials, as a program makes it.
    std::unique_ptr<KXSDKMorvane::Settings> client() const {
        auto s = std::make_unique<KXSDKMorvane::Settings>();
        s->setBaseUrl(cloud->url());
        s->setUserAgent("LocalCloudTest/1.0");
        s->setClientCredentials(cloud->clientId(), cloud->clientSecret());
        return s;
    }
    // A new account, signed in.
    std::unique_ptr<KXSDKMorvane::Settings> signedIn(const std::string& email, const std::string& password = "Surf-Pass-42") {
        auto s = client();
        EXPECT_EQ(0, s->createUser("Ann", "Lee", email, password, true, "US", "en", false));
        EXPECT_EQ(0, s->loginWithPassword(email, password, "public me upload live"));
        EXPECT_EQ(0, s->retrieveUserId());
        return s;
    }
    // What curl (nobody's code here) gets for the address: status, body and headers.
    struct Fetched {
        int status = 0;
        std::string body, headers;
    };
    Fetched fetch(const std::string& url, const std::vector<std::string>& extra = {}) const {
        kztest::TempDir tmp;
        std::vector<std::string> argv = {"curl", "-s", "--cacert", cloud->caFile(), "-o", tmp.file("body"),
                                         "-D", tmp.file("headers"), "-w", "%{http_code}"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        argv.push_back(url);
        Fetched f;
        f.status = std::atoi(kztest::runCommand(argv).output.c_str());
        f.body = kztest::readFile(tmp.file("body"));
        f.headers = kztest::readFile(tmp.file("headers"));
        return f;
    }

    kztest::TempDir m_dir;
    std::unique_ptr<LocalCloud> cloud;
};

}  // namespace cloudtest
