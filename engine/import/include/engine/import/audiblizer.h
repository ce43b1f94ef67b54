#pragma once
// The audio output: rendered chunk sets played through OpenAL (one device,
// context and source, and a fixed pool of buffers that are filled from the
// sets' stereo chunks and queued). Queued buffers can be grouped under
// numbered marks and waited for until played.
//
// Every OpenAL call after creation runs under the object's lock; waits poll,
// taking the lock only around each look, so queueing goes on meanwhile.
// Statuses: 1 not valid or no source; 2 a bad argument or chunk format; 4 a
// mark state that does not allow the call; 5 an OpenAL error, no free
// buffer, or a wait over 10 seconds; 6 no memory; 20 a wait cancelled; 21
// queueChunkSets while a mark is open.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/render/image/engine_status.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerAudioChunkSet;

class TRMediaPlayerAudiblizer {
public:
    virtual ~TRMediaPlayerAudiblizer() = default;
    virtual TRStatus setGain(double gain) = 0;
    virtual TRStatus getGain(double* out) = 0;
    virtual TRStatus reset() = 0;
    virtual TRStatus queueChunkSet(TRMediaPlayerAudioChunkSet* set, bool flush) = 0;
    virtual TRStatus queueChunkSets(const std::vector<TRMediaPlayerAudioChunkSet*>* sets, bool flush) = 0;
    virtual TRStatus getQueuedBufferCount(uint32_t* out) = 0;
    virtual TRStatus getFreeBufferCount(uint32_t* out) = 0;
    virtual TRStatus queueSilence(uint32_t unitsPerSecond, uint32_t count) = 0;
    virtual TRStatus beginMark(int64_t* out) = 0;
    virtual TRStatus endMark(int64_t mark) = 0;
    virtual TRStatus waitForMark(int64_t mark) = 0;
    // Marks in order; timeoutMicroseconds 0 waits without a limit of its own.
    virtual TRStatus waitForMarks(std::vector<int64_t>* marks, uint64_t timeoutMicroseconds) = 0;
    virtual TRStatus recycleProcessedBuffers(uint32_t* out) = 0;
    virtual TRStatus cancelWaits(bool cancel) = 0;
    virtual uint32_t getSupportedLayouts() = 0;
    // The player controller's calls beyond the output's sixteen: stop and
    // flush; buffers played since the last ask (the audio clock it paces
    // playback by); pause and resume, which keep what is queued in place.
    virtual TRStatus stop() = 0;
    virtual TRStatus getPlayedBlockCount(uint32_t* out) = 0;
    virtual TRStatus setPaused(bool paused) = 0;
};

class TRMediaPlayerAudiblizerOpenAL : public TRMediaPlayerAudiblizer {
public:
    TRMediaPlayerAudiblizerOpenAL() = default;
    ~TRMediaPlayerAudiblizerOpenAL() override;
    TRMediaPlayerAudiblizerOpenAL(const TRMediaPlayerAudiblizerOpenAL&) = delete;
    TRMediaPlayerAudiblizerOpenAL& operator=(const TRMediaPlayerAudiblizerOpenAL&) = delete;

    TRStatus setGain(double gain) override;
    TRStatus getGain(double* out) override;
    TRStatus reset() override;
    TRStatus queueChunkSet(TRMediaPlayerAudioChunkSet* set, bool flush) override;
    TRStatus queueChunkSets(const std::vector<TRMediaPlayerAudioChunkSet*>* sets, bool flush) override;
    TRStatus getQueuedBufferCount(uint32_t* out) override;
    TRStatus getFreeBufferCount(uint32_t* out) override;
    TRStatus queueSilence(uint32_t unitsPerSecond, uint32_t count) override;
    TRStatus beginMark(int64_t* out) override;
    TRStatus endMark(int64_t mark) override;
    TRStatus waitForMark(int64_t mark) override;
    TRStatus waitForMarks(std::vector<int64_t>* marks, uint64_t timeoutMicroseconds) override;
    TRStatus recycleProcessedBuffers(uint32_t* out) override;
    TRStatus cancelWaits(bool cancel) override;
    uint32_t getSupportedLayouts() override;
    TRStatus stop() override;
    TRStatus getPlayedBlockCount(uint32_t* out) override;
    TRStatus setPaused(bool paused) override;

    bool isValid() const { return valid; }
    // The OpenAL source's name (0 while there is none).
    uint32_t sourceName() const { return source; }
    // Test seam: the OpenAL buffer fill numbered so (from 0, counted within
    // one queue call) fails as an OpenAL error would; -1 never.
    int32_t failBufferFillAt = -1;

    friend TRMediaPlayerAudiblizerOpenAL* createAudiblizerOpenAL(uint32_t bufferCount, uint32_t layouts);

private:
    TRStatus createSource();
    // Takes a buffer for a queue call: without an open mark a free one (5
    // when none), with one a recycled or new one.
    TRStatus takeBuffer(uint32_t* buffer);
    void recordQueued(uint32_t buffer);
    void giveBack(const std::vector<uint32_t>& buffers);
    bool fillBuffer(uint32_t buffer, int32_t format, const void* data, int32_t bytes, int32_t rate, int32_t piece);
    // Unqueues what the source has played; toWaits moves marked buffers to
    // the processed set (the waits), else straight to the recycled queue.
    TRStatus unqueueProcessed(bool toWaits, uint32_t* count);
    bool isPlaying();
    TRStatus completeMarkIfPlayed(int64_t mark, bool* done);

    int32_t outputLayout = 0;
    void* device = nullptr;   // ALCdevice
    void* context = nullptr;  // ALCcontext
    uint32_t source = 0;
    bool sourceCreated = false;
    uint32_t bufferCount = 0;
    std::vector<uint32_t> bufferNames;
    double gain = 1.0;
    std::set<uint32_t> freeBuffers;
    std::vector<uint8_t> silence;
    int32_t silenceFormat = 0;
    bool valid = false;
    std::atomic<bool> waitAllowed{true};
    std::atomic<int64_t> currentMark{-1};
    uint64_t markCounter = 0;
    gcore::Mutex lock;
    std::map<int64_t, std::set<uint32_t>> markBuffers;
    std::set<uint32_t> currentMarkBuffers;
    std::set<uint32_t> markedBuffers;
    std::set<uint32_t> processedMarkedBuffers;
    std::deque<uint32_t> recycledBuffers;
    uint32_t playedSinceAsked = 0;
};

// Opens the default device with bufferCount buffers; the stereo layout (4)
// is the one output. Null on any failure (bufferCount 0, no device, layouts
// without stereo where the device offers one of them).
TRMediaPlayerAudiblizerOpenAL* createAudiblizerOpenAL(uint32_t bufferCount, uint32_t layouts);
