// The LPCM importer: uncompressed movie and AVI sound read straight from the
// file through the MOV and AVI readers, which stay open while they are used.
#include <algorithm>
#include <new>

#include "engine/import/audible_importer.h"
#include "engine/import/avi_file_reader.h"
#include "engine/import/decode_runtime.h"
#include "engine/import/media_probe.h"
#include "engine/import/mov_file_reader.h"
#include "engine/render/renderinfo/render_info_audible.h"

// Brings the sound for one playlist node at a time into the caller's chunk, provided the track's
// rate and sample format match what the node requests. importAudio finds or opens a reader for the
// node's file, checks the track, reads the frames, and then ages the open readers so that idle
// ones close. The methods share the readers map under lock, and valid stays false when that lock
// could not be made. closeAll, also run on destruction, closes whatever is still open.
TRMediaPlayerImporterAudibleLPCM::TRMediaPlayerImporterAudibleLPCM(TRMediaPlayerRendererAudible* renderer)
    : TRMediaPlayerImporterAudible(renderer) {
    retention = 2;
    valid = lock.native() != nullptr;
}

TRMediaPlayerImporterAudibleLPCM::~TRMediaPlayerImporterAudibleLPCM() { closeAll(); }

TRStatus TRMediaPlayerImporterAudibleLPCM::closeAll() {
    if (!valid) return kTRNotValid;
    gcore::AutoLock hold(lock);
    for (auto& entry : readers) entry.second.reader->close();
    readers.clear();
    return kTROk;
}

size_t TRMediaPlayerImporterAudibleLPCM::openReaderCount() {
    gcore::AutoLock hold(lock);
    return readers.size();
}

TRStatus TRMediaPlayerImporterAudibleLPCM::importAudio(TRMediaPlayerPlayListRenderInfoAudibleNode* node,
                                                       TRMediaPlayerAudioChunk* chunk) {
    if (!valid) return kTRNotValid;
    if (!node || !chunk) return kTRBadArgument;
    gcore::AutoLock hold(lock);

    auto found = readers.find(node->fileName);
    if (found == readers.end()) {
        uint32_t type = 0;
        // counter points into the same object that reader owns, so it needs no release of its own
        // and must not be used after the entry is erased.
        OpenReader opened;
        if (getMediaFileType(node->fileName, &type) == kTROk) {
            if (type == 1 || type == 3) {
                auto* mov = new (std::nothrow) TRMediaPlayerMOVFileReaderWithCounter();
                opened.reader.reset(mov);
                opened.counter = mov;
            } else if (type == 2) {
                auto* avi = new (std::nothrow) TRMediaPlayerAVIFileReaderWithCounter();
                opened.reader.reset(avi);
                opened.counter = avi;
            }
        }
        // A failed allocation or an unhandled type leaves reader null and ends here like a failed
        // open. Nothing is stored, so the next import of that file tries again.
        if (opened.reader && opened.reader->open(node->fileName) == kTROk) {
            try {
                found = readers.emplace(node->fileName, std::move(opened)).first;
            } catch (const std::bad_alloc&) {
            }
        }
    }
    // Without a reader nothing is imported, as after a failed query or
    // another format; the idle readers age either way.
    if (found != readers.end()) {
        TRMediaPlayerFileReader* reader = found->second.reader.get();
        found->second.counter->counter = 0;

        uint16_t bits = 0;
        int32_t order = 0;
        uint32_t channels = 0, rate = 0;
        const uint32_t track = node->trackIndex;
        bool usable = reader->getAudioBitsPerSample(track, &bits) == kTROk &&
                      reader->getAudioByteOrder(track, &order) == kTROk &&
                      reader->getAudioChannelCount(track, &channels) == kTROk &&
                      reader->getAudioSampleRate(track, &rate) == kTROk;
        // Rate, bits and byte order must be equal, since nothing here converts them. A request for
        // 0 channels takes any count, and a request for 2 also takes a mono track, which is
        // widened after the read.
        usable = usable && rate == node->sampleRate && int32_t(bits) == node->requestedBits &&
                 order == node->requestedByteOrder &&
                 (int32_t(channels) == node->requestedChannels || node->requestedChannels == 0 ||
                  (node->requestedChannels == 2 && channels == 1));
        if (usable) {
            // A failed read or widening ends the import there.
            if (reader->readAudio(track, node->frameIndex, node->numFrames, chunk) != kTROk) return kTROk;
            int32_t read = 0;
            if (chunk->getChannelCount(&read) == kTROk && read == 1 && chunk->toStereo(kTRAudioLayoutStereo) != kTROk)
                return kTROk;
        }
    }

    // Age the readers: the one just used ends at 1, and one that other
    // files' imports pass 2 x retention + 1 times closes.
    const uint32_t limit = uint32_t(2 * std::max(retention, 0) + 1);
    // With retention 2 the limit is 5: a reader used now leaves this loop at 1, four passes for
    // other files bring it to 5, and the fifth makes it 6 and closes it.
    for (auto it = readers.begin(); it != readers.end();) {
        if (++it->second.counter->counter > limit) {
            it->second.reader->close();
            it = readers.erase(it);
        } else {
            ++it;
        }
    }
    return kTROk;
}

TRStatus startMediaImport() {
    loadMediaFoundation();
    return kTROk;
}
