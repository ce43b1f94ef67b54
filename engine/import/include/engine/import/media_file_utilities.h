#pragma once
// Orientation of media files by path (movies: the video track's matrix; JPEG
// stills: the Exif orientation tag), a photo's GPS position, and the time-unit
// conversions of the decoders. Orientation values are Exif values 1 to 8.
// JPEG rewrites that change the file's length build the new photo beside the
// original and rename it over it, so a failure leaves the photo as it was.
// Functions are safe to call from any thread, but two writers of one file
// must not run at once.
#include <cstdint>
#include <string>

#include "engine/render/image/engine_status.h"

struct _ExifData;
struct _ExifEntry;

namespace TRMediaPlayerFileUtilities {

struct JpegOrientation {
    int32_t orientation = 1;
    double latitude = 0.0;  // degrees, south negative
    double longitude = 0.0; // degrees, west negative
    bool hasLocation = false;
};

// Statuses: 0 done; 2 a missing out (GetOrientation also for other types);
// 4 a media type without orientation; 5 the container or JPEG operation failed.
class MediaFiles {
public:
    static TRStatus SetOrientation(const std::string& path, int32_t exifValue);
    static TRStatus GetOrientation(const std::string& path, int32_t* exifValue);
    static TRStatus IncreaseOrientation90CW(const std::string& path);
    static TRStatus IncreaseOrientation90CCW(const std::string& path);
};

TRStatus setJpegOrientation(const std::string& path, int32_t exifValue);
TRStatus getJpegOrientation(const std::string& path, JpegOrientation* record);
TRStatus rotateJpegClockwise(const std::string& path);
TRStatus rotateJpegCounterClockwise(const std::string& path);
// Exif value after a quarter turn; a value outside 1 to 8 gives 1.
int32_t exifOrientationAfterTurn(int32_t value, bool clockwise);

// Reads the photo's orientation (1 when it has none), or writes it: in place
// when the first APP1 after at most one APP0 holds the entry, else by
// inserting or replacing that APP1 segment. False on any failure.
// Both say each step on standard output; a read's steps go to the log too.
bool accessExifOrientation(const std::string& path, int32_t* orientation, bool write);
// Writes *orientation into the photo (true when it changed); when an entry was
// rewritten in place, *orientation receives the value it held before.
bool updateJpegOrientation(const std::string& path, int32_t* orientation);
bool readGpsCoordinates(const std::string& path, double* latitude, double* longitude);
bool truncateFile(const std::string& path, uint64_t size);

// The entry of the tag in that directory, or a new one with the tag's defaults.
_ExifEntry* getOrCreateExifEntry(_ExifData* data, int ifd, int tag);

// Tests only: the photo rewrite fails after this many buffer writes (-1: never).
void setRewriteFaultAfterWrites(int writes);

}  // namespace TRMediaPlayerFileUtilities

// value / scale seconds in 100-nanosecond units; 0 for scale 0 or a negative value.
uint64_t hundredNanosecondsFromUnits(int64_t value, uint32_t scale);
// ticks of 100 ns in units of 1/scale s (whole units, a hair of tolerance); 0 for scale 0.
int32_t unitsFromHundredNanoseconds(uint64_t ticks, uint32_t scale);
