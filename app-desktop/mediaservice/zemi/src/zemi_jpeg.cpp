// JPEG stills: the scan's first bytes and length, the ImageDescription and a
// MakerNote whose byte 1 (a counter on the maker's cameras) is masked.
#include <cstring>

#include "app-desktop/mediaservice/zemi/zemi.h"
#include "quicktime/file_io.h"

using TessarinQuickTime64Atom::FileIO;

namespace {

constexpr uint32_t kScanBytes = 5120;
constexpr uint64_t kValueBound = 65537;

struct JpegFacts {
    uint64_t scanStart = 0;
    std::vector<uint8_t> description;
    std::vector<uint8_t> makerNote;
    bool makerMake = false;
};

// One TIFF structure inside an APP1 segment; every read is bounded by it.
class Tiff {
public:
    Tiff(const uint8_t* p, size_t n) : m_p(p), m_n(n) { m_le = n >= 2 && p[0] == 'I' && p[1] == 'I'; }
    bool ok() const { return m_n >= 8 && ((m_p[0] == 'I' && m_p[1] == 'I') || (m_p[0] == 'M' && m_p[1] == 'M')); }
    bool u16(uint64_t at, uint32_t* v) const {
        if (at + 2 > m_n) return false;
        *v = m_le ? (m_p[at] | m_p[at + 1] << 8) : (m_p[at] << 8 | m_p[at + 1]);
        return true;
    }
    bool u32(uint64_t at, uint32_t* v) const {
        if (at + 4 > m_n) return false;
        const uint8_t* q = m_p + at;
        *v = m_le ? (uint32_t(q[0]) | uint32_t(q[1]) << 8 | uint32_t(q[2]) << 16 | uint32_t(q[3]) << 24)
                  : (uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]);
        return true;
    }
    // Calls f(tag, type, count, entryOffset) for each entry of the directory at offset.
    template <class F> void forEntries(uint32_t dir, F f) const {
        uint32_t count = 0;
        if (!u16(dir, &count)) return;
        for (uint32_t i = 0; i < count; ++i) {
            const uint64_t e = uint64_t(dir) + 2 + 12ull * i;
            uint32_t tag = 0, type = 0, n = 0;
            if (!u16(e, &tag) || !u16(e + 2, &type) || !u32(e + 4, &n)) return;
            f(tag, type, n, e);
        }
    }
    // The value of an ImageDescription or MakerNote: always taken at its offset.
    std::vector<uint8_t> boundedValue(uint64_t entry, uint32_t count) const {
        uint32_t off = 0;
        if (!u32(entry + 8, &off)) return {};
        if (uint64_t(count) + off + 10 > kValueBound || uint64_t(off) + count > m_n) return {};
        return std::vector<uint8_t>(m_p + off, m_p + off + count);
    }
    // An ASCII value, inline when it fits in four bytes.
    std::string text(uint64_t entry, uint32_t count) const {
        uint64_t at = entry + 8;
        if (count > 4) {
            uint32_t off = 0;
            if (!u32(entry + 8, &off)) return {};
            at = off;
        }
        if (at + count > m_n) return {};
        return std::string(reinterpret_cast<const char*>(m_p + at), count);
    }
    const uint8_t* m_p;
    size_t m_n;
    bool m_le;
};

void readExif(const std::vector<uint8_t>& seg, JpegFacts* facts) {
    if (seg.size() < 6 || std::memcmp(seg.data(), "Exif\0\0", 6) != 0) return;
    Tiff t(seg.data() + 6, seg.size() - 6);
    if (!t.ok()) return;
    uint32_t ifd0 = 0, exifDir = 0;
    if (!t.u32(4, &ifd0)) return;
    t.forEntries(ifd0, [&](uint32_t tag, uint32_t, uint32_t n, uint64_t e) {
        if (tag == 270) facts->description = t.boundedValue(e, n);
        if (tag == 271) {
            std::string make = t.text(e, n);
            facts->makerMake = make.size() >= 5 && strncasecmp(make.c_str(), "kavex", 5) == 0;
        }
        if (tag == 34665) t.u32(e + 8, &exifDir);
    });
    if (exifDir)
        t.forEntries(exifDir, [&](uint32_t tag, uint32_t, uint32_t n, uint64_t e) {
            if (tag == 37500) facts->makerNote = t.boundedValue(e, n);
        });
}

// 0, or 8 when the file is no JPEG or has no start of scan.
uint32_t parseJpeg(FileIO* file, uint64_t fileSize, JpegFacts* facts) {
    uint8_t h[4];
    uint64_t got = 0;
    if (file->ReadAt(h, 2, &got, 0) != 0 || got < 2 || h[0] != 0xFF || h[1] != 0xD8) return kZemiJpegUnreadable;
    uint64_t at = 2;
    while (at + 4 <= fileSize) {
        if (file->ReadAt(h, 4, &got, at) != 0 || got < 4 || h[0] != 0xFF) return kZemiJpegUnreadable;
        const uint8_t marker = h[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9) return kZemiJpegUnreadable;
        const uint32_t length = uint32_t(h[2]) << 8 | h[3];
        if (length < 2) return kZemiJpegUnreadable;
        if (marker == 0xDA) {
            facts->scanStart = at + 2 + length;
            return 0;
        }
        if (marker == 0xE1 && facts->description.empty() && facts->makerNote.empty()) {
            std::vector<uint8_t> seg(length - 2);
            if (file->ReadAt(seg.data(), seg.size(), &got, at + 4) == 0 && got == seg.size()) readExif(seg, facts);
        }
        at += 2 + length;
    }
    return kZemiJpegUnreadable;
}

}  // namespace

uint32_t JPEGMediaExtractor::Extract(const std::string& path, std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    FileIO file;
    if (file.Open(path) != 0) return kZemiJpegUnreadable;
    return ExtractFromFile(&file, out);
}

uint32_t JPEGMediaExtractor::ExtractFromFile(FileIO* file, std::unique_ptr<UniqueDataBlock>* out) {
    if (!out) return kZemiNoOutput;
    out->reset();
    uint64_t fileSize = 0;
    if (!file || file->GetSize(&fileSize) != 0) return kZemiJpegUnreadable;
    JpegFacts facts;
    if (uint32_t s = parseJpeg(file, fileSize, &facts)) return s;
    const uint64_t scanLength = fileSize > facts.scanStart + 2 ? fileSize - facts.scanStart - 2 : 0;
    if (scanLength == 0) return kZemiJpegUnreadable;
    const uint64_t want = scanLength < kScanBytes ? scanLength : kScanBytes;
    std::vector<uint8_t> scan(want);
    uint64_t got = 0;
    if (facts.scanStart == 0 || file->ReadAt(scan.data(), want, &got, facts.scanStart) != 0 || got < want)
        return kZemiJpegShortScan;

    ZemiDataCollector collector;
    collector.AppendInt32(uint32_t(scanLength));
    if (!facts.description.empty()) collector.AppendBytes(facts.description.data(), facts.description.size());
    if (!facts.makerNote.empty()) {
        if (facts.makerMake && facts.makerNote.size() > 1) facts.makerNote[1] = 0;
        collector.AppendBytes(facts.makerNote.data(), facts.makerNote.size());
    }
    collector.AppendBytes(scan.data(), scan.size());
    auto block = std::make_unique<UniqueDataBlock>();
    block->data.assign(collector.totalLength(), 0);
    collector.CopyTo(block->data.data());
    *out = std::move(block);
    return 0;
}
