#include <gtest/gtest.h>

#include <functional>

#include "sdk-core/platform/file_uri.h"

namespace {

struct UriCase {
    const char* what;
    std::function<std::string(const KavexFileURI&)> op;
    const char* path;
    const char* expected;
};

std::string pathOf(const KavexFileURI& u) { return u->getPath(); }

TEST(FileUri, Operations) {
    auto ext = [](const KavexFileURI& u) { return u->getExtension(); };
    auto name = [](const KavexFileURI& u) { return u->getFileName(); };
    auto parent = [](const KavexFileURI& u) { return pathOf(u->getParent()); };
    auto noExt = [](const KavexFileURI& u) { return pathOf(u->withoutExtension()); };
    auto withExt = [](const char* e) {
        return [e](const KavexFileURI& u) { return pathOf(u->withExtension(e)); };
    };
    auto child = [](const char* c) {
        return [c](const KavexFileURI& u) { return pathOf(u->withChild(c)); };
    };
    const UriCase cases[] = {
        {"extension keeps its case", ext, "/home/x/Videos/clip.MP4", "MP4"},
        {"file name", name, "/home/x/Videos/clip.MP4", "clip.MP4"},
        {"parent", parent, "/home/x/Videos/clip.MP4", "/home/x/Videos"},
        {"without extension", noExt, "/home/x/Videos/clip.MP4", "/home/x/Videos/clip"},
        {"parent cuts the trailing component", parent, "/ab/a", "/ab"},
        {"parent of a file in the root", parent, "/b.txt", "/"},
        {"parent ignores a trailing slash", parent, "/a/b/", "/a"},
        {"parent of a bare name", parent, "b.txt", ""},
        {"parent of the root", parent, "/", ""},
        {"parent of nothing", parent, "", ""},
        {"last extension only", ext, "a/file.tar.gz", "gz"},
        {"dot before a blank is no extension", ext, "a/my file.a b", ""},
        {"dot in a folder is no extension", ext, "/my.dir/file", ""},
        {"dot in a folder is not cut", noExt, "/my.dir/file", "/my.dir/file"},
        {"name ending in a slash", name, "/a/b/", ""},
        {"bare name", name, "clip.mov", "clip.mov"},
        {"extension without dot", withExt("mp4"), "/v/clip", "/v/clip.mp4"},
        {"extension with dot", withExt(".mp4"), "/v/clip", "/v/clip.mp4"},
        {"extension is added, never replaced", withExt("mp4"), "/v/clip.mov", "/v/clip.mov.mp4"},
        {"child", child("name"), "/dir", "/dir/name"},
        {"child of folder with slash", child("name"), "/dir/", "/dir/name"},
        {"child with slash", child("/name"), "/dir", "/dir/name"},
        {"both slashes stay", child("/name"), "/dir/", "/dir//name"},
        {"child of nothing stays relative", child("name"), "", "name"},
    };
    for (const UriCase& c : cases)
        EXPECT_EQ(c.op(makeFileURI(c.path)), c.expected) << c.what << ": " << c.path;
}

TEST(FileUri, BareNamesResolveToTheProgramFolder) {
    std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(makeFileURI("settings.json")->getAbsolutePath(), folder + "/settings.json");
    EXPECT_EQ(makeFileURI("sub/settings.json")->getAbsolutePath(), "sub/settings.json");
    EXPECT_EQ(makeFileURI("")->getAbsolutePath(), "");
}

TEST(FileUri, PercentEncoding) {
    const std::pair<std::string, std::string> cases[] = {
        {" ", "%20"},
        {"/", "%2F"},
        {"\xC3\xA9", "%C3%A9"},
        {"\n", "%0A"},
        {"aZ09-._~", "aZ09-._~"},
        {"%", "%25"},
        {"\xFF", "%FF"},
        {std::string("ab\0cd", 5), "ab"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(percentEncode(in), out);
    EXPECT_EQ(makeFileURI("/a b/c")->getEscapedPath(), "%2Fa%20b%2Fc");
}

// Another kind of file reference gives only what it has; the rest answers nothing.
TEST(FileUri, TheBaseAnswersNothing) {
    struct PathOnly : KavexFileURIObj {
        std::string getPath() const override { return "/a/b.txt"; }
    } uri;
    EXPECT_EQ(uri.getPath(), "/a/b.txt");
    for (const std::string& text : {uri.getEscapedPath(), uri.getAbsolutePath(), uri.getExtension(), uri.getFileName()})
        EXPECT_EQ(text, "");
    for (const KavexFileURI& derived :
         {uri.withoutExtension(), uri.getParent(), uri.withExtension("mp4"), uri.withChild("c")})
        EXPECT_EQ(derived, nullptr);
}

}  // namespace
