#include "quicktime/avi_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "quicktime/byte_io.h"

namespace TessarinQuickTime64Atom {

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

struct Chunk {
    uint32_t id = 0;  // four-character code, first character most significant
    uint64_t size = 0;
    uint32_t listType = 0;
    uint64_t position = 0;
    std::vector<uint8_t> data;
    uint64_t next() const { return position + 8 + size; }
    uint64_t listBody() const { return position + 12; }
};

bool isList(uint32_t id) { return id == fourcc("RIFF") || id == fourcc("LIST"); }

// Reads the chunk at pos; list chunks give their type, other chunks their data
// (unless skipped). The chunk must lie inside the file.
uint32_t readChunk(FileIO& f, uint64_t fileSize, uint64_t pos, Chunk& c, bool loadData = true) {
    uint8_t head[12];
    uint64_t got = 0;
    if (pos + 8 > fileSize || f.ReadAt(head, 8, &got, pos) || got != 8) return kAviFail;
    c = Chunk();
    c.position = pos;
    c.id = loadU32(head);
    c.size = le32(head + 4);
    c.size += c.size & 1;  // data is padded to an even length
    if (isList(c.id)) {
        if (c.size < 4 || f.Read(head + 8, 4, &got) || got != 4) return kAviFail;
        c.listType = loadU32(head + 8);
        return kAviOk;
    }
    if (pos + 8 + c.size > fileSize) return kAviFail;
    if (!loadData || c.id == fourcc("JUNK")) return kAviOk;
    try {
        c.data.resize(c.size);
    } catch (const std::bad_alloc&) {
        return kAviOutOfMemory;
    }
    if (c.size && (f.Read(c.data.data(), c.size, &got) || got != c.size)) return kAviFail;
    return kAviOk;
}

uint32_t readSuperIndex(const Chunk& c, AVISuperIndex& index) {
    if (c.data.size() < 24) return kAviFail;
    const uint8_t* d = c.data.data();
    const uint32_t inUse = le32(d + 4);
    if (inUse > (c.data.size() - 24) / 16) return kAviFail;
    index.Entries.clear();
    for (uint32_t i = 0; i < inUse; ++i) {
        const uint8_t* e = d + 24 + 16 * i;
        index.Entries.push_back({le64(e), le32(e + 8), le32(e + 12)});
    }
    return kAviOk;
}

uint32_t readStreamList(FileIO& f, uint64_t fileSize, uint64_t pos, uint64_t end, AVIFileParser& p) {
    Chunk strh, strf;
    if (readChunk(f, fileSize, pos, strh) || strh.id != fourcc("strh") || strh.data.size() < 56) return kAviFail;
    if (readChunk(f, fileSize, strh.next(), strf) || strf.id != fourcc("strf")) return kAviFail;
    const uint8_t* h = strh.data.data();
    AVIStreamHeader header;
    header.type = loadU32(h);
    header.handler = loadU32(h + 4);
    header.flags = le32(h + 8);
    header.initialFrames = le32(h + 16);
    header.scale = le32(h + 20);
    header.rate = le32(h + 24);
    header.start = le32(h + 28);
    header.length = le32(h + 32);
    header.suggestedBufferSize = le32(h + 36);
    header.quality = le32(h + 40);
    header.sampleSize = le32(h + 44);
    const std::vector<uint8_t>& s = strf.data;
    AVIStream* stream = nullptr;
    if (header.type == fourcc("vids")) {
        if (s.size() < 40) return kAviFail;
        AVIVideoStream& v = p.video;
        v.reset();
        const uint32_t biSize = le32(s.data());
        v.width = int32_t(le32(s.data() + 4));
        v.height = int32_t(le32(s.data() + 8));
        v.bitCount = le16(s.data() + 14);
        v.compression = loadU32(s.data() + 16);
        const size_t extra = std::min<size_t>({biSize > 40 ? biSize - 40 : 0, s.size() - 40, 2192});
        v.codecData.assign(s.begin() + 40, s.begin() + 40 + long(extra));
        stream = &v;
    } else if (header.type == fourcc("auds")) {
        if (s.size() < 16) return kAviFail;
        AVIAudioStream& a = p.audio;
        a.reset();
        a.formatTag = le16(s.data());
        a.channels = int16_t(le16(s.data() + 2));
        a.samplesPerSecond = le32(s.data() + 4);
        a.averageBytesPerSecond = le32(s.data() + 8);
        a.blockAlign = le16(s.data() + 12);
        a.bitsPerSample = le16(s.data() + 14);
        stream = &a;
    } else {
        return kAviOk;
    }
    stream->header = header;
    stream->found = true;
    for (uint64_t at = strf.next(); at + 8 <= end;) {
        Chunk c;
        if (readChunk(f, fileSize, at, c)) return kAviFail;
        if (c.id == fourcc("indx") && readSuperIndex(c, stream->superIndex)) return kAviFail;
        at = c.next();
    }
    return kAviOk;
}

uint32_t readLegacyIndex(FileIO& f, uint64_t fileSize, uint64_t pos, uint64_t base, AVIFileParser& p) {
    Chunk c;
    if (readChunk(f, fileSize, pos, c) || c.id != fourcc("idx1")) return kAviFail;
    const size_t n = c.data.size() / 16;
    p.video.oldIndex.Entries.clear();
    p.audio.oldIndex.Entries.clear();
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* e = c.data.data() + 16 * i;
        const char kind = char(e[2]);
        AVIOldIndex* index = kind == 'w' ? &p.audio.oldIndex
                             : (kind == 'd' || kind == 'i' || kind == 'x') ? &p.video.oldIndex
                                                                           : nullptr;
        if (index) index->Entries.push_back({base + le32(e + 8), le32(e + 12), le32(e + 4)});
    }
    return kAviOk;
}

}  // namespace

// ---- indexes ----

uint32_t AVISuperIndex::count() const {
    uint32_t n = 0;
    for (const StandardIndex& s : m_indexes) n += uint32_t(s.entries.size());
    return n;
}

uint32_t AVISuperIndex::load(FileIO& file) {
    if (loaded()) return kAviFail;
    uint64_t fileSize = 0;
    file.GetSize(&fileSize);
    std::vector<StandardIndex> indexes;
    uint32_t first = 0;
    for (const Entry& e : Entries) {
        Chunk c;
        if (readChunk(file, fileSize, e.offset, c)) return kAviFail;
        if ((c.id >> 16) != ((uint32_t('i') << 8) | 'x') || c.data.size() < 24) return kAviFail;
        const uint8_t* d = c.data.data();
        const uint32_t inUse = le32(d + 4);
        if (d[2] != 0 || d[3] != 1 || inUse > (c.data.size() - 24) / 8) return kAviFail;
        StandardIndex s;
        s.baseOffset = le64(d + 12);
        s.firstSample = first;
        for (uint32_t i = 0; i < inUse; ++i) s.entries.push_back({le32(d + 24 + 8 * i), le32(d + 28 + 8 * i)});
        first += inUse;
        indexes.push_back(std::move(s));
    }
    m_indexes = std::move(indexes);
    return kAviOk;
}

const AVISuperIndex::StandardIndex* AVISuperIndex::find(uint32_t sample) const {
    for (const StandardIndex& s : m_indexes)
        if (sample >= s.firstSample && sample - s.firstSample < s.entries.size()) return &s;
    return nullptr;
}

uint32_t AVISuperIndex::lookup(uint32_t sample, uint64_t* offset, uint32_t* size) const {
    if (!offset || !size) return kAviPointer;
    *offset = 0;
    *size = 0;
    if (Entries.empty()) return kAviFail;
    if (!loaded()) return kAviPointer;
    const StandardIndex* s = find(sample);
    if (!s) return kAviFail;
    const auto& e = s->entries[sample - s->firstSample];
    *offset = s->baseOffset + e.first;
    *size = e.second & 0x7FFFFFFF;
    return kAviOk;
}

bool AVISuperIndex::isKeyFrame(uint32_t sample) const {
    const StandardIndex* s = find(sample);
    return s && !(s->entries[sample - s->firstSample].second & 0x80000000u);
}

uint32_t AVIOldIndex::lookup(uint32_t sample, uint64_t* offset, uint32_t* size) const {
    if (!offset || !size) return kAviPointer;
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

uint32_t AVIStream::ensureIndex(FileIO* file) {
    if (!superIndex.Entries.empty()) {
        if (superIndex.loaded()) return kAviOk;
        if (!file) return kAviPointer;
        return superIndex.load(*file);
    }
    return oldIndex.Entries.empty() ? kAviFail : kAviOk;
}

const AVIIndexBase& AVIStream::activeIndex() const {
    if (!superIndex.Entries.empty()) return superIndex;
    return oldIndex;
}

void AVIVideoStream::reset() {
    AVIStream::reset();
    width = height = 0;
    bitCount = 0;
    compression = 0;
    codecData.clear();
}

void AVIAudioStream::reset() {
    AVIStream::reset();
    formatTag = 0;
    channels = 0;
    samplesPerSecond = averageBytesPerSecond = 0;
    blockAlign = bitsPerSample = 0;
    chunkIndex = 0;
    consumed = 0;
}

uint32_t AVIAudioStream::seekToStart(FileIO* file) {
    if (header.scale == 0) return kAviFail;
    header.start = (header.start + 15) / 16 * 16;
    chunkIndex = 0;
    consumed = 0;
    if (header.start == 0) return kAviOk;
    if (ensureIndex(file)) return kAviFail;
    uint64_t rest = header.start;
    for (;; ++chunkIndex) {
        uint64_t offset = 0;
        uint32_t size = 0;
        if (activeIndex().lookup(chunkIndex, &offset, &size) || size == 0) break;
        const uint64_t blocks = size / header.scale;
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
    uint64_t position = sample * bytesPerSample;
    for (uint32_t c = 0;; ++c) {
        uint64_t offset = 0;
        uint32_t size = 0;
        if (uint32_t s = activeIndex().lookup(c, &offset, &size)) return s;
        if (position < size) {
            chunkIndex = c;
            consumed = position / bytesPerSample;
            return kAviOk;
        }
        position -= size;
    }
}

uint32_t AVIAudioStream::readSamples(FileIO* file, void* buffer, uint32_t count, uint32_t bytesPerSample,
                                     uint32_t* samplesRead) {
    if (!buffer) return kAviInvalidArg;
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
        if (activeIndex().lookup(chunkIndex, &offset, &size)) {
            *samplesRead = uint32_t(done / bytesPerSample);
            return kAviFail;
        }
        const uint64_t from = consumed * bytesPerSample;
        const uint64_t take = from < size ? std::min<uint64_t>(size - from, want - done) / bytesPerSample * bytesPerSample : 0;
        uint64_t got = 0;
        if (take && (file->ReadAt(out + done, take, &got, offset + from) || got != take)) {
            *samplesRead = uint32_t((done + got) / bytesPerSample);
            return kAviFail;
        }
        done += take;
        consumed += take / bytesPerSample;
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
    m_file.reset();
    m_block.reset();
    m_hasAvih = m_hasDmlh = false;
    m_avihFrames = m_dmlhFrames = 0;
}

uint32_t parseAviRiff(AVIFileParser& p, const std::string& path) {
    p.close();
    p.m_file.reset(new FileIO());
    p.m_block.reset(new BlockFileIO());
    if (p.m_file->Open(path) || p.m_block->Open(path)) {
        p.m_file.reset();
        p.m_block.reset();
        return kAviFail;
    }
    FileIO& f = *p.m_file;
    uint64_t fileSize = 0;
    f.GetSize(&fileSize);
    Chunk riff;
    if (readChunk(f, fileSize, 0, riff) || riff.id != fourcc("RIFF") || riff.listType != fourcc("AVI ")) return kAviFail;
    const uint64_t end = std::min<uint64_t>(riff.next(), fileSize);
    for (uint64_t pos = riff.listBody(); pos + 8 <= end;) {
        Chunk c;
        if (readChunk(f, fileSize, pos, c, true)) return kAviFail;
        if (c.id == fourcc("avih") && c.data.size() >= 20) {
            p.m_hasAvih = true;
            p.m_avihFrames = le32(c.data.data() + 16);
        } else if (c.id == fourcc("dmlh") && c.data.size() >= 4) {
            p.m_hasDmlh = true;
            p.m_dmlhFrames = le32(c.data.data());
        } else if (c.id == fourcc("LIST") && c.listType == fourcc("strl")) {
            if (readStreamList(f, fileSize, c.listBody(), std::min(c.next(), end), p)) return kAviFail;
            pos = c.next();
            continue;
        } else if (c.id == fourcc("LIST") && c.listType == fourcc("movi")) {
            const uint32_t legacy = readLegacyIndex(f, fileSize, c.next(), c.position + 16, p);
            const bool superIndexes = !p.video.superIndex.Entries.empty() || !p.audio.superIndex.Entries.empty();
            if (legacy && !superIndexes) return kAviFail;
            if (!p.m_hasAvih) return kAviFail;
            if (!p.m_hasDmlh) p.m_dmlhFrames = p.m_avihFrames;
            return kAviOk;
        }
        pos = c.id == fourcc("LIST") ? c.listBody() : c.next();
    }
    return kAviFail;
}

}  // namespace TessarinQuickTime64Atom
