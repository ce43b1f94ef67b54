// The desktop update controller against the loopback HTTPS fake, its messages
// kept by a recording delegate; the test thread plays the bus client's event thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>

#include "app-desktop/updateservice/update_config.h"
#include "app-desktop/updateservice/zmr_update_controller.h"
#include "recording_delegate.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/platform/base64.h"
#include "testsupport/analytics/recording_analytics.h"
#include "update_fixture.h"

namespace {

using KXMessageBus::KXMsgAlertComplete;
using KXMessageBus::KXMsgAlertCTAWithAlertId;
using KXMessageBus::KXMsgAlertNewRequest;
using KXMessageBus::KXSerializableAlertData;
using KXMessageBus::UpdateService::ReleaseNotesContext;
using Kavex::Analytics::Desktop::AnalyticsEventParameters;
using updatetest::Release;

constexpr const char* kNewVersion = "2.0.0.1";
constexpr const char* kAlertRequest = "AlertService::KXMsgAlertNewRequest";
constexpr const char* kAlertComplete = "AlertService::KXMsgAlertComplete";
constexpr const char* kAppQuit = "ZMR:KXMsgRequestAppQuit";

using kztest::RecordingAnalytics;

class DesktopUpdate : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"openssl", "zip"})
            if (!kztest::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no HTTPS fake";
        ASSERT_TRUE(fake.running()) << fake.error();
        ASSERT_TRUE(publisher.ok());
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        std::filesystem::create_directories(dir.file("data/Kavex/Debug"));
        const std::string origin = fake.url("");
        config.downloadHost = config.apiHost = config.featuresHost = origin;
        ASSERT_TRUE(base64Decode(publisher.publicKeyBase64(), &config.installerPublicKey));
        config.transfer.caFile = fake.caFile();
        config.transfer.connectTimeoutSeconds = 5;
        config.transfer.lowSpeedTimeSeconds = 5;
        release.version = kNewVersion;
        release.installer = updatetest::fakeInstaller(dir.file("marker"));
        release.signature = publisher.sign(release.installer);
        release.pages = {{"en", "<p>English notes</p>"}, {"de", "<p>Deutsche Hinweise</p>"}};
    }
    void TearDown() override { controller.reset(); }

    ZMRUpdateController& make() {
        controller = std::make_unique<ZMRUpdateController>(&delegate, &analytics, config);
        return *controller;
    }
    void debugFile(const std::string& json) {
        ASSERT_TRUE(kztest::writeFile(dir.file("data/Kavex/Debug/com.kavex.update.json"), json));
    }

    std::vector<KXSerializableAlertData> alerts() {
        std::vector<KXSerializableAlertData> out;
        for (KXMsgAlertNewRequest& r : delegate.parsed<KXMsgAlertNewRequest>(kAlertRequest))
            out.push_back(r.alert());
        return out;
    }
    std::vector<std::string> codes() {
        std::vector<std::string> out;
        for (const auto& a : alerts()) out.push_back(a.getAlertId());
        return out;
    }
    KXSerializableAlertData alertOf(const std::string& code) {
        for (const auto& a : alerts())
            if (a.getAlertId() == code) return a;
        ADD_FAILURE() << "no alert " << code;
        return KXSerializableAlertData();
    }
    bool waitForCode(const std::string& code) {
        return kztest::eventually(
            [&] {
                auto c = codes();
                return std::find(c.begin(), c.end(), code) != c.end();
            },
            15000);
    }
    // The answer the page would publish for one call to action of an alert.
    static KXMsgAlertCTAWithAlertId replyTo(const KXSerializableAlertData& alert, size_t action) {
        KXMsgAlertCTAWithAlertId reply;
        reply.setAlertUUId(static_cast<int64_t>(alert.getId()));
        const auto actions = alert.getCta();
        if (action < actions.size()) reply.setContext(actions[action].getContext());
        return reply;
    }
    std::vector<KXSerializableAlertData> completions() {
        std::vector<KXSerializableAlertData> out;
        for (KXMsgAlertComplete& c : delegate.parsed<KXMsgAlertComplete>(kAlertComplete)) out.push_back(c.alert());
        return out;
    }
    size_t requestsFor(const std::string& method, const std::string& path) {
        size_t n = 0;
        for (const auto& r : fake.requests())
            if (r.method() == method && r.target() == path) ++n;
        return n;
    }
    std::string updates(const std::string& rest = "") { return dir.file("data/Kavex/Updates") + rest; }
    std::string installerPath() {
        return updates("/" + std::string(kNewVersion) + "/" + updatetest::installerName(kNewVersion));
    }
    // Runs an automatic check and waits for the run to end.
    void downloadAutomatically(ZMRUpdateController& c) {
        c.CheckForUpdate("1.0.0.0", "en", true);
        ASSERT_TRUE(kztest::eventually([&] { return !c.downloadRunActive(); }, 15000));
        c.waitForRun();
    }

    kztest::TempDir dir;
    kztest::HttpsFake fake;
    updatetest::Publisher publisher;
    UpdateServiceConfig config;
    Release release;
    RecordingDelegate delegate;
    RecordingAnalytics analytics;
    std::unique_ptr<ZMRUpdateController> controller;
};

TEST_F(DesktopUpdate, AServerVersionThatIsNotNewerDoesNothing) {
    struct Case {
        const char* name;
        kztest::HttpsFakeAnswer answer;
    } const cases[] = {
        {"equal", kztest::HttpsFakeAnswer(200, "1.0.0.0")},
        {"older", kztest::HttpsFakeAnswer(200, "0.9")},
        {"html page", kztest::HttpsFakeAnswer(200, "<html>maintenance</html>")},
        {"404 page", kztest::HttpsFakeAnswer(404, "9.9.9.9")},
    };
    updatetest::serveRelease(fake, release);
    debugFile(R"({"OSVersion": "12 (b)&x=1"})");
    auto& c = make();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fake.clearRequests();
        fake.route("GET", updatetest::kVersionPath, k.answer);
        c.CheckForUpdate("1.0.0.0", "de-AT", false);
        auto requests = fake.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target(), std::string(updatetest::kVersionPath) +
                                            "?os=linux&osVersion=12%20%28b%29%26x%3D1&zdaVersion=1.0.0.0&zdaLanguage=de");
    }
    EXPECT_TRUE(delegate.sent().empty());
    EXPECT_FALSE(std::filesystem::exists(updates("/" + std::string(kNewVersion))));
}

TEST_F(DesktopUpdate, ANewerVersionOffersTheDownloadWithItsReleaseNotes) {
    struct Case {
        const char* language;
        std::map<std::string, std::string> pages;
        const char* body;
    } const cases[] = {
        {"de", {{"de", "<p>de</p>"}, {"en", "<p>en</p>"}}, "<p>de</p>"},
        {"de", {{"en", "<p>en</p>"}}, "<p>en</p>"},
        {"fr", {{"xx", "<p>xx</p>"}}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.body);
        std::filesystem::remove_all(updates());
        delegate.clear();
        release.pages = k.pages;
        updatetest::serveRelease(fake, release);
        make().CheckForUpdate("1.9.9.9", k.language, false);
        ASSERT_EQ(codes(), std::vector<std::string>{"AAU001"});
        const KXSerializableAlertData offer = alertOf("AAU001");
        EXPECT_EQ(offer.getAlertStyle(), 1);
        EXPECT_TRUE(offer.getResponseRequired());
        EXPECT_FALSE(offer.getResolved());
        const auto actions = offer.getCta();
        ASSERT_EQ(actions.size(), 2u);
        EXPECT_EQ(actions[0].getMessage(), "Download Now");
        EXPECT_EQ(actions[0].getReplyTopic(), "kavex/update/command/downloadzmr");
        EXPECT_TRUE(actions[0].getDefault());
        EXPECT_EQ(actions[1].getMessage(), "Dismiss");
        EXPECT_EQ(actions[1].getReplyTopic(), "kavex/update/command/dontdownloadzmr");
        for (const auto& action : actions) {
            ReleaseNotesContext context;
            ASSERT_TRUE(context.deserialize(action.getContext()));
            EXPECT_EQ(context.getTitle(), kNewVersion);
            EXPECT_EQ(context.getBody(), k.body);
        }
    }
    // Lines read "category|type|session|parameters".
    const std::vector<std::string> reports = analytics.take();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.front().substr(0, reports.front().find('|', reports.front().find('|') + 1)),
              "software_update|prompt");
    // Nothing of the installer was fetched before the user agreed.
    EXPECT_EQ(requestsFor("GET", "/PC/" + updatetest::installerName(kNewVersion)), 0u);
}

TEST_F(DesktopUpdate, AnAutomaticDownloadRunsToTheInstallPrompt) {
    release.installer = updatetest::fakeInstaller(dir.file("marker"), 200000);
    release.signature = publisher.sign(release.installer);
    updatetest::serveRelease(fake, release);
    kztest::HttpsFakeAnswer halves(200, release.installer);
    halves.pauseAfter = 100000;
    halves.pauseMs = 300;
    fake.route("GET", "/PC/" + updatetest::installerName(kNewVersion), halves);
    for (const char* old : {"/1.0.0.0", "/1.5", "/notes", "/3.0.0.0"}) {
        std::filesystem::create_directories(updates(old));
        kztest::writeFile(updates(old) + "/file.txt", "old");
    }
    auto& c = make();
    std::atomic<int64_t> seconds{0};
    c.setClock([&] { return seconds += 3; });  // every progress call is 3 s after the last
    downloadAutomatically(c);

    const auto got = codes();
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.front(), "AAU002");
    EXPECT_EQ(got[got.size() - 2], "AAU004");
    EXPECT_EQ(got.back(), "AAU005");
    const uint64_t downloadId = alertOf("AAU002").getId();
    int lastCount = -1, progressAlerts = 0;
    for (const auto& a : alerts()) {
        if (a.getAlertId() == "AAU004") {
            EXPECT_EQ(a.getId(), downloadId);
        }
        if (a.getAlertId() != "AAU003") continue;
        ++progressAlerts;
        EXPECT_EQ(a.getId(), downloadId);
        EXPECT_EQ(a.getAlertStyle(), 4);
        const int count = std::stoi(a.getAlertParameters().getParameter("current_count"));
        EXPECT_GT(count, lastCount);  // one per whole percent at most
        lastCount = count;
        const std::string total = a.getAlertParameters().getParameter("total_count");
        EXPECT_TRUE(total == "0" || total == std::to_string(release.installer.size())) << total;
        EXPECT_EQ(a.getAlertParameters().getParameter("version"), kNewVersion);
    }
    EXPECT_GE(progressAlerts, 1);
    ReleaseNotesContext context;
    ASSERT_TRUE(context.deserialize(alertOf("AAU005").getCta()[0].getContext()));
    EXPECT_EQ(context.getBody(), "<p>English notes</p>");

    EXPECT_EQ(kztest::readFile(installerPath()), release.installer);
    EXPECT_EQ(kztest::readFile(installerPath() + ".sig"), release.signature);
    EXPECT_FALSE(std::filesystem::exists(installerPath() + ".partial"));
    struct stat st;
    ASSERT_EQ(stat(installerPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // not runnable before its signature is checked
    // Older versions go; unknown and newer folders stay.
    EXPECT_FALSE(std::filesystem::exists(updates("/1.0.0.0")));
    EXPECT_TRUE(std::filesystem::exists(updates("/1.5/file.txt")));
    EXPECT_TRUE(std::filesystem::exists(updates("/notes/file.txt")));
    EXPECT_TRUE(std::filesystem::exists(updates("/3.0.0.0/file.txt")));
}

TEST_F(DesktopUpdate, ProgressAlertsComeAtMostOncePerPercentAndTwoSeconds) {
    auto& c = make();
    int64_t now = 0;
    c.setClock([&] { return now; });
    struct Step {
        int64_t at, total, done;
    } const steps[] = {{0, 1000, 10}, {2, 1000, 10}, {2, 1000, 20}, {5, 1000, 20}, {10, 1000, 25}, {20, 0, 500}};
    for (const Step& s : steps) {
        now = s.at;
        EXPECT_EQ(c.DownloadProgressCallback(s.total, s.done, 0, 0, 0, 0), 0);
    }
    std::vector<std::string> sent;
    for (const auto& a : alerts())
        sent.push_back(a.getAlertParameters().getParameter("current_count") + "/" +
                       a.getAlertParameters().getParameter("total_count"));
    // 1 % at 2 s; 2 % at 5 s; 2 % again is no news; an unknown total is 0 %.
    EXPECT_EQ(sent, (std::vector<std::string>{"10/1000", "20/1000", "500/0"}));
    c.AbortDownload();
    EXPECT_EQ(c.DownloadProgressCallback(1000, 900, 0, 0, 0, 0), 1);
}

TEST_F(DesktopUpdate, ATooSmallOrMismatchedInstallerOffersARetry) {
    struct Case {
        const char* name;
        size_t bytes;
        long long headBytes;  // -1: HEAD answers like GET
        std::vector<std::string> codes;
    } const cases[] = {
        {"999 bytes", 999, -1, {"AAU002", "AAU004", "AAU105"}},
        {"other size than announced", 4000, 5000, {"AAU002", "AAU004", "AAU105"}},
        {"1000 bytes", 1000, -1, {"AAU002", "AAU004", "AAU005"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(updates());
        delegate.clear();
        fake.clearRoutes();
        release.installer = std::string(k.bytes, 'i');
        release.signature.clear();
        updatetest::serveRelease(fake, release);
        if (k.headBytes >= 0)
            fake.route("HEAD", "/PC/" + updatetest::installerName(kNewVersion),
                       kztest::HttpsFakeAnswer(200, std::string(static_cast<size_t>(k.headBytes), 'h')));
        auto& c = make();
        downloadAutomatically(c);
        EXPECT_EQ(codes(), k.codes);
        const bool retry = k.codes.back() == "AAU105";
        EXPECT_EQ(std::filesystem::exists(installerPath() + ".partial"), retry);
        EXPECT_EQ(std::filesystem::exists(installerPath()), !retry);
        if (retry) {
            const auto actions = alertOf("AAU105").getCta();
            ASSERT_EQ(actions.size(), 2u);
            EXPECT_EQ(actions[0].getMessage(), "Retry");
            EXPECT_EQ(actions[0].getContext(), kNewVersion);
            EXPECT_EQ(actions[1].getReplyTopic(), "kavex/update/command/dontretryzmrdownload");
        }
    }
}

TEST_F(DesktopUpdate, OnlyAValidlySignedInstallerIsStarted) {
    updatetest::Publisher stranger;
    ASSERT_TRUE(stranger.ok());
    struct Case {
        const char* name;
        std::string signature;
        bool starts;
    } const cases[] = {
        {"unsigned", "", false},
        {"signed by another key", stranger.sign(release.installer), false},
        {"garbage signature", std::string(64, 'g'), false},
        {"short signature", release.signature.substr(0, 63), false},
        {"valid", release.signature, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(updates());
        delegate.clear();
        fake.clearRoutes();
        Release r = release;
        r.signature = k.signature;
        updatetest::serveRelease(fake, r);
        auto& c = make();
        downloadAutomatically(c);
        ASSERT_TRUE(std::filesystem::exists(installerPath()));
        const KXSerializableAlertData offer = alertOf("AAU005");
        c.OnInstallResponse("kavex/update/command/installzmr", replyTo(offer, 0));

        const auto sent = delegate.sent();
        ASSERT_FALSE(sent.empty());
        const auto closed = completions();
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].getId(), offer.getId());
        EXPECT_EQ(closed[0].getAlertId(), "AAU005");
        const bool quitAsked = sent.back().type == kAppQuit;
        EXPECT_EQ(quitAsked, k.starts);
        if (k.starts) {
            EXPECT_TRUE(kztest::eventually([&] { return kztest::readFile(dir.file("marker")) == "installed\n"; }));
            struct stat st;
            ASSERT_EQ(stat(installerPath().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(sent[sent.size() - 2].type, kAlertComplete);  // closed before the start
        } else {
            EXPECT_FALSE(std::filesystem::exists(installerPath()));
            EXPECT_FALSE(std::filesystem::exists(installerPath() + ".sig"));
            EXPECT_FALSE(std::filesystem::exists(dir.file("marker")));
        }
    }
}

TEST_F(DesktopUpdate, AnInstallerAlreadyHereIsOfferedWithoutAskingTheServerForIt) {
    updatetest::serveRelease(fake, release);
    std::filesystem::create_directories(updates("/" + std::string(kNewVersion)));
    kztest::writeFile(installerPath(), release.installer);
    make().CheckForUpdate("1.0.0.0", "en", false);
    EXPECT_EQ(codes(), std::vector<std::string>{"AAU005"});
    EXPECT_EQ(requestsFor("HEAD", "/PC/" + updatetest::installerName(kNewVersion)), 0u);
    EXPECT_EQ(requestsFor("GET", "/PC/" + updatetest::installerName(kNewVersion)), 0u);
}

TEST_F(DesktopUpdate, AbortEndsTheDownloadWithoutARetryAndALaterDownloadRuns) {
    updatetest::serveRelease(fake, release);
    kztest::HttpsFakeAnswer slow(200, release.installer);
    slow.pauseAfter = 100;
    slow.pauseMs = 30000;
    fake.route("GET", "/PC/" + updatetest::installerName(kNewVersion), slow);
    auto& c = make();
    c.CheckForUpdate("1.0.0.0", "en", true);
    ASSERT_TRUE(kztest::eventually([&] { return requestsFor("GET", "/PC/" + updatetest::installerName(kNewVersion)) == 1; }));
    c.OnAbortResponse("kavex/update/command/abortzmrdownload", KXMsgAlertCTAWithAlertId());
    ASSERT_TRUE(kztest::eventually([&] { return !c.downloadRunActive(); }));
    EXPECT_EQ(codes(), (std::vector<std::string>{"AAU002", "AAU004"}));
    EXPECT_TRUE(completions().empty());  // the abort answer closes nothing itself

    updatetest::serveRelease(fake, release);
    KXMsgAlertCTAWithAlertId yes;
    yes.setAlertUUId(42);
    yes.setContext(ReleaseNotesContext(kNewVersion, "").serialize());
    c.OnDownloadResponse("kavex/update/command/downloadzmr", yes);
    ASSERT_TRUE(waitForCode("AAU005"));
    EXPECT_EQ(completions().at(0).getId(), 42u);
}

TEST_F(DesktopUpdate, RepliesCloseTheirAlertsWithACompleteRecord) {
    updatetest::serveRelease(fake, release);
    auto& c = make();
    KXMsgAlertCTAWithAlertId empty;
    empty.setAlertUUId(7);
    // A Download Now or Retry answer without a version changes nothing.
    c.OnDownloadResponse("kavex/update/command/downloadzmr", empty);
    c.OnRetryResponse("kavex/update/command/retryzmrdownload", empty);
    EXPECT_TRUE(delegate.sent().empty());
    EXPECT_FALSE(c.downloadRunActive());

    struct Case {
        const char* topic;
        const char* code;
    } const cases[] = {
        {"kavex/update/command/dontdownloadzmr", "AAU001"},
        {"kavex/update/command/dontinstallzmr", "AAU005"},
        {"kavex/update/command/dontretryzmrdownload", "AAU105"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.topic);
        delegate.clear();
        if (std::string(k.code) == "AAU001") c.OnDownloadResponse(k.topic, empty);
        if (std::string(k.code) == "AAU005") c.OnInstallResponse(k.topic, empty);
        if (std::string(k.code) == "AAU105") c.OnRetryResponse(k.topic, empty);
        ASSERT_EQ(delegate.sent().size(), 1u);
        const std::string text = delegate.sent()[0].text;
        for (const char* key : {"\"id\"", "\"alert_id\"", "\"alert_style\"", "\"generated\"", "\"response_required\"",
                                "\"resolved\""})
            EXPECT_NE(text.find(key), std::string::npos) << key;
        const auto closed = completions();
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].getId(), 7u);
        EXPECT_EQ(closed[0].getAlertId(), k.code);
        EXPECT_EQ(closed[0].getAlertStyle(), 1);
        EXPECT_FALSE(closed[0].getResponseRequired());
        EXPECT_TRUE(closed[0].getResolved());
    }

    // A second Download Now while a run is going starts no second transfer.
    kztest::HttpsFakeAnswer slow(200, release.installer);
    slow.pauseAfter = 100;
    slow.pauseMs = 500;
    fake.route("GET", "/PC/" + updatetest::installerName(kNewVersion), slow);
    KXMsgAlertCTAWithAlertId yes;
    yes.setContext(ReleaseNotesContext(kNewVersion, "").serialize());
    c.OnDownloadResponse("kavex/update/command/downloadzmr", yes);
    c.OnDownloadResponse("kavex/update/command/downloadzmr", yes);
    c.waitForRun();
    EXPECT_EQ(requestsFor("GET", "/PC/" + updatetest::installerName(kNewVersion)), 1u);
}

TEST(LanguageCode, OnlyTwoAsciiLettersPass) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {{"pt-BR", "pt"}, {"fr_FR", "fr"}, {"DE", "de"}, {"x", "en"},
                       {"../", "en"},   {"", "en"},      {"1a", "en"}, {"\xc3\xa9t", "en"}};
    for (const Case& c : cases) EXPECT_EQ(languageCodeOf(c.in), c.out) << c.in;
}

}  // namespace
