/*
 * Checks QtIdentityMsgBusProxy from both ends: what its calls publish on the
 * kavex/identity/command topics, and what it does with the status records that come back. Requests
 * are read off a Mosquitto broker by an observer, while most statuses are handed straight to
 * onAuthenticationStatus or onCreateUserStatus, so their signals and analytics reports can be read
 * right after the call. The state that links the steps is the pending sign-in: Login sets it, a
 * final status or a failed publish clears it, and it decides whether an outcome is reported to
 * analytics. Tests therefore empty the signal log and the analytics recorder between steps.
 */
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <functional>

#include "plugin/qt_identity_proxy.h"
#include "plugin_test_support.h"
#include "sdk-core/platform/bus_token.h"
#include "testsupport/mqtt_observer.h"
#include "wait.h"

using namespace KXMessageBus::Authentication;

namespace {

// Text that does not parse leaves the document null and raises nothing, which is why the request
// test checks IsObject before it looks up members.
rapidjson::Document parse(const std::string& bytes) {
    rapidjson::Document d;
    d.Parse(bytes.c_str());  // stops at the payload's NUL
    return d;
}

// The value must be a JSON object, since HasMember may not be called on other kinds. The marker
// stands for a missing key and for one that is not a string, so both fail a comparison with real
// text, and a row without an id can expect the marker itself.
std::string str(const rapidjson::Value& v, const char* key) {
    return v.HasMember(key) && v[key].IsString() ? v[key].GetString() : "<absent>";
}

// Signals caught on the emitting thread.
struct SignalLog {
    std::mutex m;
    std::vector<std::pair<std::string, std::string>> seen;
    void watch(QtIdentityMsgBusProxy* p) {
        // Builds one recorder per signal: the outer lambda binds the name and the inner one stores
        // it with the JSON, so the four callbacks land in a single list in the order they were
        // emitted.
        auto rec = [this](const char* name) {
            return [this, name](QString json) {
                std::lock_guard<std::mutex> lock(m);
                seen.emplace_back(name, json.toStdString());
            };
        };
        QObject::connect(p, &QtIdentityMsgBusProxy::LoginCallback, rec("login"));
        QObject::connect(p, &QtIdentityMsgBusProxy::LogoutCallback, rec("logout"));
        QObject::connect(p, &QtIdentityMsgBusProxy::CreateUserCallback, rec("createUser"));
        QObject::connect(p, &QtIdentityMsgBusProxy::SocialLinkCallback, rec("socialLink"));
    }
    // Copies and clears under one lock, so a signal that arrives meanwhile is either in this
    // result or kept for the next call.
    std::vector<std::pair<std::string, std::string>> take() {
        std::lock_guard<std::mutex> lock(m);
        auto out = seen;
        seen.clear();
        return out;
    }
};

KXMsgAuthenticationResp status(int lastAction, bool loggedIn, int code) {
    KXMsgAuthenticationResp s;
    s.setLastAction(lastAction);
    s.setLoggedIn(loggedIn);
    KXMessageBus::KXMsgReturnCode rc;
    rc.setCode(code);
    s.setReturnCode(rc);
    return s;
}

class IdentityBus : public ::testing::Test {
protected:
    void SetUp() override {
        plugintest::app();
        h = std::make_unique<plugintest::BusHandle>(broker.port(), "login");
        // The proxy gets plain pointers to the bus and the recorder. The recorder is a member
        // declared before the proxy and so outlives it; the bus is kept alive by the order in
        // TearDown.
        twin = std::make_unique<QtIdentityMsgBusProxy>(nullptr, h->bus.get(), &analytics);
        sigs.watch(twin.get());
        ASSERT_EQ(0, h->bus->connect());
    }
    void TearDown() override {
        twin.reset();
        h.reset();
    }
    kztest::MosquittoBroker broker;
    plugintest::RecordingAnalytics analytics;
    std::unique_ptr<plugintest::BusHandle> h;
    std::unique_ptr<QtIdentityMsgBusProxy> twin;
    SignalLog sigs;
};

}  // namespace

TEST_F(IdentityBus, RequestsGoOutOnTheirTopicsWithSecretsProtected) {
    kztest::MqttObserver obs(broker.port(), {"kavex/identity/command/#"});
    ASSERT_TRUE(obs.ok());
    IdentityMsgBusProxy* p = twin->identityProxy();
    KXSerializableExternCredentials creds;
    creds.setServiceName("youtube");
    creds.setAccessToken("at");
    struct Row {
        std::function<int()> call;
        const char* topic;
        const char* id;  // "" = no id
        std::vector<std::pair<const char*, std::string>> clear;
        std::vector<std::pair<const char*, std::string>> secret;
        int ok;
    } rows[] = {
        {[&] { return p->login("ann@example.com", "pw-1"); }, "kavex/identity/command/login", "IdentityProxy", {},
         {{"Username", "ann@example.com"}, {"Password", "pw-1"}}, 0},
        {[&] { return p->loginViaSocial("google", "tok", "3600"); }, "kavex/identity/command/login", "IdentityProxy",
         {}, {{"Provider", "google"}, {"Token", "tok"}, {"Expire", "3600"}}, 0},
        {[&] { return p->refreshToken("rt"); }, "kavex/identity/command/refreshToken", "IdentityProxy",
         {{"RefreshToken", "rt"}}, {}, 0},
        {[&] { return p->logout(); }, "kavex/identity/command/logout", "IdentityProxy", {}, {}, 0},
        {[&] { return p->createUser("Ann", "Lee", "ann@example.com", "pw-2", true, "DE", "de", false); },
         "kavex/identity/command/createUser", "IdentityProxy", {{"country", "DE"}, {"language", "de"}},
         {{"first_name", "Ann"}, {"last_name", "Lee"}, {"username", "ann@example.com"}, {"password", "pw-2"}}, 0},
        {[&] { return p->createUserViaSocial("A", "L", "u@x", "pw", "facebook", "tk", "99", false, "US", "en", true); },
         "kavex/identity/command/createUser", "IdentityProxy", {{"country", "US"}},
         {{"provider", "facebook"}, {"token", "tk"}, {"expire", "99"}}, 0},
        {[&] { return p->setExternalCredentials(creds); }, "kavex/identity/command/setExternalCredentials", "", {}, {},
         0},
        {[&] { return p->clearExternalCredentials("youtube"); }, "kavex/identity/command/clearExternalCredentials", "",
         {{"ServiceName", "youtube"}}, {}, 0},
        {[&] { return p->updateAnalyticsOpt(true); }, "kavex/identity/command/analyticsOpt", "", {}, {}, 0},
    };
    for (const Row& r : rows) {
        // Login and createUser each have two rows on the same topic. Without clearing,
        // waitForTopic could be satisfied by the message of the row before.
        obs.clear();
        ASSERT_EQ(r.ok, r.call()) << r.topic;
        kztest::ObservedMessage m;
        ASSERT_TRUE(obs.waitForTopic(r.topic, &m)) << r.topic;
        rapidjson::Document d = parse(m.bytes);
        ASSERT_TRUE(d.IsObject()) << m.bytes;
        EXPECT_EQ("login", str(d, "sender"));
        EXPECT_EQ(*r.id ? r.id : "<absent>", str(d, "id")) << r.topic;
        for (const auto& kv : r.clear)
            EXPECT_EQ(kv.second, str(d, kv.first)) << kv.first;
        // Two checks are needed for a protected field: the text on the wire must differ from the
        // value, and decryptBusToken must turn it back into exactly that value. The first alone
        // would also pass for damaged or missing data.
        for (const auto& kv : r.secret) {
            const std::string wire = str(d, kv.first);
            EXPECT_NE(kv.second, wire) << kv.first << " travels in clear";
            EXPECT_EQ(kv.second, decryptBusToken(wire)) << kv.first;
        }
    }
    // The table looks at top-level members, but the credentials sit one level deeper under
    // externalCredentials, so the request is sent once more and the nested object is read.
    rapidjson::Document ext;
    obs.clear();
    p->setExternalCredentials(creds);
    kztest::ObservedMessage m;
    ASSERT_TRUE(obs.waitForTopic("kavex/identity/command/setExternalCredentials", &m));
    ext = parse(m.bytes);
    EXPECT_EQ("youtube", str(ext["externalCredentials"], "serviceName"));
    EXPECT_EQ("at", str(ext["externalCredentials"], "access_token"));
}

// Feeds one status per row and checks three results: the signal to the page, the analytics report,
// and that no sign-in is left pending. Action 4 sends no signal. Action 1 sends login when the
// user is logged in or the code is not 0, so logged out with code 0 is silent yet still reported.
// Action 2 sends logout for code 0 but not for -21. A report needs a pending sign-in: the row with
// action 1 and code -3 has none and stays unreported.
TEST_F(IdentityBus, AuthenticationStatusTable) {
    struct Row {
        int lastAction;
        bool loggedIn, pending;
        int code;
        const char* signal;  // "" = none
        const char* report;  // "" = none
    } rows[] = {
        {4, true, true, 0, "", "sign_in_finish|sid1|account_type=kavex"},
        {4, false, true, -17, "", "sign_in_error|sid1|error_text=-17,account_type=kavex"},
        {4, true, false, 0, "", ""},
        {4, false, false, -5, "", ""},
        {1, true, true, 0, "login", "sign_in_finish|sid1|account_type=kavex"},
        {1, true, false, -3, "login", ""},
        {1, false, true, -40, "login", "sign_in_error|sid1|error_text=-40,account_type=kavex"},
        {1, false, true, 0, "", "sign_in_error|sid1|error_text=0,account_type=kavex"},
        {2, false, false, 0, "logout", ""},
        {2, false, false, -21, "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.lastAction << " L=" << r.loggedIn << " P=" << r.pending << " C=" << r.code);
        plugintest::RecordingAnalytics rowAnalytics;
        twin = std::make_unique<QtIdentityMsgBusProxy>(nullptr, h->bus.get(), &rowAnalytics);
        sigs.watch(twin.get());
        // A sign-in becomes pending through a real Login call, which also records a sign_in_start
        // report. The take() below drops that report, so what is left belongs to the status.
        if (r.pending) {
            ASSERT_EQ(0, twin->Login("u@x", "pw"));
        }
        rowAnalytics.take();
        // Called on the test's own thread, and the recorder runs on the emitting thread, so the
        // signal is already in the log when the call returns. No waiting is needed.
        twin->onAuthenticationStatus(status(r.lastAction, r.loggedIn, r.code));
        auto seen = sigs.take();
        if (*r.signal) {
            ASSERT_EQ(1u, seen.size());
            EXPECT_EQ(r.signal, seen[0].first);
            rapidjson::Document d = parse(seen[0].second);
            // The error_code member is tied to the code alone: action 1, logged in, with code -3
            // carries it, while the same action with code 0 does not.
            EXPECT_EQ(r.code != 0, d.HasMember("error_code"));
        } else {
            EXPECT_TRUE(seen.empty());
        }
        auto reports = rowAnalytics.take();
        if (*r.report) {
            ASSERT_EQ(1u, reports.size());
            EXPECT_EQ(std::string("cloud_services|") + r.report, reports[0]);
        } else {
            EXPECT_TRUE(reports.empty());
        }
        EXPECT_FALSE(twin->signInPending());
        // The proxy holds a pointer to rowAnalytics, which dies at the end of this pass, so the
        // proxy has to be destroyed first.
        twin.reset();
    }
}

TEST(IdentityTexts, LoginAndCreateUserErrorTexts) {
    struct Row {
        int code;
        bool internet;
        const char* text;
    };
    // The internet flag matters for some codes only. For -38 it chooses between the network text
    // and the unverified account text, while -17 keeps its own text offline and -21 gives the
    // network text even with internet.
    const Row login[] = {
        {-17, false, "Either username or password are incorrect."},
        {-21, true, "Network is disconnected."},
        {-38, false, "Network is disconnected."},
        {-38, true, "Account has not been verified. Please verify your account."},
        {-39, true, "Account has been suspended."},
        {-40, true, "Invalid email or password."},
        {-51, true, "This account is locked."},
        {-99, true, ""},
        {0, false, ""},  // a success is not a network failure
    };
    for (const Row& r : login)
        EXPECT_EQ(r.text, QtIdentityMsgBusProxy::loginErrorText(r.code, r.internet)) << r.code;
    // The last argument is the fallback: -7 with internet shows the debug text, and without
    // internet the network text. Code -53 has a text of its own, which wins even offline.
    const Row create[] = {
        {-53, false, "Password needs to be at least 8 characters long."},
        {-21, true, "Network is disconnected."},
        {-7, true, "dbg"},
        {-7, false, "Network is disconnected."},
        {0, true, "dbg"},
        {0, false, "dbg"},  // a success is not a network failure either
    };
    for (const Row& r : create)
        EXPECT_EQ(r.text, QtIdentityMsgBusProxy::createUserErrorText(r.code, r.internet, "dbg")) << r.code;
}

TEST(IdentityTexts, CountryAndLanguageFromTheLocale) {
    EXPECT_EQ("US", QtIdentityMsgBusProxy::countryFromLocaleName("en_US"));
    EXPECT_EQ("", QtIdentityMsgBusProxy::countryFromLocaleName("C"));
    EXPECT_EQ("", QtIdentityMsgBusProxy::countryFromLocaleName("de"));
    // The first UI language counts, cut at the hyphen: pt-BR gives pt, and the en behind it is
    // ignored. The country is the part after the underscore, so en_US gives US while a bare de has
    // none.
    EXPECT_EQ("pt", QtIdentityMsgBusProxy::languageFromUiLanguages({"pt-BR", "en"}));
    EXPECT_EQ("", QtIdentityMsgBusProxy::languageFromUiLanguages({}));
}

TEST_F(IdentityBus, ProtectedAccountFieldsArriveInClearAndPreInitStatusIsIgnored) {
    KXMsgAuthenticationResp s = status(1, true, 0);
    s.setEmail("ann@example.com");
    s.setFirstName("Ann");
    s.setLastName("Lee");
    s.setNickName("annie");
    s.setAvatarUrl("https://x/a.png");
    s.setAnalyticsOpt(1);
    ASSERT_TRUE(protectFields(s));
    // The account type is encrypted by hand, after protectFields has dealt with the other fields.
    // The ASSERT_NE below makes sure that the email really is unreadable at this point; otherwise
    // the clear text in the signal would prove nothing.
    s.setAccountType(encryptBusToken("facebook"));
    ASSERT_NE("ann@example.com", s.getEmail());
    twin->Login("ann@example.com", "pw");
    analytics.take();
    twin->onAuthenticationStatus(s);
    auto seen = sigs.take();
    ASSERT_EQ(1u, seen.size());
    // Compared as text, so the order of the members, and the boolean true made from the analytics
    // option 1, are part of the expected result.
    EXPECT_EQ(
        "{\"email\":\"ann@example.com\",\"first_name\":\"Ann\",\"last_name\":\"Lee\",\"nick_name\":\"annie\","
        "\"logged_in\":true,\"analytics_opt\":true,\"avatar_photo_url\":\"https://x/a.png\",\"login_errors\":\"\"}",
        seen[0].second);
    EXPECT_EQ(std::vector<std::string>{"cloud_services|sign_in_finish|sid1|account_type=facebook"}, analytics.take());

    twin->Login("ann@example.com", "pw");
    // A status with this id that is not logged in is neither an answer nor a failure: no signal
    // goes out and the sign-in stays pending. The same record with logged in set is handled like
    // any other and gives one signal.
    KXMsgAuthenticationResp pre = status(0, false, 0);
    pre.setId("IdentityPreInitCredentials");
    twin->onAuthenticationStatus(pre);
    EXPECT_TRUE(sigs.take().empty());
    EXPECT_TRUE(twin->signInPending());
    pre.setLoggedIn(true);
    twin->onAuthenticationStatus(pre);
    EXPECT_EQ(1u, sigs.take().size());
}

TEST_F(IdentityBus, SignUpSignsTheNewUserInOnceThenForgetsThePassword) {
    kztest::MqttObserver obs(broker.port(), {"kavex/identity/command/#"});
    ASSERT_EQ(0, twin->CreateUser("Ann", "Lee", "ann@example.com", "secret-pw", false, true));
    ASSERT_TRUE(obs.waitForTopic("kavex/identity/command/createUser"));
    obs.clear();
    KXMsgCreateUserStatus ok;
    ok.setAccountType("kavex");
    ok.setUsername("ann@example.com");
    // A successful sign-up makes the proxy sign the new user in by itself, with the password it
    // kept from CreateUser. The observer was cleared before, so the login message found below
    // comes from this status.
    twin->onCreateUserStatus(ok);
    auto seen = sigs.take();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("createUser", seen[0].first);
    EXPECT_EQ(
        "{\"CreateUserSuccess\":true,\"FirstName\":\"\",\"LastName\":\"\",\"UserName\":\"ann@example.com\","
        "\"NewsLetterSignup\":false,\"create_user_errors\":\"\"}",
        seen[0].second);
    kztest::ObservedMessage login;
    ASSERT_TRUE(obs.waitForTopic("kavex/identity/command/login", &login));
    rapidjson::Document d = parse(login.bytes);
    EXPECT_EQ("secret-pw", decryptBusToken(str(d, "Password")));
    EXPECT_TRUE(twin->signInPending());

    // A repeated success status finds no password to sign in with.
    obs.clear();
    analytics.take();
    twin->onCreateUserStatus(ok);
    // The page still hears of the repeated status; what must not come again is the sign_in_start
    // report, which would show a second automatic sign-in.
    EXPECT_EQ(1u, sigs.take().size());
    for (const auto& line : analytics.take())
        EXPECT_EQ(std::string::npos, line.find("sign_in_start")) << line;
}

TEST_F(IdentityBus, ShortPendingNameMeansNoAutomaticSignInAndFailuresOfOtherAccountsAreNotReported) {
    KXMsgCreateUserStatus ok;
    ok.setAccountType("kavex");
    // One character is short however many bytes it takes.
    for (const QString& name : {QString("a"), QString::fromUtf8("\xC3\xA9")}) {
        // The second name is the letter U+00E9, two bytes in UTF-8 but one QChar. A length taken
        // in bytes would give 2 and let it pass as a longer name than the plain a. For both, the
        // sign-up succeeds but no sign-in follows.
        ASSERT_EQ(0, twin->CreateUser("A", "B", name, "secret-pw", false, false));
        analytics.take();
        twin->onCreateUserStatus(ok);
        EXPECT_EQ(1u, sigs.take().size());
        EXPECT_TRUE(analytics.take().empty()) << name.toStdString();
        EXPECT_FALSE(twin->signInPending()) << name.toStdString();
    }

    KXMsgCreateUserStatus failed;
    KXMessageBus::KXMsgReturnCode rc;
    rc.setCode(-19);
    failed.setReturnCode(rc);
    failed.setAccountType("google");
    // The failure reaches the page as a signal, but with account type google it leaves no
    // analytics report.
    twin->onCreateUserStatus(failed);
    EXPECT_EQ(1u, sigs.take().size());
    EXPECT_TRUE(analytics.take().empty());
}

TEST_F(IdentityBus, AFailedSignInPublishReportsAndClearsThePendingSignIn) {
    // With the bus down the publish fails, and Login returns 1 at once. The same 1 appears as
    // error_text in the second report, after the sign_in_start that Login had already recorded,
    // and nothing stays pending to wait for an answer that cannot come.
    h->bus->disconnect();
    EXPECT_EQ(1, twin->Login("u@x", "pw"));
    EXPECT_FALSE(twin->signInPending());
    auto reports = analytics.take();
    ASSERT_EQ(2u, reports.size());
    EXPECT_EQ("cloud_services|sign_in_start|sid1|action_origin_id=log_in_button_click,account_type=kavex", reports[0]);
    EXPECT_EQ("cloud_services|sign_in_error|sid1|error_text=1,account_type=kavex", reports[1]);
}
