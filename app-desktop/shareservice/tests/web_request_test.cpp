// The video sites' HTTP request module against the loopback HTTPS fake.
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "curl/data_provider.h"
#include "curl/request.h"
#include "testsupport/https_fake.h"
#include "testsupport/testsupport.h"
#include "web_site_fixture.h"

using namespace kxshare;
using kztest::HttpsFake;
using kztest::HttpsFakeAnswer;

namespace {

// The same seed gives the same bytes in every run, so a failure can be repeated. The data can
// contain zero bytes, line ends and dashes, which a text-based sender would damage.
std::string randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::string s(n, '\0');
    for (char& c : s)
        c = static_cast<char>(rng());
    return s;
}

class WebRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fake.running())
            GTEST_SKIP() << fake.error();
    }
    // The starting point for each request here: the fake's address, and its CA file so that the
    // certificate check succeeds.
    http::HttpRequestSpec plan(const std::string& path) const {
        http::HttpRequestSpec s;
        s.url = fake.url(path);
        s.options.caFile = fake.caFile();
        // A transfer that stalls is given up after one second, which keeps the stall test short.
        s.options.lowSpeedTimeSeconds = 1;
        return s;
    }
    HttpsFake fake;
    http::TransferProgress progress;
};

// Sends the same form once through postForm and once through the curl program, then compares what
// the fake received. Curl serves as the reference for the format.
TEST_F(WebRequestTest, FormPartsMatchWhatCurlSends) {
    if (!kztest::haveProgram("curl"))
        return kztest::reportMissingTool("curl");
    kztest::TempDir dir;
    const std::string chunk = randomBytes(4 << 20, 7);
    ASSERT_TRUE(kztest::writeFile(dir.file("chunk"), chunk));
    fake.route("POST", "/form", HttpsFakeAnswer(200, "{}"));

    http::HttpRequestSpec s = plan("/form");
    // The spec holds a plain pointer to the provider, so the provider has to outlive the postForm
    // call.
    StringProvider provider(chunk);
    s.provider = &provider;
    // The text after "@" becomes the part's file name, while its bytes come from the provider. No
    // file called "chunk" is opened by our side.
    s.formFields = {{"access_token", "abc"}, {"video_file_chunk", "@chunk"}};
    s.fileField = "video_file_chunk";
    EXPECT_EQ(200, http::Request::postForm(s, progress).responseCode);

    const auto curl = kztest::runCommand({"curl", "-sS", "--cacert", fake.caFile(), "-F", "access_token=abc", "-F",
                                          "video_file_chunk=@" + dir.file("chunk"), fake.url("/form")});
    ASSERT_EQ(0, curl.exitCode) << curl.output;
    const auto requests = fake.requests();
    ASSERT_EQ(2u, requests.size());
    const auto ours = formParts(requests[0]);
    ASSERT_EQ(2u, ours.size());
    // Parts are compared and not whole bodies, because each sender picks its own boundary string.
    EXPECT_EQ(formParts(requests[1]), ours);
    // curl may add an Expect header by itself for a large body. Equal values show that our request
    // neither adds nor suppresses one.
    EXPECT_EQ(requests[1].header("Expect"), requests[0].header("Expect")) << "no header line of our own";
    EXPECT_EQ("Content-Disposition: form-data; name=\"video_file_chunk\"; filename=\"chunk\"\r\n"
              "Content-Type: application/octet-stream",
              ours[1].head);
    EXPECT_EQ(chunk, ours[1].data);
}

// A leading "@" must not turn a field into a file by itself. The field named in fileField becomes
// a file part, and then only if the provider has bytes to give.
TEST_F(WebRequestTest, OnlyTheNamedFileFieldCarriesTheFile) {
    fake.route("POST", "/form", HttpsFakeAnswer(200, "{}"));
    StringProvider photo("PHOTO");
    StringProvider empty("");
    struct Case {
        IDataProvider* provider;
        std::vector<FormPart> parts;
    } cases[] = {
        // A caption typed as "@friend" stays text; the photo goes once.
        {&photo,
         {{"Content-Disposition: form-data; name=\"caption\"", "@friend"},
          {"Content-Disposition: form-data; name=\"source\"; filename=\"file\"\r\n"
           "Content-Type: application/octet-stream",
           "PHOTO"}}},
        // With nothing to send the file field is its text.
        {&empty,
         {{"Content-Disposition: form-data; name=\"caption\"", "@friend"},
          {"Content-Disposition: form-data; name=\"source\"", "@file"}}},
    };
    for (const Case& c : cases) {
        // Forgets the previous case's request, so that index 0 below is this case's own.
        fake.clearRequests();
        http::HttpRequestSpec s = plan("/form");
        s.provider = c.provider;
        s.formFields = {{"caption", "@friend"}, {"source", "@file"}};
        s.fileField = "source";
        EXPECT_EQ(200, http::Request::postForm(s, progress).responseCode);
        ASSERT_EQ(1u, fake.requests().size());
        EXPECT_EQ(c.parts, formParts(fake.requests()[0]));
    }
}

TEST(WebRequestTextTest, HeadersQueriesAndEscapes) {
    // The text holds two header blocks, as after a redirect, and the later Location wins. Spaces
    // around a value are trimmed, a line without a name is dropped, and a blank value is kept as
    // an empty string.
    const auto headers = http::Request::parseHeaders(
        "HTTP/1.1 302 Found\r\nLocation: /a\r\n\r\nHTTP/1.1 200 OK\r\nContent-Type:  application/json  \r\n"
        ":skipped\r\nX-Blank:   \r\nLocation: /b\r\n\r\n");
    EXPECT_EQ((std::map<std::string, std::string>{
                  {"Content-Type", "application/json"}, {"Location", "/b"}, {"X-Blank", ""}}),
              headers);
    // Fields come out sorted by name, whatever order they were given in. "1&2" becomes "1%262", so
    // the ampersand can't split the value, and a space becomes %20 and not a plus sign.
    EXPECT_EQ("a=1%262&b=x%20y", http::Request::buildQuery({{"b", "x y"}, {"a", "1&2"}}));
    EXPECT_EQ("", http::Request::buildQuery({}));
    // The largest 64-bit unsigned value, which would come out as -1 if it passed through a signed
    // type.
    EXPECT_EQ("18446744073709551615", http::Request::toDecimal(UINT64_MAX));

    // Mixes characters that stay as they are, reserved ones, a two-byte UTF-8 letter and a control
    // byte. The Z ends the \x01 escape; a hexadecimal digit in its place would be read as part of
    // it.
    const std::string sample = "a-b._~ /?&=+%\xc3\xa9\x01Z9";
    const auto python = kztest::runCommand(
        {"/usr/bin/python3", "-c",
         "import sys,urllib.parse;sys.stdout.write(urllib.parse.quote(sys.argv[1].encode('utf-8','surrogateescape'),"
         "safe='-._~'))",
         sample});
    ASSERT_EQ(0, python.exitCode) << python.output;
    EXPECT_EQ(python.output, http::Request::escape(sample));

    // It takes both a 400 status and an error object whose type is OAuthException. The same type
    // under 401, an error that is a plain string, and a body that isn't JSON all give false.
    struct {
        long code;
        std::string body;
        bool oauth;
    } cases[] = {
        {400, R"({"error":{"type":"OAuthException","code":190}})", true},
        {401, R"({"error":{"type":"OAuthException"}})", false},
        {400, R"({"error":"OAuthException"})", false},
        {400, "not json", false},
    };
    for (const auto& c : cases) {
        http::Response r;
        r.responseCode = c.code;
        r.body = c.body;
        EXPECT_EQ(c.oauth, r.isOAuthException()) << c.body;
    }
}

TEST_F(WebRequestTest, RetriesTimeOutsAndBadRequestsUpToTheLimit) {
    fake.route("GET", "/bad", HttpsFakeAnswer(400, "no"));
    const http::Response r = http::Request::getWithRetry(10, plan("/bad"), progress);
    EXPECT_EQ(400, r.responseCode);
    // The limit counts retries and not tries: one first request plus ten retries make 11.
    EXPECT_EQ(11u, fake.requests().size());

    fake.clearRequests();
    // The 400 is tried again but the 404 is final, so two requests are made although ten retries
    // were allowed.
    fake.route("PUT", "/flaky", {HttpsFakeAnswer(400), HttpsFakeAnswer(404)});
    EXPECT_EQ(404, http::Request::putWithRetry(10, plan("/flaky"), progress).responseCode);
    EXPECT_EQ(2u, fake.requests().size());
}

// A transfer that fails without a complete answer puts libcurl's error number in responseCode.
// These numbers are below 100, so they can't be mistaken for an HTTP status.
TEST_F(WebRequestTest, TransferFailuresComeBackAsLibcurlCodes) {
    // Set before the request starts, so the transfer is stopped from its progress check: 42 is
    // libcurl's code for an abort by callback.
    std::atomic<bool> cancel{true};
    http::TransferProgress cancelled{&cancel, nullptr};
    fake.route("GET", "/ok", HttpsFakeAnswer(200, "{}"));
    EXPECT_EQ(42, http::Request::get(plan("/ok"), cancelled).responseCode);

    HttpsFakeAnswer stall(200, std::string(1000, 'x'));
    // Ten of the 1000 bytes arrive and then nothing more, so the one-second limit from plan() ends
    // the transfer with 28, libcurl's timeout code.
    stall.stallAfter = 10;
    fake.route("GET", "/stall", stall);
    EXPECT_EQ(28, http::Request::get(plan("/stall"), progress).responseCode);

    http::HttpRequestSpec nowhere = plan("");
    // Nothing should be listening on a port that was just found free, so the connection is refused
    // and libcurl reports 7.
    nowhere.url = "https://127.0.0.1:" + std::to_string(kztest::freeTcpPort()) + "/x";
    EXPECT_EQ(7, http::Request::get(nowhere, progress).responseCode);
}

TEST_F(WebRequestTest, RedirectsStayOnHttpsAndKeepCredentialsAtHome) {
    fake.route("GET", "/plain", HttpsFakeAnswer(302, "", {{"Location", "http://127.0.0.1:1/x"}}));
    EXPECT_EQ(1, http::Request::get(plan("/plain"), progress).responseCode);  // unsupported protocol

    // /r0 to /r5 each redirect to the next path and /r6 answers. Starting at /r0 takes six
    // redirects and starting at /r1 takes five, which puts the limit between the two.
    for (int i = 0; i < 6; ++i)
        fake.route("GET", "/r" + std::to_string(i),
                   HttpsFakeAnswer(302, "", {{"Location", "/r" + std::to_string(i + 1)}}));
    fake.route("GET", "/r6", HttpsFakeAnswer(200, "end"));
    EXPECT_EQ(47, http::Request::get(plan("/r0"), progress).responseCode);  // a sixth redirect
    EXPECT_EQ(200, http::Request::get(plan("/r1"), progress).responseCode);  // five are fine

    fake.clearRequests();
    // The same fake under a second host name, so both requests land in one record although the
    // client sees a change of host.
    fake.route("GET", "/away",
               HttpsFakeAnswer(302, "", {{"Location", fake.url("/r6", HttpsFake::kSecondHost)}}));
    http::HttpRequestSpec s = plan("/away");
    s.headers.push_back("Authorization: Bearer secret-token");
    EXPECT_EQ(200, http::Request::get(s, progress).responseCode);
    const auto requests = fake.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("Bearer secret-token", requests[0].header("Authorization"));
    // The caller's own Authorization line must not follow the redirect to another host, or the
    // token would be handed to it.
    EXPECT_EQ("", requests[1].header("Authorization"));
}

TEST(DataProviderTest, ChunksStopAtTheirLengthAndMissingFilesGiveNothing) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("f"), "0123456789abcdefghij"));
    auto file = std::make_shared<MediaFile>(1, 0, 0, 0, "source");
    file->setUploadPath(dir.file("f"));
    {
        ChunkDataProvider chunk(file);
        // size() gives the file's full 20 bytes here, before a chunk is set.
        EXPECT_EQ(20, chunk.size());
        chunk.seek(5);
        // The chunk length counts from the current position: after seek(5), ten bytes cover
        // offsets 5 to 14, which are "56789abcde".
        chunk.setChunk(10);
        char buffer[16];
        // The call asks for 4 x 4 = 16 bytes and gets the ten that are left in the chunk. The
        // result counts bytes and not items, and the next read gives 0 although the file goes on.
        EXPECT_EQ(10u, chunk.read(buffer, 4, 4));
        EXPECT_EQ("56789abcde", std::string(buffer, 10));
        EXPECT_EQ(0u, chunk.read(buffer, 4, 4));
    }
    // Leaving the block destroyed the provider, which must have closed the file it opened.
    EXPECT_FALSE(file->isUploadFileOpen());

    auto missing = std::make_shared<MediaFile>(1, 0, 0, 0, "source");
    missing->setUploadPath(dir.file("none"));
    DerivativeDataProvider provider(missing);
    char byte;
    // A file that can't be opened acts like an empty one: size 0 and nothing to read.
    EXPECT_EQ(0, provider.size());
    EXPECT_EQ(0u, provider.read(&byte, 1, 1));
}

// Covers the places a token appears in: a query string, a JSON member, a bearer header and a form
// body. The text around the token must survive, because the log line still has to be useful.
TEST(MaskSecretsTest, TokensNeverReachALogLine) {
    EXPECT_EQ("https://h/x?a=1&access_token=***&b=2", maskSecrets("https://h/x?a=1&access_token=T0K&b=2"));
    EXPECT_EQ("{\"access_token\": \"***\", \"x\": 1}", maskSecrets("{\"access_token\": \"T0K\", \"x\": 1}"));
    EXPECT_EQ("Authorization: Bearer ***", maskSecrets("Authorization: Bearer T0K"));
    EXPECT_EQ("client_secret=***&refresh_token=***", maskSecrets("client_secret=S&refresh_token=R"));
}

}  // namespace
