/*
 * Parses, edits, writes and dumps the tables that map a QuickTime sample number to its size, file
 * position and time. SampleTableAtom::Read scans its body for child atoms and hands each known one
 * to a table class, which builds its rows in locals or clears its old ones first. Most tables keep
 * NumberOfEntries beside the rows, so code that changes rows directly must update the count too,
 * or Write refuses the table. LookupSample joins the chunk runs, chunk offsets and sizes, while
 * AddChunk extends those tables and the time table in step. Sample arguments count from 0, but
 * chunk numbers and sync sample entries count from 1.
 */
#include "quicktime/sample_table.h"

#include <set>

#include <cstdio>

namespace TessarinQuickTime64Atom {

namespace {

// Entries the rest of the atom can hold: counts beyond it are refused before any
// allocation, so a forged count cannot make us reserve gigabytes.
bool countFits(const MemoryByteReader& body, uint64_t count, uint64_t entryBytes) {
    // Dividing the remaining bytes avoids the overflow that multiplying count by entryBytes could
    // cause. With 100 bytes left and 8-byte rows, 100 / 8 = 12, so a count of 12 passes and 13 is
    // refused.
    return count <= uint64_t(body.remaining()) / entryBytes;
}

// A table's entry count and the rows of rowBytes after it; rows is null for an
// empty table.
bool takeRows(MemoryByteReader& body, uint64_t rowBytes, uint32_t* count, const uint8_t** rows) {
    *count = body.u32();
    // The count is tested before take, so the product on the next line cannot exceed the bytes
    // that are left.
    if (!body.ok() || !countFits(body, *count, rowBytes)) return false;
    *rows = body.take(uint64_t(*count) * rowBytes);
    // A null pointer is a failure only when rows were expected; with a count of 0 the caller's
    // loop never touches it.
    return *rows || *count == 0;
}

// stts and ctts: (sample count, value) rows of two 32-bit numbers.
template <class Entry>
bool readPairRows(MemoryByteReader& body, uint32_t Entry::*value, uint32_t* number, std::vector<Entry>* entries) {
    // Rows go into a local vector and are moved out only after the whole table has been taken, so
    // a refused table leaves the caller's count and entries unchanged. The member pointer selects
    // the second field, which has a different name in the two entry types.
    uint32_t count = 0;
    const uint8_t* p = nullptr;
    if (!takeRows(body, 8, &count, &p)) return false;
    std::vector<Entry> rows(count);
    for (uint32_t i = 0; i < count; ++i, p += 8) {
        rows[i].SampleCount = loadU32(p);
        rows[i].*value = loadU32(p + 4);
    }
    *number = count;
    *entries = std::move(rows);
    return true;
}

// Writes just the rows; the callers have already written the header and the count. Results of the
// single writes are ignored, and w.ok() after the loop decides the outcome.
template <class Entry>
AtomStatus writePairRows(MemoryByteWriter& w, uint32_t Entry::*value, const std::vector<Entry>& entries) {
    for (const auto& e : entries) w.u32(e.SampleCount), w.u32(e.*value);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

// Puts ten items on a line and then flushes the shorter remainder: 23 items give lines of 10, 10
// and 3. The separator also follows the last item of a line, and an empty table prints no line at
// all.
template <class F>
void dumpTable(std::string& text, int indent, size_t n, F&& item, const char* separator = "  ") {
    std::string line;
    for (size_t i = 0; i < n; ++i) {
        line += item(i);
        line += separator;
        if ((i + 1) % 10 == 0) {
            dumpLine(text, indent, line);
            line.clear();
        }
    }
    if (!line.empty()) dumpLine(text, indent, line);
}

// Arguments are long long, so formats must use ll conversions even for narrower fields. A format
// that uses fewer than three values ignores the rest, and snprintf cuts text that would not fit
// the buffer.
std::string fmt(const char* f, long long a, long long b = 0, long long c = 0) {
    char buf[96];
    std::snprintf(buf, sizeof buf, f, a, b, c);
    return buf;
}

}  // namespace

// ---- stts / ctts ----

AtomStatus TimeToSampleAtom::Read(MemoryByteReader& r) {
    return withinMemory(kAtomReadFailed, [&]() -> AtomStatus {
        MemoryByteReader b;
        // The order matters: openFullAtom sets up b as the atom's body, and readPairRows then
        // consumes the count and rows from it. A nonzero status from the first counts as failure,
        // whereas the second reports success as true.
        if (openFullAtom(r, fourcc("stts"), b) ||
            !readPairRows(b, &TimeToSampleTableEntry::SampleDuration, &NumberOfEntries, &Entries))
            return kAtomReadFailed;
        return finishRead(r, b);
    });
}

AtomStatus TimeToSampleAtom::Write(MemoryByteWriter& w) {
    // The count goes out ahead of the rows, so a disagreement would make a reader take too few or
    // too many rows. The check comes before the first byte is written.
    if (NumberOfEntries != Entries.size()) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    return writePairRows(w, &TimeToSampleTableEntry::SampleDuration, Entries);
}

// Keeps the table run-length coded: samples with the same duration as the last row only raise its
// count. Adding (3, 100), (2, 100) and (4, 50) to an empty table leaves the rows (5, 100) and (4,
// 50).
void TimeToSampleAtom::addSamples(uint32_t count, uint32_t duration) {
    if (!Entries.empty() && Entries.back().SampleDuration == duration) {
        Entries.back().SampleCount += count;
    } else {
        Entries.push_back({count, duration});
    }
    // Taken from the table in both branches, so it is right whether a row was added or merely
    // extended.
    NumberOfEntries = uint32_t(Entries.size());
}

// Returns 1 for a null input and 0 on success. Rows are merged only when both sides hold exactly
// one row with equal durations: (10, 100) plus (5, 100) becomes (15, 100). Longer tables are
// joined as they are, even if the rows that meet share a duration.
uint32_t TimeToSampleAtom::append(const std::vector<TimeToSampleTableEntry>* entries) {
    if (!entries) return 1;
    // Inserting a vector's own range into itself is undefined, since growth can invalidate the
    // source iterators; the copy makes appending a table to itself work.
    const std::vector<TimeToSampleTableEntry> add = *entries;  // may alias the table
    if (Entries.size() == 1 && add.size() == 1 && Entries[0].SampleDuration == add[0].SampleDuration) {
        Entries[0].SampleCount += add[0].SampleCount;
    } else {
        const size_t expected = Entries.size() + add.size();
        Entries.insert(Entries.end(), add.begin(), add.end());
        if (Entries.size() != expected) return 12;
    }
    NumberOfEntries = uint32_t(Entries.size());
    return 0;
}

void TimeToSampleAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** TimeToSampleAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    // The cast prints the 32-bit field as signed, here and in the other dumps that use it:
    // 0xFFFFFFFF appears as -1.
    dumpLine(text, indent + 1, fmt("NumberOfEntries: %lld", int32_t(NumberOfEntries)));
    dumpLine(text, indent + 1, "TimeToSampleTable: (Sample Count, Sample Duration)");
    dumpTable(text, indent + 1, Entries.size(),
              [&](size_t i) {
                  return fmt("%lld,%lld", int32_t(Entries[i].SampleCount), int32_t(Entries[i].SampleDuration));
              });
    dumpLine(text, indent, "***** TimeToSampleAtom End");
}

AtomStatus CompositionOffsetsAtom::Read(MemoryByteReader& r) {
    return withinMemory(kAtomReadFailed, [&]() -> AtomStatus {
        MemoryByteReader b;
        // Shares the row reader with stts; only the type code and the member that receives the
        // second number differ.
        if (openFullAtom(r, fourcc("ctts"), b) ||
            !readPairRows(b, &CompositionOffsetsTableEntry::SampleDelta, &NumberOfEntries, &Entries))
            return kAtomReadFailed;
        return finishRead(r, b);
    });
}

AtomStatus CompositionOffsetsAtom::Write(MemoryByteWriter& w) {
    if (NumberOfEntries != Entries.size()) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    return writePairRows(w, &CompositionOffsetsTableEntry::SampleDelta, Entries);
}

void CompositionOffsetsAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** CompositionOffsetsAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, fmt("NumberOfEntries: %lld", int32_t(NumberOfEntries)));
    dumpLine(text, indent + 1, "CompositionOffsetsTable: (Sample Count, Sample Delta)");
    dumpTable(text, indent + 1, Entries.size(), [&](size_t i) {
        // As a signed number, a stored delta of 0xFFFFFF38 is shown as -200.
        return fmt("%lld,%lld", int32_t(Entries[i].SampleCount), int32_t(Entries[i].SampleDelta));
    });
    dumpLine(text, indent, "***** CompositionOffsetsAtom End");
}

// ---- stss ----

AtomStatus SyncSampleAtom::Read(MemoryByteReader& r) {
    return withinMemory(kAtomReadFailed, [&]() -> AtomStatus {
        MemoryByteReader b;
        uint32_t count = 0;
        const uint8_t* p = nullptr;
        // takeRows limits the count to the 4-byte rows that really follow, so the set below cannot
        // grow past the atom's own data.
        if (openFullAtom(r, fourcc("stss"), b) || !takeRows(b, 4, &count, &p)) return kAtomReadFailed;
        // Tables are stored ascending: inserting at the end is then constant time per entry.
        std::set<uint32_t> entries;
        // The hint is only about speed. Numbers stored out of order are still accepted and end up
        // sorted, so a later Write puts them out in ascending order.
        for (uint32_t i = 0; i < count; ++i) entries.emplace_hint(entries.end(), loadU32(p + 4 * uint64_t(i)));
        // A repeated sample number cannot be held in the set: the table is invalid.
        if (entries.size() != count) return kAtomReadFailed;
        NumberOfEntries = count;
        Entries = std::move(entries);
        return finishRead(r, b);
    });
}

AtomStatus SyncSampleAtom::Write(MemoryByteWriter& w) {
    if (NumberOfEntries != Entries.size()) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    // Iterating the set gives ascending, distinct numbers, whatever order they were added in.
    for (uint32_t e : Entries) w.u32(e);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void SyncSampleAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SyncSampleAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, fmt("NumberOfEntries: %lld", int32_t(NumberOfEntries)));
    dumpLine(text, indent + 1, "SyncSampleTable: ");
    // dumpTable asks for items by index, which a set cannot answer, so the numbers are copied to a
    // vector first.
    std::vector<uint32_t> v(Entries.begin(), Entries.end());
    dumpTable(text, indent + 1, v.size(), [&](size_t i) { return fmt("%010lld", int32_t(v[i])); });
    dumpLine(text, indent, "***** SyncSampleAtom End");
}

// ---- sdtp ----

AtomStatus SampleDependenciesAtom::Read(MemoryByteReader& r) {
    return withinMemory(kAtomReadFailed, [&]() -> AtomStatus {
        MemoryByteReader b;
        if (openFullAtom(r, fourcc("sdtp"), b)) return kAtomReadFailed;
        // This table has no count field: one byte per entry runs to the end of the body, so the
        // entry count is simply what remains after the header.
        const uint64_t n = uint64_t(b.remaining());
        const uint8_t* p = b.take(n);
        Entries.assign(p, p + n);
        return finishRead(r, b);
    });
}

AtomStatus SampleDependenciesAtom::Write(MemoryByteWriter& w) {
    if (!writeFullHeader(w)) return kAtomWriteFailed;
    // writeBytes returns nonzero on failure, the reverse of writeFullHeader, hence the order of
    // the two results. With no stored count there is nothing to compare with the table size.
    return w.writeBytes(Entries.data(), Entries.size()) ? kAtomWriteFailed : kAtomOk;
}

void SampleDependenciesAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SampleDependenciesAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, "SampleDependenciesTable: (Dependency)");
    // The short form carries its own comma and space in the format, so it passes an empty
    // separator; the other form pads to ten digits and uses the default one.
    if (printing())  // Print writes its entries in their own short form
        dumpTable(text, indent + 1, Entries.size(), [&](size_t i) { return fmt("%lld, ", Entries[i]); }, "");
    else
        dumpTable(text, indent + 1, Entries.size(), [&](size_t i) { return fmt("%010lld", Entries[i]); });
    dumpLine(text, indent, "***** SampleDependenciesAtom End");
}

// ---- stsc ----

AtomStatus SampleToChunkAtom::Read(MemoryByteReader& r) {
    return withinMemory(kAtomReadFailed, [&]() -> AtomStatus {
        MemoryByteReader b;
        uint32_t count = 0;
        const uint8_t* p = nullptr;
        // A row is three 32-bit numbers, so the count is checked against 12 bytes a row and p
        // advances by the same step below.
        if (openFullAtom(r, fourcc("stsc"), b) || !takeRows(b, 12, &count, &p)) return kAtomReadFailed;
        std::vector<SampleToChunkTableEntry> entries(count);
        for (uint32_t i = 0; i < count; ++i, p += 12) {
            entries[i].FirstChunk = loadU32(p);
            entries[i].SamplesPerChunk = loadU32(p + 4);
            entries[i].SampleDescriptionID = loadU32(p + 8);
        }
        // Reached only when the rows have been read in full, so count and entries change together.
        NumberOfEntries = count;
        Entries = std::move(entries);
        return finishRead(r, b);
    });
}

AtomStatus SampleToChunkAtom::Write(MemoryByteWriter& w) {
    if (NumberOfEntries != Entries.size()) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    for (const auto& e : Entries) w.u32(e.FirstChunk), w.u32(e.SamplesPerChunk), w.u32(e.SampleDescriptionID);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

// Adds one chunk to the run-length table. A row is made only where the samples per chunk or the
// description changes: three chunks of 10, 10 and 5 samples, numbered from 1 with one description,
// give rows starting at chunk 1 (10 samples) and chunk 3 (5 samples).
void SampleToChunkAtom::addChunk(uint32_t samplesPerChunk, uint32_t descriptionId) {
    // The number advances even when no row is added; otherwise the next new row would name too low
    // a first chunk. SampleTableAtom::Read sets the starting value after loading a file.
    const uint32_t chunk = m_nextChunk++;
    if (Entries.empty() || Entries.back().SamplesPerChunk != samplesPerChunk ||
        Entries.back().SampleDescriptionID != descriptionId) {
        Entries.push_back({chunk, samplesPerChunk, descriptionId});
    }
    NumberOfEntries = uint32_t(Entries.size());
}

// Finds the chunk that holds a 0-based sample, the sample's position in it and the chunk's sample
// count. Chunk numbers start at 1, so a chunk of 0 means not found. With rows (first 1, 10 per
// chunk) and (first 3, 5 per chunk), sample 23 lies past the first run of 2 * 10 = 20 samples; 3 /
// 5 + 3 gives chunk 3 and 3 % 5 gives position 3.
void SampleToChunkAtom::LocateSample(uint32_t sample, uint32_t* chunk, uint32_t* position,
                                     uint32_t* perChunk) const {
    *chunk = 0;
    *position = 0;
    *perChunk = 0;
    if (Entries.empty()) return;
    uint64_t before = 0;
    size_t k = 0;
    // Stops before the last row, because that one has no successor to end its run: it covers
    // whatever samples are left. Whether the chunk exists is for the caller to check against the
    // offset table.
    for (; k + 1 < Entries.size(); ++k) {
        // First chunks that do not ascend give a run of 0 chunks, since an unsigned subtraction
        // would wrap to a huge one.
        const uint64_t chunks =
            Entries[k + 1].FirstChunk > Entries[k].FirstChunk ? Entries[k + 1].FirstChunk - Entries[k].FirstChunk : 0;
        // chunks is 64-bit, so the product cannot wrap as two 32-bit factors could.
        const uint64_t run = chunks * Entries[k].SamplesPerChunk;
        if (sample < before + run) break;
        before += run;
    }
    const SampleToChunkTableEntry& e = Entries[k];
    // A row with 0 samples per chunk would divide by zero below; the outputs stay 0, the not-found
    // answer.
    if (e.SamplesPerChunk == 0 || sample < before) return;
    const uint64_t chunkNumber = (sample - before) / e.SamplesPerChunk + e.FirstChunk;
    // FirstChunk plus the quotient can pass 32 bits; cutting it down would name a wrong chunk, so
    // this too ends as not found.
    if (chunkNumber > 0xFFFFFFFFULL) return;
    *chunk = uint32_t(chunkNumber);
    *position = uint32_t((sample - before) % e.SamplesPerChunk);
    *perChunk = e.SamplesPerChunk;
}

void SampleToChunkAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SampleToChunkAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, fmt("NumberOfEntries: %lld", int32_t(NumberOfEntries)));
    dumpLine(text, indent + 1, "SampleToChunkTable: (FirstChunk, SamplesPerChunk, SampleDescriptionID)");
    dumpTable(text, indent + 1, Entries.size(), [&](size_t i) {
        return fmt("%lld,%lld,%lld", int32_t(Entries[i].FirstChunk), int32_t(Entries[i].SamplesPerChunk),
                   int32_t(Entries[i].SampleDescriptionID));
    });
    dumpLine(text, indent, "***** SampleToChunkAtom End");
}

// ---- stsz ----

AtomStatus SampleSizeAtom::Read(MemoryByteReader& r) {
    return withinMemory(kAtomReadFailed, [&]() -> AtomStatus { return readTable(r); });
}

AtomStatus SampleSizeAtom::readTable(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openFullAtom(r, fourcc("stsz"), b)) return kAtomReadFailed;
    const uint32_t sampleSize = b.u32();
    const uint32_t count = b.u32();
    if (!b.ok()) return kAtomReadFailed;
    std::vector<uint32_t> table;
    // Only a size of 0 means that a table of single sizes follows. With a common size the count
    // stands alone, so it is not measured against the bytes left.
    if (sampleSize == 0) {
        if (!countFits(b, count, 4)) return kAtomReadFailed;
        table.resize(count);
        // The whole table at once: one bounds check, a loop the compiler turns into byte swaps.
        const uint8_t* p = b.take(uint64_t(count) * 4);
        if (!p && count) return kAtomReadFailed;
        for (uint32_t i = 0; i < count; ++i) table[i] = loadU32(p + 4 * uint64_t(i));
    }
    // The members are set after the last check on the table, so a table that is too short leaves
    // the old sizes in place.
    SampleSize = sampleSize;
    NumberOfEntries = count;
    SampleSizeTable = std::move(table);
    return finishRead(r, b);
}

AtomStatus SampleSizeAtom::Write(MemoryByteWriter& w) {
    // An empty table is allowed beside a nonzero count, because samples of one common size are
    // stored as just that size and their number.
    if (!SampleSizeTable.empty() && SampleSizeTable.size() != NumberOfEntries) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(SampleSize) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    for (uint32_t v : SampleSizeTable) w.u32(v);
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

// Adds n samples of one size, keeping the compact form while sizes agree. Three samples of 100
// give SampleSize 100 and no table; two more of 50 turn that into SampleSize 0 and the table 100,
// 100, 100, 50, 50. Returns 1 for size 0, which in SampleSize marks the table form, and leaves
// everything unchanged.
uint32_t SampleSizeAtom::addSamples(uint32_t size, uint32_t n) {
    if (size == 0) return 1;
    if (n == 0) return 0;
    if (NumberOfEntries == 0 && SampleSizeTable.empty()) {
        SampleSize = size;
        NumberOfEntries = n;
        return 0;
    }
    if (SampleSize != 0 && SampleSize == size) {
        NumberOfEntries += n;
        return 0;
    }
    if (SampleSize != 0) {
        // The samples counted so far must be written out one by one before the common size is
        // dropped, or their sizes would be lost.
        SampleSizeTable.assign(NumberOfEntries, SampleSize);
        SampleSize = 0;
    }
    // From here on the table form stays, even if later samples are equal in size.
    SampleSizeTable.insert(SampleSizeTable.end(), n, size);
    NumberOfEntries = uint32_t(SampleSizeTable.size());
    return 0;
}

// The bound depends on the form: the count for a common size, the table's length otherwise. On
// false, *size is left untouched.
bool SampleSizeAtom::SizeOf(uint32_t sample, uint32_t* size) const {
    if (SampleSize != 0) {
        if (sample >= NumberOfEntries) return false;
        *size = SampleSize;
        return true;
    }
    if (sample >= SampleSizeTable.size()) return false;
    *size = SampleSizeTable[sample];
    return true;
}

void SampleSizeAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SampleSizeAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, fmt("SampleSize: %lld", int32_t(SampleSize)));
    dumpLine(text, indent + 1, fmt("NumberOfEntries: %lld", int32_t(NumberOfEntries)));
    dumpLine(text, indent + 1, "SampleSizeTable: ");
    dumpTable(text, indent + 1, SampleSizeTable.size(),
              [&](size_t i) { return fmt("%010lld", int32_t(SampleSizeTable[i])); });
    dumpLine(text, indent, "***** SampleSizeAtom End");
}

// ---- stco / co64 ----

uint64_t ChunkOffsetAtom::payloadSize() const {
    // The atom's type fixes the width of an offset, here as in Write, so the two must use the same
    // rule. Three offsets take 8 + 3 * 4 = 20 bytes as stco and 8 + 3 * 8 = 32 as co64.
    const uint64_t width = m_type == fourcc("co64") ? 8 : 4;
    return 8 + width * ChunkOffsetTable.size();
}

uint64_t ChunkOffsetAtom::GetSize() const {
    // Matches Write, which puts out nothing for another type, so the parent's total does not count
    // bytes that never appear.
    if (m_type != fourcc("stco") && m_type != fourcc("co64")) return 0;
    return QuickTimeAtom::GetSize();
}

AtomStatus ChunkOffsetAtom::Read(MemoryByteReader& r) {
    return withinMemory(kAtomReadFailed, [&]() -> AtomStatus { return readTable(r); });
}

AtomStatus ChunkOffsetAtom::readTable(MemoryByteReader& r) {
    // Read as any atom (a size field of 0 answers 11), then held to its two types.
    MemoryByteReader b;
    // openAtom overwrites these header fields, so they are kept here for the refusal below.
    const uint64_t size = m_size;
    const uint32_t held = m_type, offset = m_offset, headerLength = m_headerLength;
    // Passes the status on as it is, where the other table readers turn a failure to open into
    // kAtomReadFailed.
    if (AtomStatus s = openAtom(r, 0, b)) return s;
    const uint32_t type = m_type;
    // A refused atom leaves the header as it was: holding another type, the
    // table would size itself 0 and refuse every write of its sample table.
    if (type != fourcc("stco") && type != fourcc("co64")) {
        m_size = size, m_type = held, m_offset = offset, m_headerLength = headerLength;
        return kAtomUnexpectedType;
    }
    // openAtom is used in place of openFullAtom, so version and flags are read by hand. They stay
    // in locals, and f is used only after b.ok() has confirmed the reads.
    const uint8_t version = b.u8();
    const uint8_t* f = b.take(3);
    const uint32_t count = b.u32();
    const uint64_t width = type == fourcc("co64") ? 8 : 4;
    if (!b.ok() || !countFits(b, count, width)) return kAtomReadFailed;
    const uint8_t* p = b.take(uint64_t(count) * width);
    if (!p && count) return kAtomReadFailed;
    // Eight bytes in memory for every offset, whatever the file's width.
    std::vector<uint64_t> table(count);
    if (width == 8)
        for (uint32_t i = 0; i < count; ++i) table[i] = loadU64(p + 8 * uint64_t(i));
    else
        for (uint32_t i = 0; i < count; ++i) table[i] = loadU32(p + 4 * uint64_t(i));
    // Nothing of the old table is touched until this point; count, flags and offsets then change
    // together.
    Version = version;
    Flags[0] = f[0], Flags[1] = f[1], Flags[2] = f[2];
    NumberOfEntries = count;
    ChunkOffsetTable = std::move(table);
    return finishRead(r, b);
}

AtomStatus ChunkOffsetAtom::Write(MemoryByteWriter& w) {
    const bool wide = m_type == fourcc("co64");
    // Another type writes nothing: its size counts 0, and a size field of 0
    // would claim the rest of the file.
    if (!wide && m_type != fourcc("stco")) return kAtomWriteFailed;
    if (NumberOfEntries != ChunkOffsetTable.size()) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    // Narrowing loses nothing for tables built by addChunkOffset, which switches to co64 on the
    // first offset that needs more than 32 bits.
    for (uint64_t v : ChunkOffsetTable) wide ? w.u64(v) : w.u32(uint32_t(v));
    return w.ok() ? kAtomOk : kAtomWriteFailed;
}

void ChunkOffsetAtom::addChunkOffset(uint64_t offset) {
    // One offset above 0xFFFFFFFF widens the whole table, since the type sets the width for all
    // rows. The type is not switched back for smaller offsets, so the wide form lasts.
    if (offset > 0xFFFFFFFFULL) m_type = fourcc("co64");
    ChunkOffsetTable.push_back(offset);
    NumberOfEntries = uint32_t(ChunkOffsetTable.size());
}

void ChunkOffsetAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** ChunkOffsetAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, fmt("NumberOfEntries: %lld", int32_t(NumberOfEntries)));
    dumpLine(text, indent + 1, "ChunkOffsetTable: ");
    dumpTable(text, indent + 1, ChunkOffsetTable.size(),
              [&](size_t i) { return fmt("%012llu", (long long)ChunkOffsetTable[i]); });
    dumpLine(text, indent, "***** ChunkOffsetAtom End");
}

// ---- stsd ----

std::unique_ptr<SampleDescriptionTR> SampleDescriptionAtom::makeEntry() const {
    // The track's media type chooses the class of its descriptions. Null tells Read that it cannot
    // parse this kind.
    switch (m_mediaType) {
    case fourcc("vide"): return std::make_unique<VideoSampleDescription>();
    case fourcc("soun"): return std::make_unique<SoundSampleDescription>();
    case fourcc("tmcd"): return std::make_unique<TimeCodeSampleDescription>();
    case fourcc("text"): return std::make_unique<TextSampleDescription>();
    case fourcc("meta"): return std::make_unique<KavexMetadataSampleDescription>();
    default: return nullptr;  // a kind without a description class of its own
    }
}

uint64_t SampleDescriptionAtom::payloadSize() const {
    uint64_t n = 8;
    // Null entries add no bytes, in line with Write, which skips them.
    for (const auto& e : Entries)
        if (e) n += e->GetSize();
    return n;
}

AtomStatus SampleDescriptionAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openFullAtom(r, fourcc("stsd"), b)) return kAtomReadFailed;
    const uint32_t count = b.u32();
    if (!b.ok()) return kAtomReadFailed;
    // The descriptions held go once the count is read; a failure below leaves none.
    Entries.clear();
    NumberOfEntries = count;
    // Bounds the reserve below by the data present: with 100 bytes left, at most 6 descriptions
    // are accepted.
    if (!countFits(b, count, 16)) return kAtomReadFailed;
    // Only the five kinds are read; a track of any other kind keeps its "minf" raw (MediaAtom::Read).
    // The cursor stays where it was, as after every failed read.
    if (!makeEntry()) return kAtomReadFailed;
    Entries.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        // A new object per entry, as each is moved into the list. The earlier probe showed that
        // makeEntry returns an object for this media type, so the pointer needs no test before
        // use.
        CopyPtr<SampleDescriptionTR> entry(makeEntry().release());
        if (entry->Read(b) != kAtomOk) return kAtomReadFailed;
        Entries.push_back(std::move(entry));
    }
    return finishRead(r, b);
}

AtomStatus SampleDescriptionAtom::Write(MemoryByteWriter& w) {
    if (NumberOfEntries != Entries.size()) return kAtomWriteFailed;
    if (!writeFullHeader(w) || !w.u32(NumberOfEntries)) return kAtomWriteFailed;
    // A nonzero status from an entry stops the writing at once; what was already written stays in
    // the writer.
    for (auto& e : Entries)
        if (e && e->Write(w)) return kAtomWriteFailed;
    return kAtomOk;
}

void SampleDescriptionAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SampleDescriptionAtom Begin");
    QuickTimeAtomStandardToFlags::Dump(text, indent + 1);
    dumpLine(text, indent + 1, fmt("NumberOfEntries: %lld", int32_t(NumberOfEntries)));
    dumpLine(text, indent + 1, "SampleDescriptionTable: ");
    for (const auto& e : Entries)
        if (e) e->Dump(text, indent + 2);
    dumpLine(text, indent, "***** SampleDescriptionAtom End");
}

// ---- stbl ----

SampleTableAtom::SampleTableAtom(uint32_t mediaType)
    : QuickTimeAtom(fourcc("stbl")), SampleDescription(mediaType), m_mediaType(mediaType) {}

// Copies the tables and settings but not m_chunkCache, m_chunkCacheKey or m_lastChunk. The members
// are listed by hand here and in operator=, so a new one must be added to both or copies will lack
// it.
SampleTableAtom::SampleTableAtom(const SampleTableAtom& other)
    : QuickTimeAtom(other),
      SampleDescription(other.SampleDescription),
      SampleSize(other.SampleSize),
      SampleToChunk(other.SampleToChunk),
      ChunkOffset(other.ChunkOffset),
      TimeToSample(other.TimeToSample),
      SyncSample(other.SyncSample),
      CompositionOffsets(other.CompositionOffsets),
      SampleDependencies(other.SampleDependencies),
      Layout(other.Layout),
      m_mediaType(other.m_mediaType),
      m_dataLimit(other.m_dataLimit) {}

SampleTableAtom& SampleTableAtom::operator=(const SampleTableAtom& other) {
    if (this == &other) return *this;
    QuickTimeAtom::operator=(other);
    SampleDescription = other.SampleDescription;
    SampleSize = other.SampleSize;
    SampleToChunk = other.SampleToChunk;
    ChunkOffset = other.ChunkOffset;
    TimeToSample = other.TimeToSample;
    SyncSample = other.SyncSample;
    CompositionOffsets = other.CompositionOffsets;
    SampleDependencies = other.SampleDependencies;
    Layout = other.Layout;
    m_mediaType = other.m_mediaType;
    m_dataLimit = other.m_dataLimit;
    // The cache fields are reset, not copied: they would otherwise outlive the tables that have
    // just been replaced.
    m_chunkCache.clear();
    m_chunkCacheKey = 0;
    m_lastChunk = 0;
    return *this;
}

// Pairs type codes with the children for Layout.write. Optional tables that are not set give null
// pointers. The pointers are taken at the moment of the call, so a list made before a setter or
// AddChunk creates a table would miss it; Write builds a new one each time.
std::vector<ChildSlot> SampleTableAtom::slots() {
    return {{fourcc("stsd"), &SampleDescription},     {fourcc("stsz"), &SampleSize},
            {fourcc("stsc"), &SampleToChunk},         {fourcc("stco"), &ChunkOffset},
            {fourcc("stts"), TimeToSample.get()},     {fourcc("stss"), SyncSample.get()},
            {fourcc("ctts"), CompositionOffsets.get()}, {fourcc("sdtp"), SampleDependencies.get()}};
}

uint64_t SampleTableAtom::payloadSize() const {
    // The sum has to cover what Write puts out: the four fixed tables, the optional ones that
    // exist, and the extra bytes Layout accounts for.
    uint64_t n = SampleDescription.GetSize() + SampleSize.GetSize() + SampleToChunk.GetSize() + ChunkOffset.GetSize();
    if (TimeToSample) n += TimeToSample->GetSize();
    if (SyncSample) n += SyncSample->GetSize();
    if (CompositionOffsets) n += CompositionOffsets->GetSize();
    if (SampleDependencies) n += SampleDependencies->GetSize();
    return n + Layout.extraSize();
}

namespace {
// Reads an optional table. The old one is dropped first, so a table missing from the file ends as
// null, with success. The new object is handed over only after a good read, so a failure also
// leaves null, never a half-read table.
template <class T>
AtomStatus readOwned(const MemoryByteReader& b, std::vector<ChildSpan>& spans, uint32_t type, CopyPtr<T>& child) {
    child.reset();
    ChildSpan* s = findChildSpan(spans, type);
    if (!s) return kAtomOk;
    CopyPtr<T> fresh(new T());
    if (readChildAt(b, *s, *fresh, type)) return kAtomReadFailed;
    child = std::move(fresh);
    return kAtomOk;
}
}  // namespace

AtomStatus SampleTableAtom::Read(MemoryByteReader& r) {
    MemoryByteReader b;
    if (openAtom(r, fourcc("stbl"), b)) return kAtomReadFailed;
    std::vector<ChildSpan> spans;
    int64_t trailer = 0;
    // The children are located first and then looked up by type, so their order in the file does
    // not matter.
    if (ChildLayout::scan(b, spans, trailer)) return kAtomReadFailed;
    for (uint32_t t : {fourcc("stsd"), fourcc("stsz"), fourcc("stsc")}) {
        ChildSpan* s = findChildSpan(spans, t);
        // A missing child is no error here; the member keeps what it held before.
        if (!s) continue;
        // The three members have different classes, and a conditional expression needs one common
        // type, hence the casts to the base.
        QuickTimeAtom& a = t == fourcc("stsd") ? static_cast<QuickTimeAtom&>(SampleDescription)
                           : t == fourcc("stsz") ? static_cast<QuickTimeAtom&>(SampleSize)
                                                 : static_cast<QuickTimeAtom&>(SampleToChunk);
        if (readChildAt(b, *s, a, t)) return kAtomReadFailed;
    }
    // Either width fills the same ChunkOffset member, whose own Read accepts both types; stco is
    // preferred if both are present.
    ChildSpan* offsets = findChildSpan(spans, fourcc("stco"));
    if (!offsets) offsets = findChildSpan(spans, fourcc("co64"));
    if (offsets && readChildAt(b, *offsets, ChunkOffset, fourcc("stco"))) return kAtomReadFailed;
    // The chain stops at the first failure, so the tables after it are not read.
    if (readOwned(b, spans, fourcc("stts"), TimeToSample) || readOwned(b, spans, fourcc("stss"), SyncSample) ||
        readOwned(b, spans, fourcc("ctts"), CompositionOffsets) ||
        readOwned(b, spans, fourcc("sdtp"), SampleDependencies))
        return kAtomReadFailed;
    if (Layout.keep(b, spans, trailer)) return kAtomReadFailed;
    // Chunks appended later continue after the ones the file lists.
    SampleToChunk.setNextChunk(ChunkOffset.NumberOfEntries + 1);
    return finishRead(r, b);
}

// The four setters answer 1 for a missing input before they make their table:
// an empty "stss" (or "stts") made here would be written out and mark every
// sample non-sync (or untimed).
uint32_t SampleTableAtom::setSyncSamples(const std::vector<uint32_t>* samples) {
    if (!samples) return 1;
    // The set is built and checked before the member is touched, so a refused list leaves the
    // existing table in place. An input of 1, 5, 5 gives a set of 2 against 3 numbers and is
    // refused with 10.
    std::set<uint32_t> set(samples->begin(), samples->end());
    // A repeated number would make the count disagree with the table: refuse it whole.
    if (set.size() != samples->size()) return 10;
    if (!SyncSample) SyncSample.reset(new SyncSampleAtom());
    SyncSample->Entries = std::move(set);
    SyncSample->NumberOfEntries = uint32_t(samples->size());
    return 0;
}

uint32_t SampleTableAtom::setCompositionOffsets(
    const std::vector<CompositionOffsetsAtom::CompositionOffsetsTableEntry>* entries) {
    if (!entries) return 1;
    if (!CompositionOffsets) CompositionOffsets.reset(new CompositionOffsetsAtom());
    // Replaces the table whole. The count must be set along with it, or Write would refuse the
    // atom.
    CompositionOffsets->Entries = *entries;
    CompositionOffsets->NumberOfEntries = uint32_t(entries->size());
    return 0;
}

uint32_t SampleTableAtom::setSampleDependencies(const std::vector<uint8_t>* bytes) {
    if (!bytes) return 1;
    if (!SampleDependencies) SampleDependencies.reset(new SampleDependenciesAtom());
    SampleDependencies->Entries = *bytes;
    // No count to update: the number of entries is the table's own length.
    return 0;
}

// Replaces the rows as given, without merging neighbours of equal duration as addSamples does.
uint32_t SampleTableAtom::setTimeToSample(const std::vector<TimeToSampleAtom::TimeToSampleTableEntry>* entries) {
    if (!entries) return 1;
    if (!TimeToSample) TimeToSample.reset(new TimeToSampleAtom());
    TimeToSample->Entries = *entries;
    TimeToSample->NumberOfEntries = uint32_t(entries->size());
    return 0;
}

// Writes the header and then leaves the children, known and kept, to Layout. A failing child is
// reported through the status returned here.
AtomStatus SampleTableAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    return Layout.write(w, slots());
}

void SampleTableAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** SampleTableAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    SampleDescription.Dump(text, indent + 1);
    SampleSize.Dump(text, indent + 1);
    SampleToChunk.Dump(text, indent + 1);
    ChunkOffset.Dump(text, indent + 1);
    if (TimeToSample) TimeToSample->Dump(text, indent + 1);
    if (SyncSample) SyncSample->Dump(text, indent + 1);
    if (CompositionOffsets) CompositionOffsets->Dump(text, indent + 1);
    if (SampleDependencies) SampleDependencies->Dump(text, indent + 1);
    Layout.dumpUnknown(text, indent + 1);
    dumpLine(text, indent, "***** SampleTableAtom End");
}

// Gives a sample's file offset and size; either pointer may be null if that answer is not wanted.
// Returns 1 when the sample cannot be located. The size is stored before the chunk is looked up,
// so *size may be set even though the call then returns 1.
uint32_t SampleTableAtom::LookupSample(uint32_t sample, uint64_t* offset, uint32_t* size) const {
    // Within the addressable samples the size needs no further check.
    if (sample >= addressableSamples()) return 1;
    if (size) *size = SampleSize.SampleSize ? SampleSize.SampleSize : SampleSize.SampleSizeTable[sample];
    if (!offset) return 0;
    uint32_t chunk = 0, position = 0, perChunk = 0;
    SampleToChunk.LocateSample(sample, &chunk, &position, &perChunk);
    // LocateSample answers 0 for not found, which must be caught before chunk - 1 is used as an
    // index. A chunk past the offset table has no position in the file.
    if (chunk == 0 || chunk > ChunkOffset.ChunkOffsetTable.size()) return 1;
    uint64_t o = ChunkOffset.ChunkOffsetTable[chunk - 1];
    if (SampleSize.SampleSize != 0) {
        // Samples lie one after another in a chunk, so a common size needs only a product:
        // position 3 at size 100 adds 300 to the chunk's offset.
        o += uint64_t(position) * SampleSize.SampleSize;
    } else {
        if (sample >= SampleSize.SampleSizeTable.size()) return 1;
        // Adds the sizes of the samples that precede this one in its chunk: sample 23 at position
        // 3 adds those of 20, 21 and 22. The cost grows with the position in the chunk.
        for (uint32_t s = sample - position; s < sample; ++s) o += SampleSize.SampleSizeTable[s];
    }
    *offset = o;
    return 0;
}

bool SampleTableAtom::IsSyncSample(uint32_t sample) const {
    // Without a sync table every sample counts as sync, whereas a table that is present but empty
    // makes none so. The lookup adds 1 because the stored numbers start at 1.
    if (!SyncSample) return true;
    return SyncSample->Entries.count(sample + 1) != 0;
}

// Walks the rows, keeping t as the time and n as the sample number where a row starts. With rows
// (3, 100) and (2, 50), time 320 passes the first span of 300 and gives 3 + 20 / 50 = sample 3.
// Returns 1 for a null output or a time past the end, and 2 without a time table.
uint32_t SampleTableAtom::GetSampleAtTime(uint64_t time, uint32_t* sample) const {
    if (!sample) return 1;
    if (!TimeToSample) return 2;
    uint64_t t = 0, n = 0;
    for (const auto& e : TimeToSample->Entries) {
        const uint64_t span = uint64_t(e.SampleCount) * e.SampleDuration;
        // t never exceeds time here, so a row of duration 0 has an empty span and cannot match;
        // the division below therefore never divides by zero.
        if (time < t + span) {
            // The time table's counts may claim more samples than the tables hold.
            const uint64_t index = n + (time - t) / e.SampleDuration;
            if (index >= addressableSamples()) return 1;
            *sample = uint32_t(index);
            return 0;
        }
        t += span;
        n += e.SampleCount;
    }
    return 1;
}

// The reverse of GetSampleAtTime, giving the start time of a sample. With rows (3, 100) and (2,
// 50), sample 4 starts at 300 + 50 * (4 - 3) = 350. A sample beyond the rows' total count returns
// 1 and leaves *time unset.
uint32_t SampleTableAtom::GetSampleTime(uint32_t sample, uint64_t* time) const {
    if (!time) return 1;
    if (!TimeToSample) return 2;
    uint64_t t = 0, n = 0;
    for (const auto& e : TimeToSample->Entries) {
        if (sample < n + e.SampleCount) {
            *time = t + uint64_t(e.SampleDuration) * (sample - n);
            return 0;
        }
        t += uint64_t(e.SampleCount) * e.SampleDuration;
        n += e.SampleCount;
    }
    return 1;
}

// Appends one chunk whose samples have sizes of their own but share a duration and a description.
// An empty list is refused with 10, since a chunk without samples would leave a row that
// LocateSample cannot divide by.
uint32_t SampleTableAtom::AddChunk(uint64_t offset, const std::vector<uint32_t>& sizes, uint32_t duration,
                                   uint32_t descriptionId) {
    if (sizes.empty()) return 10;
    for (uint32_t s : sizes)
        if (SampleSize.addSample(s)) return 10;
    SampleToChunk.addChunk(uint32_t(sizes.size()), descriptionId);
    // Must go together with addChunk above: chunk number c is looked up as ChunkOffsetTable[c -
    // 1], so one call without the other would shift later chunks.
    ChunkOffset.addChunkOffset(offset);
    if (!TimeToSample) TimeToSample.reset(new TimeToSampleAtom());
    TimeToSample->addSamples(uint32_t(sizes.size()), duration);
    return 0;
}

// The form for a chunk of equal samples, which needs no list of sizes. On a new table, 4 samples
// of size 100 and duration 20 give the common size 100 with count 4 and the time row (4, 20).
uint32_t SampleTableAtom::AddChunk(uint64_t offset, uint32_t count, uint32_t sampleSize, uint32_t duration,
                                   uint32_t descriptionId) {
    // The sizes go first because addSamples can refuse; a sample size of 0 then returns 10 before
    // any table has changed.
    if (count == 0 || SampleSize.addSamples(sampleSize, count)) return 10;
    SampleToChunk.addChunk(count, descriptionId);
    ChunkOffset.addChunkOffset(offset);
    if (!TimeToSample) TimeToSample.reset(new TimeToSampleAtom());
    TimeToSample->addSamples(count, duration);
    return 0;
}

}  // namespace TessarinQuickTime64Atom
