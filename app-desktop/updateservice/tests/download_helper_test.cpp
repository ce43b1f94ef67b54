// Transfers against the loopback HTTPS fake, with curl as the reference client.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "app-desktop/updateservice/download_helper.h"
#include "app-desktop/updateservice/update_folders.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"

namespace {

class Transfers : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_fake = new kztest::HttpsFake(); }
    static void TearDownTestSuite() {
        delete s_fake;
        s_fake = nullptr;
    }
    void SetUp() override {
        if (!kztest::HttpsFake::available() || !s_fake->running()) GTEST_SKIP() << "no HTTPS fake";
        fake().clearRoutes();
        fake().clearRequests();
        settings.caFile = fake().caFile();
        settings.connectTimeoutSeconds = 5;
        settings.lowSpeedTimeSeconds = 1;
        // libcurl averages the speed over the last seconds: a high floor notices a stall at once.
        settings.lowSpeedLimitBytes = 1000;
        setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    }
    kztest::HttpsFake& fake() { return *s_fake; }
    KXReturnCode get(const std::string& path, const std::shared_ptr<DownloadDataWriterBaseObj>& writer,
                     DownloadProgressCallbackBase* target = nullptr) {
        DownloadHelper helper(settings);
        helper.setProgressTarget(target);
        return helper.Download(fake().url(path), writer);
    }

    static kztest::HttpsFake* s_fake;
    kztest::TempDir dir;
    DownloadSettings settings;
};
kztest::HttpsFake* Transfers::s_fake = nullptr;

std::string everyByte(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return s;
}

TEST_F(Transfers, BothWritersGiveTheBytesCurlGives) {
    if (!kztest::haveProgram("curl")) GTEST_SKIP() << "curl missing";
    const std::string bytes = everyByte(300 * 1024 + 17);
    ASSERT_TRUE(kztest::writeFile(dir.file("served.bin"), bytes));
    kztest::HttpsFakeAnswer answer(200);
    answer.bodyFile = dir.file("served.bin");
    fake().route("GET", "/PC/a.run", answer);

    ASSERT_EQ(kztest::runCommand({"curl", "-sS", "--cacert", fake().caFile(), "-o", dir.file("curl.bin"),
                                  fake().url("/PC/a.run")})
                  .exitCode,
              0);
    const std::string reference = kztest::readFile(dir.file("curl.bin"));
    ASSERT_EQ(reference.size(), bytes.size());

    auto memory = std::make_shared<MemoryDataWriterObj>();
    ASSERT_EQ(get("/PC/a.run", memory)->GetCode(), 0);
    EXPECT_EQ(memory->body(), reference);

    // Into a folder: the URL's last component names the file, mode 0600.
    auto file = std::make_shared<FileDataWriterObj>(makeFileURI(dir.path()), false);
    ASSERT_EQ(get("/PC/a.run", file)->GetCode(), 0);
    EXPECT_EQ(kztest::readFile(dir.file("a.run")), reference);
    struct stat st;
    ASSERT_EQ(stat(dir.file("a.run").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(fake().requests().back().header("User-Agent"), "libcurl-agent/1.0");
}

TEST_F(Transfers, HeadReportsTheRemoteSize) {
    kztest::HttpsFakeAnswer noLength(200, "abc");
    noLength.noContentLength = true;
    fake().route("GET", "/sized", kztest::HttpsFakeAnswer(200, std::string(1234, 'x')));
    fake().route("GET", "/empty", kztest::HttpsFakeAnswer(200, ""));
    fake().route("HEAD", "/nolength", noLength);
    struct Case {
        const char* path;
        int code;
        uint64_t size;  // starts at 77
    } const cases[] = {
        {"/sized", 0, 1234}, {"/missing", 30016, 77}, {"/nolength", 30016, 77}, {"/empty", 30017, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        uint64_t size = 77;
        KXReturnCode rc = DownloadHelper::GetRemoteFileSize(fake().url(c.path), size, settings);
        EXPECT_EQ(rc->GetCode(), c.code);
        EXPECT_EQ(size, c.size);
        if (c.code == 30016) {
            EXPECT_EQ(rc->GetMessage(), "Error: " + fake().url(c.path) + " not found!");
        }
    }
    EXPECT_EQ(fake().requests().front().method(), "HEAD");
}

TEST_F(Transfers, AnErrorAnswerIsNeverData) {
    fake().route("GET", "/gone", kztest::HttpsFakeAnswer(404, "<html>not here</html>"));
    fake().route("GET", "/broken", kztest::HttpsFakeAnswer(500, "oops"));
    for (const char* path : {"/gone", "/broken"}) {
        SCOPED_TRACE(path);
        auto memory = std::make_shared<MemoryDataWriterObj>();
        KXReturnCode rc = get(path, memory);
        EXPECT_EQ(rc->GetCode(), 30011);
        EXPECT_NE(rc->GetMessage().find(path[1] == 'g' ? "404" : "500"), std::string::npos) << rc->GetMessage();
        EXPECT_TRUE(memory->body().empty());
        auto file = std::make_shared<FileDataWriterObj>(makeFileURI(dir.file("page")), true);
        EXPECT_EQ(get(path, file)->GetCode(), 30011);
        EXPECT_FALSE(std::filesystem::exists(dir.file("page")));
    }
}

TEST_F(Transfers, AnEmptyBodyWritesNoFile) {
    fake().route("GET", "/nothing", kztest::HttpsFakeAnswer(200, ""));
    auto file = std::make_shared<FileDataWriterObj>(makeFileURI(dir.file("out")), true);
    EXPECT_EQ(get("/nothing", file)->GetCode(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
}

TEST_F(Transfers, AUrlWithoutAFolderFailsBeforeAnyTransfer) {
    auto file = std::make_shared<FileDataWriterObj>(makeFileURI(dir.path()), false);
    DownloadHelper helper(settings);
    KXReturnCode rc = helper.Download("a.exe", file);
    EXPECT_EQ(rc->GetCode(), 30014);
    ASSERT_TRUE(rc->GetInner());
    EXPECT_EQ(rc->GetInner()->GetCode(), 30010);
    // Neither http nor anything else but https goes out.
    auto memory = std::make_shared<MemoryDataWriterObj>();
    EXPECT_EQ(helper.Download("http://127.0.0.1:" + std::to_string(fake().port()) + "/x", memory)->GetCode(), 30011);
    EXPECT_TRUE(fake().requests().empty());
}

struct Canceller : DownloadProgressCallbackBase {
    int DownloadProgressCallback(int64_t, int64_t now, int64_t, int64_t, double, double) override {
        if (now > 0) cancelRequested = true;
        return 0;
    }
};

TEST_F(Transfers, CancelStopsTheTransfer) {
    kztest::HttpsFakeAnswer slow(200, std::string(100000, 'z'));
    slow.pauseAfter = 1000;
    slow.pauseMs = 60000;
    fake().route("GET", "/slow", slow);
    Canceller canceller;
    KXReturnCode rc = get("/slow", std::make_shared<MemoryDataWriterObj>(), &canceller);
    EXPECT_EQ(rc->GetCode(), 30011);
}

TEST_F(Transfers, UntrustedRedirectedAndStalledTransfersFail) {
    kztest::HttpsFakeAnswer stalled(200, std::string(10000, 's'));
    stalled.stallAfter = 100;
    fake().route("GET", "/stalled", stalled);
    fake().route("GET", "/tohttp",
                 kztest::HttpsFakeAnswer(302, "", {{"Location", "http://127.0.0.1:" + std::to_string(fake().port()) + "/x"}}));
    fake().route("GET", "/ok", kztest::HttpsFakeAnswer(200, "fine"));

    DownloadSettings untrusted = settings;
    untrusted.caFile = fake().otherCaFile();
    struct Case {
        const char* name;
        std::string url;
        DownloadSettings settings;
    } const cases[] = {
        {"untrusted", fake().url("/ok"), untrusted},
        {"wrong host", fake().url("/ok", kztest::HttpsFake::kWrongHost), settings},
        {"redirect to http", fake().url("/tohttp"), settings},
        {"stalled", fake().url("/stalled"), settings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadHelper helper(c.settings);
        auto memory = std::make_shared<MemoryDataWriterObj>();
        EXPECT_EQ(helper.Download(c.url, memory)->GetCode(), 30011);
    }
    uint64_t size = 0;
    EXPECT_EQ(DownloadHelper::GetRemoteFileSize(fake().url("/ok"), size, untrusted)->GetCode(), 30011);
}

TEST_F(Transfers, TooLargeAMemoryBodyFails) {
    fake().route("GET", "/big", kztest::HttpsFakeAnswer(200, std::string(5000, 'b')));
    auto memory = std::make_shared<MemoryDataWriterObj>(4096);
    EXPECT_EQ(get("/big", memory)->GetCode(), 30011);
}

TEST(UpdateFolders, InstallerPathsLieInAPrivateUpdatesFolder) {
    kztest::TempDir dir;
    setenv("XDG_DATA_HOME", dir.file("data").c_str(), 1);
    UpdateFolderHelper installers(std::make_shared<UpdateFolderZMRStrategyObj>());
    const std::string updates = dir.file("data/Kavex/Updates");
    EXPECT_EQ(installers.GetFinalPath("1.2.3.4")->getPath(),
              updates + "/1.2.3.4/Kavex_Zuno-LinuxInstaller-1.2.3.4.run");
    EXPECT_EQ(installers.GetPartialPath("1.2.3.4")->getPath(),
              updates + "/1.2.3.4/Kavex_Zuno-LinuxInstaller-1.2.3.4.run.partial");
    struct stat st;
    ASSERT_EQ(stat(updates.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(installers.GetFinalPath("../x")->getPath(), "");

    UpdateFolderHelper notes(std::make_shared<UpdateFolderZMRReleaseNotesStrategyObj>());
    EXPECT_EQ(notes.GetFinalPath("2.0.0.1")->getPath(),
              updates + "/2.0.0.1/Kavex_Zuno-LinuxInstaller-2.0.0.1-ReleaseNotes.zip");
    std::filesystem::create_directories(updates + "/1.0.0.0");
    kztest::writeFile(updates + "/stray.txt", "x");
    EXPECT_EQ(installers.ListIds(), std::vector<std::string>{"1.0.0.0"});
    EXPECT_TRUE(notes.ListIds().empty());
}

}  // namespace
