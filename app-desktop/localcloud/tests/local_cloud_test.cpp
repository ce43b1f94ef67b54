// The local cloud answered through the SDK's own calls, as the programs make
// them: accounts and sign-in, token renewal by refresh token and by device,
// devices, media uploaded in parts and read back (curl, cmp, ffprobe),
// metadata, moments, collections, search, the music catalogue and its songs; accounts and
// media kept across a restart, and one user's media closed to another.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cloudsdk/device.h"
#include "cloudsdk/kxsdk_morvane_media2.h"
#include "cloudsdk/kxsdk_morvane_media2_write.h"
#include "cloudsdk/kxsdk_morvane_music.h"
#include "cloudsdk/music_service.h"
#include "local_cloud_fixture.h"

#include <openssl/evp.h>

namespace {

using cloudtest::LocalCloudTest;

// An SDK response released by its destroyer.
template <class R, int (*Destroy)(R*)>
struct Owned {
    // Starts null, so a destructor that runs before a call has filled it, or after a call that
    // left it alone, skips Destroy.
    R* p = nullptr;
    ~Owned() {
        // Destroy is a template argument, so a response type and its destroyer are paired at
        // compile time; the int it returns is dropped.
        if (p) Destroy(p);
    }
    R* operator->() const { return p; }
    // Hands the SDK call the address of p to fill. One Owned takes one response: filling it a
    // second time would replace p without Destroy having run on the first, which is why the tests
    // declare a new one per call.
    R** out() { return &p; }
};

// Copies a C string out of a response and turns null into "", so that EXPECT_EQ compares contents
// and no std::string is built from null. Null and empty look the same through it; where the
// difference counts, a test compares the bare pointer with nullptr.
std::string text(const char* t) { return t ? t : ""; }

// The SHA-256 that sha256sum gives for the text, upper case.
std::string sha256Upper(const std::string& value) {
    // The value goes in as $0, the first argument sh takes after the script, so the shell does not
    // parse its characters. printf '%s' adds no newline, which would change the digest. The first
    // 64 characters of the output are the hex digest; the rest is sha256sum's file name column.
    std::string hex = kztest::runCommand({"sh", "-c", "printf '%s' \"$0\" | sha256sum", value}).output.substr(0, 64);
    // The lambda takes unsigned char because toupper is undefined for negative char values.
    std::transform(hex.begin(), hex.end(), hex.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    return hex;
}

// The medium's file, sent in parts of partSize bytes through the calls the share service makes.
struct Uploaded {
    // upload() fills these at different steps: the two ids as the medium and the derivative are
    // made, the token from the answer to the last update.
    std::string mediumId, token, derivativeId;
};

// A read callback in the manner of libcurl: it copies up to size * count bytes and returns how
// many, 0 once the text is used up. user points to the text and the offset already sent, which
// moves on at each call: 1000 bytes through a 600 byte buffer go as 600, 400 and then 0.
size_t readFromString(char* buffer, size_t size, size_t count, void* user) {
    auto* source = static_cast<std::pair<const std::string*, size_t>*>(user);
    // The offset grows by what was copied and so stays within the text's size, which keeps this
    // unsigned subtraction from wrapping.
    const size_t n = std::min(size * count, source->first->size() - source->second);
    std::memcpy(buffer, source->first->data() + source->second, n);
    source->second += n;
    return n;
}

// Sends one part and returns the SDK's code, with the storage's status in *status. The offset
// starts at 0 in each call, so the same authorisation can be tried again with other bytes, as
// upload() does. source lives on this stack frame, so the bytes have to be read before the SDK
// call returns.
int sendPart(kxsdk_morvane_settings* h, const kxsdk_morvane_upload_authorization& a, const std::string& bytes,
             int* status) {
    std::pair<const std::string*, size_t> source{&bytes, 0};
    kxsdk_morvane_media2_upload_part_request part{};
    // The length announced is that of the bytes given, not the one in the authorisation; that is
    // how a short part can be sent on purpose.
    part.bytes_to_send = int32_t(bytes.size());
    part.authorization = &a;
    part.read_callback = readFromString;
    part.read_callback_data = &source;
    return kxsdk_morvane_media2_upload_part_v2(h, &part, status);
}

class LocalCloudMedia : public LocalCloudTest {
protected:
    kxsdk_morvane_settings* h() { return user->handle(); }

    // Makes a medium's metadata without a file and returns its id. capturedAt is a parameter
    // because the search test sorts on it.
    std::string createMedium(const char* type, const char* title, const char* capturedAt = "2024-05-01T10:00:00Z") {
        kxsdk_morvane_media2_create_request r{};
        r.type = type;
        r.content_title = title;
        r.captured_at = capturedAt;
        r.filename = "KAVX0001.MP4";
        r.source_duration = "1000";
        // The {} above leaves the numbers at 0; those this request has nothing to say about get -1
        // instead. The update requests below do the same.
        r.on_public_profile = -1;
        r.revision_number = -1;
        Owned<kxsdk_morvane_media2_create_response, kxsdk_morvane_media2_create_response_destroy> created;
        EXPECT_EQ(0, kxsdk_morvane_media2_create_v2(h(), &r, created.out())) << text(created->body);
        return text(created->media.id);
    }

    // Takes a file through the whole chain: medium, derivative, upload, authorisations, parts,
    // closing the upload, marking the derivative available, marking the medium complete. The order
    // matters, as each step uses an id or a state left by an earlier one. The checks are EXPECT
    // because ASSERT cannot be used in a function that returns a value, so a failure is recorded
    // and the code runs on; a caller that must stop looks at HasFailure().
    Uploaded upload(const std::string& bytes, int partSize, const char* zemi) {
        Uploaded u;
        u.mediumId = createMedium("Video", "Surf day");
        kxsdk_morvane_media2_derivative_create_request d{};
        // The derivative starts as not available and is switched to 1 further down, after the
        // parts are in.
        d.available = 0;
        d.camera_positions = "default";
        d.file_extension = "mp4";
        d.zemi = zemi;
        d.item_count = 1;
        d.label = "source";
        d.medium_id = u.mediumId.c_str();
        d.type = "Source";
        d.width = 320;
        d.height = 240;
        d.fps = 30;
        d.bitrate = d.revision_number = -1;
        Owned<kxsdk_morvane_media2_derivative_create_response, kxsdk_morvane_media2_derivative_create_response_destroy>
            derivative;
        EXPECT_EQ(0, kxsdk_morvane_media2_derivative_create_v2(h(), &d, derivative.out())) << text(derivative->body);
        u.derivativeId = text(derivative->derivative.id);

        // The same 1 and "default" come back in the show request and in the closing update.
        kxsdk_morvane_media2_upload_create_request c{u.derivativeId.c_str(), 1, "default", nullptr};
        Owned<kxsdk_morvane_media2_upload_create_response, kxsdk_morvane_media2_upload_create_response_destroy> made;
        EXPECT_EQ(0, kxsdk_morvane_media2_upload_create_v2(h(), &c, made.out()));
        const std::string uploadId = text(made->id);
        // Sizes travel as decimal text. The requests below keep plain pointers into these strings,
        // so both have to stay alive until the closing update.
        const std::string size = std::to_string(bytes.size()), part = std::to_string(partSize);
        kxsdk_morvane_media2_upload_show_request s{uploadId.c_str(), u.derivativeId.c_str(), 1, "default",
                                                   size.c_str(), part.c_str(), 0, 10000, 15};
        Owned<kxsdk_morvane_media2_upload_show_response, kxsdk_morvane_media2_upload_show_response_destroy> shown;
        EXPECT_EQ(0, kxsdk_morvane_media2_upload_show_v2(h(), &s, shown.out())) << text(shown->body);
        // Rounded up in floating point, since an integer division would lose the last, shorter
        // part: 3500 bytes in parts of 1000 make 4, not 3.
        const int parts = int(std::ceil(double(bytes.size()) / partSize));
        EXPECT_EQ(parts, shown->num_parts);

        // The derivative cannot be marked available while its file is missing.
        kxsdk_morvane_media2_derivative_update_request early{};
        // This request is kept and sent twice, so its id has to point into u, which lives to the
        // end of the function. Everything but available is -1, so nothing else is asked to change.
        early.id = u.derivativeId.c_str();
        early.available = 1;
        early.bitrate = early.height = early.width = early.item_count = early.revision_number = -1;
        early.fps = -1;
        Owned<kxsdk_morvane_media2_derivative_update_response, kxsdk_morvane_media2_derivative_update_response_destroy>
            refused;
        // This has to stand before the loop that sends the parts: the same request is accepted
        // once they are stored and the upload is closed.
        EXPECT_EQ(-70, kxsdk_morvane_media2_derivative_update_v2(h(), &early, refused.out()));

        for (int k = 0; k < shown->num_parts; ++k) {
            // Authorisations are indexed from 0 while their part numbers count from 1.
            const auto& a = shown->authorizations[k];
            EXPECT_EQ(k + 1, a.part);
            // substr cuts the last piece short by itself: with 3500 bytes and parts of 1000, k = 3
            // starts at 3000 and gives 500. The cast makes the multiplication run in size_t rather
            // than int.
            const std::string piece = bytes.substr(size_t(k) * partSize, partSize);
            // The cloud works out each part's length from the total and the part size sent above,
            // so the last one must be the remainder, not a full part.
            EXPECT_EQ(std::to_string(piece.size()), text(a.content_length));
            int status = 0;
            // One refusal, on the first part, is enough. The whole piece then goes out with the
            // same authorisation, which shows that a refused attempt does not use it up.
            if (k == 0) {
                // A part shorter than its authorisation is refused by storage.
                EXPECT_EQ(-63, sendPart(h(), a, piece.substr(1), &status));
            }
            EXPECT_EQ(0, sendPart(h(), a, piece, &status)) << status;
        }
        // Closes the upload with the total and part size that the authorisations were asked for.
        // It comes after the loop, when each part has been accepted.
        kxsdk_morvane_media2_upload_update_request done{"default", 1, u.derivativeId.c_str(), size.c_str(),
                                                        uploadId.c_str(), 1, part.c_str()};
        Owned<kxsdk_morvane_media2_upload_update_response, kxsdk_morvane_media2_upload_update_response_destroy> updated;
        EXPECT_EQ(0, kxsdk_morvane_media2_upload_update_v2(h(), &done, updated.out())) << text(updated->body);

        // A copy of the request that was refused above, unchanged, so the new answer can come from
        // nothing but the stored file.
        kxsdk_morvane_media2_derivative_update_request available = early;
        Owned<kxsdk_morvane_media2_derivative_update_response, kxsdk_morvane_media2_derivative_update_response_destroy>
            marked;
        EXPECT_EQ(0, kxsdk_morvane_media2_derivative_update_v2(h(), &available, marked.out())) << text(marked->body);
        EXPECT_EQ(1, marked->derivative.available);

        // The last step tells the medium itself that its upload is complete.
        kxsdk_morvane_media2_update_request complete{};
        complete.medium_id = u.mediumId.c_str();
        complete.upload_complete = 1;
        complete.on_public_profile = complete.revision_number = -1;
        Owned<kxsdk_morvane_media2_update_response, kxsdk_morvane_media2_update_response_destroy> ready;
        EXPECT_EQ(0, kxsdk_morvane_media2_update_v2(h(), &complete, ready.out()));
        // The token is read from this answer; the play and thumbnail calls take it in place of the
        // medium's id.
        u.token = text(ready->medium.token);
        return u;
    }

    // The download address of the medium (empty when the call fails with rc).
    std::string downloadUrl(kxsdk_morvane_settings* handle, const std::string& mediumId, int* rc = nullptr) {
        kxsdk_morvane_media2_media_download_request r{mediumId.c_str()};
        Owned<kxsdk_morvane_media2_media_download_response, kxsdk_morvane_media2_media_download_response_destroy> d;
        const int code = kxsdk_morvane_media2_media_download_v2(handle, &r, d.out());
        if (rc) *rc = code;
        // The address is returned when the call succeeds with exactly one file. Any other number
        // of files also gives "" while rc is 0, so a test that expects a refusal has to look at rc
        // too. The && keeps d from being read after a failed call.
        return code == 0 && d->num_files == 1 ? text(d->files[0].url) : std::string();
    }

    void SetUp() override {
        LocalCloudTest::SetUp();
        // A skip or a failed ASSERT in the base SetUp returns from that function alone, so this
        // one has to look for itself. Going on after a skip would reach signedIn() with cloud
        // still null.
        if (IsSkipped() || HasFatalFailure()) return;
        user = signedIn("ann@example.com");
    }

    // It goes with the fixture object, after TearDown has already ended the cloud, so nothing may
    // be asked through it by then.
    std::unique_ptr<KXSDKMorvane::Settings> user;
};

TEST_F(LocalCloudTest, SignUpRefusalsThenSignInAndTheProfile) {
    auto s = client();
    // Each row breaks one rule and keeps the others, so that its code is beyond doubt: "Sh0rt!"
    // has 6 characters, while "ann-is-here" is long enough with 11 but contains the "ann" before
    // the @.
    const struct {
        const char* email;
        const char* password;
        int code;
    } refused[] = {
        {"", "Surf-Pass-42", -52},                 // no e-mail
        {"not-an-address", "Surf-Pass-42", -41},   // not an e-mail
        {"ann@example.com", "Sh0rt!", -53},        // under 8 characters
        {"ann@example.com", "ann-is-here", -54},   // holds the e-mail's name
    };
    for (const auto& r : refused)
        EXPECT_EQ(r.code, s->createUser("Ann", "Lee", r.email, r.password, false, "US", "en", false)) << r.email;
    // ASSERT, because the rest of the test has no account to work on without this one.
    ASSERT_EQ(0, s->createUser("Ann", "Lee", "ann@example.com", "Surf-Pass-42", true, "US", "en", false));
    EXPECT_EQ(-42, s->createUser("Ann", "Lee", "Ann@Example.com", "Surf-Pass-42", true, "US", "en", false))
        << "the address is taken whatever its letter case";

    // Outside identity providers need their real services: the link is refused, the sign-in with it too.
    EXPECT_EQ(-78, s->loginWithIdentity("public", "facebook", "a-token"));
    // The first differs from the right password in letter case alone, the second is empty.
    for (const char* wrong : {"surf-pass-42", ""})
        EXPECT_EQ(-17, s->loginWithPassword("ann@example.com", wrong, "public")) << wrong;
    // An unknown address gets the same -17 as a wrong password, so the answer does not tell which
    // addresses have an account.
    EXPECT_EQ(-17, s->loginWithPassword("nobody@example.com", "Surf-Pass-42", "public"));
    ASSERT_EQ(0, s->loginWithPassword("ann@example.com", "Surf-Pass-42", "public me upload live"));
    const std::string access = s->getAccessToken();
    EXPECT_FALSE(access.empty());
    // Has to come before getEmail(), which makes its answer from what this call brought back.
    ASSERT_EQ(0, s->retrieveUserId());
    EXPECT_EQ("ann@example.com", s->getEmail());

    KXSDKMorvane::AccountInfo info;
    ASSERT_EQ(0, s->getAccountInfo(&info));
    EXPECT_EQ("Ann", info.first_name);
    EXPECT_EQ("Lee", info.last_name);
    EXPECT_EQ(0, info.analytics_opt_in);
    KXSDKMorvane::AccountInfo consent;
    consent.analytics_opt_in = 1;
    consent.has_analytics_opt_in = true;
    ASSERT_EQ(0, s->setAnalyticsOptIn(consent));
    // A new object, so the 1 must come from the cloud and cannot be left over from the request.
    KXSDKMorvane::AccountInfo after;
    ASSERT_EQ(0, s->getAccountInfo(&after));
    EXPECT_EQ(1, after.analytics_opt_in);
    EXPECT_FALSE(after.analytics_opt_in_date.empty());

    // Kept as a salted scrypt hash; neither the password nor the token is in the files.
    const std::string db = cloud->database();
    // In LIKE the $ is an ordinary character and the % stands for any rest, so this counts hashes
    // that begin with "scrypt$". One account has been made, hence 1.
    EXPECT_EQ(1, kztest::sqliteNumber(db, "SELECT count(*) FROM users WHERE password_hash LIKE 'scrypt$%'"));
    // In SQLite's write-ahead mode, recent commits sit in the -wal file until a checkpoint copies
    // them over. Searching the main file alone could miss the rows just written and pass for the
    // wrong reason.
    const std::string stored = kztest::readFile(db) + kztest::readFile(db + "-wal");
    EXPECT_EQ(std::string::npos, stored.find("Surf-Pass-42"));
    EXPECT_EQ(std::string::npos, stored.find(access));

    // The geo-IP look-up before an account is made answers for the machine.
    KXSDKMorvane::Location here;
    EXPECT_EQ(0, s->lookupLocation(&here));
    EXPECT_EQ(2u, here.code.size()) << here.code;
    EXPECT_EQ(here.code, here.country);
    EXPECT_FALSE(here.name.empty());
}

TEST_F(LocalCloudTest, TokensRenewOnceEachAndExpire) {
    auto s = signedIn("ann@example.com");
    // Kept before the renewal, which replaces it in s.
    const std::string oldRefresh = s->getRefreshToken();
    ASSERT_EQ(0, s->refreshTokens());
    EXPECT_NE(oldRefresh, s->getRefreshToken());
    // A separate client tries the used token, so that s keeps its fresh pair for the steps below.
    // It has no access token either and depends on the old refresh token entirely.
    auto replay = client();
    replay->setOAuth2Tokens("", oldRefresh);
    EXPECT_EQ(-17, replay->refreshTokens()) << "a refresh token renews once";

    // An expired access token: the SDK renews it through the refresh flow and repeats the call.
    const std::string before = s->getAccessToken();
    // Ages the tokens in the database while the service runs, instead of waiting. The WHERE leaves
    // the refresh tokens valid, which the renewal needs.
    ASSERT_EQ(0, kztest::runCommand({"sqlite3", cloud->database(), "UPDATE tokens SET expires_at = 0 WHERE kind = 'access'"})
                     .exitCode);
    EXPECT_EQ(0, s->retrieveUserId());
    // A changed token proves that the call went through a renewal and was not simply answered with
    // the expired one.
    EXPECT_NE(before, s->getAccessToken());
    EXPECT_EQ("ann@example.com", s->getEmail());

    // Both expired: the call is refused.
    ASSERT_EQ(0, kztest::runCommand({"sqlite3", cloud->database(), "UPDATE tokens SET expires_at = 0"}).exitCode);
    // Without the WHERE the refresh tokens are expired as well, so the renewal that saved the call
    // above cannot succeed now.
    EXPECT_EQ(-17, s->retrieveUserId());
    EXPECT_EQ(-17, client()->retrieveUserId()) << "no token at all";
}

// Follows a device through its life: key pair and certificate request, provisioning,
// authorisation, token renewal, deauthorisation. Each stage needs the one before it.
TEST_F(LocalCloudTest, ADeviceIsProvisionedAuthorisedAndRenewsTokensUntilDeauthorised) {
    auto s = signedIn("ann@example.com");
    const std::string deviceId = "K0123456789ABCDEF0123456789ABCDEF";
    KXSDKMorvane::Device device;
    // A borrowed pointer to the signed-in account's settings. s is declared first and so outlives
    // device.
    device.settings = s.get();
    device.setDeviceId(deviceId);
    evp_pkey_st* key = nullptr;
    ASSERT_EQ(0, KXSDKMorvane::generateKeyPair(&key));
    char* pem = nullptr;
    int length = 0;
    ASSERT_EQ(0, KXSDKMorvane::createCertificateRequest(key, &pem, &length, deviceId));
    // Copied by the length given, not up to a terminator, so the PEM can be freed on the next
    // line. It is released with kxsdk_free, as the SDK allocated it, while the key goes back
    // through OpenSSL's own function. The request is complete by then, so the private key is not
    // needed again.
    device.csr_pem.assign(pem, size_t(length));
    kxsdk_free(pem);
    EVP_PKEY_free(key);

    // The authentication value is the upper-case SHA-256 of the provisioning key, a hyphen and the
    // device id. This one is well formed but made for the id K0000, while the device names itself
    // deviceId.
    device.sat = sha256Upper(cloud->provisioningKey() + "-K0000");
    KXSDKMorvane::CallResult r = device.provision();
    EXPECT_EQ(KXSDKMorvane::Device::kCallFailed, r.status);
    // The HTTP status is checked besides the SDK's, since kCallFailed alone would not tell a
    // refusal by the cloud from some other failure.
    EXPECT_EQ(403, r.http_status) << "an authentication value for another device";

    // The same device object and certificate request go again with the value for its own id, so
    // that value alone makes the difference.
    device.sat = sha256Upper(cloud->provisioningKey() + "-" + deviceId);
    r = device.provision();
    ASSERT_EQ(KXSDKMorvane::Device::kOk, r.status) << r.body;
    kztest::TempDir tmp;
    kztest::writeFile(tmp.file("device.pem"), device.getIotCertificate());
    kztest::writeFile(tmp.file("root.pem"), device.getRootCertificate());
    // The cd into the folder makes openssl print the bare file name, which the expected text
    // depends on. The check shows that the device's certificate chains to the root handed out with
    // it.
    EXPECT_EQ("device.pem: OK\n",
              kztest::runCommand({"sh", "-c", "cd \"$0\" && openssl verify -CAfile root.pem device.pem", tmp.path()}).output);
    // The certificate must carry the id that was asked for, not just a valid signature.
    EXPECT_NE(std::string::npos, kztest::runCommand({"openssl", "x509", "-in", tmp.file("device.pem"), "-noout",
                                                     "-subject"}).output.find("CN = " + deviceId));
    // Must succeed before byDevice is first called, as that uses the device's access token.
    ASSERT_EQ(KXSDKMorvane::Device::kOk, device.authorize().status);

    // A program holding only the device credentials and a stale token gets a new token by device.
    auto byDevice = [&] {
        // A new client at each call, with no sign-in by password or refresh token. The capture is
        // by reference, so it takes the device token as it is at the time of the call.
        auto d = client();
        d->setRefreshModes(2);
        d->setDeviceId(deviceId);
        d->setDeviceToken(device.device_access_token);
        d->setAccessToken("stale");
        return d;
    };
    auto renewed = byDevice();
    EXPECT_EQ(0, renewed->retrieveUserId());
    EXPECT_EQ("ann@example.com", renewed->getEmail());

    ASSERT_EQ(KXSDKMorvane::Device::kOk, device.deauthorize().status);
    // A fresh client again: the one above already holds a renewed token and would not need the
    // device.
    EXPECT_EQ(-17, byDevice()->retrieveUserId()) << "a deauthorised device gets no token";
}

TEST_F(LocalCloudMedia, AMediumSentInPartsComesBackWholeAcrossARestartAndToNoOtherUser) {
    const std::string clip = m_dir.file("clip.mp4");
    ASSERT_TRUE(kztest::makeTestMp4(clip, 1.0));
    const std::string bytes = kztest::readFile(clip);
    // With parts of 1000 bytes this makes sure of at least 4 of them, so upload() has middle parts
    // to send as well as a first and a last, and the range read from 1000 on is not empty.
    ASSERT_GT(bytes.size(), 3000u);
    // The rules the share service asks for before it sends anything.
    kxsdk_morvane_rules_get_request rulesRequest{"KAVEX_DESKTOP"};
    Owned<kxsdk_morvane_rules_get_response, kxsdk_morvane_rules_get_response_destroy> rules;
    ASSERT_EQ(0, kxsdk_morvane_rules_get_v2(h(), &rulesRequest, rules.out()));
    // The quotes are part of the search: "source" must stand in the rules as a JSON string, the
    // same label upload() gives its derivative.
    EXPECT_NE(std::string::npos, text(rules->rules).find("\"source\""));

    const Uploaded u = upload(bytes, 1000, "ZEMI-SURF");
    // upload() records failures without stopping, so the test stops here rather than going on with
    // empty ids.
    ASSERT_FALSE(HasFailure());

    // The second string lists the fields wanted back. The request is used again further down by
    // another account, so that both ask for exactly the same.
    kxsdk_morvane_media2_index_request index{u.mediumId.c_str(), "ready_to_view,file_size,source_zemi,type"};
    Owned<kxsdk_morvane_media2_index_response, kxsdk_morvane_media2_index_response_destroy> found;
    ASSERT_EQ(0, kxsdk_morvane_media2_index_v2(h(), &index, found.out())) << text(found->body);
    ASSERT_EQ(1, found->num_media);
    EXPECT_EQ("ready", text(found->media[0].ready_to_view));
    EXPECT_EQ(bytes.size(), found->media[0].file_size);
    EXPECT_EQ("ZEMI-SURF", text(found->media[0].source_zemi));
    // The medium was created with a title, so null here comes from the field list. The bare
    // pointer is compared because text() would make null look like an empty title.
    EXPECT_EQ(nullptr, found->media[0].content_title) << "only the fields asked for";

    kxsdk_morvane_media2_derivative_search_zemi_request search{"ZEMI-SURF", "medium_id,available,type", 0, 0};
    Owned<kxsdk_morvane_media2_derivative_search_zemi_response,
          kxsdk_morvane_media2_derivative_search_zemi_response_destroy>
        byZemi;
    ASSERT_EQ(0, kxsdk_morvane_media2_derivative_search_zemi_v2(h(), &search, byZemi.out()));
    ASSERT_EQ(1, byZemi->num_derivatives);
    EXPECT_EQ(u.mediumId, text(byZemi->derivatives[0].medium_id));
    EXPECT_EQ(1, byZemi->derivatives[0].available);

    kxsdk_morvane_media2_derivative_media_get_request of{u.mediumId.c_str(), "type,available,file_size,zemi"};
    Owned<kxsdk_morvane_media2_derivative_media_get_response, kxsdk_morvane_media2_derivative_media_get_response_destroy>
        renditions;
    ASSERT_EQ(0, kxsdk_morvane_media2_derivative_media_get_v2(h(), &of, renditions.out())) << text(renditions->body);
    ASSERT_EQ(1, renditions->num_derivatives);
    // The derivative gives its size as text, while the medium above gives it as a number.
    EXPECT_EQ(std::to_string(bytes.size()), text(renditions->derivatives[0].file_size));

    const std::string url = downloadUrl(h(), u.mediumId);
    ASSERT_FALSE(url.empty());
    // curl is given nothing but the address and the CA, no token, so the signature inside the
    // address is what opens it.
    Fetched whole = fetch(url);
    EXPECT_EQ(200, whole.status);
    kztest::writeFile(m_dir.file("back.mp4"), whole.body);
    EXPECT_EQ(0, kztest::runCommand({"cmp", clip, m_dir.file("back.mp4")}).exitCode);
    // An open-ended range from byte 1000 to the end, as a player uses to seek; 206 is the HTTP
    // status for partial content.
    Fetched tail = fetch(url, {"-r", "1000-"});
    EXPECT_EQ(206, tail.status);
    // EXPECT_TRUE on a plain comparison, so that a mismatch does not print the video's bytes.
    EXPECT_TRUE(bytes.substr(1000) == tail.body) << "the bytes from 1000 on";
    EXPECT_NE(std::string::npos, fetch(url, {"-I"}).headers.find("Content-Length: " + std::to_string(bytes.size())));
    std::string forged = url;
    // Picks a digit that differs from the one there, so the address is changed whatever its last
    // character was.
    forged.back() = forged.back() == '0' ? '1' : '0';
    EXPECT_EQ(403, fetch(forged).status) << "a signature that does not match";

    kxsdk_morvane_media2_playurl_request play{u.token.c_str(), nullptr};
    Owned<kxsdk_morvane_media2_playurl_response, kxsdk_morvane_media2_playurl_response_destroy> played;
    ASSERT_EQ(0, kxsdk_morvane_media2_playurl_v2(h(), &play, played.out())) << text(played->body);
    // The width that upload() declared for the derivative.
    EXPECT_EQ(320, played->width);
    EXPECT_TRUE(bytes == fetch(text(played->url)).body) << "the play address gives the file";

    kxsdk_morvane_media2_thumburl_request thumb{160, 90, u.token.c_str()};
    Owned<kxsdk_morvane_media2_thumburl_response, kxsdk_morvane_media2_thumburl_response_destroy> picture;
    ASSERT_EQ(0, kxsdk_morvane_media2_thumburl_v2(h(), &thumb, picture.out()));
    Fetched jpeg = fetch(text(picture->url));
    ASSERT_EQ(200, jpeg.status);
    kztest::writeFile(m_dir.file("thumb.jpg"), jpeg.body);
    // 320x240 has to shrink by the smaller of 160/320 and 90/240, which is 0.375, so the picture
    // is 120x90 and keeps its proportions. mjpeg is ffprobe's name for a JPEG picture.
    EXPECT_EQ("mjpeg\n120\n90\n", kztest::runCommand({"ffprobe", "-v", "error", "-show_entries",
                                                      "stream=codec_name,width,height", "-of",
                                                      "default=noprint_wrappers=1:nokey=1", m_dir.file("thumb.jpg")})
                                      .output)
        << "fitted into 160x90";

    // Another account sees nothing of it.
    auto other = signedIn("bo@example.com");
    Owned<kxsdk_morvane_media2_index_response, kxsdk_morvane_media2_index_response_destroy> theirs;
    // The same request by id succeeds with an empty list for another account, whereas the download
    // below is refused with a code.
    ASSERT_EQ(0, kxsdk_morvane_media2_index_v2(other->handle(), &index, theirs.out()));
    EXPECT_EQ(0, theirs->num_media);
    int rc = 0;
    EXPECT_EQ("", downloadUrl(other->handle(), u.mediumId, &rc));
    // Shows that the empty address came from a refusal and not from an answer with an unexpected
    // number of files.
    EXPECT_EQ(-18, rc);

    // The next run: the account and the medium are there.
    ASSERT_TRUE(cloud->restart()) << cloud->error();
    // Handles take the CA when they are made, so it is set before the next client().
    kxsdk_morvane_set_default_ca_bundle(cloud->caFile().c_str());
    auto again = client();
    // Signs in by password on a new client, so the account itself must have come through the
    // restart, not just a token held in memory.
    ASSERT_EQ(0, again->loginWithPassword("ann@example.com", "Surf-Pass-42", "public"));
    const std::string later = downloadUrl(again->handle(), u.mediumId);
    ASSERT_FALSE(later.empty());
    EXPECT_TRUE(bytes == fetch(later).body) << "the file after a restart";
    // This needs the service to come back at the same address and to accept a signature it made
    // before the restart.
    EXPECT_TRUE(bytes == fetch(url).body) << "an address handed out in the last run still works";
}

TEST_F(LocalCloudMedia, MetadataMomentsSearchCollectionsAndDeletion) {
    // Captured on the 1st, the 3rd and the 2nd, so sorting by date gives another order than that
    // of creation and the searches can tell the two apart.
    const std::string surf = createMedium("Video", "Surf day", "2024-05-01T10:00:00Z");
    const std::string beach = createMedium("Photo", "Beach", "2024-05-03T10:00:00Z");
    const std::string ride = createMedium("Video", "Ride", "2024-05-02T10:00:00Z");
    ASSERT_FALSE(HasFailure());

    // A metadata change counts a revision.
    kxsdk_morvane_media2_update_request retitle{};
    retitle.medium_id = ride.c_str();
    retitle.content_title = "Mountain ride";
    // upload_complete is -1 too, so the title is the one change and accounts for the single
    // revision counted below.
    retitle.on_public_profile = retitle.revision_number = retitle.upload_complete = -1;
    Owned<kxsdk_morvane_media2_update_response, kxsdk_morvane_media2_update_response_destroy> updated;
    ASSERT_EQ(0, kxsdk_morvane_media2_update_v2(h(), &retitle, updated.out()));
    EXPECT_EQ("Mountain ride", text(updated->medium.content_title));
    EXPECT_EQ(1, updated->medium.revision_number);

    const int32_t times[] = {1500, 3000};
    kxsdk_morvane_media2_moment_create_request moments{surf.c_str(), times, 2, nullptr, 0};
    Owned<kxsdk_morvane_media2_moment_create_response, kxsdk_morvane_media2_moment_create_response_destroy> made;
    ASSERT_EQ(0, kxsdk_morvane_media2_moment_create_v2(h(), &moments, made.out())) << text(made->body);
    ASSERT_EQ(2, made->num_moments);
    // A moment's id comes back as a number but is sent as text. The string has to outlive the
    // request that points into it.
    const std::string first = std::to_string(made->moments[0].id);
    kxsdk_morvane_media2_moment_destroy_request drop{first.c_str()};
    Owned<kxsdk_morvane_media2_moment_destroy_response, kxsdk_morvane_media2_moment_destroy_response_destroy> dropped;
    ASSERT_EQ(0, kxsdk_morvane_media2_moment_destroy_v2(h(), &drop, dropped.out()));
    kxsdk_morvane_media2_moment_list_request list{"medium_id,time", surf.c_str(), 0, 0};
    Owned<kxsdk_morvane_media2_moment_list_response, kxsdk_morvane_media2_moment_list_response_destroy> left;
    ASSERT_EQ(0, kxsdk_morvane_media2_moment_list_v2(h(), &list, left.out()));
    ASSERT_EQ(1, left->num_moments);
    // The moment at 1500 was dropped, so the one at 3000 is left. It also makes surf the one
    // medium with a moment when the searches run.
    EXPECT_EQ(3000, left->moments[0].time);

    // The library searched as the sync and the pages do.
    const struct {
        // Null leaves a filter out. "video" in small letters finds media created as "Video", so
        // letter case does not count here.
        const char* type;
        // "MOUNTAIN" finds the title given by the update above, again whatever its letter case;
        // the first title, "Ride", does not hold the word.
        const char* text;
        // "true" finds the medium that holds a moment, "false" those without one.
        const char* lumitaged;
        const char* order;
        // 0 and 0 bring the whole library back as one page. Page 2 with 2 per page, oldest first,
        // runs surf, ride, then beach on the second page, and 3 media in pages of 2 make 2 pages.
        int page, perPage;
        std::vector<std::string> ids;
        int pages;
    } searches[] = {
        {nullptr, nullptr, nullptr, "-captured_at", 0, 0, {beach, ride, surf}, 1},
        {nullptr, nullptr, nullptr, "captured_at", 2, 2, {beach}, 2},
        {"Photo", nullptr, nullptr, nullptr, 0, 0, {beach}, 1},
        {nullptr, "MOUNTAIN", nullptr, nullptr, 0, 0, {ride}, 1},
        {nullptr, nullptr, "true", nullptr, 0, 0, {surf}, 1},
        {"video", nullptr, "false", nullptr, 0, 0, {ride}, 1},
    };
    for (const auto& c : searches) {
        // The request lists its fields in another order than the rows above, so the values are
        // placed by position and not simply copied across.
        kxsdk_morvane_media2_media_user_get_request r{nullptr, c.lumitaged, c.order, c.text, c.type, c.page, c.perPage};
        Owned<kxsdk_morvane_media2_media_user_get_response, kxsdk_morvane_media2_media_user_get_response_destroy> got;
        ASSERT_EQ(0, kxsdk_morvane_media2_media_user_get_v2(h(), &r, got.out())) << text(got->body);
        std::vector<std::string> ids;
        for (int i = 0; i < got->num_media; ++i) ids.push_back(text(got->media[i].id));
        // Vectors compare element by element, so this checks the order as well as the set found.
        EXPECT_EQ(c.ids, ids) << text(got->body);
        EXPECT_EQ(c.pages, got->page_info.total_pages);
    }

    kxsdk_morvane_media2_collection_create_request album{"Holiday", "album"};
    Owned<kxsdk_morvane_media2_collection_create_response, kxsdk_morvane_media2_collection_create_response_destroy> c;
    ASSERT_EQ(0, kxsdk_morvane_media2_collection_create_v2(h(), &album, c.out()));
    const std::string collection = text(c->collection.id);
    const char* members[] = {surf.c_str(), beach.c_str()};
    // Used twice: it succeeds here and is refused with -18 once the collection is gone.
    kxsdk_morvane_media2_collection_update_request add{collection.c_str(), members, 2, nullptr};
    Owned<kxsdk_morvane_media2_collection_update_response, kxsdk_morvane_media2_collection_update_response_destroy> added;
    ASSERT_EQ(0, kxsdk_morvane_media2_collection_update_v2(h(), &add, added.out())) << text(added->body);
    EXPECT_EQ(2, added->num_media_ids);
    kxsdk_morvane_media2_collection_destroy_request gone{collection.c_str()};
    Owned<kxsdk_morvane_media2_collection_destroy_response, kxsdk_morvane_media2_collection_destroy_response_destroy> d;
    ASSERT_EQ(0, kxsdk_morvane_media2_collection_destroy_v2(h(), &gone, d.out()));
    Owned<kxsdk_morvane_media2_collection_update_response, kxsdk_morvane_media2_collection_update_response_destroy> late;
    EXPECT_EQ(-18, kxsdk_morvane_media2_collection_update_v2(h(), &add, late.out()));

    // Ids go in one comma-separated string. An unknown one does not fail the call: the known
    // medium is deleted and listed, the other is counted in error_count.
    const std::string both = surf + ",no-such-medium";
    kxsdk_morvane_media2_delete_request del{both.c_str()};
    Owned<kxsdk_morvane_media2_delete_response, kxsdk_morvane_media2_delete_response_destroy> deleted;
    ASSERT_EQ(0, kxsdk_morvane_media2_delete_v2(h(), &del, deleted.out()));
    ASSERT_EQ(1, deleted->num_media_ids);
    EXPECT_EQ(surf, deleted->media_ids[0]);
    EXPECT_EQ(1, deleted->error_count);
    // Surf's remaining moment must go with its medium.
    EXPECT_EQ(0, kztest::sqliteNumber(cloud->database(), "SELECT count(*) FROM moments"));
    // Three were created and one deleted. Beach is among the two left, so destroying the
    // collection did not take its members with it.
    EXPECT_EQ(2, kztest::sqliteNumber(cloud->database(), "SELECT count(*) FROM media"));
}

// Each song of the catalogue as its package gives it: a cut per length it lists, as long as it says,
// loudest on the beats of its tempo, the marks of each cut on those beats.
const char* const kSongCheck = R"(
import json, os, subprocess, sys
import numpy as np
folder, bpm, lengths = sys.argv[1], float(sys.argv[2]), [float(d) for d in sys.argv[3].split(",")]
names = [n for n in os.listdir(folder) if n.endswith(".json")]
t = json.load(open(os.path.join(folder, names[0])))
assert t["beats_per_minute"] == bpm, t["beats_per_minute"]
assert [x["duration_seconds"] for x in t["tracks"]] == lengths, [x["duration_seconds"] for x in t["tracks"]]
step = 60.0 / bpm
for track in t["tracks"]:
    d = track["duration_seconds"]
    assert track["beat_description_precise"][0]["beats_per_minute_precise"] == bpm
    sets = [[m["music_seconds"] for m in s] for s in track["marks"]]
    assert [len(s) for s in sets] == list(range(1, len(sets) + 1)) and len(sets) >= 3, (d, [len(s) for s in sets])
    for s in sets:
        assert s == sorted(set(s)) and s[-1] < d, (d, s)
        assert all(abs(m / step - round(m / step)) < 1e-6 for m in s), (d, s)
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(folder, track["music_source_file_short_name"]),
                          "-f", "s16le", "-ac", "1", "-ar", "22050", "-"], capture_output=True, check=True).stdout
    x = np.frombuffer(raw, dtype=np.int16).astype(float)
    assert abs(len(x) / 22050 - d) < 0.2, (d, len(x) / 22050)
    rms = lambda at: np.sqrt(np.mean(x[int(at * 22050):int(at * 22050) + 660] ** 2))
    beats = [k * step for k in range(int((d - 2) / step))]
    on, off = np.median([rms(b) for b in beats]), np.median([rms(b + step / 2) for b in beats])
    assert on > 3 * off, (d, on, off)
print("ok")
)";

TEST_F(LocalCloudMedia, TheMusicCatalogueOffersSongsOfTheirOwnTempoBehindItsCookies) {
    KXSDKMorvane::MusicService music;
    // Borrowed from the fixture, which outlives this object.
    music.settings = user.get();
    music.use_get_for_cookies = true;
    // Fills both songs and cookies; the package downloads and the forged request at the end depend
    // on those cookies.
    KXSDKMorvane::CallResult r = music.getCatalogue();
    ASSERT_EQ(KXSDKMorvane::MusicService::kOk, r.status) << r.body;
    ASSERT_GE(music.songs.size(), 4u) << r.body;
    // The shipped song is the default, as the music service has it without a cloud.
    const auto& theme = music.songs[0];
    // The loop below takes the first song as the one default, by its place in the list.
    EXPECT_EQ("Theme", theme.title);
    EXPECT_TRUE(theme.is_default);
    std::set<int32_t> tempos;
    std::set<std::string> ids;
    for (const auto& song : music.songs) {
        SCOPED_TRACE(song.title);
        EXPECT_TRUE(song.active);
        // Compares addresses, so it holds for the first entry alone. That works because song and
        // theme both refer to elements of music.songs, which must not be changed during the loop.
        EXPECT_EQ(&song == &theme, song.is_default);
        // rfind with position 0 looks at the start of the string alone, so this means "begins with
        // the cloud's music address".
        EXPECT_EQ(0u, song.package_url.rfind(cloud->url("/music/"), 0)) << song.package_url;
        tempos.insert(song.bpm);
        ids.insert(song.id);

        // The call gets the catalogue's size through this pointer, and the value is checked
        // against the catalogue again afterwards.
        int32_t size = song.package_size;
        const std::string zip = m_dir.file(song.id + ".zip"), folder = m_dir.file("song" + song.id);
        r = music.downloadTemplate(song.package_url, &size, zip);
        ASSERT_EQ(KXSDKMorvane::MusicService::kOk, r.status);
        EXPECT_EQ(song.package_size, size);
        ASSERT_EQ(0, kztest::runCommand({"unzip", "-q", zip, "-d", folder}).exitCode);
        // The shipped song is compared byte for byte with the installed file and skips the beat
        // check, which is for the others.
        if (&song == &theme) {
            EXPECT_EQ(0, kztest::runCommand({"cmp", std::string(LOCAL_CLOUD_MUSIC) + "/theme.mp3", folder + "/theme.mp3"})
                             .exitCode);
            continue;
        }
        std::string lengths;
        // Builds the comma-separated list that the script splits again, such as "15,30" for two
        // cuts.
        for (int32_t d : song.durations) lengths += (lengths.empty() ? "" : ",") + std::to_string(d);
        // The script compares 30 ms windows on the beats with windows halfway between them: at 120
        // beats per minute a beat falls every 0.5 s and its counterpart 0.25 s later, and the
        // median loudness on the beat must be over three times the other. The mark sets of a cut
        // must hold 1, 2, 3 and so on marks, at least three sets, in rising order and within the
        // cut.
        const kztest::CommandResult checked =
            kztest::runCommand({"/usr/bin/python3", "-c", kSongCheck, folder, std::to_string(song.bpm), lengths});
        // "ok" is printed after the last assertion, so any that fails leaves it out.
        EXPECT_EQ("ok\n", checked.output) << checked.output;
    }
    // A set drops repeats, so equal sizes mean that no two songs share a value.
    EXPECT_EQ(music.songs.size(), tempos.size()) << "every song has a tempo of its own";
    EXPECT_EQ(music.songs.size(), ids.size());

    EXPECT_EQ(403, fetch(cloud->url("/music/MusicServiceCatalog.json")).status) << "no cookies";
    // The first two cookies are the ones the cloud gave; the signature alone is replaced, so the
    // refusal must come from checking it.
    EXPECT_EQ(403, fetch(cloud->url("/music/MusicServiceCatalog.json"),
                         {"-H", "Cookie: " + music.cookies[0], "-H", "Cookie: " + music.cookies[1], "-H",
                          "Cookie: KavexMusic-Signature=00"})
                       .status)
        << "a forged signature";
}


// A private link opens in a browser: the page of the shared media with its title, and its video plays there
// (headless Chromium, the cloud's certificate trusted by its key); an unknown link says so. The cloud library
// page asks for a sign-in, shows the user's media after it, and forgets the sign-in on Sign Out.
TEST_F(LocalCloudMedia, APrivateLinkPlaysInABrowserAndTheLibraryPageNeedsASignIn) {
    // Asked for here and not in the shared SetUp, so the other tests still run on a machine
    // without a browser.
    if (!kztest::haveProgram("chromium")) {
        kztest::reportMissingTool("chromium");
        GTEST_SKIP() << "chromium missing";
    }
    const std::string clip = m_dir.file("lake.mp4");
    // H.264 in yuv420p is what browsers commonly play, and faststart moves the index to the front
    // of the file so that playing can begin before the whole of it has arrived. 320x240 matches
    // what upload() declares.
    ASSERT_EQ(0, kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=s=320x240:r=30:d=4",
                                     "-c:v", "libx264", "-pix_fmt", "yuv420p", "-movflags", "+faststart", clip})
                     .exitCode);
    const Uploaded u = upload(kztest::readFile(clip), 1 << 20, "ZEMI-LAKE");
    // The title holds markup and an ampersand on purpose, to show below that the page escapes
    // them.
    kxsdk_morvane_media2_collection_create_request link{"<b>Summer</b> at the lake & co", "HiddenShareCollection"};
    Owned<kxsdk_morvane_media2_collection_create_response, kxsdk_morvane_media2_collection_create_response_destroy> c;
    ASSERT_EQ(0, kxsdk_morvane_media2_collection_create_v2(h(), &link, c.out()));
    const std::string collection = text(c->collection.id);
    const char* members[] = {u.mediumId.c_str()};
    kxsdk_morvane_media2_collection_update_request add{collection.c_str(), members, 1, nullptr};
    Owned<kxsdk_morvane_media2_collection_update_response, kxsdk_morvane_media2_collection_update_response_destroy> added;
    ASSERT_EQ(0, kxsdk_morvane_media2_collection_update_v2(h(), &add, added.out())) << text(added->body);

    // The address the share service hands out for it.
    const std::string address = cloud->url("/v/" + collection);
    // Fetched without any sign-in: whoever has the link can open the page.
    const Fetched page = fetch(address);
    ASSERT_EQ(200, page.status) << page.body;
    EXPECT_NE(std::string::npos, page.headers.find("Content-Type: text/html; charset=utf-8")) << page.headers;
    EXPECT_NE(std::string::npos, page.headers.find("Referrer-Policy: no-referrer")) << page.headers;
    EXPECT_NE(std::string::npos, page.body.find("&lt;b&gt;Summer&lt;/b&gt; at the lake &amp; co")) << page.body;
    EXPECT_EQ(std::string::npos, page.body.find("<b>Summer")) << "the title is text";

    // The service's certificate lies beside ca.pem, so the folder is taken from that path by
    // cutting it at the last slash.
    const std::string seen = kztest::runCommand({"/usr/bin/python3", BROWSER_PLAYS_SCRIPT, address,
                                                 cloud->caFile().substr(0, cloud->caFile().rfind('/')) + "/service.pem",
                                                 "60"}).output;
    rapidjson::Document d;
    d.Parse(seen.c_str());
    // The members are read with [] below, which RapidJSON allows on an object alone; a script that
    // printed something else stops the test here and shows its output.
    ASSERT_TRUE(d.IsObject()) << seen;
    // The browser undoes the escaping, so the title read from the page must equal the one sent,
    // character for character.
    EXPECT_STREQ("<b>Summer</b> at the lake & co", d["title"].GetString()) << seen;
    EXPECT_STREQ("<b>Summer</b> at the lake & co", d["heading"].GetString()) << seen;
    ASSERT_EQ(1, d["videos"].GetInt()) << seen;
    // t1 is checked before it is read, as reading a missing or non-numeric member would trip an
    // assertion inside RapidJSON.
    ASSERT_TRUE(d.HasMember("t1") && d["t1"].IsNumber()) << seen;
    EXPECT_FALSE(d.HasMember("error")) << seen;
    EXPECT_GT(d["t1"].GetDouble(), d["t0"].GetDouble() + 0.3) << "the video plays: " << seen;

    const Fetched unknown = fetch(cloud->url("/v/0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(404, unknown.status);
    EXPECT_NE(std::string::npos, unknown.body.find("This link leads nowhere")) << unknown.body;

    // The library: a sign-in first; a wrong password is refused on the form; the right one keeps a cookie.
    const std::string library = cloud->url("/media-library/");
    Fetched form = fetch(library);
    EXPECT_EQ(200, form.status);
    EXPECT_NE(std::string::npos, form.body.find("action=\"/media-library/sign-in\"")) << form.body;
    const std::vector<std::string> post = {"-X", "POST", "-H", "Content-Type: application/x-www-form-urlencoded"};
    // Adds a body to a copy of the common POST arguments, leaving them as they were for the next
    // request. --data-raw sends the text as it stands, so the @ of the address is already written
    // as %40.
    auto withBody = [&](const std::string& body) {
        std::vector<std::string> a = post;
        a.insert(a.end(), {"--data-raw", body});
        return a;
    };
    const Fetched wrong = fetch(cloud->url("/media-library/sign-in"), withBody("email=ann%40example.com&password=nope"));
    EXPECT_EQ(401, wrong.status);
    EXPECT_NE(std::string::npos, wrong.body.find("not right")) << wrong.body;
    EXPECT_EQ(std::string::npos, wrong.headers.find("Set-Cookie")) << wrong.headers;
    const Fetched in = fetch(cloud->url("/media-library/sign-in"),
                             withBody("email=ann%40example.com&password=Surf-Pass-42"));
    // 303 sends the browser on with a GET after the form is posted. curl is not told to follow it,
    // so the headers looked at below are those of this answer, where the cookie is set.
    EXPECT_EQ(303, in.status) << in.body;
    const size_t at = in.headers.find("Set-Cookie: kavex_library=");
    // ASSERT, because substr would throw if the position were npos.
    ASSERT_NE(std::string::npos, at) << in.headers;
    // Cuts out this one header up to its carriage return, so the flags checked next must belong to
    // this cookie and not to another line.
    const std::string setCookie = in.headers.substr(at, in.headers.find('\r', at) - at);
    for (const char* flag : {"Secure", "HttpOnly", "SameSite=Strict"})
        EXPECT_NE(std::string::npos, setCookie.find(flag)) << setCookie;
    // 12 is the length of "Set-Cookie: ". What is left up to the first semicolon is the name and
    // value, the part a browser sends back, without the flags.
    const std::string cookie = setCookie.substr(12, setCookie.find(';') - 12);
    const Fetched shown = fetch(library, {"-H", "Cookie: " + cookie});
    EXPECT_EQ(200, shown.status);
    EXPECT_NE(std::string::npos, shown.body.find("ann@example.com")) << shown.body;
    EXPECT_NE(std::string::npos, shown.body.find("<video")) << shown.body;
    // The title upload() gave the medium, so the page lists this user's own library.
    EXPECT_NE(std::string::npos, shown.body.find("Surf day")) << shown.body;

    // Signing out is a POST with an empty body; the cookie says whose sign-in ends.
    std::vector<std::string> out = withBody("");
    out.insert(out.end(), {"-H", "Cookie: " + cookie});
    EXPECT_EQ(303, fetch(cloud->url("/media-library/sign-out"), out).status);
    // The old cookie is sent by hand once more, so a cloud that merely told the browser to drop it
    // would still show the library here.
    EXPECT_NE(std::string::npos, fetch(library, {"-H", "Cookie: " + cookie}).body.find("action=\"/media-library/sign-in\""))
        << "signed out, the cookie's sign-in is gone";
}

}  // namespace
