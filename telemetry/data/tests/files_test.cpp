/*
 * Checks path splitting and joining, folder listings and the folder layout that the engine derives
 * from two base folders. The listings run on a real temporary folder holding plain files, folders
 * and symbolic links, because links are judged by what they point to. A missing path is an
 * ordinary answer, while a real file system error is logged once and thrown on. The last test
 * changes the EngineFolders singleton, whose settings outlast it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "telemetry/data/directory.h"
#include "telemetry/data/directory_info.h"
#include "telemetry/data/engine_folders.h"
#include "telemetry/data/file.h"
#include "telemetry/data/file_info.h"
#include "telemetry/data/path.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

using Kinetrax::Directory;
using Kinetrax::DirectoryInfo;
using Kinetrax::EngineFolders;
using Kinetrax::File;
using Kinetrax::FileInfo;
using Kinetrax::Path;

namespace {

// getcwd returns null when it fails or the path does not fit the buffer, and the result is then an
// empty string.
std::string currentDirectory() {
    char buffer[4096];
    return getcwd(buffer, sizeof buffer) ? buffer : "";
}

// Directory order is not defined, so lists are sorted before they are compared. The parameter is
// taken by value, which leaves the caller's list as it was.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

TEST(FilesTest, FileInfoNamesAndExtensions) {
    struct Case {
        std::string path, extension, name;
    };
    // The extension runs from the last dot and keeps its case, so "a.b.c" gives ".c". The dots of
    // "." and ".." are part of the name and start no extension.
    const std::vector<Case> cases = {
        {"/data/clip.MP4", ".MP4", "clip.MP4"},
        {"/data/a.b.c", ".c", "a.b.c"},
        {"/data/noext", "", "noext"},
        {"/data/..", "", ".."},
        {"/data/.", "", "."},
    };
    for (const Case& c : cases) {
        FileInfo info(c.path);
        EXPECT_EQ(info.getExtension(), c.extension) << c.path;
        EXPECT_EQ(info.getName(), c.name) << c.path;
        EXPECT_EQ(info.getFullName(), c.path) << c.path;
    }
    EXPECT_EQ(FileInfo("").getFullName(), currentDirectory());
    // Relative paths are completed with the working directory of the process, so the expected text
    // is built at run time.
    EXPECT_EQ(FileInfo("sub/x.txt").getFullName(), currentDirectory() + "/sub/x.txt");
    EXPECT_EQ(DirectoryInfo("/a/b").getName(), "b");
    EXPECT_EQ(DirectoryInfo("rel").getFullName(), currentDirectory() + "/rel");
}

TEST(FilesTest, PathCombineAndStem) {
    EXPECT_EQ(Path::Combine("a", "b"), "a/b");
    EXPECT_EQ(Path::Combine("a", ""), "a");
    EXPECT_EQ(Path::Combine("", "b"), "b");
    // A slash already at the end of the first part is not doubled.
    EXPECT_EQ(Path::Combine("a/", "b"), "a/b");
    EXPECT_EQ(Path::GetFileNameWithoutExtension("/p/Camera A.xml"), "Camera A");
    // Only the last extension goes, so "x.tar.gz" keeps its ".tar".
    EXPECT_EQ(Path::GetFileNameWithoutExtension("/p/x.tar.gz"), "x.tar");
}

TEST(FilesTest, ExistsAndFolderListings) {
    kztest::TempDir dir;
    ASSERT_TRUE(kztest::writeFile(dir.file("a.xml"), "<a/>"));
    ASSERT_TRUE(kztest::writeFile(dir.file("b.XML"), "<b/>"));
    ASSERT_TRUE(kztest::writeFile(dir.file("c.txt"), ""));
    // "sub.xml" is a folder with a matching extension. It must show up among the folders and stay
    // out of the file list.
    ASSERT_EQ(kztest::runCommand({"mkdir", dir.file("sub"), dir.file("sub.xml")}).exitCode, 0);
    ASSERT_EQ(kztest::runCommand({"ln", "-s", dir.file("sub"), dir.file("link")}).exitCode, 0);
    ASSERT_EQ(kztest::runCommand({"ln", "-s", dir.file("a.xml"), dir.file("alias.xml")}).exitCode, 0);

    // Exists answers true for a folder too, so it cannot tell a file from a folder.
    EXPECT_TRUE(File::Exists(dir.path()));
    EXPECT_TRUE(File::Exists(dir.file("a.xml")));
    EXPECT_FALSE(File::Exists(dir.file("missing")));

    // The extension is compared with case, so b.XML is left out here and is the only result of the
    // next call. The link alias.xml counts as a file, because its target is one.
    EXPECT_EQ(sorted(Directory::GetFiles(dir.path(), ".xml")), sorted({dir.file("a.xml"), dir.file("alias.xml")}));
    EXPECT_EQ(Directory::GetFiles(dir.path(), ".XML"), std::vector<std::string>{dir.file("b.XML")});
    // The four are a.xml, b.XML, c.txt and alias.xml; the folders and the link to a folder are not
    // counted.
    EXPECT_EQ(Directory::GetFiles(dir.path(), "").size(), 4u);
    EXPECT_EQ(sorted(Directory::GetDirectories(dir.path())),
              sorted({dir.file("link"), dir.file("sub"), dir.file("sub.xml")}));
    // Asking for the folders inside a plain file, or for the files of a missing folder, gives an
    // empty list and no exception.
    EXPECT_TRUE(Directory::GetDirectories(dir.file("a.xml")).empty());
    EXPECT_TRUE(Directory::GetFiles(dir.file("missing"), ".xml").empty());
}

TEST(FilesTest, FileSystemErrorsAreLoggedAndThrownOn) {
    // A name longer than the file system allows fails with an error, not "missing".
    const std::string tooLong = "/tmp/" + std::string(300, 'n');
    struct Case {
        std::function<void()> call;
        std::string where;
    };
    const std::vector<Case> cases = {
        {[&] { File::Exists(tooLong); }, " at Kinetrax::File::Exists:"},
        {[&] { Directory::GetFiles(tooLong, ".xml"); }, " at Kinetrax::Directory::GetFiles:"},
        {[&] { Directory::GetDirectories(tooLong); }, " at Kinetrax::Directory::GetDirectories:"},
    };
    for (const Case& c : cases) {
        // A new capture per case keeps the count of 1 free of messages from the case before.
        LogCapture log;
        EXPECT_THROW(c.call(), std::exception) << c.where;
        ASSERT_EQ(log.messages().size(), 1u) << c.where;
        // rfind with start position 0 can only match at the beginning, so this tests that the
        // message starts with the text.
        EXPECT_EQ(log.messages()[0].rfind("Exception: ", 0), 0u);
        EXPECT_NE(log.messages()[0].find("File name too long"), std::string::npos) << log.messages()[0];
        EXPECT_NE(log.messages()[0].find(c.where), std::string::npos) << log.messages()[0];
    }
}

TEST(EngineFoldersTest, FoldersFollowTheSetters) {
    // This is the process-wide instance. The test ends with both folders set to "rel", so code
    // that runs later has to set the folders it needs.
    EngineFolders& folders = EngineFolders::GetInstance();
    kztest::TempDir first, second;
    folders.SetProgramFolder(first.path());
    folders.SetDataFolder(first.path());
    EXPECT_EQ(folders.GetProgramFolder(), first.path());
    EXPECT_EQ(folders.GetFfmpegPath(), first.path() + "/ffmpeg");
    EXPECT_EQ(folders.GetFfprobePath(), first.path() + "/ffprobe");
    EXPECT_EQ(folders.GetXdataPath(), first.path() + "/xdata/xdata");
    EXPECT_EQ(folders.GetFitConverterPath(), first.path() + "/FIT2KinetraxCSV");
    EXPECT_EQ(folders.GetDataFolder(), first.path());
    EXPECT_EQ(folders.GetTemplatesFolder(), first.path() + "/Templates");
    EXPECT_EQ(folders.GetFontsFolder(), first.path() + "/Fonts");
    EXPECT_EQ(folders.GetSettingsFolder(), first.path() + "/Settings");
    EXPECT_EQ(folders.GetDataTypesFilePath(), first.path() + "/Settings/DataTypes.xml");

    // Only the data folder changes here, and the derived folders follow at once, so they must not
    // be fixed at the first call.
    folders.SetDataFolder(second.path());
    EXPECT_EQ(folders.GetTemplatesFolder(), second.path() + "/Templates");
    EXPECT_EQ(folders.GetFontsFolder(), second.path() + "/Fonts");
    // A relative data folder is kept by its full name; the program folder as given.
    folders.SetProgramFolder("rel");
    folders.SetDataFolder("rel");
    EXPECT_EQ(folders.GetProgramFolder(), "rel");
    EXPECT_EQ(folders.GetFfmpegPath(), "rel/ffmpeg");
    EXPECT_EQ(folders.GetDataFolder(), currentDirectory() + "/rel");
}

}  // namespace
