#pragma once
// Finding and loading the movie atom of a file. File-level statuses are the
// reader's or the parse's status with 0x10000 added: 0x10000 | s for a reader
// failure s (10 = the file ended), 0x10001 a top-level atom with size 0 or a size
// below its header, 0x10002 a first atom that cannot start a movie file,
// 0x10003 a short header read without a reader error, 0x10004 the movie atom
// failed to parse.
#include <cstdint>
#include <string>

#include "quicktime/movie_atoms.h"
#include "sdk-core/gcore/thread.h"
#include "quicktime/sync_file_reader.h"

namespace TessarinQuickTime64Atom {

constexpr uint32_t kFileStatusBit = 0x10000;

// Serialises the file-level entry points from opening a file until its reader closes
// (recursive: a rotation holds it across its read and its write).
gcore::Mutex& fileLevelLock();
// False when the lock could not be made; the entry points then answer 3.
bool fileLevelLockMade();

class QuickTimeMovieFile {
public:
    QuickTimeMovieFile() = default;
    ~QuickTimeMovieFile() { m_reader.Close(); }
    QuickTimeMovieFile(const QuickTimeMovieFile&) = delete;
    QuickTimeMovieFile& operator=(const QuickTimeMovieFile&) = delete;

    // Opens the file; 0x10000 | 1 when it cannot be opened.
    uint32_t open(const std::string& path);
    void close() { m_reader.Close(); }
    // Decodes the top-level header at offset: size (64-bit form honoured; a size
    // field of 0 means "to the end of the file"), type and next offset.
    uint32_t readAtomHeader(uint64_t offset, uint64_t* size, uint32_t* type, uint64_t* next);
    // Walks the top-level atoms from 0 to the first "moov".
    uint32_t findMovieAtom(uint64_t* offset, uint64_t* size);
    // findMovieAtom, then loads and parses the movie atom into movie().
    uint32_t readMovie();

    MovieAtom& movie() { return m_movie; }
    SyncFileReader& reader() { return m_reader; }
    uint64_t movieOffset() const { return m_movieOffset; }
    uint64_t movieSize() const { return m_movieSize; }

private:
    MovieAtom m_movie;
    SyncFileReader m_reader;
    uint64_t m_movieOffset = 0;
    uint64_t m_movieSize = 0;
};

}  // namespace TessarinQuickTime64Atom
