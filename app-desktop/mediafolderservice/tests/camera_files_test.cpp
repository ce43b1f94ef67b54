/*
 * Checks the rules by which camera files are named, ordered, pruned and grouped, by calling
 * MediaFolder_Win directly with no service or bus running. Paths are written as plain strings;
 * small helpers turn them into URIs for the call and back into strings for the comparison. The
 * order is held first to fixed examples, then to the laws a sort relies on over generated names.
 * Only the pruning and grouping tests write to disk, each in a temporary folder of its own; the
 * other paths need not exist.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "app-desktop/mediafolderservice/camera_files.h"
#include "app-desktop/mediafolderservice/media_folder.h"
#include "app-desktop/mediafolderservice/folder_indexer.h"
#include "testsupport/testsupport.h"

namespace {

// Results are compared as strings, so a mismatch is judged by path and printed readably.
std::vector<std::string> pathsOf(const std::vector<KavexFileURI>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(f->getAbsolutePath());
    return out;
}

std::vector<KavexFileURI> urisOf(const std::vector<std::string>& paths) {
    std::vector<KavexFileURI> out;
    for (const auto& p : paths) out.push_back(makeFileURI(p));
    return out;
}

// Library records of which only "Url" is read.
std::vector<KXMessageBus::KXSerializableMedia> recordsOf(const std::vector<std::string>& urls) {
    std::vector<KXMessageBus::KXSerializableMedia> out(urls.size());
    for (size_t i = 0; i < urls.size(); ++i) out[i].setUrl(urls[i]);
    return out;
}

// std::sort does not keep the input order of elements that compare equal, so an expected list is
// dependable only because IndexFileLess ranks any two distinct paths.
std::vector<std::string> sorted(std::vector<std::string> paths) {
    std::vector<KavexFileURI> files = urisOf(paths);
    std::sort(files.begin(), files.end(), MediaFolder_Win::IndexFileLess);
    return pathsOf(files);
}

// Quits once asked stopAfter times.
struct CountingCallback : MediaFolderCallback {
    // The count is not reset, so each pass needs a fresh callback. The default limit is far above
    // the number of asks here and means no quit.
    int asked = 0, stopAfter = 1 << 30;
    void indexFinished(int, const KavexFileURI&) override {}
    void watchListChanged() override {}
    bool quitRequested() override { return ++asked >= stopAfter; }
    bool cancelRequested() override { return false; }
    bool preventZeroAlert() override { return false; }
};

// The sequence is the three characters after the leading K, in either case and with either path
// separator: K0030412 gives 003 and KX010012 gives X01. Other name patterns, and a path that ends
// in a slash, give an empty string.
TEST(CameraFiles, SequenceNumbers) {
    const struct {
        const char* path;
        const char* sequence;
    } cases[] = {{"C:\\DCIM\\100CAM\\K0030412.JPG", "003"}, {"/card/DCIM/kavx0012.jpg", ""},
                 {"/card/IMG_0001.JPG", ""}, {"/card/KX010012.MP4", "X01"}, {"k0070001.jpg", "007"}, {"/a/", ""}};
    for (const auto& c : cases) EXPECT_EQ(MediaFolder_Win::GetSequenceNumber(c.path), c.sequence) << c.path;
}

TEST(CameraFiles, OrderOfARun) {
    // Chapters of one recording share the last four digits: KAVX0001 comes first, then KX01 and
    // KX02.
    EXPECT_EQ(sorted({"/d/KX020001.MP4", "/d/KAVX0001.MP4", "/d/KX010001.MP4"}),
              (std::vector<std::string>{"/d/KAVX0001.MP4", "/d/KX010001.MP4", "/d/KX020001.MP4"}));
    // The recording number outranks the prefix: 0001 goes before 0002, though plain text order
    // would put KAVX before KX01.
    EXPECT_EQ(sorted({"/d/KAVX0002.MP4", "/d/KX010001.MP4"}),
              (std::vector<std::string>{"/d/KX010001.MP4", "/d/KAVX0002.MP4"}));
    EXPECT_EQ(sorted({"/d/b/KAVX0001.JPG", "/d/KAVX0009.MP4", "/d/a/KAVX0002.JPG", "/d/K0010001.MP4"}),
              (std::vector<std::string>{"/d/KAVX0009.MP4", "/d/K0010001.MP4", "/d/a/KAVX0002.JPG", "/d/b/KAVX0001.JPG"}))
        << "videos first; photos by full path";
    // Here the sequence outranks the last four digits, so 001/0002 goes before 002/0001, the
    // reverse of the chapter rule.
    EXPECT_EQ(sorted({"/d/K0020001.MP4", "/d/K0010002.MP4", "/d/K0010001.MP4"}),
              (std::vector<std::string>{"/d/K0010001.MP4", "/d/K0010002.MP4", "/d/K0020001.MP4"}));
}

// Random camera-like names of every class and extension: the rule must be a
// strict weak ordering (a total one here, paths being distinct), so any input
// order sorts to one result.
TEST(CameraFiles, OrderIsTotalOverCameraLikeNames) {
    // A fixed seed gives the same sequence of random numbers in each run.
    std::mt19937 rng(24);
    const char* prefixes[] = {"KAVX", "KX0", "KX1", "K00", "K01", "K0A", "IMG_", "KAV", "KX"};
    const char* extensions[] = {"MP4", "JPG", "WAV", "KXR", "SES", "mp4"};
    std::vector<std::string> names;
    for (int i = 0; i < 160; ++i) {
        // Digits are limited to 0, 1 and 2 so that many names share numbers and reach the
        // tie-breaking rules. The length test draws anew on each pass and matters only at seven
        // characters, where about one name in five stops short of the usual eight.
        std::string name = prefixes[rng() % 9];
        while (name.size() < 8 - (rng() % 5 == 0 ? 1 : 0)) name += char('0' + rng() % 3);
        names.push_back("/f" + std::to_string(rng() % 2) + "/" + name + "." + extensions[rng() % 6]);
    }
    std::sort(names.begin(), names.end());
    // Equal paths would compare false both ways and fail the check that exactly one direction
    // holds.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    const std::vector<KavexFileURI> files = urisOf(names);
    // The triple loop grows with the cube of n; 60 names already make 216,000 triples.
    const size_t n = std::min<size_t>(files.size(), 60);
    for (size_t a = 0; a < n; ++a) {
        EXPECT_FALSE(MediaFolder_Win::IndexFileLess(files[a], files[a])) << names[a];
        for (size_t b = 0; b < n; ++b) {
            const bool ab = MediaFolder_Win::IndexFileLess(files[a], files[b]), ba = MediaFolder_Win::IndexFileLess(files[b], files[a]);
            if (a != b) {
                EXPECT_NE(ab, ba) << names[a] << " vs " << names[b];
            }
            for (size_t c = 0; c < n; ++c) {
                if (ab && MediaFolder_Win::IndexFileLess(files[b], files[c])) {
                    EXPECT_TRUE(MediaFolder_Win::IndexFileLess(files[a], files[c])) << names[a] << " < " << names[b] << " < " << names[c];
                }
            }
        }
    }
    const std::vector<std::string> once = sorted(names);
    for (int round = 0; round < 5; ++round) {
        std::vector<std::string> shuffled = names;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        EXPECT_EQ(sorted(shuffled), once);
    }
}

TEST(CameraFiles, PruningPasses) {
    kztest::TempDir dir;
    const std::vector<std::string> entries = {dir.file("a.MP4"), dir.file("notes.txt"), dir.file("clip.mp4"),
                                              dir.file("x.wav"), dir.file("folder.JPG"), dir.file("y.KXR"),
                                              dir.file("z.ses"), dir.file("noext")};
    for (const auto& e : entries) {
        // This entry becomes a directory below, to show that a media extension alone does not keep
        // it.
        if (e != dir.file("folder.JPG")) {
            ASSERT_TRUE(kztest::writeFile(e, "x"));
        }
    }
    ASSERT_EQ(system(("mkdir " + dir.file("folder.JPG")).c_str()), 0);
    EXPECT_EQ(pathsOf(MediaFolder_Win::RemoveNonMediaFiles(nullptr, urisOf(entries))),
              (std::vector<std::string>{dir.file("a.MP4"), dir.file("clip.mp4"), dir.file("x.wav"), dir.file("y.KXR"),
                                        dir.file("z.ses")}));
    CountingCallback quit;
    // With one ask per entry, the third falls on clip.mp4, after a.MP4 and notes.txt. It is still
    // kept, so the quit takes effect after the current entry, not before it.
    quit.stopAfter = 3;
    EXPECT_EQ(pathsOf(MediaFolder_Win::RemoveNonMediaFiles(&quit, urisOf(entries))),
              (std::vector<std::string>{dir.file("a.MP4"), dir.file("clip.mp4")}))
        << "a quit keeps only what was seen up to that entry";

    // One library record matches one file: the second file of the same path stays.
    EXPECT_EQ(pathsOf(MediaFolder_Win::RemoveDuplicateFiles(nullptr, recordsOf({"/d/a.MP4", "/d/b.JPG", "/elsewhere/c.JPG"}),
                                           urisOf({"/d/a.MP4", "/d/a.MP4", "/d/b.JPG", "/d/c.JPG"}))),
              (std::vector<std::string>{"/d/a.MP4", "/d/c.JPG"}));
    CountingCallback cancel;
    cancel.stopAfter = 1;
    // No records means no duplicates, so b.MP4 is absent only because the first ask ended the
    // pass.
    EXPECT_EQ(pathsOf(MediaFolder_Win::RemoveDuplicateFiles(&cancel, {}, urisOf({"/d/a.MP4", "/d/b.MP4"}))),
              std::vector<std::string>{"/d/a.MP4"});
}

TEST(CameraFiles, OldestModelGroupsByFolderCount) {
    kztest::TempDir dir;
    // The extra photo of sequence 002 must not be counted: it would turn 5 into 6 and 30 into 31,
    // and both cases would change from burst to timelapse. A failed ASSERT leaves only this
    // lambda, not the test.
    auto fill = [&](const std::string& folder, int n) {
        ASSERT_EQ(system(("mkdir -p " + folder).c_str()), 0);
        for (int i = 1; i <= n; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/K001%04d.JPG", i);
            ASSERT_TRUE(kztest::writeFile(folder + name, "x"));
        }
        ASSERT_TRUE(kztest::writeFile(folder + "/K0020001.JPG", "other sequence"));
    };
    // These counts sit on both sides of each change, and no single threshold fits them: 5 is a
    // burst, 6 a timelapse, 30 a burst again, 31 a timelapse.
    const struct {
        const char* folder;
        int photos;
        const char* subtype;
    } cases[] = {{"five", 5, "burst"}, {"six", 6, "timelapse"}, {"thirty", 30, "burst"}, {"many", 31, "timelapse"}};
    // Shared by all four folders, which use the same sequence 001. Counts must therefore be kept
    // per folder, or the 5 of the first would answer for the second.
    SequenceCounts counts;
    for (const auto& c : cases) {
        fill(dir.file(c.folder), c.photos);
        const KavexFileURI first = makeFileURI(dir.file(c.folder) + "/K0010001.JPG");
        EXPECT_EQ(MediaFolder_Win::GroupSubtypeFromSequence(first, "001"), c.subtype) << c.folder;
        EXPECT_EQ(MediaFolder_Win::GroupSubtypeFromSequence(first, "001", &counts), c.subtype) << c.folder << " (counted once)";
    }
    // Not K + 7 digits + ".JPG": no walk at all (the folder does not exist).
    for (const char* name : {"/nowhere/K001A001.JPG", "/nowhere/K0010001.MP4", "/nowhere/KAVX0001.JPG"})
        EXPECT_EQ(MediaFolder_Win::GroupSubtypeFromSequence(makeFileURI(name), "001"), "still") << name;
}

}  // namespace
