/*
 * Reads and patches the header times and the video matrix of a QuickTime file in place, and maps
 * four right-angle matrices to orientation codes. Each operation parses the file afresh. The
 * writers use the parsed movie only to learn where fields lie, close the reader, and then
 * overwrite just those bytes. The orientation calls are built on the matrix getter and setter, and
 * a rotation is a read followed by a write under one lock.
 */
#include "quicktime/movie_file_ops.h"

#include <cmath>

#include "quicktime/movie_file.h"
#include "sdk-core/gcore/logger.h"

namespace TessarinQuickTime64Atom {

namespace {

constexpr uint32_t kWriteFailed = 0x20003;

// Opens and parses the movie; the caller holds the lock.
uint32_t loadMovie(const std::string& path, QuickTimeMovieFile& file) {
    if (uint32_t s = file.open(path)) return s;
    uint64_t offset = 0, size = 0;
    // A movie atom that can't be found gives a plain 1, without kFileStatusBit, while open and
    // parse failures keep their own codes. readMovie repeats the walk itself.
    if (file.findMovieAtom(&offset, &size)) return 1;
    return file.readMovie();
}

struct Patch {
    uint64_t position;
    std::vector<uint8_t> bytes;
};

// Appends the low bytes of v, highest first: 65536 in 4 bytes becomes 00 01 00 00.
void putBE(std::vector<uint8_t>& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

uint32_t applyPatches(const std::string& path, const std::vector<Patch>& patches) {
    FileIO f;
    if (f.OpenWithMode(path, 2)) return kWriteFailed;
    // The first failure stops the loop, and patches already written stay in the file.
    for (const Patch& p : patches)
        if (f.WriteAt(p.bytes.data(), p.bytes.size(), p.position)) return kWriteFailed;
    return 0;
}

Patch timesPatch(uint64_t movieOffset, const QuickTimeAtomStandardToModificationTime& h, uint32_t creation,
                 uint32_t modification) {
    // The header's offset counts from the start of the movie atom, so the atom's own file position
    // is added. The two times lie side by side, 8 bytes each in the long form and 4 otherwise; in
    // the long form the upper 4 bytes are written as zero.
    Patch p{movieOffset + h.offset() + h.timesFieldOffset(), {}};
    const int width = h.isLongForm() ? 8 : 4;
    putBE(p.bytes, creation, width);
    putBE(p.bytes, modification, width);
    return p;
}

// The orientation getter reports the first code and the rotation getter the second. The signed
// values are matrix elements 0, 1, 3 and 4.
struct Orientation {
    uint32_t first, second;
    int32_t a, b, c, d;
};
const Orientation kOrientations[] = {
    {0, 0, 1, 0, 0, 1},
    {1, 5, 0, -1, 1, 0},
    {3, 3, -1, 0, 0, -1},
    {4, 2, 0, 1, -1, 0},
};

// Either column may match, and no value names two rows: 5 finds the same row as 1, and 2 the same
// row as 4.
const Orientation* byCode(uint32_t code) {
    for (const Orientation& o : kOrientations)
        if (o.first == code || o.second == code) return &o;
    return nullptr;
}

uint32_t readOrientation(const std::string& path, const Orientation** found) {
    double m[9];
    if (uint32_t s = QuickTimeFileGetVideoMatrix(path, m)) return s;
    // The comparison can be exact because a stored 65536 divides to exactly 1.0. Translation is
    // ignored, but a scaled matrix such as 2, 0, 0, 2 matches no row and gives 6.
    for (const Orientation& o : kOrientations)
        if (m[0] == o.a && m[1] == o.b && m[3] == o.c && m[4] == o.d) {
            *found = &o;
            return 0;
        }
    return 6;
}

uint32_t writeOrientation(const std::string& path, const Orientation& o) {
    const double m[9] = {double(o.a), double(o.b), 0, double(o.c), double(o.d), 0, 0, 0, 1};
    return QuickTimeFileSetVideoMatrix(path, m);
}

}  // namespace

uint32_t QuickTimeFileGetTimes(const std::string& path, uint32_t* creation, uint32_t* modification) {
    if (!fileLevelLockMade()) return 3;
    gcore::AutoLock lock(fileLevelLock());
    QuickTimeMovieFile file;
    if (uint32_t s = loadMovie(path, file)) return s;
    if (creation) *creation = uint32_t(file.movie().MovieHeader.CreationTime);
    if (modification) *modification = uint32_t(file.movie().MovieHeader.ModificationTime);
    return 0;
}

uint32_t QuickTimeFileSetTimes(const std::string& path, uint32_t creation, uint32_t modification) {
    if (!fileLevelLockMade()) return 3;
    gcore::AutoLock lock(fileLevelLock());
    QuickTimeMovieFile file;
    if (uint32_t s = loadMovie(path, file)) return s;
    file.close();
    const MovieAtom& movie = file.movie();
    std::vector<const QuickTimeAtomStandardToModificationTime*> headers{&movie.MovieHeader};
    for (const TrackAtom& t : movie.Tracks) {
        headers.push_back(&t.TrackHeader);
        headers.push_back(&t.Media.MediaHeader);
    }
    // Every header is checked before the first byte is written: a header not
    // read from the file stops the work with nothing patched, rather than with
    // some headers rewritten and the rest left with the old times.
    std::vector<Patch> patches;
    for (const auto* h : headers) {
        if (h->offset() == 0) return kFileStatusBit | 2;
        patches.push_back(timesPatch(file.movieOffset(), *h, creation, modification));
    }
    return applyPatches(path, patches);
}

uint32_t QuickTimeFileGetVideoMatrix(const std::string& path, double matrix[9]) {
    if (!matrix) return 4;
    if (!fileLevelLockMade()) return 3;
    gcore::AutoLock lock(fileLevelLock());
    QuickTimeMovieFile file;
    if (uint32_t s = loadMovie(path, file)) return s;
    uint32_t m[9];
    if (file.movie().GetVideoMatrix(m)) return kFileStatusBit | 2;
    // Elements 2, 5 and 8 have 30 fraction bits, the others 16. The cast restores the sign before
    // the division, so 0xFFFF0000 reads as -1.0.
    for (int i = 0; i < 9; ++i) matrix[i] = int32_t(m[i]) / ((i % 3 == 2) ? 1073741824.0 : 65536.0);
    return 0;
}

uint32_t QuickTimeFileSetVideoMatrix(const std::string& path, const double matrix[9]) {
    if (!fileLevelLockMade()) return 3;
    gcore::AutoLock lock(fileLevelLock());
    QuickTimeMovieFile file;
    if (uint32_t s = loadMovie(path, file)) return s;
    file.close();
    uint64_t at = 0;
    if (uint32_t s = file.movie().GetVideoMatrixOffset(&at)) return kFileStatusBit | s;
    Patch p{file.movieOffset() + at, {}};
    for (int i = 0; i < 9; ++i) {
        const double scale = (i % 3 == 2) ? 1073741824.0 : 65536.0;
        // Digits beyond the fixed-point precision are cut toward zero. In a 16-bit-fraction
        // element, 0.5 is stored as 32768.
        putBE(p.bytes, uint32_t(int32_t(std::trunc(matrix[i] * scale))), 4);
    }
    return applyPatches(path, {p});
}

uint32_t QuickTimeFileGetVideoOrientation(const std::string& path, uint32_t* code) {
    if (!code) return 4;
    *code = 0;
    const Orientation* o = nullptr;
    if (uint32_t s = readOrientation(path, &o)) return s;
    *code = o->first;
    return 0;
}

uint32_t QuickTimeFileGetVideoRotation(const std::string& path, uint32_t* code) {
    if (!code) return 4;
    *code = 0;
    const Orientation* o = nullptr;
    if (uint32_t s = readOrientation(path, &o)) return s;
    *code = o->second;
    return 0;
}

uint32_t QuickTimeFileSetVideoOrientation(const std::string& path, uint32_t code) {
    const Orientation* o = byCode(code);
    if (!o) return 6;
    return writeOrientation(path, *o);
}

uint32_t QuickTimeFileRotateClockwise(const std::string& path) {
    // upright -> clockwise -> half -> counter-clockwise -> upright
    static const uint32_t kNext[] = {4, 0, 0, 1, 3};
    if (!fileLevelLockMade()) return 3;
    // Held from the read to the write: no other entry point patches the file between them.
    gcore::AutoLock lock(fileLevelLock());
    const Orientation* o = nullptr;
    if (uint32_t s = readOrientation(path, &o)) return s;
    // The table is indexed by the first code, which is 0, 1, 3 or 4, so slot 2 is not used. From
    // 0, four turns give 4, 3, 1 and 0 again.
    return writeOrientation(path, *byCode(kNext[o->first]));
}

uint32_t QuickTimeFileRotateCounterClockwise(const std::string& path) {
    // Undoes the clockwise table: from 0 the turns give 1, 3, 4 and 0.
    static const uint32_t kNext[] = {1, 3, 0, 4, 0};
    if (!fileLevelLockMade()) return 3;
    gcore::AutoLock lock(fileLevelLock());
    const Orientation* o = nullptr;
    if (uint32_t s = readOrientation(path, &o)) return s;
    return writeOrientation(path, *byCode(kNext[o->first]));
}

}  // namespace TessarinQuickTime64Atom
