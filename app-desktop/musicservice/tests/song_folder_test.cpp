/*
 * Checks how a package URL maps to a song folder under the XDG data folder, and when that folder
 * counts as complete. Both tests point XDG_DATA_HOME at a temporary folder before the first
 * lookup.
 */
#include <cstdlib>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app-desktop/musicservice/song_folder.h"
#include "testsupport/testsupport.h"

namespace {

TEST(SongFolder, FolderNameFromPackageURL) {
    kztest::TempDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    const std::string music = dir.path() + "/Kavex/Music/";
    // An empty folder means the URL gives no usable name. Only ".zip" itself is taken out, so
    // "abc.zip2" becomes "abc2".
    const struct {
        const char* url;
        std::string folder;
    } cases[] = {
        {"https://cdn.example/songs/abc.zip", music + "abc"},
        {"https://cdn.example/songs/abc.zip2", music + "abc2"},
        {"https://cdn.example/songs/abc", ""},
        {"https://cdn.example/songs/..zip", ""},  // would be the parent of "Music"
        {"https://cdn.example/songs/.zip", ""},   // would be "Music" itself
        {"https://cdn.example/songs/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(GetLocalSongDirFromSongZipURL(c.url), c.folder) << c.url;
}

TEST(SongFolder, CompletenessCountsJsonMp3AndDat) {
    kztest::TempDir dir;
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    // Complete means one .json and as many .mp3 as .dat files: "one" has 1, 2 and 2, and its .txt
    // is ignored. In "capitals" the .MP3 is not counted, leaving 0 against 1.
    const struct {
        const char* name;
        std::vector<const char*> files;
        bool complete;
    } cases[] = {
        {"one", {"a.json", "x.mp3", "y.mp3", "x.dat", "y.dat", "notes.txt"}, true},
        {"three", {"a.json", "b.json", "c.json", "x.mp3", "x.dat"}, false},
        {"uneven", {"a.json", "x.mp3", "y.mp3", "x.dat"}, false},
        {"capitals", {"a.json", "x.MP3", "x.dat"}, false},
        {"empty", {}, false},
    };
    for (const auto& c : cases) {
        const std::string folder = dir.path() + "/Kavex/Music/" + c.name;
        // Made even for "empty", so that case tests an existing folder without files; the last
        // check covers a folder that is not there.
        ASSERT_EQ(kztest::runCommand({"mkdir", "-p", folder}).exitCode, 0);
        for (const char* f : c.files) ASSERT_TRUE(kztest::writeFile(folder + "/" + f, "x"));
        EXPECT_EQ(LocalSongIsComplete(std::string("https://cdn.example/") + c.name + ".zip"), c.complete) << c.name;
    }
    EXPECT_FALSE(LocalSongIsComplete("https://cdn.example/missing.zip"));
}

}  // namespace
