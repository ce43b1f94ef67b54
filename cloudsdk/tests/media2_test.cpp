// The media calls against the loopback fake: what goes out (paths, query order,
// Accept lines, bodies), what comes back (the record readers), and the calls
// that must send nothing.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "testsupport/testsupport.h"

namespace {

using cloudtest::jsonAnswer;
using cloudtest::Owned;

using IndexResponse = Owned<kxsdk_morvane_media2_index_response, kxsdk_morvane_media2_index_response_destroy>;
using SearchResponse =
    Owned<kxsdk_morvane_media2_media_user_get_response, kxsdk_morvane_media2_media_user_get_response_destroy>;

class MediaCalls : public cloudtest::CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kxsdk_morvane_settings_set_oauth2_tokens(settings, "access-1", "refresh-1");
    }
    // The one request that reached the fake (fails the test otherwise).
    kztest::HttpsFakeRequest sentOnce() {
        const auto all = fake->requests();
        EXPECT_EQ(1u, all.size());
        return all.empty() ? kztest::HttpsFakeRequest() : all[0];
    }
};

const char* const kMediaAccept = "application/vnd.kavex.mq.media+json; version=2.0.0";
const std::string kDefaultFieldsEscaped =
    "content_title%2Ckavex_user_id%2Cupdated_at%2Ccaptured_at%2Ctoken%2Ctype%2Csource_duration%2Ccontent_description%"
    "2Cmoments_count%2Con_public_profile%2Ccamera_metadata%2Cready_to_view%2Citem_count%2Cfile_size%2Cplay_as%"
    "2Cresolution%2Ccomposition";

// Every call that lists, with its request as the cloud sees it.
TEST_F(MediaCalls, PathsQueryOrderAndAcceptLines) {
    fake->route("GET", "/*", jsonAnswer(R"({"_embedded":{"media":[],"derivatives":[]},"_pages":)"
                                        R"({"current_page":1,"per_page":1,"total_items":0,"total_pages":0}})"));
    struct Row {
        const char* name;
        std::function<int()> call;
        std::string target;
        std::string accept;
    } rows[] = {
        {"index escapes both parameters",
         [&] {
             const kxsdk_morvane_media2_index_request r{"m 1,m/2", "id,zemi"};
             IndexResponse out;
             return kxsdk_morvane_media2_index_v2(settings, &r, out.out());
         },
         "/media?ids=m%201%2Cm%2F2&fields=id%2Czemi", kMediaAccept},
        {"search without fields sends the default list, paging at 0 left out",
         [&] {
             kxsdk_morvane_media2_media_user_get_request r{};
             SearchResponse out;
             return kxsdk_morvane_media2_media_user_get_v2(settings, &r, out.out());
         },
         "/media/search?fields=" + kDefaultFieldsEscaped, kMediaAccept},
        {"search with every parameter in order; lumitaged False",
         [&] {
             const kxsdk_morvane_media2_media_user_get_request r{"id", "False", "captured_at", "ski", "Video", 3, 50};
             SearchResponse out;
             return kxsdk_morvane_media2_media_user_get_v2(settings, &r, out.out());
         },
         "/media/search?fields=id&order_by=captured_at&search_text=ski&type=Video&per_page=50&page=3&lumitaged=false",
         kMediaAccept},
        {"search: lumitaged true; x sends nothing",
         [&] {
             const kxsdk_morvane_media2_media_user_get_request t{"id", "true", nullptr, nullptr, nullptr, 0, 0};
             const kxsdk_morvane_media2_media_user_get_request x{"id", "x", nullptr, nullptr, nullptr, -1, 0};
             SearchResponse a, b;
             return kxsdk_morvane_media2_media_user_get_v2(settings, &t, a.out()) |
                    kxsdk_morvane_media2_media_user_get_v2(settings, &x, b.out());
         },
         "/media/search?fields=id&lumitaged=true|/media/search?fields=id", kMediaAccept},
        {"moment list",
         [&] {
             const kxsdk_morvane_media2_moment_list_request r{nullptr, "M/1", 2, 10};
             Owned<kxsdk_morvane_media2_moment_list_response, kxsdk_morvane_media2_moment_list_response_destroy> out;
             return kxsdk_morvane_media2_moment_list_v2(settings, &r, out.out());
         },
         "/media/M%2F1/moments?per_page=10&page=2", kMediaAccept},
        {"derivative search",
         [&] {
             const kxsdk_morvane_media2_derivative_search_zemi_request r{"Z1,Z2", "id,label", 0, 5};
             Owned<kxsdk_morvane_media2_derivative_search_zemi_response,
                   kxsdk_morvane_media2_derivative_search_zemi_response_destroy>
                 out;
             return kxsdk_morvane_media2_derivative_search_zemi_v2(settings, &r, out.out());
         },
         "/derivatives/search?fields=id%2Clabel&zemis=Z1%2CZ2&per_page=5",
         "application/vnd.kavex.mq.derivatives+json; version=2.0.0"},
        {"derivatives of a medium",
         [&] {
             const kxsdk_morvane_media2_derivative_media_get_request r{"M1", "id"};
             Owned<kxsdk_morvane_media2_derivative_media_get_response,
                   kxsdk_morvane_media2_derivative_media_get_response_destroy>
                 out;
             return kxsdk_morvane_media2_derivative_media_get_v2(settings, &r, out.out());
         },
         "/media/M1/derivatives?fields=id", kMediaAccept},
    };
    for (const Row& row : rows) {
        fake->clearRequests();
        EXPECT_EQ(0, row.call()) << row.name;
        std::string targets;
        for (const auto& r : fake->requests()) {
            targets += (targets.empty() ? "" : "|") + r.target();
            EXPECT_EQ(row.accept, r.header("Accept")) << row.name;
            EXPECT_EQ("Bearer access-1", r.header("Authorization")) << row.name;
            EXPECT_EQ("GET", r.method()) << row.name;
        }
        EXPECT_EQ(row.target, targets) << row.name;
    }
}

// A record whose every key is present: each field from its own key.
TEST(MediaRecord, EveryKeyLandsInItsField) {
    std::string fixture = R"({"camera_metadata":{"a":[1,2]},"file_size":"12345678901","item_count":3,)"
                          R"("moments_count":4,"on_public_profile":true,"orientation":90,"revision_number":7,)"
                          R"("source_duration":12.5)";
    const char* texts[] = {"camera_model", "captured_at", "client_updated_at", "composition", "content_description",
                           "content_source", "content_title", "content_type", "created_at", "external_url",
                           "file_extension", "filename", "fov", "kavex_user_id", "zemi", "id", "location",
                           "location_name", "music_track_artist", "music_track_name", "parent_id", "play_as",
                           "resolution", "products", "ready_to_view", "source_zemi", "submitted_at", "tags", "token",
                           "type", "updated_at", "upload_completed_at", "verticals", "vimeo_id", "youtube_id"};
    for (const char* t : texts)
        fixture += std::string(",\"") + t + "\":\"v-" + t + "\"";
    fixture += "}";
    cloudtest::Json root = cloudtest::parse(fixture);
    ASSERT_TRUE(root);
    kxsdk_morvane_media2_info m{};
    ASSERT_EQ(0, json_parse_media2_info(root.get(), &m));
    const char* got[] = {m.camera_model, m.captured_at, m.client_updated_at, m.composition, m.content_description,
                         m.content_source, m.content_title, m.content_type, m.created_at, m.external_url,
                         m.file_extension, m.filename, m.fov, m.kavex_user_id, m.zemi, m.id, m.location,
                         m.location_name, m.music_track_artist, m.music_track_name, m.parent_id, m.play_as,
                         m.resolution, m.products, m.ready_to_view, m.source_zemi, m.submitted_at, m.tags, m.token,
                         m.type, m.updated_at, m.upload_completed_at, m.verticals, m.vimeo_id, m.youtube_id};
    static_assert(sizeof texts / sizeof texts[0] == sizeof got / sizeof got[0], "one expectation per text field");
    for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i)
        EXPECT_STREQ((std::string("v-") + texts[i]).c_str(), got[i]) << texts[i];
    EXPECT_STREQ(R"({"a":[1,2]})", m.camera_metadata);
    EXPECT_EQ(12345678901u, m.file_size);
    EXPECT_EQ(3, m.item_count);
    EXPECT_EQ(4, m.moments_count);
    EXPECT_EQ(1, m.on_public_profile);
    EXPECT_EQ(90, m.orientation);
    EXPECT_EQ(7, m.revision_number);
    EXPECT_DOUBLE_EQ(12.5, m.source_duration);
    kxsdk_free(m.camera_metadata);
}

TEST(MediaRecord, TypeCases) {
    struct Row {
        const char* json;
        int rc;
        std::function<void(const kxsdk_morvane_media2_info&)> check;
    } rows[] = {
        {R"({"id":"1","camera_metadata":null})", 0,
         [](const auto& m) { EXPECT_STREQ("null", m.camera_metadata); }},
        {R"({"id":"1","camera_metadata":"x"})", 0,
         [](const auto& m) { EXPECT_STREQ("\"x\"", m.camera_metadata); }},
        {R"({"id":"1"})", 0, [](const auto& m) { EXPECT_EQ(nullptr, m.camera_metadata); }},
        {R"({"id":"1","file_size":123})", 0, [](const auto& m) { EXPECT_EQ(123u, m.file_size); }},
        {R"({"id":"1","file_size":"123"})", 0, [](const auto& m) { EXPECT_EQ(123u, m.file_size); }},
        {R"({"id":"1","on_public_profile":"Yes"})", 0, [](const auto& m) { EXPECT_EQ(1, m.on_public_profile); }},
        {R"({"id":"1","on_public_profile":2})", -35, [](const auto&) {}},
        {R"({"id":"1","content_title":null})", 0, [](const auto& m) { EXPECT_EQ(nullptr, m.content_title); }},
        {R"({"zemi":"Z","orientation":180})", -34,
         [](const auto& m) {
             EXPECT_STREQ("Z", m.zemi);
             EXPECT_EQ(180, m.orientation);
         }},
    };
    for (const Row& row : rows) {
        cloudtest::Json root = cloudtest::parse(row.json);
        kxsdk_morvane_media2_info m{};
        EXPECT_EQ(row.rc, json_parse_media2_info(root.get(), &m)) << row.json;
        row.check(m);
        kxsdk_free(m.camera_metadata);
    }

    // In the derivative record "file_size" is a text.
    kxsdk_morvane_media2_derivative_info d{};
    cloudtest::Json number = cloudtest::parse(R"({"id":"d1","file_size":123,"fps":29.97,"available":true})");
    EXPECT_EQ(-35, json_parse_media2_derivative_info(number.get(), &d));
    EXPECT_EQ(nullptr, d.file_size);
    EXPECT_STREQ("d1", d.id);
    EXPECT_DOUBLE_EQ(29.97, d.fps);
    EXPECT_EQ(1, d.available);
}

TEST_F(MediaCalls, ListAnswers) {
    const kxsdk_morvane_media2_index_request index{"a", "id"};
    fake->route("GET", "/media", jsonAnswer(R"({"_embedded":{"media":[]}})"));
    {
        IndexResponse r;
        EXPECT_EQ(0, kxsdk_morvane_media2_index_v2(settings, &index, r.out()));
        EXPECT_EQ(0, r->num_media);
        EXPECT_EQ(nullptr, r->media);
    }
    // An answer that parses to no object is refused, its tree kept with the response.
    fake->route("GET", "/media", jsonAnswer("[1]"));
    {
        IndexResponse r;
        EXPECT_EQ(-34, kxsdk_morvane_media2_index_v2(settings, &index, r.out()));
        EXPECT_NE(nullptr, r->json);
        EXPECT_EQ(0, r->num_media);
    }
    // One element without "id" is still read whole; the result says it failed.
    fake->route("GET", "/media", jsonAnswer(R"({"_embedded":{"media":[{"id":"a","zemi":"Z1"},{"zemi":"Z2"}],)"
                                            R"("errors":[{"code":404,"description":"gone","id":"b"}]}})"));
    {
        IndexResponse r;
        EXPECT_GT(0, kxsdk_morvane_media2_index_v2(settings, &index, r.out()));
        ASSERT_EQ(2, r->num_media);
        EXPECT_STREQ("Z2", r->media[1].zemi);
        ASSERT_EQ(1, r->error_count);
        EXPECT_STREQ("b", r->errors[0].id);
    }
    // The search's paging is required; the media stay readable without it.
    const kxsdk_morvane_media2_media_user_get_request search{"id", nullptr, nullptr, nullptr, nullptr, 0, 0};
    fake->route("GET", "/media/search", jsonAnswer(R"({"_embedded":{"media":[{"id":"a"}]}})"));
    {
        SearchResponse r;
        EXPECT_EQ(-34, kxsdk_morvane_media2_media_user_get_v2(settings, &search, r.out()));
        ASSERT_EQ(1, r->num_media);
        EXPECT_STREQ("a", r->media[0].id);
    }
    fake->route("GET", "/media/search",
                jsonAnswer(R"({"_embedded":{"media":[{"id":"a"}]},"_pages":{"current_page":2,"per_page":1,)"
                           R"("total_items":9,"total_pages":9}})"));
    {
        SearchResponse r;
        EXPECT_EQ(0, kxsdk_morvane_media2_media_user_get_v2(settings, &search, r.out()));
        EXPECT_EQ(9, r->page_info.total_pages);
    }
    // An error status keeps the body and reads nothing.
    fake->route("GET", "/media/search", jsonAnswer(R"({"errors":[{"code":1,"description":"no such user"}]})", 404));
    {
        SearchResponse r;
        EXPECT_EQ(-18, kxsdk_morvane_media2_media_user_get_v2(settings, &search, r.out()));
        EXPECT_EQ(404, r->http_status);
        EXPECT_STREQ(R"({"errors":[{"code":1,"description":"no such user"}]})", r->body);
        EXPECT_EQ(0, r->error_count);
    }
    // Checked before anything is sent.
    fake->clearRequests();
    const kxsdk_morvane_media2_index_request noFields{"a", nullptr};
    IndexResponse r;
    EXPECT_EQ(-3, kxsdk_morvane_media2_index_v2(settings, &noFields, r.out()));
    EXPECT_NE(nullptr, r.p) << "the response is handed out";
    EXPECT_EQ(-3, kxsdk_morvane_media2_index_v2(settings, &index, nullptr));
    EXPECT_TRUE(fake->requests().empty());
}

// The single-media calls: what each sends, or why it sends nothing, and what it reads.
TEST_F(MediaCalls, SingleMediaCalls) {
    struct Row {
        const char* name;
        std::function<void()> script;
        std::function<int()> call;
        int rc;
        std::string sent;  // "METHOD target" or "" for nothing sent
    };
    int32_t ids[] = {1500};
    Owned<kxsdk_morvane_media2_moment_destroy_response, kxsdk_morvane_media2_moment_destroy_response_destroy> destroyed;
    Owned<kxsdk_morvane_media2_delete_response, kxsdk_morvane_media2_delete_response_destroy> deleted;
    Owned<kxsdk_morvane_media2_playurl_response, kxsdk_morvane_media2_playurl_response_destroy> play;
    Owned<kxsdk_morvane_media2_moment_list_response, kxsdk_morvane_media2_moment_list_response_destroy> moments;
    Owned<kxsdk_morvane_media2_derivative_search_zemi_response,
          kxsdk_morvane_media2_derivative_search_zemi_response_destroy>
        derivatives;
    Owned<kxsdk_morvane_media2_thumburl_response, kxsdk_morvane_media2_thumburl_response_destroy> thumb;
    Owned<kxsdk_morvane_media2_media_download_response, kxsdk_morvane_media2_media_download_response_destroy> download;
    kxsdk_morvane_media2_update_response* updated = reinterpret_cast<kxsdk_morvane_media2_update_response*>(1);
    Row rows[] = {
        {"moment 42 deleted with an empty answer",
         [&] { fake->route("DELETE", "/moments", kztest::HttpsFakeAnswer(200, "")); },
         [&] {
             const kxsdk_morvane_media2_moment_destroy_request r{"42"};
             return kxsdk_morvane_media2_moment_destroy_v2(settings, &r, destroyed.out());
         },
         0, "DELETE /moments?ids=42"},
        {"media delete: an element without id",
         [&] { fake->route("DELETE", "/media", jsonAnswer(R"({"_embedded":{"media":[{"id":"a"},{"x":1}]}})")); },
         [&] {
             const kxsdk_morvane_media2_delete_request r{"a,b"};
             return kxsdk_morvane_media2_delete_v2(settings, &r, deleted.out());
         },
         -34, "DELETE /media?ids=a%2Cb"},
        {"play URL without width",
         [&] {
             fake->route("GET", "/playurl/*",
                         jsonAnswer(R"({"url":"https://cdn/v.mp4","height":720,"type":"mp4","variations":[{"url":"u"}]})"));
         },
         [&] {
             const kxsdk_morvane_media2_playurl_request r{"t/1", "X-Trace: 7"};
             return kxsdk_morvane_media2_playurl_v2(settings, &r, play.out());
         },
         -34, "GET /playurl/t%2F1"},
        {"play URL with a line break in its extra header", [] {},
         [&] {
             Owned<kxsdk_morvane_media2_playurl_response, kxsdk_morvane_media2_playurl_response_destroy> a, b;
             const kxsdk_morvane_media2_playurl_request bad{"t", "X-A: 1\r\nX-B: 2"};
             const kxsdk_morvane_media2_playurl_request lf{"t", "X-A: 1\nHost: evil"};
             return kxsdk_morvane_media2_playurl_v2(settings, &bad, a.out()) |
                    kxsdk_morvane_media2_playurl_v2(settings, &lf, b.out());
         },
         -3, ""},
        {"moment list without moments",
         [&] {
             fake->route("GET", "/media/*",
                         jsonAnswer(R"({"_embedded":{},"_pages":{"current_page":1,"per_page":20,"total_items":0,)"
                                    R"("total_pages":0}})"));
         },
         [&] {
             const kxsdk_morvane_media2_moment_list_request r{"id", "M1", 0, 0};
             return kxsdk_morvane_media2_moment_list_v2(settings, &r, moments.out());
         },
         0, "GET /media/M1/moments?fields=id"},
        {"derivative search without errors: element failures count, paging stays zero",
         [&] {
             fake->route("GET", "/derivatives/search",
                         jsonAnswer(R"({"_embedded":{"derivatives":[{"id":"d1"},{"label":"no id"}]},)"
                                    R"("_pages":{"current_page":1,"per_page":2,"total_items":2,"total_pages":1}})"));
         },
         [&] {
             const kxsdk_morvane_media2_derivative_search_zemi_request r{"Z", "id", 0, 0};
             return kxsdk_morvane_media2_derivative_search_zemi_v2(settings, &r, derivatives.out());
         },
         -34, "GET /derivatives/search?fields=id&zemis=Z"},
        {"thumbnail 0x0 needs no exchange", [] {},
         [&] {
             const kxsdk_morvane_media2_thumburl_request r{0, 0, "a b"};
             return kxsdk_morvane_media2_thumburl_v2(settings, &r, thumb.out());
         },
         0, ""},
        {"moment create with times and frames", [] {},
         [&] {
             Owned<kxsdk_morvane_media2_moment_create_response, kxsdk_morvane_media2_moment_create_response_destroy> r;
             const kxsdk_morvane_media2_moment_create_request both{"M1", ids, 1, ids, 1};
             return kxsdk_morvane_media2_moment_create_v2(settings, &both, r.out());
         },
         -3, ""},
        {"update with composition story", [] {},
         [&] {
             kxsdk_morvane_media2_update_request r{};
             r.medium_id = "M1";
             r.composition = "story";
             r.on_public_profile = r.revision_number = r.upload_complete = -1;
             return kxsdk_morvane_media2_update_v2(settings, &r, &updated);
         },
         -3, ""},
        {"media download",
         [&] {
             fake->route("GET", "/media/M1/download",
                         jsonAnswer(R"({"filename":"GOPR1.MP4","_embedded":{"files":[{"url":"https://f/1","head":)"
                                    R"("https://h/1","item_number":2}]}})"));
         },
         [&] {
             const kxsdk_morvane_media2_media_download_request r{"M1"};
             return kxsdk_morvane_media2_media_download_v2(settings, &r, download.out());
         },
         0, "GET /media/M1/download"},
    };
    for (const Row& row : rows) {
        fake->clearRoutes();
        fake->clearRequests();
        row.script();
        EXPECT_EQ(row.rc, row.call()) << row.name;
        const auto sent = fake->requests();
        if (row.sent.empty()) {
            EXPECT_TRUE(sent.empty()) << row.name;
        } else {
            ASSERT_EQ(1u, sent.size()) << row.name;
            EXPECT_EQ(row.sent, sent[0].method() + " " + sent[0].target()) << row.name;
        }
    }
    {
        fake->clearRequests();
        fake->route("DELETE", "/moments", kztest::HttpsFakeAnswer(200, ""));
        const kxsdk_morvane_media2_moment_destroy_request r{"42"};
        Owned<kxsdk_morvane_media2_moment_destroy_response, kxsdk_morvane_media2_moment_destroy_response_destroy> again;
        kxsdk_morvane_media2_moment_destroy_v2(settings, &r, again.out());
        EXPECT_EQ("application/vnd.kavex.mq.moments+json; version=2.0.0", sentOnce().header("Accept"));
    }
    EXPECT_EQ(0, destroyed->num_moment_ids);
    ASSERT_EQ(2, deleted->num_media_ids);
    EXPECT_STREQ("a", deleted->media_ids[0]);
    EXPECT_STREQ("https://cdn/v.mp4", play->url);
    EXPECT_EQ(720, play->height);
    EXPECT_STREQ("mp4", play->type);
    EXPECT_EQ(1, play->num_variations);
    EXPECT_EQ(0, moments->num_moments);
    EXPECT_EQ(20, moments->page_info.per_page);
    EXPECT_EQ(2, derivatives->num_derivatives);
    EXPECT_EQ(0, derivatives->page_info.total_pages);
    EXPECT_EQ(200, thumb->http_status);
    EXPECT_EQ(fake->url("/thumbnails/kxtoken/fit-in/0x0/a%20b"), thumb->url);
    EXPECT_EQ(nullptr, updated) << "a refused update hands out no response";
    EXPECT_STREQ("GOPR1.MP4", download->filename);
    ASSERT_EQ(1, download->num_files);
    EXPECT_EQ(2, download->files[0].item_number);
}

TEST_F(MediaCalls, RequestBodies) {
    int32_t times[] = {1500, 99};
    const struct {
        const char* name;
        kxsdk_morvane_media2_moment_create_request request;
        int rc;
        const char* body;
    } moments[] = {
        {"one time", {"M1", times, 1, nullptr, 0}, 0, R"({"medium_id":"M1","time":[1500]})"},
        {"frames", {"M1", nullptr, 0, times, 2}, 0, R"({"medium_id":"M1","frame":[1500,99]})"},
        {"neither", {"M1", nullptr, 0, nullptr, 0}, -34, nullptr},
        {"no medium", {nullptr, times, 1, nullptr, 0}, -34, nullptr},
    };
    for (const auto& m : moments) {
        char* body = nullptr;
        EXPECT_EQ(m.rc, json_create_media2_moment_create_request(&m.request, &body)) << m.name;
        EXPECT_STREQ(m.body, body) << m.name;
        kxsdk_free(body);
    }

    kxsdk_morvane_media2_update_request update{};
    update.medium_id = "M1";
    update.on_public_profile = update.upload_complete = -1;
    update.revision_number = 7;
    fake->route("PUT", "/media/M1", jsonAnswer(R"({"id":"M1","revision_number":8,"camera_metadata":{"k":1}})"));
    kxsdk_morvane_media2_update_response* r = nullptr;
    ASSERT_EQ(0, kxsdk_morvane_media2_update_v2(settings, &update, &r));
    EXPECT_EQ(R"({"revision_number":7})", sentOnce().body);
    EXPECT_EQ(8, r->medium.revision_number);
    EXPECT_STREQ(R"({"k":1})", r->medium.camera_metadata);
    EXPECT_EQ(0, kxsdk_morvane_media2_update_response_destroy(r));

    // Every kind of member, in the cloud's order.
    kxsdk_morvane_media2_update_request all{};
    all.medium_id = "M2";
    all.camera_metadata = R"({"a":1})";
    all.composition = "auto_edit";
    all.content_title = "Title";
    all.on_public_profile = 0;
    all.revision_number = -1;
    all.upload_complete = 2;
    all.orientation = 90;
    all.source_duration = "12.5";
    char* body = nullptr;
    ASSERT_EQ(0, json_create_media2_update_request(&all, &body));
    EXPECT_STREQ(R"({"camera_metadata":"{\"a\":1}","composition":"auto_edit","content_title":"Title",)"
                 R"("on_public_profile":false,"source_duration":"12.5","upload_complete":true,"orientation":90})",
                 body);
    kxsdk_free(body);
}

TEST(MediaReaders, FuzzTargetRunsClean) {
#ifdef CLOUDSDK_MEDIA_FUZZER
    kztest::TempDir dir;
    ASSERT_EQ(0, ::mkdir(dir.file("corpus").c_str(), 0700));
    kztest::writeFile(dir.file("corpus/media"),
                      R"({"_embedded":{"media":[{"id":"a","camera_metadata":{"x":[1]},"file_size":"9"}],)"
                      R"("errors":[{"code":1,"description":"d"}],"derivatives":[{"id":"d","fps":1.5}]},)"
                      R"("_pages":{"current_page":1,"per_page":1,"total_items":1,"total_pages":1}})");
    const auto r = kztest::runCommand({CLOUDSDK_MEDIA_FUZZER, "-max_total_time=5", "-max_len=4096",
                                       "-artifact_prefix=" + dir.path() + "/", dir.file("corpus")});
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 3000 ? r.output.size() - 3000 : 0);
#else
    GTEST_SKIP() << "built without clang";
#endif
}

}  // namespace
