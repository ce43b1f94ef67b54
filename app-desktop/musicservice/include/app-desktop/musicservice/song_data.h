#pragma once
// The song-information record of the music catalogue, read from its JSON.
#include <cstdint>
#include <string>
#include <vector>

struct cJSON;

class JSONHelper {
public:
    virtual ~JSONHelper() = default;
    // A string member's text (names match in any case); empty when missing or not a string.
    static std::string GetStringValue(const cJSON* object, const char* name);
};

class SongData : public JSONHelper {
public:
    ~SongData() override = default;
    // Fills the record; members not found keep their "missing" values.
    void Init(const std::string& json);
    // The same from a parsed song object (a catalogue element).
    void InitFromObject(const cJSON* object);

    int32_t id = 0;
    std::string packageURL;
    bool active = false;
    bool isDefault = false;
    int32_t bpm = 0;
    int32_t version = 0;
    std::string effectiveDate, expiryDate, songBlob;
    std::string title, artist, author, genre;
    int32_t packageSize = 0;
    std::string songGUID, songFilePath;
    std::vector<std::string> vibes;
    std::vector<int32_t> durations;
};

// One group of marks of a track: the two lists fill independently.
class SongMark : public JSONHelper {
public:
    ~SongMark() override = default;
    void Init(const cJSON* array);
    std::vector<int32_t> versions;
    std::vector<double> musicSeconds;
};

// One cut of a song template.
class SongTrack : public JSONHelper {
public:
    ~SongTrack() override = default;
    void Init(const cJSON* object);
    int32_t version = 0;
    double beatsPerMinutePrecise = 0.0, initialBeatOffsetSeconds = 0.0;
    double durationSeconds = 0.0, initialBeatOffset = 0.0;
    std::string inferredCutMethod;
    std::vector<SongMark> marks;
    std::string musicFile, waveformFile;
};

// A downloaded song template.
class SongTrackData : public JSONHelper {
public:
    ~SongTrackData() override = default;
    void Init(const std::string& json);
    int32_t version = 0;
    std::string title;
    std::vector<std::string> vibes;
    std::string genre;
    double beatsPerMinute = 0.0;
    std::vector<SongTrack> tracks;
};
