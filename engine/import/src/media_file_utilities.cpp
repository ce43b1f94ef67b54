#include "engine/import/media_file_utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libexif/exif-data.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <array>
#include <memory>
#include <vector>

#include "engine/import/media_probe.h"
#include "quicktime/movie_file_ops.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/platform/media_file_type.h"

namespace TRMediaPlayerFileUtilities {

namespace {

std::atomic<int> g_rewriteFaultAfter{-1};

// What the orientation code does, step by step, on standard output (the
// export worker's own account of the job).
class Steps {
public:
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        va_list args, again;
        va_start(args, format);
        va_copy(again, args);
        const int n = std::vsnprintf(nullptr, 0, format, args);
        va_end(args);
        std::vector<char> line(size_t(n > 0 ? n : 0) + 1, '\0');
        std::vsnprintf(line.data(), line.size(), format, again);
        va_end(again);
        std::fputs(line.data(), stdout);
        std::fflush(stdout);
    }
};

struct ExifDataFree {
    void operator()(ExifData* d) const { exif_data_unref(d); }
};
using ExifDataPtr = std::unique_ptr<ExifData, ExifDataFree>;

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// The number of bytes read, n unless the file ends or fails first (*failed
// then tells a file error from the end of the file).
size_t readUpTo(int fd, void* buffer, size_t n, uint64_t offset, bool* failed = nullptr) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, p + done, n - done, off_t(offset + done));
        if (got <= 0) {
            if (failed) *failed = got < 0;
            break;
        }
        done += size_t(got);
    }
    return done;
}

bool readFully(int fd, void* buffer, size_t n, uint64_t offset) { return readUpTo(fd, buffer, n, offset) == n; }

bool writeFully(int fd, const void* buffer, size_t n, uint64_t offset) {
    auto* p = static_cast<const uint8_t*>(buffer);
    while (n) {
        const ssize_t put = ::pwrite(fd, p, n, off_t(offset));
        if (put <= 0) return false;
        p += put, n -= size_t(put), offset += uint64_t(put);
    }
    return true;
}

uint16_t tiff16(const uint8_t* p, bool intel) { return intel ? uint16_t(p[0] | p[1] << 8) : uint16_t(p[0] << 8 | p[1]); }
uint32_t tiff32(const uint8_t* p, bool intel) {
    return intel ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                 : uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint32_t tiffTypeSize(uint16_t type) {
    switch (type) {
        case 1: case 2: case 6: case 7: return 1;
        case 3: case 8: return 2;
        case 4: case 9: case 11: return 4;
        case 5: case 10: case 12: return 8;
        default: return 0;
    }
}

// An APP1 segment's data (after its length field) as far as the file holds
// it: declared is what its length says, bytes what could be read of that.
struct App1Data {
    std::vector<uint8_t> bytes;
    size_t declared = 0;
    bool fileError = false;  // the read stopped at a file error, not the end
};

// Reads an IFD's entries from *entry on (at *position, the first of them),
// with the lines the walk says of each, then the offset of the next IFD into
// *next. With stopAtOrientation it stops at the first orientation entry
// instead, *position and *entry on it. Every entry and offset stays inside
// the declared segment, and what the file lacks of it is never read.
enum class IfdWalk { Orientation, Next, Failed };
IfdWalk walkIfd(const Steps& say, const App1Data& app1, bool intel, size_t* position, uint32_t* entry,
                uint16_t entries, bool stopAtOrientation, uint32_t* next) {
    const uint8_t* tiff = app1.bytes.data() + 6;
    const size_t tiffSize = app1.declared - 6;
    const size_t tiffRead = app1.bytes.size() - 6;
    for (; *entry < entries; ++*entry, *position += 12) {
        // Entries are read while the next one lies inside the segment; one the
        // file ends (or fails) inside is a short read.
        if (tiffSize - *position < 12) {
            say("Could not read all %d IFD entries.\n", int(entries));
            return IfdWalk::Failed;
        }
        if (tiffRead - *position < 12) {
            say("Could not read IFD entry %d.\n", int(*entry));
            say(app1.fileError ? "File error reading jpeg.\n" : "premature EOF reading jpeg.\n");
            return IfdWalk::Failed;
        }
        const uint8_t* at = tiff + *position;
        const uint16_t type = tiff16(at + 2, intel);
        if (tiffTypeSize(type) == 0) say("Invalid TIFF tag type: %d\n", int(type));
        if (stopAtOrientation && tiff16(at, intel) == 274) return IfdWalk::Orientation;
    }
    if (tiffRead - *position < 4) {
        say("Problem reading final IFD offset.\n");
        return IfdWalk::Failed;
    }
    *next = tiff32(tiff + *position, intel);
    *position += 4;
    if (*next & 1) {
        say("IFD offset is odd, must begin on a 16 bit word boundary.\n");
        return IfdWalk::Failed;
    }
    return IfdWalk::Next;
}

// Where the orientation entry lies, for the rest of its IFD to be read once
// it is rewritten.
struct OrientationEntry {
    size_t fieldAt = 0;  // the value field, in the APP1 segment's data
    int32_t value = 0;
    bool intel = false;
    uint32_t dataSize = 0;  // the entry's count times its type's size (1 to 4)
    size_t restAt = 0;      // the next entry, from the TIFF header
    uint32_t restEntry = 0;
    uint16_t entries = 0;
};

// The orientation entry of an APP1 segment's data, walking IFD0 and the
// directories chained to it. A directory must lie after the point reached, so
// a chain cannot loop.
bool findOrientationField(const Steps& say, const App1Data& app1, OrientationEntry* found) {
    if (app1.declared < 6 || app1.bytes.size() < 6 || std::memcmp(app1.bytes.data(), "Exif\0\0", 6) != 0) {
        say("JPEG does not have an Exif identifier in APP1 Data\n");
        return false;
    }
    if (app1.declared < 6 + 8 || app1.bytes.size() < 6 + 8) {
        say("Error reading first 8 bytes of TIFF header.\n");
        return false;
    }
    const uint8_t* tiff = app1.bytes.data() + 6;
    const size_t tiffRead = app1.bytes.size() - 6;
    bool intel = false;
    if (tiff[0] == 'I' && tiff[1] == 'I' && tiff16(tiff + 2, true) == 42)
        intel = true;
    else if (!(tiff[0] == 'M' && tiff[1] == 'M' && tiff16(tiff + 2, false) == 42)) {
        say("Endian-ness and/or magic number field in TIFF header is invalid.\n");
        say("Could not determine first IFD offset.\n");
        return false;
    }
    uint32_t ifd = tiff32(tiff + 4, intel);
    size_t position = 8;
    if (ifd == 0) {
        say("Could not determine first IFD offset.\n");
        return false;
    }
    for (;;) {
        if (ifd < position) {
            say("Could not locate first IFD, unknown error.\n");
            return false;
        }
        if (ifd > tiffRead) {
            say("Could not locate first IFD within APP0 marker.\n");
            return false;
        }
        position = ifd;
        if (tiffRead - position < 2) {
            say("Could not determine number of directory entries.\n");
            return false;
        }
        const uint16_t entries = tiff16(tiff + position, intel);
        position += 2;
        uint32_t e = 0;
        switch (walkIfd(say, app1, intel, &position, &e, entries, true, &ifd)) {
            case IfdWalk::Failed: return false;
            case IfdWalk::Next:
                if (ifd == 0) return false;
                continue;
            case IfdWalk::Orientation: break;
        }
        const uint8_t* entry = tiff + position;
        const uint16_t type = tiff16(entry + 2, intel);
        const uint64_t size = uint64_t(tiff32(entry + 4, intel)) * tiffTypeSize(type);
        if (size < 1 || size >= 4) say("Invalid orientation size \n");
        // The first size bytes of the value field in the header's order;
        // any other size is an invalid value.
        int32_t v = 0;
        if (size >= 1 && size <= 4) {
            uint32_t field = 0;
            for (uint32_t k = 0; k < uint32_t(size); ++k)
                field |= uint32_t(entry[8 + k]) << (8 * (intel ? k : uint32_t(size) - 1 - k));
            v = field > 8 ? 0 : int32_t(field);
        }
        if (v < 1 || v > 8) {
            say("Found invalid orientation value in JPEG %d.\n", int(e));
            return false;
        }
        found->fieldAt = 6 + position + 8;
        found->value = v;
        found->intel = intel;
        found->dataSize = uint32_t(size);
        found->restAt = position + 12;
        found->restEntry = e + 1;
        found->entries = entries;
        return true;
    }
}

// The four bytes of an orientation entry's value field holding value: its low
// byte where the value's least significant byte belongs for the entry's data
// size and byte order (Intel: the first byte; Motorola: the size's last byte).
std::array<uint8_t, 4> orientationField(int32_t value, uint32_t dataSize, bool intel) {
    std::array<uint8_t, 4> field{};
    field[intel ? 0 : std::min<uint32_t>(std::max<uint32_t>(dataSize, 1), 4) - 1] = uint8_t(value & 0xFF);
    return field;
}

// Writes [0, at) of the original, the new segment, and the original from
// skip on into a temporary file beside it, then renames it over the
// original. On any failure the temporary goes and the original stays.
bool rewritePhoto(const Steps& say, const std::string& path, int source, uint64_t fileSize, uint64_t at, uint64_t skip,
                  const std::vector<uint8_t>& segment, int32_t orientation) {
    const std::string temporary = path + ".kzexif-XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    FdCloser out{::mkstemp(name.data())};
    if (out.fd < 0) {
        say("Problem rewriting jpeg while inserting exif data.\n");
        return false;
    }
    struct stat st {};
    if (::fstat(source, &st) == 0) ::fchmod(out.fd, st.st_mode & 07777);
    const int faultAfter = g_rewriteFaultAfter.load();
    int writes = 0;
    uint64_t written = 0, read = 0;
    auto put = [&](const void* bytes, size_t n) {
        if ((faultAfter >= 0 && writes >= faultAfter) || !writeFully(out.fd, bytes, n, written)) {
            say("Problem rewriting jpeg while inserting exif data.\n");
            return false;
        }
        ++writes;
        written += n;
        return true;
    };
    std::vector<uint8_t> buffer(1 << 16);
    auto copyRange = [&](uint64_t from, uint64_t to) {
        while (from < to) {
            const size_t n = size_t(std::min<uint64_t>(buffer.size(), to - from));
            if (!readFully(source, buffer.data(), n, from)) {
                say("Read problem, read %llu bytes of %llu bytes total\n", (unsigned long long)(read + skip - at),
                    (unsigned long long)fileSize);
                return false;
            }
            read += n;
            if (!put(buffer.data(), n)) return false;
            from += n;
        }
        return true;
    };
    const uint64_t expected = fileSize - (skip - at) + segment.size();
    bool ok = copyRange(0, at) && put(segment.data(), segment.size()) && copyRange(skip, fileSize);
    if (ok && written != expected) {
        say("Expected to write %llu bytes, but only wrote %llu.\n", (unsigned long long)expected,
            (unsigned long long)written);
        ok = false;
    }
    if (ok && ::fsync(out.fd) != 0) {
        say("Problem flushing pipeline while inserting exif data.\n");
        ok = false;
    }
    if (ok && ::rename(name.data(), path.c_str()) != 0) {
        say("Problem rewriting jpeg while inserting exif data.\n");
        ok = false;
    }
    if (!ok) {
        // The rewrite's failure lines go to standard output only; without
        // this the log would not show that the photo was left as it was.
        KX_LOG_WARNING("%s left as it was after a failed orientation update.\n", path.c_str());
        ::unlink(name.data());
        return false;
    }
    say("Successfully added orientation of %d to Exif data.\n", int(orientation));
    return true;
}

ExifEntry* findOrientationEntry(ExifData* data) {
    static constexpr ExifIfd kOrder[] = {EXIF_IFD_0, EXIF_IFD_1, EXIF_IFD_EXIF, EXIF_IFD_GPS, EXIF_IFD_INTEROPERABILITY};
    for (ExifIfd ifd : kOrder)
        if (ExifEntry* e = exif_content_get_entry(data->ifd[ifd], EXIF_TAG_ORIENTATION)) return e;
    return nullptr;
}

// The Exif block (with its "Exif" header) holding the orientation: the
// photo's own data with the entry set, or new Intel-order data.
std::vector<uint8_t> exifBlockWithOrientation(const Steps& say, ExifData* existing, int32_t orientation) {
    ExifDataPtr fresh;
    ExifData* data = existing;
    if (!data) {
        fresh.reset(exif_data_new());
        if (!fresh) {
            say("problem allocating mem for Exif.\n");
            return {};
        }
        data = fresh.get();
        exif_data_set_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
        exif_data_set_data_type(data, EXIF_DATA_TYPE_COMPRESSED);
        exif_data_set_byte_order(data, EXIF_BYTE_ORDER_INTEL);
        exif_data_fix(data);
    }
    ExifEntry* entry = getOrCreateExifEntry(data, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    if (!entry || !entry->data || entry->size < 2) {
        say("problem allocating exif mem.\n");
        return {};
    }
    exif_set_short(entry->data, exif_data_get_byte_order(data), ExifShort(orientation));
    unsigned char* bytes = nullptr;
    unsigned int length = 0;
    exif_data_save_data(data, &bytes, &length);
    std::vector<uint8_t> block(bytes, bytes + (bytes ? length : 0));
    free(bytes);
    return block;
}

}  // namespace

void setRewriteFaultAfterWrites(int writes) { g_rewriteFaultAfter.store(writes); }

ExifEntry* getOrCreateExifEntry(ExifData* data, int ifd, int tag) {
    if (!data || ifd < 0 || ifd >= EXIF_IFD_COUNT) return nullptr;
    if (ExifEntry* e = exif_content_get_entry(data->ifd[ifd], ExifTag(tag))) return e;
    ExifEntry* e = exif_entry_new();
    if (!e) return nullptr;
    exif_content_add_entry(data->ifd[ifd], e);
    exif_entry_initialize(e, ExifTag(tag));
    exif_entry_unref(e);  // the directory holds it now
    return e;
}

bool accessExifOrientation(const std::string& path, int32_t* orientation, bool write) {
    if (!orientation) return false;
    const Steps say;
    FdCloser file{::open(path.c_str(), write ? O_RDWR | O_CLOEXEC : O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) {
        say("%s does not exist\n", path.c_str());
        return false;
    }
    // The size of the file as opened (getFileSize asks by path): the file this
    // call edits, also if the path was replaced meanwhile.
    struct stat st {};
    uint64_t fileSize = 0;
    if (::fstat(file.fd, &st) == 0)
        fileSize = uint64_t(st.st_size);
    else
        say("Could not determine jpeg file size.\n");

    ExifDataPtr exif(exif_data_new_from_file(path.c_str()));
    const ExifEntry* found = exif ? findOrientationEntry(exif.get()) : nullptr;
    if (!exif) {
        say("libexif cannot find exif data in %s.\n", path.c_str());
    } else if (found) {
        char text[13] = "";  // at most 12 characters of the entry's text
        exif_entry_get_value(const_cast<ExifEntry*>(found), text, sizeof text);
        say("Lib exif located orientation: %s\n", text);
        if (found->data && found->size >= 2)
            say("Orientation with value: %d\n", int(exif_get_short(found->data, exif_data_get_byte_order(exif.get()))));
    } else {
        say("libexif did not find orientation.\n");
    }
    // Absent: a read answers 1 and is done once the markers are walked; a
    // write makes the Exif block it will put in.
    const bool readAbsent = !found && !write;
    if (readAbsent) *orientation = 1;
    std::vector<uint8_t> block;
    if (!found && write) {
        if (!exif) say("Attempting to add exif data containing orientation.\n");
        block = exifBlockWithOrientation(say, exif.get(), *orientation);
        if (exif) say("Attempting to add orientation to existing exif data.\n");
    }

    uint8_t head[4];
    if (!readFully(file.fd, head, 4, 0) || head[0] != 0xFF || head[1] != 0xD8) {
        say("JPEG does not begin with SOI (Start of Image) marker.  Not a jpeg file.\n");
        return readAbsent;
    }
    uint64_t markerAt = 2;
    // At most one APP0 before the Exif APP1.
    if (head[2] == 0xFF && head[3] == 0xE0) {
        uint8_t length[2];
        if (!readFully(file.fd, length, 2, 4)) {
            say("Error parsing APP0.\n");
            return readAbsent;
        }
        markerAt = 4 + (uint64_t(length[0]) << 8 | length[1]);
        if (!readFully(file.fd, head, 2, markerAt)) {
            say("Error parsing APP0.\n");
            return readAbsent;
        }
    } else {
        head[0] = head[2], head[1] = head[3];
    }
    const bool isApp1 = head[0] == 0xFF && head[1] == 0xE1;
    if (!isApp1 && found) {
        say("JPEG does not have an APP1 marker in second position and therefore has no Exif data.\n");
        return false;
    }
    if (readAbsent) {
        say("Orientation not present in jpeg, defaulting to orientation = 1.\n");
        return true;
    }
    // Inserting or replacing needs a block; one too long for a segment's
    // 16-bit length is refused as an empty one.
    if (!found && (block.empty() || block.size() + 2 > 0xFFFF)) {
        say("Cannot add orientation because exifDataLen = 0.\n");
        return false;
    }

    if (isApp1 && found) {
        // Rewritten in place: a segment the file ends inside is walked as far
        // as it goes, so an orientation before the cut is still found.
        App1Data app1;
        uint8_t length[2];
        if (readFully(file.fd, length, 2, markerAt + 2)) {
            const size_t declared = size_t(length[0]) << 8 | length[1];
            app1.declared = declared > 2 ? declared - 2 : 0;
        }
        app1.bytes.resize(app1.declared);
        app1.bytes.resize(readUpTo(file.fd, app1.bytes.data(), app1.declared, markerAt + 4, &app1.fileError));
        OrientationEntry found;
        if (!findOrientationField(say, app1, &found)) return false;
        say("Found orientation: %d.\n", int(found.value));
        if (write) {
            const std::array<uint8_t, 4> field = orientationField(*orientation, found.dataSize, found.intel);
            if (!writeFully(file.fd, field.data(), field.size(), markerAt + 4 + found.fieldAt) ||
                ::fsync(file.fd) != 0) {
                say("Could not rewrite IFD data for orientation.\n");
                return false;
            }
            say("JPEG orientation changed to: %d.\n", int(*orientation));
            // The walk reads the rest of that IFD, with its lines. What it
            // finds there cannot undo the four bytes just written, so the
            // photo is reported changed whatever it says.
            size_t rest = found.restAt;
            uint32_t next = 0;
            walkIfd(say, app1, found.intel, &rest, &found.restEntry, found.entries, false, &next);
        }
        *orientation = found.value;
        return true;
    }

    // Replacing moves what follows the old segment, so all of it must be there.
    uint64_t app1Length = 0;
    if (isApp1) {
        uint8_t length[2];
        if (!readFully(file.fd, length, 2, markerAt + 2)) {
            say("Could not read APP1 size.\n");
            return false;
        }
        app1Length = uint64_t(length[0]) << 8 | length[1];
        if (app1Length < 2 || markerAt + 2 + app1Length > fileSize) {
            say("APP1 size larger than entire jpeg!\n");
            return false;
        }
    }

    // Insert a new APP1 at the marker, or replace the APP1 there.
    std::vector<uint8_t> segment = {0xFF, 0xE1, uint8_t((block.size() + 2) >> 8), uint8_t((block.size() + 2) & 0xFF)};
    segment.insert(segment.end(), block.begin(), block.end());
    const uint64_t skip = isApp1 ? markerAt + 2 + app1Length : markerAt;
    return rewritePhoto(say, path, file.fd, fileSize, markerAt, skip, segment, *orientation);
}

bool updateJpegOrientation(const std::string& path, int32_t* orientation) {
    return accessExifOrientation(path, orientation, true);
}

bool readGpsCoordinates(const std::string& path, double* latitude, double* longitude) {
    const Steps say;
    auto fail = [&](const char* why) {
        if (why) say("%s", why);
        say("Error parsing GPS coordinates for %s, returning NULL island (0,0)\n", path.c_str());
        if (latitude) *latitude = 0;
        if (longitude) *longitude = 0;
        return false;
    };
    ExifDataPtr exif(exif_data_new_from_file(path.c_str()));
    if (!exif) {
        say("libexif cannot find exif data in %s.\n", path.c_str());
        return fail(nullptr);
    }
    ExifContent* gps = exif->ifd[EXIF_IFD_GPS];
    const ExifByteOrder order = exif_data_get_byte_order(exif.get());
    // 1 the letter given, 0 no reference tag, -1 another letter.
    auto sign = [&](int tag, char negative, char positive, double* out) {
        const ExifEntry* e = exif_content_get_entry(gps, ExifTag(tag));
        if (!e || !e->data || e->size < 1) return 0;
        if (e->data[0] == negative) *out = -1;
        else if (e->data[0] == positive) *out = 1;
        else return -1;
        return 1;
    };
    auto degrees = [&](int tag, double* out) {
        const ExifEntry* e = exif_content_get_entry(gps, ExifTag(tag));
        // Rationals of either sign; another format holds no rationals to read.
        if (!e || !e->data || (e->format != EXIF_FORMAT_RATIONAL && e->format != EXIF_FORMAT_SRATIONAL)) return false;
        const unsigned step = exif_format_get_size(e->format);
        if (e->components < 3 || e->size < 3 * step) return false;
        double parts[3];
        for (int i = 0; i < 3; ++i) {
            const unsigned char* at = e->data + step * unsigned(i);
            double numerator = 0, denominator = 0;
            if (e->format == EXIF_FORMAT_RATIONAL) {
                const ExifRational r = exif_get_rational(at, order);
                numerator = r.numerator, denominator = r.denominator;
            } else {
                const ExifSRational r = exif_get_srational(at, order);
                numerator = r.numerator, denominator = r.denominator;
            }
            // A zero denominator gives no position, not an infinite one.
            if (denominator == 0) return false;
            parts[i] = numerator / denominator;
        }
        *out = parts[0] + parts[1] / 60.0 + parts[2] / 3600.0;
        return true;
    };
    double latSign = 1, lonSign = 1, lat = 0, lon = 0;
    switch (sign(EXIF_TAG_GPS_LATITUDE_REF, 'S', 'N', &latSign)) {
        case 0: return fail("Error, libexif did not find latitude compass direction.\n");
        case -1: return fail("Error, only North/South compass directions allowed.\n");
    }
    if (!degrees(EXIF_TAG_GPS_LATITUDE, &lat)) return fail("Error, libexif did not find lattitude.\n");
    switch (sign(EXIF_TAG_GPS_LONGITUDE_REF, 'W', 'E', &lonSign)) {
        case 0: return fail("Error, libexif did not find longitude compass direction.\n");
        case -1: return fail("Error, only East/West compass directions allowed.\n");
    }
    if (!degrees(EXIF_TAG_GPS_LONGITUDE, &lon)) return fail("Error, libexif did not find longitude.\n");
    if (latitude) *latitude = lat * latSign;
    if (longitude) *longitude = lon * lonSign;
    say("%s has GPS coordinates (long,lat): ( %f , %f )\n", path.c_str(), lon * lonSign, lat * latSign);
    return true;
}

bool truncateFile(const std::string& path, uint64_t size) {
    FdCloser file{::open(path.c_str(), O_RDWR | O_CLOEXEC)};
    return file.fd >= 0 && ::ftruncate(file.fd, off_t(size)) == 0;
}

int32_t exifOrientationAfterTurn(int32_t value, bool clockwise) {
    static constexpr int32_t kClockwise[9] = {0, 6, 7, 8, 5, 2, 3, 4, 1};
    static constexpr int32_t kCounter[9] = {0, 8, 5, 6, 7, 4, 1, 2, 3};
    if (value < 1 || value > 8) {
        Steps()("Orientation %d is not an Exif orientation; using 1.\n", int(value));
        return 1;
    }
    return clockwise ? kClockwise[value] : kCounter[value];
}

TRStatus setJpegOrientation(const std::string& path, int32_t exifValue) {
    int32_t value = exifValue;
    return updateJpegOrientation(path, &value) ? kTROk : kTRFailed;
}

TRStatus getJpegOrientation(const std::string& path, JpegOrientation* record) {
    if (!record) return kTRBadArgument;
    int32_t value = 1;
    const bool read = accessExifOrientation(path, &value, false);
    if (read) record->orientation = value;
    record->hasLocation = readGpsCoordinates(path, &record->latitude, &record->longitude);
    return read ? kTROk : kTRFailed;
}

namespace {

TRStatus turnJpeg(const std::string& path, bool clockwise) {
    int32_t value = 1;
    if (!accessExifOrientation(path, &value, false)) {
        Steps()("No Exif Orientation data present.\n");
        return kTRFailed;
    }
    value = exifOrientationAfterTurn(value, clockwise);
    return accessExifOrientation(path, &value, true) ? kTROk : kTRFailed;
}

bool isMovie(uint32_t type) { return type == kMediaFileMov || type == kMediaFileMp4; }

}  // namespace

TRStatus rotateJpegClockwise(const std::string& path) { return turnJpeg(path, true); }
TRStatus rotateJpegCounterClockwise(const std::string& path) { return turnJpeg(path, false); }

TRStatus MediaFiles::SetOrientation(const std::string& path, int32_t exifValue) {
    uint32_t type = 0;
    if (TRStatus s = getMediaFileType(path, &type); s != kTROk) return s;
    if (isMovie(type)) {
        const uint32_t code = exifValue == 3 ? 3 : exifValue == 6 ? 2 : exifValue == 8 ? 5 : 0;
        return TessarinQuickTime64Atom::QuickTimeFileSetVideoOrientation(path, code) ? kTRFailed : kTROk;
    }
    if (type == kMediaFileJpeg) return setJpegOrientation(path, exifValue);
    return kTRNotAllowed;
}

TRStatus MediaFiles::GetOrientation(const std::string& path, int32_t* exifValue) {
    if (!exifValue) return kTRBadArgument;
    uint32_t type = 0;
    if (TRStatus s = getMediaFileType(path, &type); s != kTROk) return s;
    if (isMovie(type)) {
        uint32_t code = 0;
        if (TessarinQuickTime64Atom::QuickTimeFileGetVideoRotation(path, &code)) return kTRFailed;
        *exifValue = (code == 1 || code == 5) ? 8 : (code == 2 || code == 4) ? 6 : code == 3 ? 3 : 1;
        return kTROk;
    }
    if (type == kMediaFileJpeg) {
        JpegOrientation record;
        if (TRStatus s = getJpegOrientation(path, &record); s != kTROk) return s;
        *exifValue = record.orientation;
        return kTROk;
    }
    return kTRBadArgument;
}

TRStatus MediaFiles::IncreaseOrientation90CW(const std::string& path) {
    uint32_t type = 0;
    if (TRStatus s = getMediaFileType(path, &type); s != kTROk) return s;
    if (isMovie(type)) return TessarinQuickTime64Atom::QuickTimeFileRotateClockwise(path) ? kTRFailed : kTROk;
    if (type == kMediaFileJpeg) return rotateJpegClockwise(path);
    return kTRNotAllowed;
}

TRStatus MediaFiles::IncreaseOrientation90CCW(const std::string& path) {
    uint32_t type = 0;
    if (TRStatus s = getMediaFileType(path, &type); s != kTROk) return s;
    if (isMovie(type)) return TessarinQuickTime64Atom::QuickTimeFileRotateCounterClockwise(path) ? kTRFailed : kTROk;
    if (type == kMediaFileJpeg) return rotateJpegCounterClockwise(path);
    return kTRNotAllowed;
}

}  // namespace TRMediaPlayerFileUtilities

uint64_t hundredNanosecondsFromUnits(int64_t value, uint32_t scale) {
    if (scale == 0) return 0;
    const double ticks = double(value) / double(scale) * 10000000.0;
    return ticks < 0 ? 0 : uint64_t(ticks);
}

int32_t unitsFromHundredNanoseconds(uint64_t ticks, uint32_t scale) {
    if (scale == 0) return 0;
    const double c = double(ticks) / 10000000.0 * double(scale);
    if (c < 0) return 0;
    if (c == std::floor(c)) return int32_t(c);
    return int32_t(c + 0.000000001);
}
