// The audio renderer's importer stage: one importer per source, chosen by
// the node's codec, aged out when its source stops sounding.
#include <new>

#include "engine/import/audio_renderer.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "quicktime/movie_atoms.h"

namespace {

// Finds or makes the importer for each node of a render info and has it fill the node's chunk.
// importRenderInfoNodes lends nodes chunks from the owner's pool and passes those with a file name
// to importAudibleNode, which keeps its importers in a map under the stage's lock, keyed by the
// entry's guid. A node without a file name gets silence. The chunks stay with the nodes
// afterwards, for the renderer to release.
bool isLinearPcmCode(uint32_t codec) {
    using TessarinQuickTime64Atom::fourcc;
    // Code 0 counts as linear PCM too; twos and sowt are QuickTime's big- and little-endian PCM
    // codes.
    return codec == 0 || codec == fourcc("lpcm") || codec == fourcc("twos") || codec == fourcc("sowt");
}

}  // namespace

// The map keeps ownership and the lock covers just the lookup, so the pointer is good only while
// the importer remains a member.
TRMediaPlayerImporterAudible* TRMediaPlayerRendererAudibleImporters::findImporter(const std::string& key) {
    gcore::AutoLock hold(lock);
    const auto it = importers.find(key);
    return it == importers.end() ? nullptr : it->second.get();
}

TRStatus TRMediaPlayerRendererAudibleImporters::importRenderInfoNodes(TRMediaPlayerPlayListRenderInfoAudible* info) {
    if (!info) return kTRBadArgument;
    TRMediaPlayerAudioChunkManager* pool = owner ? owner->getChunkPool() : nullptr;
    if (!pool) return kTRNotValid;
    TRStatus result = kTROk;
    for (size_t i = 0; info->valid && i < info->getNodes().size(); ++i) {
        TRMediaPlayerPlayListRenderInfoAudibleNode* node = info->getNodes()[i].get();
        if (!node) return kTREntryMissing;
        // A node that holds a chunk already is refused by the pool (2).
        if (TRStatus s = pool->acquireChunk(&node->chunk); s != kTROk) return s;
        // A recycled chunk still holds an earlier block: a source that
        // imports nothing must not sound with it.
        node->chunk->configure(0, 2, int32_t(node->sampleRate), 16, 1, kTRAudioLayoutStereo, true);
        if (!node->fileName.empty()) {
            node->requestedBits = owner->getBitsPerSample();
            node->requestedByteOrder = owner->getByteOrder();
            node->requestedChannels = 0;
            result = importAudibleNode(node, false);
        } else {
            // Silence: numFrames of mono 32-bit samples, cleared because a recycled chunk may hold
            // old sound.
            result = node->chunk->configure(node->numFrames, 1, int32_t(node->sampleRate), 32, 1,
                                            kTRAudioLayoutMono, true);
            if (result == kTROk) result = node->chunk->clear();
        }
    }
    return result;
}

TRStatus TRMediaPlayerRendererAudibleImporters::importAudibleNode(TRMediaPlayerPlayListRenderInfoAudibleNode* node,
                                                                  bool direct) {
    if (!valid) return kTRNotValid;
    if (!node) return kTRBadArgument;
    const std::string key = guidToString(node->entryGuid);
    if (key.empty()) return kTRNoSourceKey;
    gcore::AutoLock hold(lock);
    auto it = importers.find(key);
    if (it == importers.end()) {
        std::unique_ptr<TRMediaPlayerImporterAudible> made;
        // The codec matters only when the importer is made; a later node with the same guid gets
        // the same importer even if its dataFormat differs.
        if (isLinearPcmCode(node->dataFormat))
            made.reset(new (std::nothrow) TRMediaPlayerImporterAudibleLPCM(owner));
        else
            made.reset(new (std::nothrow) TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport(owner, node));
        if (!made) return kTROutOfMemory;
        try {
            it = importers.emplace(key, std::move(made)).first;
        } catch (const std::bad_alloc&) {
            return kTROutOfMemory;
        }
        ++created;
    }
    TRMediaPlayerImporterAudible* importer = it->second.get();
    if (TRStatus s = importer->setRetention(retention); s != kTROk) return s;
    // Reset before ageMembers runs below, so the importer in use ages from zero.
    importer->idleCount = 0;
    if (!owner || !owner->isValid()) return kTRNotValid;
    // Nodes from importRenderInfoNodes already have a chunk; another caller may come without one.
    if (!node->chunk) {
        if (TRStatus s = owner->getChunkPool()->acquireChunk(&node->chunk); s != kTROk) return s;
    }
    const TRStatus result =
        direct ? importer->importDirect(node, node->chunk) : importer->importAudio(node, node->chunk);
    // Adds the frames the node asked for; renderBlock sets the counter to 0 at the start of each
    // block.
    if (result == kTROk) owner->framesImported += node->numFrames;
    ageMembers();  // whatever the import answered
    return result;
}
