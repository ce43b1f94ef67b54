/*
 * Builds the coded samples and the AVI and QuickTime files that the import tests read back. A
 * picture computed from a seed goes through the TRHD encoder, and the resulting byte vectors go to
 * one of two container writers, which assemble the file as one string and write it with a single
 * call. Encoder and file failures come back as empty bytes or false, so callers have to check. A
 * separate helper counts the process's descriptors on a file through /proc, which ties it to
 * Linux.
 */
#include "trhd_fixtures.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include "engine/trhd/trhd.h"
#include "quicktime/byte_io.h"
#include "quicktime/movie_atoms.h"

namespace trhdfix {

namespace {

void putLe32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(char(v >> (8 * i)));
}
void putLe16(std::string& s, uint16_t v) {
    s.push_back(char(v));
    s.push_back(char(v >> 8));
}
// The size field leaves out the pad byte: 5 bytes of data store 5 but occupy 6, making a chunk of
// 14. Without the pad the next chunk would start at an odd offset, where RIFF readers do not look.
std::string riffChunk(const char* id, const std::string& data) {
    std::string s(id, 4);
    putLe32(s, uint32_t(data.size()));
    s += data;
    if (data.size() % 2) s.push_back('\0');
    return s;
}
std::string riffList(const char* type, const std::string& body) { return riffChunk("LIST", std::string(type, 4) + body); }
std::string be32(uint32_t v) {
    return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

}  // namespace

// height is that of one view. In stereo y runs on into the second view, whose blue and red are
// shifted by 101 and 50. Sums wrap at 256; seed 1 at x 2, y 0 gives B 23, G 29, R 9.
Bytes picture(int32_t width, int32_t height, int seed, bool stereo) {
    const int32_t rows = stereo ? height * 2 : height;
    Bytes p(size_t(width) * size_t(rows) * 4);
    for (int32_t y = 0; y < rows; ++y)
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* px = &p[(size_t(y) * size_t(width) + size_t(x)) * 4];
            const int view = y >= height ? 1 : 0;
            px[0] = uint8_t(x * 3 + seed * 17 + view * 101);
            px[1] = uint8_t(y * 5 + seed * 29);
            px[2] = uint8_t((x ^ y) + seed * 7 + view * 50);
            px[3] = 255;
        }
    return p;
}

// bgra holds unpadded rows of width * 4 bytes, height of them or twice that in stereo. If
// preparing or encoding fails the result is empty, which writeAvi would store as a repeated frame.
Bytes encodeBgra(const Bytes& bgra, int32_t width, int32_t height, bool stereo, const std::vector<Tuple>& metadata,
                 int32_t format, int32_t quality) {
    TRHD_EncoderRef encoder = nullptr;
    TRHD_MetadataRef meta = nullptr;
    TRHD_OpenEncoder(&encoder, nullptr);
    TRHD_MetadataOpen(&meta);
    for (const Tuple& t : metadata)
        TRHD_MetadataAdd(meta, TRHD_TAG(t.tag), t.type, uint32_t(t.value.size()), t.value.data(), 0);
    TRHD_MetadataAttach(encoder, meta);
    Bytes out;
    if (TRHD_PrepareToEncode(encoder, width, height, TRHD_PIXEL_BGRa, format, stereo ? TRHD_FLAG_STEREO_PAIR : 0,
                             quality) == TRHD_OK &&
        TRHD_EncodeSample(encoder, bgra.data(), width * 4) == TRHD_OK) {
        const void* data = nullptr;
        size_t size = 0;
        if (TRHD_GetSampleData(encoder, &data, &size) == TRHD_OK)
            out.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    }
    TRHD_CloseEncoder(encoder);
    TRHD_MetadataClose(meta);
    return out;
}

Bytes sample(int32_t width, int32_t height, int seed, bool stereo, const std::vector<Tuple>& metadata, int32_t format,
             int32_t quality) {
    return encodeBgra(picture(width, height, seed, stereo), width, height, stereo, metadata, format, quality);
}

bool writeAvi(const std::string& path, const std::vector<Bytes>& frames, int32_t width, int32_t height,
              const char* codec) {
    const uint32_t count = uint32_t(frames.size());
    std::string avih;
    // 33367 is 1001/30000 of a second in microseconds, matching the 1001 and 30000 in strh; 0x10
    // announces the idx1 index.
    putLe32(avih, 33367), putLe32(avih, 0), putLe32(avih, 0), putLe32(avih, 0x10);
    putLe32(avih, count), putLe32(avih, 0), putLe32(avih, 1), putLe32(avih, 0);
    putLe32(avih, uint32_t(width)), putLe32(avih, uint32_t(height));
    avih.append(16, '\0');
    std::string strh("vids", 4);
    strh.append(codec, 4);
    putLe32(strh, 0), putLe16(strh, 0), putLe16(strh, 0), putLe32(strh, 0);
    putLe32(strh, 1001), putLe32(strh, 30000), putLe32(strh, 0), putLe32(strh, count);
    putLe32(strh, 0), putLe32(strh, 0xFFFFFFFF), putLe32(strh, 0);
    strh.append(8, '\0');
    std::string bitmap;
    putLe32(bitmap, 40), putLe32(bitmap, uint32_t(width)), putLe32(bitmap, uint32_t(height)), putLe16(bitmap, 1),
        putLe16(bitmap, 24);
    bitmap.append(codec, 4);
    bitmap.append(20, '\0');
    const std::string hdrl =
        riffList("hdrl", riffChunk("avih", avih) + riffList("strl", riffChunk("strh", strh) + riffChunk("strf", bitmap)));
    std::string movi, idx1;
    // Index offsets count from the movi type code, so the first chunk is at 4. A 5-byte frame
    // makes a 14-byte chunk and puts the next at 18.
    uint32_t offset = 4;
    for (const Bytes& f : frames) {
        const std::string chunk = riffChunk("00dc", std::string(f.begin(), f.end()));
        idx1 += "00dc";
        putLe32(idx1, f.empty() ? 0 : 0x10), putLe32(idx1, offset), putLe32(idx1, uint32_t(f.size()));
        movi += chunk;
        offset += uint32_t(chunk.size());
    }
    const std::string file = riffChunk("RIFF", "AVI " + hdrl + riffList("movi", movi) + riffChunk("idx1", idx1));
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, file.data(), file.size()) == ssize_t(file.size());
    // close runs whatever write returned; a short write counts as failure.
    return ::close(fd) == 0 && ok;
}

bool writeMov(const std::string& path, const std::vector<Bytes>& frames, int32_t width, int32_t height,
              uint32_t pixelAspectH, uint32_t pixelAspectV) {
    using namespace TessarinQuickTime64Atom;
    std::string samples;
    std::vector<uint32_t> sizes;
    for (const Bytes& f : frames) {
        samples.append(f.begin(), f.end());
        sizes.push_back(uint32_t(f.size()));
    }
    FtypAtom ftyp;
    std::vector<uint8_t> ftypBytes(64);
    MemoryByteWriter w(ftypBytes.data(), ftypBytes.size());
    if (ftyp.Write(w) != 0) return false;
    // Sample offsets are fixed before the file is assembled as ftyp, 16-byte header, samples.
    // Since moov goes last, its size does not move them.
    const uint64_t first = w.position() + 16;  // an mdat header with a 64-bit size
    MovieAtom movie;
    if (movie.addVideoTrack(uint32_t(width), uint32_t(height), pixelAspectH, pixelAspectV, 24, fourcc("TRHD"),
                            fourcc("trsn"), 1, "Tessarin HD") != 0 ||
        movie.addVideoSamples(first, sizes, 1001) != 0 || movie.setVideoEditRange(1001, 30000, 0) != 0)
        return false;
    std::vector<uint8_t> moov;
    if (movie.writeToBytes(moov) != 0) return false;
    std::string file(reinterpret_cast<const char*>(ftypBytes.data()), size_t(w.position()));
    // A 32-bit size of 1 says that the 64-bit size after the type applies; that size includes the
    // 16-byte header.
    const uint64_t mdatSize = 16 + samples.size();
    file += be32(1) + "mdat" + be32(uint32_t(mdatSize >> 32)) + be32(uint32_t(mdatSize));
    file += samples;
    file.append(moov.begin(), moov.end());
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const bool ok = ::write(fd, file.data(), file.size()) == ssize_t(file.size());
    return ::close(fd) == 0 && ok;
}

int openDescriptors(const std::string& path) {
    char wanted[PATH_MAX];
    // The links under /proc/self/fd hold resolved absolute paths, so path is resolved too. A file
    // that does not exist counts as 0.
    if (!realpath(path.c_str(), wanted)) return 0;
    int n = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + e->d_name;
        const ssize_t len = readlink(link.c_str(), target, sizeof target - 1);
        if (len <= 0) continue;
        // readlink adds no terminator, which is why one byte of target was held back.
        target[len] = '\0';
        n += std::string(target) == wanted;
    }
    closedir(dir);
    return n;
}

}  // namespace trhdfix
