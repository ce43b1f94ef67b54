/*
 * Parses an AVI file's RIFF chunks and finds where the video and audio chunks lie. parseAviRiff
 * walks the headers up to the "movi" list, filling one video and one audio stream, then reads the
 * "idx1" index behind that list. The standard indexes that a super index points to are loaded
 * later, by ensureIndex, which has to succeed before activeIndex is used for lookups. The audio
 * stream keeps a cursor of chunk number and samples consumed, which the seeks set and readSamples
 * advances. Numbers are little-endian, while four-character codes are loaded big-endian to match
 * fourcc.
 */
#include "quicktime/avi_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "quicktime/byte_io.h"

namespace TessarinQuickTime64Atom {

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    // Widened before shifting, because a byte of 0x80 or more shifted by 24 would overflow int.
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

// These two ids are followed by a four-byte list type and then nested chunks, where other chunks
// hold plain data.
bool isList(uint32_t id) { return id == fourcc("RIFF") || id == fourcc("LIST"); }

// The first n bytes of a chunk's data, zero-filled where the chunk is shorter.
std::vector<uint8_t> firstBytes(const RiffChunk& c, size_t n) {
    std::vector<uint8_t> out(n, 0);
    std::copy_n(c.data.begin(), std::min(n, c.data.size()), out.begin());
    return out;
}

AVIMainHeader mainHeaderOf(const RiffChunk& c) {
    // The 14 fields take 56 bytes, so the zero-filled copy of 64 lets a short chunk be read
    // without further checks; its absent fields become 0.
    const std::vector<uint8_t> b = firstBytes(c, 64);
    AVIMainHeader h;
    uint32_t* fields[] = {&h.microSecPerFrame, &h.maxBytesPerSec, &h.paddingGranularity, &h.flags,
                          &h.totalFrames,      &h.initialFrames,  &h.streams,            &h.suggestedBufferSize,
                          &h.width,            &h.height,         &h.reserved[0],        &h.reserved[1],
                          &h.reserved[2],      &h.reserved[3]};
    for (size_t i = 0; i < 14; ++i) *fields[i] = le32(&b[4 * i]);
    return h;
}

AVIExtendedHeader extendedHeaderOf(const RiffChunk& c) {
    // 248 bytes are the frame count and 61 reserved words: 4 + 4 * 61.
    const std::vector<uint8_t> b = firstBytes(c, 248);
    AVIExtendedHeader h;
    h.totalFrames = le32(&b[0]);
    for (size_t i = 0; i < 61; ++i) h.reserved[i] = le32(&b[4 + 4 * i]);
    return h;
}

// Reads 56 bytes without a check of its own; readStreamList refuses a shorter "strh" before
// calling.
AVIStreamHeader streamHeaderOf(const RiffChunk& c) {
    const uint8_t* d = c.data.data();
    AVIStreamHeader h;
    h.type = loadU32(d);
    h.handler = loadU32(d + 4);
    h.flags = le32(d + 8);
    h.priority = le16(d + 12);
    h.language = le16(d + 14);
    h.initialFrames = le32(d + 16);
    h.scale = le32(d + 20);
    h.rate = le32(d + 24);
    h.start = le32(d + 28);
    h.length = le32(d + 32);
    h.suggestedBufferSize = le32(d + 36);
    h.quality = le32(d + 40);
    h.sampleSize = le32(d + 44);
    h.frameLeft = int16_t(le16(d + 48));
    h.frameTop = int16_t(le16(d + 50));
    h.frameRight = int16_t(le16(d + 52));
    h.frameBottom = int16_t(le16(d + 54));
    return h;
}

// The caller must provide 40 bytes. Width and height are signed, since a bitmap header uses a
// negative height for rows stored top to bottom.
AVIBitmapHeader bitmapHeaderOf(const uint8_t* d) {
    AVIBitmapHeader h;
    h.size = le32(d);
    h.width = int32_t(le32(d + 4));
    h.height = int32_t(le32(d + 8));
    h.planes = le16(d + 12);
    h.bitCount = le16(d + 14);
    h.compression = loadU32(d + 16);
    h.sizeImage = le32(d + 20);
    h.xPelsPerMeter = int32_t(le32(d + 24));
    h.yPelsPerMeter = int32_t(le32(d + 28));
    h.colorsUsed = le32(d + 32);
    h.colorsImportant = le32(d + 36);
    return h;
}

// A format shorter than 18 bytes (the PCM wave format of 16) has no extra-data size.
AVIWaveFormat waveFormatOf(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> b(18, 0);
    std::copy_n(data.begin(), std::min<size_t>(18, data.size()), b.begin());
    AVIWaveFormat w;
    w.formatTag = le16(&b[0]);
    w.channels = le16(&b[2]);
    w.samplesPerSec = le32(&b[4]);
    w.avgBytesPerSec = le32(&b[8]);
    w.blockAlign = le16(&b[12]);
    w.bitsPerSample = le16(&b[14]);
    w.extraSize = le16(&b[16]);
    return w;
}

}  // namespace

uint32_t RiffChunk::read(FileIO& f, uint64_t fileSize, uint64_t pos, bool loadData) {
    uint8_t head[12];
    uint64_t got = 0;
    // Positions the file as well: the plain Read calls below go on from the end of these 8 bytes,
    // so no other access to the file may come between.
    if (pos + 8 > fileSize || f.ReadAt(head, 8, &got, pos) || got != 8) return kAviFail;
    *this = RiffChunk();
    position = pos;
    id = loadU32(head);
    size = le32(head + 4);
    // A size of 5 becomes 6, so that the next chunk is looked for after the pad byte.
    size += size & 1;  // data is padded to an even length
    if (isList(id)) {
        // The list type is counted in the list's size, hence the minimum of 4. The body is neither
        // loaded nor checked against the file size here; the parser bounds its walk with the
        // smaller of the two ends.
        if (size < 4 || f.Read(head + 8, 4, &got) || got != 4) return kAviFail;
        listType = loadU32(head + 8);
        return kAviOk;
    }
    if (pos + 8 + size > fileSize) return kAviFail;
    // Filler chunks are checked against the file size but not loaded, so their data stays empty.
    if (!loadData || id == fourcc("JUNK")) return kAviOk;
    try {
        data.resize(size);
    } catch (const std::bad_alloc&) {
        return kAviOutOfMemory;
    }
    if (size && (f.Read(data.data(), size, &got) || got != size)) return kAviFail;
    return kAviOk;
}

namespace {

uint32_t readSuperIndex(const RiffChunk& c, AVISuperIndex& index) {
    if (c.data.size() < 24) return kAviFail;
    const uint8_t* d = c.data.data();
    const uint32_t inUse = le32(d + 4);
    // Entries of 16 bytes follow a 24-byte header. Dividing the room instead of multiplying the
    // count means a huge count cannot overflow: 72 bytes of data allow at most 3 entries.
    if (inUse > (c.data.size() - 24) / 16) return kAviFail;
    index.Entries.clear();
    return withinMemory(kAviFail, [&] {
        for (uint32_t i = 0; i < inUse; ++i) {
            const uint8_t* e = d + 24 + 16 * i;
            index.Entries.push_back({le64(e), le32(e + 8), le32(e + 12)});
        }
        return kAviOk;
    });
}

uint32_t readStreamList(FileIO& f, uint64_t fileSize, uint64_t pos, uint64_t end, AVIFileParser& p) {
    RiffChunk strh, strf;
    // "strh" has to come first and "strf" directly after it, because the header's type decides how
    // the format is read.
    if (strh.read(f, fileSize, pos) || strh.id != fourcc("strh") || strh.data.size() < 56) return kAviFail;
    if (strf.read(f, fileSize, strh.next()) || strf.id != fourcc("strf")) return kAviFail;
    const AVIStreamHeader header = streamHeaderOf(strh);
    const std::vector<uint8_t>& s = strf.data;
    AVIStream* stream = nullptr;
    if (header.type == fourcc("vids")) {
        if (s.size() < 40) return kAviFail;
        // There is one video and one audio stream, so a later list of the same kind replaces the
        // earlier one, indexes included.
        AVIVideoStream& v = p.video;
        v.reset();
        v.bitmap = bitmapHeaderOf(s.data());
        // The smallest of the extra bytes declared, those present and 2192. A declared size of 48
        // with a 44-byte format gives 4 bytes; a declared size of 40 or less gives 0 instead of
        // wrapping.
        const size_t extra = std::min<size_t>({v.bitmap.size > 40 ? v.bitmap.size - 40 : 0, s.size() - 40, 2192});
        v.codecData.assign(s.begin() + 40, s.begin() + 40 + long(extra));
        stream = &v;
    } else if (header.type == fourcc("auds")) {
        if (s.size() < 16) return kAviFail;
        AVIAudioStream& a = p.audio;
        a.reset();
        a.format = waveFormatOf(s);
        stream = &a;
    } else {
        // Other stream types are accepted and leave nothing behind.
        return kAviOk;
    }
    stream->header = header;
    stream->found = true;
    // Of the chunks left in the list just "indx" is used, but one that cannot be read fails the
    // whole stream.
    for (uint64_t at = strf.next(); at + 8 <= end;) {
        RiffChunk c;
        if (c.read(f, fileSize, at)) return kAviFail;
        if (c.id == fourcc("indx") && readSuperIndex(c, stream->superIndex)) return kAviFail;
        at = c.next();
    }
    return kAviOk;
}

uint32_t readLegacyIndex(FileIO& f, uint64_t fileSize, uint64_t pos, uint64_t base, AVIFileParser& p) {
    RiffChunk c;
    // E_OUTOFMEMORY when the index could not be held, E_FAIL when there is none.
    if (uint32_t s = c.read(f, fileSize, pos)) return s == kAviOutOfMemory ? s : kAviFail;
    if (c.id != fourcc("idx1")) return kAviFail;
    // Entries are 16 bytes; a partial one at the end is ignored.
    const size_t n = c.data.size() / 16;
    p.video.oldIndex.Entries.clear();
    p.audio.oldIndex.Entries.clear();
    return withinMemory(kAviOutOfMemory, [&] {
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* e = c.data.data() + 16 * i;
            // The third character of the chunk id gives the kind and the stream number before it
            // is not looked at, so "00dc" and "01dc" land in the same video index.
            const char kind = char(e[2]);
            AVIOldIndex* index = kind == 'w' ? &p.audio.oldIndex
                                 : (kind == 'd' || kind == 'i' || kind == 'x') ? &p.video.oldIndex
                                                                               : nullptr;
            // The entry holds id, flags, offset and size in that order; base turns the offset into
            // a file position.
            if (index) index->Entries.push_back({base + le32(e + 8), le32(e + 12), le32(e + 4)});
        }
        return kAviOk;
    });
}

}  // namespace

// ---- indexes ----

uint32_t AVISuperIndex::count() const {
    // Counts loaded entries, so the result is 0 until load has succeeded.
    uint32_t n = 0;
    for (const StandardIndex& s : m_indexes) n += uint32_t(s.entries.size());
    return n;
}

uint32_t AVISuperIndex::load(FileIO& file) {
    // A second load is refused; ensureIndex tests loaded() first and so does not run into this.
    if (loaded()) return kAviFail;
    return withinMemory(kAviOutOfMemory, [&] { return loadIndexes(file); });
}

uint32_t AVISuperIndex::loadIndexes(FileIO& file) {
    uint64_t fileSize = 0;
    file.GetSize(&fileSize);
    // Built in a local list and moved in at the end, so a failure halfway leaves no partial index
    // behind.
    std::vector<StandardIndex> indexes;
    uint32_t first = 0;
    for (const Entry& e : Entries) {
        RiffChunk c;
        if (c.read(file, fileSize, e.offset)) return kAviFail;
        // The id must begin with "ix"; the other two characters are not checked.
        if ((c.id >> 16) != ((uint32_t('i') << 8) | 'x') || c.data.size() < 24) return kAviFail;
        const uint8_t* d = c.data.data();
        const uint32_t inUse = le32(d + 4);
        // Accepts subtype 0 and type 1, a plain index of chunks, whose entries are 8 bytes each.
        if (d[2] != 0 || d[3] != 1 || inUse > (c.data.size() - 24) / 8) return kAviFail;
        StandardIndex s;
        s.baseOffset = le64(d + 12);
        // Samples are numbered on across the indexes: after one of 100 entries the next starts at
        // 100.
        s.firstSample = first;
        for (uint32_t i = 0; i < inUse; ++i) s.entries.push_back({le32(d + 24 + 8 * i), le32(d + 28 + 8 * i)});
        first += inUse;
        indexes.push_back(std::move(s));
    }
    m_indexes = std::move(indexes);
    return kAviOk;
}

const AVISuperIndex::StandardIndex* AVISuperIndex::find(uint32_t sample) const {
    // The first comparison guards the unsigned subtraction, which would wrap for a sample before
    // this index.
    for (const StandardIndex& s : m_indexes)
        if (sample >= s.firstSample && sample - s.firstSample < s.entries.size()) return &s;
    return nullptr;
}

uint32_t AVISuperIndex::lookup(uint32_t sample, uint64_t* offset, uint32_t* size) const {
    if (!offset || !size) return kAviPointer;
    *offset = 0;
    *size = 0;
    // No super index at all is kAviFail, while one that is present but not loaded is kAviPointer.
    if (Entries.empty()) return kAviFail;
    if (!loaded()) return kAviPointer;
    const StandardIndex* s = find(sample);
    if (!s) return kAviFail;
    // The first word is relative to the index's base offset. The top bit of the second marks a
    // chunk that is not a key frame and is masked out of the size: 0x80000400 means 1024 bytes.
    const auto& e = s->entries[sample - s->firstSample];
    *offset = s->baseOffset + e.first;
    *size = e.second & 0x7FFFFFFF;
    return kAviOk;
}

bool AVISuperIndex::isKeyFrame(uint32_t sample) const {
    const StandardIndex* s = find(sample);
    // A sample that no loaded index covers is reported as not a key frame.
    return s && !(s->entries[sample - s->firstSample].second & 0x80000000u);
}

uint32_t AVIOldIndex::lookup(uint32_t sample, uint64_t* offset, uint32_t* size) const {
    if (!offset || !size) return kAviPointer;
    // Past the end the outputs keep what they held, unlike the super index, which zeroes them
    // first.
    if (sample >= Entries.size()) return kAviFail;
    *offset = Entries[sample].offset;
    *size = Entries[sample].size;
    return kAviOk;
}

// ---- streams ----

void AVIStream::reset() {
    found = false;
    header = AVIStreamHeader();
    superIndex = AVISuperIndex();
    oldIndex = AVIOldIndex();
}

uint32_t AVIStream::loadStandardIndexes(FileIO* file) {
    if (!file) return kAviPointer;
    return superIndex.load(*file);
}

uint32_t AVIStream::ensureIndex(FileIO* file) {
    // A super index takes precedence and is loaded on first use. If that fails the error is
    // returned, with no fallback to the old index; the file is needed just for this load.
    if (!superIndex.Entries.empty()) return superIndex.loaded() ? kAviOk : loadStandardIndexes(file);
    return oldIndex.Entries.empty() ? kAviFail : kAviOk;
}

const AVIIndexBase& AVIStream::activeIndex() const {
    // Chosen by whether entries exist, not by whether they are loaded, in step with ensureIndex.
    // The reference is to a member, so reset changes what it shows.
    if (!superIndex.Entries.empty()) return superIndex;
    return oldIndex;
}

void AVIVideoStream::reset() {
    AVIStream::reset();
    bitmap = AVIBitmapHeader();
    codecData.clear();
}

void AVIAudioStream::reset() {
    AVIStream::reset();
    format = AVIWaveFormat();
    chunkIndex = 0;
    consumed = 0;
}

// Puts the cursor at the stream's start offset, counted in blocks of header.scale bytes; scale is
// a divisor and so must not be 0.
uint32_t AVIAudioStream::seekToStart(FileIO* file) {
    if (header.scale == 0) return kAviFail;
    // Rounded up to a multiple of 16 and stored back: 1000 becomes 1008, and a repeated call
    // leaves it there.
    header.start = (header.start + 15) / 16 * 16;
    chunkIndex = 0;
    consumed = 0;
    if (header.start == 0) return kAviOk;
    if (ensureIndex(file)) return kAviFail;
    uint64_t rest = header.start;
    for (;; ++chunkIndex) {
        uint64_t offset = 0;
        uint32_t size = 0;
        // Running out of chunks, or meeting an empty one, ends the search with consumed at 0 and
        // still returns kAviOk.
        if (activeIndex().lookup(chunkIndex, &offset, &size) || size == 0) break;
        const uint64_t blocks = size / header.scale;
        // With a start of 1008, a scale of 4 and chunks of 2000 bytes, two chunks use up 500
        // blocks each and the cursor becomes chunk 2 with 8 consumed.
        if (rest < blocks) {
            consumed = rest;
            break;
        }
        rest -= blocks;
    }
    return kAviOk;
}

uint32_t AVIAudioStream::seekToSample(FileIO* file, uint64_t sample, uint32_t bytesPerSample) {
    if (bytesPerSample == 0) return kAviFail;
    if (uint32_t s = ensureIndex(file)) return s;
    // The walk is in bytes: sample 1500 at 4 bytes is position 6000, which in chunks of 4096 is
    // byte 1904 of chunk 1, so 476 samples are consumed.
    uint64_t position = sample * bytesPerSample;
    for (uint32_t c = 0;; ++c) {
        uint64_t offset = 0;
        uint32_t size = 0;
        // Past the last chunk the lookup's error is returned and the cursor stays where it was.
        if (uint32_t s = activeIndex().lookup(c, &offset, &size)) return s;
        if (position < size) {
            chunkIndex = c;
            consumed = position / bytesPerSample;
            return kAviOk;
        }
        position -= size;
    }
}

uint32_t AVIAudioStream::readSamples(void* buffer, uint32_t count, uint32_t bytesPerSample, uint32_t* samplesRead,
                                     FileIO* file) {
    if (!buffer) return kAviInvalidArg;
    // Without a file the one opened by the parser is used, which the stream borrows and does not
    // own.
    if (!file) file = m_parserFile;
    if (!file || !samplesRead) return kAviPointer;
    *samplesRead = 0;
    if (bytesPerSample == 0) return kAviFail;
    if (uint32_t s = ensureIndex(file)) return s;
    auto* out = static_cast<uint8_t*>(buffer);
    uint64_t done = 0;
    const uint64_t want = uint64_t(count) * bytesPerSample;
    while (done < want) {
        uint64_t offset = 0;
        uint32_t size = 0;
        // The index ended before the request was filled: the call fails, yet samplesRead tells how
        // many whole samples are in the buffer.
        if (activeIndex().lookup(chunkIndex, &offset, &size)) {
            *samplesRead = uint32_t(done / bytesPerSample);
            return kAviFail;
        }
        const uint64_t from = consumed * bytesPerSample;
        // Whole samples only: a chunk that ends inside a sample leaves its last bytes
        // out, so that the next chunk's samples stay aligned in the buffer.
        const uint64_t take = from < size ? std::min<uint64_t>(size - from, want - done) / bytesPerSample * bytesPerSample : 0;
        uint64_t got = 0;
        // A short read counts the whole samples that arrived but does not advance the cursor past
        // this piece.
        if (take && (file->ReadAt(out + done, take, &got, offset + from) || got != take)) {
            *samplesRead = uint32_t((done + got) / bytesPerSample);
            return kAviFail;
        }
        done += take;
        consumed += take / bytesPerSample;
        // The chunk has no whole sample left, so go on with the next. When a request ends exactly
        // at a chunk's end the cursor stays there; the next call then takes 0 bytes and moves on
        // here.
        if (done < want) {
            ++chunkIndex;
            consumed = 0;
        }
    }
    *samplesRead = uint32_t(done / bytesPerSample);
    return kAviOk;
}

// ---- parser ----

void AVIFileParser::close() {
    video.reset();
    audio.reset();
    // The audio stream's pointer refers to m_file and its reset does not clear it, so it is
    // cleared here before the file is destroyed.
    audio.m_parserFile = nullptr;
    m_file.reset();
    m_block.reset();
    mainHeader = AVIMainHeader();
    extendedHeader = AVIExtendedHeader();
}

uint32_t parseAviRiff(AVIFileParser& p, const std::string& path) {
    // All of a file opened before goes, not only its file objects: a stream the new
    // file lacks must not answer from the old file's headers and indexes.
    p.close();
    p.m_file.reset(new FileIO());
    p.m_block.reset(new BlockFileIO());
    // Both file objects must open; if either fails, both are dropped.
    if (p.m_file->Open(path) || p.m_block->Open(path)) {
        p.m_file.reset();
        p.m_block.reset();
        return kAviFail;
    }
    p.audio.m_parserFile = p.m_file.get();
    FileIO& f = *p.m_file;
    uint64_t fileSize = 0;
    f.GetSize(&fileSize);
    RiffChunk riff;
    if (riff.read(f, fileSize, 0) || riff.id != fourcc("RIFF") || riff.listType != fourcc("AVI ")) return kAviFail;
    // The RIFF size is not checked by the chunk read, so the walk is bounded by the real file
    // size.
    const uint64_t end = std::min<uint64_t>(riff.next(), fileSize);
    bool mainSeen = false, extendedSeen = false;
    for (uint64_t pos = riff.listBody(); pos + 8 <= end;) {
        RiffChunk c;
        if (c.read(f, fileSize, pos)) return kAviFail;
        if (c.id == fourcc("avih")) {
            p.mainHeader = mainHeaderOf(c);
            mainSeen = true;
        } else if (c.id == fourcc("dmlh")) {
            p.extendedHeader = extendedHeaderOf(c);
            extendedSeen = true;
        } else if (c.id == fourcc("LIST") && c.listType == fourcc("strl")) {
            // Stream lists are handled as a whole, so the walk continues behind them instead of
            // entering them.
            if (readStreamList(f, fileSize, c.listBody(), std::min(c.next(), end), p)) return kAviFail;
            pos = c.next();
            continue;
        } else if (c.id == fourcc("LIST") && c.listType == fourcc("movi")) {
            // The legacy index is expected directly after the "movi" list. Its offsets count from
            // the list type, 8 bytes into the list, and another 8 skip the chunk's own header: for
            // a list at 2048, offset 4 gives data at 2068.
            const uint32_t legacy = readLegacyIndex(f, fileSize, c.next(), c.position + 16, p);
            const bool superIndexes = !p.video.superIndex.Entries.empty() || !p.audio.superIndex.Entries.empty();
            // A missing legacy index is taken beside super indexes; one that memory
            // could not hold is not.
            if (legacy == kAviOutOfMemory || (legacy && !superIndexes)) return kAviFail;
            // "movi" ends the walk, so the main header has to come before it.
            if (!mainSeen) return kAviFail;
            // Without an extended header the main header's frame count stands in.
            if (!extendedSeen) p.extendedHeader.totalFrames = p.mainHeader.totalFrames;
            return kAviOk;
        }
        // Other lists are entered, not skipped, so that chunks nested in them, such as "avih",
        // pass through this same loop.
        pos = c.id == fourcc("LIST") ? c.listBody() : c.next();
    }
    // The chunks ended without a "movi" list.
    return kAviFail;
}

}  // namespace TessarinQuickTime64Atom
