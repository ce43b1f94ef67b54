/*
 * Exercises the media service from outside: requests go in as JSON texts through HandleMessage or
 * as direct method calls, and the answers are caught by a fake that can act as both callback and
 * bus. The library behind the service is either a scripted store, whose return code and rows the
 * test picks, or a real database file in a temporary directory. Adds run on another thread, so the
 * queue test synchronises with it, while the other tests read the answer as soon as the call
 * returns. Fakes keep the last answer, so a test that must prove a fresh one resets them to -99
 * first.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <tuple>

#include "app-desktop/mediaservice/media_service.h"
#include "testsupport/testsupport.h"

using namespace KXMessageBus;
using namespace KXMessageBus::MediaService;

namespace {

// Records what the service answers.
struct Answers : KXMediaServiceCallbackDummy {
    // Holds the last answer only; each new one overwrites it. The code starts at -99, a value no
    // test expects from the service, so a -99 still there after a call means that nothing was
    // answered.
    struct Info {
        int code = -99;
        MediaList media;
        std::string requestId;
    };
    void onMediaInfo(int code, const MediaList& m, const std::string& id, const std::string&, int) override {
        info = {code, m, id};
    }
    void onExportedMediaInfo(int code, const MediaList& m, const std::string& id, int) override { info = {code, m, id}; }
    void onFolderContents(int code, const MediaList& m, const KXMsgFolderContentsReq&) override { info = {code, m, ""}; }
    // The reason is stored in requestId, so a drive status answer can be recognised there by the
    // text "status".
    void onMediaUpdatedWithReason(int code, const MediaList& m, const std::string& reason) override {
        info = {code, m, reason};
    }
    // Only the code and the list change here; media and requestId keep what an earlier answer
    // left.
    void onCollectionList(int code, const std::vector<KXSerializableCollection>& list) override {
        info.code = code;
        collections = list;
    }
    // The text is taken during the call, so nothing here depends on the message object living
    // longer. Returning 0 reports success to the service.
    int publishMessage(KXMsgBase* message, bool, int, int*) override {
        published.push_back(message->serialize());
        return 0;
    }
    std::string getName() override { return "media"; }
    Info info;
    std::vector<KXSerializableCollection> collections;
    std::vector<std::string> published;
};

// A store whose every operation fails with one code; it remembers the filters it saw.
struct FailingStore : MediaStore {
    // With code 0 the same class acts as a working store that serves a fixed list, which is how
    // the query fixture uses it.
    explicit FailingStore(int code) : rc(code) {}
    std::string getUserId() override { return ""; }
    void setUserId(const std::string&) override {}
    int addMedia(const std::string&) override { return rc; }
    // The filter is recorded but not applied: every query gets the whole list, even when rc is an
    // error. Whatever a test finds left out or marked is therefore the service's own doing.
    int getMediaList(const std::string& f, std::vector<std::string>* out, int64_t*) override {
        filters.push_back(f);
        *out = list;
        return rc;
    }
    int getRecentMedia(const std::string&, std::vector<std::string>*, int64_t*) override { return rc; }
    int getMediaByZemis(const std::vector<std::string>&, std::vector<std::string>*) override { return rc; }
    int getMediaByZemiOrFilename(const std::string&, std::string*) override { return rc; }
    int replaceFolderPath(const std::string&, const std::string&) override { return rc; }
    int addLumitag(const std::string&, int32_t) override { return rc; }
    int deleteLumitag(const std::string&, int32_t) override { return rc; }
    int createCollection(const std::string&, int64_t* id) override {
        *id = -1;
        return rc;
    }
    int renameCollection(int64_t, const std::string&) override { return rc; }
    int addMediaToCollection(int64_t, int64_t) override { return rc; }
    int deleteMediaFromCollection(int64_t, int64_t) override { return rc; }
    int deleteCollection(int64_t) override { return rc; }
    int getCollections(std::vector<std::string>*) override { return rc; }
    int getCollectionMedia(int64_t, std::vector<std::string>*) override { return rc; }
    // Returned by every operation that a derived store does not override.
    int rc;
    std::vector<std::string> filters;
    std::vector<std::string> list;  // what getMediaList answers
};

// Builds one library row as JSON. The first character of the zemi becomes the last digit of the
// day, so "2bbb" gives 2020-01-02T10:00:00; start each zemi with a digit from 1 to 9 to keep the
// date valid. Nothing is escaped, so the url and zemi must not contain quotes or backslashes.
std::string mediaJson(const std::string& url, const std::string& zemi, int syncStatus = 0, bool hidden = false) {
    return "{\"Url\":\"" + url + "\",\"Zemi\":\"" + zemi + "\",\"MediaType\":\"video\",\"CreationDate\":\"2020-01-0" +
           zemi.substr(0, 1) + "T10:00:00\",\"SyncStatus\":" + std::to_string(syncStatus) +
           ",\"HideMedia\":" + (hidden ? "true" : "false") + "}";
}

}  // namespace

// Adds wait behind a running add; the smaller priority goes first, equal
// priorities in arrival order; a request whose kind disagrees with its class
// and a message without msgGUID never run.
TEST(MediaServiceQueue, PriorityThenArrival) {
    // Replaces the real add with one that notes the path and can be held, which lets requests pile
    // up behind it in a known state.
    struct Recording : KXMediaService {
        using KXMediaService::KXMediaService;
        void AddMedia(const KXMsgAddMediaReq& r) override {
            std::unique_lock<std::mutex> lock(m);
            order.push_back(r.getPath());
            cv.notify_all();
            // Only "first" blocks here; for any other path the predicate is true at once. Waiting
            // releases the mutex, so the test thread can read the order while this add is still
            // held.
            cv.wait(lock, [&] { return released || r.getPath() != "first"; });
        }
        std::mutex m;
        std::condition_variable cv;
        std::vector<std::string> order;
        bool released = false;
    };
    kztest::TempDir dir;
    Answers answers;
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    Recording service(&answers, &answers, std::move(options));
    // The extra text is pasted in before the closing brace, so it has to begin with its own comma.
    auto add = [&](const std::string& path, int priority, const std::string& extra = "") {
        service.HandleMessage("kavex/media/command/mediaadd", "{\"msgGUID\":\"MediaService::KXMsgAddMediaReq\",\"path\":\"" +
                                                                   path + "\",\"priority\":" + std::to_string(priority) +
                                                                   extra + "}");
    };
    add("first", 100);
    {
        // The next requests must not be sent before "first" is running. If it were still queued,
        // "c" with priority 50 could overtake its 100 and the expected order would no longer hold.
        std::unique_lock<std::mutex> lock(service.m);
        service.cv.wait(lock, [&] { return !service.order.empty(); });
    }
    add("b", 100);
    add("c", 50);
    // Its priority of 10 would place it ahead of "c", so its absence from the final order shows it
    // was dropped and not merely late.
    add("wrong-kind", 10, ",\"msgtype\":\"update\"");
    // A text without msgGUID is taken as an add request, the topic's first type.
    service.HandleMessage("kavex/media/command/mediaadd", "{\"path\":\"no-guid\",\"priority\":1}");
    add("d", 100);
    add("e", 50);
    {
        // The flag is set under the mutex that the held add waits with, so the wake-up cannot be
        // missed. The wait then lasts until six adds have been noted: "first" and five of the six
        // sent after it.
        std::unique_lock<std::mutex> lock(service.m);
        service.released = true;
        service.cv.notify_all();
        service.cv.wait(lock, [&] { return service.order.size() == 6; });
    }
    // Stopping comes before the unlocked read of the order below. It also comes before the mutex
    // and condition variable go away: they belong to the derived class and are destroyed before
    // the base destructor runs.
    service.stop();
    // By priority the waiting requests are no-guid (1), c and e (50), b and d (100). Within each
    // equal pair the one sent first leads.
    EXPECT_EQ(service.order, (std::vector<std::string>{"first", "no-guid", "c", "e", "b", "d"}));
}

class MediaServiceQueries : public ::testing::Test {
protected:
    void SetUp() override {
        // Only here.mp4 exists on disk. The other three rows name files that are never created, so
        // their states depend on how the service treats each kind of row.
        kztest::writeFile(m_dir.file("here.mp4"), "x");
        // The library's rows as its list query gives them.
        auto* store = new FailingStore(0);
        store->list = {mediaJson(m_dir.file("here.mp4"), "1aaa"), mediaJson(m_dir.file("gone.mp4"), "2bbb"),
                       mediaJson(m_dir.file("cloud.mp4"), "3ccc", 8), mediaJson(m_dir.file("hidden.mp4"), "4ddd", 0, true)};
        MediaServiceOptions options;
        // The options take ownership and pass it on to the service; the raw pointer kept in
        // m_store is only for looking in and changing the list, and is valid while the service
        // holds the store.
        options.store.reset(store);
        m_store = store;
        m_service.reset(new KXMediaService(&m_answers, &m_answers, std::move(options)));
    }
    // Maps each zemi of the last answer to its state, so comparisons ignore the order of the
    // records, and an item that was left out shows up as a missing key.
    std::map<std::string, int> states() const {
        std::map<std::string, int> s;
        for (const auto& m : m_answers.info.media) s[m.getZemi()] = m.getState();
        return s;
    }
    kztest::TempDir m_dir;
    Answers m_answers;
    FailingStore* m_store = nullptr;
    // Declared last so that it is destroyed first, while the answers object it points to and the
    // directory still exist.
    std::unique_ptr<KXMediaService> m_service;
};

TEST_F(MediaServiceQueries, AvailabilityAndHiddenItems) {
    m_service->HandleMessage("kavex/media/command/mediareq",
                             "{\"msgGUID\":\"MediaService::MediaRequest\",\"MediaFilter\":{\"filterID\":\"q1\"}}");
    EXPECT_EQ(m_answers.info.code, 0);
    EXPECT_EQ(m_answers.info.requestId, "q1");
    EXPECT_EQ(states(), (std::map<std::string, int>{{"1aaa", 0}, {"2bbb", 1}, {"3ccc", 0}}))
        << "a missing local file is marked, a cloud item is not, a hidden one is left out";
    KXMediaService::Media cached;
    // The cache is looked up by file path and was filled by the media request above, with the
    // computed state and without the hidden item.
    ASSERT_TRUE(m_service->cachedMedia(m_dir.file("gone.mp4"), &cached));
    EXPECT_EQ(cached.getState(), 1);
    EXPECT_FALSE(m_service->cachedMedia(m_dir.file("hidden.mp4"), &cached));

    // Folder contents list hidden items too.
    KXMsgFolderContentsReq folder;
    folder.setFolderPath(m_dir.path());
    m_service->GetFolderContents(folder);
    // All four rows are counted, the hidden one included, because the store ignores the folder
    // filter.
    EXPECT_EQ(m_answers.info.media.size(), 4u);

    // A drive reported gone marks everything under it, cloud items included.
    KXMsgSetMediaDriveStatus drive;
    drive.setDrivePath(m_dir.path());
    drive.setAvailable(false);
    m_service->SetMediaDriveStatus(drive);
    EXPECT_EQ(m_answers.info.requestId, "status");
    EXPECT_EQ(states(), (std::map<std::string, int>{{"1aaa", 1}, {"2bbb", 1}, {"3ccc", 1}}));
    drive.setAvailable(true);
    m_service->SetMediaDriveStatus(drive);
    // With the drive back, here.mp4 returns to 0 because its file exists. The cloud item has no
    // local file and stays at 1 in this answer, though the media request above gave it 0.
    EXPECT_EQ(states(), (std::map<std::string, int>{{"1aaa", 0}, {"2bbb", 1}, {"3ccc", 1}}));

    // A drive with nothing of the library on it still gets its (empty) answer.
    m_answers.info = {};
    m_store->list.clear();
    m_service->SetMediaDriveStatus(drive);
    EXPECT_EQ(m_answers.info.code, 0);
    EXPECT_EQ(m_answers.info.requestId, "status");
    EXPECT_TRUE(m_answers.info.media.empty());
}

// A text without msgGUID is taken by the topic's first type; one naming a
// type the topic does not serve, or no JSON object, is dropped.
TEST_F(MediaServiceQueries, UntypedTextsTakeTheFirstTypeAndUnknownTypesAreDropped) {
    m_answers.info = {};
    m_service->HandleMessage("kavex/media/command/mediareq",
                             "{\"msgGUID\":\"MediaService::Nonsense\",\"MediaFilter\":{\"filterID\":\"q3\"}}");
    m_service->HandleMessage("kavex/media/command/mediareq", "not json");
    // One check covers both texts above, since either of them being answered would have replaced
    // the -99.
    EXPECT_EQ(m_answers.info.code, -99) << "nothing answered";
    m_service->HandleMessage("kavex/media/command/mediareq", "{\"MediaFilter\":{\"filterID\":\"q2\"}}");
    EXPECT_EQ(m_answers.info.code, 0);
    EXPECT_EQ(m_answers.info.requestId, "q2") << "answered as a media request";
}

TEST(MediaServiceLibrary, CollectionsAndLumitagsThroughTheDatabase) {
    kztest::TempDir dir;
    Answers answers;
    MediaServiceOptions options;
    // No store is given here, only a path, so the service works on a real database in the
    // temporary directory.
    options.databasePath = dir.file("media.db");
    KXMediaService service(&answers, &answers, std::move(options));
    service.AddCollection("Trips");
    service.AddCollection("Trips");
    ASSERT_EQ(answers.published.size(), 2u);
    // The tab after the colon is part of the serialised text. It also keeps this search from
    // matching the -1 of a refused name, as the digit must follow the tab directly.
    EXPECT_NE(answers.published[0].find("\"localID\":\t1"), std::string::npos) << answers.published[0];
    EXPECT_NE(answers.published[1].find("\"localID\":\t-1"), std::string::npos) << "a name that exists";
    service.GetCollections();
    ASSERT_EQ(answers.collections.size(), 1u);
    EXPECT_EQ(answers.collections[0].getName(), "Trips");

    // The file has to exist for the state of 0 expected further down.
    kztest::writeFile(dir.file("a.mp4"), "x");
    // Goes straight to the store and not through the add queue, so the row is there before the
    // lumitag request looks for it.
    ASSERT_EQ(service.store()->addMedia(mediaJson(dir.file("a.mp4"), "1aaa")), 0);
    service.HandleMessage("kavex/media/command/mediaadd",
                          "{\"msgGUID\":\"MediaService::KXMsgAddLumitagReq\",\"zemi\":\"1aaa\",\"tag\":1500}");
    // Lumitag requests share the topic with adds but are answered before HandleMessage returns, so
    // no waiting is needed. The assert also guards the [0] accesses below.
    ASSERT_EQ(answers.info.media.size(), 1u);
    EXPECT_EQ(answers.info.code, 0);
    EXPECT_EQ(answers.info.media[0].getLumitagCount(), 1);
    EXPECT_EQ(answers.info.media[0].getState(), 0);

    // An add text without msgGUID goes to the add queue only: the lumitag
    // types do not also take it (it would add and then delete its tag).
    answers.info = {};
    service.HandleMessage("kavex/media/command/mediaadd", "{\"zemi\":\"1aaa\",\"tag\":2500}");
    EXPECT_EQ(answers.info.code, -99) << "no lumitag operation answered";
}

// A list answer is a page of its list and says how many records follow it: an asker without a limit
// (or with a larger one) gets the service's page, and the next pages come by offset.
TEST(MediaServiceLibrary, ListAnswersArePagesThatSayHowManyFollow) {
    if (!kztest::haveProgram("sqlite3")) GTEST_SKIP() << "sqlite3 missing";
    // Keeps code, record count and the number of records still to follow for three kinds of list
    // answer, so that one comparison checks all of them.
    struct Pages : KXMediaServiceCallbackDummy {
        void onMediaInfo(int code, const MediaList& m, const std::string&, const std::string&, int more) override {
            got = {code, m.size(), more};
        }
        void onRecentlyAddedInfo(int code, const MediaList& m, const std::string&, int more) override {
            got = {code, m.size(), more};
        }
        void onExportedMediaInfo(int code, const MediaList& m, const std::string&, int more) override {
            got = {code, m.size(), more};
        }
        std::tuple<int, size_t, int> got{-99, 0, -1};
    } answers;
    kztest::TempDir dir;
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    // The service must be built before the rows are inserted: the sqlite3 command creates no table
    // and relies on the media table being in the file already.
    KXMediaService service(&answers, &answers, std::move(options));
    // 1,234 clips of one import day, and an older one.
    const auto made = kztest::runCommand(
        {"sqlite3", dir.file("media.db"),
         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1235) "
         "INSERT INTO media (zemi, filename, type, subtype, creation_date, import_date, state, parent_zemi) "
         "SELECT 'z' || i, '/m/' || i || '.mp4', 'video', 'clip', printf('2020-01-01T10:%02d:%02d', i / 60 % 60, i % 60), "
         "CASE WHEN i = 1235 THEN '2024-01-01T09:00:00' ELSE printf('2024-02-02T10:%02d:%02d', i / 60 % 60, i % 60) END, "
         "0, '' FROM n"});
    // Rows 1 to 1234 share the import day 2024-02-02 and row 1235 has 2024-01-01. All are of
    // subtype clip, so the exported query finds all 1235 while the recent query finds 1234.
    ASSERT_EQ(made.exitCode, 0) << made.output;
    enum Kind { All, Recent, Exported };
    // The last number is the total minus the offset minus the records returned, and 0 past the
    // end. For offset 500 and limit 5000 the page is cut to 500, leaving 1235 - 500 - 500 = 235;
    // for recent media at offset 1200, 34 records come and none follow.
    struct Case {
        Kind kind;
        int offset, limit;
        size_t records;
        int more;
    } cases[] = {
        {All, 0, 0, 500, 735},     {All, 0, 100, 100, 1135}, {All, 500, 5000, 500, 235},
        {All, 1000, 500, 235, 0},  {All, 2000, 500, 0, 0},   {Recent, 0, 0, 500, 734},
        {Recent, 1200, 500, 34, 0}, {Exported, 0, 0, 500, 735}, {Exported, 1000, 0, 235, 0},
    };
    for (const Case& c : cases) {
        KXMsgMediaFilter filter;
        filter.setFilterID("page");
        // A zero in the table means the field is not set at all, so those cases test a request
        // without an offset or limit and not one that asks for 0.
        if (c.offset) filter.setOffset(c.offset);
        if (c.limit) filter.setLimit(c.limit);
        // Without this reset, a query that did not answer could pass on the result of the case
        // before it.
        answers.got = {-99, 0, -1};
        if (c.kind == All) service.GetMedia(filter);
        if (c.kind == Recent) service.GetRecentMedia(filter);
        if (c.kind == Exported) service.GetExportedMedia(filter);
        EXPECT_EQ(answers.got, std::make_tuple(0, c.records, c.more)) << c.kind << " " << c.offset << "+" << c.limit;
    }
}

// A query the library fails is answered with the library's code, never as an
// empty success; the exported-media query asks for its own subtypes.
TEST(MediaServiceFailures, FailedQueriesCarryTheirCode) {
    Answers answers;
    auto* store = new FailingStore(11);
    MediaServiceOptions options;
    options.store.reset(store);
    KXMediaService service(&answers, &answers, std::move(options));
    KXMsgMediaFilter filter;
    filter.setFilterID("x");
    service.GetMedia(filter);
    EXPECT_EQ(answers.info.code, 11);
    filter.setSubtype("video");
    service.GetExportedMedia(filter);
    EXPECT_EQ(answers.info.code, 11);
    ASSERT_EQ(store->filters.size(), 2u);
    // The caller's subtype is "video", yet the filter that reaches the store carries the export
    // subtypes. Index 1 is the exported query, as GetMedia added the first entry.
    EXPECT_NE(store->filters[1].find("export,edit,clip"), std::string::npos) << store->filters[1];
    service.GetCollections();
    EXPECT_EQ(answers.info.code, 11);
    KXMsgSetMediaDriveStatus drive;
    drive.setDrivePath("/media/x");
    service.SetMediaDriveStatus(drive);
    EXPECT_EQ(answers.info.code, 11);
}

// A telemetry engine that does not start leaves the service working and says so once on the bus log.
TEST(MediaServiceStart, TelemetryEngineThatFailsIsLoggedOnce) {
    // The one object is passed as both callback and bus access, so log lines and query answers end
    // up in the same place.
    struct Logs : Answers {
        void log(const std::string& text) override { lines.push_back(text); }
        std::vector<std::string> lines;
    } answers;
    struct Broken : TelemetryEngine {
        int Initialize(const std::string& folder) override {
            seen = folder;
            return 5;
        }
        std::string seen;
    } engine;
    kztest::TempDir dir;
    MediaServiceOptions options;
    options.databasePath = dir.file("media.db");
    // The engine is a local object handed over by address; it is declared before the service and
    // so outlives it.
    options.telemetry = &engine;
    options.telemetryDataFolder = dir.file("telemetrydata");
    KXMediaService service(&answers, &answers, std::move(options));
    // Checked right after construction: the engine is started, and its failure logged, inside the
    // constructor.
    EXPECT_EQ(engine.seen, dir.file("telemetrydata"));
    EXPECT_EQ(answers.lines, std::vector<std::string>{"Error Starting Kinetrax"});
    service.GetCollections();
    // The code began at -99, so 0 proves that the collection query was really answered after the
    // failed start.
    EXPECT_EQ(answers.info.code, 0) << "the library still answers";
}

// A service built without a callback or bus access discards its answers: no
// operation reaches through a missing one, the failed engine start included.
TEST(MediaServiceStart, WithoutCallbackOrBusAnswersAreDiscarded) {
    struct Broken : TelemetryEngine {
        int Initialize(const std::string&) override {
            ++starts;
            return 5;
        }
        int starts = 0;
    } engine;
    // What reached the library: each operation ran up to its answer.
    struct Recording : FailingStore {
        Recording() : FailingStore(11) {}
        int getCollections(std::vector<std::string>*) override {
            calls.push_back("collections");
            return rc;
        }
        int createCollection(const std::string& name, int64_t* id) override {
            calls.push_back("create " + name);
            *id = -1;
            return rc;
        }
        int getMediaByZemiOrFilename(const std::string& zemi, std::string*) override {
            calls.push_back("find " + zemi);
            return rc;
        }
        std::vector<std::string> calls;
    };
    auto* store = new Recording;
    MediaServiceOptions options;
    options.store.reset(store);
    options.telemetry = &engine;
    KXMediaService service(nullptr, nullptr, std::move(options));
    EXPECT_EQ(engine.starts, 1);
    service.GetMedia(KXMsgMediaFilter());
    service.GetCollections();
    service.AddCollection("trips");
    // Looks the item up by zemi first. The lookup fails, so "find z" is the last call recorded.
    service.RemoveMedia("z");
    // GetMedia is counted through the inherited filter list; the other three operations appear in
    // calls, in the order they were made.
    EXPECT_EQ(store->filters.size(), 1u);
    EXPECT_EQ(store->calls, (std::vector<std::string>{"collections", "create trips", "find z"}));
    service.stop();
}
