/*
 * Finds the movie atom of a QuickTime file by stepping from one top-level atom header to the next,
 * then parses that atom into memory. The file has to be opened first, because the walk takes both
 * its bytes and the file size from the reader. A successful parse also records where the atom
 * lies, so that offsets inside the movie can be turned into file positions. Failures carry
 * kFileStatusBit together with a small code.
 */
#include "quicktime/movie_file.h"

#include "sdk-core/gcore/logger.h"

namespace TessarinQuickTime64Atom {

// The function-local static is built on first use, so the check below can run during library load.
// The rotate calls hold this lock while the matrix calls take it again on the same thread, so it
// has to be re-entrant.
gcore::Mutex& fileLevelLock() {
    static gcore::Mutex lock;
    return lock;
}

namespace {
// Made while the library loads, before any entry point can be called.
const bool g_lockMade = fileLevelLock().native() != nullptr;
}  // namespace

bool fileLevelLockMade() { return g_lockMade && fileLevelLock().native(); }

uint32_t QuickTimeMovieFile::open(const std::string& path) {
    if (m_reader.Open(path)) return kFileStatusBit | 1;
    return 0;
}

uint32_t QuickTimeMovieFile::readAtomHeader(uint64_t offset, uint64_t* size, uint32_t* type, uint64_t* next) {
    *size = 0;
    *type = 0;
    *next = 0;
    const uint64_t fileSize = m_reader.fileSize();
    // An offset at or past the end gives 0 instead of wrapping, so a walk that runs out of atoms
    // stops with code 10.
    const uint64_t available = offset < fileSize ? fileSize - offset : 0;
    // Only the bytes that exist are asked for, so a small last atom still decodes.
    const uint64_t want = available < 16 ? available : 16;
    if (want < 8) return kFileStatusBit | 10;
    DataBuffer buffer;
    if (uint32_t s = m_reader.Read(buffer, offset, want)) return kFileStatusBit | s;
    if (m_reader.WaitForRead(buffer)) return kFileStatusBit | 4;
    MemoryByteReader r = buffer.reader();
    if (r.remaining() < 8) return kFileStatusBit | 3;
    uint64_t atomSize = r.u32();
    *type = r.u32();
    // A 32-bit size of 1 means that the real size follows in 8 more bytes. That header takes 16
    // bytes, so a smaller size is refused, just as 2 to 7 are in the short form.
    if (atomSize == 1) {
        if (r.remaining() < 8) return kFileStatusBit | 10;
        atomSize = r.u64();
        if (atomSize < 16) return kFileStatusBit | 1;
    } else if (atomSize != 0 && atomSize < 8) {
        return kFileStatusBit | 1;
    }
    *size = atomSize;
    *next = offset + atomSize;
    return 0;
}

uint32_t QuickTimeMovieFile::findMovieAtom(uint64_t* offset, uint64_t* size) {
    const uint64_t fileSize = m_reader.fileSize();
    uint64_t at = 0;
    for (bool first = true;; first = false) {
        uint64_t atomSize = 0, next = 0;
        uint32_t type = 0;
        if (uint32_t s = readAtomHeader(at, &atomSize, &type, &next)) return s;
        // Size 0 means "to the end of the file", the form of a movie atom written last: such a
        // movie is all there and is read. Any other atom of size 0 ends the walk.
        if (atomSize == 0 && type == fourcc("moov")) atomSize = fileSize - at;
        if (atomSize == 0) return kFileStatusBit | 1;
        if (first && type != fourcc("ftyp") && type != fourcc("wide") && type != fourcc("mdat") &&
            type != fourcc("free") && type != fourcc("moov"))
            return kFileStatusBit | 2;
        if (type == fourcc("moov")) {
            *offset = at;
            *size = atomSize;
            return 0;
        }
        at += atomSize;
    }
}

uint32_t QuickTimeMovieFile::readMovie() {
    uint64_t offset = 0, size = 0;
    if (uint32_t s = findMovieAtom(&offset, &size)) return s;
    if (offset + size > m_reader.fileSize()) return kFileStatusBit | 10;
    DataBuffer buffer;
    if (uint32_t s = m_reader.Read(buffer, offset, size)) return kFileStatusBit | s;
    if (m_reader.WaitForRead(buffer)) return kFileStatusBit | 4;
    MemoryByteReader r = buffer.reader();
    if (AtomStatus s = m_movie.Read(r)) return kFileStatusBit | s;
    m_movie.setDataLimit(m_reader.fileSize());
    m_movieOffset = offset;
    m_movieSize = size;
    return 0;
}

uint32_t MovieAtom::readFromFile(const std::string& path) {
    gcore::AutoLock lock(fileLevelLock());
    QuickTimeMovieFile file;
    if (uint32_t s = file.open(path)) return s;
    // The movie is replaced only after this succeeds, so a failed read leaves the old contents in
    // place.
    if (uint32_t s = file.readMovie()) return s;
    *this = std::move(file.movie());
    return 0;
}

}  // namespace TessarinQuickTime64Atom
