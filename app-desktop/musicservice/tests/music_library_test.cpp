// The library facade and catalogue parser on a real database, and song
// waveforms made from ffmpeg-generated music files.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app-desktop/musicservice/music_service_lib.h"
#include "app-desktop/musicservice/music_waveform.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

// Checks the song library on a real SQLite database in a temporary folder, and the waveform files
// made from music that ffmpeg generates. The library writes through its own object, while several
// tests read back through the sqlite3 program and so see only what was committed. Waveform values
// are checked with jq and against a separate numpy calculation. The size helper returns -1 for a
// missing path, which keeps it apart from an empty file of size 0.
off_t libTestFileSize(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

bool makeSine(const std::string& path, double seconds) {
    return kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds), "-ac",
                               "2", path})
               .exitCode == 0;
}

TEST(MusicCatalogParse, MembersMissingOrOfAnotherType) {
    MusicCatalog catalogue;
    catalogue.Init(R"({"templates":[{"id":12,"title":"A","durations":[15,30],"vibes":["calm"]},
                                    {"id":"7","bpm":120,"version":3,"package_size":"2048","default":true}]})");
    EXPECT_EQ(catalogue.version, 0);
    ASSERT_EQ(catalogue.songs.size(), 2u);
    EXPECT_EQ(catalogue.songs[0].id, 0);  // a number where a decimal text belongs
    // Absent members get fixed values: 0 for the catalogue version and the package size, -1 for
    // bpm and the song version. A decimal text such as 2048 is read as a number, while the id 12,
    // given as a bare number, becomes 0.
    EXPECT_EQ(catalogue.songs[0].bpm, -1);
    EXPECT_EQ(catalogue.songs[0].version, -1);
    EXPECT_EQ(catalogue.songs[0].package_size, 0);
    EXPECT_EQ(catalogue.songs[0].durations, (std::vector<uint32_t>{15, 30}));
    EXPECT_EQ(catalogue.songs[1].id, 7);
    EXPECT_EQ(catalogue.songs[1].bpm, 120);
    EXPECT_EQ(catalogue.songs[1].package_size, 2048);
    EXPECT_TRUE(catalogue.songs[1].isDefault);
    EXPECT_TRUE(musicInfoBefore(catalogue.songs[1], catalogue.songs[0]));

    catalogue.Init(R"({"version":"9","templates":[]})");
    EXPECT_EQ(catalogue.version, 9);
    // The same object is parsed into again, so a text that is not JSON must also clear what the
    // previous call left.
    catalogue.Init("not json");
    EXPECT_TRUE(catalogue.songs.empty());
    EXPECT_TRUE(catalogue.text.empty());
}

class MusicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The library finds its database and music folders under XDG_DATA_HOME, so the variable
        // must be set before the object is made.
        setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
        m_lib.reset(new KXMusicServiceLib(nullptr));
    }
    std::string db() const { return m_dir.path() + "/Kavex/Databases/MusicService.db"; }
    std::string songFolder() const { return m_dir.path() + "/Kavex/Music/surf"; }
    // Song 5 with one track of `trackSeconds` named by the template.
    void storeSong(const std::string& durations, const std::string& musicFile, double trackSeconds, int version) {
        // Sets song 5 up without a download: the catalogue adds its row, the template is attached
        // by id, and the folder a package would have made is created by hand. Its name, surf,
        // follows from surf.zip. The template always names a.dat as the waveform file.
        m_lib->UpdateCatalog(
            R"({"templates":[{"id":"5","title":"Surf","package_url":"https://cdn.example/p/surf.zip",
                "expiry_date":"2099-01-01","version":)" +
            std::to_string(version) + R"(,"durations":)" + durations + "}]}");
        ASSERT_EQ(m_lib->GetSongVersionNum(5), version);
        m_lib->AddSongTrackData(5, R"({"version":1,"tracks":[{"duration_seconds":)" + std::to_string(trackSeconds) +
                                       R"(,"music_source_file_short_name":")" + musicFile +
                                       R"(","waveform_data_cache_file_short_name":"a.dat"}]})");
        kztest::runCommand({"mkdir", "-p", songFolder()});
    }
    kztest::TempDir m_dir;
    std::unique_ptr<KXMusicServiceLib> m_lib;
};

TEST_F(MusicLibraryTest, TwoThousandSongsInOneTransaction) {
    std::string catalogue = R"({"version":"4","templates":[)";
    for (int i = 1; i <= 2000; ++i)
        catalogue += (i > 1 ? "," : "") + std::string(R"({"id":")") + std::to_string(i) +
                     R"(","title":"Song )" + std::to_string(i) + R"(","expiry_date":"2099-01-01","version":1})";
    catalogue += "]}";
    m_lib->UpdateCatalog(catalogue);
    ASSERT_EQ(m_lib->GetSongRecordCount(), 2000);
    EXPECT_EQ(kztest::sqliteNumber(db(), "SELECT count(*) FROM song_table;"), 2000);
    // The answer delete means SQLite's rollback journal. Write-ahead logging is recorded in the
    // database file, so a second connection would see it here.
    EXPECT_EQ(kztest::runCommand({"sqlite3", db(), "PRAGMA journal_mode;"}).output, "delete\n");
    // Neither an empty text nor broken JSON may count as a catalogue without songs, which would
    // drop the 2000 rows.
    m_lib->UpdateCatalog("");
    m_lib->UpdateCatalog("{broken");
    EXPECT_EQ(m_lib->GetSongRecordCount(), 2000);
}

TEST_F(MusicLibraryTest, ACatalogUpdateReopensADatabaseThatFailedToOpen) {
    m_lib.reset();
    // A plain file stands where the data folder should be, so no database can be created below it.
    // The variable is put back before the update, which then has to open the database at the
    // working path.
    const std::string blocked = m_dir.path() + "/not-a-folder";
    ASSERT_EQ(kztest::runCommand({"touch", blocked}).exitCode, 0);
    setenv("XDG_DATA_HOME", blocked.c_str(), 1);
    m_lib.reset(new KXMusicServiceLib(nullptr));
    setenv("XDG_DATA_HOME", m_dir.path().c_str(), 1);
    m_lib->UpdateCatalog(R"({"templates":[{"id":"1","expiry_date":"2099-01-01","version":1}]})");
    EXPECT_EQ(m_lib->GetSongRecordCount(), 1);
}

TEST_F(MusicLibraryTest, KilledDuringAnUpdateLeavesOldOrNewRows) {
    auto catalogueOf = [](int version) {
        std::string text = R"({"templates":[)";
        for (int i = 1; i <= 2000; ++i)
            text += (i > 1 ? "," : "") + std::string(R"({"id":")") + std::to_string(i) +
                    R"(","expiry_date":"2099-01-01","version":)" + std::to_string(version) + "}";
        return text + "]}";
    };
    m_lib->UpdateCatalog(catalogueOf(1));
    ASSERT_EQ(m_lib->GetSongRecordCount(), 2000);
    // An open SQLite connection must not be carried across fork(), so the library is closed here
    // and the child opens its own. The child's loop never ends by itself, which keeps the child
    // from running on into the rest of the tests; the kill below stops it.
    m_lib.reset();
    const pid_t child = fork();
    if (child == 0) {
        KXMusicServiceLib lib(nullptr);
        for (int version = 2;; ++version) lib.UpdateCatalog(catalogueOf(version));
    }
    ASSERT_GT(child, 0);
    // Wait until at least one newer catalogue is in, then kill it mid-way through another.
    ASSERT_TRUE(kztest::eventually(
        [&] { return kztest::sqliteNumber(db(), "SELECT max(song_version) FROM song_table;") >= 3; }, 60000));
    ::kill(child, SIGKILL);
    kztest::waitChild(child);
    // Opening the file again lets SQLite roll back a half-written transaction from its journal.
    // Had rows of two catalogues been mixed, versions 5 and 6 for example, the distinct count
    // below would be 2.
    EXPECT_EQ(kztest::runCommand({"sqlite3", db(), "PRAGMA integrity_check;"}).output, "ok\n");
    EXPECT_EQ(kztest::sqliteNumber(db(), "SELECT count(*) FROM song_table;"), 2000);
    // One whole catalogue: every row carries the same version.
    EXPECT_EQ(kztest::sqliteNumber(db(), "SELECT count(DISTINCT song_version) FROM song_table;"), 1);
}

TEST_F(MusicLibraryTest, WaveformFilesForTracksNearACatalogueDuration) {
    ASSERT_TRUE(makeSine(m_dir.path() + "/a.mp3", 32.4));
    // At 32.4 seconds the track is 17.4 away from 15 and 27.6 from 60, both beyond the limit of 5,
    // but only 2.4 from 30.
    struct Case {
        const char* durations;
        const char* musicFile;
        bool made;
    } cases[] = {
        // A later catalogue only adds durations to the song, so the case
        // without a close one comes first.
        {"[15,60]", "a.mp3", false},    // no duration close enough
        {"[15,30]", "a.mp3", true},     // 32.4 s lies within 5 s of 30
        {"[15,30]", "../a.mp3", false}, // a name leaving the song folder is skipped
    };
    int version = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.durations) + " " + c.musicFile);
        storeSong(c.durations, c.musicFile, 32.4, version++);
        kztest::runCommand({"cp", m_dir.path() + "/a.mp3", songFolder() + "/a.mp3"});
        kztest::runCommand({"rm", "-f", songFolder() + "/a.dat"});
        m_lib->CreateSongWaveformDatFiles(5, m_dir.path() + "/Kavex/Music");
        EXPECT_EQ(libTestFileSize(songFolder() + "/a.dat"), c.made ? 40008 : -1);
    }
    storeSong("[15,30]", "a.mp3", 32.4, version);
    // The last case left no a.dat, so the data read below comes from this call's file; an empty
    // folder argument therefore stands for the library's own music folder.
    m_lib->CreateSongWaveformDatFiles(5, "");
    // The lookup goes by the track's length in whole seconds, 32 for 32.4, and not by the
    // catalogue duration of 30 that it was matched with.
    EXPECT_EQ(m_lib->GetSongDatFilePath(5, 32), songFolder() + "/a.dat");
    EXPECT_EQ(m_lib->GetSongDatFilePath(5, 30), "");

    std::string first, second, tooMany;
    m_lib->GetSongWaveformData(5, 32, 100, 0, 10, first);
    m_lib->GetSongWaveformData(5, 32, 100, 7, 3, second);
    EXPECT_EQ(first, second);
    EXPECT_EQ(first.rfind("{\"version\":1.0,\"waveform\":{\"version\":1.0,\"size\":100.0,\"values\":[", 0), 0u)
        << first.substr(0, 80);
    // The answer is handed to the shell as $0, outside the script text, so its many quotes need no
    // escaping.
    EXPECT_EQ(kztest::runCommand({"sh", "-c", "printf '%s' \"$0\" | jq -c '[(.waveform.values|length), "
                                              "(.waveform.values|max)]'",
                                  first})
                  .output,
              "[100,1]\n");
    m_lib->GetSongWaveformData(5, 32, 10001, 0, 0, tooMany);
    EXPECT_EQ(tooMany, "");
}

TEST(MusicWaveform, ThreeMinuteSongUndecodableFileAndReduction) {
    kztest::TempDir dir;
    // A sine whose loudness swells and fades, so the values differ from one
    // another; lossless, so ffmpeg's samples are the ones the song holds.
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                                  "aevalsrc=0.8*sin(2*PI*440*t)*(0.55+0.45*sin(2*PI*t/37))|"
                                  "0.5*sin(2*PI*660*t)*(0.5+0.5*cos(2*PI*t/23)):s=44100:d=180",
                                  "-sample_fmt", "s16", dir.file("song.flac")})
                  .exitCode,
              0);
    KXMusicWaveformGenerator generator;
    // Before Initialize() the generator returns -1 even for a good file.
    EXPECT_EQ(generator.CreateSongWaveformDatFile(dir.file("song.flac"), dir.file("x.dat"))->GetCode(), -1);
    generator.Initialize();
    ASSERT_EQ(generator.CreateSongWaveformDatFile(dir.file("song.flac"), dir.file("song.dat"))->GetCode(), 0);
    const std::string dat = kztest::readFile(dir.file("song.dat"));
    ASSERT_EQ(dat.size(), 40008u);
    // The file is read as 10002 floats: a version, a count and 10000 values, together 40008 bytes.
    // The size was asserted first, as the copy into this fixed vector relies on it.
    std::vector<float> stored(10002);
    std::memcpy(stored.data(), dat.data(), dat.size());
    EXPECT_EQ(stored[0], 1.0f);
    EXPECT_EQ(stored[1], 10000.0f);
    const std::vector<double> expected = kzmedia::numpyWaveform(dir.file("song.flac"), 10000);
    ASSERT_EQ(expected.size(), 10000u);
    for (size_t i = 0; i < expected.size(); ++i) ASSERT_NEAR(stored[i + 2], expected[i], 1e-6) << i;

    std::string all;
    ASSERT_EQ(generator.GetSongWaveformData(dir.file("song.dat"), 10000, 0, 0, all)->GetCode(), 0);
    ASSERT_TRUE(kztest::writeFile(dir.file("all.json"), all));
    EXPECT_EQ(kztest::runCommand({"jq", "-c", "[(.waveform.values|max) == 1, (.waveform.values|min) >= 0, "
                                              ".waveform.size]",
                                  dir.file("all.json")})
                  .output,
              "[true,true,10000]\n");
    // 100 values: numpy's energies summed in runs of 100, rescaled to a largest of 1.
    std::string hundred;
    ASSERT_EQ(generator.GetSongWaveformData(dir.file("song.dat"), 100, 0, 0, hundred)->GetCode(), 0);
    EXPECT_NE(hundred.find("\"size\":100.0,"), std::string::npos) << hundred.substr(0, 80);
    ASSERT_TRUE(kztest::writeFile(dir.file("hundred.json"), hundred));
    std::vector<double> sums(100, 0.0), written;
    // i / 100 is an integer division: values 0 to 99 go into sum 0, and 9900 to 9999 into sum 99.
    // Dividing by the largest sum afterwards brings the top value to 1.
    for (size_t i = 0; i < expected.size(); ++i) sums[i / 100] += expected[i];
    const double largest = *std::max_element(sums.begin(), sums.end());
    std::istringstream lines(kztest::runCommand({"jq", ".waveform.values[]", dir.file("hundred.json")}).output);
    for (double v; lines >> v;) written.push_back(v);
    ASSERT_EQ(written.size(), 100u);
    for (size_t i = 0; i < 100; ++i) ASSERT_NEAR(written[i], sums[i] / largest, 1e-6) << i;

    std::string json;
    EXPECT_EQ(generator.GetSongWaveformData(dir.file("song.dat"), 10001, 0, 0, json)->GetCode(), -1);
    EXPECT_EQ(generator.GetSongWaveformData(dir.file("missing.dat"), 10, 0, 0, json)->GetCode(), -1);

    // A file that does not decode gives no waveform file at all (not zeros).
    kztest::writeFile(dir.file("bad.mp3"), "this is not audio");
    EXPECT_EQ(generator.CreateSongWaveformDatFile(dir.file("bad.mp3"), dir.file("bad.dat"))->GetCode(), -1);
    EXPECT_EQ(libTestFileSize(dir.file("bad.dat")), -1);
}

}  // namespace
