/*
 * Captures what the play list's dump methods print on stdout and compares it with stored golden
 * texts. allDumps runs five dumps through printed, which replaces the parts that change between
 * runs, and expectGolden compares the joined text byte for byte. The tests differ mainly in the
 * list they build: empty, not valid, with placeholders and transitions, pending, or holding media
 * files. The one with media files needs ffmpeg and is skipped without it.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/import/media_probe.h"
#include "render_test_util.h"

namespace {

// Compares with a golden file beside this source; KZ_UPDATE_GOLDEN=1
// rewrites the file instead (review the diff before committing it).
void expectGolden(const std::string& name, const std::string& actual) {
    const std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "golden" / name;
    // Only a value that starts with 1 rewrites; unset, empty or 0 compares. A rewriting run checks
    // nothing here.
    if (const char* update = getenv("KZ_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    // If the file cannot be opened, the text read stays empty, so a missing golden file shows up
    // as a failed comparison that names the path.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_EQ(s.str(), actual) << path;
}

// Everything the dumps print; object addresses become 0xADDR and key texts
// GUID, as they differ from run to run.
template <typename Dump>
std::string printed(Dump dump) {
    testing::internal::CaptureStdout();
    // EXPECT lets a failing dump still reach GetCapturedStdout; a capture left open would abort
    // the next CaptureStdout.
    EXPECT_EQ(0u, dump());
    std::string out = testing::internal::GetCapturedStdout();
    // Takes at least eight lower-case digits: 0x55d0c3a412b0 is replaced, while a short number
    // such as 0x1f stays and is still compared.
    out = std::regex_replace(out, std::regex("0x[0-9a-f]{8,}"), "0xADDR");
    return std::regex_replace(out, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}"), "GUID");
}

std::string allDumps(TRMediaPlayerPlayList* p) {
    // The operands of + may be evaluated in any order. As each dump has a capture of its own, the
    // texts still join in the order written here.
    return printed([&] { return p->DumpPlayList(); }) + "----\n" +
           printed([&] { return p->DumpTemplateSummary(); }) + "----\n" +
           printed([&] { return p->DumpTrackContents(); }) + "----\n" + printed([&] { return p->DumpAttachments(); }) +
           "----\n" + printed([&] { return p->DumpSnapshot(); });
}

TEST(DiagnosticDumps, EmptyListPrintsOnlyItsHeadings) {
    auto p = makePlayList();
    expectGolden("dump_empty.txt", allDumps(p.get()));

    // printed cannot be used for a list that is not valid, as it expects 0. One capture spans both
    // calls to show that neither prints before answering 1.
    TestPlayList broken;
    makeNotValid(&broken);
    testing::internal::CaptureStdout();
    EXPECT_EQ(1u, broken.DumpPlayList());
    EXPECT_EQ(1u, broken.DumpSnapshot());
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST(DiagnosticDumps, PlaceholdersTransitionsAndSilences) {
    auto p = makePlayList();
    fillTrack(p.get(), {30, 20});
    p->InsertVisualEntry(colour(10, true).get(), 0, 2, true, nullptr);
    TRMediaPlayerPlayListEntryAudible* quiet = nullptr;
    p->InsertAudibleEntry(silence(30).get(), 0, 0, true, &quiet);
    auto placeholder = silence(10);
    placeholder->setSystemOwnedPlaceHolder(true);
    p->InsertAudibleEntry(placeholder.get(), 0, 1, true, nullptr);
    // quiet was filled in by the insertion; the temporary silence passed there is gone by the end
    // of that statement.
    p->AttachEntries(p->GetPlayListEntryVisual(0, 0), quiet);
    ASSERT_EQ(0u, p->SetVisualEntryTransitionAt(0, 0, dissolve(0.2).get()));
    p->InsertVisualEntry(title("Hello", 15).get(), 1, 0, true, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    expectGolden("dump_colours.txt", allDumps(p.get()));
}

TEST(DiagnosticDumps, APendingTrackPrintsTheLayoutItHas) {
    auto p = makePlayList();
    fillTrack(p.get(), {30});
    // The false leaves the layout undone, as the next assertion confirms. Laid out, the track
    // would have 30 + 10 = 40 frames, so the 30 shows that the dump prints the stored layout.
    ASSERT_EQ(0u, p->InsertVisualEntry(colour(10).get(), 0, 1, false, nullptr));
    ASSERT_TRUE(p->HasPendingTrackLayout());
    EXPECT_NE(std::string::npos, printed([&] { return p->DumpPlayList(); }).find(" Track Total PlayFrames:30\n"));
}

TEST(DiagnosticDumps, FileNamesAndStillImages) {
    if (!kztest::haveProgram("ffmpeg")) {
        kztest::reportMissingTool("ffmpeg");
        GTEST_SKIP();
    }
    installEntryMediaServices();
    kztest::TempDir dir;
    // On a POSIX file system these are plain directory names below the temporary one, the
    // backslashes included, so the dumps meet drive letters and both separators.
    std::filesystem::create_directories(dir.file("C:/media"));
    std::filesystem::create_directories(dir.file("D:\\cams\\a"));
    const std::string plain = makeClip(dir.file("C:/media/clip.mp4"), "25/1", "160x90", 25);
    const std::string odd = makeClip(dir.file("D:\\cams\\a/b.mp4"), "25/1", "160x90", 25);
    ASSERT_FALSE(plain.empty() || odd.empty());
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x36", "-frames:v", "1", dir.file("s.jpg")});
    ASSERT_EQ(0, r.exitCode) << r.output;

    auto p = std::make_unique<TestPlayList>();
    TRMediaPlayerPlayList::setFormat(p.get(), 160, 90, 1, 25, 48000, 1.0);
    p->InsertVisualEntry(TRMediaPlayerPlayListEntryVisualVideo::create(plain).get(), 0, 0, true, nullptr);
    p->InsertVisualEntry(TRMediaPlayerPlayListEntryVisualVideo::create(odd).get(), 0, 1, true, nullptr);
    p->InsertVisualEntry(
        TRMediaPlayerPlayListEntryVisualStillImageSet::createFromFiles({dir.file("s.jpg")}, 1, 25).get(), 0, 2, true,
        nullptr);
    p->InsertAudibleEntry(TRMediaPlayerPlayListEntryAudibleClipAudio::create(odd, 0).get(), 0, 0, true, nullptr);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    expectGolden("dump_files.txt", allDumps(p.get()));
}

}  // namespace
