#pragma once
// The root of the atom tree: header, read/write protocol, statuses, raw atoms and
// the bookkeeping that lets containers write back children they do not model.
//
// Protocol: Read(reader) parses one whole atom at the reader's position. Success (0)
// leaves the reader at the atom's start + size; any failure leaves it where it was.
// Every size and count is checked against the enclosing atom before anything is
// read or allocated. Write(writer) appends the atom; its size field is GetSize().
// Atom trees are not synchronised: one thread works on a tree at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "quicktime/byte_io.h"

namespace TessarinQuickTime64Atom {

using AtomStatus = uint32_t;
enum : AtomStatus {
    kAtomOk = 0,
    kAtomReadFailed = 4,       // range ended inside the atom, bad size/count, required child missing
    kAtomWriteFailed = 5,      // no room in the writer, or a count field disagrees with its table
    kAtomUnexpectedType = 6,   // not the expected type
    kAtomZeroSize = 11,        // a 32-bit size field of 0 where an atom was expected
};

// Current UTC time as seconds since 1904-01-01, truncated to 32 bits.
uint32_t secondsSince1904();

class QuickTimeAtom {
public:
    explicit QuickTimeAtom(uint32_t type = 0) : m_type(type) {}
    virtual ~QuickTimeAtom() = default;
    QuickTimeAtom(const QuickTimeAtom&) = default;
    QuickTimeAtom& operator=(const QuickTimeAtom&) = default;

    // Reads this class's header layer and checks the type; the reader is left after
    // it. A size field of 0 is accepted here: size() is then 0, meaning "to the end
    // of the file". Read, in contrast, refuses it (11 for the root class).
    virtual AtomStatus ReadHeader(MemoryByteReader& r, uint32_t expectedType);
    virtual AtomStatus Read(MemoryByteReader& r);
    virtual AtomStatus Write(MemoryByteWriter& w);
    // Copies size, type and offset only.
    virtual void Assign(const QuickTimeAtom& other);
    // Text form, "\r\n" line ends, lines cut at 255 characters, codes up to
    // their first zero byte. Print writes the same frame to standard output with
    // "\n" line ends, whole lines and whole codes; it renders through Dump so that
    // the two text forms cannot drift apart, and writes the tree in one piece.
    virtual void Print(int indent) const;
    // The text is a reference where a pointer could be null: no caller has no text to append to.
    virtual void Dump(std::string& text, int indent) const;
    // Total bytes Write will produce.
    virtual uint64_t GetSize() const;
    virtual uint32_t GetType() const { return m_type; }
    // Virtual: CopyPtr deep-copies children through it.
    virtual std::unique_ptr<QuickTimeAtom> clone() const { return std::make_unique<QuickTimeAtom>(*this); }

    uint64_t size() const { return m_size; }
    // Position of the atom's first byte in the range it was read from (0 when built).
    uint32_t offset() const { return m_offset; }
    // Header length the atom was last read with (8 or 16; 8 when built).
    uint32_t headerLength() const { return m_headerLength; }
    void setType(uint32_t type) { m_type = type; }

protected:
    // Bytes after the 8/16-byte header that Write produces. Virtual: the root
    // GetSize adds each class's own to the header length.
    virtual uint64_t payloadSize() const { return 0; }
    // What a 32-bit size field of 0 means: refused (11 without an expected type,
    // 4 with one) when reading a whole atom, since a whole atom read with size 0
    // would end where it began and a caller stepping by it would never move on;
    // "to the end of the range" (size 0 recorded, status 0) when only the header
    // is read.
    enum class ZeroSize { Refuse, ToEnd };
    // Decodes the header at r's position without moving r, and gives a reader over
    // this atom's bytes only, positioned after the header. expectedType 0 takes any.
    AtomStatus openAtom(const MemoryByteReader& r, uint32_t expectedType, MemoryByteReader& body,
                        ZeroSize zero = ZeroSize::Refuse);
    // Moves r to the end of the atom that body covers.
    AtomStatus finishRead(MemoryByteReader& r, const MemoryByteReader& body) const;
    // Sets the size from GetSize and writes size, type (and the 64-bit size).
    bool writeHeader(MemoryByteWriter& w);

    uint64_t m_size = 0;
    uint32_t m_type = 0;
    uint32_t m_offset = 0;
    uint32_t m_headerLength = 8;
};

class QuickTimeAtomStandardToFlags : public QuickTimeAtom {
public:
    explicit QuickTimeAtomStandardToFlags(uint32_t type = 0, uint32_t flags = 0);
    using QuickTimeAtom::Assign;
    // Copies size, type, offset, version and flags.
    virtual void Assign(const QuickTimeAtomStandardToFlags& other);
    AtomStatus ReadHeader(MemoryByteReader& r, uint32_t expectedType) override;
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override {
        return std::make_unique<QuickTimeAtomStandardToFlags>(*this);
    }
    uint32_t flagsValue() const { return (uint32_t(Flags[0]) << 16) | (uint32_t(Flags[1]) << 8) | Flags[2]; }
    void setFlags(uint32_t f);

    uint8_t Version = 0;
    uint8_t Flags[3] = {0, 0, 0};

protected:
    uint64_t payloadSize() const override { return 4; }
    // openAtom, then version and flags; every failure, a wrong type included, is 4.
    AtomStatus openFullAtom(const MemoryByteReader& r, uint32_t expectedType, MemoryByteReader& body,
                            ZeroSize zero = ZeroSize::Refuse);
    bool writeFullHeader(MemoryByteWriter& w);
};

// Adds creation and modification times. Version 1 stores them (and the durations
// of the derived headers) as 64-bit values; version 0 as 32-bit. Read in the
// 32-bit form, a version-1 header's later fields would come from the wrong bytes
// and the header would be written back short.
class QuickTimeAtomStandardToModificationTime : public QuickTimeAtomStandardToFlags {
public:
    explicit QuickTimeAtomStandardToModificationTime(uint32_t type = 0, uint32_t flags = 0);
    using QuickTimeAtomStandardToFlags::Assign;
    // The flags layer's fields and the two times.
    virtual void Assign(const QuickTimeAtomStandardToModificationTime& other);
    AtomStatus ReadHeader(MemoryByteReader& r, uint32_t expectedType) override;
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override {
        return std::make_unique<QuickTimeAtomStandardToModificationTime>(*this);
    }
    bool isLongForm() const { return Version == 1; }
    // Place of the creation time inside the atom (the modification time follows it).
    uint32_t timesFieldOffset() const { return m_headerLength + 4; }

    uint64_t CreationTime;
    uint64_t ModificationTime;

protected:
    uint64_t payloadSize() const override { return 4 + timesBytes(); }
    uint64_t timesBytes() const { return isLongForm() ? 16 : 8; }
    AtomStatus openTimedAtom(const MemoryByteReader& r, uint32_t expectedType, MemoryByteReader& body,
                             ZeroSize zero = ZeroSize::Refuse);
    bool writeTimedHeader(MemoryByteWriter& w);
};

// Any atom held as raw bytes: the children a container does not model.
class UnparsedAtom : public QuickTimeAtom {
public:
    explicit UnparsedAtom(uint32_t type = 0) : QuickTimeAtom(type) {}
    AtomStatus Read(MemoryByteReader& r) override;
    AtomStatus Write(MemoryByteWriter& w) override;
    void Dump(std::string& text, int indent) const override;
    std::unique_ptr<QuickTimeAtom> clone() const override { return std::make_unique<UnparsedAtom>(*this); }

    // Stores the payload length, and with a buffer and a capacity also copies the
    // payload when it fits. 1 when it does not fit (nothing copied) or length is null.
    uint32_t copyPayload(uint8_t* buffer, uint64_t capacity, uint64_t* length) const;
    const std::vector<uint8_t>& payload() const { return m_payload; }
    void setPayload(std::vector<uint8_t> bytes) { m_payload = std::move(bytes); }

protected:
    uint64_t payloadSize() const override { return m_payload.size(); }

private:
    std::vector<uint8_t> m_payload;
};

// Owning pointer whose copies are deep (through clone()).
template <class T>
class CopyPtr {
public:
    CopyPtr() = default;
    explicit CopyPtr(T* p) : m_p(p) {}
    CopyPtr(const CopyPtr& o) : m_p(o.m_p ? static_cast<T*>(o.m_p->clone().release()) : nullptr) {}
    CopyPtr(CopyPtr&&) noexcept = default;
    CopyPtr& operator=(const CopyPtr& o) {
        if (this != &o) m_p.reset(o.m_p ? static_cast<T*>(o.m_p->clone().release()) : nullptr);
        return *this;
    }
    CopyPtr& operator=(CopyPtr&&) noexcept = default;
    T* get() const { return m_p.get(); }
    T* operator->() const { return m_p.get(); }
    T& operator*() const { return *m_p; }
    explicit operator bool() const { return bool(m_p); }
    void reset(T* p = nullptr) { m_p.reset(p); }

private:
    std::unique_ptr<T> m_p;
};

// One child of a container as found in its payload.
struct ChildSpan {
    uint32_t type = 0;
    int64_t position = 0;
    uint64_t size = 0;
    uint32_t key = 0;  // the known child it was read into; 0 = kept raw
};

// A known child for writing: the key it was recorded under and the atom (null when absent).
struct ChildSlot {
    uint32_t key;
    QuickTimeAtom* atom;
};

// What a container keeps besides its modelled children: every unknown child (all of
// them, in file order), where each known child sat, and bytes after the last child
// (e.g. a 32-bit zero terminator). Writing replays the file order, so a parse and
// write of an unedited tree gives the same bytes.
class ChildLayout {
public:
    void clear();
    // Lists the children from body's position to its end and reads every span
    // without a key as a raw child. A zero size field or fewer than 8 bytes ends the
    // list (the rest is kept as trailer); a child below its header length or past the
    // end fails with 4.
    static AtomStatus scan(const MemoryByteReader& body, std::vector<ChildSpan>& spans, int64_t& trailerStart);
    // Records the order of spans (after the container claimed its known ones by
    // setting their key) and keeps the unclaimed ones and the trailer.
    AtomStatus keep(const MemoryByteReader& body, const std::vector<ChildSpan>& spans, int64_t trailerStart);
    // Children in recorded order; known children not recorded (built in memory)
    // come after, in the order given; then the trailer. 5 on the first failure,
    // whose key (0 for a raw child or the trailer) goes to failedKey when given.
    AtomStatus write(MemoryByteWriter& w, const std::vector<ChildSlot>& known, uint32_t* failedKey = nullptr);
    uint64_t extraSize() const;

    const std::vector<UnparsedAtom>& unknown() const { return m_unknown; }
    // The text forms of the unknown children, in ascending order of their type
    // codes (children of one type in file order).
    void dumpUnknown(std::string& text, int indent) const;
    std::vector<UnparsedAtom>& unknown() { return m_unknown; }
    void addUnknown(UnparsedAtom a);
    // Drops every unknown child of the type (a configuration replaced in memory
    // must not be written beside its successor).
    void removeUnknown(uint32_t type);
    void setTrailer(std::vector<uint8_t> bytes) { m_trailer = std::move(bytes); }
    const std::vector<uint8_t>& trailer() const { return m_trailer; }

private:
    struct Item {
        uint32_t key;
        int32_t unknownIndex;
    };
    std::vector<Item> m_order;
    std::vector<UnparsedAtom> m_unknown;
    std::vector<uint8_t> m_trailer;
};

// Reads child spans into known atoms: positions a reader on the span and checks the
// child consumed exactly that span. 4 on any failure.
AtomStatus readChildAt(const MemoryByteReader& body, ChildSpan& span, QuickTimeAtom& atom, uint32_t key);
// The first span of the type not yet read into an atom, or null. With ChildLayout's
// scan it stands in for MemoryByteReader::findChild in the containers: one scan
// records the children's layout, which the byte-exact write replays, and checks
// every child's size against its parent.
ChildSpan* findChildSpan(std::vector<ChildSpan>& spans, uint32_t type);

// Text helpers shared by Dump implementations.
std::string dumpIndent(int indent);
void dumpLine(std::string& text, int indent, const std::string& line);
// A four-character code as a line shows it.
std::string dumpCode(uint32_t code);
// A fixed run of characters as a line shows it: every byte in Print, up to the
// first zero byte in Dump.
std::string dumpChars(const uint8_t* bytes, size_t n);
// While one lives on this thread, Dump renders the text Print writes.
class PrintScope {
public:
    PrintScope();
    ~PrintScope();
    PrintScope(const PrintScope&) = delete;
    PrintScope& operator=(const PrintScope&) = delete;

private:
    bool m_outer;
};
// True while a PrintScope lives on this thread: the few forms Print words
// apart from Dump test it.
bool printing();
// Writes a rendered text to standard output, zero bytes included.
void printText(const std::string& text);

}  // namespace TessarinQuickTime64Atom
