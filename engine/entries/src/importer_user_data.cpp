/*
 * Stores, copies and compares the importer's user data, a block of bytes that the TRHD class
 * extends with an optional metadata chain. Writing nests one "BaseClass" child per level of
 * inheritance, and reading follows the same nesting back down through deserializeUserData and
 * deserializeBaseClass. The chain is copied by assignFrom but never written to a node. Comparing
 * two TRHD blocks walks their bytes item by item.
 */
#include "engine/entries/importer_user_data.h"

#include <cstring>

#include "node_writer.h"

namespace {

// Reads the base part of a user data object by the class that its child
// node names, running that class's own reader on the object.
TRStatus deserializeBaseClass(TRMediaPlayerData* object, TRMediaPlayerSerializedObject* child) {
    if (!object || !child) return kTRBadArgument;
    const std::string name = child->getClassName();
    // The qualified calls choose the reader of the class named by the node. The object's own
    // override would refuse such a node, because deserializeUserData demands that the class name
    // match exactly.
    if (name == TRMediaPlayerData::getClassName()) return object->TRMediaPlayerData::deserialize(child);
    if (name == TRMediaPlayerImporterUserData::getClassName()) {
        auto* ud = dynamic_cast<TRMediaPlayerImporterUserData*>(object);
        return ud ? ud->TRMediaPlayerImporterUserData::deserialize(child) : kTRFailed;
    }
    if (name == TRMediaPlayerImporterUserDataTRHD::getClassName()) {
        auto* trhd = dynamic_cast<TRMediaPlayerImporterUserDataTRHD*>(object);
        return trhd ? trhd->TRMediaPlayerImporterUserDataTRHD::deserialize(child) : kTRFailed;
    }
    return kTRBadArgument;
}

// The user data readers: the base part under "BaseClass" (number 1 in the
// oldest layout); the result is 0 once the class name matched.
TRStatus deserializeUserData(TRMediaPlayerData* object, TRMediaPlayerSerializedObject* node, const char* className) {
    if (!node || node->getClassName() != className) return kTRBadArgument;
    const uint32_t version = node->getVersion();
    // A newer version counts as read although nothing is taken from it, so the object keeps the
    // bytes it had. A node whose children are not in the expected layout ends the same way below.
    if (version > 1) return kTROk;
    TRNodeChildren children;
    if (children.open(node, version == 0) != kTROk) return kTROk;
    // The status of the base part is dropped: a missing or unreadable base still gives 0.
    if (TRMediaPlayerSerializedObject* base = children.find("BaseClass", 1)) deserializeBaseClass(object, base);
    return kTROk;
}

// One metadata item of the codec's block: tag, 24-bit size, type, data
// padded to four bytes.
struct MetadataItem {
    uint32_t tag;
    // Points into the walked block, not to a copy, so it is usable only while those bytes stay in
    // place.
    const uint8_t* data;
    uint32_t size;
};

// One unsigned comparison checks both ends: a tag below 0x41414141 wraps round to a huge number
// and fails, and the highest tag accepted is 0x5A5A5A5A.
bool validItemTag(uint32_t tag) { return tag - 0x41414141u <= 0x19191919u; }

// Walks the items while a whole header (and at least 12 bytes) remains and
// the tags are valid; an item whose data would run past the block ends it.
template <typename Visit>
void forEachMetadataItem(const uint8_t* block, uint64_t size, Visit visit) {
    uint64_t offset = 0;
    while (block && size - offset >= 12) {
        const uint8_t* p = block + offset;
        // Put together byte by byte, lowest first, so neither the alignment of the block nor the
        // byte order of the machine matters.
        const uint32_t tag = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        if (!validItemTag(tag)) return;
        const uint32_t itemSize = uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16;
        // Header plus data, rounded up to a multiple of four: an item with 5 data bytes fills 13
        // and advances the walk by 16.
        const uint64_t length = (8 + uint64_t(itemSize) + 3) & ~uint64_t(3);
        // Compares the unpadded length, so the last item may lack its padding.
        if (8 + uint64_t(itemSize) > size - offset) return;
        if (!visit(MetadataItem{tag, p + 8, itemSize})) return;
        offset += length;
        // Padding can carry the offset past the end, as when a 13-byte block holds that one item
        // and the offset becomes 16. Without this return, size - offset in the loop condition
        // would wrap round and the walk would run on outside the block.
        if (offset > size) return;
    }
}

}  // namespace

TRStatus TRMediaPlayerImporterUserData::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    writer.add("BaseClass", [this](TRMediaPlayerSerializedObject* c) { return TRMediaPlayerData::serialize(c); });
    // Version 1 marks the layout with named children, which deserializeUserData opens by key.
    return writer.finish(node, getClassName(), 1);
}

TRStatus TRMediaPlayerImporterUserData::deserialize(TRMediaPlayerSerializedObject* node) {
    return deserializeUserData(this, node, getClassName());
}

bool TRMediaPlayerImporterUserData::isEqual(const TRMediaPlayerData* other) const {
    return isEqual(dynamic_cast<const TRMediaPlayerImporterUserData*>(other));
}

bool TRMediaPlayerImporterUserData::isEqual(const TRMediaPlayerImporterUserData* other) const {
    return other == this || TRMediaPlayerData::isEqual(other);
}

TRStatus TRMediaPlayerImporterUserData::assignFrom(const TRMediaPlayerImporterUserData* other) {
    if (!other) return kTRBadArgument;
    // Its own bytes are already in place.
    if (other == this) return kTROk;
    return setData(other->getData(), other->getSize());
}

std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> TRMediaPlayerImporterUserDataTRHD::create(uint32_t fourCC) {
    if (fourCC != kKindCode) return nullptr;
    return std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
}

std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> TRMediaPlayerImporterUserDataTRHD::createFromData(
    const void* bytes, uint64_t size) {
    auto ud = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
    // Null bytes or a size of 0 give an object without data; only a failing setData gives null.
    if (bytes && size && ud->setData(bytes, size) != kTROk) return nullptr;
    return ud;
}

std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> TRMediaPlayerImporterUserDataTRHD::clone(
    const TRMediaPlayerImporterUserData* userData) {
    // The kind code and the dynamic type must both fit, otherwise there is no copy.
    if (!userData || userData->getKindCode() != kKindCode) return nullptr;
    const auto* source = dynamic_cast<const TRMediaPlayerImporterUserDataTRHD*>(userData);
    if (!source) return nullptr;
    auto copy = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
    if (copy->assignFrom(source) != kTROk) return nullptr;
    return copy;
}

std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> TRMediaPlayerImporterUserDataTRHD::createFromSerialized(
    TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return nullptr;
    auto ud = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
    if (ud->deserialize(node) != kTROk) return nullptr;
    return ud;
}

TRStatus TRMediaPlayerImporterUserDataTRHD::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    writer.add("BaseClass",
               [this](TRMediaPlayerSerializedObject* c) { return TRMediaPlayerImporterUserData::serialize(c); });
    return writer.finish(node, getClassName(), 1);
}

TRStatus TRMediaPlayerImporterUserDataTRHD::deserialize(TRMediaPlayerSerializedObject* node) {
    // The chain is not stored: a read object has none.
    if (node && node->getClassName() == getClassName()) m_chain.reset();
    return deserializeUserData(this, node, getClassName());
}

TRStatus TRMediaPlayerImporterUserDataTRHD::assignFrom(const TRMediaPlayerImporterUserData* other) {
    if (!other) return kTRBadArgument;
    if (other == this) return kTROk;
    // The bytes go first: if they cannot be set, the old chain stays with the old bytes.
    if (TRStatus s = TRMediaPlayerImporterUserData::assignFrom(other); s != kTROk) return s;
    const auto* source = dynamic_cast<const TRMediaPlayerImporterUserDataTRHD*>(other);
    // Stays null when the source has no chain or is not a TRHD object, which clears this object's
    // chain below. Otherwise it gets a deep copy, finished before the member is replaced.
    std::unique_ptr<TRMetaData2> chain;
    if (source && source->m_chain) {
        chain = std::make_unique<TRMetaData2>();
        chain->copyFrom(*source->m_chain);
    }
    m_chain = std::move(chain);
    return kTROk;
}

bool TRMediaPlayerImporterUserDataTRHD::differsInMoreThanOneItem(
    const TRMediaPlayerImporterUserDataTRHD* other) const {
    // Without two non-empty blocks to compare, the answer is false, not "different".
    if (!other || isSame(other) || getSize() == 0 || other->getSize() == 0) return false;
    int differing = 0;
    // Takes each item of the other block and looks for the first one here with the same tag; a
    // missing item, another size or other bytes count as one difference. If theirs has tags A, B
    // and C, and ours has a changed A and no C, the count is 2 and the result true. Items found
    // only in this block are not counted.
    forEachMetadataItem(other->getData(), other->getSize(), [&](const MetadataItem& theirs) {
        bool found = false, same = false;
        forEachMetadataItem(getData(), getSize(), [&](const MetadataItem& ours) {
            if (ours.tag != theirs.tag) return true;
            found = true;
            same = ours.size == theirs.size && std::memcmp(ours.data, theirs.data, ours.size) == 0;
            return false;
        });
        if (!found || !same) ++differing;
        // Two differences settle the answer, so the walk over their items stops there.
        return differing < 2;
    });
    return differing >= 2;
}
