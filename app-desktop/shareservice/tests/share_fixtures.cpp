/*
 * Builds camera-like clips by letting ffmpeg encode a test picture and tone, then rewriting the
 * movie atom at the end of the file. The added metadata samples go into a second mdat placed where
 * the movie atom used to begin, so offsets to the existing media stay valid. makeCameraClip lays
 * out the sample bytes first and passes rewriteMovie an edit that registers them once their final
 * position is known. metadataTrackBytes goes the other way and reads the samples back through the
 * movie atom.
 */
#include "share_fixtures.h"

#include "testsupport/testsupport.h"

namespace sharetest {

using namespace TessarinQuickTime64Atom;

// Each cast keeps the low eight bits, so 0x1234 becomes the bytes 12 34.
std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

bool ffmpeg(const std::vector<std::string>& args) {
    // -y overwrites an existing output file, and -nostdin keeps ffmpeg from reading the terminal.
    std::vector<std::string> argv{"ffmpeg", "-y", "-v", "error", "-nostdin"};
    argv.insert(argv.end(), args.begin(), args.end());
    return kztest::runCommand(argv).exitCode == 0;
}

bool rewriteMovie(const std::string& path, const std::string& extra,
                  const std::function<void(MovieAtom&, uint64_t)>& edit) {
    const std::string bytes = kztest::readFile(path);
    const size_t moovAt = kztest::topLevelAtomOffset(bytes, "moov");
    if (moovAt == std::string::npos) return false;
    MovieAtom movie;
    MemoryByteReader r(reinterpret_cast<const uint8_t*>(bytes.data() + moovAt), int64_t(bytes.size() - moovAt));
    if (movie.Read(r) != 0) return false;
    // Only the bytes before "moov" are kept; anything after it would be lost, which is why it has
    // to be the last atom.
    std::string head = bytes.substr(0, moovAt);
    // The atom size counts its own 8-byte header, so 100 extra bytes give a size of 108.
    if (!extra.empty()) head += be32(uint32_t(8 + extra.size())) + "mdat" + extra;
    // The new mdat starts where "moov" was, so its payload begins 8 bytes later: 5008 for a movie
    // atom found at 5000.
    edit(movie, moovAt + 8);
    std::vector<uint8_t> moov;
    // The file is written only after the movie has been serialized, so a failure up to here leaves
    // it unchanged.
    if (movie.writeToBytes(moov) != 0) return false;
    return kztest::writeFile(path, head + std::string(moov.begin(), moov.end()));
}

UserDataAtom makerUserData(const std::string& firmware, const std::vector<uint32_t>& words, size_t byteLength,
                           const std::string& fov) {
    UserDataAtom u;
    if (!firmware.empty()) {
        u.Firmware.reset(new KavexFirmwareAtom());
        u.Firmware->setPayload(std::vector<uint8_t>(firmware.begin(), firmware.end()));
    }
    if (!words.empty()) {
        std::string w;
        for (uint32_t v : words) w += be32(v);
        // Cuts the words at byteLength, even in the middle of one, or pads with zero bytes when it
        // is larger.
        w.resize(byteLength);
        u.CameraSettings.reset(new KavexCameraSettingsAtom());
        u.CameraSettings->setPayload(std::vector<uint8_t>(w.begin(), w.end()));
    }
    if (!fov.empty()) {
        u.CameraFOV.reset(new KavexCameraFOVAtom());
        u.CameraFOV->setPayload(std::vector<uint8_t>(fov.begin(), fov.end()));
    }
    return u;
}

bool makeCameraClip(const std::string& path, double seconds, int metadataTracks) {
    const std::string d = std::to_string(seconds);
    if (!ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=30000/1001:duration=" + d, "-f", "lavfi", "-i",
                 "sine=frequency=440:sample_rate=48000:duration=" + d, "-c:v", "libx264", "-preset", "ultrafast",
                 "-g", "15", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-timecode", "01:00:00;00", "-f",
                 "mov", path}))
        return false;
    // Half-second samples of distinct sizes and bytes, per track.
    const uint32_t perTrack = uint32_t(seconds * 2);
    // The samples of all tracks share this buffer. placed holds, per track, each sample's offset
    // within it and its size.
    std::string extra;
    std::vector<std::vector<std::pair<uint32_t, uint32_t>>> placed(static_cast<size_t>(metadataTracks));
    for (int t = 0; t < metadataTracks; ++t)
        for (uint32_t i = 0; i < perTrack; ++i) {
            // Sample 2 of track 1 has 200 + 74 + 11 = 285 bytes and starts with the value 26 + 101
            // = 127, so mixed-up samples or tracks show in a comparison.
            const uint32_t size = 200 + 37 * i + 11 * uint32_t(t);
            placed[size_t(t)].push_back({uint32_t(extra.size()), size});
            for (uint32_t b = 0; b < size; ++b) extra += char((b * 7 + i * 13 + uint32_t(t) * 101) & 0xFF);
        }
    return rewriteMovie(path, extra, [&](MovieAtom& movie, uint64_t base) {
        for (int t = 0; t < metadataTracks; ++t) {
            // Only the first track gets the "data" name; further ones are called "Kavex MET copy".
            const std::string name = t == 0 ? "Kavex MET data" : "Kavex MET copy";
            size_t rank = 0;
            movie.addMetadataTrack(name, &rank);
            // Adding base turns offsets within the buffer into file positions.
            for (const auto& [offset, size] : placed[size_t(t)])
                movie.addMetadataSample(rank, base + offset, size, 500);
            movie.setMetadataEditRange(rank, 500, 1000, 0.25);
        }
        UserDataAtom u = makerUserData("HD9.01.01.51.00", {0x40020000u, 0x0000C100u, 2}, 12, "W");
        UnparsedAtom custom(fourcc("KXTS"));
        custom.setPayload({1, 2, 3, 4, 5});
        u.Layout.addUnknown(custom);
        movie.setUserData(u);
    });
}

std::string kxmfItem(const std::string& key, char type, uint8_t size, uint16_t repeat, const std::string& payload) {
    std::string p = payload;
    while (p.size() % 4) p += '\0';
    // The header takes 8 bytes with a four-character key, and a payload of 5 bytes is padded to 8,
    // giving 16. Size and repeat are written as given, without comparing them to the payload.
    return key + std::string(1, type) + std::string(1, char(size)) + be16(repeat) + p;
}

std::string metadataTrackBytes(const std::string& path, size_t n) {
    MovieAtom movie;
    if (movie.readFromFile(path) != 0) return {};
    const std::string bytes = kztest::readFile(path);
    std::string out;
    uint64_t offset = 0;
    uint32_t size = 0;
    // The first index without a sample ends the loop. A sample reaching past the end of the file
    // makes the whole result empty.
    for (uint32_t i = 0; movie.GetMetadataSample(n, i, &offset, &size) == 0; ++i) {
        if (offset + size > bytes.size()) return {};
        out += bytes.substr(size_t(offset), size);
    }
    return out;
}

}  // namespace sharetest
