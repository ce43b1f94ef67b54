// The write-side media calls against the loopback fake: the bodies they send
// (one table over every request kind), how a create's answer is read by its
// status, collections, percent-encoded ids and the upload query.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "cloud_test_util.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "cloudsdk/kxsdk_morvane_oauth2.h"
#include "testsupport/testsupport.h"

namespace {

using cloudtest::jsonAnswer;
using cloudtest::Owned;

using MediaCreate = Owned<kxsdk_morvane_media2_create_response, kxsdk_morvane_media2_create_response_destroy>;
using CollectionCreate =
    Owned<kxsdk_morvane_media2_collection_create_response, kxsdk_morvane_media2_collection_create_response_destroy>;
using CollectionUpdate =
    Owned<kxsdk_morvane_media2_collection_update_response, kxsdk_morvane_media2_collection_update_response_destroy>;
using CollectionDestroy =
    Owned<kxsdk_morvane_media2_collection_destroy_response, kxsdk_morvane_media2_collection_destroy_response_destroy>;
using DerivativeCreate =
    Owned<kxsdk_morvane_media2_derivative_create_response, kxsdk_morvane_media2_derivative_create_response_destroy>;
using DerivativeUpdate =
    Owned<kxsdk_morvane_media2_derivative_update_response, kxsdk_morvane_media2_derivative_update_response_destroy>;
using UploadCreate =
    Owned<kxsdk_morvane_media2_upload_create_response, kxsdk_morvane_media2_upload_create_response_destroy>;
using UploadShow = Owned<kxsdk_morvane_media2_upload_show_response, kxsdk_morvane_media2_upload_show_response_destroy>;
using UploadUpdate =
    Owned<kxsdk_morvane_media2_upload_update_response, kxsdk_morvane_media2_upload_update_response_destroy>;

kxsdk_morvane_media2_create_request videoMedium() {
    kxsdk_morvane_media2_create_request r{};
    r.on_public_profile = -1;
    r.revision_number = -1;
    r.type = "Video";
    return r;
}

kxsdk_morvane_media2_derivative_create_request sourceDerivative() {
    kxsdk_morvane_media2_derivative_create_request r{};
    r.available = r.bitrate = r.height = r.width = r.revision_number = -1;
    r.fps = -1.0;
    r.camera_positions = "default";
    r.file_extension = "mp4";
    r.item_count = 1;
    r.label = "l";
    r.medium_id = "m1";
    r.type = "Source";
    return r;
}

kxsdk_morvane_media2_derivative_update_request emptyDerivativeUpdate(const char* id) {
    kxsdk_morvane_media2_derivative_update_request r{};
    r.available = r.bitrate = r.height = r.item_count = r.revision_number = r.width = -1;
    r.fps = -1.0;
    r.id = id;
    return r;
}

kxsdk_morvane_media2_upload_update_request finishedUpload(const char* derivative) {
    return {"default", 0, derivative, "10", "u1", 1, "5"};
}

class MediaWrite : public cloudtest::CloudTest {
protected:
    void SetUp() override {
        CloudTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        kxsdk_morvane_settings_set_oauth2_tokens(settings, "access-1", "refresh-1");
        fake->route("POST", "/media", jsonAnswer(R"({"id":"m1"})", 201));
        fake->route("POST", "/derivatives", jsonAnswer(R"({"id":"d1"})", 201));
        fake->route("PUT", "/derivatives/*", jsonAnswer(R"({"id":"d1"})"));
        fake->route("POST", "/user-uploads", jsonAnswer(R"({"id":"u1"})", 201));
        fake->route("PUT", "/user-uploads/*", jsonAnswer("{}"));
        fake->route("POST", "/collections", jsonAnswer(R"({"id":"c1"})", 201));
        fake->route("PUT", "/collections/*", jsonAnswer(kUpdated));
    }
    // The plain creates, each with a default request.
    int createMedium() {
        auto r = videoMedium();
        MediaCreate out;
        return kxsdk_morvane_media2_create_v2(settings, &r, out.out());
    }
    int createSourceDerivative() {
        auto r = sourceDerivative();
        DerivativeCreate out;
        return kxsdk_morvane_media2_derivative_create_v2(settings, &r, out.out());
    }
    int createUpload() {
        kxsdk_morvane_media2_upload_create_request r{"d1", 1, nullptr, nullptr};
        UploadCreate out;
        return kxsdk_morvane_media2_upload_create_v2(settings, &r, out.out());
    }
    static constexpr const char* kUpdated =
        R"({"_embedded":{"media":[{"id":"a"},{"id":"b"}]},"_pages":{"current_page":1,"per_page":2,"total_items":2,"total_pages":1}})";
};

// One table over every request kind: what each field kind writes, what it
// leaves out, and the requests that must not go out at all.
TEST_F(MediaWrite, BodyRulesOverEveryRequestKind) {
    struct Row {
        const char* name;
        std::function<int()> call;
        int rc;
        std::optional<std::string> body;  // none: nothing may be sent
    };
    auto media = [&](std::function<void(kxsdk_morvane_media2_create_request&)> edit) {
        return [&, edit] {
            auto r = videoMedium();
            edit(r);
            MediaCreate out;
            return kxsdk_morvane_media2_create_v2(settings, &r, out.out());
        };
    };
    auto derivative = [&](std::function<void(kxsdk_morvane_media2_derivative_create_request&)> edit) {
        return [&, edit] {
            auto r = sourceDerivative();
            edit(r);
            DerivativeCreate out;
            return kxsdk_morvane_media2_derivative_create_v2(settings, &r, out.out());
        };
    };
    const std::string sourceBody =
        R"({"camera_positions":"default","file_extension":"mp4","item_count":1,"label":"l","medium_id":"m1","type":"Source"})";
    const Row rows[] = {
        {"only type", media([](auto&) {}), 0, R"({"type":"Video"})"},
        {"type missing", media([](auto& r) { r.type = nullptr; }), -34, std::nullopt},
        {"flag 0 and number 3",
         media([](auto& r) {
             r.on_public_profile = 0;
             r.revision_number = 3;
         }),
         0, R"({"on_public_profile":false,"revision_number":3,"type":"Video"})"},
        {"flag 5", media([](auto& r) { r.on_public_profile = 5; }), 0, R"({"on_public_profile":true,"type":"Video"})"},
        {"composition edit", media([](auto& r) { r.composition = "edit"; }), 0,
         R"({"composition":"edit","type":"Video"})"},
        {"composition Edit", media([](auto& r) { r.composition = "Edit"; }), -3, std::nullopt},
        {"composition story", media([](auto& r) { r.composition = "story"; }), -3, std::nullopt},
        {"composition empty", media([](auto& r) { r.composition = ""; }), 0, R"({"type":"Video"})"},
        {"derivative with every number -1", derivative([](auto&) {}), 0, sourceBody},
        {"derivative revision between profile and transcode_source",
         derivative([](auto& r) {
             r.available = 0;
             r.profile = "p";
             r.revision_number = 2;
             r.transcode_source = "t";
             r.fps = 29.97;
         }),
         0,
         R"({"available":false,"camera_positions":"default","file_extension":"mp4","fps":29.97,"item_count":1,)"
         R"("label":"l","medium_id":"m1","profile":"p","revision_number":2,"transcode_source":"t","type":"Source"})"},
        {"derivative without label", derivative([](auto& r) { r.label = nullptr; }), -34, std::nullopt},
        {"derivative with item_count 0", derivative([](auto& r) { r.item_count = 0; }), -3, std::nullopt},
        {"derivative update writes height -1",
         [&] {
             auto r = emptyDerivativeUpdate("d1");
             DerivativeUpdate out;
             return kxsdk_morvane_media2_derivative_update_v2(settings, &r, out.out());
         },
         0, R"({"height":-1})"},
        {"upload create writes item_number", [&] { return createUpload(); }, 0,
         R"({"derivative_id":"d1","item_number":1})"},
        {"upload create with item_number 0",
         [&] {
             kxsdk_morvane_media2_upload_create_request r{"d1", 0, nullptr, nullptr};
             UploadCreate out;
             return kxsdk_morvane_media2_upload_create_v2(settings, &r, out.out());
         },
         -3, std::nullopt},
        {"upload update writes complete false",
         [&] {
             auto r = finishedUpload("d1");
             UploadUpdate out;
             return kxsdk_morvane_media2_upload_update_v2(settings, &r, out.out());
         },
         0,
         R"({"camera_position":"default","complete":false,"derivative_id":"d1","file_size":"10","id":"u1",)"
         R"("item_number":1,"part_size":"5"})"},
        {"upload update without file_size",
         [&] {
             auto r = finishedUpload("d1");
             r.file_size = nullptr;
             UploadUpdate out;
             return kxsdk_morvane_media2_upload_update_v2(settings, &r, out.out());
         },
         -34, std::nullopt},
        {"collection create with nothing",
         [&] {
             kxsdk_morvane_media2_collection_create_request r{nullptr, nullptr};
             CollectionCreate out;
             return kxsdk_morvane_media2_collection_create_v2(settings, &r, out.out());
         },
         0, "{}"},
        {"collection update with nothing",
         [&] {
             kxsdk_morvane_media2_collection_update_request r{"c1", nullptr, 0, nullptr};
             CollectionUpdate out;
             return kxsdk_morvane_media2_collection_update_v2(settings, &r, out.out());
         },
         0, "{}"},
        {"collection update with title and ids",
         [&] {
             const char* ids[] = {"a", "b"};
             kxsdk_morvane_media2_collection_update_request r{"c1", ids, 2, "Trip"};
             CollectionUpdate out;
             return kxsdk_morvane_media2_collection_update_v2(settings, &r, out.out());
         },
         0, R"({"title":"Trip","media_ids":["a","b"]})"},
        {"collection update counting 1 without a list",
         [&] {
             kxsdk_morvane_media2_collection_update_request r{"c1", nullptr, 1, nullptr};
             CollectionUpdate out;
             return kxsdk_morvane_media2_collection_update_v2(settings, &r, out.out());
         },
         -3, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake->clearRequests();
        EXPECT_EQ(row.rc, row.call());
        const auto sent = fake->requests();
        if (!row.body) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(*row.body, sent[0].body);
        EXPECT_TRUE(cloudtest::jqAccepts(sent[0].body));
        EXPECT_EQ("Bearer access-1", sent[0].header("Authorization"));
    }
}

// The creates and the updates of uploads and derivatives log their body
// before the URL; the collection calls log the URL first. Either way the body
// is logged once.
TEST_F(MediaWrite, BodyLineBeforeOrAfterTheUrlLine) {
    struct Row {
        const char* name;
        std::function<int()> call;
        bool bodyFirst;
    };
    const Row rows[] = {
        {"media create", [&] { return createMedium(); }, true},
        {"derivative create", [&] { return createSourceDerivative(); }, true},
        {"derivative update",
         [&] {
             auto r = emptyDerivativeUpdate("d1");
             DerivativeUpdate out;
             return kxsdk_morvane_media2_derivative_update_v2(settings, &r, out.out());
         },
         true},
        {"upload create", [&] { return createUpload(); }, true},
        {"upload update",
         [&] {
             auto r = finishedUpload("d1");
             UploadUpdate out;
             return kxsdk_morvane_media2_upload_update_v2(settings, &r, out.out());
         },
         true},
        {"collection create",
         [&] {
             kxsdk_morvane_media2_collection_create_request r{"Trip", nullptr};
             CollectionCreate out;
             return kxsdk_morvane_media2_collection_create_v2(settings, &r, out.out());
         },
         false},
        {"collection update",
         [&] {
             kxsdk_morvane_media2_collection_update_request r{"c1", nullptr, 0, "Trip"};
             CollectionUpdate out;
             return kxsdk_morvane_media2_collection_update_v2(settings, &r, out.out());
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        kztest::TempDir dir;
        {
            cloudtest::LogToFile sink(dir.file("sdk.log"));
            ASSERT_EQ(0, row.call());
        }
        const std::string log = kztest::readFile(dir.file("sdk.log"));
        const size_t body = log.find(" request: {"), url = log.find(": url: ");
        ASSERT_NE(std::string::npos, body) << log;
        ASSERT_NE(std::string::npos, url) << log;
        EXPECT_EQ(row.bodyFirst, body < url) << log;
        EXPECT_EQ(std::string::npos, log.find(" request: {", body + 1)) << log;
    }
}

// A create reads its answer before it logs the transport's failure.
TEST_F(MediaWrite, ACreateLogsItsFailureAfterReadingTheAnswer) {
    struct Row {
        const char* name;
        const char* path;
        std::function<int()> call;
    };
    const Row rows[] = {
        {"media create", "/media", [&] { return createMedium(); }},
        {"derivative create", "/derivatives", [&] { return createSourceDerivative(); }},
        {"upload create", "/user-uploads", [&] { return createUpload(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fake->route("POST", row.path, jsonAnswer("[1]", 400));
        kztest::TempDir dir;
        {
            cloudtest::LogToFile sink(dir.file("sdk.log"));
            EXPECT_EQ(-63, row.call());
        }
        const std::string log = kztest::readFile(dir.file("sdk.log"));
        const size_t read = log.find("root->type not cJSON_Object!"), failed = log.find("kxsdk_http_x failed with -63!");
        ASSERT_NE(std::string::npos, read) << log;
        ASSERT_NE(std::string::npos, failed) << log;
        EXPECT_LT(read, failed) << log;
        EXPECT_EQ(std::string::npos, log.find("kxsdk_http_x failed", failed + 1)) << log;
    }
}

TEST_F(MediaWrite, CreateAnswersAreReadByStatus) {
    // 422: the error list, from "_embedded" when there is one.
    fake->route("POST", "/media",
                jsonAnswer(R"({"_embedded":{"errors":[{"code":1003,"description":"x"}]}})", 422));
    auto medium = videoMedium();
    {
        MediaCreate out;
        EXPECT_EQ(-70, kxsdk_morvane_media2_create_v2(settings, &medium, out.out()));
        ASSERT_EQ(1, out->error_count);
        EXPECT_EQ(1003, out->errors[0].code);
        EXPECT_EQ(422, out->http_status);
    }
    // Another status: the HTTP error record, with the request list.
    fake->route("POST", "/media",
                jsonAnswer(R"({"error":"invalid_request","error_description":"bad","errors":{"request":["r1","r2"]}})",
                           400));
    {
        MediaCreate out;
        EXPECT_EQ(-63, kxsdk_morvane_media2_create_v2(settings, &medium, out.out()));
        EXPECT_STREQ("invalid_request", out->http_error.error);
        EXPECT_STREQ("bad", out->http_error.error_description);
        ASSERT_EQ(2, out->http_error.request_count);
        EXPECT_STREQ("r1", out->http_error.request[0]);
        EXPECT_STREQ("r2", out->http_error.request[1]);
    }
    {
        kxsdk_http_error error{};
        EXPECT_EQ(-34, json_parse_http_error(cloudtest::parse(R"({"error":"e","error_description":"d","errors":[]})").get(),
                                             &error));
        kxsdk_free(error.request);
    }
    // An upload create: success without "id", and 422 read from the root.
    kxsdk_morvane_media2_upload_create_request upload{"d1", 1, "default", nullptr};
    fake->route("POST", "/user-uploads", jsonAnswer(R"({"other":1})", 201));
    {
        UploadCreate out;
        EXPECT_EQ(-34, kxsdk_morvane_media2_upload_create_v2(settings, &upload, out.out()));
    }
    fake->route("POST", "/user-uploads", jsonAnswer(R"({"errors":[{"code":6101,"description":"x"}]})", 422));
    {
        UploadCreate out;
        EXPECT_EQ(-70, kxsdk_morvane_media2_upload_create_v2(settings, &upload, out.out()));
        ASSERT_EQ(1, out->error_count);
        EXPECT_EQ(6101, out->errors[0].code);
    }
    // A collection create answer without "id" keeps the other fields.
    fake->route("POST", "/collections", jsonAnswer(R"({"title":"Trip","media_count":3})", 201));
    {
        kxsdk_morvane_media2_collection_create_request r{"Trip", nullptr};
        CollectionCreate out;
        EXPECT_EQ(-34, kxsdk_morvane_media2_collection_create_v2(settings, &r, out.out()));
        EXPECT_STREQ("Trip", out->collection.title);
        EXPECT_EQ(3, out->collection.media_count);
    }
}

TEST_F(MediaWrite, CollectionAnswersAndEncodedIdsInPaths) {
    // Without "_pages" the ids are read but the call fails.
    fake->route("PUT", "/collections/*", jsonAnswer(R"({"_embedded":{"media":[{"id":"a"},{"id":"b"}]}})"));
    {
        kxsdk_morvane_media2_collection_update_request r{"c1", nullptr, 0, "t"};
        CollectionUpdate out;
        EXPECT_NE(0, kxsdk_morvane_media2_collection_update_v2(settings, &r, out.out()));
        ASSERT_EQ(2, out->num_media_ids);
        EXPECT_STREQ("a", out->media_ids[0]);
        EXPECT_STREQ("b", out->media_ids[1]);
    }
    fake->route("DELETE", "/collections/*", jsonAnswer("", 204));
    fake->route("GET", "/user-uploads/*", jsonAnswer(R"({"_embedded":{"authorizations":[]},"_pages":)"
                                                     R"({"current_page":1,"per_page":1,"total_items":0,"total_pages":0}})"));
    const char* odd = "x/1 y";
    fake->clearRequests();
    {
        kxsdk_morvane_media2_collection_update_request r{odd, nullptr, 0, nullptr};
        CollectionUpdate out;
        kxsdk_morvane_media2_collection_update_v2(settings, &r, out.out());
        kxsdk_morvane_media2_collection_destroy_request d{odd};
        CollectionDestroy gone;
        EXPECT_EQ(0, kxsdk_morvane_media2_collection_destroy_v2(settings, &d, gone.out()));
        auto u = emptyDerivativeUpdate(odd);
        DerivativeUpdate du;
        EXPECT_EQ(0, kxsdk_morvane_media2_derivative_update_v2(settings, &u, du.out()));
        auto finished = finishedUpload(odd);
        UploadUpdate uu;
        EXPECT_EQ(0, kxsdk_morvane_media2_upload_update_v2(settings, &finished, uu.out()));
        kxsdk_morvane_media2_upload_show_request show{"u1", odd, 1, "default", "20", "10", 0, 0, 0};
        UploadShow us;
        EXPECT_EQ(0, kxsdk_morvane_media2_upload_show_v2(settings, &show, us.out()));
    }
    std::vector<std::string> targets;
    for (const auto& r : fake->requests())
        targets.push_back(r.method() + " " + r.target());
    EXPECT_EQ((std::vector<std::string>{
                  "PUT /collections/x%2F1%20y", "DELETE /collections/x%2F1%20y", "PUT /derivatives/x%2F1%20y",
                  "PUT /user-uploads/x%2F1%20y",
                  "GET /user-uploads/x%2F1%20y?camera_position=default&file_size=20&id=u1&item_number=1&part_size=10"}),
              targets);
}

TEST_F(MediaWrite, UploadShowSendsItsQueryInOrderAndReadsAuthorizations) {
    fake->route("GET", "/user-uploads/*",
                jsonAnswer(R"({"_embedded":{"authorizations":[{"Content-Length":"5","url":"https://s/1","part":1,)"
                           R"("method":"PUT"},{"Content-Length":"5","url":"https://s/2","part":2}]}})"));
    kxsdk_morvane_media2_upload_show_request show{"u 1", "d1", 1, "default", "20000000", "5345280", 0, 10000, 15};
    UploadShow out;
    // The second part lacks its method and there is no "_pages": both fail the read.
    EXPECT_NE(0, kxsdk_morvane_media2_upload_show_v2(settings, &show, out.out()));
    ASSERT_EQ(2, out->num_parts);
    EXPECT_STREQ("https://s/1", out->authorizations[0].url);
    EXPECT_EQ(2, out->authorizations[1].part);
    const auto sent = fake->requests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("/user-uploads/d1?camera_position=default&file_size=20000000&id=u%201&item_number=1&part_size=5345280"
              "&per_page=10000&exp_minute=15",
              sent[0].target());
    EXPECT_EQ("application/vnd.kavex.mq.user-uploads+json; version=2.0.0", sent[0].header("Accept"));

    fake->route("GET", "/user-uploads/*", jsonAnswer(R"({"_embedded":{"authorizations":{}}})"));
    UploadShow again;
    EXPECT_EQ(-34, kxsdk_morvane_media2_upload_show_v2(settings, &show, again.out()));

    // An element that is no object reads as one missing its fields; beside the missing "_pages" it stays -34.
    fake->route("GET", "/user-uploads/*", jsonAnswer(R"({"_embedded":{"authorizations":["x"]}})"));
    UploadShow notObject;
    EXPECT_EQ(-34, kxsdk_morvane_media2_upload_show_v2(settings, &show, notObject.out()));
    EXPECT_EQ(1, notObject->num_parts);
}

TEST_F(MediaWrite, DeviceCredentialsKeepWhatIsNotGiven) {
    const char* devicePath = "/devices/pc%201%2Fa/user";
    fake->route("GET", devicePath, jsonAnswer(R"({"access_token":"device-access"})"));
    kxsdk_morvane_settings_set_device_id(settings, "pc 1/a");
    kxsdk_morvane_settings_set_device_token(settings, "old");
    EXPECT_EQ(0, kxsdk_morvane_settings_set_device_credentials(settings, "tok", nullptr));
    EXPECT_EQ(-3, kxsdk_morvane_settings_set_device_credentials(nullptr, "tok", "id"));
    kxsdk_morvane_settings_set_refresh_modes(settings, KXSDK_REFRESH_MODE_DEVICE);
    EXPECT_EQ(0, http_refresh_token(settings, nullptr));
    const auto sent = requestsFor("GET", devicePath);
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("tok", sent[0].header("Device-Access-Token"));
}

}  // namespace
