/*
 * Starts the alert service program as a child process against a broker and data folder of its own,
 * and checks what it does from the outside. Requests go in over MQTT, either as raw JSON through
 * an observer or through the page's proxy. What comes back is read in three places: the callbacks
 * the proxy makes, the raw messages an observer recorded, and the database file as the sqlite3
 * tool prints it. The broker has to run and the folders have to be set before the service is
 * spawned, and a test begins its requests once the service has announced itself as ready. Most
 * waiting goes through a list request, whose answer shows that the earlier requests were handled.
 * The last two tests spawn their programs themselves, because they need damaged files, or no
 * broker, at start.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "plugin/proxies/alert_proxy.h"
#include "sdk-core/messages/alerts.h"
#include "sdk-core/msgbus/msgbus.h"
#include "testsupport/mqtt_observer.h"
#include "testsupport/testsupport.h"

// Handed to posix_spawn so that a child gets this process's environment, including the XDG folders
// the last test sets with setenv.
extern char** environ;

using namespace KXMessageBus;

namespace {

namespace fs = std::filesystem;

const char* kRequests = "kavex/alert/command/alertrequest";
const char* kResponses = "kavex/alert/command/alertresponse";
const char* kReady = "kavex/alert/command/ready";

// An alert as one comparable text, id:code:style, so 6:N6:6 is id 6, code N6, style 6. The id
// prints as unsigned, which is why ids from 2^63 up are expected without a minus sign.
std::string describe(const KXSerializableAlertData& a) {
    return std::to_string(a.getId()) + ":" + a.getAlertId() + ":" + std::to_string(a.getAlertStyleValue());
}

// The page's side: what its alert proxy hands to the page.
class PageCallback : public KXAlertServiceCallback {
public:
    // An empty list is appended as well, so it counts as an answer like the others. The texts are
    // built before the lock is taken, which keeps the lock short.
    void AlertsListed(const std::vector<KXSerializableAlertData>& alerts) override {
        std::vector<std::string> list;
        for (const auto& a : alerts)
            list.push_back(describe(a));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lists.push_back(list);
        m_cond.notify_all();
    }
    // Nothing is notified here or in AlertDeleted. A test that waits for these has to poll
    // displayCount() or deleted().
    void DisplayAlert(const KXSerializableAlertData& alert) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_displays.push_back(describe(alert));
    }
    void AlertDeleted(uint64_t id) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_deleted.push_back(id);
    }
    // The getters return copies made under the lock, since the callbacks arrive while the test
    // thread is waiting or reading.
    std::vector<uint64_t> deleted() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_deleted;
    }
    size_t listCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_lists.size();
    }
    size_t displayCount() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_displays.size();
    }
    // The list after the first `after` ones, waiting (bounded) for it.
    bool nextList(size_t after, std::vector<std::string>* list) {
        // The argument works as an index: with after = 3 the wait ends once four lists are there,
        // and the result is m_lists[3], even if more have come by then. On a timeout *list stays
        // as it was.
        std::unique_lock<std::mutex> lock(m_mutex);
        // Generous: behind a backlog every stored alert costs the service a disk sync.
        if (!m_cond.wait_for(lock, std::chrono::seconds(60), [&] { return m_lists.size() > after; }))
            return false;
        *list = m_lists[after];
        return true;
    }
    // `first` must not be larger than the number of displays. Callers pass an earlier
    // displayCount(), and the vector only grows, so that holds.
    std::vector<std::string> displaysFrom(size_t first) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::vector<std::string>(m_displays.begin() + first, m_displays.end());
    }

private:
    // Guards the three vectors below; the condition variable signals new lists only.
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::vector<std::vector<std::string>> m_lists;
    std::vector<std::string> m_displays;
    std::vector<uint64_t> m_deleted;
};

// The pieces are pasted in without escaping, so id and code must be plain text. The id travels as
// a JSON string, which lets the tests send abc, 12abc or a 64-bit number exactly as written.
std::string request(const char* type, const std::string& id, const std::string& code, int style) {
    return std::string("{\"msgGUID\":\"AlertService::") + type + "\",\"alert\":{\"id\":\"" + id +
           "\",\"alert_id\":\"" + code + "\",\"alert_style\":" + std::to_string(style) +
           ",\"generated\":1700000000,\"response_required\":false,\"resolved\":false}}";
}
std::string raiseRequest(const std::string& id, const std::string& code, int style) {
    return request("KXMsgAlertNewRequest", id, code, style);
}
// Delete and complete go by the id alone here; the empty code and style 0 just fill the shared
// layout.
std::string deleteRequest(const std::string& id) { return request("KXMsgAlertDelete", id, "", 0); }
std::string completeRequest(const std::string& id) { return request("KXMsgAlertComplete", id, "", 0); }

// 2^63 + 5, as the alert library writes it (signed) and as a sender may write it.
const std::string kBigSigned = "-9223372036854775803";
// Both texts stand for the same 64 bits: 9223372036854775813 - 2^64 = -9223372036854775803. The
// table shows the signed form and the list the unsigned one.
const std::string kBigUnsigned = "9223372036854775813";

// Each test gets a new broker, folder and service process, so nothing carries over from one test
// to the next.
class AlertServiceProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_broker.running());
        kztest::useServiceFolders(m_dir);
        // The folder must be missing before the spawn; otherwise finding the database later would
        // not show that the service created it.
        ASSERT_FALSE(fs::exists(m_dir.file("data/Kavex/Databases")));
        const std::string port = std::to_string(m_broker.port());
        std::vector<char*> argv = {const_cast<char*>(ALERT_SERVICE_PROGRAM), const_cast<char*>(port.c_str()),
                                   nullptr};
        ASSERT_EQ(0, posix_spawn(&m_pid, ALERT_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ));
        // A failed ASSERT inside a helper returns from that helper only, so SetUp still goes on to
        // the next check. When SetUp itself fails, the test body is skipped but TearDown runs.
        waitReady();
        ASSERT_EQ("true", retainedReady());
    }
    void TearDown() override {
        // The proxy holds a raw pointer to the bus and goes first, before the bus is disconnected.
        m_page.reset();
        if (m_pageBus)
            m_pageBus->disconnect();
        // The guard matters: kill with pid -1 would signal every process this user may signal.
        // m_pid is -1 when the spawn never happened and again after quitService().
        if (m_pid > 0) {
            // A test can fail between holdChild and its own SIGCONT, so the child may still be
            // held here.
            kill(m_pid, SIGCONT);
            kill(m_pid, SIGKILL);
            // Reaps the child, which would otherwise remain as a zombie until the test program
            // ends.
            waitpid(m_pid, nullptr, 0);
        }
    }

    std::vector<std::string> client(const std::string& tool) {
        return {tool, "-h", "127.0.0.1", "-p", std::to_string(m_broker.port())};
    }
    // Live or retained: the service has announced itself on this connection.
    void waitReady() {
        // A retained message is delivered on subscribing, so this works whether the service
        // announced itself before or after the observer connected.
        kztest::MqttObserver ready(m_broker.port(), {kReady});
        ASSERT_TRUE(ready.ok());
        ASSERT_TRUE(ready.waitForTopic(kReady, nullptr, 20000));
    }
    // The retained ready payload without its NUL, as mosquitto_sub shows it.
    std::string retainedReady() {
        // -C 1 ends the tool after one message and -W 10 after ten seconds without one, so a
        // missing ready message gives no "true" instead of a hang.
        auto argv = client("mosquitto_sub");
        argv.insert(argv.end(), {"-t", kReady, "--retained-only", "-C", "1", "-W", "10"});
        std::string out = kztest::runCommand(argv).output;
        // The payload ends in a NUL and the tool adds a newline: "true\0\n" becomes "true\n" here
        // and "true" once the last character is cut off.
        out.erase(std::remove(out.begin(), out.end(), '\0'), out.end());
        return out.empty() ? out : out.substr(0, out.size() - 1);
    }
    void connectPage() {
        m_pageBus = std::make_unique<KXMsgBus>("catalog", "127.0.0.1", m_broker.port());
        m_page = std::make_unique<AlertServiceMsgBusProxy>(m_pageBus.get(), &m_callback);
        ASSERT_EQ(0, m_pageBus->connect());
    }
    // The list the service answers to the page's request; every request sent
    // before it has been handled by then.
    std::vector<std::string> listed() {
        // The count is taken before the request goes out. Taken afterwards, it could already
        // include the answer, and the wait would be for a list nobody asked for. On a timeout the
        // failure is recorded and an empty list returned.
        const size_t before = m_callback.listCount();
        m_page->RetrieveAlerts();
        std::vector<std::string> list;
        EXPECT_TRUE(m_callback.nextList(before, &list));
        return list;
    }
    // Reads the file at once, without waiting, so callers first need a sign that their requests
    // were handled, such as the answer from listed(). Columns come separated by a bar: 2|N2|2|0 is
    // id 2, code N2, style 2, not resolved.
    std::vector<std::string> rows() {
        kztest::CommandResult r = kztest::runCommand(
            {"sqlite3", database(), "SELECT AlertUUID, AlertID, AlertStyle, Resolved FROM tblAlerts2 ORDER BY ID;"});
        EXPECT_EQ(0, r.exitCode) << r.output;
        std::vector<std::string> out;
        std::istringstream in(r.output);
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::string database() { return m_dir.file("data/Kavex/Databases/Alerts.db"); }
    int quitService() {
        kztest::MqttObserver quitter(m_broker.port(), {});
        EXPECT_TRUE(quitter.publish("kavex/alert/command/quit", "quit"));
        const int status = kztest::waitChild(m_pid);
        // The child is reaped by now and its pid may be given to another process, so TearDown must
        // not signal it. The value returned is the raw wait status, to be read with WIFEXITED and
        // WEXITSTATUS.
        m_pid = -1;
        return status;
    }

    kztest::MosquittoBroker m_broker{kztest::BrokerOptions{"", "", true}};
    kztest::TempDir m_dir;
    pid_t m_pid = -1;
    // Members are destroyed in reverse order, so the proxy goes before the bus and the callback it
    // points to, even without TearDown.
    PageCallback m_callback;
    std::unique_ptr<KXMsgBus> m_pageBus;
    std::unique_ptr<AlertServiceMsgBusProxy> m_page;
};

// One table of requests: what the list, the database rows and the displayed
// alerts are afterwards. Each case starts from an emptied store.
TEST_F(AlertServiceProcess, RequestsChangeStoreRowsAndDisplays) {
    EXPECT_TRUE(fs::is_regular_file(database())) << "the Databases folder is created";
    connectPage();
    // Subscribed before the first request, so the check at the end of the test covers the answers
    // to all cases. The same connection also publishes the steps.
    kztest::MqttObserver observer(m_broker.port(), {kResponses});
    ASSERT_TRUE(observer.ok());
    // A step written with a payload alone goes to the request topic; one step in the table names
    // another topic.
    struct Step {
        std::string payload;
        const char* topic = kRequests;
    };
    // The expected list has the newest alert first, the rows are in table order and the displays
    // in order of arrival. Style 6 shows up in the list and displays but gets no row.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        // The three can differ for one case. After raising 5:A and 5:B and deleting id 5, the list
        // still holds 5:A, the table has no row left and both displays were made. A delete of abc
        // acts as id 0, while 12abc does not touch alert 12.
        std::vector<std::string> list, rows, displays;
        // Lists the steps themselves are answered with: a text without a type name reads as
        // any message, a list request first.
        size_t answers = 0;
    } cases[] = {
        {"styles 1, 2, 3 and 6 are new; 6 has no row",
         {{raiseRequest("1", "N1", 1)},
          {raiseRequest("2", "N2", 2)},
          {raiseRequest("3", "N3", 3)},
          {raiseRequest("6", "N6", 6)}},
         {"6:N6:6", "3:N3:3", "2:N2:2", "1:N1:1"},
         {"1|N1|1|0", "2|N2|2|0", "3|N3|3|0"},
         {"1:N1:1", "2:N2:2", "3:N3:3", "6:N6:6"}},
        {"styles 4, 5, 0 and 999 update",
         {{raiseRequest("10", "U", 3)},
          {raiseRequest("10", "U", 4)},
          {raiseRequest("10", "U", 5)},
          {raiseRequest("10", "U", 0)},
          {raiseRequest("10", "U", 999)}},
         {"10:U:999"},
         {"10|U|999|0"},
         {"10:U:3", "10:U:4", "10:U:5", "10:U:0", "10:U:999"}},
        {"an unknown style counts as 2", {{raiseRequest("17", "S", 17)}}, {"17:S:2"}, {"17|S|2|0"}, {"17:S:2"}},
        {"an update of an unknown id is only displayed", {{raiseRequest("99", "X", 4)}}, {}, {}, {"99:X:4"}},
        {"a de-duplicated code keeps the newer only",
         {{raiseRequest("7", "SC101", 2)}, {raiseRequest("8", "SC101", 1)}},
         {"8:SC101:1"},
         {"8|SC101|1|0"},
         {"7:SC101:2", "8:SC101:1"}},
        {"other codes keep both",
         {{raiseRequest("7", "AAU002", 2)}, {raiseRequest("8", "AAU002", 2)}},
         {"8:AAU002:2", "7:AAU002:2"},
         {"7|AAU002|2|0", "8|AAU002|2|0"},
         {"7:AAU002:2", "8:AAU002:2"}},
        {"a delete takes the newer of one id from the list and every row",
         {{raiseRequest("5", "A", 2)}, {raiseRequest("5", "B", 2)}, {deleteRequest("5")}},
         {"5:A:2"},
         {},
         {"5:A:2", "5:B:2"}},
        {"complete marks handled and deletes",
         {{raiseRequest("20", "C", 2)}, {completeRequest("20")}},
         {},
         {},
         {"20:C:2"}},
        {"complete without an alert changes nothing",
         {{raiseRequest("21", "C", 2)}, {"{\"msgGUID\":\"AlertService::KXMsgAlertComplete\"}"}},
         {"21:C:2"},
         {"21|C|2|0"},
         {"21:C:2"}},
        {"a notification is handled from the list alone",
         {{raiseRequest("40", "N", 6)}, {completeRequest("40")}},
         {},
         {},
         {"40:N:6"}},
        {"a delete of id abc touches only id 0",
         {{raiseRequest("0", "Z", 2)}, {raiseRequest("22", "Y", 2)}, {deleteRequest("abc")}},
         {"22:Y:2"},
         {"22|Y|2|0"},
         {"0:Z:2", "22:Y:2"}},
        {"a delete of id 12abc leaves alert 12",
         {{raiseRequest("12", "T", 2)}, {deleteRequest("12abc")}},
         {"12:T:2"},
         {"12|T|2|0"},
         {"12:T:2"}},
        {"an id from 2^63 up is stored with its bits and updated",
         {{raiseRequest(kBigSigned, "BIG", 3)}, {raiseRequest(kBigUnsigned, "BIG", 4)}},
         {kBigUnsigned + ":BIG:4"},
         {kBigSigned + "|BIG|4|0"},
         {kBigUnsigned + ":BIG:3", kBigUnsigned + ":BIG:4"}},
        {"an id from 2^63 up is handled",
         {{raiseRequest(kBigSigned, "BIG", 3)}, {completeRequest(kBigUnsigned)}},
         {},
         {},
         {kBigUnsigned + ":BIG:3"}},
        {"an id from 2^63 up is deleted",
         {{raiseRequest(kBigUnsigned, "BIG", 3)}, {deleteRequest(kBigSigned)}},
         {},
         {},
         {kBigUnsigned + ":BIG:3"}},
        {"a raise without its two flags is stored and shown with them false",
         {{"{\"msgGUID\":\"AlertService::KXMsgAlertNewRequest\",\"alert\":{\"id\":\"50\",\"alert_id\":\"F\","
           "\"alert_style\":2,\"generated\":1700000000}}"}},
         {"50:F:2"},
         {"50|F|2|0"},
         {"50:F:2"}},
        {"a raise without its code or time is refused",
         {{"{\"msgGUID\":\"AlertService::KXMsgAlertNewRequest\",\"alert\":{\"id\":\"51\",\"alert_style\":2,"
           "\"generated\":1700000000,\"response_required\":false,\"resolved\":false}}"},
          {"{\"msgGUID\":\"AlertService::KXMsgAlertNewRequest\",\"alert\":{\"id\":\"52\",\"alert_id\":\"G\","
           "\"alert_style\":4,\"response_required\":false,\"resolved\":false}}"}},
         {},
         {},
         {}},
        {"unreadable payloads, answers and the launcher's topic change nothing",
         {{raiseRequest("30", "K", 2)},
          {"not json"},
          {"{}"},
          {"{\"msgGUID\":\"AlertService::KXMsgAlertCTAWithAlertId\",\"alertUUId\":30,\"context\":\"x\"}"},
          {"{\"msgGUID\":\"AlertService::KXMsgAlertDeleteAll\"}", "kavex/launcher/command/servicesRequired"}},
         {"30:K:2"},
         {"30|K|2|0"},
         {"30:K:2"},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Positions count from here. With lists = 4, the answer to DeleteAllAlerts is list 4, a
        // case with answers = 1 takes list 5 for its steps, and listed() then waits for list 6.
        const size_t lists = m_callback.listCount();
        m_page->DeleteAllAlerts();
        std::vector<std::string> emptied;
        // An ASSERT ends the whole test and not just this case, since later cases rely on the
        // store having been emptied.
        ASSERT_TRUE(m_callback.nextList(lists, &emptied));
        EXPECT_TRUE(emptied.empty());
        // Taken once the emptied list is in, and the previous case ended with listed(), so its
        // displays are already counted and left out of the comparison.
        const size_t displays = m_callback.displayCount();
        for (const Step& s : c.steps)
            ASSERT_TRUE(observer.publish(s.topic, s.payload));
        // Taken before the page asks: a late one would pass for the answer to its request.
        for (size_t n = 1; n <= c.answers; ++n) {
            std::vector<std::string> answered;
            ASSERT_TRUE(m_callback.nextList(lists + n, &answered));
            EXPECT_EQ(c.list, answered);
        }
        EXPECT_EQ(c.list, listed());
        EXPECT_EQ(c.rows, rows());
        // Displays do not wake a waiter, so this comparison relies on listed() above having waited
        // for the service to get through the steps.
        EXPECT_EQ(c.displays, m_callback.displaysFrom(displays));
    }

    // The page's own requests: a new alert gets its id there and leaves by it.
    KXSerializableAlertData alert;
    alert.setAlertId("PAGE1");
    alert.setAlertStyleValue(kAlertStyleStandard);
    // The returned id is the only handle on the new alert, so the expected text is built from it.
    // Alert 30 is still there from the last case and comes second, being older.
    const uint64_t id = m_page->NewAlert(alert);
    EXPECT_EQ((std::vector<std::string>{std::to_string(id) + ":PAGE1:2", "30:K:2"}), listed());
    m_page->DeleteAlert(id);
    EXPECT_EQ(std::vector<std::string>{"30:K:2"}, listed());

    // Everything the service said went out QoS 0, not retained; an empty list has no "alerts".
    auto said = observer.messages();
    // Without this an empty recording would pass, because the loop would have nothing to check.
    ASSERT_FALSE(said.empty());
    for (const auto& m : said) {
        EXPECT_EQ(0, m.qos);
        EXPECT_FALSE(m.retain);
        // A list message without any "id" is one that carries no alerts; only for those must the
        // "alerts" key be absent.
        if (m.bytes.find("KXMsgAlertListInfo") != std::string::npos && m.bytes.find("\"id\"") == std::string::npos) {
            EXPECT_EQ(std::string::npos, m.bytes.find("\"alerts\"")) << m.bytes;
        }
    }
    const int status = quitService();
    // WIFEXITED is checked first, so a service ended by a signal fails here as well as one with a
    // nonzero exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A service that takes its alert back (a disk that came back, say): the open pages hear it too.
TEST_F(AlertServiceProcess, ADeleteRequestReachesThePages) {
    connectPage();
    kztest::MqttObserver observer(m_broker.port(), {kResponses});
    ASSERT_TRUE(observer.ok());
    ASSERT_TRUE(observer.publish(kRequests, raiseRequest("51", "MFS133", 2)));
    std::string request = deleteRequest("51");
    // The request ends in two braces. Inserting before the last one puts the sender at the top
    // level, beside "alert" and not inside it.
    request.insert(request.size() - 1, ",\"sender\":\"mediafolder\"");
    ASSERT_TRUE(observer.publish(kRequests, request));
    EXPECT_TRUE(kztest::eventually([&] { return m_callback.deleted() == std::vector<uint64_t>{51}; }, 20000));
    EXPECT_EQ(std::vector<std::string>{}, listed());
    // The announcement is the service's own message, under its own sender.
    bool announced = false;
    for (const auto& m : observer.messages()) {
        // The closing quote is part of the search, so a longer type name such as
        // KXMsgAlertDeleteAll does not match.
        if (m.bytes.find("KXMsgAlertDelete\"") == std::string::npos)
            continue;
        announced = true;
        std::string compact = m.bytes;
        // Whitespace is dropped so that the check does not depend on how the JSON is laid out.
        compact.erase(std::remove_if(compact.begin(), compact.end(), ::isspace), compact.end());
        EXPECT_NE(std::string::npos, compact.find("\"sender\":\"alert\"")) << m.bytes;
    }
    // Makes sure the loop found an announcement at all; with none it would have checked nothing.
    EXPECT_TRUE(announced);
}

// An independent reader sees the list and display messages as QoS 0, not retained.
TEST_F(AlertServiceProcess, PublicationsAreQos0AndNotRetained) {
    connectPage();
    kztest::CommandResult seen;
    auto argv = client("mosquitto_sub");
    // A broker delivers at the lower of the publisher's and the subscriber's QoS, so only a
    // subscription at QoS 2 shows what the service really used. The client name kzqos lets the
    // broker be asked about this subscription, and -C 2 ends the tool after two messages.
    argv.insert(argv.end(), {"-i", "kzqos", "-q", "2", "-t", kResponses, "-C", "2", "-W", "20", "-F", "%q %r"});
    // The command returns only when the tool ends, so it needs its own thread. `seen` must not be
    // read before the join.
    std::thread reader([&] { seen = kztest::runCommand(argv); });
    // A message that is not retained would be lost if it were published before the reader had
    // subscribed.
    ASSERT_TRUE(kztest::eventually([&] { return !m_broker.subscriptions("kzqos").empty(); }, 10000));
    kztest::MqttObserver sender(m_broker.port(), {});
    ASSERT_TRUE(sender.publish(kRequests, raiseRequest("1", "Q", 2)));
    // The raise leads to a display message and this request to a list message, which make up the
    // two expected lines.
    m_page->RetrieveAlerts();
    reader.join();
    EXPECT_EQ("0 0\n0 0\n", seen.output);
}

// After the broker comes back the service has emptied list and table, said so
// with a list without "alerts", and announced itself again.
TEST_F(AlertServiceProcess, EveryConnectionStartsEmpty) {
    {
        kztest::MqttObserver sender(m_broker.port(), {});
        ASSERT_TRUE(sender.publish(kRequests, raiseRequest("1", "R1", 2)));
        // Style 6 lives in the list only, so the two alerts together show that both the list and
        // the table are filled before the restart and emptied after it.
        ASSERT_TRUE(sender.publish(kRequests, raiseRequest("2", "R2", 6)));
        connectPage();
        EXPECT_EQ((std::vector<std::string>{"2:R2:6", "1:R1:2"}), listed());
        EXPECT_EQ(std::vector<std::string>{"1|R1|2|0"}, rows());
    }
    // Held still while the broker restarts, so that the observer is there first.
    ASSERT_TRUE(kztest::holdChild(m_pid));
    m_broker.stop();
    ASSERT_TRUE(m_broker.restart());
    kztest::MqttObserver observer(m_broker.port(), {kResponses, kReady});
    ASSERT_TRUE(observer.ok());
    kill(m_pid, SIGCONT);
    // The wait ends when the newest message is the ready one. The message just before it must be
    // the empty list, so the service has to clear and report before it announces itself.
    auto said = observer.waitFor([](const auto& ms) { return !ms.empty() && ms.back().topic == kReady; }, 20000);
    ASSERT_GE(said.size(), 2u);
    // The length 5 includes the terminating NUL, which is part of the payload.
    EXPECT_EQ(std::string("true", 5), said.back().bytes);
    const auto& list = said[said.size() - 2];
    EXPECT_EQ(kResponses, list.topic);
    EXPECT_NE(std::string::npos, list.bytes.find("AlertService::KXMsgAlertListInfo")) << list.bytes;
    EXPECT_EQ(std::string::npos, list.bytes.find("\"alerts\"")) << list.bytes;
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ("true", retainedReady());
    const int status = quitService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Requests keep coming while the broker goes away and returns, and the service
// is still working through a backlog when it connects again; it ends cleanly
// (a sanitizer build fails the exit status on any race it saw).
TEST_F(AlertServiceProcess, RequestsStreamedAcrossAReconnect) {
    connectPage();
    std::atomic<bool> streaming{true};
    std::thread stream([&] {
        for (int i = 0; streaming; ++i) {
            // A bounded backlog (every stored alert costs the service a disk sync);
            // requests lost with the broker are not waited for long.
            for (int wait = 0; wait < 100 && streaming && static_cast<int>(m_callback.displayCount()) + 50 < i; ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            KXSerializableAlertData alert;
            // The mix repeats every six alerts: i = 0 is a STREAM notification, 1 a standard
            // SC101, 2 a standard STREAM, 3 an SC101 notification. SC101 is a code of which only
            // the newest alert is kept, so entries are replaced as well as added.
            alert.setAlertId(i % 2 ? "SC101" : "STREAM");
            alert.setAlertStyleValue(i % 3 ? kAlertStyleStandard : kAlertStyleNotification);
            m_page->NewAlert(alert);
            if (i % 5 == 0)
                m_page->RetrieveAlerts();
            std::this_thread::yield();
        }
    });
    // Destroying a thread that is still joinable ends the program, and a failed ASSERT leaves the
    // test early. This destructor covers every way out. The flag must be cleared before the join,
    // or the loop would never end.
    struct Join {
        std::atomic<bool>& flag;
        std::thread& thread;
        ~Join() {
            flag = false;
            thread.join();
        }
    } join{streaming, stream};
    // Shows that the stream is being handled before the connection is disturbed.
    ASSERT_TRUE(kztest::eventually([&] { return m_callback.displayCount() > 20; }, 10000));

    // Held still while a burst piles up in its socket, so that after the restart
    // it reconnects while its event thread still handles the burst.
    ASSERT_TRUE(kztest::holdChild(m_pid));
    {
        kztest::MqttObserver burst(m_broker.port(), {});
        ASSERT_TRUE(burst.ok());
        // Ids 1000 to 1299, with single results left unchecked. The message after the loop follows
        // on the same connection and is checked; its text is no raise request.
        for (int i = 0; i < 300; ++i)
            burst.publish(kRequests, raiseRequest(std::to_string(1000 + i), "SC102", 2), 0);
        ASSERT_TRUE(burst.publish(kRequests, "end of burst", 2));
    }
    m_broker.stop();
    ASSERT_TRUE(m_broker.restart());
    kill(m_pid, SIGCONT);

    // Ready again, and the stream is handled on the new connection too.
    waitReady();
    // Counted anew after the ready message, so displays received before it do not help to meet the
    // 20.
    const size_t displays = m_callback.displayCount();
    EXPECT_TRUE(kztest::eventually([&] { return m_callback.displayCount() > displays + 20; }, 30000));
    streaming = false;
    // The stream thread may still have a list request under way, so the list returned can be the
    // answer to that one. Hence only a check that it is not empty.
    EXPECT_FALSE(listed().empty());
    const int status = quitService();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// Every service that owns a database checks it at start: a damaged one is
// moved aside whole and a new one made, and the user is told once through this
// service (its own database too), the media library with an offer to index
// the watched folders again.
TEST(DamagedDatabases, EachServiceMovesItsOwnAsideAndTellsTheUser) {
    kztest::MosquittoBroker broker;
    ASSERT_TRUE(broker.running());
    kztest::TempDir dir;
    kztest::useServiceFolders(dir);
    const std::string databases = dir.file("data/Kavex/Databases");
    ASSERT_EQ(0, kztest::runCommand({"mkdir", "-p", databases}).exitCode);
    // An SQLite file starts with a fixed text header, so a file filled with this one byte cannot
    // be opened as a database.
    const std::string damaged(8192, '\xa5');
    // For each service: its program, the database it owns and the alert code expected for it. Four
    // of them share G122, so the code alone does not tell which file was meant.
    const struct {
        const char* program;
        const char* file;
        const char* told;
    } cases[] = {
        {ALERT_SERVICE_PROGRAM, "Alerts.db", "G122"},
        {MEDIA_SERVICE_PROGRAM, "media.db", "ML134"},
        {MEDIA_FOLDER_SERVICE_PROGRAM, "MediaFolders.db", "MFS131"},
        {DEVICE_SERVICE_PROGRAM, "Devices.db", "G122"},
        {MUSIC_SERVICE_PROGRAM, "MusicService.db", "G122"},
        {ANALYTICS_SERVICE_PROGRAM, "ZmrAnalytics.db", "G122"},
    };
    // All files are in place before any service starts, because the check happens at start.
    for (const auto& c : cases) ASSERT_TRUE(kztest::writeFile(databases + "/" + c.file, damaged));

    // Holds just the latest list, as a set of texts such as "ML134 media.db", so the order in
    // which the services report does not matter.
    struct Told : KXAlertServiceCallback {
        void AlertsListed(const std::vector<KXSerializableAlertData>& alerts) override {
            std::lock_guard<std::mutex> lock(mutex);
            // Each list is complete in itself and replaces the one before.
            last.clear();
            for (KXSerializableAlertData a : alerts)
                last.insert(a.getAlertId() + " " + a.getAlertParameters().getParameter("file_name"));
        }
        void DisplayAlert(const KXSerializableAlertData&) override {}
        std::set<std::string> list() {
            std::lock_guard<std::mutex> lock(mutex);
            return last;
        }
        std::mutex mutex;
        std::set<std::string> last;
    } told;
    std::set<std::string> expected;
    for (const auto& c : cases) expected.insert(std::string(c.told) + " " + c.file);

    const std::string port = std::to_string(broker.port());
    std::vector<pid_t> pids;
    for (const auto& c : cases) {
        std::vector<char*> argv = {const_cast<char*>(c.program), const_cast<char*>(port.c_str()), nullptr};
        pid_t pid = -1;
        ASSERT_EQ(0, posix_spawn(&pid, c.program, nullptr, nullptr, argv.data(), environ)) << c.program;
        pids.push_back(pid);
    }
    KXMsgBus bus("catalog", "127.0.0.1", broker.port());
    AlertServiceMsgBusProxy page(&bus, &told);
    ASSERT_EQ(0, bus.connect());
    // The services report at different times, so the list is asked for again and again until it
    // matches, with a pause for the answer to arrive. The sets must be equal, so an unexpected
    // alert keeps it from passing too.
    EXPECT_TRUE(kztest::eventually([&] {
        page.RetrieveAlerts();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return told.list() == expected;
    }, 60000)) << ::testing::PrintToString(told.list());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = databases + "/" + c.file;
        // The path is passed as $0 and quoted, so the shell takes it literally; only the part
        // after it is expanded as a pattern.
        const std::string aside = kztest::runCommand({"sh", "-c", "ls \"$0\".damaged-*", path}).output;
        // The first newline is also the last character, so there is one name; a second moved copy
        // would fail here.
        ASSERT_EQ(aside.find('\n'), aside.size() - 1) << "moved aside once: " << aside;
        // Compared byte for byte: the damaged content must survive the move unchanged.
        EXPECT_EQ(damaged, kztest::readFile(aside.substr(0, aside.size() - 1)));
        // The path itself must now hold a new database that SQLite finds intact.
        EXPECT_EQ("ok\n", kztest::runCommand({"sqlite3", path, "PRAGMA quick_check"}).output);
    }
    bus.disconnect();
    for (pid_t pid : pids) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

// A service that cannot work says so in its exit status.
TEST(AlertServiceStart, NoBrokerOrBadPortEndsWithAFailure) {
    kztest::TempDir dir;
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    setenv("XDG_STATE_HOME", dir.file("state").c_str(), 1);
    // Removed here so that the spawned service does not inherit it from the environment the tests
    // run in.
    unsetenv("KXPROCESS_LAUNCH_MECHANISM");
    // One port that is not a number, and one that is valid but has no broker listening on it.
    for (const std::string& port : {std::string("abc"), std::to_string(kztest::freeTcpPort())}) {
        std::vector<char*> argv = {const_cast<char*>(ALERT_SERVICE_PROGRAM), const_cast<char*>(port.c_str()),
                                   nullptr};
        pid_t pid = -1;
        ASSERT_EQ(0, posix_spawn(&pid, ALERT_SERVICE_PROGRAM, nullptr, nullptr, argv.data(), environ));
        // Nothing asks the service to stop, so it has to end by itself, with a nonzero exit code
        // and not through a signal.
        const int status = kztest::waitChild(pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << port << " " << status;
    }
}

}  // namespace
