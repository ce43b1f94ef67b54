/*
 * Assembles test media as byte strings in memory and writes each file in one go. writeMovie and
 * rewriteMovie both serialise a MovieAtom through movieBytes and place it at the end of the file,
 * while writeJpeg and kxmfItem lay out their bytes by hand with the big-endian helpers. The file
 * writers report failure as false.
 */
#include "media_fixtures.h"

#include <fstream>
#include <iterator>

#include "quicktime/byte_io.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;

namespace mediatest {

// The braces build the string from single characters, so zero bytes survive: be16(42) is 0x00
// 0x2A.
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

namespace {

std::string atomBytes(QuickTimeAtom& a) {
    std::string out(a.GetSize(), '\0');
    MemoryByteWriter w(reinterpret_cast<uint8_t*>(&out[0]), out.size());
    if (a.Write(w) != 0) return {};
    return out;
}

// An empty string means the movie could not be serialised; both callers test for it before
// writing.
std::string movieBytes(MovieAtom& movie) {
    std::vector<uint8_t> bytes;
    if (movie.writeToBytes(bytes) != 0) return {};
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

bool writeMovie(const std::string& path, const MovieSpec& want) {
    FtypAtom ftyp;
    const std::string head = atomBytes(ftyp);
    std::string data;
    std::vector<uint32_t> sizes;
    for (uint32_t i = 0; i < want.videoSamples; ++i) {
        std::string sample(want.sampleSize, '\0');
        // The pattern makes neighbouring samples differ, so a wrong offset shows up: sample 0
        // starts with 0, sample 1 with 31, and byte 2 of sample 1 is 31 + 14 = 45.
        for (uint32_t k = 0; k < want.sampleSize; ++k) sample[k] = char((i * 31 + k * 7) & 0xFF);
        data += sample;
        sizes.push_back(want.sampleSize);
    }
    // Must be computed before the sound is appended, while data holds only video. The 8 is the
    // mdat header; the default 3 samples of 700 bytes put sound at head.size() + 2108.
    const uint64_t soundOffset = head.size() + 8 + data.size();
    const uint32_t soundBytes = 4000;
    if (want.sound)
        for (uint32_t k = 0; k < soundBytes; ++k) data += char((k * 13) & 0xFF);

    MovieAtom movie;
    movie.MovieHeader.CreationTime = want.creationTime;
    movie.MovieHeader.TimeScale = 1000;
    if (movie.addVideoTrack(64, 48, 1, 1, 24, fourcc("avc1"), 0, 0, "AVC", "Video Handler") != 0) return false;
    movie.Tracks[0].Media.MediaHeader.TimeScale = 30000;
    if (movie.addVideoSamples(head.size() + 8, sizes, 1001) != 0) return false;
    // Three samples of 1001 units last 3003 units, about 0.1 s at 30000 per second. Widening first
    // keeps the product from wrapping at 32 bits.
    movie.Tracks[0].Media.MediaHeader.Duration = uint64_t(1001) * want.videoSamples;
    if (want.sound) {
        size_t rank = 0;
        if (movie.addSoundTrack(1, 2, 16, 48000, fourcc("sowt"), 1, &rank) != 0) return false;
        if (movie.addSoundSamples(rank, soundOffset, soundBytes / 2) != 0) return false;
        movie.findTrack(fourcc("soun"))->Media.MediaHeader.Duration = soundBytes / 2;
    }
    if (!want.muid.empty()) {
        UserDataAtom udta;
        udta.MediaUniqueId = CopyPtr<KavexMediaUniqueIdAtom>(new KavexMediaUniqueIdAtom);
        udta.MediaUniqueId->setPayload(want.muid);
        movie.setUserData(udta);
    }
    const std::string moov = movieBytes(movie);
    if (moov.empty()) return false;
    // The mdat size includes its own 8-byte header. With moov last, its length cannot shift the
    // sample offsets stored inside it.
    return kztest::writeFile(path, head + be32(uint32_t(8 + data.size())) + "mdat" + data + moov);
}

// Bytes before moov are kept as they are, so sample offsets stay valid even if the edit makes the
// atom grow. Nothing is written if finding, reading or serialising the atom fails.
bool rewriteMovie(const std::string& path, const std::function<void(MovieAtom&)>& edit) {
    std::string bytes = kztest::readFile(path);
    const size_t moovAt = kztest::topLevelAtomOffset(bytes, "moov");
    if (moovAt == std::string::npos) return false;
    MovieAtom movie;
    MemoryByteReader r(reinterpret_cast<const uint8_t*>(bytes.data() + moovAt), int64_t(bytes.size() - moovAt));
    if (movie.Read(r) != 0) return false;
    edit(movie);
    const std::string moov = movieBytes(movie);
    if (moov.empty()) return false;
    return kztest::writeFile(path, bytes.substr(0, moovAt) + moov);
}

bool writeJpeg(const std::string& path, const std::string& make, const std::string& makerNote,
               const std::string& source) {
    std::string jpeg = kztest::readFile(source);
    if (jpeg.size() < 4) return false;
    // Big-endian TIFF: IFD0 with ImageDescription, Make and the Exif pointer;
    // the Exif directory with the MakerNote. Values follow the directories.
    const std::string description = "holiday";
    // Offsets count from the "MM" that opens the TIFF data. IFD0 takes 2 + 36 + 4 = 42 bytes from
    // 8, so the Exif directory is at 50 and the values start at 68; "holiday" and its NUL then put
    // make at 76.
    const uint32_t ifd0 = 8, ifd0Size = 2 + 3 * 12 + 4, exifDir = ifd0 + ifd0Size, exifSize = 2 + 12 + 4;
    const uint32_t values = exifDir + exifSize;
    const uint32_t descAt = values, makeAt = descAt + uint32_t(description.size()) + 1,
                   noteAt = makeAt + uint32_t(make.size()) + 1;
    auto entry = [](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        return be16(tag) + be16(type) + be32(count) + be32(value);
    };
    std::string tiff = "MM" + be16(42) + be32(ifd0);
    // Entries must stand in ascending tag order, and text counts include the closing NUL. The
    // final zero says that no further directory follows.
    tiff += be16(3) + entry(270, 2, uint32_t(description.size() + 1), descAt) +
            entry(271, 2, uint32_t(make.size() + 1), makeAt) + entry(34665, 4, 1, exifDir) + be32(0);
    tiff += be16(1) + entry(37500, 7, uint32_t(makerNote.size()), noteAt) + be32(0);
    // This order must match descAt, makeAt and noteAt.
    tiff += description + '\0' + make + '\0' + makerNote;
    const std::string app1 = "Exif" + std::string(2, '\0') + tiff;
    // Position 2 is just after the start-of-image marker. The segment length counts its own two
    // bytes but not the FF E1 marker, and being 16 bits wide it limits app1 to 65533 bytes.
    jpeg.insert(2, "\xFF\xE1" + be16(uint16_t(app1.size() + 2)) + app1);
    return kztest::writeFile(path, jpeg);
}

// Padding extends only the payload, to a multiple of four: 6 bytes become 8, while size and repeat
// are written as given.
std::string kxmfItem(const std::string& key, char type, uint8_t size, uint16_t repeat, const std::string& payload) {
    std::string p = payload;
    while (p.size() % 4) p += '\0';
    return key + std::string(1, type) + std::string(1, char(size)) + be16(repeat) + p;
}

}  // namespace mediatest
