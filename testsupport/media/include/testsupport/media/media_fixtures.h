#pragma once
// Media files for tests, made once and shared by every test process of one
// test executable, and the byte and atom helpers that build them.
//
// A fixture is written under $KZ_BUILD_DIR/fixtures/ (which CTest sets), or
// in a folder of this process's own without it, first under a temporary name
// and then renamed into place, so that test processes running at once never
// see half a file. Fixtures are read only: copy one before changing it. Each
// returns the file's path, empty when it could not be made. Thread-safe.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Most users never touch atoms: the atom library's headers are a large part of
// a test file's compile time, so those that do include them themselves.
namespace TessarinQuickTime64Atom {
class MovieAtom;
class UserDataAtom;
}  // namespace TessarinQuickTime64Atom

namespace kzmedia {

// A camera-like recording (".mov"): H.264 + AAC at 29.97 frames per second with
// a drop-frame timecode starting at 01:00:00;00, the maker's user data (firmware
// "HD9.01.01.51.00", settings words, a field of view and an unknown "KXTS" atom)
// and metadataTracks tracks named "Kavex MET data" (then "Kavex MET copy")
// whose samples hold distinct bytes, one per half second, the edit starting a
// quarter second in.
std::string cameraClip(double seconds = 1.0, int metadataTracks = 1);

// A 32x32 baseline JPEG made by ffmpeg (bit-exact) with an APP1 Exif block in
// front of its other segments: IFD0 with ImageDescription "holiday", Make and
// an Exif directory holding the MakerNote; Model too when model is not empty.
std::string makerNoteJpeg(const std::string& make, const std::string& makerNote, const std::string& model = "");

// A firmware text of a camera that stores its preview in the Multi-Picture form.
inline constexpr const char* kNewerFirmware = "HD9.01.01.51.00";

// A 64x48 JPEG of a newer Kavex camera (Exif Make and firmware text) followed by
// a 32x24 preview, the preview named as the second image of a big-endian
// Multi-Picture index in an APP2 segment. previewPath, when given, receives the
// path of the preview on its own.
std::string mpfJpeg(std::string* previewPath = nullptr);

// The folder fixtures are made in (created on first use).
std::string fixtureFolder();

// A w x h RGB gradient encoded by TurboJPEG (4:2:0, quality 80).
std::string encodeJpeg(int width, int height, bool progressive);
// The main JPEG with the preview stored after it as the second image of a
// Multi-Picture index, and an Exif block naming a Kavex camera of that firmware
// text in front (none for an empty text: the reader then has no form to read).
std::string jpegWithPreview(const std::string& main, const std::string& preview,
                            const std::string& firmware = kNewerFirmware);

std::string be16(uint16_t v);
std::string be32(uint32_t v);
// A complete atom with a 32-bit size field.
std::string atom(const std::string& type, const std::string& payload);

// Runs ffmpeg quietly with the arguments; false when it fails.
bool ffmpeg(const std::vector<std::string>& args);

// One "KXMF" item: key, type, structure size, repeat and payload (padded to whole words).
std::string kxmfItem(const std::string& key, char type, uint8_t size, uint16_t repeat, const std::string& payload);
// A "DEVC" container item around the body.
std::string devcItem(const std::string& body);
// One 36-byte Lumitag entry: time in milliseconds, four-letter kind, fixed filler words.
std::string lumitagEntry(uint32_t time, const char* kind);

// Rewrites the movie atom of a file whose "moov" is its last atom, first
// appending an mdat that holds the extra bytes (when there are any); edit gets
// the movie and the file offset where the extra bytes begin.
bool rewriteMovie(const std::string& path, const std::string& extra,
                  const std::function<void(TessarinQuickTime64Atom::MovieAtom&, uint64_t)>& edit);

// Maker user data: firmware text, settings words (byteLength bytes of them
// kept) and a field-of-view payload; empty values give no atom.
TessarinQuickTime64Atom::UserDataAtom makerUserData(const std::string& firmware, const std::vector<uint32_t>& words,
                                                    size_t byteLength, const std::string& fov);

// The bytes of every sample of the n-th metadata track of a movie file, in order.
std::string metadataTrackBytes(const std::string& path, size_t n = 0);

// Counts of the first sound track's sample tables that forgeSoundCounts
// overwrites in place with 0xFFFFFFFF, alone or together (an or of these).
enum ForgedCount : unsigned {
    kForgeSampleCount = 1,      // "stsz": constant sample size 1, count 0xFFFFFFFF
    kForgeSamplesPerChunk = 2,  // the first "stsc" entry's samples per chunk
    kForgeChunkCount = 4,       // the "stco"/"co64" entry count
    kForgeTimeCount = 8,        // the first "stts" entry's sample count
    kForgeAll = 15,
};
// Patches those fields of a movie file's bytes (the atoms stay where they are);
// false when the file has no such sound track tables.
bool forgeSoundCounts(const std::string& path, unsigned fields);

// numpy's waveform of a file's sound, for checking ours: L^2 + R^2 per frame of
// ffmpeg's 16-bit stereo PCM of it, summed into count equal runs of whole
// frames (the frames left over dropped; 0 or the frame count: one value per
// frame; more values than frames: zeros), scaled to a largest value of 1.
// Empty when ffmpeg or /usr/bin/python3 with numpy fails.
std::vector<double> numpyWaveform(const std::string& path, size_t count = 0);

// Writes BGRA pixels (rows of width * 4 bytes) as the PPM file "<folder>/<name>.ppm",
// for ffmpeg to compare; returns its path.
std::string writeBgraPpm(const std::string& folder, const std::string& name, const uint8_t* bgra, int32_t width,
                         int32_t height);

// Grey level (0-255) of the pixel at x, y of a picture as stored (no turn by
// its Exif orientation), read with ffmpeg; -1 when ffmpeg fails.
int grayAt(const std::string& path, int x, int y);

}  // namespace kzmedia
