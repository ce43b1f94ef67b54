#pragma once
// The camera's metadata block (the "KXMF" user-data payload): 32-bit words of
// items, each a four-character key, a type character, a structure size, a
// 16-bit big-endian repeat count and the payload padded to whole words; type 0
// is a container of items. The walker never reads outside the block and
// refuses nesting deeper than kMaxLevels. A walker or parser belongs to one
// thread; a parser keeps a pointer to the data it parsed.
#include <cstddef>
#include <cstdint>
#include <vector>

class KXMFWalker {
public:
    static constexpr int kMaxLevels = 16;

    KXMFWalker(const uint8_t* data, size_t length);

    // 0 on the next item, 2 a bad item, 3 the end of the words, 5 (when not
    // entering) the current item is the last of its container.
    int Step(bool enterContainers);
    // 0 standing on the next item with the key (never the current one); 4 not
    // found, 2 a bad item on the way; state unchanged unless 0.
    int Find(uint32_t key);
    // 0 standing on the "TYPE" item of the current stream; 4 not found.
    int FindTypeDescriptor();
    // Copies count samples from sample first of the current item, converted to
    // native byte order: 0, 1 (bad request or buffer) or 6 (bad complex type).
    int CopySamples(void* buffer, size_t bufferSize, uint32_t first, uint32_t count) const;

    static int ElementSize(char type);
    // x[n] stands for x written n times; 0, or 1 when the result exceeds 63 characters.
    static int ExpandTypeString(const char* text, size_t length, char out[64], size_t* outLength);
    // Bytes of one structure of the type string; 0 on error.
    static int StructSizeOfTypeString(const char* text, size_t length);

    // The current item.
    bool valid() const;  // its header and payload lie inside the words
    uint32_t key() const;
    char type() const;
    uint32_t structSize() const;
    uint32_t repeat() const;
    const uint8_t* payload() const;
    size_t payloadBytes() const { return size_t(structSize()) * repeat(); }

private:
    uint32_t word(size_t index) const;
    uint32_t payloadWords(size_t at) const;
    void skipZeros();
    static bool validKey(uint32_t key);

    const uint8_t* m_data;
    size_t m_words;
    size_t m_pos = 0;
    int m_level = 0;
    size_t m_start[kMaxLevels] = {};  // first item of the container entered at each level
    size_t m_end[kMaxLevels] = {};    // word index just past that container
};

class KXMFParserBase {
public:
    virtual ~KXMFParserBase() = default;
    // Keeps data and length: 0, or 3 without data or length.
    virtual int Parse(const uint8_t* data, size_t length);
    virtual bool IsReady() const { return m_ready; }

protected:
    const uint8_t* m_data = nullptr;
    size_t m_length = 0;
    bool m_ready = false;
};

// The block's media type ("MTYP") as the library's media kind code.
class KXMFMediaTypeParser : public KXMFParserBase {
public:
    // 0 (kind 0 when absent), 3, or 19 for a malformed block.
    int Parse(const uint8_t* data, size_t length) override;
    int kind() const { return m_kind; }

private:
    int m_kind = 0;
};

// One Lumitag entry of "LTMT": values 0 (time), 1, 2, 3 and 4 scaled by 1e-7, 5 to 8 (6 its kind).
struct LumitagRecord {
    uint32_t v0 = 0, v1 = 0, v2 = 0;
    double v3 = 0, v4 = 0;
    uint32_t v5 = 0, v6 = 0, v7 = 0, v8 = 0;
};

// The manual Lumitags ("MANL") of the block's "LTMT" item.
class KXMFLumitagParser : public KXMFParserBase {
public:
    explicit KXMFLumitagParser(bool collectAll = false) : m_collectAll(collectAll) {}
    // 0 (empty lists when absent), 3, or 19 for a malformed block.
    int Parse(const uint8_t* data, size_t length) override;
    virtual int GetCount(uint32_t* count) const;
    virtual int GetTime(uint32_t index, uint32_t* time) const;
    virtual int GetRecordCount(uint32_t* count) const;
    virtual int GetRecord(uint32_t index, LumitagRecord* record) const;

private:
    bool m_collectAll;
    std::vector<uint32_t> m_times;
    std::vector<LumitagRecord> m_records;
};
