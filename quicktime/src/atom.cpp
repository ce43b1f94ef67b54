/*
 * Reads, writes and prints what QuickTime atoms share: size and type headers, version and flags,
 * times, raw payloads and child order. A read opens the header on a copy of the caller's reader,
 * gets a body reader bounded to that atom, and moves the caller's reader once the header is
 * accepted. A container scans its children, claims those it models with readChildAt, and passes
 * the spans to ChildLayout::keep, so that write can put them back in file order. Text output
 * depends on a per-thread flag that PrintScope sets and restores.
 */
#include "quicktime/atom.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace TessarinQuickTime64Atom {

namespace {
// 66 years with 17 leap days: 24107 days of 86400 seconds.
constexpr uint64_t kSecondsFrom1904To1970 = 2082844800ULL;

// The header length follows from the size about to be written, not from the
// size last read, so that the size field always equals the bytes written.
uint64_t headerLengthFor(uint64_t payload) { return payload + 8 > 0xFFFFFFFFULL ? 16 : 8; }
}  // namespace

// The sum is cut to 32 bits, so it wraps to 0 in February 2040.
uint32_t secondsSince1904() { return uint32_t(uint64_t(std::time(nullptr)) + kSecondsFrom1904To1970); }

namespace {
// Set while Print renders: Dump's lines then keep their full length and their
// four-character codes all four bytes, and end with "\n" alone.
thread_local bool t_printing = false;
}  // namespace

// The previous value is remembered so that a scope nested in another does not switch printing off
// for the outer one.
PrintScope::PrintScope() : m_outer(t_printing) { t_printing = true; }
PrintScope::~PrintScope() { t_printing = m_outer; }

bool printing() { return t_printing; }

void printText(const std::string& text) {
    // Written whole: a code's zero byte is part of the text.
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Outside Print the text ends at the first NUL. Without a NUL, find gives npos and substr keeps
// all n bytes.
std::string dumpChars(const uint8_t* bytes, size_t n) {
    const std::string all(reinterpret_cast<const char*>(bytes), n);
    return t_printing ? all : all.substr(0, all.find('\0'));
}

std::string dumpCode(uint32_t code) {
    const std::string bytes = fourccText(code);
    return dumpChars(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string dumpIndent(int indent) {
    std::string s;
    for (int i = 0; i < indent; ++i) s += "|\t";
    return s;
}

void dumpLine(std::string& text, int indent, const std::string& line) {
    text += dumpIndent(indent);
    if (t_printing) {
        text += line;
        text += "\n";
        return;
    }
    // Dump's lines are cut at 255 characters after their indentation.
    text.append(line, 0, 255);
    text += "\r\n";
}

// ---- QuickTimeAtom ----

AtomStatus QuickTimeAtom::openAtom(const MemoryByteReader& r, uint32_t expectedType, MemoryByteReader& body,
                                   ZeroSize zero) {
    // Parsing runs on a copy, so a refused header leaves both the caller's position and this
    // atom's fields as they were; the fields are set once the checks have passed.
    MemoryByteReader c = r;
    const int64_t start = c.position();
    if (c.remaining() < 4) return kAtomReadFailed;
    uint64_t size = c.u32();
    // A caller that named a type gets the plain read failure; one that takes any type can tell a
    // zero size from damage.
    if (size == 0 && zero == ZeroSize::Refuse) return expectedType ? kAtomReadFailed : kAtomZeroSize;
    if (c.remaining() < 4) return kAtomReadFailed;
    const uint32_t type = c.u32();
    uint32_t headerLength = 8;
    // The type found is not kept: a member whose read was refused would
    // otherwise be written back under another atom's type.
    if (expectedType && type != expectedType) return kAtomUnexpectedType;
    // A size of 0 means the atom runs to the end of the range. m_size stays 0 here, so it cannot
    // be used to work out the payload length.
    if (size == 0) {
        m_size = 0;
        m_type = type;
        m_offset = uint32_t(start);
        m_headerLength = 8;
        body = c.limitedTo(r.size());
        return kAtomOk;
    }
    // A size field of 1 says that the real size follows the type as 64 bits, which makes the
    // header 16 bytes long.
    if (size == 1) {
        if (c.remaining() < 8) return kAtomReadFailed;
        size = c.u64();
        headerLength = 16;
    }
    // A size below its own header would loop or move backwards; past the range it
    // would read bytes that are not the atom's, and its fields, counts and
    // children would be taken from its siblings or from nothing and written back
    // into it.
    if (size < headerLength || size > uint64_t(r.size() - start)) return kAtomReadFailed;
    m_size = size;
    m_type = type;
    m_offset = uint32_t(start);
    m_headerLength = headerLength;
    // The limit is a position in the same data, not a length: an atom at 100 with size 24 gives a
    // body positioned at 108 that ends at 124.
    body = c.limitedTo(start + int64_t(size));
    return kAtomOk;
}

// Since body.size() is the atom's end position, this also skips payload bytes that the atom's Read
// did not consume.
AtomStatus QuickTimeAtom::finishRead(MemoryByteReader& r, const MemoryByteReader& body) const {
    r.setPosition(body.size());
    return kAtomOk;
}

bool QuickTimeAtom::writeHeader(MemoryByteWriter& w) {
    const uint64_t n = GetSize();
    m_size = n;
    // GetSize chose the header length from the payload, and this test on the total agrees with it:
    // a payload of 0xFFFFFFF7 gives 0xFFFFFFFF and the short form, one byte more gives 0x100000008
    // and the long form.
    m_headerLength = n > 0xFFFFFFFFULL ? 16 : 8;
    if (n > 0xFFFFFFFFULL) return w.u32(1) && w.u32(m_type) && w.u64(n);
    return w.u32(uint32_t(n)) && w.u32(m_type);
}

uint64_t QuickTimeAtom::GetSize() const {
    const uint64_t p = payloadSize();
    return p + headerLengthFor(p);
}

// Accepts an atom that runs to the end and leaves r on the first payload byte, so the caller goes
// on with the payload itself.
AtomStatus QuickTimeAtom::ReadHeader(MemoryByteReader& r, uint32_t expectedType) {
    MemoryByteReader body;
    AtomStatus s = openAtom(r, expectedType, body, ZeroSize::ToEnd);
    if (s) return s;
    r.setPosition(body.position());
    return kAtomOk;
}

// Expected type 0 accepts whatever type is found. The reader stops at the payload, not after the
// atom.
AtomStatus QuickTimeAtom::Read(MemoryByteReader& r) {
    MemoryByteReader body;
    if (AtomStatus s = openAtom(r, 0, body)) return s;
    r.setPosition(body.position());
    return kAtomOk;
}

AtomStatus QuickTimeAtom::Write(MemoryByteWriter& w) { return writeHeader(w) ? kAtomOk : kAtomWriteFailed; }

void QuickTimeAtom::Assign(const QuickTimeAtom& other) {
    m_size = other.m_size;
    m_type = other.m_type;
    m_offset = other.m_offset;
}

void QuickTimeAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "Size: " + std::to_string(m_size));
    dumpLine(text, indent, "Type: " + dumpCode(m_type));
}

void QuickTimeAtom::Print(int indent) const {
    std::string text;
    {
        // The scope covers the rendering alone; Dump and the helpers below it see the flag without
        // a parameter.
        PrintScope printing;
        Dump(text, indent);
    }
    printText(text);
}

// ---- QuickTimeAtomStandardToFlags ----

QuickTimeAtomStandardToFlags::QuickTimeAtomStandardToFlags(uint32_t type, uint32_t flags) : QuickTimeAtom(type) {
    setFlags(flags);
}

void QuickTimeAtomStandardToFlags::Assign(const QuickTimeAtomStandardToFlags& other) {
    QuickTimeAtom::Assign(other);
    Version = other.Version;
    std::copy(other.Flags, other.Flags + 3, Flags);
}

// Keeps the low 24 bits, highest byte first: 0x00000F is stored as 00 00 0F, and bits 24 to 31 are
// dropped.
void QuickTimeAtomStandardToFlags::setFlags(uint32_t f) {
    Flags[0] = uint8_t(f >> 16);
    Flags[1] = uint8_t(f >> 8);
    Flags[2] = uint8_t(f);
}

AtomStatus QuickTimeAtomStandardToFlags::openFullAtom(const MemoryByteReader& r, uint32_t expectedType,
                                                      MemoryByteReader& body, ZeroSize zero) {
    MemoryByteReader b;
    AtomStatus s = openAtom(r, expectedType, b, zero);
    // Each failure of openAtom becomes kAtomReadFailed, so callers cannot tell a wrong type or a
    // zero size apart here.
    if (s) return kAtomReadFailed;
    Version = b.u8();
    // This check covers a missing version byte too, because an empty body has no three bytes for
    // the flags either. Version has been overwritten by the time it fails.
    const uint8_t* f = b.take(3);
    if (!f) return kAtomReadFailed;
    Flags[0] = f[0];
    Flags[1] = f[1];
    Flags[2] = f[2];
    body = b;
    return kAtomOk;
}

bool QuickTimeAtomStandardToFlags::writeFullHeader(MemoryByteWriter& w) {
    // writeBytes returns 0 on success while the other writers return true, hence the comparison.
    return writeHeader(w) && w.u8(Version) && w.writeBytes(Flags, 3) == 0;
}

AtomStatus QuickTimeAtomStandardToFlags::ReadHeader(MemoryByteReader& r, uint32_t expectedType) {
    MemoryByteReader body;
    if (AtomStatus s = openFullAtom(r, expectedType, body, ZeroSize::ToEnd)) return s;
    r.setPosition(body.position());
    return kAtomOk;
}

AtomStatus QuickTimeAtomStandardToFlags::Read(MemoryByteReader& r) {
    MemoryByteReader body;
    if (AtomStatus s = openFullAtom(r, 0, body)) return s;
    r.setPosition(body.position());
    return kAtomOk;
}

AtomStatus QuickTimeAtomStandardToFlags::Write(MemoryByteWriter& w) {
    return writeFullHeader(w) ? kAtomOk : kAtomWriteFailed;
}

void QuickTimeAtomStandardToFlags::Dump(std::string& text, int indent) const {
    QuickTimeAtom::Dump(text, indent);
    dumpLine(text, indent, "Version: " + std::to_string(Version));
    char buf[32];
    std::snprintf(buf, sizeof buf, "Flags: %02x %02x %02x", Flags[0], Flags[1], Flags[2]);
    dumpLine(text, indent, buf);
}

// ---- QuickTimeAtomStandardToModificationTime ----

QuickTimeAtomStandardToModificationTime::QuickTimeAtomStandardToModificationTime(uint32_t type, uint32_t flags)
    : QuickTimeAtomStandardToFlags(type, flags), CreationTime(secondsSince1904()), ModificationTime(CreationTime) {}

void QuickTimeAtomStandardToModificationTime::Assign(const QuickTimeAtomStandardToModificationTime& other) {
    QuickTimeAtomStandardToFlags::Assign(other);
    CreationTime = other.CreationTime;
    ModificationTime = other.ModificationTime;
}

AtomStatus QuickTimeAtomStandardToModificationTime::openTimedAtom(const MemoryByteReader& r, uint32_t expectedType,
                                                                  MemoryByteReader& body, ZeroSize zero) {
    MemoryByteReader b;
    if (AtomStatus s = openFullAtom(r, expectedType, b, zero)) return s;
    // Version 1 stores both times as 64 bits; any other version is read as 32 bits. openFullAtom
    // must run first, since it sets Version.
    if (Version == 1) {
        CreationTime = b.u64();
        ModificationTime = b.u64();
    } else {
        CreationTime = b.u32();
        ModificationTime = b.u32();
    }
    // One check after both reads is enough to refuse a body that is too short for the times,
    // though the fields may already have changed.
    if (!b.ok()) return kAtomReadFailed;
    body = b;
    return kAtomOk;
}

bool QuickTimeAtomStandardToModificationTime::writeTimedHeader(MemoryByteWriter& w) {
    if (!writeFullHeader(w)) return false;
    // The width comes from isLongForm(); the short form keeps the low 32 bits of each time.
    if (isLongForm()) return w.u64(CreationTime) && w.u64(ModificationTime);
    return w.u32(uint32_t(CreationTime)) && w.u32(uint32_t(ModificationTime));
}

AtomStatus QuickTimeAtomStandardToModificationTime::ReadHeader(MemoryByteReader& r, uint32_t expectedType) {
    MemoryByteReader body;
    if (AtomStatus s = openTimedAtom(r, expectedType, body, ZeroSize::ToEnd)) return s;
    r.setPosition(body.position());
    return kAtomOk;
}

AtomStatus QuickTimeAtomStandardToModificationTime::Read(MemoryByteReader& r) {
    MemoryByteReader body;
    if (AtomStatus s = openTimedAtom(r, 0, body)) return s;
    r.setPosition(body.position());
    return kAtomOk;
}

AtomStatus QuickTimeAtomStandardToModificationTime::Write(MemoryByteWriter& w) {
    return writeTimedHeader(w) ? kAtomOk : kAtomWriteFailed;
}

void QuickTimeAtomStandardToModificationTime::Dump(std::string& text, int indent) const {
    QuickTimeAtomStandardToFlags::Dump(text, indent);
    dumpLine(text, indent, "Creation Time: " + std::to_string(CreationTime));
    dumpLine(text, indent, "Modification Time: " + std::to_string(ModificationTime));
}

// ---- UnparsedAtom ----

namespace {
// Whether the header at r's position is whole: size, type and the 64-bit size a
// size field of 1 announces.
bool headerDecodes(const MemoryByteReader& r) {
    // A size field of 1 with 12 bytes left is not whole, since the 64-bit size needs 16. A zero
    // size counts as not decoded, so the payload held before survives it.
    if (r.remaining() < 8) return false;
    const uint32_t field = loadU32(r.data() + r.position());
    return field != 0 && (field != 1 || r.remaining() >= 16);
}
}  // namespace

AtomStatus UnparsedAtom::Read(MemoryByteReader& r) {
    MemoryByteReader body;
    const AtomStatus opened = openAtom(r, 0, body);
    // A header that decodes gives up the payload held before, also when its
    // size leaves the range.
    if (opened == kAtomZeroSize || (opened && !headerDecodes(r))) return opened;
    m_payload.clear();
    if (opened) return opened;
    // Cannot wrap, and n bytes are there to take: openAtom refused a size below the header or past
    // the range.
    const uint64_t n = m_size - m_headerLength;
    const uint8_t* p = body.take(n);
    if (AtomStatus s = withinMemory(kAtomReadFailed, [&]() -> AtomStatus {
            m_payload.assign(p, p + n);
            return kAtomOk;
        }))
        return s;
    return finishRead(r, body);
}

AtomStatus UnparsedAtom::Write(MemoryByteWriter& w) {
    if (!writeHeader(w)) return kAtomWriteFailed;
    return w.writeBytes(m_payload.data(), m_payload.size()) ? kAtomWriteFailed : kAtomOk;
}

// The length is stored before the capacity is checked, so a caller can ask for it with a null
// buffer or capacity 0, then call again with enough room. A buffer that is too small gets nothing
// and returns 1, with the length still set.
uint32_t UnparsedAtom::copyPayload(uint8_t* buffer, uint64_t capacity, uint64_t* length) const {
    if (!length) return 1;
    *length = m_payload.size();
    if (buffer && capacity) {
        if (capacity < m_payload.size()) return 1;
        std::copy(m_payload.begin(), m_payload.end(), buffer);
    }
    return 0;
}

void UnparsedAtom::Dump(std::string& text, int indent) const {
    dumpLine(text, indent, "***** UnparsedAtom Begin");
    QuickTimeAtom::Dump(text, indent + 1);
    dumpLine(text, indent + 1, "DataSize: " + std::to_string(m_payload.size()));
    std::string line = "Data: ";
    // Payload bytes are broken into lines of 25 except in a "meta" atom, where line feeds alone
    // break them. 60 bytes without a line feed give lines of 25, 25 and 10; the "Data: " prefix is
    // not counted.
    const bool wrap = m_type != fourcc("meta");
    int onLine = 0;
    for (uint8_t c : m_payload) {
        if (c == '\n' || (wrap && onLine == 25)) {
            dumpLine(text, indent + 1, line);
            line.clear();
            onLine = 0;
            // The line feed itself is not printed. One that arrives just after 25 bytes closes the
            // line once, not twice.
            if (c == '\n') continue;
        }
        line += char(c);
        ++onLine;
    }
    dumpLine(text, indent + 1, line);
    dumpLine(text, indent, "***** UnparsedAtom End");
}

// ---- ChildLayout ----

void ChildLayout::clear() {
    m_order.clear();
    m_unknown.clear();
    m_trailer.clear();
}

// The index is taken before the push, so it is the place the atom is about to get. Key 0 marks an
// item of the unknown list; known children carry their key and index -1.
void ChildLayout::addUnknown(UnparsedAtom a) {
    m_order.push_back({0, int32_t(m_unknown.size())});
    m_unknown.push_back(std::move(a));
}

void ChildLayout::removeUnknown(uint32_t type) {
    // Both lists are rebuilt because removing an atom shifts the indexes after it. With unknown
    // atoms 0, 1 and 2, dropping 1 gives the last one index 1, and known children keep their
    // places between them.
    std::vector<Item> order;
    std::vector<UnparsedAtom> unknown;
    for (const Item& item : m_order) {
        if (item.unknownIndex < 0) {
            order.push_back(item);
            continue;
        }
        UnparsedAtom& a = m_unknown[size_t(item.unknownIndex)];
        if (a.GetType() == type) continue;
        order.push_back({0, int32_t(unknown.size())});
        unknown.push_back(std::move(a));
    }
    m_order = std::move(order);
    m_unknown = std::move(unknown);
}

AtomStatus ChildLayout::scan(const MemoryByteReader& body, std::vector<ChildSpan>& spans, int64_t& trailerStart) {
    spans.clear();
    const uint8_t* d = body.data();
    const int64_t end = body.size();
    int64_t pos = body.position();
    // Fewer than 8 bytes cannot hold a header, so they become the trailer: a body from 8 to 44
    // with one child of 32 bytes has its trailer at 40.
    while (end - pos >= 8) {
        uint64_t size = loadU32(d + pos);
        const uint32_t type = loadU32(d + pos + 4);
        uint64_t headerLength = 8;
        // A zero size ends the list; that word and the bytes after it are kept as the trailer.
        if (size == 0) break;
        if (size == 1) {
            if (end - pos < 16) return kAtomReadFailed;
            size = loadU64(d + pos + 8);
            headerLength = 16;
        }
        if (size < headerLength || size > uint64_t(end - pos)) return kAtomReadFailed;
        // Key 0 means unclaimed; readChildAt sets the key when a modelled atom has taken the span.
        spans.push_back({type, pos, size, 0});
        pos += int64_t(size);
    }
    trailerStart = pos;
    return kAtomOk;
}

AtomStatus ChildLayout::keep(const MemoryByteReader& body, const std::vector<ChildSpan>& spans, int64_t trailerStart) {
    // Has to run after the claims: a span whose key is still 0 is stored here as raw bytes, while
    // a claimed one leaves just its key in the order.
    clear();
    for (const ChildSpan& s : spans) {
        if (s.key) {
            m_order.push_back({s.key, -1});
            continue;
        }
        MemoryByteReader r = body;
        r.setPosition(s.position);
        UnparsedAtom a;
        if (a.Read(r) != kAtomOk) return kAtomReadFailed;
        addUnknown(std::move(a));
    }
    if (trailerStart < body.size()) m_trailer.assign(body.data() + trailerStart, body.data() + body.size());
    return kAtomOk;
}

// Writes the children in the order they were read, then those added since, then the trailer. On
// failure failedKey gets the key of the known child, or 0 for a raw child or the trailer.
AtomStatus ChildLayout::write(MemoryByteWriter& w, const std::vector<ChildSlot>& known, uint32_t* failedKey) {
    auto fail = [failedKey](uint32_t key) {
        if (failedKey) *failedKey = key;
        return kAtomWriteFailed;
    };
    std::vector<bool> done(known.size(), false);
    for (const Item& item : m_order) {
        if (item.unknownIndex >= 0) {
            if (m_unknown[size_t(item.unknownIndex)].Write(w)) return fail(0);
            continue;
        }
        for (size_t i = 0; i < known.size(); ++i) {
            // An item takes the first unwritten slot with its key, so two slots sharing a key are
            // written in turn. An item whose atom has been removed finds no slot and writes
            // nothing.
            if (done[i] || known[i].key != item.key || !known[i].atom) continue;
            done[i] = true;
            if (known[i].atom->Write(w)) return fail(known[i].key);
            break;
        }
    }
    // Atoms that had no place in the file order go before the trailer, because scan stops where
    // the trailer begins and would not find them behind it.
    for (size_t i = 0; i < known.size(); ++i) {
        if (done[i] || !known[i].atom) continue;
        if (known[i].atom->Write(w)) return fail(known[i].key);
    }
    if (w.writeBytes(m_trailer.data(), m_trailer.size())) return fail(0);
    return kAtomOk;
}

void ChildLayout::dumpUnknown(std::string& text, int indent) const {
    // Pointers are sorted, so m_unknown keeps the order that the indexes in m_order rely on. The
    // stable sort leaves atoms of one type in file order.
    std::vector<const UnparsedAtom*> byType;
    for (const UnparsedAtom& a : m_unknown) byType.push_back(&a);
    std::stable_sort(byType.begin(), byType.end(),
                     [](const UnparsedAtom* a, const UnparsedAtom* b) { return a->GetType() < b->GetType(); });
    for (const UnparsedAtom* a : byType) a->Dump(text, indent);
}

// Counts the bytes that write adds beyond the known children. An owner has to include them in its
// payload size, or its size field would fall short of what is written.
uint64_t ChildLayout::extraSize() const {
    uint64_t n = m_trailer.size();
    for (const UnparsedAtom& a : m_unknown) n += a.GetSize();
    return n;
}

AtomStatus readChildAt(const MemoryByteReader& body, ChildSpan& span, QuickTimeAtom& atom, uint32_t key) {
    MemoryByteReader r = body;
    r.setPosition(span.position);
    // The limit keeps the child from reading into its next sibling, even if its own size field
    // were larger.
    MemoryByteReader limited = r.limitedTo(span.position + int64_t(span.size));
    if (withinMemory(kAtomReadFailed, [&]() -> AtomStatus { return atom.Read(limited); }) != kAtomOk) return kAtomReadFailed;
    // Claimed only after a successful read; a failed one leaves the key as it was.
    span.key = key;
    return kAtomOk;
}

// Skips claimed spans, so searching again after a claim finds the next child of the same type. The
// pointer is into the vector and dies when the vector grows.
ChildSpan* findChildSpan(std::vector<ChildSpan>& spans, uint32_t type) {
    for (ChildSpan& s : spans)
        if (s.type == type && !s.key) return &s;
    return nullptr;
}

}  // namespace TessarinQuickTime64Atom
