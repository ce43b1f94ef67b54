#pragma once
// The loopback cloud with one video in it, and the identity service's answer
// that signs the sync in to that cloud.
#include <string>

#include "sdk-core/messages/identity.h"
#include "testsupport/https_fake.h"

namespace synctest {

// Medium M7 (zemi "ZE2E", KAVX0042.MP4): listed, with a derivative and thumbnails; its play address
// (at width x height) and its download are file, served by the same fake.
inline void routeOneCloudVideo(kztest::HttpsFake& cloud, const std::string& file, int width, int height) {
    auto json = [](const std::string& body) {
        return kztest::HttpsFakeAnswer(200, body, {{"Content-Type", "application/json"}});
    };
    const std::string item = R"({"id":"M7","ready_to_view":"ready","source_zemi":"ZE2E","type":"Video","token":"tok",)"
                             R"("captured_at":"2017-05-12T23:30:00-10:00","filename":"KAVX0042.MP4"})";
    const std::string page = R"({"_embedded":{"media":[)" + item +
                             R"(]},"_pages":{"current_page":1,"per_page":100,"total_items":1,"total_pages":1}})";
    cloud.route("GET", "/media/search", json(page));
    cloud.route("GET", "/media", json(page));
    cloud.route("GET", "/derivatives/search", json(R"({"_embedded":{"derivatives":[{"id":"d","medium_id":"M7"}]}})"));
    cloud.route("GET", "/thumbnails/*", kztest::HttpsFakeAnswer(200, "jpeg"));
    cloud.route("GET", "/playurl/tok",
                json(R"({"url":")" + cloud.url("/stream/M7") + R"(","height":)" + std::to_string(height) +
                     R"(,"width":)" + std::to_string(width) + R"(,"type":"mp4","variations":[]})"));
    kztest::HttpsFakeAnswer served(200);
    served.bodyFile = file;
    cloud.route("GET", "/f/0", served);
    cloud.route("HEAD", "/f/0", served);
    cloud.route("GET", "/media/M7/download",
                json(R"({"filename":"KAVX0042.MP4","_embedded":{"files":[{"url":")" + cloud.url("/f/0") +
                     R"(","head":")" + cloud.url("/f/0") + R"("}]}})"));
}

// Signed in as user-7 on the cloud at serverUrl, the secrets protected as the identity service sends them;
// false when they could not be.
inline bool signedInStatus(const std::string& serverUrl, KXMessageBus::Authentication::KXMsgAuthenticationResp* status) {
    status->setServerUrl(serverUrl);
    status->setClientId("cid");
    status->setClientSecret("csecret");
    status->setAccessToken("access");
    status->setRefreshToken("refresh");
    status->setKavexUserid("user-7");
    status->setLoggedIn(true);
    return KXMessageBus::Authentication::protectFields(*status);
}

}  // namespace synctest
