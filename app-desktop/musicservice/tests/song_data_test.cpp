/*
 * Feeds JSON texts to the Init methods of SongData and SongTrackData and checks the fields they
 * fill. Members that are missing, of another kind or unreadable do not stop the parse; they give
 * fallback values, which differ by field and by record.
 */
#include <gtest/gtest.h>

#include "app-desktop/musicservice/song_data.h"

namespace {

TEST(SongDataRecord, ReadsCatalogueSong) {
    SongData song;
    // The id and package_size are numbers written as strings, while bpm and Version are plain
    // numbers. The 7 among the vibes is not a string and is skipped.
    song.Init(R"({"id":"42","bpm":120,"active":true,"default":false,"Version":3,"package_size":"1000",
                 "title":"Surf \"x\"","vibes":["calm",7,"epic"],"durations":[15,30]})");
    EXPECT_EQ(song.id, 42);
    EXPECT_EQ(song.bpm, 120);
    EXPECT_TRUE(song.active);
    EXPECT_FALSE(song.isDefault);
    EXPECT_EQ(song.version, 3);  // member names match in any case
    EXPECT_EQ(song.packageSize, 1000);
    EXPECT_EQ(song.title, "Surf \"x\"");
    EXPECT_EQ(song.vibes, (std::vector<std::string>{"calm", "epic"}));
    EXPECT_EQ(song.durations, (std::vector<int32_t>{15, 30}));
}

TEST(SongDataRecord, MissingOrOddMembers) {
    SongData song;
    song.Init(R"({"id":"7abc","active":1,"package_size":1000})");
    // Leading digits count and the rest is dropped, so "7abc" gives 7.
    EXPECT_EQ(song.id, 7);
    EXPECT_FALSE(song.active);  // only the literal true
    EXPECT_EQ(song.bpm, -1);
    EXPECT_EQ(song.version, -1);
    EXPECT_EQ(song.packageSize, 0);  // a number, not a string
    // No digits, a value above the 32-bit maximum of 2147483647, and an empty text: each gives 0.
    for (const char* id : {"abc", "99999999999", ""}) {
        SongData bad;
        bad.Init(std::string(R"({"id":")") + id + "\"}");
        EXPECT_EQ(bad.id, 0) << id;
    }
    SongData notJson;
    notJson.Init("{not json");
    EXPECT_EQ(notJson.id, 0);
    // Text that does not parse leaves bpm at 0, whereas a parsed object without a bpm gives -1.
    EXPECT_EQ(notJson.bpm, 0);
}

}  // namespace

namespace {

TEST(SongTemplateRecord, ReadsTracksAndMarks) {
    SongTrackData t;
    // The title comes from the "en" entry of music_title, and the precise tempo from inside the
    // beat_description_precise array.
    t.Init(R"({"version":4,"music_title":{"en":"Surf"},"genre":"Rock","beats_per_minute":120.5,
              "tracks":[{"duration_seconds":15.5,"music_source_file_short_name":"a.mp3",
                         "beat_description_precise":[{"beats_per_minute_precise":119.9}],
                         "marks":[[{"version":2.9,"music_seconds":1.5},{"music_seconds":3.0}]]}]})");
    EXPECT_EQ(t.version, 4);
    EXPECT_EQ(t.title, "Surf");
    EXPECT_DOUBLE_EQ(t.beatsPerMinute, 120.5);
    ASSERT_EQ(t.tracks.size(), 1u);
    EXPECT_DOUBLE_EQ(t.tracks[0].durationSeconds, 15.5);
    EXPECT_DOUBLE_EQ(t.tracks[0].beatsPerMinutePrecise, 119.9);
    EXPECT_EQ(t.tracks[0].musicFile, "a.mp3");
    ASSERT_EQ(t.tracks[0].marks.size(), 1u);
    // 2.9 is cut to 2, and the second mark has no version. One version stands beside two times, so
    // code must not use one list's size to index the other.
    EXPECT_EQ(t.tracks[0].marks[0].versions, std::vector<int32_t>{2});  // unequal lengths
    EXPECT_EQ(t.tracks[0].marks[0].musicSeconds, (std::vector<double>{1.5, 3.0}));
    SongTrackData none;
    none.Init(R"({"version":1})");
    EXPECT_EQ(none.version, 1);
    EXPECT_TRUE(none.tracks.empty());
    // A template read again: numbers it lacks or gives in another kind read as 0.
    t.Init(R"({"version":"5","beats_per_minute":"fast","tracks":[]})");
    // The first Init left 4 and 120.5 here, so the zeros show that a second Init overwrites old
    // values.
    EXPECT_EQ(t.version, 0);
    EXPECT_DOUBLE_EQ(t.beatsPerMinute, 0.0);
}

}  // namespace
