// The desktop update controller against the loopback HTTPS fake, its messages
// kept by a recording delegate; the test thread plays the bus client's event thread.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <openssl/evp.h>

#include <atomic>
#include <filesystem>

#include "app-desktop/updateservice/installer_signature.h"
#include "app-desktop/updateservice/update_config.h"
#include "app-desktop/updateservice/zmr_update_controller.h"
#include "recording_delegate.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/update_service.h"
#include "sdk-core/platform/base64.h"
#include "testsupport/analytics/recording_analytics.h"
#include "testsupport/log_capture.h"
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
// Compared with the type of the last recorded message, which is how a started installer is told
// from a refused one.
constexpr const char* kAppQuit = "ZMR:KXMsgRequestAppQuit";

using kztest::RecordingAnalytics;

// Fixture for the controller tests. A test adjusts config or release, publishes it with
// serveRelease(), builds the controller with make(), drives it by direct calls, and then reads the
// outcome from the delegate, the fake's request record and the files under dir.
class DesktopUpdate : public ::testing::Test {
protected:
    // GTEST_SKIP and ASSERT both return from SetUp at once, and the test body then does not run.
    // Missing tools give a skip; a fake that is available but does not run is a failure.
    void SetUp() override {
        for (const char* tool : {"openssl", "zip"})
            if (!kztest::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
        if (!kztest::HttpsFake::available()) GTEST_SKIP() << "no HTTPS fake";
        ASSERT_TRUE(fake.running()) << fake.error();
        ASSERT_TRUE(publisher.ok());
        // The last argument overwrites values already in the environment, so the controller's
        // files land under dir and not in the developer's own home. Both variables have to be set
        // before make() builds a controller.
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
        setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
        // Creates data/Kavex on the way but not data/Kavex/Updates. The test without a usable key
        // relies on that, as it checks that the Updates folder never appears.
        std::filesystem::create_directories(dir.file("data/Kavex/Debug"));
        const std::string origin = fake.url("");
        // All three hosts lead to the same fake, so requests to each of them end up in the one
        // record that requestsFor() counts.
        config.downloadHost = config.apiHost = config.featuresHost = origin;
        ASSERT_TRUE(base64Decode(publisher.publicKeyBase64(), &config.installerPublicKey));
        config.transfer.caFile = fake.caFile();
        config.transfer.connectTimeoutSeconds = 5;
        config.transfer.lowSpeedTimeSeconds = 5;
        release.version = kNewVersion;
        release.installer = updatetest::fakeInstaller(dir.file("marker"));
        // The signature covers exactly these bytes. A test that changes release.installer has to
        // sign again, or clear the signature when it does not matter.
        release.signature = publisher.sign(release.installer);
        release.pages = {{"en", "<p>English notes</p>"}, {"de", "<p>Deutsche Hinweise</p>"}};
    }
    void TearDown() override { controller.reset(); }

    // Replaces the controller of an earlier call, so references returned before are dangling
    // afterwards. The new controller is built before the old one is destroyed, and both report to
    // the same delegate. Changes to config have to come before this call.
    ZMRUpdateController& make() {
        controller = std::make_unique<ZMRUpdateController>(&delegate, &analytics, config);
        return *controller;
    }
    // A failed ASSERT here only leaves this helper; the calling test is marked as failed but
    // carries on.
    void debugFile(const std::string& json) {
        ASSERT_TRUE(kztest::writeFile(dir.file("data/Kavex/Debug/com.kavex.update.json"), json));
    }

    // Parses the recording afresh on each call and keeps its order, which the tests use as the
    // order of events. The result covers what was sent since the last delegate.clear().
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
    // Returns the first alert with this code, which matters for AAU003, as one download can send
    // several. If there is none, the failure is recorded but does not stop the test, and the
    // caller goes on with an empty alert.
    KXSerializableAlertData alertOf(const std::string& code) {
        for (const auto& a : alerts())
            if (a.getAlertId() == code) return a;
        ADD_FAILURE() << "no alert " << code;
        return KXSerializableAlertData();
    }
    // Needed where the alert comes from a download run that is still going on after the call that
    // started it. The predicate reads the recording again on every try; false means the time ran
    // out.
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
        // The controller closes the alert named by this id, so the completion record must show the
        // same number again.
        reply.setAlertUUId(static_cast<int64_t>(alert.getId()));
        const auto actions = alert.getCta();
        // An index past the last action leaves the context unset instead of reading beyond the
        // list. In the prompts checked here, action 0 is the one that agrees.
        if (action < actions.size()) reply.setContext(actions[action].getContext());
        return reply;
    }
    std::vector<KXSerializableAlertData> completions() {
        std::vector<KXSerializableAlertData> out;
        for (KXMsgAlertComplete& c : delegate.parsed<KXMsgAlertComplete>(kAlertComplete)) out.push_back(c.alert());
        return out;
    }
    // The target is compared as a whole, including a query string. A version check recorded with
    // "?os=linux..." would not be counted under its bare path.
    size_t requestsFor(const std::string& method, const std::string& path) {
        size_t n = 0;
        for (const auto& r : fake.requests())
            if (r.method() == method && r.target() == path) ++n;
        return n;
    }
    // The rest is appended as it is, so it must bring its own slash: "/1.5" gives
    // data/Kavex/Updates/1.5.
    std::string updates(const std::string& rest = "") { return dir.file("data/Kavex/Updates") + rest; }
    // Each version has a folder of its own under Updates. The signature and the unfinished
    // download lie beside the installer, under its name plus ".sig" or ".partial".
    std::string installerPath() {
        return updates("/" + std::string(kNewVersion) + "/" + updatetest::installerName(kNewVersion));
    }
    // Runs an automatic check and waits for the run to end.
    void downloadAutomatically(ZMRUpdateController& c) {
        c.CheckForUpdate("1.0.0.0", "en", true);
        // The poll with a limit comes first, so a run that hangs fails here instead of holding up
        // the test in waitForRun().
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
    // Holds the addresses of delegate and analytics. It is declared after them and so destroyed
    // before them; TearDown() resets it even earlier, while the fake is still up.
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
    // Replaces the reported system version with one full of characters that need escaping. Left
    // raw, "&x=1" would become a query parameter of its own; escaped, it arrives as %26x%3D1.
    debugFile(R"({"OSVersion": "12 (b)&x=1"})");
    auto& c = make();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fake.clearRequests();
        fake.route("GET", updatetest::kVersionPath, k.answer);
        c.CheckForUpdate("1.0.0.0", "de-AT", false);
        auto requests = fake.requests();
        // One request means that neither release notes nor the installer were asked for after the
        // version answer. It can be checked right away because the version query is finished when
        // CheckForUpdate() returns.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target(), std::string(updatetest::kVersionPath) +
                                            "?os=linux&osVersion=12%20%28b%29%26x%3D1&zdaVersion=1.0.0.0&zdaLanguage=de");
    }
    // The recording is not cleared inside the loop, so this one check covers all the cases.
    EXPECT_TRUE(delegate.sent().empty());
    EXPECT_FALSE(std::filesystem::exists(updates("/" + std::string(kNewVersion))));
}

TEST_F(DesktopUpdate, ANewerVersionOffersTheDownloadWithItsReleaseNotes) {
    struct Case {
        const char* language;
        std::map<std::string, std::string> pages;
        // The expected notes: the page in the user's language, otherwise the English one,
        // otherwise an empty text. Missing notes do not hold back the offer.
        const char* body;
    } const cases[] = {
        {"de", {{"de", "<p>de</p>"}, {"en", "<p>en</p>"}}, "<p>de</p>"},
        {"de", {{"en", "<p>en</p>"}}, "<p>en</p>"},
        {"fr", {{"xx", "<p>xx</p>"}}, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.body);
        // An installer left in this folder would turn the offer AAU001 into the install prompt
        // AAU005.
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
        // Both answers carry the version as title and the notes as body. The context comes back
        // with the reply, and that is where OnDownloadResponse() gets the version from.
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
    // Cuts the line at its second bar. In "software_update|prompt|..." the first bar is at index
    // 15 and the second at 22, so the first 22 characters are compared.
    EXPECT_EQ(reports.front().substr(0, reports.front().find('|', reports.front().find('|') + 1)),
              "software_update|prompt");
    // Nothing of the installer was fetched before the user agreed.
    EXPECT_EQ(requestsFor("GET", "/PC/" + updatetest::installerName(kNewVersion)), 0u);
}

TEST_F(DesktopUpdate, AnAutomaticDownloadRunsToTheInstallPrompt) {
    release.installer = updatetest::fakeInstaller(dir.file("marker"), 200000);
    // The signature made in SetUp() does not match the new bytes, so it is made again.
    release.signature = publisher.sign(release.installer);
    updatetest::serveRelease(fake, release);
    kztest::HttpsFakeAnswer halves(200, release.installer);
    // The pause halfway leaves time for progress reports before the transfer ends. This route has
    // to be set after serveRelease(), whose plain answer for the same path it replaces.
    halves.pauseAfter = 100000;
    halves.pauseMs = 300;
    fake.route("GET", "/PC/" + updatetest::installerName(kNewVersion), halves);
    for (const char* old : {"/1.0.0.0", "/1.5", "/notes", "/3.0.0.0"}) {
        std::filesystem::create_directories(updates(old));
        kztest::writeFile(updates(old) + "/file.txt", "old");
    }
    auto& c = make();
    std::atomic<int64_t> seconds{0};
    // With 3 seconds between calls the two-second limit never holds an alert back, leaving the
    // percent rule as the only filter. The counter is atomic because the run reads the clock away
    // from the test thread, and it must outlive the run, which the next line waits for.
    c.setClock([&] { return seconds += 3; });  // every progress call is 3 s after the last
    downloadAutomatically(c);

    const auto got = codes();
    // Start, at least one progress alert, end and install prompt make four. The check also has to
    // stop the test before the index size() - 2 is used.
    ASSERT_GE(got.size(), 4u);
    EXPECT_EQ(got.front(), "AAU002");
    EXPECT_EQ(got[got.size() - 2], "AAU004");
    EXPECT_EQ(got.back(), "AAU005");
    // Start, progress and end share one id, so they are successive states of a single alert.
    const uint64_t downloadId = alertOf("AAU002").getId();
    // Starts below zero so that a first count of 0 still passes as an increase.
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
        // The total is 0 as long as the length of the transfer is not known yet.
        EXPECT_TRUE(total == "0" || total == std::to_string(release.installer.size())) << total;
        EXPECT_EQ(a.getAlertParameters().getParameter("version"), kNewVersion);
    }
    EXPECT_GE(progressAlerts, 1);
    ReleaseNotesContext context;
    // An automatic download shows no offer first, so the notes have to reach the install prompt by
    // themselves.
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
    // The callback is called directly on this thread, so a plain variable will do as the clock.
    int64_t now = 0;
    c.setClock([&] { return now; });
    struct Step {
        // At 0 s the first percent is held back because two seconds have not passed, and at 2 s
        // the second percent waits because an alert has just gone out. 25 of 1000 is still 2 whole
        // percent. The last step is sent although the percentage falls from 2 to 0: a change
        // counts, not a rise.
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
    // After an abort the callback returns 1 instead of 0, which is how it tells the transfer to
    // stop.
    EXPECT_EQ(c.DownloadProgressCallback(1000, 900, 0, 0, 0, 0), 1);
}

// Only the 1000-byte floor is checked; a size other than the one announced is
// accepted (the signature vouches for the bytes at install time).
TEST_F(DesktopUpdate, OnlyATooSmallInstallerOffersARetry) {
    struct Case {
        const char* name;
        size_t bytes;
        long long headBytes;  // -1: HEAD answers like GET
        std::vector<std::string> codes;
    } const cases[] = {
        {"999 bytes", 999, -1, {"AAU002", "AAU004", "AAU105"}},
        {"other size than announced", 4000, 5000, {"AAU002", "AAU004", "AAU005"}},
        {"1000 bytes", 1000, -1, {"AAU002", "AAU004", "AAU005"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::filesystem::remove_all(updates());
        delegate.clear();
        // Without this the HEAD answer of the second case would still be served in the third.
        fake.clearRoutes();
        release.installer = std::string(k.bytes, 'i');
        // The unsigned installer still gets as far as the install prompt, since the signature is
        // not judged until the user agrees to install.
        release.signature.clear();
        updatetest::serveRelease(fake, release);
        // Makes HEAD announce a length, here 5000, that differs from the 4000 bytes GET then
        // delivers.
        if (k.headBytes >= 0)
            fake.route("HEAD", "/PC/" + updatetest::installerName(kNewVersion),
                       kztest::HttpsFakeAnswer(200, std::string(static_cast<size_t>(k.headBytes), 'h')));
        auto& c = make();
        downloadAutomatically(c);
        EXPECT_EQ(codes(), k.codes);
        const bool retry = k.codes.back() == "AAU105";
        // A refused download keeps its ".partial" name; an accepted one is found under the final
        // name only. Exactly one of the two files exists afterwards.
        EXPECT_EQ(std::filesystem::exists(installerPath() + ".partial"), retry);
        EXPECT_EQ(std::filesystem::exists(installerPath()), !retry);
        if (retry) {
            const auto actions = alertOf("AAU105").getCta();
            ASSERT_EQ(actions.size(), 2u);
            EXPECT_EQ(actions[0].getMessage(), "Retry");
            // The retry action carries the bare version, unlike the download and install actions,
            // whose context also holds the release notes.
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
        // Ed25519 signatures are 64 bytes long. The garbage one has the right length and fails by
        // its content, while the short one is the valid signature without its last byte.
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
        // Works on a copy so that only the signature differs between cases and the fixture's
        // release stays as it was signed.
        Release r = release;
        r.signature = k.signature;
        updatetest::serveRelease(fake, r);
        auto& c = make();
        downloadAutomatically(c);
        // The files arrive whatever the signature is; the refusal comes only with the install
        // answer below.
        ASSERT_TRUE(std::filesystem::exists(installerPath()));
        const KXSerializableAlertData offer = alertOf("AAU005");
        c.OnInstallResponse("kavex/update/command/installzmr", replyTo(offer, 0));

        const auto sent = delegate.sent();
        ASSERT_FALSE(sent.empty());
        const auto closed = completions();
        // The prompt is closed exactly once, even when the installer is then refused.
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].getId(), offer.getId());
        EXPECT_EQ(closed[0].getAlertId(), "AAU005");
        const bool quitAsked = sent.back().type == kAppQuit;
        EXPECT_EQ(quitAsked, k.starts);
        if (k.starts) {
            // The installer runs on its own, so its marker can appear after the call has returned,
            // hence the poll. The valid case has to stay last: the marker is not removed between
            // cases, and the refused ones check that it is absent.
            EXPECT_TRUE(kztest::eventually([&] { return kztest::readFile(dir.file("marker")) == "installed\n"; }));
            struct stat st;
            ASSERT_EQ(stat(installerPath().c_str(), &st), 0);
            // The owner's execute bit is added only on the way to the start; the download leaves
            // the file at 0600.
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_EQ(sent[sent.size() - 2].type, kAlertComplete);  // closed before the start
        } else {
            // Both files are removed, otherwise the next check would find the refused installer
            // and offer it again without a download.
            EXPECT_FALSE(std::filesystem::exists(installerPath()));
            EXPECT_FALSE(std::filesystem::exists(installerPath() + ".sig"));
            EXPECT_FALSE(std::filesystem::exists(dir.file("marker")));
        }
    }
}

TEST_F(DesktopUpdate, AnInstallerAlreadyHereIsOfferedWithoutAskingTheServerForIt) {
    updatetest::serveRelease(fake, release);
    std::filesystem::create_directories(updates("/" + std::string(kNewVersion)));
    // Only the installer is written, without a ".sig". Its presence is enough for the prompt, and
    // even a check that is not automatic goes straight to AAU005.
    kztest::writeFile(installerPath(), release.installer);
    make().CheckForUpdate("1.0.0.0", "en", false);
    EXPECT_EQ(codes(), std::vector<std::string>{"AAU005"});
    EXPECT_EQ(requestsFor("HEAD", "/PC/" + updatetest::installerName(kNewVersion)), 0u);
    EXPECT_EQ(requestsFor("GET", "/PC/" + updatetest::installerName(kNewVersion)), 0u);
}

TEST_F(DesktopUpdate, AbortEndsTheDownloadWithoutARetryAndALaterDownloadRuns) {
    updatetest::serveRelease(fake, release);
    kztest::HttpsFakeAnswer slow(200, release.installer);
    // Stops the transfer after 100 bytes for long enough that the abort meets it while it is
    // running.
    slow.pauseAfter = 100;
    slow.pauseMs = 30000;
    fake.route("GET", "/PC/" + updatetest::installerName(kNewVersion), slow);
    auto& c = make();
    c.CheckForUpdate("1.0.0.0", "en", true);
    // Waiting for the GET makes sure that the installer transfer itself is aborted and not an
    // earlier step of the run.
    ASSERT_TRUE(kztest::eventually([&] { return requestsFor("GET", "/PC/" + updatetest::installerName(kNewVersion)) == 1; }));
    c.OnAbortResponse("kavex/update/command/abortzmrdownload", KXMsgAlertCTAWithAlertId());
    ASSERT_TRUE(kztest::eventually([&] { return !c.downloadRunActive(); }));
    // The end alert AAU004 comes, but neither AAU105 nor AAU005 follows: an abort is not treated
    // as a failed download.
    EXPECT_EQ(codes(), (std::vector<std::string>{"AAU002", "AAU004"}));
    EXPECT_TRUE(completions().empty());  // the abort answer closes nothing itself

    updatetest::serveRelease(fake, release);
    KXMsgAlertCTAWithAlertId yes;
    // No alert with id 42 was ever sent. The version comes from the context and the id is only
    // passed on to the completion record. Reaching AAU005 also shows that the earlier abort does
    // not stop a new run.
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

    // Each refusing topic must close its own kind of alert. The controller has sent none of them
    // here, so the code in the record follows from the answer alone.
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
        // The raw text is searched because a parsed record may not show whether a key was written
        // or merely has its default value.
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
    // Keeps the first run busy while the second answer arrives; otherwise it might be finished by
    // then and a second transfer would be legitimate.
    slow.pauseMs = 500;
    fake.route("GET", "/PC/" + updatetest::installerName(kNewVersion), slow);
    KXMsgAlertCTAWithAlertId yes;
    yes.setContext(ReleaseNotesContext(kNewVersion, "").serialize());
    c.OnDownloadResponse("kavex/update/command/downloadzmr", yes);
    c.OnDownloadResponse("kavex/update/command/downloadzmr", yes);
    c.waitForRun();
    EXPECT_EQ(requestsFor("GET", "/PC/" + updatetest::installerName(kNewVersion)), 1u);
}

std::vector<uint8_t> fromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    // Reads two digits per byte, so "c7176a" gives c7, 17, 6a. A last single digit is dropped, and
    // std::stoi throws if a pair does not start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Gives OpenSSL's own verdict as a yardstick beside usableInstallerKey() and verifyInstaller().
// Ed25519 takes no separate digest, so the digest argument is null and the data is passed in one
// call. A key that cannot be loaded counts as not accepted, and the free functions accept null.
bool opensslAccepts(const std::vector<uint8_t>& key, const std::string& signature, const std::string& data) {
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size());
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool ok = pkey && ctx && EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, pkey) == 1 &&
                    EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
    EVP_MD_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    return ok;
}

// The encodings a raw key can take besides a point of the prime-order group.
TEST(InstallerKey, OnlyAPointOfThePrimeOrderGroupIsUsable) {
    updatetest::Publisher publisher;
    ASSERT_TRUE(publisher.ok());
    std::vector<uint8_t> valid;
    ASSERT_TRUE(base64Decode(publisher.publicKeyBase64(), &valid));
    const std::string rfc8032 = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    struct Case {
        const char* name;
        // A raw key is the y coordinate, lowest byte first, with the sign of x in the top bit.
        // With p = 2^255 - 19, whose lowest byte is ed, the value starting with ec is p - 1 and
        // the one starting with ee is p + 1.
        std::vector<uint8_t> key;
        bool usable;
    } const cases[] = {
        {"openssl's key", valid, true},
        {"RFC 8032 key", fromHex(rfc8032), true},
        {"none", {}, false},
        {"31 bytes", std::vector<uint8_t>(valid.begin(), valid.end() - 1), false},
        {"all zero (order 4)", std::vector<uint8_t>(32, 0), false},
        {"identity", fromHex("0100000000000000000000000000000000000000000000000000000000000000"), false},
        {"order 2", fromHex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"), false},
        {"order 8", fromHex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a"), false},
        {"the RFC 8032 key plus a point of order 8",
         fromHex("9158312a9a8d6e3b34c891d6d61444f8b8211c5117ebad15bdb0bd68b07e0245"), false},
        {"y = p + 1, the identity unreduced", fromHex("eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
         false},
        {"x = 0 with the sign bit", fromHex("0100000000000000000000000000000000000000000000000000000000000080"), false},
        {"y = 2, not on the curve", fromHex("0200000000000000000000000000000000000000000000000000000000000000"), false},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(usableInstallerKey(c.key, &why), c.usable) << c.name;
        // A reason must be given exactly when the key is refused; for a usable key it stays empty.
        EXPECT_EQ(why.empty(), c.usable) << c.name << ": " << why;
    }
}

// A key of small order lets one fixed signature (R the identity, S = 0) verify
// every file whose challenge is a multiple of the key's order; such a file
// passes OpenSSL's check and is refused by ours.
TEST(InstallerKey, ASmallOrderKeyVouchesForNothing) {
    updatetest::Publisher publisher, stranger;
    ASSERT_TRUE(publisher.ok() && stranger.ok());
    std::vector<uint8_t> valid;
    ASSERT_TRUE(base64Decode(publisher.publicKeyBase64(), &valid));
    // R is the first 32 bytes, 01 followed by zeros, and S the other 32. The explicit counts are
    // needed because the string is mostly zero bytes.
    const std::string forged = std::string("\x01", 1) + std::string(63, '\0');
    kztest::TempDir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0700), 0);
    // Looks for a file that the fixed signature fits by changing a trailing "# i" line, which
    // gives a new challenge each time. With a key of order 8 about one try in eight fits, so 400
    // tries practically always find one. An empty result is caught by the ASSERT in the loop
    // below.
    auto forgedFile = [&](const std::vector<uint8_t>& key) {
        for (int i = 0; i < 400; ++i) {
            const std::string bytes = updatetest::fakeInstaller(dir.file("marker")) + "# " + std::to_string(i) + "\n";
            if (opensslAccepts(key, forged, bytes)) return bytes;
        }
        return std::string();
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> key;
        std::string installer, signature;
        bool ok;
    };
    const std::vector<uint8_t> order8 = fromHex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
    const std::string signedInstaller = updatetest::fakeInstaller(dir.file("marker"));
    const Case cases[] = {
        {"the zero key", std::vector<uint8_t>(32, 0), forgedFile(std::vector<uint8_t>(32, 0)), forged, false},
        {"a key of order 8", order8, forgedFile(order8), forged, false},
        {"a valid key, another's signature", valid, signedInstaller, stranger.sign(signedInstaller), false},
        {"a valid key, its signature", valid, signedInstaller, publisher.sign(signedInstaller), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.installer.empty()) << "no file the fixed signature verifies";
        ASSERT_TRUE(kztest::writeFile(dir.file("setup.run"), c.installer));
        ASSERT_TRUE(kztest::writeFile(dir.file("setup.run.sig"), c.signature));
        // The last two cases take the same path with an ordinary key, so the refusals of the first
        // two are not due to how the files are laid out.
        const InstallerCheck check = verifyInstaller(dir.path(), "setup.run", dir.file("setup.run.sig"), c.key);
        EXPECT_EQ(check.ok, c.ok) << check.reason;
    }
}

TEST_F(DesktopUpdate, WithoutAUsableKeyNothingIsOfferedAndTheCheckSaysWhy) {
    updatetest::serveRelease(fake, release);
    // Has to exist before load() runs, as the refusal is logged there.
    LogCapture log;
    // The shipped placeholder: 32 zero bytes.
    ASSERT_TRUE(kztest::writeFile(dir.file("update.json"),
                                  updatetest::configText(fake, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=")));
    UpdateServiceConfig loaded;
    ASSERT_TRUE(UpdateServiceConfig::load(dir.file("update.json"), &loaded));
    // Loading still succeeds; a refused key is left empty instead of making the whole
    // configuration fail.
    EXPECT_TRUE(loaded.installerPublicKey.empty());
    EXPECT_TRUE(log.contains("\"installer_public_key\" is refused: the publisher key is all zero"));
    // Puts the zero key into config directly, past the loader, so that the controller's own check
    // is tested too.
    config.installerPublicKey.assign(32, 0);
    auto& c = make();
    c.CheckForUpdate("1.0.0.0", "en", true);
    c.CheckForUpdate("1.0.0.0", "en", false);
    c.waitForRun();
    EXPECT_TRUE(delegate.sent().empty());
    // Not even the version is asked for: the key is checked before any request, in automatic and
    // other checks alike.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_FALSE(std::filesystem::exists(updates()));
    EXPECT_TRUE(log.contains("no desktop update is offered: the publisher key is all zero")) << log.messages().size();
}

TEST(LanguageCode, OnlyTwoAsciiLettersPass) {
    struct Case {
        const char* in;
        const char* out;
    } const cases[] = {{"pt-BR", "pt"}, {"fr_FR", "fr"}, {"DE", "DE"}, {"x", "en"},
                       {"../", "en"},   {"", "en"},      {"1a", "en"}, {"\xc3\xa9t", "en"}};
    // The first two characters are kept as they are, so "DE" is not lowered. Too short an input, a
    // digit, a dot or a byte outside ASCII in those two places gives "en"; "../" therefore never
    // gets into a request.
    for (const Case& c : cases) EXPECT_EQ(languageCodeOf(c.in), c.out) << c.in;
}

}  // namespace
