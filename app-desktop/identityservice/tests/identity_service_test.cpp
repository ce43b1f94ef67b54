// KavexIDService as a whole: started the way the launcher starts it (launch
// channel, bus credentials in its environment), on a password-protected
// broker, with the HTTPS fake as the cloud. Requests go out as the other
// programs send them; the states are read back through unprotectFields.
//
// "Nothing is published" is shown with a fence: requests are handled in
// order, so when the answer to a later request is the first thing that
// arrives, the earlier ones produced nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app-desktop/identityservice/identity_storage.h"
#include "identity_keyring_support.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/platform/bus_token.h"
#include "sdk-core/service/launch_channel.h"
#include "testsupport/mqtt_observer.h"

// Handed to posix_spawn, so the service inherits whatever the test has set with setenv up to then.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace KXMessageBus::Authentication;
using idtest::json;

const char* kBusUser = "kavex-run";
const char* kBusPassword = "per-run-bus-secret";
const char* kStateTopic = "kavex/identity/status/authentication";
const char* kStoredTopic = "kavex/identity/status/isCredentialsStored";
// Not JSON and matched byte for byte, so a probe cannot be mistaken for a message of the service.
const char* kProbe = "probe";

// A state as every reader sees it: protected texts deciphered.
struct State {
    KXMsgAuthenticationResp message;
    // The JSON as it arrived, protected fields still enciphered, for checks on the exact text and
    // not on the parsed message.
    std::string text;
    int action() const { return message.getLastAction(); }
    std::string id() const { return message.getId(); }
    int code() const { return message.getReturnCode().getCode(); }
};

// Cuts the payload at its first null byte before parsing; without one, find gives npos and the
// whole text is used. A payload that does not parse or decipher fails the test, but the state is
// still returned.
State readState(const std::string& bytes) {
    State s;
    s.text = bytes.substr(0, bytes.find('\0'));
    EXPECT_TRUE(s.message.deserialize(s.text)) << s.text;
    EXPECT_TRUE(unprotectFields(s.message)) << s.text;
    return s;
}

// SetUp brings up the broker, the cloud fake, the environment and an observer, but not the
// service: each test first arranges routes and keyring entries and then calls startService. From
// then on a test takes a mark, sends a request and waits for the state it causes.
class IdentityService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        if (!kztest::HttpsFake::available())
            GTEST_SKIP() << "python3 or openssl missing";
        fake = std::make_unique<kztest::HttpsFake>();
        ASSERT_TRUE(fake->running()) << fake->error();
        useEnvironment(idtest::Environment::WithKeyring);
        if (!env->keyringUp())
            GTEST_SKIP() << "no gnome-keyring";
        // Set before startService, since the child gets a copy of the environment at the moment it
        // is spawned.
        setenv("KAVEX_BUS_USER", kBusUser, 1);
        setenv("KAVEX_BUS_PASSWORD", kBusPassword, 1);
        unsetenv("KXPROCESS_LAUNCH_MECHANISM");
        // The key is made here first, so both sides share it.
        std::string probe;
        ASSERT_TRUE(encryptBusToken("probe", &probe));
        // Subscribed before the service exists, so its very first publications are recorded and
        // index 0 means the start of the run.
        observer = std::make_unique<kztest::MqttObserver>(m_broker.port(), std::vector<std::string>{"kavex/#"},
                                                          kBusUser, kBusPassword);
        ASSERT_TRUE(observer->ok());
        // The default cloud answers. A test changes single routes afterwards, and calling this
        // again brings the successful sign-in back.
        idtest::scriptSignIn(*fake);
    }
    void TearDown() override {
        // Still -1 when the test was skipped or ended before the spawn; there is then no process
        // to stop.
        if (m_pid > 0) {
            m_launcher.SignalStop();
            int32_t reply = -1;
            m_launcher.GetClientResponse(&reply, 10000);
            // The child is reaped here, and it must have exited by itself with status 0: a crash
            // or a kill by signal fails the test even if its own checks passed.
            const int status = kztest::waitChild(m_pid);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        observer.reset();
        env.reset();
    }

    void useEnvironment(idtest::Environment::Keyring keyring) {
        // Emptied first so that the old environment is gone before the new one is built; the
        // assignment alone would construct the new one while the old still stood.
        env.reset();
        env = std::make_unique<idtest::KeyringEnvironment>(*fake, keyring);
        // Every level is logged, the SDK's JSON included, so the log check sees all of it.
        fs::create_directories(env->debugFolder());
        kztest::writeFile(env->debugFolder() + "/com.kavex.logging.json", "{}");
    }
    // The pipe must exist before the spawn because the child reports through it. The method
    // returns once the launch code has arrived; a failed assertion leaves only this method, and
    // the test goes on to fail at its first wait.
    void startService() {
        ASSERT_EQ(0, m_launcher.CreatePipe("KavexIDService"));
        const std::string port = std::to_string(m_broker.port());
        std::vector<char*> argv = {const_cast<char*>(IDENTITY_SERVICE_PROGRAM), const_cast<char*>(port.c_str()),
                                   const_cast<char*>("KXProcessLaunchMechanismForkExecNamedPipe"), nullptr};
        ASSERT_EQ(0, posix_spawn(&m_pid, IDENTITY_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ));
        // The process id is known only after the spawn, and it is set before the first answer is
        // read from the pipe.
        m_launcher.setExpectedPeer(m_pid);
        int32_t code = 0;
        ASSERT_EQ(0, m_launcher.GetClientResponse(&code, 10000));
        ASSERT_EQ(kx::kLaunchCode, code);
    }

    // Take it before sending. With 7 messages seen it returns 7, and a search from 7 begins at the
    // eighth, so older states cannot satisfy a later wait.
    size_t mark() { return observer->messages().size(); }
    // The messages on a topic since the mark.
    std::vector<kztest::ObservedMessage> on(const std::string& topic, size_t from) {
        std::vector<kztest::ObservedMessage> out;
        const auto all = observer->messages();
        for (size_t i = from; i < all.size(); ++i)
            if (all[i].topic == topic)
                out.push_back(all[i]);
        return out;
    }
    // The first state since the mark that pred accepts.
    State waitState(size_t from, const std::function<bool(const State&)>& pred) {
        // The condition goes through the list from the mark again on each call until one state
        // fits, and gives up after 20 seconds. It then records a failure and returns an empty
        // State, so the checks that follow fail too.
        State found;
        bool seen = false;
        observer->waitFor(
            [&](const std::vector<kztest::ObservedMessage>& all) {
                for (size_t i = from; i < all.size() && !seen; ++i) {
                    // Skipped before readState, which would count a message of another kind as a
                    // failure.
                    if (all[i].topic != kStateTopic)
                        continue;
                    State s = readState(all[i].bytes);
                    if (pred(s)) {
                        found = s;
                        seen = true;
                    }
                }
                return seen;
            },
            20000);
        EXPECT_TRUE(seen) << "no such state";
        return found;
    }
    // Action and id must both fit, so the answer to another request of the same kind is not taken
    // for this one.
    State waitAction(size_t from, int action, const std::string& id) {
        return waitState(from, [&](const State& s) { return s.action() == action && s.id() == id; });
    }

    // The topic comes from the message type. The id set here is what the service puts into its
    // answer, which is how waitAction finds it.
    void send(KXMessageBus::KXMsgBase& message, const std::string& id) {
        message.setId(id);
        ASSERT_TRUE(observer->publish(message.getDefaultTopic(), message.serialize()));
    }
    void login(const std::string& id, const std::string& user, const std::string& password) {
        KXMsgAuthentication request;
        request.setUsername(user);
        request.setPassword(password);
        ASSERT_TRUE(protectFields(request));
        // Read after protectFields, so the list holds the enciphered names as they went over the
        // bus; the log check later searches for exactly these.
        protectedNames.push_back(request.getUsername());
        send(request, id);
    }
    // The user names as the sign-in requests carried them: undone with the installation's key, never logged.
    std::vector<std::string> protectedNames;
    // Sent with an empty id, so tests recognise the answer by its action, 4, and not by an id.
    void setExternal(const std::string& service, const std::string& token) {
        KXMessageBus::Authentication::SetExternalCredentials::KXMsgSetExternalCredentials request;
        KXSerializableExternCredentials c;
        c.setServiceName(service);
        c.setAccessToken(token);
        request.setExternalCredentials(c);
        send(request, "");
    }
    // Sends the fence and returns what the service published since from, up to
    // the fence's answer (left out); the test's own requests are not counted.
    std::vector<kztest::ObservedMessage> fence(size_t from) {
        setExternal("fence", "fence-token");
        // Takes the first state with action 4 since from, so from must lie after any earlier
        // answer to setExternal; otherwise the fence would close too soon.
        waitState(from, [](const State& s) { return s.action() == 4; });
        std::vector<kztest::ObservedMessage> out;
        const auto all = observer->messages();
        // Walks up to the first action 4 state. If a sign-in state came before it the result holds
        // that state; if the fence's answer comes first the result is empty.
        for (size_t i = from; i < all.size(); ++i) {
            if (all[i].topic == kStateTopic && readState(all[i].bytes).action() == 4)
                break;
            // retainedOn's probes can reach this observer late; they are the test's own.
            if (all[i].bytes == kProbe)
                continue;
            // rfind with position 0 is a prefix test. Commands are left out, since the test
            // publishes those itself, except for alert requests, which come from the service.
            if (all[i].topic.rfind("kavex/identity/status/", 0) == 0 || all[i].topic.rfind("kavex/alert/", 0) == 0)
                out.push_back(all[i]);
        }
        return out;
    }
    // What a new subscriber finds retained on the topic: a probe published
    // after its subscription arrives after any retained message.
    std::string retainedOn(const std::string& topic) {
        kztest::MqttObserver fresh(m_broker.port(), {topic}, kBusUser, kBusPassword);
        EXPECT_TRUE(fresh.ok());
        EXPECT_TRUE(fresh.publish(topic, kProbe));
        const auto got = fresh.waitFor(
            [](const std::vector<kztest::ObservedMessage>& all) {
                for (const auto& m : all)
                    if (m.bytes == kProbe)
                        return true;
                return false;
            },
            10000);
        // If the probe came first nothing was retained and the answer is empty; otherwise the
        // first message is the retained one. Nothing at all within the wait also gives an empty
        // text.
        return got.empty() || got[0].bytes == kProbe ? std::string() : got[0].bytes;
    }
    // mosquitto_sub's view of a retained message: "<retain flag> <topic>".
    std::string subRetained(const std::string& topic) {
        // Ends after one message or after 10 seconds, so a topic with nothing retained gives empty
        // output and does not hang. For a retained message %r prints 1.
        return kztest::runCommand({"mosquitto_sub", "-h", "127.0.0.1", "-p", std::to_string(m_broker.port()), "-u",
                                   kBusUser, "-P", kBusPassword, "-t", topic, "--retained-only", "-C", "1", "-W", "10",
                                   "-F", "%r %t"})
            .output;
    }
    // A member of the retained payload as mosquitto_sub and jq read it.
    std::string retainedMember(const std::string& topic, const std::string& filter) {
        // The null bytes are removed because jq would not take them as part of the JSON. The
        // filter sits between single quotes in a shell command, so it must contain none itself.
        const std::string command = "mosquitto_sub -h 127.0.0.1 -p " + std::to_string(m_broker.port()) + " -u " +
                                    kBusUser + " -P " + kBusPassword + " -t " + topic +
                                    " --retained-only -C 1 -W 10 | tr -d '\\000' | jq -c '" + filter + "'";
        return kztest::runCommand({"sh", "-c", command}).output;
    }
    size_t cloudCalls(const std::string& method, const std::string& prefix) {
        size_t n = 0;
        // Each comparison adds 0 or 1. The target is matched by its beginning, so "/devices/"
        // counts the calls for whatever device id the service made up.
        for (const auto& r : fake->requests())
            n += r.method() == method && r.target().rfind(prefix, 0) == 0;
        return n;
    }
    std::string logText() {
        std::string all;
        std::error_code ec;
        // With the error code a missing folder gives an empty text and no exception; tests that
        // search for absent words therefore also look for one that must be there.
        for (const auto& f : fs::directory_iterator(env->dir().file("state/Kavex/Logs"), ec))
            all += kztest::readFile(f.path());
        return all;
    }

    // Members are destroyed in reverse order, so the broker and the fake outlive the environment
    // and the observer that were built on them.
    kztest::MosquittoBroker m_broker{kBusUser, kBusPassword};
    std::unique_ptr<kztest::HttpsFake> fake;
    std::unique_ptr<idtest::KeyringEnvironment> env;
    std::unique_ptr<kztest::MqttObserver> observer;
    kx::KXNamedPipeServer m_launcher;
    pid_t m_pid = -1;
};

// Shows the start-up states being sent once on the first connection, and that reconnecting to a
// restarted broker does not send them again.
TEST_F(IdentityService, FirstConnectionPublishesOnceAndNotAgainAfterABrokerRestart) {
    startService();
    const State first = waitAction(0, 0, "IdentityPreInitCredentials");
    EXPECT_FALSE(first.message.getLoggedIn());
    EXPECT_EQ(fake->url(), first.message.getServerUrl()) << "production without a debug file";
    EXPECT_EQ(idtest::kProductionClientId, first.message.getClientId());
    EXPECT_EQ("", first.message.getPrivateEncryptionKey());
    ASSERT_EQ(2u, first.message.getExternalServicesCredentialsInfo().size());
    EXPECT_EQ("youtube", first.message.getExternalServicesCredentialsInfo()[0].getServiceName());
    EXPECT_EQ(idtest::kYoutubeClientId,
              decryptBusToken(first.message.getExternalServicesCredentialsInfo()[0].getClientID()));
    // Called for its waiting: once its answer is in, the start-up messages have all arrived and
    // the counts below are final.
    fence(0);
    EXPECT_EQ(1u, on(kStoredTopic, 0).size());
    size_t zeroStates = 0;
    for (const auto& m : on(kStateTopic, 0))
        zeroStates += readState(m.bytes).action() == 0;
    EXPECT_EQ(1u, zeroStates);
    // Both retained, as an outside client sees them.
    EXPECT_EQ(std::string("1 ") + kStoredTopic + "\n", subRetained(kStoredTopic));
    // 4 and not 0, because the state that answered the fence has replaced the start-up state as
    // the retained one.
    EXPECT_EQ("4\n", retainedMember(kStateTopic, ".last_action"));

    m_broker.stop();
    ASSERT_TRUE(m_broker.restart());
    // The new observer begins with an empty list, so index 0 from here on means after the restart.
    observer = std::make_unique<kztest::MqttObserver>(m_broker.port(), std::vector<std::string>{"kavex/#"}, kBusUser,
                                                      kBusPassword);
    ASSERT_TRUE(observer->ok());
    // Requests are lost until the service is back: ask until one is answered.
    bool answered = false;
    // Up to 40 attempts of half a second each, about 20 seconds in all. Several requests may be
    // answered, so more than one state with action 4 is fine below.
    for (int attempt = 0; attempt < 40 && !answered; ++attempt) {
        setExternal("fence", "after-restart");
        observer->waitFor(
            [](const std::vector<kztest::ObservedMessage>& all) {
                for (const auto& m : all)
                    if (m.topic == kStateTopic)
                        return true;
                return false;
            },
            500);
        answered = !on(kStateTopic, 0).empty();
    }
    ASSERT_TRUE(answered);
    // No stored-credentials message and no state other than action 4 means nothing was published
    // for the reconnection itself.
    EXPECT_TRUE(on(kStoredTopic, 0).empty());
    for (const auto& m : on(kStateTopic, 0))
        EXPECT_EQ(4, readState(m.bytes).action());
}

TEST_F(IdentityService, RequestsAndTheirStates) {
    // The two answers account creation needs: the country look-up and the new user. They must be
    // in place before the request is sent.
    fake->route("GET", "/v1/locations/geoip.json", json(R"({"name":"N","code":"NZ","country":"NZL"})"));
    fake->route("POST", "/v1/users",
                json(R"({"id":"9","email":"new@example.com","guest":false,"confirmed":false,"suspended":false,"roles":null})", 201));
    startService();
    waitAction(0, 0, "IdentityPreInitCredentials");

    // Account creation: a status of its own, not retained.
    size_t m = mark();
    KXMsgCreateUser create;
    create.setFirstName("Ann");
    create.setUsername("new@example.com");
    create.setPassword("pw");
    create.setCountry("NZ");
    ASSERT_TRUE(protectFields(create));
    send(create, "create-1");
    // The assertion also guards the [0] below, which would read past the end of an empty list if
    // no status had come.
    ASSERT_TRUE(observer->waitForTopic("kavex/identity/status/createUser", nullptr, 20000));
    KXMsgCreateUserStatus created;
    ASSERT_TRUE(created.deserialize(on("kavex/identity/status/createUser", m)[0].bytes));
    EXPECT_EQ("create-1", created.getId());
    EXPECT_EQ(0, created.getReturnCode().getCode());
    EXPECT_EQ("kavex", created.getAccountType());
    // A later subscriber must not find the creation status, unlike the sign-in state, which is
    // retained.
    EXPECT_EQ("", retainedOn("kavex/identity/status/createUser"));

    // A wrong password.
    fake->route("POST", "/v1/oauth2/token", json(R"({"errors":[{"code":4003,"description":"wrong"}]})", 401));
    // The 401 route set just above replaces the successful token answer until scriptSignIn is
    // called again for the real sign-in.
    m = mark();
    login("login-1", idtest::kUser, "not-the-password");
    State refused = waitAction(m, 1, "login-1");
    EXPECT_EQ(-38, refused.code());
    EXPECT_EQ("Failed to Login", refused.message.getReturnCode().getDebugMessage());
    EXPECT_FALSE(refused.message.getLoggedIn());

    // An empty password goes to the cloud all the same, which refuses it.
    fake->clearRequests();
    m = mark();
    login("login-0", idtest::kUser, "");
    State empty = waitAction(m, 1, "login-0");
    EXPECT_EQ(-38, empty.code());
    // Exactly one token request shows that the refusal came from the cloud and not from a check
    // inside the service.
    EXPECT_EQ(1u, cloudCalls("POST", "/v1/oauth2/token"));

    // The sign-in.
    idtest::scriptSignIn(*fake);
    // Marked after the refused attempts, so the single stored-credentials message expected below
    // belongs to this sign-in.
    m = mark();
    login("login-2", idtest::kUser, idtest::kPassword);
    State in = waitAction(m, 1, "login-2");
    EXPECT_EQ(0, in.code());
    EXPECT_TRUE(in.message.getLoggedIn());
    EXPECT_EQ("kavex", in.message.getAccountType());
    EXPECT_EQ(idtest::kAccessToken, in.message.getAccessToken());
    EXPECT_EQ(idtest::kUser, in.message.getEmail());
    EXPECT_EQ("Ann", in.message.getFirstName());
    EXPECT_EQ(33u, in.message.getDeviceId().size());
    EXPECT_EQ("mqtts://iot.example:8883", in.message.getIotEndpoint());
    EXPECT_NE(std::string::npos, in.message.getIotCertificate().find("DEV"));
    EXPECT_NE(std::string::npos, in.message.getPublicEncryptionKey().find("RSA PUBLIC KEY"));
    ASSERT_EQ(1u, on(kStoredTopic, m).size());
    KXMsgAuthenticationCredentialsStored stored;
    ASSERT_TRUE(stored.deserialize(on(kStoredTopic, m)[0].bytes));
    EXPECT_TRUE(stored.getCredentialsStored());
    // The entry reads "user|secret", and finding the user in it shows that the keyring itself was
    // written, not just the state.
    EXPECT_NE(std::string::npos, env->entry(kAccountCredentialTarget).find(idtest::kUser));
    EXPECT_TRUE(in.message.getCredentialsPersistent());
    EXPECT_TRUE(on("kavex/alert/command/alertrequest", m).empty()) << "a keyring needs no explaining";
    // Read through outside tools, so it also shows that the payload is proper JSON and that the
    // retained state is now this sign-in.
    EXPECT_EQ("[1,\"login-2\"]\n", retainedMember(kStateTopic, "[.last_action, .id]"));

    // A placeholder refresh token is not the current one: no cloud call.
    fake->clearRequests();
    m = mark();
    KXMsgTokenRefresh refresh;
    refresh.setRefreshToken("placeholder");
    send(refresh, "refresh-1");
    State renewed = waitAction(m, 3, "refresh-1");
    EXPECT_EQ(0, renewed.code());
    // Code 0 with an empty request list means the answer came from the token already held.
    EXPECT_TRUE(fake->requests().empty());

    // Outside-service credentials: states 4 and 5 without an id.
    m = mark();
    setExternal("youtube", "yt-token");
    State set = waitState(m, [](const State& s) { return s.action() == 4; });
    EXPECT_EQ("", set.id());
    // The service under test is expected last in the list, after the entry that was there from the
    // start.
    const auto youtube = set.message.getExternalServicesCredentialsInfo().back();
    EXPECT_EQ("youtube", youtube.getServiceName());
    EXPECT_EQ("yt-token", decryptBusToken(youtube.getExternalCredentials().getAccessToken()));
    m = mark();
    KXMessageBus::ClearExternalCredentials::KXMsgClearExternalCredentials clear;
    clear.setServiceName("youtube");
    send(clear, "");
    State cleared = waitState(m, [](const State& s) { return s.action() == 5; });
    EXPECT_EQ("", cleared.id());
    // The entry itself stays in the list; clearing empties its access token, which deciphers to an
    // empty text.
    EXPECT_EQ("", decryptBusToken(
                      cleared.message.getExternalServicesCredentialsInfo().back().getExternalCredentials().getAccessToken()));

    // Nothing for: the consent, a malformed sign-in, an unknown command.
    m = mark();
    KXMsgUpdateAnalyticsOpt consent;
    consent.setAnalyticsOpt(false);
    send(consent, "consent-1");
    ASSERT_TRUE(observer->publish("kavex/identity/command/login", "{not json"));
    ASSERT_TRUE(observer->publish("kavex/identity/command/bogus", R"({"msgGUID":"Authentication::KXMsgLogout"})"));
    // One fence covers all three messages: none of them produced a status or an alert. The consent
    // did take effect, which shows in the sign-out state further down.
    EXPECT_TRUE(fence(m).empty());

    // The sign-out.
    m = mark();
    KXMsgLogout logout;
    send(logout, "logout-1");
    State out = waitAction(m, 2, "logout-1");
    EXPECT_FALSE(out.message.getLoggedIn());
    // Signing out must empty everything that belongs to the account, while the consent and the
    // device id below are kept.
    for (const std::string& t : {out.message.getAccessToken(), out.message.getRefreshToken(),
                                 out.message.getAvatarUrl(), out.message.getEmail()})
        EXPECT_EQ("", t);
    EXPECT_EQ(0, out.message.getAnalyticsOpt()) << "the consent stays as last set";
    EXPECT_FALSE(out.message.getDeviceId().empty()) << "the device id stays";
    ASSERT_EQ(1u, on(kStoredTopic, m).size());
    ASSERT_TRUE(stored.deserialize(on(kStoredTopic, m)[0].bytes));
    EXPECT_FALSE(stored.getCredentialsStored());
    // The sign-out asks once for all alerts to be deleted. The request must not be retained, or
    // each later subscriber would get the deletion again.
    ASSERT_EQ(1u, on("kavex/alert/command/alertrequest", m).size());
    EXPECT_NE(std::string::npos, on("kavex/alert/command/alertrequest", m)[0].bytes.find("KXMsgAlertDeleteAll"));
    EXPECT_EQ("", retainedOn("kavex/alert/command/alertrequest"));
    EXPECT_EQ("", env->entry(kAccountCredentialTarget));
    EXPECT_EQ("", env->entry(kExternalCredentialTarget));

    // A sign-out while signed out: nothing at all.
    m = mark();
    // The same message object is sent again under a new id, so no answer to it could be confused
    // with the first sign-out.
    send(logout, "logout-2");
    EXPECT_TRUE(fence(m).empty());

    // A social sign-in whose identity is not linked: the notice, retained, then the state.
    fake->route("POST", "/auth/link", json(R"({"errors":[{"code":5006,"description":"not linked"}]})", 422));
    m = mark();
    KXMsgAuthentication social;
    social.setProvider("facebook");
    social.setToken(idtest::kFacebookToken);
    social.setExpire("3600");
    ASSERT_TRUE(protectFields(social));
    send(social, "social-1");
    State after = waitAction(m, 1, "social-1");
    // The sign-in counts as successful although the link was refused; the refusal is told in the
    // separate notice, which carries -40 and the same request id.
    EXPECT_EQ(0, after.code());
    EXPECT_EQ("facebook", after.message.getAccountType());
    const auto notices = on("kavex/identity/status/socialLink", m);
    ASSERT_EQ(1u, notices.size());
    KXMsgAuthenticationResp notice;
    ASSERT_TRUE(notice.deserialize(notices[0].bytes));
    EXPECT_EQ(-40, notice.getReturnCode().getCode());
    EXPECT_EQ("social-1", notice.getId());
    // The notice has the same message type as a full state, so this makes sure that it brings no
    // token along.
    EXPECT_FALSE(notice.hasAccessToken());
    EXPECT_NE("", retainedOn("kavex/identity/status/socialLink"));

    // No state ever carries the private key, and the log names no secret.
    for (const auto& s : on(kStateTopic, 0))
        EXPECT_EQ("", readState(s.bytes).message.getPrivateEncryptionKey());
    const std::string log = logText();
    // Without this line the searches below would also pass on a log that is empty or was never
    // written.
    EXPECT_NE(std::string::npos, log.find("ID SERVICE START")) << "the log was written";
    for (const char* sentinel : {idtest::kUser, idtest::kPassword, idtest::kAccessToken, idtest::kRefreshToken,
                                 idtest::kFacebookToken})
        EXPECT_EQ(std::string::npos, log.find(sentinel)) << sentinel;
    // Keeps the loop from passing on an empty list; the names in it are enciphered, and even in
    // that form they must stay out of the log.
    ASSERT_FALSE(protectedNames.empty());
    for (const std::string& name : protectedNames) EXPECT_EQ(std::string::npos, log.find(name)) << name;
    EXPECT_NE(std::string::npos, log.find("sign-in request [login-2]")) << "requests are named by their id";
}

// A sign-in whose device provisioning fails publishes the device fields as
// they stood before it: the id and key made for the failed attempt are not
// handed out.
TEST_F(IdentityService, AFailedProvisioningLeavesThePublishedDeviceAsItWas) {
    idtest::scriptSignIn(*fake);
    // Set after scriptSignIn so that it replaces that script's device answer; the token request
    // still succeeds, and only provisioning gets the 500.
    fake->route("POST", "/devices/*", json(R"({"errors":[]})", 500));
    startService();
    waitAction(0, 0, "IdentityPreInitCredentials");
    const size_t m = mark();
    login("login-1", idtest::kUser, idtest::kPassword);
    State in = waitAction(m, 1, "login-1");
    EXPECT_EQ(0, in.code());
    EXPECT_TRUE(in.message.getLoggedIn());
    // One call to the device route shows that provisioning was tried, so the empty fields below
    // result from its failure and not from a step left out.
    EXPECT_EQ(1u, cloudCalls("POST", "/devices/"));
    EXPECT_EQ("", in.message.getDeviceId());
    EXPECT_EQ("", in.message.getPublicEncryptionKey());
}

TEST_F(IdentityService, StoredCredentialsSignInOnceWhenTheInternetComes) {
    // Must come before startService: the account storage reads its entry once, when it is
    // constructed.
    env->keyring().write(kAccountCredentialTarget, {idtest::kUser, idtest::kPassword});
    startService();
    waitAction(0, 0, "IdentityPreInitCredentials");
    KXMsgAuthenticationCredentialsStored stored;
    // at(0) throws when no message is there, which fails the test, where [0] would read past the
    // end.
    ASSERT_TRUE(stored.deserialize(on(kStoredTopic, 0).at(0).bytes));
    EXPECT_TRUE(stored.getCredentialsStored());

    KXMessageBus::KXMsgInternetConnected online;
    online.setInternetConnected(true);
    size_t m = mark();
    send(online, "");
    // Action 0 is also the start-up state's, so the id IdentityInitCredentials is what tells the
    // stored sign-in apart.
    State signedIn = waitAction(m, 0, "IdentityInitCredentials");
    EXPECT_TRUE(signedIn.message.getLoggedIn());
    EXPECT_EQ(0, signedIn.code());
    EXPECT_EQ(1u, cloudCalls("POST", "/v1/oauth2/token"));
    EXPECT_EQ(1u, cloudCalls("POST", "/devices/"));
    // Stored at start, so the device is kept as well.
    EXPECT_TRUE(fs::exists(env->certificates() + "/KXNS_cert.crt"));

    m = mark();
    send(online, "");
    // The same connection message a second time must publish nothing, and the token count is still
    // 1: the stored sign-in is not repeated.
    EXPECT_TRUE(fence(m).empty());
    EXPECT_EQ(1u, cloudCalls("POST", "/v1/oauth2/token"));
}

// Without a keyring the state says the credentials are not kept, the first
// sign-in of the run brings one alert that explains it and the second none, and
// no file holds the password.
TEST_F(IdentityService, WithoutAKeyringTheStateAndOneAlertSaySo) {
    // Replaces the environment from SetUp, which has to happen before the service starts because
    // the child takes over the settings at its spawn.
    useEnvironment(idtest::Environment::WithoutKeyring);
    startService();
    State first = waitAction(0, 0, "IdentityPreInitCredentials");
    EXPECT_FALSE(first.message.getCredentialsPersistent());
    // Looks in the raw text because a missing member could parse as false too; the member has to
    // be written out.
    EXPECT_NE(std::string::npos, first.text.find("\"credentials_persistent\":\tfalse")) << first.text;
    // Both sign-ins go to the same running service, which is what lets the second show that the
    // alert is not repeated.
    for (const char* id : {"login-1", "login-2"}) {
        const size_t m = mark();
        login(id, idtest::kUser, idtest::kPassword);
        State in = waitAction(m, 1, id);
        EXPECT_TRUE(in.message.getLoggedIn());
        EXPECT_FALSE(in.message.getCredentialsPersistent());
        const auto alerts = on("kavex/alert/command/alertrequest", m);
        // Compared as std::string, since == on the two char pointers would compare addresses and
        // not texts.
        if (std::string(id) == "login-1") {
            ASSERT_EQ(1u, alerts.size());
            EXPECT_NE(std::string::npos, alerts[0].bytes.find("\"I140\"")) << alerts[0].bytes;
        } else {
            EXPECT_TRUE(alerts.empty());
        }
    }
    // Compared with an empty list so that a failure prints the names of the files in which the
    // password was found.
    EXPECT_EQ(std::vector<std::string>{}, env->filesHolding(idtest::kPassword));
    EXPECT_NE(std::string::npos, logText().find("kept in memory for this run only"));
}

}  // namespace
