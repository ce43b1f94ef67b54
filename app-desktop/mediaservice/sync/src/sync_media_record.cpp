#include <zlib.h>

#include "app-desktop/mediaservice/sync/sync_types.h"
#include "sdk-core/gcore/logger.h"
#include "sdk-core/msgbus/json.h"
#include "sdk-core/msgbus/msg_base.h"

using KXMessageBus::KXSerializableMedia;

SyncMediaRecord& SyncMediaRecord::operator=(const KXSerializableMedia& media) {
    KXMessageBus::KXSerializableRecord<KXSerializableMedia> wrapped;
    static_cast<KXSerializableMedia&>(wrapped) = media;
    const std::string text = wrapped.serialize();
    uLongf size = compressBound(uLong(text.size()));
    std::string packed(size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &size, reinterpret_cast<const Bytef*>(text.data()),
                  uLong(text.size()), Z_BEST_SPEED) == Z_OK) {
        packed.resize(size);
        packed.shrink_to_fit();
        m_packed = std::move(packed);
        m_textSize = uint32_t(text.size());
    } else {
        // Kept as it is (zlib fails only without memory).
        m_packed = text;
        m_textSize = 0;
    }
    m_zemi = media.getZemi();
    m_url = media.getUrl();
    m_mediaType = media.getMediaType();
    m_subtype = media.getSubtype();
    m_parentZemi = media.getParentZemi();
    m_creationDate = media.getCreationDate();
    m_updatedAt = media.getUpdatedAt();
    m_syncStatus = media.getSyncStatus();
    m_state = media.getState();
    m_revisionNumber = media.getRevisionNumber();
    return *this;
}

KXSerializableMedia SyncMediaRecord::record() const {
    KXSerializableMedia media;
    if (m_packed.empty()) return media;
    std::string text;
    if (m_textSize == 0) {
        text = m_packed;
    } else {
        text.resize(m_textSize);
        uLongf size = m_textSize;
        if (uncompress(reinterpret_cast<Bytef*>(&text[0]), &size, reinterpret_cast<const Bytef*>(m_packed.data()),
                       uLong(m_packed.size())) != Z_OK ||
            size != m_textSize) {
            KX_LOG_ERROR("SyncMediaRecord: the record of %s could not be read back\n", m_zemi.c_str());
            return media;
        }
    }
    // The text holds the record under its key.
    const std::unique_ptr<KXMessageBus::JsonItem> root = KXMessageBus::jsonParse(text);
    const KXMessageBus::JsonItem* body = root && root->isObject() ? root->find(media.getKey()) : nullptr;
    if (body && body->isObject())
        media.readValue(body);
    else
        KX_LOG_ERROR("SyncMediaRecord: the record of %s could not be read back\n", m_zemi.c_str());
    return media;
}
