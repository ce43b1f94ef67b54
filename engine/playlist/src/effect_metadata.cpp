/*
 * Parses a JSON text into an effects chain and attaches it to one visual entry of the play list.
 * The parsing itself is done by a function that other code registers in a process-wide pointer, so
 * metadata is refused until that has happened. The setter locks the visual tracks, then the
 * entry's importer user data, which it creates empty when there is none. It hands the chain over
 * once parsing has succeeded, and scope guards release both locks on whichever return is taken.
 */
#include "engine/playlist/effect_metadata.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdio>
#include <memory>

#include "engine/entries/effects_interface.h"
#include "engine/entries/entry_visual.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/playlist/play_list.h"

namespace {

std::atomic<MetaData2Parser> g_metaData2Parser{nullptr};

struct JsonDocument {
    cJSON* root;
    ~JsonDocument() { cJSON_Delete(root); }
};

// Holds a lock pair for the rest of a scope.
template <typename Unlock>
struct ScopeUnlock {
    Unlock unlock;
    ~ScopeUnlock() { unlock(); }
};
// The guard is built directly in the caller's variable, so no temporary is destroyed on the way
// and the unlock runs once.
template <typename Unlock>
ScopeUnlock<Unlock> unlockOnExit(Unlock u) {
    return ScopeUnlock<Unlock>{u};
}

}  // namespace

void registerMetaData2Parser(MetaData2Parser parser) { g_metaData2Parser = parser; }

uint32_t TRMediaPlayerPlayList::SetPlayListEntryVisualMetaData(uint32_t track, uint32_t index, const char* metadata) {
    if (!m_valid) return kPlayListNotValid;
    LockVisualTracks();
    auto tracksHeld = unlockOnExit([this] { UnlockVisualTracks(); });

    // An entry without attached sound takes metadata too: the chain belongs
    // to the picture alone.
    TRMediaPlayerPlayListEntryVisual* entry = GetPlayListEntryVisual(track, index);
    auto* effects = dynamic_cast<TRMediaPlayerPlayListEntryVisualEffectsInterface*>(entry);
    if (!effects) {
        fprintf(stderr, "videoEntry and stillImageSetEntry dynamic cast failed\n");
        return kPlayListNotValid;
    }

    // The lock is let go around the setter and taken again afterwards, so both paths reach the
    // guard below holding it once.
    effects->lockImporterUserData();
    if (!effects->peekImporterUserData()) {
        effects->unlockImporterUserData();
        std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> empty =
            TRMediaPlayerImporterUserDataTRHD::createFromData(nullptr, 0);
        if (empty) effects->setImporterUserData(empty.get());
        effects->lockImporterUserData();
    }
    auto userDataHeld = unlockOnExit([effects] { effects->unlockImporterUserData(); });
    // Peeked afresh, because the block above may just have installed the user data.
    TRMediaPlayerImporterUserData* userData = effects->peekImporterUserData();
    if (!userData) {
        fprintf(stderr, "GetImporterUserData failed\n");
        return kPlayListNotValid;
    }
    auto* trhd = dynamic_cast<TRMediaPlayerImporterUserDataTRHD*>(userData);
    if (!trhd) {
        fprintf(stderr, "importerUserDataTRHD failed\n");
        return kPlayListNotValid;
    }

    JsonDocument document{metadata ? cJSON_Parse(metadata) : nullptr};
    // cJSON_GetObjectItem ignores case: "Effects" is accepted too.
    const cJSON* effectsJson = document.root ? cJSON_GetObjectItem(document.root, "effects") : nullptr;
    // Null metadata, text that does not parse and a missing key all end here; a null root in the
    // output tells the first two from the third.
    if (!effectsJson) {
        fprintf(stderr, "effects cannot be found in JSON\n");
        fprintf(stderr, "root %p\n", static_cast<void*>(document.root));
        return kPlayListNotValid;
    }
    auto list = std::make_unique<TRMetaData2>();
    // Loaded once, so that the null test and the call use the same function even if another is
    // registered in between.
    const MetaData2Parser parser = g_metaData2Parser.load();
    if (!parser || parser(list.get(), effectsJson, true) != 0) {
        fprintf(stderr, "parseMetaData2 failed\n");
        return kPlayListNotValid;
    }
    // A refused parse returns before this point and leaves the earlier chain in place.
    trhd->setChain(std::move(list));
    return kPlayListOk;
}
