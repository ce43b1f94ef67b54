// Audio-clocked playback: the audio thread keeps the output supplied, and
// the audio-clock timer turns finished blocks into frames for the visual
// thread.
#include <cmath>
#include <new>
#include <vector>

#include "engine/import/audiblizer.h"
#include "engine/entries/entry.h"
#include "engine/playlist/play_list.h"
#include "engine/render/player_controller.h"

// Keeps sound supplied and lets it drive the picture. The audio thread sleeps on its event, which
// the start of playback, the feed timer and the stop signal, and then renders and queues blocks of
// one frame's length. The clock tick asks the output how many blocks have played, adds them to the
// frames due and wakes the visual thread. If the sound stalls, a stopwatch supplies single frames
// instead, and a negative correction remembers them until the sound catches up.
uint32_t TRMediaPlayerController::audioThreadMain(void* argument) {
    auto* self = static_cast<TRMediaPlayerController*>(argument);
    while (self->audioRunning.load()) {
        // A wake-up from stopThreads still supplies once (nothing at speed 0).
        self->audioEvent.wait();
        self->renderAudio();
    }
    return 0;
}

void TRMediaPlayerController::onAudioFeedTimer() { audioEvent.signal(); }

void TRMediaPlayerController::onAudioClockTimer() { audioClockTick(); }

TRStatus TRMediaPlayerController::renderAudio() {
    if (!initialized.load()) return kTRNotValid;
    if (rate.load() == 0) return kTROk;
    TRMediaPlayerAudiblizer* output = nullptr;
    {
        // The output changes only while stopped, and this thread runs only
        // while playing: it is used without the lock.
        gcore::AutoLock hold(audiblizerLock);
        output = audiblizer;
    }
    if (!output) return kTROk;
    // Kept so the count can be put back if queueing fails; the same blocks are then rendered again
    // at the next wake-up.
    const uint64_t remembered = audioBlocksQueued.load();
    TRStatus s = audioRenderer.setOutputChannels(audioChannelMask.load());
    if (s != kTROk) return s;
    // Up to three seconds of blocks per wake-up, while the feed timer fires every two. At 40 ms
    // per frame that is 75 blocks; with 20 buffers free, 20 are made.
    const double ahead = std::trunc(3000.0 / frameDurationMs);
    const uint32_t wanted = ahead > 0.0 ? uint32_t(ahead) : 0u;
    uint32_t free = 0;
    if ((s = output->getFreeBufferCount(&free)) != kTROk) return s;
    const uint32_t n = wanted < free ? wanted : free;
    TRMediaPlayerAudioChunkManager* pool = audioRenderer.getChunkPool();
    std::vector<TRMediaPlayerAudioChunkSet*> sets;
    for (uint32_t i = 0; i < n; ++i) {
        auto* set = new (std::nothrow) TRMediaPlayerAudioChunkSet();
        if (!set) break;
        // Blocks are numbered like frames: starting at frame 100 with 5 already queued, the next
        // is 105.
        const uint64_t block = uint64_t(startFrame) + audioBlocksQueued.load();
        // A failed block ends the batch, but those rendered before it are still queued.
        if (audioRenderer.renderBlock(uint32_t(block), set) != kTROk) {
            if (pool) pool->releaseChunkSet(set);
            else delete set;
            break;
        }
        sets.push_back(set);
        audioBlocksQueued.fetch_add(1);
    }
    s = output->queueChunkSets(&sets, false);
    // Whatever the output left in the vector still belongs to this method: it goes back to the
    // pool, and anything remaining after that is deleted.
    if (!sets.empty() && audioRenderer.isValid() && pool) pool->releaseChunkSets(&sets);
    for (TRMediaPlayerAudioChunkSet* left : sets) delete left;
    if (s != kTROk) audioBlocksQueued.store(remembered);
    return s;
}

// Runs on the clock timer and counts one played block as one frame due.
TRStatus TRMediaPlayerController::audioClockTick() {
    if (!initialized.load()) return kTRNotValid;
    uint32_t played = 0;
    TRStatus s = kTROk;
    {
        gcore::AutoLock hold(audiblizerLock);
        if (!audiblizer) return kTRNotAllowed;
        s = audiblizer->getPlayedBlockCount(&played);
    }
    if (s == kTROk && played > 0) {
        int64_t n = played;
        const int32_t correction = frameCorrection.load();
        if (correction != 0) {
            // Frames credited while the audio stalled are paid back first.
            const int64_t sum = int64_t(correction) + n;
            // With a correction of -3 and 2 blocks played, the sum -1 is stored and no frame comes
            // due; 2 more blocks give 1, so one frame is due and the correction is cleared.
            if (sum < 0) {
                frameCorrection.store(int32_t(sum));
                n = 0;
            } else {
                n = sum;
                frameCorrection.store(0);
            }
        }
        if (n > 0) {
            {
                gcore::AutoLock hold(framesDueLock);
                framesDue += uint64_t(n);
                framesDueAtUs = timers->nowMicroseconds();
            }
            visualEvent.signal();
        }
        // Restarted even when no frame came due, since the sound did move and the stall is over.
        stopwatchStart.store(timers->nowMicroseconds());
        waitingFirstAudio.store(false);
        return s;
    }
    // Until the first block has played, silence is the output's starting delay and not a stall, so
    // no frames are credited.
    if (waitingFirstAudio.load()) return s;
    const uint64_t now = timers->nowMicroseconds();
    const uint64_t start = stopwatchStart.load();
    // Taken as a distance either way, because an unsigned difference would wrap if the stored
    // start were later than now.
    const uint64_t elapsedMs = (now > start ? now - start : start - now) / 1000;
    if (double(elapsedMs) > frameDurationMs) {
        frameCorrection.fetch_sub(1);
        {
            gcore::AutoLock hold(framesDueLock);
            framesDue += 1;
            framesDueAtUs = now;
        }
        visualEvent.signal();
        stopwatchStart.store(now);
    }
    return s;
}

TRStatus TRMediaPlayerController::refreshAudio(bool onlyWhenStopped) {
    if (!initialized.load()) return kTRNotValid;
    if (onlyWhenStopped && isPlaying()) return kTRPlaybackRunning;
    {
        gcore::AutoLock hold(audiblizerLock);
        if (!audiblizer) return kTROk;
    }
    gcore::AutoLock hold(rateLock);
    // Tested again under the rate lock, as playback may have started since the first test.
    if (rate.load() != 0 && onlyWhenStopped) return kTROk;
    uint32_t frame = 0;
    {
        gcore::AutoLock holdList(playListLock);
        if (playList) playList->GetFrameIndexPlayheadLocation(&frame);
    }
    // Without a set the audio renderer refuses (2): nothing is prepared.
    return audioRenderer.renderBlock(frame, nullptr);
}
