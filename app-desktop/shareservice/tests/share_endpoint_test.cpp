// The share endpoint against a real broker: each command reaches a recording
// facade as the right calls, the pause reasons decide resumes, the identity
// status configures the destinations, and what the endpoint publishes.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app-desktop/shareservice/share_endpoint.h"
#include "app-desktop/shareservice/share_service.h"
#include "cloudsdk/msgbus/settings_msgbus.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/messages/identity.h"
#include "sdk-core/messages/system_status.h"
#include "sdk-core/msgbus/msgbus.h"
#include "sdk-core/platform/bus_token.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

namespace {

namespace kxss = KXMessageBus::ShareService;
namespace kxauth = KXMessageBus::Authentication;
using kxshare::ShareServiceMsgBusClient;

// An empty list gives an empty string, so the tests write "no facade call was made" as "". Two
// calls give for example "pause|resume later".
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts)
        out += (out.empty() ? "" : "|") + p;
    return out;
}

// Records every facade call as one line; the status query answers a canned status.
class RecordingFacade : public kxshare::ShareService {
public:
    // The lock lets calls arrive on another thread than the one waiting in takeUntil, and the
    // notification makes that waiter look at the newest line again.
    void record(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.push_back(line);
        m_changed.notify_all();
    }
    // Waits until the last recorded call is `last`; returns every call since the last take.
    std::vector<std::string> takeUntil(const std::string& last, int timeoutMs = 10000) {
        std::unique_lock<std::mutex> lock(m_lock);
        // The condition looks only at the newest line. After a timeout the code carries on and
        // returns whatever was recorded, possibly nothing, so callers have to check for an empty
        // result.
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [&] { return !m_calls.empty() && m_calls.back() == last; });
        std::vector<std::string> out;
        // The swap empties the record under the same lock, so each call is handed out once and the
        // next take starts afresh.
        out.swap(m_calls);
        return out;
    }

    void setCredentials(int d, const std::string& user, const std::string& access, const std::string& refresh,
                        bool) override {
        // The trailing bool is left out of the line, so no test can tell its two values apart.
        record("setCredentials " + std::to_string(d) + " " + user + " " + access + " " + refresh);
    }
    void setClientInfo(int d, const std::string& url, const std::string& id, const std::string& secret,
                       const std::string& device, const std::string& name) override {
        // Fields are separated by single blanks, so an empty one shows as two blanks in a row:
        // "setClientInfo 1  cid-YouTube ..." is a call with no url.
        record("setClientInfo " + std::to_string(d) + " " + url + " " + id + " " + secret + " " + device + " " +
               name);
    }
    void enqueueFileForShare(int d, const ShareMediaRecord& r, const std::string& title, const std::string&,
                             const std::string&, const std::string& location, const std::string&, int level,
                             const UploadCallbacks& callbacks, int priority, const std::string& collection) override {
        {
            // The inner scope releases m_lock before record() takes it again. The mutex is not
            // recursive, so holding it across that call would lock it twice on one thread.
            std::lock_guard<std::mutex> lock(m_lock);
            m_callbacks = callbacks;  // owned copies
        }
        // All file names of the record go into one line, joined by "|". The unnamed parameters are
        // not recorded, so the expectations say nothing about them.
        record("enqueueFile " + std::to_string(d) + " " + joined(r.fileNames) + " rot=" + r.rotation +
               " title=" + title + " loc=" + location + " level=" + std::to_string(level) +
               " prio=" + std::to_string(priority) + " coll=" + collection);
    }
    void enqueueCollectionForShare(int d, const std::vector<ShareMediaRecord>& records, const std::string& title,
                                   const std::string&, const std::string&, int, const UploadCallbacks&) override {
        record("enqueueCollection " + std::to_string(d) + " " + std::to_string(records.size()) + " " + title);
    }
    int createCollection(int d, const std::vector<ShareMediaRecord>& records, const std::string&,
                         std::string* url) override {
        *url = collectionUrl;
        // The url and the result are canned values. The tests expect the last segment of the url,
        // "abc", to come back as coll=abc in the enqueueFile calls that follow.
        record("createCollection " + std::to_string(d) + " " + std::to_string(records.size()));
        return collectionResult;
    }
    // The comma operator records first and then yields true, so cancelling succeeds for every job
    // id. retryUpload does the same.
    bool cancelUpload(const std::string& job) override { return record("cancel " + job), true; }
    void cancelAllUploads(int d) override { record("cancelAll " + std::to_string(d)); }
    bool retryUpload(const std::string& job) override { return record("retry " + job), true; }
    void pauseUploads() override { record("pause"); }
    void resumeUploads(bool immediate) override { record(immediate ? "resume now" : "resume later"); }
    void stop() override { record("stop"); }
    void setClientOpaqueSettings(int d, kxsdk_morvane_settings* settings) override {
        record("opaque " + std::to_string(d) + (settings ? " handle" : " none"));
    }
    // Only "job-1" has a status; for another id the function returns false and leaves the output
    // untouched. Queries are not recorded, so they never show up among the expected calls.
    bool getUploadStatus(const std::string& job, kxss::KXMsgUploadStatus* status) override {
        if (job != "job-1")
            return false;
        status->setJobId(job);
        status->setShareService(1);
        status->setUploadStatus(1);
        return true;
    }
    void logItems() override { record("logItems"); }
    // Not recorded either. The counter is atomic because a test changes it between messages
    // without taking m_lock.
    size_t getQueuedItemCount() override { return queued; }

    // Returns a copy made under the lock, so a test can invoke the callbacks later without holding
    // it.
    UploadCallbacks callbacks() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_callbacks;
    }

    std::string collectionUrl = "https://example.test/collections/abc";
    int collectionResult = 0;
    std::atomic<size_t> queued{5};

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::string> m_calls;
    UploadCallbacks m_callbacks;
};

// Each test gets its own broker, observer, bus and endpoint. Commands go in through the observer's
// connection, the effects on the service are read from the recording facade, and published
// messages are read back through the observer.
class ShareEndpoint : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        // The observer is set up before the endpoint exists, so it can catch even the first
        // messages published. In the filters, "#" matches every level below the prefix.
        m_observer = std::make_unique<kztest::MqttObserver>(
            m_broker.port(), std::vector<std::string>{"kavex/share/status/#", "kavex/identity/command/#",
                                                      "test/reply/#"});
        ASSERT_TRUE(m_observer->ok());
        m_bus = std::make_unique<KXMsgBus>("share", "127.0.0.1", m_broker.port());
        auto facade = std::make_unique<RecordingFacade>();
        // The pointer is taken before ownership moves into the endpoint. It is valid only as long
        // as m_endpoint lives, which is until TearDown.
        facade_ = facade.get();
        m_endpoint = std::make_unique<ShareServiceMsgBusClient>(m_bus.get(), std::move(facade));
        ASSERT_EQ(0, m_bus->connect());
        // Subscribed once a command is handled.
        bool subscribed = false;
        // A command published before the endpoint's subscription is in place reaches nobody, so
        // the marker is sent again every 200 ms, up to 100 times, which is about 20 seconds at
        // most.
        for (int i = 0; i < 100 && !subscribed; ++i) {
            m_observer->publish("kavex/share/command/logItems", "{}");
            subscribed = !facade_->takeUntil("logItems", 200).empty();
        }
        ASSERT_TRUE(subscribed);
        // A marker from an earlier round may still be on its way. Left in the record, it would
        // satisfy the wait in the first send() and shift all later answers by one message. Without
        // a duplicate this waits the full 500 ms.
        facade_->takeUntil("logItems", 500);  // a late duplicate
    }
    void TearDown() override {
        // The endpoint was given a raw pointer to the bus, so it goes first, while the bus is
        // still connected. From here on facade_ dangles.
        m_endpoint.reset();
        // TearDown also runs when an assertion ended SetUp early, and then the bus may not have
        // been created.
        if (m_bus)
            m_bus->disconnect();
    }
    // Sends the message, then a logItems marker; answers the calls the message made.
    std::vector<std::string> send(const std::string& topic, const std::string& text) {
        EXPECT_TRUE(m_observer->publish(topic, text));
        // Both messages use the same connection and are handled in order, so everything recorded
        // before the marker was caused by the message. This is also how a test can show that a
        // message caused no call, without waiting for a timeout.
        EXPECT_TRUE(m_observer->publish("kavex/share/command/logItems", "{}"));
        std::vector<std::string> calls = facade_->takeUntil("logItems");
        EXPECT_FALSE(calls.empty());
        // The last line is the marker and is dropped. After a timeout the list can be empty, and
        // pop_back on an empty vector is undefined.
        if (!calls.empty())
            calls.pop_back();
        return calls;
    }
    std::vector<std::string> send(const std::string& topic, KXMessageBus::KXMsgBase& message) {
        return send(topic, message.serialize());
    }
    // Keeps the order of the input, so index 2 of the result is the third message seen on that
    // topic.
    static std::vector<kztest::ObservedMessage> onTopic(const std::vector<kztest::ObservedMessage>& all,
                                                        const std::string& topic) {
        std::vector<kztest::ObservedMessage> out;
        for (const auto& m : all)
            if (m.topic == topic)
                out.push_back(m);
        return out;
    }
    // Reads what has arrived so far and does not wait. Tests wait for the message they need first
    // and then count with this.
    std::vector<kztest::ObservedMessage> published(const std::string& topic) {
        return onTopic(m_observer->messages(), topic);
    }
    static std::string control(int value) {
        kxss::KXMsgControlUploads message;
        message.setControl(value);
        return message.serialize();
    }
    static std::string internet(bool connected) {
        KXMessageBus::KXMsgInternetConnected message;
        message.setInternetConnected(connected);
        return message.serialize();
    }
    // The context field carries the job id for cancel and retry: cta("J1") on the cancel topic
    // becomes "cancel J1". The pause and resume commands give the same calls whatever context the
    // tests use.
    static std::string cta(const std::string& context) {
        KXMessageBus::KXMsgAlertCTAWithAlertId message;
        message.setContext(context);
        return message.serialize();
    }

    // Members are destroyed in reverse order, so the broker, declared first, outlives every client
    // connected to it. Keep it at the top.
    kztest::MosquittoBroker m_broker;
    std::unique_ptr<kztest::MqttObserver> m_observer;
    std::unique_ptr<KXMsgBus> m_bus;
    std::unique_ptr<ShareServiceMsgBusClient> m_endpoint;
    RecordingFacade* facade_ = nullptr;
};

// When the caller gives no rotation, the tests expect the facade to see rot=none; a given one such
// as "ninety_degrees" is passed on unchanged.
kxss::MediaInfo mediaInfo(std::vector<std::string> files, const std::string& rotation = "") {
    kxss::MediaInfo info;
    for (const std::string& f : files)
        info.addFileName(f);
    info.setZemi("Z1");
    info.setMediaType(1);
    info.setRotation(rotation);
    return info;
}

TEST_F(ShareEndpoint, CommandsBecomeFacadeCalls) {
    kxss::KXMsgShareFile shareFile;
    shareFile.setShareService(1);
    shareFile.setTitle("T");
    shareFile.setLocation("L");
    shareFile.setShareLevel(2);
    shareFile.mediaInfo() = mediaInfo({"/m/a.mp4", "/m/b.mp4", "/m/c.mp4"});

    kxss::KXMsgCreateCollection create;
    create.setShareService(0);
    create.setTitle("C");
    create.addMediaInfo(mediaInfo({"/m/1.jpg"}, "ninety_degrees"));
    create.addMediaInfo(mediaInfo({"/m/2.jpg"}));
    kxss::KXMsgShareCollection shareCollection;
    shareCollection.setShareService(2);
    shareCollection.setTitle("S");
    shareCollection.addMediaInfo(mediaInfo({"/m/1.jpg"}));

    kxss::KXMsgCancelJob cancelJob;
    cancelJob.setJobId("J2");
    kxss::KXMsgRetryJob retryJob;
    retryJob.setJobId("J3");
    kxss::KXMessageShareCredentials noToken, credentials;
    noToken.setShareService(1);
    noToken.setUserId("u");
    // Copied from noToken, so the two messages differ only in the tokens. That makes the tokens
    // the reason why one row below expects a call and the other does not.
    credentials = noToken;
    credentials.setAccessToken("at");
    credentials.setRefreshToken("rt");

    struct Case {
        std::string topic, text;
        std::vector<std::string> calls;
    };
    // A shared file is queued with priority 50, while the files of a collection get 100. Creating
    // a collection with two media entries gives three calls: the creation first, then one
    // enqueueFile per entry. A row with an empty list expects no call at all.
    const std::vector<Case> cases = {
        {"kavex/share/command/shareFile", shareFile.serialize(),
         {"enqueueFile 1 /m/a.mp4|/m/b.mp4|/m/c.mp4 rot=none title=T loc=L level=2 prio=50 coll="}},
        {"kavex/share/command/createCollection", create.serialize(),
         {"createCollection 0 2", "enqueueFile 0 /m/1.jpg rot=ninety_degrees title=C loc= level=0 prio=100 coll=abc",
          "enqueueFile 0 /m/2.jpg rot=none title=C loc= level=0 prio=100 coll=abc"}},
        {"kavex/share/command/shareCollection", shareCollection.serialize(), {"enqueueCollection 2 1 S"}},
        {"kavex/share/command/cancel", cta("J1"), {"cancel J1"}},
        {"kavex/share/command/cancel", cancelJob.serialize(), {"cancel J2"}},
        {"kavex/share/command/retry", retryJob.serialize(), {"retry J3"}},
        {"kavex/share/command/retry", cta("J4"), {"retry J4"}},
        // A job message of the other command's type is not read.
        {"kavex/share/command/cancel", retryJob.serialize(), {}},
        {"kavex/share/command/setCredentials", noToken.serialize(), {}},
        {"kavex/share/command/setCredentials", credentials.serialize(), {"setCredentials 1 u at rt"}},
        {"kavex/share/command/control", control(2), {"cancelAll 4"}},
        {"kavex/share/command/control", control(3), {"cancelAll 0"}},
        {"kavex/share/command/control", control(4), {"cancelAll 2"}},
        {"kavex/share/command/control", control(5), {"cancelAll 1"}},
        {"kavex/share/command/control", control(9), {}},
        {"kavex/share/command/control", control(0), {"pause"}},
        {"kavex/share/command/control", control(1), {"resume later"}},
        {"kavex/share/command/pause", cta("kavexuploadjobid"), {"pause"}},
        {"kavex/share/command/resume", cta("kavexuploadjobid"), {"resume later"}},
        // A wrong type name on a command topic, or no JSON at all.
        {"kavex/share/command/shareFile", shareCollection.serialize(), {}},
        {"kavex/share/command/control", "not json", {}},
        {"kavex/share/command/invalidateAccessToken", "{}", {}},
        {"kavex/mediafolder/status/indexFinished", "{}", {}},
    };
    // The rows run in order against one endpoint, and pauses carry over from row to row. Each
    // pausing row is therefore followed by its resuming one, and createCollection comes before any
    // pause; otherwise its calls would depend on the pause state.
    for (const Case& c : cases)
        EXPECT_EQ(joined(c.calls), joined(send(c.topic, c.text))) << c.topic << " " << c.text;

    kztest::ObservedMessage created;
    ASSERT_TRUE(m_observer->waitForTopic("kavex/share/status/collectionCreated", &created));
    kxss::KXMsgCollectionCreated message;
    ASSERT_TRUE(message.deserialize(created.bytes));
    EXPECT_EQ("https://example.test/collections/abc", message.getCollectionURL());
    // The value is collectionResult of the recorder, which is 0 here.
    EXPECT_EQ(0, message.getErrorState());
}

TEST_F(ShareEndpoint, PauseReasonsDecideResumes) {
    const std::string controlTopic = "kavex/share/command/control";
    const std::string internetTopic = "kavex/system/status/internet";
    // Paused by control, the internet going and coming back does not resume.
    EXPECT_EQ("pause", joined(send(controlTopic, control(0))));
    // Going offline calls pause again although uploads are already paused, and adds a second
    // reason. Coming back removes only that one, so the control reason still holds the uploads and
    // no call follows.
    EXPECT_EQ("pause", joined(send(internetTopic, internet(false))));
    EXPECT_EQ("", joined(send(internetTopic, internet(true))));
    EXPECT_EQ("resume later", joined(send(controlTopic, control(1))));
    EXPECT_EQ(0u, m_endpoint->pauseReasons());

    // The resume command resumes while offline and forgets every reason.
    send(internetTopic, internet(false));
    // No message has said that the internet is back, yet the reasons are empty afterwards. The
    // resume command overrides the outage instead of waiting for it to end.
    EXPECT_EQ("resume later", joined(send("kavex/share/command/resume", cta("x"))));
    EXPECT_EQ(0u, m_endpoint->pauseReasons());

    // A created collection drops the control reason and resumes a cloud that
    // is not running, unless another reason remains.
    kxss::KXMessageShareServiceState paused;
    paused.setShareService(0);
    paused.setShareState(2);
    // The state is handed to the endpoint directly instead of through the broker, so it is known
    // by the time the next command is sent.
    m_endpoint->onShareServiceState(paused);
    kxss::KXMsgCreateCollection create;
    create.addMediaInfo(mediaInfo({"/m/1.jpg"}));
    const std::string created = "createCollection 0 1|enqueueFile 0 /m/1.jpg rot=none title= loc= level=0 prio=100 coll=abc";
    // Two reasons are set here, one by the pause command and one by control. Creating the
    // collection drops only the control reason, and the remaining one prevents a resume.
    send("kavex/share/command/pause", cta("x"));
    send(controlTopic, control(0));
    EXPECT_EQ(created, joined(send("kavex/share/command/createCollection", create.serialize())));
    // Clears what the previous step left behind, so that control is the only reason when the next
    // collection is created. Dropping it then leaves none, and "resume later" follows the enqueue.
    send("kavex/share/command/resume", cta("x"));
    send(controlTopic, control(0));
    EXPECT_EQ(created + "|resume later", joined(send("kavex/share/command/createCollection", create.serialize())));
    // A running cloud is left alone.
    paused.setShareState(1);
    // The pause reasons are the same as in the previous step. Only the cloud's state differs, now
    // 1 instead of 2, so the missing resume is due to that state.
    m_endpoint->onShareServiceState(paused);
    send(controlTopic, control(0));
    EXPECT_EQ(created, joined(send("kavex/share/command/createCollection", create.serialize())));
}

TEST_F(ShareEndpoint, OneOutageGivesOnePauseState) {
    const std::string internetTopic = "kavex/system/status/internet";
    const std::string stateTopic = "kavex/share/status/shareServicePauseState";
    // The endpoint's messages arrive in order: once the n-th is here, no
    // other came before it.
    auto statesOnceThere = [&](size_t n) {
        // Returns every state message seen once at least n are there, which may be more than n.
        // The callers compare the size to catch an extra one.
        return onTopic(m_observer->waitFor([&](const auto& all) { return onTopic(all, stateTopic).size() >= n; }),
                       stateTopic);
    };
    // Three offline messages in a row stand for one outage, and only the first may announce a
    // pause state.
    for (int i = 0; i < 3; ++i)
        send(internetTopic, internet(false));
    auto states = statesOnceThere(1);
    kxss::KXMsgShareServicePauseState state;
    ASSERT_TRUE(state.deserialize(states[0].bytes));
    // The count is the recorder's starting value of queued.
    EXPECT_EQ(5, state.getUploadCount());
    EXPECT_TRUE(state.getInternetUnavailable());

    send(internetTopic, internet(true));
    send(internetTopic, internet(false));
    // Exactly two also covers the repeats from the loop: a state published for one of them would
    // have arrived before this second outage's state and made three.
    EXPECT_EQ(2u, statesOnceThere(2).size());

    // Nothing queued: nothing announced.
    facade_->queued = 0;
    send(internetTopic, internet(true));
    send(internetTopic, internet(false));
    facade_->queued = 3;
    send(internetTopic, internet(true));
    send(internetTopic, internet(false));
    // The outage with an empty queue came before the one with three items. Had it been announced,
    // states[2] would carry a count of 0 and not 3.
    states = statesOnceThere(3);
    ASSERT_EQ(3u, states.size());
    ASSERT_TRUE(state.deserialize(states[2].bytes));
    EXPECT_EQ(3, state.getUploadCount());
}

TEST_F(ShareEndpoint, TeardownStopsAndRepliesOnlyWhenAsked) {
    kxss::TeardownMsg teardown;
    EXPECT_EQ("stop", joined(send("kavex/share/command/teardown", teardown)));
    teardown.setReplyTopic("test/reply/1");
    // The endpoint still handles commands after the first teardown, so a second one calls stop
    // again.
    EXPECT_EQ("stop", joined(send("kavex/share/command/teardown", teardown)));
    kztest::ObservedMessage reply;
    ASSERT_TRUE(m_observer->waitForTopic("test/reply/1", &reply));
    kxss::TeardownResponseMsg response;
    EXPECT_TRUE(response.deserialize(reply.bytes));
    // The first teardown named no reply topic, so this single message is the answer to the second
    // one.
    EXPECT_EQ(1u, published("test/reply/1").size());
}

// The service name stays readable while ids, secret and tokens are enciphered one by one. The test
// expects them in clear at the facade, for example "cid-YouTube".
kxauth::KXSerializableExternCredentialsInfo externalService(const std::string& name, const std::string& token) {
    kxauth::KXSerializableExternCredentialsInfo info;
    info.setServiceName(name);
    info.setClientID(encryptBusToken("cid-" + name));
    info.setClientSecret(encryptBusToken("sec-" + name));
    kxauth::KXSerializableExternCredentials credentials;
    credentials.setUserID(encryptBusToken("user"));
    credentials.setAccessToken(encryptBusToken(token));
    credentials.setRefreshToken(encryptBusToken("rt"));
    info.setExternalCredentials(credentials);
    return info;
}

TEST_F(ShareEndpoint, IdentityStatusConfiguresTheDestinations) {
    kxauth::KXMsgAuthenticationResp status;
    status.setServerUrl("https://api.example.test");
    status.setClientId("cid");
    status.setClientSecret("secret");
    status.setAccessToken("access");
    status.setRefreshToken("refresh");
    status.setDeviceId("dev");
    status.setLoggedIn(true);
    status.addExternalServicesCredentialsInfo(externalService("YouTube", "yt-token"));
    status.addExternalServicesCredentialsInfo(externalService("elsewhere", ""));
    // Enciphers the fields in place, so it has to run after they are set. Values assigned later
    // must be enciphered by hand.
    ASSERT_TRUE(kxauth::protectFields(status));
    const std::string topic = "kavex/identity/status/authentication";

    // Services are configured in the order they were added, client info before credentials. Both
    // names end up at destination 1, since a name that is not known maps there too.
    const std::string external = "setClientInfo 1  cid-YouTube sec-YouTube dev zmr|setCredentials 1 user yt-token rt|"
                                 "setClientInfo 1  cid-elsewhere sec-elsewhere dev zmr";
    // The cloud, destination 0, is set up before the external services, and its settings handle
    // comes before its client info.
    EXPECT_EQ("opaque 0 handle|setClientInfo 0 https://api.example.test cid secret dev zmr|" + external,
              joined(send(topic, status.serialize())));
    EXPECT_EQ("access", m_endpoint->cloudSettings().getAccessToken());
    // Later statuses configure the external services only.
    EXPECT_EQ(external, joined(send(topic, status.serialize())));

    // No device id, or a field that does not decipher: ignored.
    kxauth::KXMsgAuthenticationResp noDevice = status;
    // The copy is already protected, so the replacement is enciphered as well. Plain text here
    // would exercise the undecipherable case below instead.
    noDevice.setDeviceId(encryptBusToken(""));
    EXPECT_EQ("", joined(send(topic, noDevice.serialize())));
    kxauth::KXMsgAuthenticationResp broken = status;
    // Only this field differs from the status accepted above, so the whole message is ignored
    // because of one bad value.
    broken.setClientId("not-protected");
    EXPECT_EQ("", joined(send(topic, broken.serialize())));
}

// A first status whose server address the settings refuse leaves no handle:
// the cloud destination gets one with the first status that makes it.
TEST_F(ShareEndpoint, TheCloudGetsItsHandleOnceThereIsOne) {
    const std::string topic = "kavex/identity/status/authentication";
    // Uses EXPECT_TRUE because the fatal ASSERT macros need a function returning void, and this
    // lambda returns the text.
    auto statusAt = [](const std::string& url) {
        kxauth::KXMsgAuthenticationResp status;
        status.setServerUrl(url);
        status.setClientId("cid");
        status.setClientSecret("secret");
        status.setAccessToken("access");
        status.setDeviceId("dev");
        status.setLoggedIn(true);
        EXPECT_TRUE(kxauth::protectFields(status));
        return status.serialize();
    };
    // The plain http address is the one refused. No call is made at all, not even the client info.
    EXPECT_EQ("", joined(send(topic, statusAt("http://api.example.test"))));
    EXPECT_EQ("opaque 0 handle|setClientInfo 0 https://api.example.test cid secret dev zmr",
              joined(send(topic, statusAt("https://api.example.test"))));
    // The cloud is configured once, and this status lists no external services, so nothing is left
    // to do.
    EXPECT_EQ("", joined(send(topic, statusAt("https://api.example.test"))));
}

TEST_F(ShareEndpoint, UploadStatusesArePublished) {
    kxss::KXMsgShareFile shareFile;
    shareFile.mediaInfo() = mediaInfo({"/m/a.mp4"});
    // The endpoint hands its callbacks over together with a file, so one has to be shared before
    // callbacks() has anything to return.
    send("kavex/share/command/shareFile", shareFile.serialize());
    UploadCallbacks callbacks = facade_->callbacks();
    // The callbacks are dereferenced below, so the test has to stop here if one is missing.
    ASSERT_TRUE(callbacks.status && callbacks.progress && callbacks.transcodeProgress);

    (*callbacks.status)(4, 16, "job-1");  // a duplicate request: nothing
    (*callbacks.status)(1, 0, "job-2");   // no status known: nothing
    (*callbacks.progress)(1, 2, "job-1");
    (*callbacks.transcodeProgress)(0.5, "job-1");
    // Of the four callbacks above, only the progress and the transcoding progress for "job-1"
    // publish a status, hence two messages.
    const std::string uploadTopic = "kavex/share/status/uploadStatus";
    m_observer->waitFor([&](const auto& all) { return onTopic(all, uploadTopic).size() >= 2; });
    const auto statuses = published(uploadTopic);
    ASSERT_EQ(2u, statuses.size());
    kxss::KXMsgUploadStatus status;
    ASSERT_TRUE(status.deserialize(statuses[0].bytes));
    EXPECT_EQ("job-1", status.getJobId());

    // An authentication failure has the identity service forget the credentials.
    kxss::KXMsgUploadStatus failed;
    failed.setJobId("job-9");
    // Service 2 is the destination that the name "facebook" maps to, so the clear command below
    // has to carry that name.
    failed.setShareService(2);
    failed.setUploadStatus(4);
    failed.setErrorState(23);
    kxss::ShareItemStatus item;
    item.setUploadStatus(4);
    item.setErrorState(23);
    failed.addShareItem(item);
    ::testing::internal::CaptureStdout();
    m_endpoint->onUploadStatus(failed);
    // Ends the capture. The block can be checked right away because onUploadStatus was called on
    // this thread.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string clearTopic = "kavex/identity/command/clearExternalCredentials";
    m_observer->waitFor([&](const auto& all) { return !onTopic(all, clearTopic).empty(); });
    // The two progress statuses from above plus this failure.
    EXPECT_EQ(3u, published(uploadTopic).size());
    ASSERT_EQ(1u, published(clearTopic).size());
    KXMessageBus::ClearExternalCredentials::KXMsgClearExternalCredentials clear;
    ASSERT_TRUE(clear.deserialize(published(clearTopic)[0].bytes));
    EXPECT_EQ("facebook", clear.getServiceName());

    // The first item ended: the status block on standard output.
    ASSERT_EQ(0u, out.find("UPLOAD STATUS\n"));
    EXPECT_NE(std::string::npos, out.find("\"job-9\""));
    // "END STATUS\n" is 11 characters long, so finding it at size - 11 means that nothing is
    // printed after the block.
    EXPECT_EQ(out.size() - 11, out.rfind("END STATUS\n"));
}

// Needs no broker, so this is a plain test without the fixture. A name that is not known falls
// back to 1, the same destination as YouTube.
TEST(ShareEndpointNames, DestinationFromServiceName) {
    EXPECT_EQ(0, kxshare::destinationFromServiceName("KAVEX"));
    EXPECT_EQ(1, kxshare::destinationFromServiceName("YouTube"));
    EXPECT_EQ(2, kxshare::destinationFromServiceName("facebook"));
    EXPECT_EQ(1, kxshare::destinationFromServiceName("vimeo"));
    EXPECT_EQ(1, kxshare::destinationFromServiceName(""));
}

// The cloud sees this text: the fixed default, or the configured agent with the service and version.
TEST(ShareEndpointNames, UserAgent) {
    KXUserSettings settings = newUserSettings();
    ASSERT_TRUE(settings);
    settings->RemoveValueForKey("KavexUserAgentString");
    // shareUserAgent() takes no settings argument and looks them up itself, so changes are
    // synchronized before each call.
    settings->Synchronize();
    EXPECT_EQ("Kavex Desktop App/2.0.0 (ShareService; Linux)", ShareServiceMsgBusClient::shareUserAgent());
    ASSERT_TRUE(settings->SetValueForKey("KavexUserAgentString", std::string("Kavex Beta/7")));
    ASSERT_TRUE(settings->SetValueForKey("AppVersion", std::string("3.1.4")));
    settings->Synchronize();
    EXPECT_EQ("Kavex Beta/7 ShareService/3.1.4", ShareServiceMsgBusClient::shareUserAgent());
    // The settings outlive this test, so the keys are removed again and later readers do not see
    // the beta agent.
    settings->RemoveValueForKey("KavexUserAgentString");
    settings->RemoveValueForKey("AppVersion");
    settings->Synchronize();
}

}  // namespace
