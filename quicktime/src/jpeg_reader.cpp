#include "quicktime/jpeg_reader.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "quicktime/camera_models.h"

namespace TessarinQuickTime64Atom {

namespace {

constexpr uint32_t kReadFailed = 7;
// The two camera families' firmware codes; a firmware text from the first
// family's fourth generation on (compared byte-wise) keeps its preview in the
// Multi-Picture form, an older one splits it over APP2 segments.
const char* const kFamilies[] = {"HD", "HX"};
const std::string kMultiPictureFirmware = std::string(kFamilies[0]) + "4";

uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

bool standalone(uint16_t m) { return m == 0x0000 || (m >= 0xFFD0 && m <= 0xFFD9) || m == 0xFFFF; }
bool withLength(uint16_t m) { return (m >= 0xFF01 && m <= 0xFFCF) || (m >= 0xFFDA && m <= 0xFFFE); }
// Only the baseline frame gives the dimensions; a progressive image gets them from its Exif block, if at all.
bool startOfFrame(uint16_t m) { return m == 0xFFC0; }

// TIFF structure inside a segment: every read is bounded by the segment.
struct Tiff {
    const uint8_t* p = nullptr;
    size_t n = 0;
    bool le = false;
    bool u16(uint64_t off, uint32_t* v) const {
        if (off + 2 > n) return false;
        *v = le ? uint32_t(p[off] | (p[off + 1] << 8)) : be16(p + off);
        return true;
    }
    bool u32(uint64_t off, uint32_t* v) const {
        if (off + 4 > n) return false;
        const uint8_t* q = p + off;
        *v = le ? (uint32_t(q[0]) | (uint32_t(q[1]) << 8) | (uint32_t(q[2]) << 16) | (uint32_t(q[3]) << 24))
                : (uint32_t(q[0]) << 24) | (uint32_t(q[1]) << 16) | (uint32_t(q[2]) << 8) | uint32_t(q[3]);
        return true;
    }
};

struct IfdEntry {
    uint32_t tag = 0, type = 0, count = 0;
    uint64_t value = 0;    // offset of the value bytes within the TIFF data
    uint64_t entryAt = 0;  // offset of the 12-byte entry
    bool inRange = false;
};

uint64_t typeSize(uint32_t type) {
    switch (type) {
    case 3: return 2;
    case 4:
    case 9: return 4;
    case 5:
    case 10: return 8;
    default: return 1;
    }
}

std::vector<IfdEntry> readIfd(const Tiff& t, uint64_t off) {
    std::vector<IfdEntry> out;
    uint32_t count = 0;
    if (!t.u16(off, &count)) return out;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t e = off + 2 + 12ULL * i;
        IfdEntry entry;
        entry.entryAt = e;
        uint32_t valueOffset = 0;
        if (!t.u16(e, &entry.tag) || !t.u16(e + 2, &entry.type) || !t.u32(e + 4, &entry.count) ||
            !t.u32(e + 8, &valueOffset))
            break;
        const uint64_t bytes = typeSize(entry.type) * entry.count;
        entry.value = bytes <= 4 ? e + 8 : valueOffset;
        entry.inRange = entry.value + bytes <= t.n;
        out.push_back(entry);
    }
    return out;
}

bool integerValue(const Tiff& t, const IfdEntry& e, uint32_t* v) {
    if (!e.inRange || e.count < 1) return false;
    return e.type == 3 ? t.u16(e.value, v) : t.u32(e.value, v);
}

// A text of four bytes or fewer stands in the entry itself, as TIFF stores it:
// taking those bytes as an offset would name the camera from unrelated bytes.
std::string text(const Tiff& t, const IfdEntry& e) {
    if (!e.inRange) return {};
    std::string s(reinterpret_cast<const char*>(t.p + e.value), e.count);
    return s.substr(0, s.find('\0'));
}

// The bytes of a description or maker note: always at the value field's offset
// (also for four bytes or fewer) and only when they end inside the segment.
bool valueBytes(const Tiff& t, const IfdEntry& e, std::vector<uint8_t>* out) {
    uint32_t offset = 0;
    if (!t.u32(e.entryAt + 8, &offset) || uint64_t(offset) + e.count > t.n) return false;
    out->assign(t.p + offset, t.p + offset + e.count);
    return true;
}

// Degrees from three rationals; false for a zero denominator.
bool coordinate(const Tiff& t, const IfdEntry& e, double* degrees) {
    if (!e.inRange || e.count < 3 || e.type != 5) return false;
    double parts[3];
    for (int i = 0; i < 3; ++i) {
        uint32_t num = 0, den = 0;
        if (!t.u32(e.value + 8 * i, &num) || !t.u32(e.value + 8 * i + 4, &den) || den == 0) return false;
        parts[i] = double(num) / den;
    }
    *degrees = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
    return true;
}

// Opens a TIFF header at the given place of a segment: 16 bad byte order, 15 bad
// number. A segment too short to hold the header fails as a read would, since
// the header's bytes are not in the file.
uint32_t openTiff(const std::vector<uint8_t>& segment, size_t at, Tiff* t) {
    if (segment.size() < at + 8) return kReadFailed;
    t->p = segment.data() + at;
    t->n = segment.size() - at;
    if (t->p[0] == 'I' && t->p[1] == 'I')
        t->le = true;
    else if (t->p[0] == 'M' && t->p[1] == 'M')
        t->le = false;
    else
        return 16;
    uint32_t magic = 0;
    t->u16(2, &magic);
    return magic == 42 ? 0 : 15;
}

// The walk's messages, as the Part words them, on the standard error stream.
uint32_t readError(int line) {
    std::fprintf(stderr, "File Read error @ line:%d\n", line);
    return kReadFailed;
}

uint32_t eofError(int line) {
    std::fprintf(stderr, "File Read EOF error @ line:%d\n", line);
    return kReadFailed;
}

uint32_t invalidMarker(uint16_t marker, uint64_t offset) {
    std::fprintf(stderr, "Invlaid Marker: 0x%04x at file offset:%lld!\n", marker, (long long)offset);
    return kReadFailed;
}

uint32_t secondStart() {
    std::fprintf(stderr, "SOI not the first marker Found!\n");
    return 14;
}

}  // namespace

uint32_t KXMediaFileReaderJPEG::Open(const std::string& path) {
    if (parsed || m_file) return 10;
    m_ownedFile.reset(new (std::nothrow) FileIO());
    if (!m_ownedFile) return kReadFailed;
    // A file that does not open shows up as a read failure of the walk.
    m_ownedFile->Open(path);
    return ParseFile(m_ownedFile.get());
}

uint32_t KXMediaFileReaderJPEG::ParseFile(FileIO* file) {
    if (!file || (m_file && m_file != file)) return kReadFailed;
    m_file = file;
    uint64_t size = 0;
    file->GetSize(&size);
    const uint32_t s = walk(*file, size);
    if (s == 4) return s;  // no buffer: the walk did not run
    decodeSettings();
    parsed = true;
    return s;
}

std::string KXMediaFileReaderJPEG::captureDateText() const {
    if (!dateTimeOriginal.empty()) return dateTimeOriginal;
    if (!dateTimeDigitized.empty()) return dateTimeDigitized;
    return dateText;
}

void KXMediaFileReaderJPEG::decodeFirmware() {
    const std::string& f = firmwareText;
    for (int i = 0; i < 2; ++i)
        if (f.compare(0, 2, kFamilies[i]) == 0) family = i + 1;
    if (f.size() > 2 && std::isdigit(uint8_t(f[2]))) generation = f[2] - '0';
    if (f.size() > 5 && std::isdigit(uint8_t(f[4])) && std::isdigit(uint8_t(f[5]))) variant = (f[4] - '0') * 10 + (f[5] - '0');
    modelNumber = 0;
    if (family == 1) {
        if (generation == 1) modelNumber = 3;
        if (generation == 2) modelNumber = 4;
        if (generation == 3) {
            static const struct { int variant, model; } kGen3[] = {{1, 5}, {9, 5}, {2, 6}, {3, 7}, {10, 8}, {11, 9}, {20, 10}, {21, 13}};
            for (const auto& g : kGen3)
                if (variant == g.variant) modelNumber = g.model;
        }
        if (generation == 4) modelNumber = variant == 1 ? 6 : variant == 2 ? 12 : 0;
    } else if (family == 2 && generation == 1) {
        modelNumber = 14;
    }
}

void KXMediaFileReaderJPEG::decodeSettings() {
    const bool newer = generation > 3 || family == 2 ||
                       (generation == 3 && variant != 1 && variant != 2 && variant != 3 && variant != 9);
    if (!makerNote.empty() && newer) {
        static const int kByType[] = {6, 2, 3, 4, 5, 1};  // first byte 8 to 13
        if (makerNote[0] >= 8 && makerNote[0] <= 13) photoType = kByType[makerNote[0] - 8];
    }
    if (makerCamera && makerNote.size() > 9) {
        for (int w = 0; w < 2; ++w) {
            const uint8_t* b = &makerNote[2 + 4 * w];
            settingsWords[w] = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
        }
        settingsWordCount = 2;
    }
    if (!settingsWordCount || family == 2) return;
    const uint32_t w0 = settingsWords[0], w1 = settingsWords[1];
    const uint32_t mode = (w0 >> 4) & 0xF;
    if ((w0 & 0xF) == 1) {
        if (!photoType) photoType = mode == 0 ? 1 : mode == 1 ? 4 : mode == 2 ? 5 : 0;
        if (photoType == 1) {
            const uint32_t i = (w1 >> 1) & 3;
            photoInterval = i < 3 ? int32_t(i + 1) : 0;
        }
    } else if ((w0 & 0xF) == 2) {
        if (!photoType) photoType = mode == 0 ? 2 : mode == 1 ? 3 : mode == 2 ? 6 : 0;
        const uint32_t i = w1 & 0xF;
        if (photoType == 2 && i <= 7) photoInterval = 26;
        if (photoType == 3 && i <= 6) photoInterval = int32_t(4 + i);
        if (photoType == 6 && i <= 9) photoInterval = int32_t(11 + i);
    }
    static const int kCodes[] = {1, 3, 4, 5};
    const uint32_t code = (w0 >> 8) & 0xF;
    settingsCode = code < 4 ? kCodes[code] : 0;
    const uint32_t exposure = (w0 >> 12) & 0xF;
    exposureSeconds = exposure == 14 ? 30 : exposure == 4 ? 20 : int32_t(exposure);
    static const int kWhite[] = {1, 3, 4, 5};
    whiteBalance = kWhite[(w1 >> 16) & 3];
    if (whiteBalance == 1 && (w0 & 0x80000000u)) whiteBalance = 2;
    static const int kIso[] = {0, 0, 0, 800, 400, 0, 200, 100};
    isoLimit = kIso[(w1 >> 9) & 7];
    const uint32_t ev = (w1 >> 12) & 0xF;
    if (ev) evCompensation = (int(ev) - 10) * 0.5;
    const uint32_t sharp = (w1 >> 6) & 3;
    sharpness = sharp < 3 ? int32_t(sharp + 1) : 0;
    neutralColour = !(w1 & 0x100);
    settingsFlag = (w0 & 0x20000) ? 2 : 1;
    if (exposureSeconds < 16) bit16Flag = (w0 & 0x10000) != 0;
}

// Frees the buffers and an owned file; a borrowed file object and the preview
// flags stay as they are.
uint32_t KXMediaFileReaderJPEG::Close() {
    if (m_ownedFile) {
        m_ownedFile.reset();
        m_file = nullptr;
    }
    description.clear();
    makerNote.clear();
    makerBlock.clear();
    settingsWordCount = 0;
    settingsWords[0] = settingsWords[1] = 0;
    m_preview.bytes.clear();
    parsed = false;
    return 0;
}

uint32_t KXMediaFileReaderJPEG::GetDimensions(int32_t* w, int32_t* h) const {
    if (!parsed) return 2;
    if (w) *w = width;
    if (h) *h = height;
    return 0;
}

uint32_t KXMediaFileReaderJPEG::walk(FileIO& f, uint64_t fileSize) {
    // The largest segment, marker included.
    std::vector<uint8_t> segment;
    try {
        segment.reserve(65537);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "Unable to allocate memory!\n");
        return 4;
    }
    bool first = true;
    for (uint64_t pos = 0;;) {
        uint8_t head[8];
        uint64_t got = 0;
        const uint32_t rc = f.ReadAt(head, 8, &got, pos);
        if (got < 8) {
            if (pos + 8 <= fileSize) return readError(609);
            if (got < 2) return eofError(602);
        } else if (rc != 0) {
            return readError(609);
        }
        const uint16_t marker = be16(head);
        if (standalone(marker)) {
            if (marker == 0xFFD8 && !first) return secondStart();
            if (marker == 0xFFD9) return 0;
            first = false;
            pos += 2;
            continue;
        }
        if (!withLength(marker)) return invalidMarker(marker, pos);
        // A length that did not come would be taken from bytes the file does not have.
        if (got < 4) return eofError(602);
        first = false;
        const uint32_t length = be16(head + 2);
        if (marker == 0xFFDA) {
            // The scan data is skipped: the walk goes on at the file's last two
            // bytes, where the end-of-image marker must stand (a preview appended
            // after the image ends there too). The file holds at least the four
            // bytes read here, so the jump is always forward.
            scanOffset = int64_t(pos + 2 + length);
            scanLength = int64_t(fileSize) - int64_t(pos) - int64_t(length) - 4;
            pos = fileSize - 2;
            continue;
        }
        const bool frame = startOfFrame(marker);
        const bool exif = marker == 0xFFE1 && got >= 8 && std::memcmp(head + 4, "Exif", 4) == 0;
        const bool app6 = marker == 0xFFE6;
        if (marker == 0xFFE2 && !firstApp2Offset) firstApp2Offset = int64_t(pos);
        if (frame || exif || app6) {
            segment.resize(2 + length);
            if (pos + segment.size() > fileSize || f.ReadAt(segment.data(), segment.size(), &got, pos) != 0 ||
                got != segment.size())
                return readError(frame ? 987 : exif ? 649 : 955);
            if (frame && segment.size() >= 9) {
                if (height < 0) height = be16(&segment[5]);
                if (width < 0) width = be16(&segment[7]);
            } else if (exif) {
                if (uint32_t s = parseExif(segment, false)) return s;
            } else if (app6 && segment.size() > 10 && std::memcmp(&segment[4], "Kavex\0", 6) == 0) {
                makerBlock.assign(segment.begin() + 10, segment.end());
            }
        }
        pos += 2 + length;
    }
}

void KXMediaFileReaderJPEG::decodeModel(const std::string& model) {
    // The model list first; a text it lacks names the camera itself.
    const std::string text = model.substr(0, model.find_first_of("\t\r\n"));
    if (cameraModelFromExifModel(text, &modelName, &modelShortName)) return;
    modelName = modelShortName = text;
    if (modelName.empty()) cameraModelShortName(firmwareText, &modelName, &modelShortName);
}

uint32_t KXMediaFileReaderJPEG::parseExif(const std::vector<uint8_t>& segment, bool preview) {
    Tiff t;
    if (uint32_t s = openTiff(segment, 10, &t)) return s;
    uint32_t ifd0 = 0, exifIfd = 0, gpsIfd = 0;
    t.u32(4, &ifd0);
    std::string software, model;
    if (!preview) clariskFlag = neutralColour = false;
    int32_t& w = preview ? previewWidth : width;
    int32_t& h = preview ? previewHeight : height;
    for (const IfdEntry& e : readIfd(t, ifd0)) {
        uint32_t v = 0;
        if (e.tag == 256 || e.tag == 257) {
            if (integerValue(t, e, &v)) (e.tag == 256 ? w : h) = int32_t(v);
            continue;
        }
        if (e.tag == 34665) {
            integerValue(t, e, &exifIfd);
            continue;
        }
        if (preview) continue;  // the preview's own Exif gives its dimensions and field of view only
        switch (e.tag) {
        case 270: valueBytes(t, e, &description); break;
        case 271: make = text(t, e); break;
        case 272: model = text(t, e); break;
        case 274:
            if (integerValue(t, e, &v)) orientation = v >= 1 && v <= 8 ? int32_t(v) : 1;
            break;
        case 305: software = text(t, e); break;
        case 306: dateText = text(t, e); break;
        case 34853: integerValue(t, e, &gpsIfd); break;
        }
    }
    if (exifIfd) {
        for (const IfdEntry& e : readIfd(t, exifIfd)) {
            uint32_t v = 0;
            if (e.tag == 41989 && integerValue(t, e, &v)) {
                focalLength35mm = int32_t(v);
                // Exif's 0 says the focal length is unknown: the angle would divide
                // by it and call every such lens wide, so no class is given.
                const double angle = v ? 2 * std::atan(21.635 / v) * 180 / 3.14159 : 0;
                fieldOfViewClass = angle > 100 ? 1 : angle > 70 ? 2 : angle > 0 ? 3 : 0;
            } else if ((e.tag == 40962 || e.tag == 40963) && integerValue(t, e, &v)) {
                int32_t& target = e.tag == 40962 ? w : h;
                // A preview takes them only while the image itself has no dimensions.
                if (preview ? width <= 0 && height <= 0 : target < 1) target = int32_t(v);
            } else if (preview) {
                continue;
            } else if (e.tag == 37500) {
                valueBytes(t, e, &makerNote);
            } else if (e.tag == 36867) {
                dateTimeOriginal = text(t, e);
            } else if (e.tag == 36868) {
                dateTimeDigitized = text(t, e);
            }
        }
    }
    if (gpsIfd && !preview) {
        const std::vector<IfdEntry> gps = readIfd(t, gpsIfd);
        const IfdEntry* tags[5] = {};
        for (const IfdEntry& e : gps)
            if (e.tag >= 1 && e.tag <= 4) tags[e.tag] = &e;
        double lat = 0, lon = 0;
        // A coordinate that reads is kept, unsigned until the position is whole.
        const bool haveLat = tags[2] && coordinate(t, *tags[2], &lat);
        const bool haveLon = tags[4] && coordinate(t, *tags[4], &lon);
        if (haveLat) latitude = lat;
        if (haveLon) longitude = lon;
        const char ns = tags[1] && tags[1]->inRange ? char(t.p[tags[1]->value]) : 0;
        const char ew = tags[3] && tags[3]->inRange ? char(t.p[tags[3]->value]) : 0;
        if (ns && ns != 'N' && ns != 'S') std::printf("Error, only North/South compass directions allowed.\n");
        if (ew && ew != 'E' && ew != 'W') std::printf("Error, only East/West compass directions allowed.\n");
        // Tags 1 to 4 decide, whatever other GPS tags the directory holds. A
        // reference that is neither of its letters leaves the position not
        // valid: its hemisphere is unknown, and a sign would be a guess.
        if (haveLat && haveLon && (ns == 'N' || ns == 'S') && (ew == 'E' || ew == 'W')) {
            latitude = ns == 'S' ? -lat : lat;
            longitude = ew == 'W' ? -lon : lon;
            gpsValid = true;
        }
    }
    if (!preview && make.size() >= 5 && strncasecmp(make.c_str(), "Kavex", 5) == 0) {
        makerCamera = true;
        firmwareText = software.substr(0, software.find_last_not_of(" \r\n\t") + 1);
        decodeFirmware();
        decodeModel(model);
    }
    return 0;
}

uint32_t KXMediaFileReaderJPEG::readSplitScreennail() {
    // Older cameras split the preview over APP2 segments: it starts at the first
    // payload that begins with a start-of-image and ends with its end marker.
    // Each segment is read by its own length, not as a 65537-byte window that
    // must come whole: such a window would refuse every file with less than
    // 64 KiB after its first APP2 segment. A segment that cannot be read whole
    // ends the extraction with 18, as such a window does.
    constexpr size_t kMaxPreview = 1048576;
    uint64_t fileSize = 0;
    m_file->GetSize(&fileSize);
    std::vector<uint8_t> preview;
    bool started = false;
    for (uint64_t pos = uint64_t(firstApp2Offset);;) {
        uint8_t head[4];
        uint64_t got = 0;
        if (pos + 4 > fileSize || m_file->ReadAt(head, 4, &got, pos) || got != 4) return 18;
        const uint16_t marker = be16(head);
        if (standalone(marker)) {
            pos += 2;
            continue;
        }
        if (marker == 0xFFDA) break;  // the scan: the preview ends before it
        if (!withLength(marker)) {    // an invalid marker: on by one byte
            pos += 1;
            continue;
        }
        const uint32_t length = be16(head + 2);
        if (pos + 2 + length > fileSize) return 18;
        if (marker == 0xFFE2 && length > 2) {
            std::vector<uint8_t> payload(length - 2);
            if (m_file->ReadAt(payload.data(), payload.size(), &got, pos + 4) || got != payload.size()) return 18;
            if (!started && payload.size() >= 2 && payload[0] == 0xFF && payload[1] == 0xD8) started = true;
            if (started) {
                if (preview.size() + payload.size() > kMaxPreview) {
                    std::fprintf(stderr, "Screennail size larger than max Screennail size of %u\n", unsigned(kMaxPreview));
                    return 18;
                }
                preview.insert(preview.end(), payload.begin(), payload.end());
                const size_t n = preview.size();
                if (n >= 2 && preview[n - 2] == 0xFF && preview[n - 1] == 0xD9) break;
            }
        }
        pos += 2 + length;
    }
    if (!started) return 18;
    m_preview.bytes = std::move(preview);
    previewLoaded = true;
    return 0;
}

uint32_t KXMediaFileReaderJPEG::ReadScreennail() {
    if (!parsed) return 12;
    if (!m_file) return kReadFailed;
    if (!firstApp2Offset) return 18;
    if (firmwareText.empty()) return 13;
    if (firmwareText < kMultiPictureFirmware) return readSplitScreennail();
    // The newer form: the first APP2 segment is the Multi-Picture index.
    uint8_t head[128];
    uint64_t got = 0;
    if (m_file->ReadAt(head, sizeof head, &got, uint64_t(firstApp2Offset)) || got != sizeof head) return 18;
    if (be16(head) != 0xFFE2 || be16(head + 2) < 86 || std::memcmp(head + 4, "MPF\0", 4) != 0) return 18;
    return readMultiPictureScreennail();
}

uint32_t KXMediaFileReaderJPEG::readMultiPictureScreennail() {
    // The MP index: its MP entries give size and offset (relative to the MP header,
    // which starts 8 bytes into the APP2 segment) of every image. The index is
    // parsed rather than the u32 at segment byte 86 taken as a file offset: in a
    // standard index that u32 is the second entry's dependent-image field, and
    // the preview would then be taken as the whole file.
    const uint64_t at = uint64_t(firstApp2Offset);
    uint8_t head[4];
    uint64_t got = 0;
    if (m_file->ReadAt(head, 4, &got, at) || got != 4) return kReadFailed;
    std::vector<uint8_t> segment(2 + be16(head + 2));
    if (m_file->ReadAt(segment.data(), segment.size(), &got, at) || got != segment.size()) return kReadFailed;
    Tiff t;
    if (openTiff(segment, 8, &t)) return 18;
    uint32_t ifd = 0;
    t.u32(4, &ifd);
    for (const IfdEntry& e : readIfd(t, ifd)) {
        if (e.tag != 0xB002 || !e.inRange || e.count < 32) continue;
        uint32_t size = 0, offset = 0;
        if (!t.u32(e.value + 16 + 4, &size) || !t.u32(e.value + 16 + 8, &offset)) return 18;
        uint64_t fileSize = 0;
        m_file->GetSize(&fileSize);
        const uint64_t start = at + 8 + offset;
        if (offset == 0 || size < 4 || start + size > fileSize) return 18;
        std::vector<uint8_t> bytes(size);
        if (m_file->ReadAt(bytes.data(), size, &got, start) || got != size) return kReadFailed;
        // A preview that does not start an image is not taken (callers then see 18).
        if (bytes[0] != 0xFF || bytes[1] != 0xD8) return 0;
        m_preview.bytes = std::move(bytes);
        previewLoaded = true;
        return 0;
    }
    return 18;
}

uint32_t KXMediaFileReaderJPEG::ParseMarkers() {
    const std::vector<uint8_t>& p = m_preview.bytes;
    if (p.empty()) return 18;
    previewParsed = true;
    for (size_t pos = 2; pos + 4 <= p.size();) {
        const uint16_t marker = be16(&p[pos]);
        if (standalone(marker)) {
            if (marker == 0xFFD8) return secondStart();
            if (marker == 0xFFD9) break;
            pos += 2;
            continue;
        }
        if (!withLength(marker)) return invalidMarker(marker, pos);
        const size_t length = be16(&p[pos + 2]);
        if (marker == 0xFFDA) break;
        const bool frame = startOfFrame(marker);
        const bool exif = marker == 0xFFE1 && pos + 8 <= p.size() && std::memcmp(&p[pos + 4], "Exif", 4) == 0;
        if (pos + 2 + length > p.size()) {
            if (frame) return readError(1920);
            if (exif) return readError(1780);
            return kReadFailed;
        }
        if (frame && length >= 7) {
            if (previewHeight < 0) previewHeight = be16(&p[pos + 5]);
            if (previewWidth < 0) previewWidth = be16(&p[pos + 7]);
        } else if (exif) {
            const std::vector<uint8_t> segment(p.begin() + ptrdiff_t(pos), p.begin() + ptrdiff_t(pos + 2 + length));
            if (uint32_t s = parseExif(segment, true)) return s;
        }
        pos += 2 + length;
    }
    return 0;
}

uint32_t KXMediaFileReaderJPEG::GetScreennailDimensions(int32_t* w, int32_t* h) {
    if (!previewLoaded) {
        ReadScreennail();
        if (!previewLoaded) return 18;
    }
    if (!previewParsed) {
        ParseMarkers();
        if (!previewParsed) return 12;
    }
    if (m_preview.bytes.empty()) return 18;
    if (w) *w = previewWidth;
    if (h) *h = previewHeight;
    return 0;
}

const ScreennailBuffer* KXMediaFileReaderJPEG::GetScreennail() {
    if (!previewLoaded) ReadScreennail();
    return &m_preview;
}

uint32_t KXMediaFileReaderJPEG::CopyScreennail(ScreennailBuffer** out) {
    if (!out) return 18;
    *out = nullptr;
    if (!previewLoaded && ReadScreennail()) return 18;
    if (m_preview.bytes.empty()) return 18;
    *out = new (std::nothrow) ScreennailBuffer(m_preview);
    return *out ? 0 : 18;
}

uint32_t KXMediaFileReaderJPEG::FreeBuffer(ScreennailBuffer* buffer) {
    delete buffer;
    return 0;
}

}  // namespace TessarinQuickTime64Atom
