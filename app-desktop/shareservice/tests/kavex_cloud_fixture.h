/*
 * Builds the surroundings of a test: two HTTPS fakes, a destination that talks to them, and
 * helpers that make items, media files and part authorisations. SetUp starts the fakes before it
 * makes the destination, which is given the API's address, and then scripts answers for an upload
 * that meets no obstacle. The test adds the authorisations itself, since they depend on the size
 * of its file. They point at storage paths where the sent parts are kept, so that the file can be
 * put together again and compared.
 */
#pragma once
// The cloud destination against two loopback fakes: the cloud API on
// 127.0.0.1 (scripted answers) and storage on "localhost" (parts kept by
// path). Items and media files are built by the test.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app-desktop/shareservice/kavex_share_plugin.h"
#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "app-desktop/shareservice/upload_item.h"
#include "cloudsdk/kxsdk.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace kavextest {

using kztest::HttpsFake;
using kztest::HttpsFakeAnswer;

constexpr const char* kAccessToken = "acc-7f3e9c1d2b";
constexpr const char* kRefreshToken = "ref-a8d4e6f0c2";
constexpr const char* kDeviceId = "kzdesk";
constexpr const char* kClientName = "KavexZuno";

inline HttpsFakeAnswer json(const std::string& body, int status = 200) {
    return HttpsFakeAnswer(status, body, {{"Content-Type", "application/json"}});
}

inline HttpsFakeAnswer storeAnswer() {
    HttpsFakeAnswer a(200);
    // Makes the fake keep the request body, which reassembled() later reads back by its path.
    a.store = true;
    return a;
}

// "METHOD path" without the query.
inline std::string line(const kztest::HttpsFakeRequest& r) {
    // Without a query find() gives npos, and substr() then returns the whole target.
    const std::string target = r.target();
    return r.method() + " " + target.substr(0, target.find('?'));
}

inline std::vector<std::string> lines(const std::vector<kztest::HttpsFakeRequest>& requests) {
    std::vector<std::string> out;
    for (const auto& r : requests)
        out.push_back(line(r));
    return out;
}

class KavexCloud : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HttpsFake::available())
            GTEST_SKIP() << "python3 or openssl missing";
        api = std::make_unique<HttpsFake>();
        storage = std::make_unique<HttpsFake>();
        ASSERT_TRUE(api->running()) << api->error();
        ASSERT_TRUE(storage->running()) << storage->error();
        const std::string bundle = dir.file("cas.pem");
        // The fakes have a CA file each, but the SDK is given one bundle, so the two are joined.
        // Leaving one out would leave that fake's certificate without a known issuer.
        kztest::writeFile(bundle, kztest::readFile(api->caFile()) + kztest::readFile(storage->caFile()));
        kxsdk_morvane_set_default_ca_bundle(bundle.c_str());
        dest = makeDestination();
        scriptCloud();
    }
    // The bundle is a default of the SDK and not of one destination, so it is taken back after the
    // test. GoogleTest also calls this when SetUp has skipped.
    void TearDown() override { kxsdk_morvane_set_default_ca_bundle(nullptr); }

    std::unique_ptr<kxshare::KavexSharePluginImpl> makeDestination() {
        auto d = std::make_unique<kxshare::KavexSharePluginImpl>();
        d->setClientInfo(api->url(), "cid", "csecret", kDeviceId, kClientName);
        d->setCredentials(kAccessToken, kRefreshToken, false);
        return d;
    }

    // A cloud that knows nothing yet and accepts everything.
    void scriptCloud() {
        api->route("GET", "/derivatives/search", json(R"({"_embedded":{"derivatives":[]}})"));
        api->route("POST", "/media", json(R"({"id":"m1","token":"mtok"})", 201));
        api->route("POST", "/moments", json(R"({"_embedded":{"moments":[]}})", 201));
        // Ids are handed out in order of the requests: the first derivative becomes d1, the second
        // d2. After the third the last answer repeats, so a test with more derivatives needs a
        // list of its own.
        api->route("POST", "/derivatives",
                   {json(R"({"id":"d1"})", 201), json(R"({"id":"d2"})", 201), json(R"({"id":"d3"})", 201)});
        api->route("POST", "/user-uploads",
                   {json(R"({"id":"u1"})", 201), json(R"({"id":"u2"})", 201), json(R"({"id":"u3"})", 201)});
        api->route("PUT", "/user-uploads/*", json("{}"));
        api->route("PUT", "/derivatives/*", json(R"({"id":"d"})"));
        api->route("GET", "/media/*", json(R"({"_embedded":{"derivatives":[]}})"));
        api->route("GET", "/media", json(R"({"_embedded":{"media":[{"id":"m1","revision_number":0}]}})"));
        api->route("PUT", "/media/*", json(R"({"id":"m1"})"));
        storage->route("PUT", "/store/*", storeAnswer());
    }

    // The storage path of a part.
    static std::string partPath(const std::string& derivative, int part) {
        return "/store/" + derivative + "/" + std::to_string(part);
    }
    // The authorisations of a file of size bytes, one per part, to storage.
    std::string authorizations(const std::string& derivative, uint64_t size) const {
        const uint64_t part = kxshare::KavexSharePluginImpl::kPartSize;
        // Rounds up, so that a remainder gets its own part. If the part size were 10, 21 bytes
        // would give (21 + 9) / 10 = 3 parts, and the lengths below would be 10, 10 and 21 - 2 *
        // 10 = 1. An empty file gets an empty list.
        const uint64_t count = size == 0 ? 0 : (size + part - 1) / part;
        std::string list;
        for (uint64_t k = 1; k <= count; ++k) {
            const uint64_t length = std::min(part, size - (k - 1) * part);
            if (k > 1)
                list += ",";
            // Content-Length goes as a string but part as a number. The URL names the storage fake
            // by "localhost", so the parts go to another host name than the API calls.
            list += R"({"Content-Length":")" + std::to_string(length) + R"(","url":")" +
                    storage->url(partPath(derivative, int(k)), "localhost") + R"(","part":)" + std::to_string(k) +
                    R"(,"method":"PUT"})";
        }
        // One page holds the whole list, and total_pages says so, which leaves no further page to
        // ask for.
        return R"({"_embedded":{"authorizations":[)" + list +
               R"(]},"_pages":{"current_page":1,"per_page":10000,"total_items":)" + std::to_string(count) +
               R"(,"total_pages":1}})";
    }
    // Call it before the upload and with the file's real size: scriptCloud() sets no GET answer
    // for user-uploads, and the part lengths come from this size.
    void scriptAuthorizations(const std::string& derivative, uint64_t size) {
        api->route("GET", "/user-uploads/" + derivative, json(authorizations(derivative, size)));
    }
    // The parts stored for a derivative, joined in part order.
    std::string reassembled(const std::string& derivative, int parts) const {
        std::string out;
        // Part numbers start at 1, as in authorizations().
        for (int k = 1; k <= parts; ++k)
            out += storage->storedBody(partPath(derivative, k));
        return out;
    }

    static std::shared_ptr<kxshare::KavexUploadItem> makeItem(int mediaType, const std::vector<std::string>& paths,
                                                              const std::string& zemi = "SRCZEMI") {
        ShareMediaRecord record(paths, mediaType, zemi);
        auto item = std::make_shared<kxshare::KavexUploadItem>(0, "title", "about", "surf", "beach", "board", 1,
                                                               record);
        item->setWidth(1920);
        item->setHeight(1080);
        item->setBitrate(20000000);
        // The rate is a fraction: 30000 / 1001 is about 29.97 frames per second.
        item->setFrameRate(30000, 1001);
        return item;
    }
    // A media file of the item uploading path. Files keep their items weakly:
    // the fixture holds them.
    std::shared_ptr<kxshare::MediaFile> addFile(const std::shared_ptr<kxshare::KavexUploadItem>& item,
                                                       const std::string& path, const std::string& format = "source",
                                                       int index = 0, bool transcode = false) {
        auto file = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 1920, 1080, 20000000, format);
        file->setNeedsTranscode(transcode ? 1 : 0);
        file->setUploadPath(path);
        // A source file takes over the item's own zemi. Files of other formats share one fixed
        // value, so two of them cannot be told apart by it.
        file->setZemi(format == "source" ? item->getSourceZemi() : "PROXYZEMI");
        file->setSourceFileIndex(index);
        item->addMediaFile(file);
        // Without this the item could be gone while its file is still in use. An item with two
        // files is kept twice, which does no harm.
        items.push_back(item);
        return file;
    }
    // A file of random bytes.
    std::string randomFile(const std::string& name, uint64_t size) {
        const std::string path = dir.file(name);
        // The path stands in single quotes in a shell command, so the name must not contain one.
        // Random content makes swapped or repeated parts visible when the file is put together
        // again.
        kztest::runCommand({"sh", "-c", "head -c " + std::to_string(size) + " /dev/urandom > '" + path + "'"});
        return path;
    }

    // Members are destroyed from the last to the first, so the destination goes before the fakes
    // it talks to, and the directory goes after them.
    kztest::TempDir dir;
    std::unique_ptr<HttpsFake> api, storage;
    std::unique_ptr<kxshare::KavexSharePluginImpl> dest;
    std::vector<std::shared_ptr<kxshare::KavexUploadItem>> items;
};

}  // namespace kavextest
