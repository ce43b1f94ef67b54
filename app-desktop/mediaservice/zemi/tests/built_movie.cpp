/*
 * Builds a movie file in memory and writes it in one go: a file-type atom, an mdat holding video
 * samples and then sound, and last the moov that points into it. The offsets given to the sample
 * tables are places in the finished file, so the order of the pieces must match the sums made
 * here.
 */
#include "built_movie.h"

#include "quicktime/byte_io.h"
#include "quicktime/movie_atoms.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;

using kzmedia::be32;

namespace zemitest {

namespace {

// An empty string stands for failure, here and in movieBytes.
std::string atomBytes(QuickTimeAtom& a) {
    std::string out(a.GetSize(), '\0');
    MemoryByteWriter w(reinterpret_cast<uint8_t*>(&out[0]), out.size());
    if (a.Write(w) != 0) return {};
    return out;
}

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
        // Sample 1 has byte 2 = 31 + 14 = 45, so neighbouring samples differ and runs repeat byte
        // for byte.
        for (uint32_t k = 0; k < want.sampleSize; ++k) sample[k] = char((i * 31 + k * 7) & 0xFF);
        data += sample;
        sizes.push_back(want.sampleSize);
    }
    // Taken while data holds only video, so it is where the sound will start; the 8 is the mdat
    // header.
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
    movie.Tracks[0].Media.MediaHeader.Duration = uint64_t(1001) * want.videoSamples;
    if (want.sound) {
        size_t rank = 0;
        if (movie.addSoundTrack(1, 2, 16, 48000, fourcc("sowt"), 1, &rank) != 0) return false;
        // Two bytes a sample: 4000 bytes are 2000 samples.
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
    return kztest::writeFile(path, head + be32(uint32_t(8 + data.size())) + "mdat" + data + moov);
}

}  // namespace zemitest
