#pragma once
// The intermediate-codec video encoder: one or two encoding threads, each with
// its own codec encoder and metadata set, take frames handed to Encode and
// give each compressed sample (with its frame number in "UFRM" and the
// export's GUID) back to the owning writer. A semaphore counts idle threads,
// so Encode blocks while every thread is busy.
#include <atomic>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include "engine/export/encoder.h"
#include "engine/render/image/guid.h"
#include "engine/render/stage/media_player_thread.h"
#include "sdk-core/gcore/sync.h"

class TRMediaPlayerEncoderTRHD : public TRMediaPlayerEncoder {
public:
    using CoreCountQuery = int32_t (*)(uint32_t* count);

    TRMediaPlayerEncoderTRHD(uint32_t quality, TRMediaPlayerExporterEncoderFileWriterDirectComponents* owner);
    ~TRMediaPlayerEncoderTRHD() override;

    // 4 when already prepared; 5 (6 out of memory) when a thread cannot start.
    TRStatus Prepare(uint32_t width, uint32_t height, int32_t renderRequirements) override;
    TRStatus GetPixelFormat(int32_t* out) override;
    TRStatus GetBitDepth(int32_t* out) override;
    // 5 when no thread is there to take it.
    TRStatus Encode(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerSampleBufferAsyncPipeline* buffer) override;
    TRStatus Stop() override;
    uint32_t GetCodecType() override { return trFourCC("TRHD"); }
    uint32_t GetVendor() override { return trFourCC("trsn"); }
    uint16_t GetSampleDescriptionVersion() override { return 1; }
    std::string GetCompressorName() override { return "Tessarin HD"; }
    bool IsValid() override { return m_valid; }

    // Where Prepare learns the core count (tests inject one).
    void setCoreCountQuery(CoreCountQuery query) { m_coreCount = query; }
    uint32_t threadCount();
    // The settings folder the colour-processing override is read from (empty:
    // the user's own).
    void setOverrideSettingsFolder(const std::string& folder) { m_overrideFolder = folder; }

    struct ThreadRecord;

private:
    static uint32_t threadMain(void* record);
    TRStatus encodeOne(ThreadRecord* record, void* codec, void* metadata);
    // Clears the run flags, wakes and joins every thread and frees the records.
    void endThreads();

    uint32_t m_pixelFormat;
    uint32_t m_encodedFormat = 0;
    uint32_t m_flags = 0;
    uint32_t m_quality;
    std::vector<std::unique_ptr<ThreadRecord>> m_records;  // guarded by m_setLock
    std::set<ThreadRecord*> m_idle;                         // guarded by m_setLock
    std::set<ThreadRecord*> m_busy;                         // guarded by m_setLock
    gcore::Mutex m_setLock;
    gcore::Mutex m_stopLock;
    gcore::Semaphore m_free{0};
    std::atomic<uint32_t> m_threadCount{0};
    CoreCountQuery m_coreCount;
    std::string m_overrideFolder;
    // Also the ready flags of the two locks and the semaphore: the constructor
    // sets it only when all three were made, each gcore object records that
    // itself, and nothing reads them apart.
    bool m_valid = false;
};
