/*
 * Turns a media file into a 32-digit hex identifier by gathering a few of its bytes into one block
 * and hashing that block. Calculate picks an extractor by the upper-cased file ending; Extract
 * opens the file, ExtractFromFile parses it, and CollectUniqueData writes header values, chosen
 * samples and the media id in a fixed order. Byte order, piece order and size caps all feed the
 * hash, so a change to one of them changes identifiers already handed out. Failures travel back as
 * status numbers.
 */
#include "app-desktop/mediaservice/zemi/zemi.h"

#include <farmhash.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "quicktime/byte_io.h"
#include "quicktime/file_io.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/sync_file_reader.h"
#include "zemi_internal.h"

using namespace TessarinQuickTime64Atom;

namespace {

std::string upperAscii(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Writes the high byte first whatever the host's byte order, so the hash comes out alike on
// different machines.
void putBe32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

// Reads up to length bytes at offset into dst; the bytes that came.
uint64_t readSome(FileIO* file, uint64_t offset, uint64_t length, uint8_t* dst) {
    uint64_t got = 0;
    if (length == 0) return 0;
    // An error that still delivered bytes counts as a short read, not as a failure; the cap below
    // keeps the caller's position inside the space it set aside.
    if (file->ReadAt(dst, length, &got, offset) != 0 && got == 0) return 0;
    return got > length ? length : got;
}

// The first sound track's media data, chunk by chunk, up to limit bytes. Each
// chunk is read whole through the reader and its first bytes taken; the first
// chunk that cannot be located or read whole ends the count. A chunk larger
// than any sample a file may make us hold counts as unreadable. dst may be null
// (only counts).
uint64_t readSoundBytes(const MovieAtom& movie, SyncFileReader& reader, uint64_t limit, uint8_t* dst) {
    uint64_t total = 0;
    DataBuffer chunk;
    for (uint32_t c = 0; total < limit; ++c) {
        uint64_t offset = 0, bytes = 0;
        if (movie.GetSoundChunk(0, c, &offset, &bytes) != 0) break;
        if (bytes == 0) continue;  // a chunk claiming no bytes adds nothing
        if (bytes > zemi_detail::kMaxSampleBytes || reader.Read(chunk, offset, bytes) != 0) break;
        // With a limit of 1024 and two chunks of 700 bytes, the first gives 700 and the second
        // 324.
        const uint64_t take = std::min<uint64_t>(bytes, limit - total);
        if (dst) std::memcpy(dst + total, chunk.bytes(), take);
        total += take;
    }
    return total;
}

}  // namespace

namespace zemi_detail {

bool isMovieStartType(uint32_t type) {
    return type == fourcc("ftyp") || type == fourcc("wide") || type == fourcc("mdat") || type == fourcc("free") ||
           type == fourcc("moov");
}

uint32_t findTopLevelAtom(SyncFileReader& reader, uint32_t wanted, uint64_t* offset, uint64_t* size) {
    uint64_t at = 0;
    DataBuffer header;
    for (bool first = true;; first = false) {
        // Sixteen bytes cover the plain 8-byte header and the 64-bit size that may follow it. The
        // walk knows no file size, so a failed read is what ends it after the last atom.
        if (reader.Read(header, at, 16) != 0) return 1;
        const uint8_t* h = header.bytes();
        uint64_t atomSize = readBe32(h);
        const uint32_t type = readBe32(h + 4);
        // A 32-bit size of 1 says the real size is in the next eight bytes: the words 1 and 0
        // there give 4 GiB.
        if (atomSize == 1) atomSize = (uint64_t(readBe32(h + 8)) << 32) | readBe32(h + 12);
        // A size of 0 means "to the end of the file" in QuickTime. Here it ends the search even
        // for the wanted type; without this test the walk would stay at the same offset for ever.
        if (atomSize == 0) return 1;
        if (first && !isMovieStartType(type)) return 1;
        if (type == wanted) {
            *offset = at;
            *size = atomSize;
            return 0;
        }
        // Wrap-around of the 64-bit sum would send the walk back to an earlier offset; as it is,
        // the offset grows with each turn and the loop must end.
        if (at + atomSize < at) return 1;
        at += atomSize;
    }
}

// Status 1 without kFileBit is kept for a failed walk, which mapZemiFailure reports as
// kZemiNoMovie; later failures carry the bit and so stay distinct from it.
uint32_t loadMovie(FileIO* file, MovieAtom* movie) {
    SyncFileReader reader;
    reader.attach(file);
    uint64_t offset = 0, size = 0;
    if (findTopLevelAtom(reader, fourcc("moov"), &offset, &size)) return 1;
    // Bounds the atom below. The offset is compared before fileSize - offset is taken, so that
    // difference cannot wrap, as offset + size could.
    uint64_t fileSize = 0;
    if (file->GetSize(&fileSize) != 0) return kFileBit | 1;
    // The whole atom is read into memory: it must lie inside the file.
    if (size < 8 || offset > fileSize || size > fileSize - offset || size > kMaxMovieAtomBytes) return kFileBit | 4;
    DataBuffer bytes;
    if (uint32_t s = reader.Read(bytes, offset, size)) return kFileBit | s;
    MemoryByteReader r = bytes.reader();
    if (uint32_t s = movie->Read(r)) return kFileBit | s;
    movie->setDataLimit(fileSize);
    return 0;
}

uint32_t collectBlock(const ZemiDataCollector& collector, int line, std::unique_ptr<UniqueDataBlock>* out) {
    try {
        auto block = std::make_unique<UniqueDataBlock>();
        block->data.assign(collector.totalLength(), 0);
        collector.CopyTo(block->data.data());
        *out = std::move(block);
        return 0;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Unable to allocate object @ line:%d\n", line);
        return kZemiNoMemory;
    }
}

uint32_t readBe32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

}  // namespace zemi_detail

using namespace zemi_detail;

// The whole code is matched, bit included: 5 is kZemiNoMemory, but kFileBit | 5 is 0x10005, has no
// case and becomes kZemiNoVideo, as do kFileBit | 2 and kFileBit | 4.
uint32_t mapZemiFailure(uint32_t code) {
    switch (code) {
    case 0: return 0;
    case 1: return kZemiNoMovie;
    case 2: return 19;
    case 5: return kZemiNoMemory;
    case 0x10000: return 14;
    case 0x30000: return 15;
    case 0x40000: return 16;
    case 0x50000: return 17;
    default: return kZemiNoVideo;
    }
}

void ZemiDataCollector::AppendInt32(uint32_t value) {
    std::vector<uint8_t> piece(4);
    putBe32(piece.data(), value);
    m_pieces.push_back(std::move(piece));
}

// Copies the bytes, so the caller may reuse its buffer at once. Null data gives an empty piece
// whatever the length, which adds nothing to the block.
void ZemiDataCollector::AppendBytes(const uint8_t* data, size_t length) {
    m_pieces.emplace_back(data, data + (data ? length : 0));
}

size_t ZemiDataCollector::totalLength() const {
    size_t n = 0;
    for (const auto& p : m_pieces) n += p.size();
    return n;
}

void ZemiDataCollector::CopyTo(uint8_t* destination) const {
    for (const auto& p : m_pieces) {
        // An empty vector may hand out a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (p.empty()) continue;
        std::memcpy(destination, p.data(), p.size());
        destination += p.size();
    }
}

std::string CityHash::Hash(const uint8_t* data, size_t length) const {
    // The Fingerprint functions of FarmHash are the ones whose results are fixed across platforms
    // and releases, which a lasting identifier needs; its plain Hash functions may change.
    const util::uint128_t h = util::Fingerprint128(reinterpret_cast<const char*>(data), length);
    // Two halves of 16 digits, zero-padded and low half first, plus the closing null.
    char text[33];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(util::Uint128Low64(h)),
                  static_cast<unsigned long long>(util::Uint128High64(h)));
    return text;
}

MediaUniqueDataExtractor::MediaUniqueDataExtractor(const std::string& extension) : m_extension(upperAscii(extension)) {}

// ---- QuickTime/MP4

uint32_t MP4MediaExtractor::Extract(const std::string& path, std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    FileIO file;
    if (file.Open(path) != 0) return kZemiOpenFailed;
    return ExtractFromFile(&file, out);
}

uint32_t MP4MediaExtractor::ExtractFromFile(FileIO* file, std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    if (!file) return kZemiOpenFailed;
    MovieAtom movie;
    if (uint32_t s = loadMovie(file, &movie)) return mapZemiFailure(s);
    return CollectUniqueData(movie, file, out);
}

// Builds the block as nine big-endian 32-bit values (36 bytes), then sample 0, sample 300, the
// last sample, sound bytes and the media id. Everything that sets the length is worked out before
// the block is allocated.
uint32_t MP4MediaExtractor::CollectUniqueData(const MovieAtom& movie, FileIO* file,
                                              std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    const TrackAtom* video = movie.findTrack(fourcc("vide"));
    if (!video || !video->Media.MediaInformation) return mapZemiFailure(kFileBit | 2);
    uint32_t n = 0;
    if (video->Media.MediaInformation->GetSampleCount(&n) != 0 || n == 0) return mapZemiFailure(kFileBit | 2);

    uint64_t off0 = 0, off300 = 0, offLast = 0;
    uint32_t size0 = 0, size300 = 0, sizeLast = 0;
    if (uint32_t s = movie.LookupVideoSample(0, &off0, &size0)) return mapZemiFailure(kFileBit | s);
    // Index 300 exists from 301 samples on. With exactly 301 it is also the last sample, and its
    // bytes go into the block twice.
    if (n > 300)
        if (uint32_t s = movie.LookupVideoSample(300, &off300, &size300)) return mapZemiFailure(kFileBit | s);
    if (uint32_t s = movie.LookupVideoSample(n - 1, &offLast, &sizeLast)) return mapZemiFailure(kFileBit | s);

    const TrackAtom* sound = movie.findTrack(fourcc("soun"));
    const uint32_t soundDuration = sound ? uint32_t(sound->Media.MediaHeader.Duration) : 0;

    SyncFileReader reader;
    reader.attach(file);
    uint64_t mdatOffset = 0, mdatSize = 0;
    if (findTopLevelAtom(reader, fourcc("mdat"), &mdatOffset, &mdatSize)) mdatSize = 0;

    uint64_t audio = 0;
    if (soundDuration != 0) {
        // A counting pass with no destination: the block's length must be known before it is
        // allocated, and the same walk fills it later.
        audio = readSoundBytes(movie, reader, kSampleBytes, nullptr);
        if (audio == 0) return kZemiSoundUnreadable;
    }

    std::vector<uint8_t> muid;
    if (movie.UserData) {
        UserDataAtom copy(*movie.UserData);
        if (copy.MediaUniqueId) muid = copy.MediaUniqueId->payload();
    }

    auto cap = [](uint32_t s) { return uint64_t(s < kSampleBytes ? s : kSampleBytes); };
    // Three samples of 700 bytes, at least 1024 readable sound bytes and no id give 36 + 700 + 0 +
    // 700 + 1024 = 2460.
    const uint64_t length = 36 + cap(size0) + (n > 300 ? cap(size300) : 0) + cap(sizeLast) + audio + muid.size();
    auto block = std::make_unique<UniqueDataBlock>();
    block->data.assign(length, 0);
    uint8_t* b = block->data.data();
    putBe32(b + 0, uint32_t(movie.MovieHeader.CreationTime));
    putBe32(b + 4, uint32_t(video->Media.MediaHeader.Duration));
    putBe32(b + 8, video->Media.MediaHeader.TimeScale);
    putBe32(b + 12, size0);
    putBe32(b + 16, n > 300 ? size300 : 0);
    putBe32(b + 20, sizeLast);
    putBe32(b + 24, soundDuration);
    putBe32(b + 28, uint32_t(mdatSize >> 32));
    putBe32(b + 32, uint32_t(mdatSize));
    // A short read leaves the tail zero and moves later pieces forward.
    uint64_t at = 36;
    at += readSome(file, off0, cap(size0), b + at);
    if (n > 300) at += readSome(file, off300, cap(size300), b + at);
    at += readSome(file, offLast, cap(sizeLast), b + at);
    if (audio) {
        // The second pass is limited to the first one's count, so it cannot write past the sound's
        // share; fewer bytes mean a chunk no longer reads, and the block is dropped.
        if (readSoundBytes(movie, reader, audio, b + at) < audio) return kZemiSoundUnreadable;
        at += audio;
    }
    if (!muid.empty()) std::memcpy(b + at, muid.data(), muid.size());
    *out = std::move(block);
    return 0;
}

// ---- session files

uint32_t SessionFileMediaExtractor::Extract(const std::string& path, std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    FileIO file;
    if (file.Open(path) != 0) return kZemiNoVideo;
    return ExtractFromFile(&file, out);
}

uint32_t SessionFileMediaExtractor::ExtractFromFile(FileIO* file, std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    if (!file) return kZemiNoVideo;
    MovieAtom movie;
    if (uint32_t s = loadMovie(file, &movie)) return mapZemiFailure(s);
    return CollectUniqueData(movie, file, out);
}

uint32_t SessionFileMediaExtractor::CollectUniqueData(const MovieAtom& movie, FileIO* file,
                                                      std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    ZemiDataCollector collector;
    collector.AppendInt32(uint32_t(movie.MovieHeader.CreationTime));
    std::vector<size_t> ranks;
    movie.FindMetadataTracksByHandlerName("Kavex MET", &ranks);
    if (ranks.empty()) return kZemiNoMetadataTrack;
    const size_t b = ranks.front();
    const TrackAtom* meta = nullptr;
    for (size_t i = b; i < movie.Tracks.size() && !meta; ++i)
        if (movie.Tracks[i].Media.handlerSubtype() == fourcc("meta")) meta = &movie.Tracks[i];
    uint32_t m = 0;
    if (!meta || !meta->Media.MediaInformation || meta->Media.MediaInformation->GetSampleCount(&m) != 0)
        return kZemiNoVideo;
    collector.AppendInt32(m);
    SyncFileReader reader;
    reader.attach(file);
    uint64_t mdatOffset = 0, mdatSize = 0;
    if (findTopLevelAtom(reader, fourcc("mdat"), &mdatOffset, &mdatSize)) mdatSize = 0;
    collector.AppendInt32(uint32_t(mdatSize >> 32));
    collector.AppendInt32(uint32_t(mdatSize));

    DataBuffer sample;
    // Adds sample k or returns a mapped status that ends the extraction. The one buffer serves
    // each sample in turn, as the collector keeps its own copy.
    auto appendSample = [&](uint32_t k) -> uint32_t {
        uint64_t offset = 0;
        uint32_t size = 0;
        if (uint32_t s = movie.GetMetadataSample(b, k, &offset, &size)) return mapZemiFailure(kFileBit | s);
        if (size > kMaxSampleBytes) return mapZemiFailure(kFileBit | 4);
        if (size == 0) {
            collector.AppendBytes(nullptr, 0);
            return 0;
        }
        if (uint32_t s = reader.Read(sample, offset, size)) return mapZemiFailure(kFileBit | s);
        if (uint32_t s = reader.WaitForRead(sample)) return mapZemiFailure(kFileBit | s);
        collector.AppendBytes(sample.bytes(), size);
        return 0;
    };
    for (uint32_t k = 0; k < std::min<uint32_t>(m, 5); ++k)
        if (uint32_t s = appendSample(k)) return s;
    // The last five are added only when they cannot overlap the first five: 10 samples give 0-4
    // and 5-9, while 7 samples give 0-4 and leave out 5 and 6.
    if (m >= 10)
        for (uint32_t k = m - 5; k < m; ++k)
            if (uint32_t s = appendSample(k)) return s;
    if (movie.UserData) {
        UserDataAtom copy(*movie.UserData);
        if (copy.MediaUniqueId)
            collector.AppendBytes(copy.MediaUniqueId->payload().data(), copy.MediaUniqueId->payload().size());
        else
            collector.AppendBytes(nullptr, 0);
    }
    return collectBlock(collector, 227, out);
}

// ---- the calculator

ZEMICalculator::ZEMICalculator() : m_hash(new CityHash) {
    for (const char* e : {".MP4", ".LRV", ".TRV", ".MOV"}) RegisterExtractor(std::make_unique<MP4MediaExtractor>(e));
    for (const char* e : {".JPG", ".JPEG", ".THM"}) RegisterExtractor(std::make_unique<JPEGMediaExtractor>(e));
    RegisterExtractor(std::make_unique<SessionFileMediaExtractor>(".SES"));
}

ZEMICalculator::~ZEMICalculator() = default;

void ZEMICalculator::RegisterExtractor(std::unique_ptr<MediaUniqueDataExtractor> extractor) {
    if (!extractor) return;
    for (auto it = m_extractors.begin(); it != m_extractors.end(); ++it) {
        if ((*it)->extension() == extractor->extension()) {
            // Erasing makes the iterator invalid, so the loop must stop here. One match is enough:
            // this method keeps extensions unique, and a later registration replaces an earlier
            // one.
            m_extractors.erase(it);
            break;
        }
    }
    m_extractors.push_back(std::move(extractor));
}

MediaUniqueDataExtractor* ZEMICalculator::FindExtractor(const std::string& extension) const {
    for (const auto& e : m_extractors)
        if (e->extension() == extension) return e.get();
    return nullptr;
}

uint32_t ZEMICalculator::HashData(const UniqueDataBlock* block, std::string* zemi) const {
    if (zemi) zemi->clear();
    if (!block || !zemi) return kZemiNoBlock;
    *zemi = m_hash->Hash(block->data.data(), block->data.size());
    return 0;
}

uint32_t ZEMICalculator::Calculate(const std::string& path, std::string* zemi) {
    if (!zemi) return kZemiNoOutput;
    zemi->clear();
    // Used for the lookup only; the path is opened as given, since file names may be
    // case-sensitive.
    const std::string upper = upperAscii(path);
    // The last dot of the whole path counts: "a.b/clip" gives ".B/CLIP", an unknown extension
    // rather than none.
    const size_t dot = upper.rfind('.');
    if (dot == std::string::npos) return kZemiNoExtension;
    MediaUniqueDataExtractor* extractor = FindExtractor(upper.substr(dot));
    if (!extractor) return kZemiUnknownExtension;
    std::unique_ptr<UniqueDataBlock> block;
    uint32_t rc = kZemiNoVideo;
    try {
        rc = extractor->Extract(path, &block);
    } catch (const std::bad_alloc&) {
        rc = kZemiNoMemory;
    }
    if (rc != 0) return rc;
    if (!block) return kZemiNoBlock;
    return HashData(block.get(), zemi);
}
