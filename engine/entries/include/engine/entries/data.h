#pragma once
// A serialisable block of bytes, the base of the importer user data. Not
// thread-safe: its owner guards it.
#include <cstdint>
#include <memory>

#include "engine/entries/serialized_object.h"

class TRMediaPlayerData : public TRMediaPlayerSerializable {
public:
    TRMediaPlayerData() = default;
    ~TRMediaPlayerData() override = default;
    TRMediaPlayerData(const TRMediaPlayerData&) = delete;
    TRMediaPlayerData& operator=(const TRMediaPlayerData&) = delete;

    static const char* getClassName() { return "TRMediaPlayerData"; }

    // A "Properties" node "TRMediaPlayerData" version 1 with the bytes under
    // "Data". An object without content cannot be written (2, node cleared).
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // 2 for a missing node or another class name; otherwise 0, and isLoaded()
    // tells whether the bytes were read.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    // Replaces the bytes by a copy of the other's; answers this object.
    virtual TRMediaPlayerData& assign(const TRMediaPlayerData& other);
    // The same object, or the same category and kind codes and the same bytes.
    virtual bool isEqual(const TRMediaPlayerData* other) const;
    virtual uint32_t getCategoryCode() const = 0;
    virtual uint32_t getKindCode() const = 0;
    // Null bytes or length 0 empty the object.
    virtual TRStatus setData(const void* bytes, uint64_t length);
    // Keeps the block when it holds at least length bytes (size := length);
    // otherwise a new block of undefined content. 0 empties; 6 without memory.
    virtual TRStatus reserve(uint64_t length);
    virtual TRStatus replaceData(const void* bytes, uint64_t length);
    virtual TRStatus resetSize(uint64_t length);
    virtual TRStatus clear();
    virtual const uint8_t* getData() const { return m_data.get(); }
    uint8_t* getWritableData() { return m_data.get(); }
    virtual uint64_t getSize() const { return m_size; }
    uint64_t getCapacity() const { return m_capacity; }
    bool isLoaded() const { return m_loaded; }

private:
    std::unique_ptr<uint8_t[]> m_data;
    uint64_t m_capacity = 0;
    uint64_t m_size = 0;
    bool m_loaded = false;
};
