// Runs each libFuzzer target for a bounded time over a seed corpus made from the
// ffmpeg fixtures. The targets abort on any sanitizer finding.
#include <gtest/gtest.h>

#include <unistd.h>

#include "qt_test_util.h"
#include "quicktime/movie_file.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;

namespace {

// Each test builds a small corpus in a temporary directory, then passes it with the target's name
// to runFuzzer, which runs the separately built libFuzzer program and expects exit code 0. The
// tests share no state, since each has its own directory. A missing tool or fuzz target skips the
// test, so those checks come before any file is made.
std::string fuzzerPath(const std::string& name) {
    return kztest::buildFolder() + "/tests/quicktime_" + name;
}

// New inputs go to the corpus; the checked-in seeds (regression cases among
// them) are read as they are.
bool runFuzzer(const std::string& name, const std::string& corpus) {
    const std::string exe = fuzzerPath(name);
    // The prefix ends in a slash so that libFuzzer puts crash inputs inside the corpus directory.
    // The total time is in seconds for the whole run, while the timeout applies to one input.
    kztest::CommandResult r = kztest::runCommand(
        {exe, "-max_total_time=8", "-rss_limit_mb=2048", "-timeout=10", "-print_final_stats=0",
         "-artifact_prefix=" + corpus + "/", corpus, std::string(KZ_QT_TEST_DIR) + "/../fuzz/seeds/" + name});
    // Keeps the last 4000 characters, where a sanitizer report ends: 10000 characters are cut at
    // 6000. Shorter output starts at 0, because the unsigned subtraction would wrap.
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(r.output.size() > 4000 ? r.output.size() - 4000 : 0);
    return r.exitCode == 0;
}

}  // namespace

TEST(Fuzz, AtomParserRunsClean) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    if (access(fuzzerPath("atom_fuzzer").c_str(), X_OK) != 0) GTEST_SKIP() << "fuzz target not built (no clang)";
    kztest::TempDir dir;
    const std::string corpus = dir.file("corpus");
    ASSERT_EQ(kztest::runCommand({"mkdir", "-p", corpus}).exitCode, 0);
    int seeds = 0;
    for (bool mov : {false, true}) {
        const std::string movie = dir.file(mov ? "seed.mov" : "seed.mp4");
        ASSERT_TRUE(mov ? qttest::makeMov(movie) : qttest::makeMp4(movie, false));
        QuickTimeMovieFile file;
        ASSERT_EQ(file.open(movie), 0u);
        uint64_t offset = 0, size = 0;
        ASSERT_EQ(file.findMovieAtom(&offset, &size), 0u);
        // The seed is the movie atom alone, cut out of the file, not the whole movie. The counter
        // gives the two seeds different names, seed0 and seed1.
        ASSERT_TRUE(qttest::writeBytes(corpus + "/seed" + std::to_string(seeds++),
                                       qttest::fileBytes(movie).substr(offset, size)));
    }
    runFuzzer("atom_fuzzer", corpus);
}

TEST(Fuzz, JpegReaderRunsClean) {
    if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("exiftool")) GTEST_SKIP() << "ffmpeg/exiftool missing";
    if (access(fuzzerPath("jpeg_fuzzer").c_str(), X_OK) != 0) GTEST_SKIP() << "fuzz target not built (no clang)";
    kztest::TempDir dir;
    const std::string corpus = dir.file("corpus");
    ASSERT_EQ(kztest::runCommand({"mkdir", "-p", corpus}).exitCode, 0);
    const std::string seed = corpus + "/seed.jpg";
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=32x32", "-frames:v",
                                  "1", seed})
                  .exitCode,
              0);
    // Gives the seed an Exif block with a GPS position to mutate. Without -overwrite_original
    // exiftool would leave a backup copy in the corpus directory.
    ASSERT_EQ(kztest::runCommand({"exiftool", "-q", "-overwrite_original", "-Make=Kavex", "-GPSLatitude=1",
                                  "-GPSLatitudeRef=N", "-GPSLongitude=2", "-GPSLongitudeRef=E",
                                  "-FocalLengthIn35mmFormat=28", seed})
                  .exitCode,
              0);
    runFuzzer("jpeg_fuzzer", corpus);
}

TEST(Fuzz, AviReaderRunsClean) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    if (access(fuzzerPath("avi_fuzzer").c_str(), X_OK) != 0) GTEST_SKIP() << "fuzz target not built (no clang)";
    kztest::TempDir dir;
    const std::string corpus = dir.file("corpus");
    ASSERT_EQ(kztest::runCommand({"mkdir", "-p", corpus}).exitCode, 0);
    // One second with a video and a sound stream, so the seed holds chunks of both kinds.
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=32x32:rate=5:duration=1", "-f", "lavfi", "-i", "sine=duration=1",
                                  "-c:v", "mjpeg", "-c:a", "pcm_s16le", "-ar", "8000", corpus + "/seed.avi"})
                  .exitCode,
              0);
    runFuzzer("avi_fuzzer", corpus);
}
