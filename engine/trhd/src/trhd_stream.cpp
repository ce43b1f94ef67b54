/*
 * Walks a sample as big-endian words of a 16-bit tag and a 16-bit value, and reads and writes the
 * little-endian tuples of its metadata. parseSample copies no payload: it fills the structure with
 * pointers into the sample, which must outlive it. parseTuples turns such a metadata range into
 * tuples that own their values, and appendTuples writes the same layout back, with tupleBytes
 * giving its length.
 */
#include <cstring>

#include "engine/trhd/trhd.h"
#include "trhd_internal.h"

namespace trhd {

namespace {

uint32_t readLE32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

}  // namespace

int parseSample(const uint8_t* sample, size_t size, ParsedSample* out) {
    if (!sample || !out) return TRHD_ERROR_ARGUMENT;
    *out = ParsedSample();
    size_t pos = 0;
    int chunks = 0;
    bool ended = false;
    while (pos + 4 <= size) {
        const uint16_t tag = uint16_t(sample[pos] << 8 | sample[pos + 1]);
        const uint16_t value = uint16_t(sample[pos + 2] << 8 | sample[pos + 3]);
        pos += 4;
        if (tag == kTagEnd) {
            ended = true;
            break;
        }
        // A header word carries its whole value and has no payload, so the walk goes straight on
        // to the next word.
        if (tag < 256) {
            switch (tag) {
                case kTagVersion: out->version = value; break;
                case kTagFormat: out->format = value; break;
                case kTagWidth: out->width = value; break;
                case kTagHeight: out->height = value; break;
                case kTagViews: out->views = value; break;
                case kTagQuality: out->quality = value; break;
                case kTagLevels: out->levels = value; break;
                default: break;  // later header tags are skipped
            }
            continue;
        }
        size_t words;
        if (tag == kTagMetadata) {
            words = value;
        } else if ((tag & 0xFF00) == kTagLevelChunk) {
            // A chunk's word count has 24 bits, the top 8 in the tag: tag 0x2001 with value 2
            // means 65538 words, or 262152 bytes.
            words = size_t(tag & 0xFF) << 16 | value;
        } else {
            return TRHD_ERROR_CORRUPT;
        }
        // pos never passes size here, so the subtraction cannot wrap.
        if (words * 4 > size - pos) return TRHD_ERROR_CORRUPT;
        if (tag == kTagMetadata) {
            if (out->metadata) return TRHD_ERROR_CORRUPT;
            out->metadata = sample + pos;
            out->metadataSize = words * 4;
        } else {
            if (chunks >= kMaxViews * kLevels) return TRHD_ERROR_CORRUPT;
            // Chunks are placed by arrival: the fourth goes to view 1, slot 0.
            out->chunk[chunks / kLevels][chunks % kLevels] = sample + pos;
            out->chunkSize[chunks / kLevels][chunks % kLevels] = words * 4;
            ++chunks;
        }
        pos += words * 4;
    }
    // A field whose tag never came keeps its default and fails here, since format starts at -1 and
    // the others at 0.
    if (!ended || out->version != kVersion || out->format < 0 || out->format > 2 || out->width < 1 ||
        out->height < 1 || out->width > kMaxDimension || out->height > kMaxDimension || out->views < 1 ||
        out->views > kMaxViews || out->levels != kLevels || out->quality < 1 || out->quality > 6 ||
        chunks != out->views * kLevels)
        return TRHD_ERROR_CORRUPT;
    return TRHD_OK;
}

bool parseTuples(const uint8_t* data, size_t size, bool strict, std::vector<Tuple>* out) {
    out->clear();
    size_t pos = 0;
    while (pos + 8 <= size) {
        Tuple t;
        t.tag = readLE32(data + pos);
        const uint32_t word = readLE32(data + pos + 4);
        t.type = word >> 24;
        const size_t length = word & 0xFFFFFF;
        // An 11-byte value occupies 12 bytes, so its item takes 20 in all.
        const size_t padded = (length + 3) & ~size_t(3);
        if (padded > size - pos - 8) {
            if (strict) return false;
            break;
        }
        t.value.assign(data + pos + 8, data + pos + 8 + length);
        out->push_back(std::move(t));
        pos += 8 + padded;
    }
    // Trailing bytes too short for an item: a chunk's words are padded.
    return !strict || pos == size || size - pos < 8;
}

size_t tupleBytes(const std::vector<Tuple>& tuples) {
    size_t n = 0;
    for (const Tuple& t : tuples) n += 8 + ((t.value.size() + 3) & ~size_t(3));
    return n;
}

void appendTuples(const std::vector<Tuple>& tuples, std::vector<uint8_t>* out) {
    for (const Tuple& t : tuples) {
        // The length has 24 bits; a longer value would spill into the type.
        const uint32_t word = t.type << 24 | uint32_t(t.value.size());
        const uint32_t fields[2] = {t.tag, word};
        for (uint32_t f : fields)
            for (int i = 0; i < 4; ++i) out->push_back(uint8_t(f >> (8 * i)));
        // The zeros after the value are counted on the whole buffer, which has to start at a
        // multiple of 4 to match tupleBytes.
        out->insert(out->end(), t.value.begin(), t.value.end());
        while (out->size() % 4) out->push_back(0);
    }
}

}  // namespace trhd
