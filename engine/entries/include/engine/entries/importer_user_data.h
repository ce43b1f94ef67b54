#pragma once
// Importer user data: per-clip data that travels with import requests to the
// importer. The intermediate codec's kind ("TRHD") holds the codec's metadata
// items as its bytes and, optionally, the clip's effect chain, which is not
// serialised. One holder at a time owns an object; not thread-safe.
#include <cstdint>
#include <memory>

#include "engine/entries/data.h"
#include "engine/entries/metadata2.h"

class TRMediaPlayerImporterUserData : public TRMediaPlayerData {
public:
    static const char* getClassName() { return "TRMediaPlayerImporterUserData"; }

    // A "TRMediaPlayerImporterUserData" node version 1 holding the data part
    // under "BaseClass".
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // 2 for a missing node or another class name; otherwise 0 whatever the
    // base part's read gave.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    // Compares as importer user data (false for any other data object).
    bool isEqual(const TRMediaPlayerData* other) const override;
    // The same object, or equal as data objects.
    virtual bool isEqual(const TRMediaPlayerImporterUserData* other) const;
    // Copies the other's bytes in (setData: a block large enough is kept).
    virtual TRStatus assignFrom(const TRMediaPlayerImporterUserData* other);
    uint32_t getCategoryCode() const override { return 1; }
};

class TRMediaPlayerImporterUserDataTRHD : public TRMediaPlayerImporterUserData {
public:
    // The four-character code "TRHD", first character in the top byte.
    static constexpr uint32_t kKindCode = 0x54524844;
    static const char* getClassName() { return "TRMediaPlayerImporterUserDataTRHD"; }

    TRMediaPlayerImporterUserDataTRHD() = default;
    ~TRMediaPlayerImporterUserDataTRHD() override = default;

    // A new empty object for the code "TRHD"; null for any other code.
    static std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> create(uint32_t fourCC);
    // A new object holding a copy of the bytes (empty without bytes); null
    // when memory runs out.
    static std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> createFromData(const void* bytes, uint64_t size);
    // A copy of TRHD user data with a deep copy of its chain; null for
    // anything else or when memory runs out.
    static std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> clone(const TRMediaPlayerImporterUserData* userData);
    // Null for a missing node or another class name.
    static std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> createFromSerialized(
        TRMediaPlayerSerializedObject* node);

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    uint32_t getKindCode() const override { return kKindCode; }
    using TRMediaPlayerImporterUserData::isEqual;
    // Only the very object is equal: two clips' user data never stand for
    // each other, even with the same bytes.
    bool isEqual(const TRMediaPlayerImporterUserData* other) const override { return isSame(other); }
    // The bytes and, from TRHD user data, a deep copy of its chain.
    TRStatus assignFrom(const TRMediaPlayerImporterUserData* other) override;
    virtual bool isSame(const TRMediaPlayerImporterUserData* other) const { return other == this; }
    // Whether the other object's metadata items differ from this object's in
    // more than one item (an item differs when this object has no item of its
    // tag, or one of another size or content).
    virtual bool differsInMoreThanOneItem(const TRMediaPlayerImporterUserDataTRHD* other) const;

    // Takes ownership of the chain; the previous chain is released.
    // The effect-metadata writer calls this replaceMetadata; the codec user
    // data's own operations name it setChain, and that name holds.
    void setChain(std::unique_ptr<TRMetaData2> chain) { m_chain = std::move(chain); }
    TRMetaData2* getChain() const { return m_chain.get(); }

private:
    std::unique_ptr<TRMetaData2> m_chain;
};
