/*
 * Starts a loopback HTTPS fake for each test, points the destination's settings at it, and reads
 * the uploads back out of the requests it recorded. The clip and the photo are made once per test
 * suite and shared by its tests, while the fake and the settings are new for every test. A test
 * scripts answers on the fake, runs an upload, picks the recorded requests with requestsTo, and
 * takes form bodies apart with formParts or formFields. Ranges put into a StoredFile rebuild what
 * the site would hold, and sha256Of compares that with the clip. SetUp must have run before the
 * settings are used, since the fake's address is known only then.
 */
#pragma once
// The loopback HTTPS fake scripted as a video site, a clip made by ffmpeg, and
// what the tests read back out of the recorded requests.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app-desktop/shareservice/media_file.h"
#include "app-desktop/shareservice/share_vocabulary.h"
#include "curl/web_destination.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

struct FormPart {
    std::string head;  // the part's header lines
    std::string data;
    // Lets whole lists of parts be compared with a single EXPECT_EQ.
    bool operator==(const FormPart& o) const { return head == o.head && data == o.data; }
};

// Splits a multipart body at the boundary its request named.
inline std::vector<FormPart> formParts(const kztest::HttpsFakeRequest& request) {
    const std::string type = request.header("Content-Type");
    const size_t at = type.find("boundary=");
    if (at == std::string::npos)
        return {};
    // "boundary=" has nine characters. Everything after it is taken as the boundary, so it must be
    // the last parameter of the header and stand without quotes.
    const std::string delimiter = "--" + type.substr(at + 9);
    const std::string& body = request.body;
    std::vector<FormPart> parts;
    size_t pos = body.find(delimiter);
    while (pos != std::string::npos) {
        const size_t start = pos + delimiter.size();
        // Two dashes right after the delimiter mark the end of the whole body.
        if (body.compare(start, 2, "--") == 0)
            break;
        // The line end before a delimiter belongs to the delimiter, so it is part of the search
        // and stays out of the part's data.
        const size_t next = body.find("\r\n" + delimiter, start);
        // A part with no delimiter after it was cut off on the way and is left out, so a broken
        // upload does not count as received data.
        if (next == std::string::npos)
            break;
        const std::string part = body.substr(start + 2, next - start - 2);
        const size_t split = part.find("\r\n\r\n");
        parts.push_back({part.substr(0, split), part.substr(split + 4)});
        // Moves past the line end to the delimiter itself, which opens the next part.
        pos = next + 2;
    }
    return parts;
}

// The form field name -> value of a multipart request.
inline std::map<std::string, std::string> formFields(const kztest::HttpsFakeRequest& request) {
    std::map<std::string, std::string> fields;
    for (const FormPart& p : formParts(request)) {
        // Finds the field name, which stands before any file name: name="source"; filename="file"
        // gives "source". If a name occurs twice, the later part wins.
        const size_t at = p.head.find("name=\"");
        if (at != std::string::npos)
            fields[p.head.substr(at + 6, p.head.find('"', at + 6) - at - 6)] = p.data;
    }
    return fields;
}

// The bytes a site keeps: every range written lands at its offset, and a byte
// written twice must be the same both times.
struct StoredFile {
    std::string bytes;
    std::vector<bool> written;
    bool conflict = false;
    // Example: write(0, "abcd") and then write(2, "cdef") give "abcdef" without a conflict, while
    // write(2, "xdef") would set it, because offset 2 already held c.
    void write(size_t offset, const std::string& data) {
        if (bytes.size() < offset + data.size()) {
            // The new space is filled with zero bytes and marked as not written, so a range that
            // arrives ahead of an earlier one causes no false conflict.
            bytes.resize(offset + data.size());
            written.resize(offset + data.size());
        }
        for (size_t i = 0; i < data.size(); ++i) {
            if (written[offset + i] && bytes[offset + i] != data[i])
                conflict = true;
            bytes[offset + i] = data[i];
            written[offset + i] = true;
        }
    }
};

// sha256sum's digest of a file.
inline std::string sha256Of(const std::string& path) {
    const auto r = kztest::runCommand({"sha256sum", path});
    // The digest is the first 64 characters, and the file name after it is cut off. On failure the
    // text can't equal a digest, so a comparison with one fails.
    return r.exitCode == 0 ? r.output.substr(0, 64) : "failed: " + r.output;
}

class WebSiteTest : public ::testing::Test {
protected:
    // Each secret has a distinct text, so that a search of the log can tell which one got out.
    static constexpr const char* kToken = "tok-SECRET-1";
    static constexpr const char* kRefresh = "ref-SECRET-2";
    static constexpr const char* kClientSecret = "cs-SECRET-3";

    static void SetUpTestSuite() {
        s_dir = new kztest::TempDir;
        s_clipMade = kztest::makeTestMp4(s_dir->file("clip.mp4"), 1.0, 320, 240, 30, true);
        // Not a real picture, just 3003 bytes. The different ending makes a lost tail visible.
        kztest::writeFile(s_dir->file("photo.jpg"), std::string(3000, 'p') + "end");
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!fake.running())
            GTEST_SKIP() << fake.error();
        // Stops the test here if the clip is missing, since an empty clip would make the range
        // arithmetic in the tests meaningless.
        ASSERT_TRUE(s_clipMade) << "ffmpeg could not make the clip";
        clip = kztest::readFile(clipPath());
        settings.facebookGraphUrl = fake.url("/graph/v2.5/");
        // Video requests go to a different host name than the other Graph calls, though the same
        // fake answers both.
        settings.facebookVideoUrl = fake.url("/video/v2.5/", kztest::HttpsFake::kSecondHost);
        settings.facebookWebHost = "www.social.test";
        settings.youtubeApiUrl = fake.url();
        settings.youtubeWebUrl = "https://watch.test";
        settings.request.caFile = fake.caFile();
        settings.request.lowSpeedTimeSeconds = 2;
        // Polls for the site's processing follow each other after 1 ms, so tests with many polls
        // stay quick.
        settings.pollIntervalMs = 1;
    }

    static std::string clipPath() { return s_dir->file("clip.mp4"); }
    static std::string photoPath() { return s_dir->file("photo.jpg"); }
    static std::shared_ptr<kxshare::MediaFile> videoFile() {
        auto file = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Video, 320, 240, 0, "source");
        file->setUploadPath(clipPath());
        return file;
    }
    static std::shared_ptr<kxshare::MediaFile> photoFile() {
        auto file = std::make_shared<kxshare::MediaFile>(kxshare::kDerivativeType_Image, 0, 0, 0, "source");
        file->setUploadPath(photoPath());
        return file;
    }

    // The requests of one method and path (query ignored).
    std::vector<kztest::HttpsFakeRequest> requestsTo(const std::string& method, const std::string& path) const {
        std::vector<kztest::HttpsFakeRequest> out;
        for (const auto& r : fake.requests()) {
            const std::string target = r.target();
            if (r.method() == method && target.substr(0, target.find('?')) == path)
                out.push_back(r);
        }
        return out;
    }
    // Waits (bounded) until some request reaches path.
    bool waitForRequest(const std::string& method, const std::string& path) const {
        // Gives up after 2000 polls of 5 ms, which is 10 s, and returns false.
        for (int i = 0; i < 2000; ++i) {
            if (!requestsTo(method, path).empty())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    kztest::HttpsFake fake;
    kxshare::VideoSiteSettings settings;
    std::string clip;

    static inline kztest::TempDir* s_dir = nullptr;
    static inline bool s_clipMade = false;
};
