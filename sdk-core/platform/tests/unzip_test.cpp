/*
 * Runs archive extraction on zip files that the tests write themselves with minizip. makeZip can
 * also produce what ordinary tools would not, such as climbing names, link entries and wrong
 * checksums. The UnzipTest fixture gives each test a temp folder with an archive path and an
 * existing destination beside it, so anything written outside the destination can be looked for.
 * The tests check the return value together with what is, or is not, on disk afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include "sdk-core/platform/file_manager.h"
#include "testsupport/testsupport.h"

namespace {

using kztest::readFile;
using kztest::writeFile;

struct ZipEntry {
    std::string name;
    std::string data;
    unsigned unixMode = 0;  // S_IFLNK | 0777 makes a symbolic link entry
    bool badCrc = false;
};

// Writes the entries in the given order and replaces an archive already at that path, so a test
// can call it repeatedly. False means minizip could not open, add or finish something.
bool makeZip(const std::string& path, const std::vector<ZipEntry>& entries) {
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    for (const ZipEntry& e : entries) {
        zip_fileinfo info{};
        // Zip keeps the Unix mode in the upper 16 bits of the external attributes.
        info.external_fa = uLong(e.unixMode) << 16;
        // The high byte 3 names Unix as the creating system, which gives the mode bits their
        // meaning; the low byte 20 is format version 2.0.
        const uLong madeByUnix = 3u << 8 | 20;
        // Raw mode stores the bytes as they are and leaves size and checksum to the caller, which
        // is the way to get a wrong checksum into the archive.
        bool raw = e.badCrc;
        if (zipOpenNewFileInZip4(zf, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, raw ? 0 : Z_DEFLATED,
                                 raw ? 0 : Z_DEFAULT_COMPRESSION, raw, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
                                 nullptr, 0, madeByUnix, 0) != ZIP_OK)
            return false;
        zipWriteInFileInZip(zf, e.data.data(), unsigned(e.data.size()));
        if (raw)
            zipCloseFileInZipRaw(zf, uLong(e.data.size()), 0x12345678);
        else
            zipCloseFileInZip(zf);
    }
    return zipClose(zf, nullptr) == ZIP_OK;
}

class UnzipTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dest = m_dir.path() + "/dest";
        m_zip = m_dir.path() + "/a.zip";
        // The destination has to exist beforehand: extraction into a missing folder fails.
        mkdir(m_dest.c_str(), 0755);
    }
    bool unzip(const UnzipLimits& limits = {}) {
        return fm.unzipArchive(makeFileURI(m_zip), makeFileURI(m_dest), limits);
    }
    bool exists(const std::string& rel) const {
        struct stat st;
        // lstat does not follow links, so a link counts as existing even if its target is gone.
        return lstat((m_dest + "/" + rel).c_str(), &st) == 0;
    }

    kztest::TempDir m_dir;
    std::string m_dest, m_zip;
    KavexFileManager_Win fm;
};

// Extraction creates no folders. Without docs in the destination, docs/readme.txt lands one level
// higher, while a/b/deep.txt would have to climb two levels and is left out. Neither makes the
// call fail.
TEST_F(UnzipTest, FilesLandInExistingFoldersOrOneLevelHigher) {
    ASSERT_TRUE(makeZip(m_zip, {{"docs/", ""}, {"docs/readme.txt", "read me"}, {"top.txt", "top"},
                                {"a/b/deep.txt", "deep"}}));
    EXPECT_EQ(fm.listArchiveEntries(makeFileURI(m_zip)),
              (std::vector<std::string>{"docs/", "docs/readme.txt", "top.txt", "a/b/deep.txt"}));
    EXPECT_TRUE(unzip());
    EXPECT_EQ(readFile(m_dest + "/readme.txt"), "read me");
    EXPECT_EQ(readFile(m_dest + "/top.txt"), "top");
    EXPECT_FALSE(exists("docs"));
    EXPECT_FALSE(exists("deep.txt"));

    // Once the folder exists, the same archive puts the file inside it.
    mkdir((m_dest + "/docs").c_str(), 0755);
    EXPECT_TRUE(unzip());
    EXPECT_EQ(readFile(m_dest + "/docs/readme.txt"), "read me");
}

TEST_F(UnzipTest, EntriesThatEscapeOrLinkAreSkipped) {
    std::string outside = m_dir.path() + "/outside";
    mkdir(outside.c_str(), 0755);
    writeFile(outside + "/victim.txt", "untouched");
    // Links already in the destination are never followed either.
    ASSERT_EQ(symlink(outside.c_str(), (m_dest + "/docs").c_str()), 0);
    // A link to a file, next to the link to a folder above: writing through either one would
    // change outside/victim.txt.
    ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (m_dest + "/victim.txt").c_str()), 0);
    ASSERT_TRUE(makeZip(m_zip, {
                                   {"../x.txt", "escape"},
                                   {"/tmp/abs.txt", "absolute"},
                                   {"ok/../../y.txt", "escape"},
                                   {"..\\w.txt", "escape"},
                                   {"link", outside, S_IFLNK | 0777},
                                   {"docs/victim.txt", "through a link"},
                                   {"victim.txt", "through a link"},
                                   {"good.txt", "good"},
                               }));
    // Skipped entries do not fail the call, and good.txt, the last entry, shows that extraction
    // went on after them.
    EXPECT_TRUE(unzip());
    EXPECT_EQ(readFile(m_dest + "/good.txt"), "good");
    EXPECT_EQ(readFile(outside + "/victim.txt"), "untouched");
    EXPECT_FALSE(exists("link"));
    EXPECT_FALSE(exists("x.txt"));
    EXPECT_FALSE(exists("abs.txt"));
    struct stat st;
    // From the destination, ../x.txt and ok/../../y.txt both lead to the temp folder itself, so
    // that is where they are looked for.
    EXPECT_NE(stat((m_dir.path() + "/x.txt").c_str(), &st), 0);
    EXPECT_NE(stat("/tmp/abs.txt", &st), 0);
    EXPECT_NE(stat((m_dir.path() + "/y.txt").c_str(), &st), 0);
    // The link must still be there as a link, neither followed nor replaced by the entry of the
    // same name.
    ASSERT_EQ(lstat((m_dest + "/victim.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(UnzipTest, LimitsStopTheExtraction) {
    ASSERT_TRUE(makeZip(m_zip, {{"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}}));
    UnzipLimits few;
    // Three entries exceed a limit of two, and not even a.txt is written: the count is checked
    // before extraction begins.
    few.maxEntries = 2;
    EXPECT_FALSE(unzip(few));
    EXPECT_FALSE(exists("a.txt"));

    // A small archive that expands far: the declared sizes are not trusted.
    ASSERT_TRUE(makeZip(m_zip, {{"small.txt", "ok"}, {"bomb.bin", std::string(100000, '\0')}}));
    UnzipLimits tight;
    // The 2 bytes of small.txt fit, the 100000 of bomb.bin do not. Files finished before the limit
    // stay, but the one that broke it leaves nothing behind.
    tight.maxTotalBytes = 50000;
    EXPECT_FALSE(unzip(tight));
    EXPECT_EQ(readFile(m_dest + "/small.txt"), "ok");
    EXPECT_FALSE(exists("bomb.bin"));
    // The same archive passes with the default limits, so the failure above came from the byte
    // limit alone.
    EXPECT_TRUE(unzip());
}

TEST_F(UnzipTest, BrokenInputFails) {
    ASSERT_TRUE(makeZip(m_zip, {{"bad.txt", "checksum will not match", 0, true}}));
    EXPECT_FALSE(unzip());
    // A checksum is only known to be wrong once the data has been read, so the file must not
    // remain after the failure.
    EXPECT_FALSE(exists("bad.txt"));

    writeFile(m_zip, "this is not a zip archive");
    EXPECT_FALSE(unzip());
    EXPECT_TRUE(fm.listArchiveEntries(makeFileURI(m_zip)).empty());
    EXPECT_FALSE(fm.unzipArchive(makeFileURI(m_dir.path() + "/missing.zip"), makeFileURI(m_dest)));
    // A good archive again, so the next failure can only come from the missing destination.
    ASSERT_TRUE(makeZip(m_zip, {{"a.txt", "a"}}));
    EXPECT_FALSE(fm.unzipArchive(makeFileURI(m_zip), makeFileURI(m_dir.path() + "/no-such-folder")));
    EXPECT_FALSE(fm.unzipArchive(makeFileURI(""), makeFileURI(m_dest)));
}

}  // namespace
