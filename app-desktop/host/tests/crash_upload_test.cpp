/*
 * Runs crash-dump upload passes against a local HTTPS server and checks what the server received,
 * what stays in the dumps folder and what is logged. The fixture fills one set of options, which
 * the tests pass on whole or copy and change in a field or two. A small multipart reader turns
 * recorded requests back into form parts so that names, headers and bytes can be compared exactly.
 * The last test starts the pass through the host instead, where it runs on the global thread pool
 * and must be waited for before anything is checked.
 */
#include <sys/stat.h>

#include <array>
#include <filesystem>

#include <QThreadPool>

#include <gtest/gtest.h>

#include "app-desktop/host/crash_upload.h"
#include "sdk-core/platform/debug_setting.h"
#include "app-desktop/host/kavex_host_impl.h"
#include "qt_fixture.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/https_fake.h"
#include "testsupport/log_capture.h"

namespace fs = std::filesystem;

namespace {

// Member order matters little to the tests, but the lifetime does: the temporary folders and the
// server live for one test, so dumps, stored settings and counted requests start afresh each time.
class CrashUploadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a fatal failure in SetUp keeps the test body from running, so no test sees
        // half-filled options.
        if (!kztest::HttpsFake::available())
            GTEST_SKIP() << "python3 or openssl missing";
        ASSERT_TRUE(m_server.running()) << m_server.error();
        // A collector that takes every app's uploads.
        m_server.route("POST", "/api/2/apps/*", kztest::HttpsFakeAnswer(200));
        m_dumps = m_dir.path() + "/Dumps";
        fs::create_directories(m_dumps);
        m_options.dumpsFolder = m_dumps;
        m_options.serviceUrl = m_server.url();
        // Becomes a segment of the request path, /api/2/apps/<identifier>/crashes/upload, which
        // the wildcard route above matches.
        m_options.appIdentifier = "0123456789abcdef0123456789abcdef";
        m_options.packageId = "com.kavex.zuno.desktop";
        // The description carries the version the last settings step stored, not the running one.
        m_options.version = "9.9.9";
        // Differs from the 9.9.9 above on purpose of comparison: a description saying 2.3.4 can
        // only have taken its version from these settings.
        ASSERT_TRUE(newUserSettings(m_settings.path())->SetValueForKey("AppVersion", std::string("2.3.4")));
        m_options.settingsFolder = m_settings.path();
        // The server's certificate is checked against this CA file; with another CA the upload
        // ends before a request is recorded.
        m_options.caFile = m_server.caFile();
        m_options.timeoutSeconds = 20;
    }
    int requests() { return int(m_server.requests().size()); }
    kztest::TempDir m_dir, m_settings;
    kztest::HttpsFake m_server;
    std::string m_dumps;
    CrashUploadOptions m_options;
};

// The form's parts in order: (name, filename, body, headers).
std::vector<std::array<std::string, 4>> parts(const std::string& type, const std::string& body) {
    std::vector<std::array<std::string, 4>> out;
    // "boundary=" is 9 characters long, so the value starts 9 past its position. The parameter
    // must be present, unquoted and last, as everything after it is taken. In the body each
    // delimiter has two more dashes in front: boundary=XY gives --XY.
    const std::string boundary = "--" + type.substr(type.find("boundary=") + 9);
    size_t pos = body.find(boundary);
    while (pos != std::string::npos) {
        size_t start = pos + boundary.size();
        // A delimiter followed by two dashes closes the form, so no part starts here.
        if (body.compare(start, 2, "--") == 0) break;
        size_t headersEnd = body.find("\r\n\r\n", start);
        // The line break before a delimiter belongs to the delimiter, not to the part, so it is
        // searched for as well and left out of the body. That keeps binary content exact to the
        // byte. If the form is cut short, the parts read so far are returned.
        size_t next = body.find("\r\n" + boundary, headersEnd);
        if (headersEnd == std::string::npos || next == std::string::npos) break;
        std::string headers = body.substr(start, headersEnd - start);
        // The text after the delimiter begins with the line break that ends its line; without
        // this, the exact header comparison in the delivery test would fail.
        if (headers.rfind("\r\n", 0) == 0) headers.erase(0, 2);
        // Returns the quoted text after key=, or an empty string if the key is missing. A search
        // for name would also match inside filename, so name has to come first in the header. For
        // name="log" the value starts 4 + 2 = 6 characters after the match.
        auto value = [&](const std::string& key) {
            size_t k = headers.find(key + "=\"");
            return k == std::string::npos ? std::string() : headers.substr(k + key.size() + 2, headers.find('"', k + key.size() + 2) - k - key.size() - 2);
        };
        out.push_back({value("name"), value("filename"), body.substr(headersEnd + 4, next - headersEnd - 4), headers});
        // Steps over the two line-break characters, so that pos points at a delimiter again, as
        // the loop expects.
        pos = next + 2;
    }
    return out;
}

TEST_F(CrashUploadTest, DeliversDumpsInNameOrderAndDeletesThem) {
    // The length is given because the text holds a zero byte: 6 + 1 + 4 = 11. Without it the
    // string would end at "second" and a cut-off upload would go unnoticed.
    kztest::writeFile(m_dumps + "/b.dmp", std::string("second\0dump", 11));
    kztest::writeFile(m_dumps + "/A.dmp", "first dump");
    // Only the last extension may be replaced: the description that belongs to this dump is
    // x.y.log, looked for at the end.
    kztest::writeFile(m_dumps + "/x.y.dmp", "third");
    kztest::writeFile(m_dumps + "/notes.txt", "not a dump");
    CrashDumpUploader uploader(m_options);
    ASSERT_EQ(uploader.uploadAll(true), 3);
    const auto sent = m_server.requests();
    ASSERT_EQ(sent.size(), 3u);

    // Name order, although b.dmp was written before A.dmp.
    const std::vector<std::string> expected = {"first dump", std::string("second\0dump", 11), "third"};
    std::string boundaries;
    for (int i = 0; i < 3; ++i) {
        const std::string type = sent[i].header("Content-Type");
        EXPECT_EQ(type.rfind("multipart/form-data; boundary=", 0), 0u) << type;
        EXPECT_EQ(sent[i].target(), "/api/2/apps/0123456789abcdef0123456789abcdef/crashes/upload");
        auto p = parts(type, sent[i].body);
        ASSERT_EQ(p.size(), 2u);
        EXPECT_EQ(p[0][0], "log");
        EXPECT_EQ(p[0][1], "dumpFile.log");
        EXPECT_NE(p[0][2].find("Package: com.kavex.zuno.desktop\nVersion: 2.3.4\nOS: "), std::string::npos) << p[0][2];
        EXPECT_NE(p[0][2].find("\nVersion Name: ZMR\nManufacturer: "), std::string::npos);
        EXPECT_NE(p[0][2].find("\n\nMinidumpContainer\n"), std::string::npos);
        EXPECT_EQ(p[1][0], "attachment0");
        EXPECT_EQ(p[1][1], "dumpFile.dmp");
        EXPECT_EQ(p[1][2], expected[i]);
        // Each part carries its content-disposition and nothing else.
        for (const auto& part : p)
            EXPECT_EQ(part[3], "Content-Disposition: form-data; name=\"" + part[0] + "\"; filename=\"" + part[1] + "\"")
                << part[3];
        boundaries += type;
    }
    // The three content types were joined, so one search shows that no boundary contains this
    // repeated pattern.
    EXPECT_EQ(boundaries.find("ababababababababab"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_dumps + "/A.dmp"));
    EXPECT_FALSE(fs::exists(m_dumps + "/A.log"));
    EXPECT_FALSE(fs::exists(m_dumps + "/x.y.log"));
    EXPECT_TRUE(fs::exists(m_dumps + "/notes.txt"));
}

TEST_F(CrashUploadTest, RefusedUploadKeepsFilesAndRewritesDescription) {
    // Takes the place of the fixture's 200 answer for the same path.
    m_server.route("POST", "/api/2/apps/*", kztest::HttpsFakeAnswer(500));
    kztest::writeFile(m_dumps + "/A.dmp", "dump");
    // A leftover description of 4096 bytes: writing the new one over it without truncating would
    // leave z characters behind.
    kztest::writeFile(m_dumps + "/A.log", std::string(4096, 'z'));
    CrashDumpUploader uploader(m_options);
    EXPECT_EQ(uploader.uploadAll(true), 0);
    EXPECT_EQ(requests(), 1);  // one try per start
    ASSERT_TRUE(fs::exists(m_dumps + "/A.dmp"));
    std::string description = kztest::readFile(m_dumps + "/A.log");
    EXPECT_EQ(description.find("zzzz"), std::string::npos) << "old tail must not survive";
    struct stat st {};
    ASSERT_EQ(stat((m_dumps + "/A.dmp").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((m_dumps + "/A.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(CrashUploadTest, NothingWithoutConsentOrTrustedCertificate) {
    kztest::writeFile(m_dumps + "/A.dmp", "dump");
    // Without consent the pass stops before it prepares anything, hence no description file
    // either.
    CrashDumpUploader(m_options).uploadAll(false);
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(fs::exists(m_dumps + "/A.log"));

    CrashUploadOptions untrusted = m_options;
    untrusted.caFile = m_server.otherCaFile();
    EXPECT_EQ(CrashDumpUploader(untrusted).uploadAll(true), 0);
    CrashUploadOptions plain = m_options;
    plain.serviceUrl = "http://127.0.0.1:1";
    EXPECT_EQ(CrashDumpUploader(plain).uploadAll(true), 0);
    EXPECT_EQ(requests(), 0);
    EXPECT_TRUE(fs::exists(m_dumps + "/A.dmp"));
}

// Nothing waiting, nothing logged, configured or not; a dump waiting for a collector
// nobody configured is reported, once per pass.
TEST_F(CrashUploadTest, MissingConfigurationIsReportedOnlyWhenADumpWaits) {
    kztest::TempDir dir;
    // The variable is needed only while the options are built, so it can be unset before the
    // passes run.
    setenv("KAVEX_CRASH_REPORT_CONFIG", dir.file("missing.json").c_str(), 1);
    CrashUploadOptions unconfigured = hostCrashUploadOptions("1.0");
    unsetenv("KAVEX_CRASH_REPORT_CONFIG");
    unconfigured.dumpsFolder = m_dumps;
    // The empty folder has to come first, since the dumps written for the second round stay there.
    // Two dumps must still give one error, not two.
    for (int dumps : {0, 2}) {
        for (int i = 0; i < dumps; ++i) kztest::writeFile(m_dumps + "/" + std::to_string(i) + ".dmp", "dump");
        // Created anew in each round, so errors of the earlier pass are not counted again.
        LogCapture log;
        CrashDumpUploader(unconfigured).uploadAll(true);
        std::vector<std::string> errors;
        for (const std::string& line : log.lines())
            if (line.find("[ERROR]") != std::string::npos) errors.push_back(line);
        EXPECT_EQ(errors.size(), dumps ? 1u : 0u) << dumps << " dumps";
    }
    EXPECT_EQ(requests(), 0);
    EXPECT_FALSE(fs::exists(m_dumps + "/0.log"));
}

// The collection service comes from the installed configuration; a tester's debug file
// overrides it member by member; without the installed file nothing is addressed.
TEST(CrashUploadConfig, InstalledFileThenTheDebugFile) {
    kztest::TempDir dir;
    const std::string installed = dir.file("com.kavex.crashreports.json");
    kztest::writeFile(installed, "{\"serviceUrl\":\"https://crash.example\",\"appIdentifier\":\"" +
                                     std::string(32, 'a') + "\",\"packageId\":\"com.example.app\"}");
    // This folder lies outside the test's temporary one, so the file is removed by hand at the
    // end; left behind, it would override the configuration of later tests.
    const std::string debug = debugFolderPath() + "com.kavex.crashreport.json";
    fs::create_directories(debugFolderPath());
    struct Row {
        const char* what;
        std::string config, debugText;
        std::string url, id, package;
    } rows[] = {
        {"installed", installed, "", "https://crash.example", std::string(32, 'a'), "com.example.app"},
        {"debug file over it", installed, "{\"serviceUrl\":\"https://127.0.0.1:9\"}", "https://127.0.0.1:9",
         std::string(32, 'a'), "com.example.app"},
        {"nothing installed", dir.file("missing.json"), "", "", "", ""},
    };
    // Each row sets both the variable and the debug file, an empty text meaning no debug file, so
    // no row depends on the one before.
    for (const Row& r : rows) {
        setenv("KAVEX_CRASH_REPORT_CONFIG", r.config.c_str(), 1);
        if (r.debugText.empty()) fs::remove(debug);
        else kztest::writeFile(debug, r.debugText);
        const CrashUploadOptions o = hostCrashUploadOptions("1.0");
        EXPECT_EQ(o.serviceUrl, r.url) << r.what;
        EXPECT_EQ(o.appIdentifier, r.id) << r.what;
        EXPECT_EQ(o.packageId, r.package) << r.what;
    }
    fs::remove(debug);
    unsetenv("KAVEX_CRASH_REPORT_CONFIG");
}

// The host at start: its crash handler makes its own dumps folder, and the
// upload pass over that folder runs only once the user agreed to analytics.
TEST_F(CrashUploadTest, HostSendsEarlierDumpsAtStartOnlyWithConsent) {
    hosttest::qtApp();
    kztest::TempDir data, settings;
    const char* old = std::getenv("XDG_DATA_HOME");
    // Copied because the pointer from getenv may no longer hold the old value after setenv; old
    // then only tells whether the variable was set.
    const std::string saved = old ? old : "";
    // Has to come before the handler is installed, because the dumps folder is derived from it.
    setenv("XDG_DATA_HOME", data.path().c_str(), 1);
    installHostCrashHandler();
    const std::string dumps = data.path() + "/Kavex/Dumps";
    EXPECT_TRUE(fs::is_directory(dumps));
    EXPECT_EQ(hostDumpsFolder(), dumps);
    // A tester's collector: the built-in service address and its trust are replaced, the identifiers kept.
    fs::create_directories(data.path() + "/Kavex/Debug");
    kztest::writeFile(data.path() + "/Kavex/Debug/com.kavex.crashreport.json",
                      "{\"serviceUrl\":\"" + m_options.serviceUrl + "\",\"caFile\":\"" + m_options.caFile + "\"}");
    kztest::writeFile(dumps + "/crash.dmp", "dump bytes");

    KavexHostImpl::Options options;
    options.settingsFolder = QString::fromStdString(settings.path());
    options.startMonitors = false;
    {
        // The inner scope destroys the host while the data folder still points to the temporary
        // one.
        KavexHostImpl host(options);
        startCrashDumpUpload(&host);
        // The upload runs in the background; counting requests before the pool is idle would prove
        // nothing.
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(requests(), 0) << "no consent stored";
        EXPECT_TRUE(fs::exists(dumps + "/crash.dmp"));

        ASSERT_TRUE(newUserSettings(settings.path())->SetValueForKey("AllowSendAnalytics", true));
        // The same host is asked again, so consent stored after its construction must be noticed.
        startCrashDumpUpload(&host);
        QThreadPool::globalInstance()->waitForDone();
    }
    // Put back ahead of the checks below, as a fatal failure there leaves the test at once.
    if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1);
    else unsetenv("XDG_DATA_HOME");
    const auto sent = m_server.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].target().find("/crashes/upload"), std::string::npos);
    auto p = parts(sent[0].header("Content-Type"), sent[0].body);
    ASSERT_EQ(p.size(), 2u);
    // rfind with position 0 tests the beginning only; the version that follows is left open.
    EXPECT_EQ(p[0][2].rfind("Package: com.kavex.zuno.desktop\nVersion: ", 0), 0u) << p[0][2];
    EXPECT_EQ(p[1][2], "dump bytes");
    EXPECT_FALSE(fs::exists(dumps + "/crash.dmp"));
    EXPECT_FALSE(fs::exists(dumps + "/crash.log"));
}

}  // namespace
