// Track and media queries of the media information atom.
#include <algorithm>

#include "quicktime/media_info.h"

namespace TessarinQuickTime64Atom {

namespace {

// The same number is used in most of the refusals below, so a caller that gets 2 cannot tell a
// query put to the wrong kind of media from a missing table or description.
constexpr uint32_t kNoTable = 2;

// Which kinds answer each query.
using Served = MediaInformationAtom::Served;
// The fields stand for video, sound and base media in that order. 0 lets the query go on, and any
// other value is the status handed back: kVideoAndBase{0, 2, 0} serves video and base and answers
// sound with 2.
constexpr Served kAll{0, 0, 0};
constexpr Served kVideo{0, 2, 2};
constexpr Served kSound{2, 0, 2};
constexpr Served kBase{2, 2, 0};
constexpr Served kVideoAndSound{0, 0, 2};
constexpr Served kVideoAndBase{0, 2, 0};
constexpr Served kVideoTable{0, 9, 2};  // a video table's query or mutator: 9 from sound

// First sample of a 1-based chunk, walking the runs of the sample-to-chunk table.
// A chunk that no entry covers (an empty table, or one whose first entry starts
// after it) has no known samples: it is refused, not guessed to hold one sample.
bool firstSampleOfChunk(const SampleToChunkAtom& stsc, uint32_t chunk, uint64_t* first, uint32_t* perChunk) {
    // Counts the samples of the runs passed so far. With the runs {first chunk 1, 3 samples} and
    // {first chunk 3, 2 samples}, chunk 4 passes two chunks of 3, so before is 6; the last run
    // then gives 6 + (4 - 3) * 2 = 8 as the first sample, counted from 0.
    uint64_t before = 0;
    const auto& e = stsc.Entries;
    for (size_t k = 0; k < e.size(); ++k) {
        const bool last = k + 1 == e.size();
        // The last run has no end, so any chunk from its first one on is accepted. Callers have to
        // check the chunk against the chunk offset table themselves.
        if (last || chunk < e[k + 1].FirstChunk) {
            if (chunk < e[k].FirstChunk) return false;
            *first = before + uint64_t(chunk - e[k].FirstChunk) * e[k].SamplesPerChunk;
            *perChunk = e[k].SamplesPerChunk;
            return true;
        }
        // A run whose successor does not start later counts as no chunks; the plain unsigned
        // difference would wrap to a huge number.
        const uint64_t chunks = e[k + 1].FirstChunk > e[k].FirstChunk ? e[k + 1].FirstChunk - e[k].FirstChunk : 0;
        before += chunks * e[k].SamplesPerChunk;
    }
    // Reached only with an empty table, since the last run returns either way.
    return false;
}

}  // namespace

namespace {
// Gives the first description as a T, or null when there is no table, the table is of another
// media type, there is no description, or it is of another class. A result that is not null
// therefore also proves that m.SampleTable is set. The description stays owned by the table.
template <class T>
const T* described(const MediaInformationAtom& m, uint32_t kind) {
    if (!m.SampleTable || m.SampleTable->mediaType() != kind) return nullptr;
    return dynamic_cast<const T*>(m.firstDescription());
}

// Bytes of one frame of uncompressed sound: the version-1 field, or for a
// version-0 description of an uncompressed format, channels x whole bytes of
// the sample size (the form most writers use for 'sowt' and 'twos'). 0 when
// the description does not say. The PCM lookups and GetBytesPerFrame take
// version 0 too, beyond the version-1 rule: otherwise the frames of most
// uncompressed sound files could not be located at all.
uint32_t pcmFrameBytes(const SoundSampleDescription& d) {
    // The field is handed on unchecked, so 0 is possible here; the PCM lookups take that as no
    // answer.
    if (d.Version == 1) return d.BytesPerFrame;
    if (d.Version != 0 || d.CompressionID != 0) return 0;
    switch (d.DataFormat) {
        case fourcc("sowt"): case fourcc("twos"): case fourcc("raw "): case fourcc("lpcm"):
        case fourcc("in24"): case fourcc("in32"): case fourcc("fl32"): case fourcc("fl64"): break;
        default: return 0;
    }
    // For "in24" the width follows from the format and SampleSize is ignored. Rounding up to whole
    // bytes gives 2 * ((16 + 7) / 8) = 4 for 16-bit stereo and 2 * ((24 + 7) / 8) = 6 for "in24"
    // stereo.
    const uint32_t bits = d.DataFormat == fourcc("in24") ? 24 : d.SampleSize;
    return uint32_t(d.NumberOfChannels) * ((bits + 7) / 8);
}
}  // namespace

// Reports only whether the kind is served: 0 for video and sound, 2 for base media.
uint32_t MediaInformationAtom::ReservedQuery() const { return notServed(kVideoAndSound); }

// Without a sample table the flag is set to true for any number; otherwise the table decides.
uint32_t MediaInformationAtom::IsSyncSample(uint32_t sample, bool* flag) const {
    if (uint32_t refused = notServed(kVideoAndSound)) return refused;
    if (!flag) return 1;
    *flag = !SampleTable || SampleTable->IsSyncSample(sample);
    return 0;
}

// The queries on formats, extensions, colour and timecode all go through this one, so further
// descriptions in the table have no influence on them. The pointer is good as long as the entry
// stays in the table.
const SampleDescriptionTR* MediaInformationAtom::firstDescription() const {
    if (!SampleTable || SampleTable->SampleDescription.Entries.empty()) return nullptr;
    return SampleTable->SampleDescription.Entries.front().get();
}

uint32_t MediaInformationAtom::LookupSample(uint32_t sample, uint64_t* offset, uint32_t* size) const {
    if (uint32_t refused = notServed(kVideoAndBase)) return refused;
    if (!SampleTable) return kNoTable;
    return SampleTable->LookupSample(sample, offset, size);
}

// Splits the file offset of a sample into the offset of its chunk and the distance from there: a
// sample at 1500 in a chunk at 1000 gives 1000 and 500. Each output may be null.
uint32_t MediaInformationAtom::LookupSampleChunk(uint32_t sample, uint64_t* chunkOffset, uint64_t* offsetInChunk,
                                                 uint32_t* size) const {
    if (uint32_t refused = notServed(kVideoAndBase)) return refused;
    if (!SampleTable) return kNoTable;
    uint64_t offset = 0;
    uint32_t s = 0;
    // Has to come first: its success is what the lookup below relies on when it uses the chunk
    // number as an index without a further test.
    if (uint32_t st = SampleTable->LookupSample(sample, &offset, &s)) return st;
    uint32_t chunk = 0, position = 0, perChunk = 0;
    SampleTable->SampleToChunk.LocateSample(sample, &chunk, &position, &perChunk);
    // Chunk numbers from LocateSample start at 1, the offset table at 0.
    const uint64_t base = SampleTable->ChunkOffset.ChunkOffsetTable[chunk - 1];
    if (chunkOffset) *chunkOffset = base;
    if (offsetInChunk) *offsetInChunk = offset - base;
    if (size) *size = s;
    return 0;
}

// Unlike the overload above, this one works from the chunk and size tables directly and also
// reports the bytes of the whole chunk.
uint32_t MediaInformationAtom::LookupSampleChunk(uint32_t sample, uint64_t* chunkOffset, uint64_t* chunkBytes,
                                                 uint64_t* offsetInChunk, uint32_t* size) const {
    if (uint32_t refused = notServed(kVideoAndBase)) return refused;
    if (!SampleTable) return kNoTable;
    const SampleTableAtom& t = *SampleTable;
    uint32_t chunk = 0, position = 0, perChunk = 0;
    t.SampleToChunk.LocateSample(sample, &chunk, &position, &perChunk);
    // A chunk number of 0 means the sample was not located, and chunk - 1 would wrap. The upper
    // test is needed because the number comes from the runs, not from the offset table.
    if (chunk == 0 || chunk > t.ChunkOffset.ChunkOffsetTable.size()) return 1;
    const uint32_t uniform = t.SampleSize.SampleSize;
    // position counts from the start of the chunk, so sample 7 at position 1 gives 6 as the first
    // sample of the chunk. The 64-bit type keeps first + perChunk from overflowing in the test
    // below.
    const uint64_t first = uint64_t(sample) - position;
    // Every sample of the chunk lies within the tables: a forged samples-per-chunk
    // would otherwise size the chunk far beyond the file.
    if (first + perChunk > t.addressableSamples()) return 1;
    // With one size for all samples the distance is a product. A size of 0 means that the sizes
    // stand one by one in the table, and those ahead of the sample are summed: sizes 100 and 200
    // put the second sample at 100.
    uint64_t before = uint64_t(position) * uniform;
    if (!uniform)
        for (uint64_t s = first; s < sample; ++s) before += t.SampleSize.SampleSizeTable[size_t(s)];
    uint32_t own = 0;
    if (!t.SampleSize.SizeOf(sample, &own)) return 1;
    if (chunkOffset) *chunkOffset = t.ChunkOffset.ChunkOffsetTable[chunk - 1];
    // Known only for a uniform size. With sizes that vary, 0 is reported, which does not mean that
    // the chunk is empty.
    if (chunkBytes) *chunkBytes = uniform ? uint64_t(perChunk) * uniform : 0;
    if (offsetInChunk) *offsetInChunk = before;
    if (size) *size = own;
    return 0;
}

// Goes from time to sample number to chunk. TimeToSample is tested here so that its absence is
// answered with 2 before the search begins.
uint32_t MediaInformationAtom::LookupSampleChunkAtTime(uint64_t time, uint64_t* chunkOffset, uint64_t* chunkBytes,
                                                       uint64_t* offsetInChunk, uint32_t* size) const {
    if (uint32_t refused = notServed(kVideo)) return refused;
    if (!SampleTable || !SampleTable->TimeToSample) return kNoTable;
    uint32_t sample = 0;
    if (uint32_t s = GetSampleAtTime(time, &sample)) return s;
    return LookupSampleChunk(sample, chunkOffset, chunkBytes, offsetInChunk, size);
}

// Sample 0 of a base media track, passed to the general lookup, which serves base media too.
uint32_t MediaInformationAtom::LookupFirstSampleChunk(uint64_t* chunkOffset, uint64_t* chunkBytes,
                                                      uint64_t* offsetInChunk, uint32_t* size) const {
    if (uint32_t refused = notServed(kBase)) return refused;
    return LookupSampleChunk(0, chunkOffset, chunkBytes, offsetInChunk, size);
}

// No test of SampleTable is needed, since GetSampleAtTime already answers 2 without one.
uint32_t MediaInformationAtom::LookupSampleAtTime(uint64_t time, uint64_t* offset, uint32_t* size) const {
    if (uint32_t refused = notServed(kVideo)) return refused;
    uint32_t sample = 0;
    if (uint32_t s = GetSampleAtTime(time, &sample)) return s;
    return LookupSample(sample, offset, size);
}

// Finds a frame of uncompressed sound from its place in the chunk and the frame size, with no use
// of the size table: position 10 in a chunk at 4096 with 4-byte frames gives 4096 + 10 * 4 = 4136.
uint32_t MediaInformationAtom::LookupPcmSample(uint32_t sample, uint64_t* offset, uint32_t* bytesPerFrame) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* d = SampleTable && SampleTable->mediaType() == fourcc("soun")
                        ? dynamic_cast<const SoundSampleDescription*>(firstDescription())
                        : nullptr;
    const uint32_t frameBytes = d ? pcmFrameBytes(*d) : 0;
    // A frame size other than 0 also proves that SampleTable is set, which the lines below depend
    // on.
    if (!frameBytes) return kNoTable;
    uint32_t chunk = 0, position = 0, perChunk = 0;
    SampleTable->SampleToChunk.LocateSample(sample, &chunk, &position, &perChunk);
    if (chunk == 0 || chunk > SampleTable->ChunkOffset.ChunkOffsetTable.size()) return 1;
    // The chunk test alone is not enough: a number past the last sample could still fall in an
    // existing chunk.
    if (sample >= SampleTable->addressableSamples()) return 1;
    if (offset) *offset = SampleTable->ChunkOffset.ChunkOffsetTable[chunk - 1] + uint64_t(position) * frameBytes;
    if (bytesPerFrame) *bytesPerFrame = frameBytes;
    return 0;
}

// For sound whose packets differ in size. The two plain PCM formats are refused with 8;
// LookupPcmSample is the one that serves them.
uint32_t MediaInformationAtom::LookupSoundSample(uint32_t sample, uint64_t* offset, uint32_t* size) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const SampleDescriptionTR* d = firstDescription();
    // A description comes out of the table, so SampleTable needs no test of its own after this.
    if (!d) return kNoTable;
    if (d->DataFormat == fourcc("sowt") || d->DataFormat == fourcc("twos")) return 8;
    // Through the cached chunk layouts: a decoder walks packet after packet.
    uint32_t chunk = 0, status = 0;
    // The chunk number given back here starts at 0, unlike that of LocateSample, so it indexes the
    // offset table as it is.
    const SampleTableAtom::ChunkLayout* layout = SampleTable->chunkOfSample(sample, &chunk, &status);
    if (!layout) return status;
    // Cannot wrap, because chunkOfSample returns only a layout that contains the sample.
    const uint32_t position = sample - layout->firstSample;
    if (offset) *offset = SampleTable->ChunkOffset.ChunkOffsetTable[chunk] + layout->bytesBefore(position);
    if (size) *size = layout->sizeAt(position);
    return 0;
}

uint32_t MediaInformationAtom::GetSoundExtensionPayload(uint32_t type, uint8_t* buffer, uint64_t capacity,
                                                        uint64_t* length) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* s = described<SoundSampleDescription>(*this, fourcc("soun"));
    if (!s) return kNoTable;
    // The "esds" atom is held apart only so that it is written back where it was read;
    // for the description it is one more extension atom. "wave" is the one it understands.
    if (type == fourcc("esds") && s->SoundCompression) return s->SoundCompression->copyPayload(buffer, capacity, length);
    // The first extension of the type wins. The answer is 1 when there is none, and otherwise
    // whatever copyPayload reports.
    for (const UnparsedAtom& u : s->Extensions.unknown())
        if (u.GetType() == type) return u.copyPayload(buffer, capacity, length);
    return 1;
}

uint32_t MediaInformationAtom::GetExtensionPayload(uint32_t type, uint8_t* buffer, uint64_t capacity,
                                                   uint64_t* length) const {
    if (uint32_t refused = notServed(kVideo)) return refused;
    // The media type of the table is not asked for here; the class of the description decides.
    const auto* v = dynamic_cast<const VideoSampleDescription*>(firstDescription());
    if (!v) return kNoTable;
    const UnparsedAtom* found = nullptr;
    // The parsed "avcC" atom goes ahead of the unparsed ones. The test of found in the loop keeps
    // it, and otherwise keeps the first match.
    if (type == fourcc("avcC") && v->AVCC) found = v->AVCC.get();
    for (const UnparsedAtom& u : v->Extensions.unknown())
        if (!found && u.GetType() == type) found = &u;
    return found ? found->copyPayload(buffer, capacity, length) : 1;
}


// The searches by time go through here, so their refusals for a missing table come from this
// place.
uint32_t MediaInformationAtom::GetSampleAtTime(uint64_t time, uint32_t* sample) const {
    if (uint32_t refused = notServed(kVideoAndSound)) return refused;
    if (!SampleTable) return kNoTable;
    return SampleTable->GetSampleAtTime(time, sample);
}

uint32_t MediaInformationAtom::GetSampleTime(uint32_t sample, uint64_t* time) const {
    if (uint32_t refused = notServed(kVideoAndSound)) return refused;
    if (!SampleTable) return kNoTable;
    return SampleTable->GetSampleTime(sample, time);
}

// Answered for all three kinds of media. The table is tested before the output pointer, so a null
// pointer without a table gives 2, not 1.
uint32_t MediaInformationAtom::GetSampleCount(uint32_t* count) const {
    if (uint32_t refused = notServed(kAll)) return refused;
    if (!SampleTable) return kNoTable;
    if (!count) return 1;
    *count = SampleTable->GetSampleCount();
    return 0;
}

uint32_t MediaInformationAtom::GetChunkCount(uint32_t* count) const {
    if (uint32_t refused = notServed(kAll)) return refused;
    if (!SampleTable) return kNoTable;
    if (!count) return 1;
    *count = uint32_t(SampleTable->ChunkOffset.ChunkOffsetTable.size());
    return 0;
}

// Does not ask for the kind of media and gives a plain false when there is no table.
bool MediaInformationAtom::HasSamples() const { return SampleTable && SampleTable->GetSampleCount() != 0; }

// Finds the shortest and longest duration among the runs, not weighted by how many samples a run
// holds: durations 1001, 1000 and 1002 give 1000 and 1002.
uint32_t MediaInformationAtom::GetSampleDurationRange(uint32_t* minimum, uint32_t* maximum) const {
    if (uint32_t refused = notServed(kVideoAndSound)) return refused;
    if (!SampleTable || !SampleTable->TimeToSample) return kNoTable;
    if (!minimum || !maximum) return 1;
    const auto& e = SampleTable->TimeToSample->Entries;
    // Success, but with both outputs untouched, so callers should set them beforehand. It also
    // keeps the iterators below from pointing at the end of an empty table.
    if (e.empty()) return 0;
    auto [lo, hi] = std::minmax_element(e.begin(), e.end(), [](const auto& a, const auto& b) {
        return a.SampleDuration < b.SampleDuration;
    });
    *minimum = lo->SampleDuration;
    *maximum = hi->SampleDuration;
    return 0;
}

// Same work as ReadChunkLayoutFrom, with the number of samples reported in place of the first
// sample.
uint32_t MediaInformationAtom::ReadChunkLayout(uint32_t chunk, uint64_t* offset, uint64_t* bytes,
                                               uint32_t* sampleCount, std::vector<uint32_t>* sizes) const {
    return chunkLayoutOf(chunk, offset, bytes, sampleCount, nullptr, sizes);
}

uint32_t MediaInformationAtom::ReadChunkLayoutFrom(uint32_t chunk, uint64_t* offset, uint64_t* bytes,
                                                   uint32_t* firstSample, std::vector<uint32_t>* sizes) const {
    return chunkLayoutOf(chunk, offset, bytes, nullptr, firstSample, sizes);
}

// Serves both public forms; outputs that are null are skipped. The chunk number starts at 0.
// Version-1 PCM is worked out here from the frame size, and all other accepted sound goes through
// the cached layouts of the sample table.
uint32_t MediaInformationAtom::chunkLayoutOf(uint32_t chunk, uint64_t* offset, uint64_t* bytes,
                                             uint32_t* sampleCount, uint32_t* firstSample,
                                             std::vector<uint32_t>* sizes) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    if (!SampleTable) return kNoTable;
    const SampleTableAtom& t = *SampleTable;
    // Has to come before the runs are walked, because the last run would accept any later chunk.
    if (chunk >= t.ChunkOffset.ChunkOffsetTable.size()) return 1;
    const SampleDescriptionTR* first = firstDescription();
    if (first && (first->DataFormat == fourcc("sowt") || first->DataFormat == fourcc("twos"))) {
        // Version-1 PCM counts frames in the sample table: the chunk's bytes come
        // from the frame size, not from the per-sample sizes.
        // Version 0, as most writers make it, sizes each frame in the sample table and is
        // summed below like compressed sound; any other kind of description is refused.
        const auto* d = described<SoundSampleDescription>(*this, fourcc("soun"));
        if (!d || d->Version > 1) return kNoTable;
        // A version-1 description whose table lists sizes one by one does not take this branch and
        // is summed below like the rest.
        if (d->Version == 1 && t.SampleSize.SampleSize != 0) {
            uint64_t start = 0;
            uint32_t perChunk = 0;
            // The runs count chunks from 1, hence the added one.
            if (!firstSampleOfChunk(t.SampleToChunk, chunk + 1, &start, &perChunk)) return 1;
            // The chunk's frames lie within the counted ones and its bytes within the
            // file: callers read the whole chunk at once.
            const uint64_t frameBytes = uint64_t(d->BytesPerFrame) * t.SampleSize.SampleSize;
            // The limit is divided instead of the frame bytes multiplied, so the test itself
            // cannot overflow; the test for 0 in front avoids a division by zero.
            if (start + perChunk > t.addressableSamples() ||
                (frameBytes && perChunk > t.dataLimit() / frameBytes))
                return 1;
            if (offset) *offset = t.ChunkOffset.ChunkOffsetTable[chunk];
            if (bytes) *bytes = frameBytes * perChunk;
            // No count is reported for these chunks, just as the sizes stay empty; the byte count
            // and the first sample carry the answer.
            if (sampleCount) *sampleCount = 0;
            if (firstSample) *firstSample = uint32_t(start);
            // The first sample is given for these chunks too, where the sizes stay
            // empty: the engine's movie readers place the sound frames of a chunk by it.
            if (sizes) sizes->clear();
            return 0;
        }
    }
    uint32_t status = 0;
    const SampleTableAtom::ChunkLayout* layout = t.chunkLayout(chunk, &status);
    if (!layout) return status;
    if (offset) *offset = t.ChunkOffset.ChunkOffsetTable[chunk];
    if (bytes) *bytes = layout->bytes;
    if (sampleCount) *sampleCount = layout->count();
    if (firstSample) *firstSample = layout->firstSample;
    // A layout with one size for all keeps no list, so it is spelled out for the caller: three
    // samples of 512 become {512, 512, 512}.
    if (sizes) {
        if (layout->uniformSize)
            sizes->assign(layout->count(), layout->uniformSize);
        else
            *sizes = layout->sizes;
    }
    return 0;
}

// Folds the counts, the uniform size and the last run into one number, which chunkLayout compares
// with that of its last call. Single sample sizes and earlier runs are not part of it, so a change
// in place to one of those leaves the key, and with it the cached layouts, as they are.
uint64_t SampleTableAtom::chunkCacheKey() const {
    // Extents of the tables a layout depends on; any append or rebuild moves one.
    // Cheap on purpose: it is checked on every packet lookup.
    uint64_t k = 1469598103934665603ULL;
    // The multiplication after each value makes the result depend on the order, so swapped values
    // give different keys in general.
    auto mix = [&k](uint64_t v) { k = (k ^ v) * 1099511628211ULL; };
    mix(ChunkOffset.ChunkOffsetTable.size());
    mix(SampleSize.SampleSize);
    mix(SampleSize.NumberOfEntries);
    mix(SampleSize.SampleSizeTable.size());
    mix(SampleToChunk.Entries.size());
    // back() needs a run to exist. First chunk and samples per chunk share one 64-bit value, one
    // in each half, so neither can run into the other.
    if (!SampleToChunk.Entries.empty())
        mix((uint64_t(SampleToChunk.Entries.back().FirstChunk) << 32) | SampleToChunk.Entries.back().SamplesPerChunk);
    return k;
}

// Gives the layout of a chunk counted from 0, building it on first use. The status is 1 until a
// layout is found, so each early return reports a refusal. The pointer leads into the cache and is
// good until a changed key clears it. Although const, the call changes the cache, so threads that
// share a table have to take turns.
const SampleTableAtom::ChunkLayout* SampleTableAtom::chunkLayout(uint32_t chunk, uint32_t* status) const {
    *status = 1;
    const uint64_t key = chunkCacheKey();
    // Compared before the search, or a layout built from the former tables could be handed out.
    if (key != m_chunkCacheKey) {
        m_chunkCache.clear();
        m_chunkCacheKey = key;
    }
    auto found = m_chunkCache.find(chunk);
    if (found != m_chunkCache.end()) {
        *status = 0;
        return &found->second;
    }
    // Needed ahead of the walk, since the last run has no end of its own.
    if (chunk >= ChunkOffset.ChunkOffsetTable.size()) return nullptr;
    uint64_t start = 0;
    uint32_t perChunk = 0;
    // Chunk numbers in the runs start at 1.
    if (!firstSampleOfChunk(SampleToChunk, chunk + 1, &start, &perChunk)) return nullptr;
    // The previous chunk, when cached, gives the start without walking the runs.
    if (chunk > 0) {
        auto prev = m_chunkCache.find(chunk - 1);
        if (prev != m_chunkCache.end()) start = prev->second.nextFirstSample;
    }
    // Checked before anything is sized: the chunk's samples lie within the tables.
    if (start + perChunk > addressableSamples()) return nullptr;
    ChunkLayout layout;
    // A size other than 0 holds for all samples, so no list is stored and the bytes are a product.
    // Otherwise the chunk's part of the size table is copied and summed; the test above has made
    // sure that this range exists.
    if (SampleSize.SampleSize != 0) {
        layout.uniformSize = SampleSize.SampleSize;
        layout.bytes = uint64_t(perChunk) * SampleSize.SampleSize;
    } else {
        layout.sizes.assign(SampleSize.SampleSizeTable.begin() + ptrdiff_t(start),
                            SampleSize.SampleSizeTable.begin() + ptrdiff_t(start + perChunk));
        for (uint32_t size : layout.sizes) layout.bytes += size;
    }
    layout.firstSample = uint32_t(start);
    // One past the last sample of the chunk, kept in 64 bits. chunkOfSample uses it as the open
    // upper end.
    layout.nextFirstSample = start + perChunk;
    *status = 0;
    return &m_chunkCache.emplace(chunk, std::move(layout)).first->second;
}

// Finds the chunk that holds a sample and remembers it in m_lastChunk for the next call. If chunk
// 3 with samples 8 and 9 was the last answer, sample 10 is found on the second turn of the loop
// without a search through the runs. The chunk number given back starts at 0.
const SampleTableAtom::ChunkLayout* SampleTableAtom::chunkOfSample(uint32_t sample, uint32_t* chunk,
                                                                  uint32_t* status) const {
    // Packets are read in order: try the chunk of the last answer and the one after.
    for (uint32_t c : {m_lastChunk, m_lastChunk + 1}) {
        // Past the end of the offset table there is no candidate left, and the general search
        // takes over.
        if (c >= ChunkOffset.ChunkOffsetTable.size()) break;
        // May set the status to a refusal, which does not matter yet: it is set anew before the
        // general search reports.
        const ChunkLayout* layout = chunkLayout(c, status);
        if (layout && sample >= layout->firstSample && sample < layout->nextFirstSample) {
            *chunk = m_lastChunk = c;
            return layout;
        }
    }
    // number starts at 1 here, with 0 for a sample that was not located.
    uint32_t number = 0, position = 0, perChunk = 0;
    SampleToChunk.LocateSample(sample, &number, &position, &perChunk);
    *status = number == 0 ? 12 : 1;
    if (number == 0 || number > ChunkOffset.ChunkOffsetTable.size()) return nullptr;
    const ChunkLayout* layout = chunkLayout(number - 1, status);
    if (!layout) return nullptr;
    // One unsigned comparison covers both sides. A sample ahead of the chunk wraps to a huge
    // value: sample 5 with a first sample of 8 gives 4294967293, which is refused just like one
    // past the end.
    if (sample - layout->firstSample >= layout->count()) {
        *status = 12;
        return nullptr;
    }
    *chunk = m_lastChunk = number - 1;
    return layout;
}

// As LookupPcmSample, but with the chunk described as a whole: 1024 frames of 4 bytes and position
// 10 give 4096 chunk bytes and an offset of 40 in the chunk.
uint32_t MediaInformationAtom::LookupPcmSampleChunk(uint32_t sample, uint64_t* chunkOffset, uint64_t* chunkBytes,
                                                    uint64_t* offsetInChunk, uint32_t* bytesPerFrame) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* d = described<SoundSampleDescription>(*this, fourcc("soun"));
    const uint32_t frameBytes = d ? pcmFrameBytes(*d) : 0;
    if (!frameBytes) return kNoTable;
    uint32_t chunk = 0, position = 0, perChunk = 0;
    SampleTable->SampleToChunk.LocateSample(sample, &chunk, &position, &perChunk);
    if (chunk == 0 || chunk > SampleTable->ChunkOffset.ChunkOffsetTable.size()) return 1;
    // Callers read the whole chunk: its frames must lie within the counted ones.
    if (uint64_t(sample) - position + perChunk > SampleTable->addressableSamples()) return 1;
    if (chunkOffset) *chunkOffset = SampleTable->ChunkOffset.ChunkOffsetTable[chunk - 1];
    // Widened before the multiplication, since the product of two 32-bit values may not fit in 32
    // bits.
    if (chunkBytes) *chunkBytes = uint64_t(perChunk) * frameBytes;
    if (offsetInChunk) *offsetInChunk = uint64_t(position) * frameBytes;
    if (bytesPerFrame) *bytesPerFrame = frameBytes;
    return 0;
}

uint32_t MediaInformationAtom::GetSampleSize(uint32_t sample, uint32_t* size) const {
    if (uint32_t refused = notServed(kVideo)) return refused;
    // A null output is answered with 2 here, the same as a missing table.
    if (!SampleTable || !SampleTable->TimeToSample || !size) return kNoTable;
    return SampleTable->SampleSize.SizeOf(sample, size) ? 0 : 1;
}

uint32_t MediaInformationAtom::GetMaxSampleDuration(uint32_t* maximum) const {
    if (uint32_t refused = notServed(kVideoAndSound)) return refused;
    if (!SampleTable || !SampleTable->TimeToSample) return kNoTable;
    if (!maximum) return 1;
    // Tested here because GetSampleDurationRange reports success for an empty table and leaves the
    // output untouched.
    if (SampleTable->TimeToSample->Entries.empty()) return 8;
    uint32_t lo = 0;
    return GetSampleDurationRange(&lo, maximum);
}

// ---- tables ----

uint32_t MediaInformationAtom::GetSyncSamples(std::set<uint32_t>* samples) const {
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    // No sample table at all is a success that leaves the output as it was. A table without a sync
    // atom gives an empty set instead, because of the clear below.
    if (!SampleTable) return 0;
    if (!samples) return 1;
    samples->clear();
    if (SampleTable && SampleTable->SyncSample) *samples = SampleTable->SyncSample->Entries;
    return 0;
}

// The pointer handed on is used within this call; the work of replacing the table is done by the
// sample table.
uint32_t MediaInformationAtom::SetSyncSamples(const std::vector<uint32_t>& samples) {
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    if (!SampleTable) return 0;
    return SampleTable->setSyncSamples(&samples);
}

// Adds to an existing sync table; without one the answer is 3 and nothing is created.
uint32_t MediaInformationAtom::AddSyncSamples(const std::vector<uint32_t>& samples) {
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    if (!SampleTable) return 0;
    if (!SampleTable->SyncSample) return 3;
    // Works on a copy, so that the table is unchanged if the numbers are refused.
    std::set<uint32_t> set = SampleTable->SyncSample->Entries;
    set.insert(samples.begin(), samples.end());
    // A number already there is refused whole, the set and its count left as
    // they were: an emptied set would make every frame of a written file a
    // non-key frame.
    if (set.size() != SampleTable->SyncSample->Entries.size() + samples.size()) return 10;
    SampleTable->SyncSample->Entries = std::move(set);
    // The stored count has to follow the set.
    SampleTable->SyncSample->NumberOfEntries = uint32_t(SampleTable->SyncSample->Entries.size());
    return 0;
}

uint32_t MediaInformationAtom::GetTimeToSample(std::vector<TimeToSampleAtom::TimeToSampleTableEntry>* entries) const {
    if (uint32_t refused = notServed(kVideoAndSound)) return refused;
    if (!SampleTable) return 0;
    if (!entries) return 1;
    // Without a time table the caller's vector keeps its contents and the answer is still 0.
    if (SampleTable && SampleTable->TimeToSample) *entries = SampleTable->TimeToSample->Entries;
    return 0;
}

uint32_t MediaInformationAtom::SetTimeToSample(const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>& entries) {
    // Sound is refused with 9 here, while AddTimeToSample refuses it with 2.
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    if (!SampleTable) return 0;
    return SampleTable->setTimeToSample(&entries);
}

uint32_t MediaInformationAtom::AddTimeToSample(const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>& entries) {
    if (uint32_t refused = notServed(kVideo)) return refused;
    if (!SampleTable) return 0;
    if (!SampleTable->TimeToSample) return 3;
    // The append works on an existing table only, hence the 3 above when there is none.
    return SampleTable->TimeToSample->append(&entries);
}

uint32_t MediaInformationAtom::GetCompositionOffsets(
    std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>* entries) const {
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    if (!SampleTable) return 0;
    if (!entries) return 1;
    // As with the time table, a missing atom leaves the caller's vector alone.
    if (SampleTable && SampleTable->CompositionOffsets) *entries = SampleTable->CompositionOffsets->Entries;
    return 0;
}

uint32_t MediaInformationAtom::SetCompositionOffsets(
    const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>& entries) {
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    if (!SampleTable) return 0;
    return SampleTable->setCompositionOffsets(&entries);
}

uint32_t MediaInformationAtom::AddCompositionOffsets(
    const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>& entries) {
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    if (!SampleTable) return 0;
    if (!SampleTable->CompositionOffsets) return 3;
    CompositionOffsetsAtom& t = *SampleTable->CompositionOffsets;
    // Inserting a vector's own elements into itself by iterators is undefined, so the entries are
    // copied first.
    const auto add = entries;  // may alias the table
    const size_t expected = t.Entries.size() + add.size();
    t.Entries.insert(t.Entries.end(), add.begin(), add.end());
    if (t.Entries.size() != expected) return 12;
    // The count is kept apart from the entries and has to be brought up to date after the insert.
    t.NumberOfEntries = uint32_t(t.Entries.size());
    return 0;
}

uint32_t MediaInformationAtom::GetSampleDependencies(std::vector<uint8_t>* bytes) const {
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    if (!SampleTable) return 0;
    if (!bytes) return 1;
    // The vector is replaced only if the atom exists, so callers that reuse a vector should empty
    // it first.
    if (SampleTable && SampleTable->SampleDependencies) *bytes = SampleTable->SampleDependencies->Entries;
    return 0;
}

uint32_t MediaInformationAtom::SetSampleDependencies(const std::vector<uint8_t>& bytes) {
    if (uint32_t refused = notServed(kVideoTable)) return refused;
    if (!SampleTable) return 0;
    return SampleTable->setSampleDependencies(&bytes);
}

// Appends the bytes behind those already held. No separate count is updated here, unlike for the
// sync samples and the composition offsets.
uint32_t MediaInformationAtom::AddSampleDependencies(const std::vector<uint8_t>& bytes) {
    if (uint32_t refused = notServed(kVideo)) return refused;
    if (!SampleTable) return 0;
    if (!SampleTable->SampleDependencies) return 3;
    const std::vector<uint8_t> add = bytes;  // may alias the table
    auto& e = SampleTable->SampleDependencies->Entries;
    e.insert(e.end(), add.begin(), add.end());
    return 0;
}

// ---- first sample description ----


uint32_t MediaInformationAtom::GetDataFormat(uint32_t* format) const {
    // Any class of description will do, since the format belongs to the common base.
    if (uint32_t refused = notServed(kVideoAndSound)) return refused;
    const SampleDescriptionTR* d = firstDescription();
    if (!d) return kNoTable;
    if (!format) return 1;
    *format = d->DataFormat;
    return 0;
}

// Version 2 keeps its channel count in a field of its own; the other versions use the common one.
uint32_t MediaInformationAtom::GetChannelCount(uint32_t* channels) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* d = described<SoundSampleDescription>(*this, fourcc("soun"));
    if (!d) return kNoTable;
    if (!channels) return 1;
    *channels = d->Version == 2 ? d->NumAudioChannels : d->NumberOfChannels;
    return 0;
}

// The result is in 16.16 fixed point, so 44100 Hz comes out as 44100 * 65536 = 2890137600.
uint32_t MediaInformationAtom::GetSampleRate(uint32_t* rate) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* d = described<SoundSampleDescription>(*this, fourcc("soun"));
    if (!d) return kNoTable;
    if (!rate) return 1;
    // Version 2 keeps the rate as a double; callers take 16.16 either way.
    *rate = d->Version == 2 ? uint32_t(d->AudioSampleRate * 65536.0) : d->SampleRate;
    return 0;
}

uint32_t MediaInformationAtom::GetBitsPerSample(uint16_t* bits) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* d = described<SoundSampleDescription>(*this, fourcc("soun"));
    if (!d) return kNoTable;
    // A null output counts as success here, so the call can be used to ask whether a sound
    // description exists.
    if (!bits) return 0;
    // The format fixes the width, whatever version or sample size the description holds.
    if (d->DataFormat == fourcc("in24"))
        *bits = 24;
    else
        *bits = d->Version == 2 ? uint16_t(d->ConstBitsPerChannel) : d->SampleSize;
    return 0;
}

uint32_t MediaInformationAtom::GetBytesPerPacket(uint32_t* bytes) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* d = described<SoundSampleDescription>(*this, fourcc("soun"));
    if (!d) return kNoTable;
    if (!bytes) return 0;
    // Version 2 has its own field. For the others a packet size of 0 is replaced by channels times
    // bytes per sample: 2 * 2 = 4 for 16-bit stereo.
    if (d->Version == 2)
        *bytes = d->ConstBytesPerAudioPacket;
    else
        *bytes = d->BytesPerPacket ? d->BytesPerPacket : d->NumberOfChannels * d->BytesPerSample;
    return 0;
}

uint32_t MediaInformationAtom::GetBytesPerFrame(uint32_t* bytes) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* d = described<SoundSampleDescription>(*this, fourcc("soun"));
    if (!d) return kNoTable;
    // A version-1 description answers its field as it stands, 0 included.
    const uint32_t frameBytes = pcmFrameBytes(*d);
    // Version 1 is let through with a 0. For the others, 0 means that the size cannot be told, as
    // for version 2 or a compressed format.
    if (d->Version != 1 && !frameBytes) return kNoTable;
    if (!bytes) return 0;
    *bytes = frameBytes;
    return 0;
}

// Answers 1 for "sowt", which is little-endian PCM, and 2 for "twos", which is big-endian.
uint32_t MediaInformationAtom::GetSampleEndianness(uint16_t* endian) const {
    if (uint32_t refused = notServed(kSound)) return refused;
    const auto* d = described<SoundSampleDescription>(*this, fourcc("soun"));
    if (!d) return kNoTable;
    if (!endian) return 1;
    // Both pointers have to be tested, as the endian atom sits inside the "wave" atom and either
    // may be missing.
    const bool hasEnda = d->Wave && d->Wave->Endian;
    switch (d->DataFormat) {
    case fourcc("sowt"): *endian = 1; return 0;
    case fourcc("twos"):
    case fourcc("mp4a"): *endian = 2; return 0;
    // Uses the stored value if there is one and 1 otherwise, whereas "in24" below has no default
    // and is refused without it.
    case fourcc("lpcm"): *endian = hasEnda ? d->Wave->Endian->Endian : 1; return 0;
    case fourcc("in24"):
        if (!hasEnda) return kNoTable;
        *endian = d->Wave->Endian->Endian;
        return 0;
    default: return kNoTable;
    }
}

// A description without a colour atom, or with one that holds no indexes, answers 1 for all three
// values and still reports success. Each output may be null.
uint32_t MediaInformationAtom::GetColorParameters(uint16_t* primaries, uint16_t* transfer, uint16_t* matrix) const {
    if (uint32_t refused = notServed(kVideo)) return refused;
    const auto* d = described<VideoSampleDescription>(*this, fourcc("vide"));
    if (!d) return kNoTable;
    const bool has = d->Color && d->Color->hasIndexes();
    if (primaries) *primaries = has ? d->Color->Primaries : 1;
    if (transfer) *transfer = has ? d->Color->TransferFunction : 1;
    if (matrix) *matrix = has ? d->Color->Matrix : 1;
    return 0;
}

uint32_t MediaInformationAtom::GetColorParameterType(uint32_t* type) const {
    if (uint32_t refused = notServed(kVideo)) return refused;
    const auto* d = described<VideoSampleDescription>(*this, fourcc("vide"));
    if (!d) return kNoTable;
    // Here a missing colour atom is reported with 8, not replaced by a default as in
    // GetColorParameters.
    if (!d->Color) return 8;
    if (!type) return 1;
    *type = d->Color->ColorParamType;
    return 0;
}

uint32_t MediaInformationAtom::SetColorParameterType(uint32_t type) {
    if (uint32_t refused = notServed(kVideo)) return refused;
    // described gives a const pointer so that the const queries can share it. This method is not
    // const itself, so it may change the description.
    auto* d = const_cast<VideoSampleDescription*>(described<VideoSampleDescription>(*this, fourcc("vide")));
    if (!d) return kNoTable;
    if (!d->Color) return 8;
    d->Color->ColorParamType = type;
    return 0;
}

// Without a pixel aspect atom the answer is 1 to 1, that is square pixels, and still a success.
uint32_t MediaInformationAtom::GetPixelAspect(uint32_t* horizontal, uint32_t* vertical) const {
    if (uint32_t refused = notServed(kVideo)) return refused;
    const auto* d = described<VideoSampleDescription>(*this, fourcc("vide"));
    if (!d) return kNoTable;
    if (horizontal) *horizontal = d->PixelAspect ? d->PixelAspect->HorizontalSpacing : 1;
    if (vertical) *vertical = d->PixelAspect ? d->PixelAspect->VerticalSpacing : 1;
    return 0;
}

namespace {
// Shared by the three timecode getters, which check the kind of media first. A missing table gives
// 10 and a missing timecode description gives 2. V is the caller's output type, and the field is
// converted to it.
template <class V, class F>
uint32_t timecodeField(const MediaInformationAtom& m, V* out, F field) {
    if (!m.SampleTable) return 10;
    const auto* d = described<TimeCodeSampleDescription>(m, fourcc("tmcd"));
    if (!d) return kNoTable;
    if (!out) return 1;
    *out = V(field(*d));
    return 0;
}
}  // namespace

uint32_t MediaInformationAtom::GetTimecodeTimeScale(uint32_t* value) const {
    if (uint32_t refused = notServed(kBase)) return refused;
    return timecodeField(*this, value, [](const TimeCodeSampleDescription& d) { return d.TimeScale; });
}

uint32_t MediaInformationAtom::GetTimecodeFrameDuration(uint32_t* value) const {
    if (uint32_t refused = notServed(kBase)) return refused;
    return timecodeField(*this, value, [](const TimeCodeSampleDescription& d) { return d.FrameDuration; });
}

uint32_t MediaInformationAtom::GetTimecodeFrameCount(uint8_t* value) const {
    if (uint32_t refused = notServed(kBase)) return refused;
    return timecodeField(*this, value, [](const TimeCodeSampleDescription& d) { return d.NumberOfFrames; });
}

// Collects what the caller asks for; a null pointer skips that item. A failure of any getter
// becomes 10, and outputs filled before it stay written.
uint32_t MediaInformationAtom::GetTimecodeInfo(uint32_t* timeScale, uint32_t* frameDuration, uint8_t* frames,
                                               char* name, size_t capacity) const {
    if (uint32_t refused = notServed(kBase)) return refused;
    if (timeScale && GetTimecodeTimeScale(timeScale) != 0) return 10;
    if (frameDuration && GetTimecodeFrameDuration(frameDuration) != 0) return 10;
    if (frames && GetTimecodeFrameCount(frames) != 0) return 10;
    if (name) {
        // Clearing the whole buffer first means that a name of 5 bytes in a buffer of 8 is
        // followed by three zeros. A missing description or name leaves only zeros and is no
        // failure.
        std::fill(name, name + capacity, '\0');
        const auto* d = described<TimeCodeSampleDescription>(*this, fourcc("tmcd"));
        const std::string text = d && d->Name ? d->Name->text() : std::string();
        std::copy_n(text.begin(), std::min(text.size(), capacity), name);
    }
    return 0;
}

}  // namespace TessarinQuickTime64Atom
