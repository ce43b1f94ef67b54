/*
 * Makes JPEG, movie and PPM files for tests, mostly by encoding a plain base and splicing
 * hand-built metadata into its bytes. The cached makers go through sharedFixture, which skips the
 * work when a file of that name exists, so the name must reflect every parameter that changes the
 * content. The JPEG builders work out their offsets before writing, because directories come ahead
 * of the values they point to.
 */
#include "testsupport/media/media_fixtures.h"

#include <turbojpeg.h>

#include <cmath>
#include <cstdio>

#include "fixture_folder.h"
#include "testsupport/testsupport.h"

namespace kzmedia {

using namespace TessarinQuickTime64Atom;

namespace {

// FNV-1a: a file name for fixture parameters of any bytes and length.
std::string parameterKey(const std::string& bytes) {
    // Bytes are read as unsigned so that values from 0x80 up do not sign-extend into the hash. The
    // 16 hex digits and the NUL fill text exactly.
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ull;
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", (unsigned long long)h);
    return text;
}

// Encodes picture and sound with ffmpeg, then adds the metadata tracks and user data through
// rewriteMovie. The sample count is truncated: 1.0 s and 1.4 s both give two samples per track,
// less than 0.5 s gives none.
bool writeCameraClip(const std::string& path, double seconds, int metadataTracks) {
    const std::string d = std::to_string(seconds);
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001:duration=" + d, "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "libx264", "-preset", "ultrafast",
                 "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-timecode", "01:00:00;00", "-f",
                 "mov", path}))
        return false;
    // Half-second samples of distinct sizes and bytes, per track.
    const uint32_t perTrack = uint32_t(seconds * 2);
    std::string extra;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> placed(static_cast<size_t>(metadataTracks));
    for (int t = 0; t < metadataTracks; ++t)
        for (uint32_t i = 0; i < perTrack; ++i) {
            // Track 0 gets 200, 237, ... bytes and track 1 gets 211, 248, ..., so a reader that
            // mixes up tracks or samples shows a wrong length too.
            const uint32_t size = 200 + 37 * i + 11 * uint32_t(t);
            // Offsets are relative to extra; its place in the file is known only when rewriteMovie
            // passes base to the edit.
            placed[size_t(t)].push_back({uint32_t(extra.size()), size});
            for (uint32_t b = 0; b < size; ++b) extra += char((b * 7 + i * 13 + uint32_t(t) * 101) & 0xFF);
        }
    return rewriteMovie(path, extra, [&](MovieAtom& movie, uint64_t base) {
        for (int t = 0; t < metadataTracks; ++t) {
            const std::string name = t == 0 ? "Kavex MET data" : "Kavex MET copy";
            size_t rank = 0;
            movie.AddMetadataTrack(name, &rank);
            for (const auto& [offset, size] : placed[size_t(t)])
                movie.addMetadataSample(rank, base + offset, size, 500);
            movie.setMetadataEditRange(rank, 500, 1000, 0.25);
        }
        // Three words of four bytes each: a byte length of 12 keeps them whole.
        UserDataAtom u = makerUserData("HD9.01.01.51.00", {0x40020000u, 0x0000C100u, 2}, 12, "W");
        UnparsedAtom custom(fourcc("KXTS"));
        custom.setPayload({1, 2, 3, 4, 5});
        u.Layout.addUnknown(custom);
        movie.setUserData(u);
    });
}

bool writeMakerNoteJpeg(const std::string& path, const std::string& make, const std::string& makerNote,
                        const std::string& model, const std::string& source) {
    std::string jpeg = kztest::readFile(source);
    if (jpeg.size() < 4) return false;
    // Big-endian TIFF: IFD0 with ImageDescription, Make, Model (when given) and
    // the Exif pointer; the Exif directory with the MakerNote. Values follow the directories.
    const std::string description = "holiday";
    const uint32_t entries0 = model.empty() ? 3 : 4;
    // A directory is a two-byte count, 12 bytes per entry and a four-byte link to the next one.
    // Without a model, ifd0Size is 42, exifDir 50 and values 68.
    const uint32_t ifd0 = 8, ifd0Size = 2 + entries0 * 12 + 4, exifDir = ifd0 + ifd0Size, exifSize = 2 + 12 + 4;
    const uint32_t values = exifDir + exifSize;
    // Each text takes one byte more for its NUL. With values at 68 the make starts at 76, and
    // after "Kavex" the next value starts at 82.
    const uint32_t descAt = values, makeAt = descAt + uint32_t(description.size()) + 1,
                   modelAt = makeAt + uint32_t(make.size()) + 1,
                   noteAt = modelAt + (model.empty() ? 0 : uint32_t(model.size()) + 1);
    auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        return be16(tag) + be16(type) + be32(count) + be32(value);
    };
    std::string tiff = "MM" + be16(42) + be32(ifd0);
    tiff += be16(uint16_t(entries0)) + entry(270, 2, uint32_t(description.size() + 1), descAt) +
            entry(271, 2, uint32_t(make.size() + 1), makeAt);
    // TIFF wants entries in ascending tag order, so the model goes between the make and the Exif
    // pointer.
    if (!model.empty()) tiff += entry(272, 2, uint32_t(model.size() + 1), modelAt);
    tiff += entry(34665, 4, 1, exifDir) + be32(0);
    tiff += be16(1) + entry(37500, 7, uint32_t(makerNote.size()), noteAt) + be32(0);
    // The values must follow in the order in which descAt, makeAt, modelAt and noteAt were added
    // up.
    tiff += description + '\0' + make + '\0';
    if (!model.empty()) tiff += model + '\0';
    tiff += makerNote;
    const std::string app1 = "Exif" + std::string(2, '\0') + tiff;
    // Goes right behind the two-byte SOI marker. The 16-bit length counts itself, so app1 may hold
    // at most 65533 bytes.
    jpeg.insert(2, "\xFF\xE1" + be16(uint16_t(app1.size() + 2)) + app1);
    return kztest::writeFile(path, jpeg);
}

// The length counts its own two bytes but not the marker: a payload of 10 bytes states 12 and
// takes 14 in the file.
std::string segment(uint8_t marker, const std::string& payload) {
    return std::string("\xFF", 1) + char(marker) + be16(uint16_t(payload.size() + 2)) + payload;
}

// An Exif block naming a Kavex camera with the firmware text; nothing for an empty text.
std::string firmwareExif(const std::string& firmware) {
    if (firmware.empty()) return {};
    // The NUL belongs to a TIFF text and its count, hence the explicit length of 6 for the make.
    const std::string make("Kavex\0", 6), text = firmware + std::string(1, '\0');
    // Header, count, two entries and link come to 38, so the make sits at 38 and the firmware text
    // at 44.
    const uint32_t data = 8 + 2 + 2 * 12 + 4;
    const std::string tiff = "MM" + be16(42) + be32(8) + be16(2) + be16(271) + be16(2) + be32(uint32_t(make.size())) +
                             be32(data) + be16(305) + be16(2) + be32(uint32_t(text.size())) +
                             be32(data + uint32_t(make.size())) + be32(0) + make + text;
    return segment(0xE1, "Exif" + std::string(2, '\0') + tiff);
}

// The main image with a Multi-Picture index (version, image count, entries)
// whose second entry is the preview, stored right after the main image.
std::string withPreview(const std::string& main, const std::string& preview, const std::string& firmware) {
    // The index states the main image's size, which includes the index itself. It is therefore
    // built twice, first with zeros to measure it; the fields have fixed widths, so both come to
    // the same length.
    auto mpf = [&](uint32_t mainSize, uint32_t previewOffset) {
        std::string ifd = be16(3) + be16(0xB000) + be16(7) + be32(4) + "0100" + be16(0xB001) + be16(4) + be32(1) +
                          be32(2) + be16(0xB002) + be16(7) + be32(32) + be32(8 + 2 + 36 + 4) + be32(0);
        // Two entries of 16 bytes, the 32 bytes that the directory places at offset 50. The first
        // image's offset stays 0, as the format requires.
        std::string entries = be32(0x20030000) + be32(mainSize) + be32(0) + be32(0) + be32(0x00020000) +
                              be32(uint32_t(preview.size())) + be32(previewOffset) + be32(0);
        return segment(0xE2, std::string("MPF\0", 4) + "MM" + be16(42) + be32(8) + ifd + entries);
    };
    const std::string exif = firmwareExif(firmware);
    const size_t segmentSize = mpf(0, 0).size();
    const uint32_t mainSize = uint32_t(main.size() + exif.size() + segmentSize);
    // Offsets count from the index's TIFF header: SOI, Exif, then the APP2 marker, length and "MPF\0".
    const uint32_t header = uint32_t(2 + exif.size() + 8);
    // With a main image of 1000 bytes and no Exif block, mainSize is 1090 and header 10, so the
    // stored offset is 1080 and 10 + 1080 is where the preview begins. A main image shorter than
    // two bytes makes substr(2) throw.
    const std::string out = main.substr(0, 2) + exif + mpf(mainSize, mainSize - header) + main.substr(2);
    return out + preview;
}

}  // namespace

std::string cameraClip(double seconds, int metadataTracks) {
    char name[64];
    // Durations that round to the same millisecond share a file; the defaults give
    // camera_clip_1000ms_1.mov.
    std::snprintf(name, sizeof name, "camera_clip_%ldms_%d.mov", std::lround(seconds * 1000), metadataTracks);
    return sharedFixture(name, [&](const std::string& path) { return writeCameraClip(path, seconds, metadataTracks); });
}

std::string makerNoteJpeg(const std::string& make, const std::string& makerNote, const std::string& model) {
    const std::string base = sharedFixture("maker_note_base.jpg", [](const std::string& path) {
        return ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", "-flags", "+bitexact", path});
    });
    if (base.empty()) return {};
    // The length in front keeps make "ab" with note "c" apart from make "a" with note "bc".
    const std::string key = be32(uint32_t(make.size())) + make + makerNote + (model.empty() ? "" : "\n" + model);
    return sharedFixture("maker_note_" + parameterKey(key) + ".jpg", [&](const std::string& path) {
        return writeMakerNoteJpeg(path, make, makerNote, model, base);
    });
}

// The preview becomes a fixture first and mpf.jpg embeds the bytes read back from it, so the two
// match. On failure previewPath is left as it was.
std::string mpfJpeg(std::string* previewPath) {
    const std::string preview = sharedFixture("mpf_preview.jpg", [](const std::string& path) {
        const std::string bytes = encodeJpeg(32, 24, false);
        return !bytes.empty() && kztest::writeFile(path, bytes);
    });
    if (preview.empty()) return {};
    const std::string path = sharedFixture("mpf.jpg", [&](const std::string& temp) {
        const std::string main = encodeJpeg(64, 48, false), small = kztest::readFile(preview);
        return !main.empty() && !small.empty() && kztest::writeFile(temp, withPreview(main, small, kNewerFirmware));
    });
    if (!path.empty() && previewPath) *previewPath = preview;
    return path;
}

std::string jpegWithPreview(const std::string& main, const std::string& preview, const std::string& firmware) {
    return withPreview(main, preview, firmware);
}

std::string encodeJpeg(int width, int height, bool progressive) {
    std::vector<unsigned char> rgb(size_t(width) * height * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
    tjhandle tj = tjInitCompress();
    if (!tj) return {};
    // Starting from null lets TurboJPEG allocate the buffer, which then has to go back through
    // tjFree, also after a failed compression.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    std::string out;
    // A pitch of 0 means rows of width * 3 bytes without padding, as rgb is laid out.
    if (tjCompress2(tj, rgb.data(), width, 0, height, TJPF_RGB, &jpeg, &size, TJSAMP_420, 80,
                    progressive ? TJFLAG_PROGRESSIVE : 0) == 0)
        out.assign(reinterpret_cast<char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(tj);
    return out;
}

std::string writeBgraPpm(const std::string& folder, const std::string& name, const uint8_t* bgra, int32_t width,
                         int32_t height) {
    std::string out = "P6\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n";
    for (size_t i = 0; i < size_t(width) * size_t(height); ++i) {
        // PPM stores red first and has no alpha: the bytes 10, 20, 30, 255 become 30, 20, 10.
        out.push_back(char(bgra[4 * i + 2]));
        out.push_back(char(bgra[4 * i + 1]));
        out.push_back(char(bgra[4 * i]));
    }
    const std::string path = folder + "/" + name + ".ppm";
    kztest::writeFile(path, out);
    return path;
}

int grayAt(const std::string& path, int x, int y) {
    const kztest::CommandResult r =
        kztest::runCommand({"ffmpeg", "-v", "error", "-noautorotate", "-i", path, "-vf",
                            "format=gray,crop=2:2:" + std::to_string(x) + ":" + std::to_string(y), "-f", "rawvideo",
                            "-"});
    // A 2x2 grey crop is four bytes, the first being the wanted pixel. runCommand joins stdout and
    // stderr, so the length check also turns away output with messages mixed in. The unsigned cast
    // keeps 200 from turning into -56.
    return r.exitCode == 0 && r.output.size() == 4 ? static_cast<unsigned char>(r.output[0]) : -1;
}

}  // namespace kzmedia
