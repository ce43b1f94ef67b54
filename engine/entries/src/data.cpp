#include "engine/entries/data.h"

#include <cstring>
#include <new>

#include "node_writer.h"

TRStatus TRMediaPlayerData::clear() {
    m_data.reset();
    m_capacity = m_size = 0;
    return kTROk;
}

TRStatus TRMediaPlayerData::reserve(uint64_t length) {
    if (length == 0) return clear();
    if (m_data && m_capacity >= length) {
        m_size = length;
        return kTROk;
    }
    m_data.reset();
    if (length <= SIZE_MAX) m_data.reset(new (std::nothrow) uint8_t[size_t(length)]);
    if (!m_data) {
        m_size = m_capacity = 0;
        return kTROutOfMemory;
    }
    m_size = m_capacity = length;
    return kTROk;
}

TRStatus TRMediaPlayerData::setData(const void* bytes, uint64_t length) {
    if (!bytes || length == 0) return clear();
    if (TRStatus s = reserve(length); s != kTROk) return s;
    std::memmove(m_data.get(), bytes, size_t(length));
    return kTROk;
}

TRStatus TRMediaPlayerData::replaceData(const void* bytes, uint64_t length) {
    // The source may be this object's own block: copy it out first.
    std::unique_ptr<uint8_t[]> keep;
    if (bytes && bytes == m_data.get()) keep = std::move(m_data);
    clear();
    return length ? setData(bytes, length) : kTROk;
}

TRStatus TRMediaPlayerData::resetSize(uint64_t length) {
    clear();
    return length ? reserve(length) : kTROk;
}

TRMediaPlayerData& TRMediaPlayerData::assign(const TRMediaPlayerData& other) {
    if (&other != this) replaceData(other.getData(), other.getSize());
    return *this;
}

bool TRMediaPlayerData::isEqual(const TRMediaPlayerData* other) const {
    if (other == this) return true;
    if (!other || other->getCategoryCode() != getCategoryCode() || other->getKindCode() != getKindCode())
        return false;
    if (other->getSize() != getSize()) return false;
    return getSize() == 0 || std::memcmp(other->getData(), getData(), size_t(getSize())) == 0;
}

TRStatus TRMediaPlayerData::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    // Cleared on every failure, out of memory included, like the entries that
    // own such objects: no caller keeps an older tree it could take for this one.
    TRNodeWriter writer(TRNodeWriter::OnFailure::ClearNode);
    writer.add("Data", [this](TRMediaPlayerSerializedObject* c) { return c->setData(m_data.get(), m_size); });
    return writer.finish(node, getClassName(), 1);
}

TRStatus TRMediaPlayerData::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    m_loaded = false;
    const uint32_t version = node->getVersion();
    if (version > 1) return kTROk;
    TRNodeChildren children;
    if (children.open(node, version == 0) != kTROk) return kTROk;
    const TRMediaPlayerSerializedObject* child = children.find("Data", 1025);
    uint64_t length = 0;
    if (!child || child->getData(nullptr, &length) != kTROk) return kTROk;
    if (reserve(length) != kTROk) return kTROk;
    child->getData(m_data.get(), nullptr);
    m_loaded = true;
    return kTROk;
}
