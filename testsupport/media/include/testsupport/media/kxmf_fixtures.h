#pragma once
// Camera metadata-track fixtures: metadata-stream samples with a GPS stream,
// and movies whose metadata track holds given samples, written with the atom
// library's movie writer.
#include <cstdint>
#include <string>
#include <vector>

namespace kzmedia {

struct GpsFix {
    double latitude = 0, longitude = 0, altitude = 0, speed2d = 0, speed3d = 0;
};

// One metadata-stream sample: a device (DVID, DVNM) with a GPS stream of the
// fixes (GPS5 scaled by 1e7, 1e7, 1000, 1000, 100, with units) and the
// fix precision (GPSP).
std::string gpsSample(const std::vector<GpsFix>& fixes, uint16_t precision = 100,
                      const std::string& device = "Camera");

struct MetadataTrack {
    std::vector<std::string> samples;
    std::string handlerName = "Kavex MET";
    uint32_t sampleDuration = 1001;
    uint32_t timeScale = 1000;
    // File offset of the first sample; 0 places it right after the headers.
    // Beyond 4 GiB the file is written sparse and the track needs 64-bit offsets.
    uint64_t firstOffset = 0;
};

// A movie holding only the metadata track.
bool writeMetadataMovie(const std::string& path, const MetadataTrack& track);
// A copy of an ffmpeg-made movie with the metadata track added beside its tracks.
bool addMetadataTrack(const std::string& moviePath, const std::string& outPath, const MetadataTrack& track);

}  // namespace kzmedia
