// Audio output through OpenAL Soft.
#include "engine/import/audiblizer.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>
#include <thread>

#include "engine/import/audio_chunk.h"

namespace {

// Plays audio chunks and silence through one OpenAL source fed by a queue of buffers.
// createAudiblizerOpenAL sets up device, context, buffer pool and source; the queue methods then
// copy samples into buffers, append them and start the source if it is not playing. Played buffers
// are unqueued and go back to the fixed pool, or, if queued while a mark was open, to a separate
// recycled list. A caller opens a mark, queues sound, ends the mark, and can then wait until the
// buffers recorded under it have played. The buffer sets and the source are shared state guarded
// by lock, which must be re-entrant because reset holds it while calling stop and createSource.
constexpr auto kTRMarkWaitLimit = std::chrono::seconds(10);
// Tied to two other numbers: the 48 frames per millisecond in queueSilence and the 192000 elements
// of the silence buffer. They have to change together.
constexpr uint32_t kTRSilenceRate = 48000;

ALCdevice* alDevice(void* device) { return static_cast<ALCdevice*>(device); }
ALCcontext* alContext(void* context) { return static_cast<ALCcontext*>(context); }

// A wait's pause between two looks. A bare yield returns at once on Linux
// when no other thread is ready, so a wait of up to 10 seconds would keep a
// core busy; a millisecond's sleep keeps the poll cheap.
void pollPause() { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }

// The OpenAL format of a chunk's channels and depth; 0 when none fits.
ALenum openAlFormat(int32_t channels, int32_t bits) {
    if (channels == 1) return bits == 8 ? AL_FORMAT_MONO8 : bits == 16 ? AL_FORMAT_MONO16 : 0;
    if (channels == 2) return bits == 8 ? AL_FORMAT_STEREO8 : bits == 16 ? AL_FORMAT_STEREO16 : 0;
    return 0;
}

// What the queue methods need to know of a chunk, filled by readChunkShape. bytesPerSample covers
// one channel, so a 16-bit stereo frame takes 2 x 2 = 4 bytes.
struct TRChunkShape {
    uint64_t bytes = 0;
    uint32_t frames = 0;
    int32_t channels = 0, rate = 0, bits = 0, order = 0;
    uint32_t bytesPerSample = 0;
    ALenum format = 0;
};

// The chunk's format as OpenAL takes it: byte order 1, one or two channels
// (two interleaved, as OpenAL reads frames: a planar chunk would play its
// channels one after the other), 8 or 16 bits, a rate and samples. false for
// anything else. A rate of 0 would make the buffers one-second pieces of
// no frames (the queue loop would never end), and a chunk without sample
// memory would hand OpenAL a null pointer to copy from.
bool readChunkShape(const TRMediaPlayerAudioChunk* chunk, TRChunkShape* shape) {
    if (!chunk) return false;
    bool interleavedSamples = false;
    if (chunk->getByteSize(&shape->bytes) != kTROk || chunk->getFrameCount(&shape->frames) != kTROk ||
        chunk->getChannelCount(&shape->channels) != kTROk || chunk->getSampleRate(&shape->rate) != kTROk ||
        chunk->getBitsPerSample(&shape->bits) != kTROk || chunk->getByteOrder(&shape->order) != kTROk ||
        bytesPerSample(shape->bits, &shape->bytesPerSample) != kTROk || chunk->isInterleaved(&interleavedSamples) != kTROk)
        return false;
    if (shape->bytes == 0 || shape->order != 1 || shape->rate <= 0 || !chunk->data()) return false;
    // Only two channels need interleaving; with a single channel the samples lie in the same order
    // either way.
    if (shape->channels == 2 && !interleavedSamples) return false;
    shape->format = openAlFormat(shape->channels, shape->bits);
    return shape->format != 0;
}

}  // namespace

// Each early return drops the unique_ptr, whose destructor releases whatever device, context and
// buffers exist by then. The caller owns the returned object.
TRMediaPlayerAudiblizerOpenAL* createAudiblizerOpenAL(uint32_t bufferCount, uint32_t layouts) {
    if (bufferCount == 0) return nullptr;
    std::unique_ptr<TRMediaPlayerAudiblizerOpenAL> out(new (std::nothrow) TRMediaPlayerAudiblizerOpenAL());
    if (!out || !out->lock.native()) return nullptr;
    out->device = alcOpenDevice(nullptr);
    if (!out->device) return nullptr;
    const uint32_t supported = out->getSupportedLayouts();
    // A request that shares no bit with the supported mask falls back to stereo. One that does
    // share a bit but leaves out stereo is refused below, because stereo is the only output layout
    // set up here.
    if ((layouts & supported) == 0) {
        layouts = kTRAudioLayoutStereo;
        if ((supported & kTRAudioLayoutStereo) == 0) return nullptr;
    }
    out->context = alcCreateContext(alDevice(out->device), nullptr);
    if (!out->context || (layouts & kTRAudioLayoutStereo) == 0) return nullptr;
    out->outputLayout = kTRAudioLayoutStereo;
    alcMakeContextCurrent(alContext(out->context));
    if (alGetError() != AL_NO_ERROR) return nullptr;

    try {
        out->bufferNames.assign(bufferCount, 0);
        // Enough for the largest piece of silence: 48000 frames of 16-bit stereo at 4 bytes each
        // make 192000 bytes.
        out->silence.assign(192000, 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    const ALfloat orientation[6] = {0.0f, 0.0f, -1.0f, 0.0f, 1.0f, 0.0f};
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    alListener3f(AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alListenerfv(AL_ORIENTATION, orientation);
    alGenBuffers(ALsizei(bufferCount), out->bufferNames.data());
    if (alGetError() != AL_NO_ERROR) {
        // Clearing the names keeps the destructor from handing OpenAL names that were never
        // generated.
        out->bufferNames.clear();
        return nullptr;
    }
    out->freeBuffers.insert(out->bufferNames.begin(), out->bufferNames.end());
    out->silenceFormat = AL_FORMAT_STEREO16;
    // This has to come before createSource, which refuses to work while valid is false. It also
    // makes the destructor run stop if the source cannot be made.
    out->valid = true;
    if (out->createSource() != kTROk) return nullptr;
    return out.release();
}

// The order matters: the source goes first because OpenAL does not delete buffers still attached
// to one, then the buffers while the context is current, then the context, and the device last.
TRMediaPlayerAudiblizerOpenAL::~TRMediaPlayerAudiblizerOpenAL() {
    if (valid) stop();
    if (context) {
        if (!bufferNames.empty()) alDeleteBuffers(ALsizei(bufferNames.size()), bufferNames.data());
        for (uint32_t name : recycledBuffers) alDeleteBuffers(1, &name);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(alContext(context));
    }
    if (device) alcCloseDevice(alDevice(device));
}

// Makes the single source and gives it the stored gain, so a volume set earlier survives a reset.
TRStatus TRMediaPlayerAudiblizerOpenAL::createSource() {
    if (!valid) return kTRNotValid;
    gcore::AutoLock hold(lock);
    // OpenAL keeps an error until it is read. Reading it here discards an old one, so the check
    // after the next call reports that call alone.
    alGetError();
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR) return kTRFailed;
    alSourcef(source, AL_PITCH, 1.0f);
    alSourcef(source, AL_GAIN, float(gain));
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
    alSourcei(source, AL_LOOPING, AL_FALSE);
    // One check covers all the property calls above, as the first error stays recorded. The
    // half-configured source is deleted so that source and sourceCreated stay in agreement.
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        source = 0;
        return kTRFailed;
    }
    sourceCreated = true;
    return kTROk;
}

// Deletes the source, replaces the fixed pool with fresh names and forgets all marks. Afterwards
// the queue methods answer kTRNotValid until reset makes a new source.
TRStatus TRMediaPlayerAudiblizerOpenAL::stop() {
    if (!valid) return kTRNotValid;
    gcore::AutoLock hold(lock);
    if (sourceCreated) {
        alGetError();
        alSourceStop(source);
        if (alGetError() != AL_NO_ERROR) return kTRFailed;
        // Deleting the source also detaches its queued buffers, which lets the buffer deletions
        // below succeed.
        alDeleteSources(1, &source);
        if (alGetError() != AL_NO_ERROR) return kTRFailed;
    }
    source = 0;
    sourceCreated = false;
    if (!bufferNames.empty()) {
        // The old names are about to die, so none may stay on offer. The new names fill the same
        // vector, and all of them are free because nothing is queued any more.
        freeBuffers.clear();
        alGetError();
        alDeleteBuffers(ALsizei(bufferNames.size()), bufferNames.data());
        alGenBuffers(ALsizei(bufferNames.size()), bufferNames.data());
        if (alGetError() != AL_NO_ERROR) return kTRFailed;
        freeBuffers.insert(bufferNames.begin(), bufferNames.end());
    }
    auto drop = [](uint32_t name) { alDeleteBuffers(1, &name); };
    // These buffers were generated while marks were open and are not in bufferNames, so they are
    // deleted one by one and not replaced.
    for (uint32_t name : processedMarkedBuffers) drop(name);
    for (uint32_t name : markedBuffers) drop(name);
    for (uint32_t name : recycledBuffers) drop(name);
    processedMarkedBuffers.clear();
    markedBuffers.clear();
    recycledBuffers.clear();
    markBuffers.clear();
    // An open mark would otherwise go on recording buffers deleted above,
    // and its wait would run to the ten-second limit.
    currentMarkBuffers.clear();
    return kTROk;
}

TRStatus TRMediaPlayerAudiblizerOpenAL::setGain(double value) {
    if (!valid) return kTRNotValid;
    // Written as a negated range test so that NaN, which fails every comparison, is refused too.
    if (!(value >= 0.0 && value <= 1.0)) return kTRBadArgument;
    gcore::AutoLock hold(lock);
    gain = value;
    // Without a source the value is only stored, and createSource applies it later.
    if (sourceCreated) {
        alGetError();
        alSourcef(source, AL_GAIN, float(gain));
        if (alGetError() != AL_NO_ERROR) return kTRFailed;
    }
    return kTROk;
}

TRStatus TRMediaPlayerAudiblizerOpenAL::getGain(double* out) {
    if (!valid) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(lock);
    *out = gain;
    return kTROk;
}

// Drops everything queued and starts over with a new source. Mark numbers begin at 0 again after a
// success, so a number handed out before the reset can come up a second time.
TRStatus TRMediaPlayerAudiblizerOpenAL::reset() {
    if (!valid) return kTRNotValid;
    gcore::AutoLock hold(lock);
    stop();
    const TRStatus made = createSource();
    if (made == kTROk) {
        currentMark = -1;
        markCounter = 0;
    }
    return made;
}

// Expects the caller to hold the lock. state starts at 0, so a query that sets nothing reads as
// not playing, and a paused source counts as not playing too.
bool TRMediaPlayerAudiblizerOpenAL::isPlaying() {
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state == AL_PLAYING;
}

// Without an open mark, buffers come from the fixed pool, and an empty pool is a failure. With one
// open, they come from the recycled list or are newly generated, so marked sound is not bound by
// bufferCount. The caller must clear the OpenAL error first, or an old error would look like a
// failed generation.
TRStatus TRMediaPlayerAudiblizerOpenAL::takeBuffer(uint32_t* buffer) {
    if (currentMark < 0) {
        if (freeBuffers.empty()) return kTRFailed;
        *buffer = *freeBuffers.begin();
        freeBuffers.erase(freeBuffers.begin());
        return kTROk;
    }
    if (!recycledBuffers.empty()) {
        *buffer = recycledBuffers.front();
        recycledBuffers.pop_front();
        return kTROk;
    }
    ALuint made = 0;
    alGenBuffers(1, &made);
    if (alGetError() != AL_NO_ERROR) return kTRFailed;
    *buffer = made;
    return kTROk;
}

// Runs before the buffer is queued; if queuing then fails, giveBack removes the entries again.
// Membership in markedBuffers later decides where the played buffer goes.
void TRMediaPlayerAudiblizerOpenAL::recordQueued(uint32_t buffer) {
    if (currentMark < 0) return;  // it left freeBuffers when taken
    currentMarkBuffers.insert(buffer);
    markedBuffers.insert(buffer);
}

// Buffers taken by a call that then failed, before they were queued.
void TRMediaPlayerAudiblizerOpenAL::giveBack(const std::vector<uint32_t>& buffers) {
    // currentMark must be the same as when the buffers were taken, since it alone selects the pool
    // they return to.
    for (uint32_t buffer : buffers) {
        if (currentMark < 0) {
            freeBuffers.insert(buffer);
        } else {
            currentMarkBuffers.erase(buffer);
            markedBuffers.erase(buffer);
            recycledBuffers.push_back(buffer);
        }
    }
}

// piece counts from 0 within one queue call, and the piece equal to failBufferFillAt fails without
// touching OpenAL. alBufferData copies the samples, so the caller's memory is free for reuse once
// this returns.
bool TRMediaPlayerAudiblizerOpenAL::fillBuffer(uint32_t buffer, int32_t format, const void* data, int32_t bytes,
                                               int32_t rate, int32_t piece) {
    if (piece == failBufferFillAt) return false;
    alBufferData(buffer, format, data, bytes, rate);
    return alGetError() == AL_NO_ERROR;
}

TRStatus TRMediaPlayerAudiblizerOpenAL::queueChunkSet(TRMediaPlayerAudioChunkSet* set, bool flush) {
    if (!valid || !sourceCreated) return kTRNotValid;
    if (!set) return kTRBadArgument;
    TRMediaPlayerAudioChunk* chunk = set->findChunk(kTRAudioLayoutStereo);
    if (!chunk) chunk = set->findChunk(8);
    TRChunkShape shape;
    // The chunk is checked before the flush, so an unusable one leaves the current sound playing.
    if (!chunk || !readChunkShape(chunk, &shape)) return kTRBadArgument;
    if (flush) reset();
    gcore::AutoLock hold(lock);
    // A flush whose reset could not make the source again: no buffer is taken
    // for a source that does not exist (the queue call would fail and lose it).
    if (!sourceCreated) return kTRNotValid;
    const uint32_t frameBytes = uint32_t(shape.channels) * shape.bytesPerSample;
    uint32_t done = 0;
    for (int32_t piece = 0; done < shape.frames; ++piece) {
        // A buffer holds at most one second. At a rate of 44100, 100000 frames become pieces of
        // 44100, 44100 and 11800.
        const uint32_t frames = std::min(shape.frames - done, uint32_t(shape.rate));
        alGetError();
        uint32_t buffer = 0;
        if (TRStatus s = takeBuffer(&buffer); s != kTROk) return s;
        // done is widened before the multiplication so that the byte offset into a long chunk does
        // not wrap at 32 bits.
        if (!fillBuffer(buffer, shape.format, chunk->data() + size_t(done) * frameBytes,
                        int32_t(frames * frameBytes), shape.rate, piece)) {
            giveBack({buffer});
            return kTRFailed;
        }
        recordQueued(buffer);
        alSourceQueueBuffers(source, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            // Only the current buffer is returned. Pieces queued earlier in this call stay on the
            // source.
            giveBack({buffer});
            return kTRFailed;
        }
        done += frames;
    }
    // A source that ran out of buffers has stopped by itself, and queuing alone does not restart
    // it. A paused source is started here as well.
    if (!isPlaying()) {
        alSourcePlay(source);
        if (alGetError() != AL_NO_ERROR) return kTRFailed;
    }
    return kTROk;
}

// Queues one buffer per set, unsplit, and all or nothing: every chunk is checked and copied before
// the single queue call, so a failure leaves the queue without any of them.
TRStatus TRMediaPlayerAudiblizerOpenAL::queueChunkSets(const std::vector<TRMediaPlayerAudioChunkSet*>* sets,
                                                       bool flush) {
    if (!valid || !sourceCreated) return kTRNotValid;
    if (!sets || sets->empty()) return kTRBadArgument;
    // Here the flush comes before the chunks are looked at, so earlier sound is gone even if a
    // chunk is then refused.
    if (flush) reset();
    gcore::AutoLock hold(lock);
    // A flush whose reset could not make the source again: no buffer is taken
    // for a source that does not exist (the queue call would fail and lose it).
    if (!sourceCreated) return kTRNotValid;
    // These buffers come from the fixed pool and are not recorded under a mark. A successful flush
    // has already closed an open mark, so such a call passes this test.
    if (currentMark >= 0) return kTRNotSupported;
    if (sets->size() > freeBuffers.size()) return kTRBadArgument;
    std::vector<uint32_t> taken;
    // Reserving first means that push_back cannot fail for lack of memory after a buffer has left
    // the pool.
    taken.reserve(sets->size());
    TRChunkShape first;
    for (size_t i = 0; i < sets->size(); ++i) {
        TRMediaPlayerAudioChunk* chunk = (*sets)[i] ? (*sets)[i]->findChunk(kTRAudioLayoutStereo) : nullptr;
        TRChunkShape shape;
        bool fits = chunk && readChunkShape(chunk, &shape);
        if (fits && i == 0) first = shape;
        // The buffers go to the source in one queue, and OpenAL expects those to share a format,
        // so the first chunk sets channels, rate and depth for the rest.
        fits = fits && shape.channels == first.channels && shape.rate == first.rate && shape.bits == first.bits;
        if (!fits) {
            giveBack(taken);
            return kTRBadArgument;
        }
        alGetError();
        const uint32_t buffer = *freeBuffers.begin();
        freeBuffers.erase(freeBuffers.begin());
        taken.push_back(buffer);
        if (!fillBuffer(buffer, first.format, chunk->data(),
                        int32_t(uint64_t(shape.channels) * shape.bytesPerSample * shape.frames), shape.rate,
                        int32_t(i))) {
            giveBack(taken);
            return kTRFailed;
        }
    }
    alGetError();
    alSourceQueueBuffers(source, ALsizei(taken.size()), taken.data());
    if (alGetError() != AL_NO_ERROR) {
        giveBack(taken);
        return kTRFailed;
    }
    if (!isPlaying()) {
        alSourcePlay(source);
        if (alGetError() != AL_NO_ERROR) return kTRFailed;
    }
    return kTROk;
}

TRStatus TRMediaPlayerAudiblizerOpenAL::getQueuedBufferCount(uint32_t* out) {
    if (!valid || !sourceCreated) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(lock);
    alGetError();
    ALint queued = 0;
    // The count includes buffers that have played but have not been unqueued yet.
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    if (alGetError() != AL_NO_ERROR) return kTRFailed;
    *out = uint32_t(queued);
    return kTROk;
}

TRStatus TRMediaPlayerAudiblizerOpenAL::getFreeBufferCount(uint32_t* out) {
    if (!valid || !sourceCreated) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(lock);
    *out = uint32_t(freeBuffers.size());
    return kTROk;
}

// Queues count units of silence in pieces of at most one second. A failure ends the loop, keeps
// the pieces already queued and does not start the source.
TRStatus TRMediaPlayerAudiblizerOpenAL::queueSilence(uint32_t unitsPerSecond, uint32_t count) {
    if (!valid || !sourceCreated) return kTRNotValid;
    if (unitsPerSecond == 0) return kTRBadArgument;
    // The length is rounded to whole milliseconds before it becomes frames. One unit at 30 per
    // second gives 33 ms and 1584 frames; 1500 units at 1000 per second give 72000 frames, queued
    // as 48000 and 24000.
    const double milliseconds = std::trunc(1000.0 / unitsPerSecond * count + 0.5);
    uint64_t frames = uint64_t(std::trunc(48.0 * milliseconds + 0.5));
    gcore::AutoLock hold(lock);
    bool failed = false;
    for (int32_t piece = 0; frames > 0; ++piece) {
        alGetError();
        const uint32_t n = uint32_t(std::min<uint64_t>(frames, kTRSilenceRate));
        uint32_t buffer = 0;
        if (takeBuffer(&buffer) != kTROk) {
            failed = true;
            break;
        }
        if (!fillBuffer(buffer, silenceFormat, silence.data(), int32_t(n * 4), int32_t(kTRSilenceRate), piece)) {
            giveBack({buffer});
            failed = true;
            break;
        }
        recordQueued(buffer);
        alSourceQueueBuffers(source, 1, &buffer);
        if (alGetError() != AL_NO_ERROR) {
            giveBack({buffer});
            failed = true;
            break;
        }
        frames -= n;
    }
    if (!failed && !isPlaying()) alSourcePlay(source);
    return kTROk;
}

// One mark can be open at a time, and currentMark is -1 when there is none. Buffers queued from
// here until endMark are recorded under the returned number.
TRStatus TRMediaPlayerAudiblizerOpenAL::beginMark(int64_t* out) {
    if (!valid) return kTRNotValid;
    if (!out) return kTRBadArgument;
    if (currentMark >= 0) return kTRNotAllowed;
    currentMark = int64_t(markCounter);
    *out = currentMark;
    ++markCounter;
    gcore::AutoLock hold(lock);
    currentMarkBuffers.clear();
    return kTROk;
}

TRStatus TRMediaPlayerAudiblizerOpenAL::endMark(int64_t mark) {
    if (!valid) return kTRNotValid;
    if (mark != currentMark) return kTRNotAllowed;
    {
        gcore::AutoLock hold(lock);
        // Stores a copy of the recorded set, so clearing currentMarkBuffers below does not touch
        // the finished mark.
        markBuffers.emplace(mark, currentMarkBuffers);  // an existing mark stays as it is
    }
    currentMark = -1;
    gcore::AutoLock hold(lock);
    currentMarkBuffers.clear();
    return kTROk;
}

// Takes the played buffers off the source and sorts them by origin. Waits pass true for toWaits,
// which holds a marked buffer back until its whole mark is done; other callers pass false and it
// is reusable at once. The caller must hold the lock.
TRStatus TRMediaPlayerAudiblizerOpenAL::unqueueProcessed(bool toWaits, uint32_t* count) {
    if (count) *count = 0;
    alGetError();
    ALint processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    // A failed query is treated like an empty result, which is why callers without a source get
    // kTROk and a count of 0.
    if (alGetError() != AL_NO_ERROR || processed <= 0) return kTROk;
    std::vector<ALuint> names;
    try {
        // The space is obtained before anything is unqueued, so running out of memory here loses
        // no buffer names.
        names.resize(size_t(processed));
    } catch (const std::bad_alloc&) {
        return kTROutOfMemory;
    }
    alSourceUnqueueBuffers(source, processed, names.data());
    if (alGetError() != AL_NO_ERROR) return kTRFailed;
    for (ALuint name : names) {
        if (markedBuffers.erase(name)) {
            if (toWaits)
                processedMarkedBuffers.insert(name);
            else
                recycledBuffers.push_back(name);
        } else {
            freeBuffers.insert(name);
        }
    }
    playedSinceAsked += uint32_t(processed);
    if (count) *count = uint32_t(processed);
    return kTROk;
}

// One look at a mark, with the lock held by the caller. A mark that is not found counts as done,
// which also ends a wait whose marks stop has cleared.
TRStatus TRMediaPlayerAudiblizerOpenAL::completeMarkIfPlayed(int64_t mark, bool* done) {
    *done = false;
    if (TRStatus s = unqueueProcessed(true, nullptr); s != kTROk) return s;
    const auto it = markBuffers.find(mark);
    if (it == markBuffers.end()) {
        *done = true;
        return kTROk;
    }
    // All buffers are checked before any is moved. If two of three have played, nothing changes
    // and those two stay in processedMarkedBuffers for the next look.
    for (uint32_t name : it->second)
        if (!processedMarkedBuffers.count(name)) return kTROk;
    for (uint32_t name : it->second) {
        processedMarkedBuffers.erase(name);
        recycledBuffers.push_back(name);
    }
    markBuffers.erase(it);
    *done = true;
    return kTROk;
}

// Returns at once when nothing is playing or the mark is unknown or empty. Reaching the time limit
// also gives kTROk; only a cancel gives kTRWaitCancelled.
TRStatus TRMediaPlayerAudiblizerOpenAL::waitForMark(int64_t mark) {
    if (!valid) return kTRNotValid;
    {
        gcore::AutoLock hold(lock);
        if (!sourceCreated || !isPlaying()) return kTROk;
        const auto it = markBuffers.find(mark);
        if (it == markBuffers.end() || it->second.empty()) return kTROk;
        alGetError();
    }
    const auto start = std::chrono::steady_clock::now();
    while (waitAllowed && std::chrono::steady_clock::now() - start < kTRMarkWaitLimit) {
        {
            // The lock is held for one look and released before the pause, so other threads can
            // queue or stop in between.
            gcore::AutoLock hold(lock);
            bool done = false;
            const TRStatus s = completeMarkIfPlayed(mark, &done);
            if (s != kTROk) return s;
            if (done) return alGetError() != AL_NO_ERROR ? kTRFailed : kTROk;
        }
        if (!waitAllowed) break;
        pollPause();
    }
    const bool cancelled = !waitAllowed;
    // Re-arms waiting, so a cancel is used up by the wait it ends. One issued while no wait is
    // looping stays pending and can end a later wait.
    waitAllowed = true;
    return cancelled ? kTRWaitCancelled : kTROk;
}

// Waits for the marks in list order and removes each one as it completes, so what is left in the
// vector on return was not confirmed as played.
TRStatus TRMediaPlayerAudiblizerOpenAL::waitForMarks(std::vector<int64_t>* marks, uint64_t timeoutMicroseconds) {
    if (!valid) return kTRNotValid;
    if (!marks || marks->empty()) return kTRBadArgument;
    const auto start = std::chrono::steady_clock::now();
    {
        gcore::AutoLock hold(lock);
        if (!sourceCreated || !isPlaying()) return kTROk;
        alGetError();
    }
    while (waitAllowed) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // The fixed limit gives kTRFailed, while the caller's own timeout gives kTROk. A timeout
        // of 0 leaves only the fixed limit, and one above ten seconds is cut short by it.
        if (elapsed > kTRMarkWaitLimit) return kTRFailed;
        if (timeoutMicroseconds != 0 && elapsed > std::chrono::microseconds(timeoutMicroseconds)) return kTROk;
        bool next = false;
        {
            gcore::AutoLock hold(lock);
            const auto it = markBuffers.find(marks->front());
            // An unknown or empty mark at the front ends the whole wait, with it and the later
            // marks still in the list.
            if (it == markBuffers.end() || it->second.empty()) return kTROk;
            bool done = false;
            if (TRStatus s = completeMarkIfPlayed(marks->front(), &done); s != kTROk) return s;
            if (done) {
                marks->erase(marks->begin());
                if (marks->empty()) return alGetError() != AL_NO_ERROR ? kTRFailed : kTROk;
                // Goes straight on to the next mark without a pause, as its buffers may already
                // have been unqueued by the same look.
                next = true;
            }
        }
        if (!next) pollPause();
    }
    waitAllowed = true;
    return kTRWaitCancelled;
}

TRStatus TRMediaPlayerAudiblizerOpenAL::recycleProcessedBuffers(uint32_t* out) {
    if (!valid) return kTRBadArgument;
    gcore::AutoLock hold(lock);
    // Without a source the query fails: nothing is unqueued and that is no error.
    uint32_t count = 0;
    const TRStatus s = unqueueProcessed(false, &count);
    if (out) *out = count;
    return s;
}

// Takes no lock, so it need not queue up behind a wait's look. Passing false withdraws a cancel
// that no wait has used yet.
TRStatus TRMediaPlayerAudiblizerOpenAL::cancelWaits(bool cancel) {
    if (!valid) return kTRNotValid;
    waitAllowed = !cancel;
    return kTROk;
}

// Does not test valid, because createAudiblizerOpenAL calls it before valid is set.
uint32_t TRMediaPlayerAudiblizerOpenAL::getSupportedLayouts() {
    uint32_t mask = 0;
    // An unknown name answers 0, which counts as offered.
    if (alGetEnumValue("AL_FORMAT_71CHN16") >= 0) mask |= 64;
    if (alGetEnumValue("AL_FORMAT_51CHN16") >= 0) mask |= 32;
    if (alGetEnumValue("AL_FORMAT_STEREO16") >= 0) mask |= 12;
    if (alGetEnumValue("AL_FORMAT_MONO16") >= 0) mask |= 2;
    return mask;
}

// Counts buffers, not marks or chunks, and starts again from 0 after each call. Buffers unqueued
// meanwhile by waits or recycling are included: 3 from those and 2 found now give 5.
TRStatus TRMediaPlayerAudiblizerOpenAL::getPlayedBlockCount(uint32_t* out) {
    if (!valid || !sourceCreated) return kTRNotValid;
    if (!out) return kTRBadArgument;
    gcore::AutoLock hold(lock);
    const TRStatus s = unqueueProcessed(false, nullptr);
    *out = playedSinceAsked;
    playedSinceAsked = 0;
    return s;
}

TRStatus TRMediaPlayerAudiblizerOpenAL::setPaused(bool paused) {
    if (!valid || !sourceCreated) return kTRNotValid;
    gcore::AutoLock hold(lock);
    alGetError();
    if (paused) {
        alSourcePause(source);
    } else {
        ALint state = 0, queued = 0;
        alGetSourcei(source, AL_SOURCE_STATE, &state);
        alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
        // A paused source continues from where it was. With nothing queued there is nothing to
        // start, and a source already playing is left alone because playing it again would restart
        // it.
        if (state != AL_PLAYING && queued > 0) alSourcePlay(source);
    }
    return alGetError() != AL_NO_ERROR ? kTRFailed : kTROk;
}
