#pragma once
// Top-level atom walk and movie loading shared by the identifier's extractors
// and the metadata reader.
#include <cstdint>
#include <memory>

namespace TessarinQuickTime64Atom {
class FileIO;
class MovieAtom;
class SyncFileReader;
}  // namespace TessarinQuickTime64Atom

struct UniqueDataBlock;
class ZemiDataCollector;

namespace zemi_detail {

constexpr uint32_t kFileBit = 0x10000;
constexpr uint32_t kSampleBytes = 1024;
// Bounds on what a file may make us allocate.
constexpr uint64_t kMaxMovieAtomBytes = 512ull << 20;
constexpr uint32_t kMaxSampleBytes = 64u << 20;

uint32_t readBe32(const uint8_t* p);
bool isMovieStartType(uint32_t type);
// The first top-level atom of the type, by 16-byte headers from offset 0 (the
// first atom must be one a movie file starts with), read through the reader. 1
// when there is none.
uint32_t findTopLevelAtom(TessarinQuickTime64Atom::SyncFileReader& reader, uint32_t wanted, uint64_t* offset,
                          uint64_t* size);
// Finds, reads and parses the first "moov" through a reader attached to the
// file (block size 512): 0, 1 (no usable walk) or a status | 0x10000.
uint32_t loadMovie(TessarinQuickTime64Atom::FileIO* file, TessarinQuickTime64Atom::MovieAtom* movie);
// Copies the collected pieces into a new block: 0, or 7 when there is no memory
// for it (the source line is printed to standard error, as callers have long seen).
uint32_t collectBlock(const ZemiDataCollector& collector, int line, std::unique_ptr<UniqueDataBlock>* out);

}  // namespace zemi_detail
