/*
 * Builds GPS metadata samples as bytes and puts samples into movies, either a new one or a copy of
 * an existing one. A GPS sample is nested from the inside out, since a container states the length
 * of what it holds. Both movie writers go through appendMetadataTrack, which records only offsets
 * and sizes, so the sample bytes must be stored back to back from the same first offset.
 */
#include "testsupport/media/kxmf_fixtures.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>

#include "quicktime/byte_io.h"
#include "quicktime/movie_atoms.h"
#include "testsupport/media/media_fixtures.h"
#include "testsupport/testsupport.h"

namespace kzmedia {

using namespace TessarinQuickTime64Atom;

namespace {

std::string kxmfEntry(const char* key, char type, uint8_t size, uint16_t repeat, const std::string& payload) {
    return kxmfItem(key, type, size, repeat, payload);
}

// firstOffset is an absolute file offset: samples of 100 and 60 bytes from 48 are recorded at 48
// and 148. On false the movie may hold a half-filled track.
bool appendMetadataTrack(MovieAtom& movie, const MetadataTrack& track, uint64_t firstOffset) {
    size_t rank = 0;
    if (movie.AddMetadataTrack(track.handlerName, &rank) != 0) return false;
    uint64_t offset = firstOffset;
    for (const std::string& s : track.samples) {
        if (movie.addMetadataSample(rank, offset, uint32_t(s.size()), track.sampleDuration) != 0) return false;
        offset += s.size();
    }
    return movie.setMetadataEditRange(rank, track.sampleDuration, track.timeScale, 0) == 0;
}

// A short write counts as failure. An offset past the end of the file leaves a gap that reads as
// zeros.
bool writeBytesAt(int fd, const std::string& bytes, uint64_t offset) {
    return ::pwrite(fd, bytes.data(), bytes.size(), off_t(offset)) == ssize_t(bytes.size());
}

}  // namespace

std::string gpsSample(const std::vector<GpsFix>& fixes, uint16_t precision, const std::string& device) {
    std::string scales, units, values;
    for (uint32_t s : {10000000u, 10000000u, 1000u, 1000u, 100u}) scales += be32(s);
    // Each unit is three bytes; for metres the written NUL and the literal's own terminator fill
    // it up.
    for (const char* u : {"deg", "deg", "m\0", "m/s", "m/s"}) units += std::string(u, 3);
    // Values are rounded to signed 32 bits: longitude -122.5 becomes -1225000000, and 180 degrees
    // still fits.
    for (const GpsFix& f : fixes)
        for (double v : {f.latitude * 1e7, f.longitude * 1e7, f.altitude * 1000, f.speed2d * 1000, f.speed3d * 100})
            values += be32(uint32_t(int32_t(std::lround(v))));
    const std::string gps = kxmfEntry("SCAL", 'l', 4, 5, scales) + kxmfEntry("UNIT", 'c', 3, 5, units) +
                            kxmfEntry("GPS5", 'l', 20, uint16_t(fixes.size()), values);
    // The first STRM gets its length from gps, which is appended after it. That length is 16 bits
    // wide and a fix takes 20 bytes, so keep a sample to about 3000 fixes.
    const std::string body = kxmfEntry("DVID", 'L', 4, 1, be32(1)) +
                             kxmfEntry("DVNM", 'c', 1, uint16_t(device.size()), device) +
                             kxmfEntry("STRM", 0, 1, uint16_t(gps.size()), "") + gps +
                             kxmfEntry("STRM", 0, 1, 8, "") + kxmfEntry("GPSP", 'S', 2, 1, be16(precision));
    return devcItem(body);
}

bool writeMetadataMovie(const std::string& path, const MetadataTrack& track) {
    FtypAtom ftyp;
    std::string samples;
    for (const std::string& s : track.samples) samples += s;
    const uint64_t headers = 32 + 16;  // ftyp, then an mdat header with a 64-bit size
    const uint64_t first = track.firstOffset != 0 ? track.firstOffset : headers;
    // A smaller offset would put the samples over the headers.
    if (first < headers) return false;
    MovieAtom movie;
    if (!appendMetadataTrack(movie, track, first)) return false;
    std::vector<uint8_t> moov;
    if (movie.writeToBytes(moov) != 0) return false;

    std::vector<uint8_t> ftypBytes(64);
    MemoryByteWriter w(ftypBytes.data(), ftypBytes.size());
    if (ftyp.Write(w) != 0) return false;
    // The mdat starts at byte 32, so its size covers its header, any gap and the samples: 200
    // sample bytes at 48 give 216, and the moov follows at 248.
    const uint64_t mdatSize = first + samples.size() - 32;
    std::string head(reinterpret_cast<const char*>(ftypBytes.data()), size_t(w.position()));
    head += be32(1) + "mdat" + be32(uint32_t(mdatSize >> 32)) + be32(uint32_t(mdatSize));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = writeBytesAt(fd, head, 0) && writeBytesAt(fd, samples, first) &&
                    writeBytesAt(fd, std::string(moov.begin(), moov.end()), first + samples.size());
    return ::close(fd) == 0 && ok;
}

bool addMetadataTrack(const std::string& moviePath, const std::string& outPath, const MetadataTrack& track) {
    // The movie atom must come last for the rewrite: a stream copy puts it there.
    if (!ffmpeg({"-i", moviePath, "-map", "0", "-c", "copy", outPath})) return false;
    std::string samples;
    for (const std::string& s : track.samples) samples += s;
    // The callback returns nothing, so the track's result comes out through ok. The samples go
    // where rewriteMovie puts them; track.firstOffset has no effect here.
    bool ok = false;
    const bool written = rewriteMovie(outPath, samples, [&](MovieAtom& movie, uint64_t base) {
        ok = appendMetadataTrack(movie, track, base);
    });
    return written && ok;
}

}  // namespace kzmedia
