#pragma once
// The file writer interface of an export: every output of a rendered export
// (a movie, stills, an analysis) is a class derived from
// TRMediaPlayerExporterEncoderFileWriter. The export driver attaches it,
// gives it the play list's format, starts it, hands it one rendered frame at
// a time and ends it with exactly one of Stop, Cancel or Abort.
//
// The shared state (TRMediaPlayerExporterEncoderFileWriterMainThreadData)
// holds the format, the output names and three listener sets. Its main lock
// guards the format fields, the file name, the cadence nodes and the started
// flag; each listener set has a lock of its own, taken alone, so a listener
// never runs under the main lock. A writer is configured on one thread and
// fed on the driver's thread.
//
// Codes: 0 success; 1 writer or shared state not valid; 2 bad argument (null
// out pointer, 0 where a count is needed, an aspect ratio not above 0); 14
// the output started, so the format can no longer change.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/image/engine_status.h"
#include "engine/render/renderinfo/listeners.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerExporter;
class TRMediaPlayerImageSetAsyncPipeline;
class TRMediaPlayerAudioChunk;

constexpr TRStatus kTRWriterStarted = TRStatus(14);

// One output of a discontiguous cadence export: a file and the frame that
// goes into it.
struct TRMediaPlayerExporterCadenceNode {
    static constexpr int32_t kNotSet = 0;
    static constexpr int32_t kFrameIndex = 1;
    static constexpr int32_t kNormalizedLocation = 2;

    std::string filePath;
    uint32_t frameIndex = 0;
    // 0 the first frame, 1.0 the last.
    double normalizedLocation = 0.0;
    int32_t kind = kNotSet;
};

// Listeners behind one lock. The set does not own its listeners unless its
// owner calls deleteAll (the driver keeps its copies in such sets and hands
// the pointers to the writer, whose sets only borrow them).
template <class Listener>
class TRMediaPlayerExporterListenerSet {
public:
    TRMediaPlayerExporterListenerSet() = default;
    TRMediaPlayerExporterListenerSet(const TRMediaPlayerExporterListenerSet&) = delete;
    TRMediaPlayerExporterListenerSet& operator=(const TRMediaPlayerExporterListenerSet&) = delete;

    bool isValid() const { return m_lock.native() != nullptr; }
    void add(Listener* listener) {
        gcore::AutoLock hold(m_lock);
        m_items.push_back(listener);
    }
    // Takes the other set's members (none empties this set). The other set's
    // lock is released before this one is taken.
    void assign(const TRMediaPlayerExporterListenerSet* other) {
        std::vector<Listener*> copy;
        if (other) copy = other->snapshot();
        gcore::AutoLock hold(m_lock);
        m_items.swap(copy);
    }
    void clear() {
        gcore::AutoLock hold(m_lock);
        m_items.clear();
    }
    // Destroys the members (for the set that owns them).
    void deleteAll() {
        gcore::AutoLock hold(m_lock);
        for (Listener* l : m_items) delete l;
        m_items.clear();
    }
    std::vector<Listener*> snapshot() const {
        gcore::AutoLock hold(m_lock);
        return m_items;
    }
    size_t size() const {
        gcore::AutoLock hold(m_lock);
        return m_items.size();
    }
    // Runs f on every member under the set's lock.
    template <class F>
    void forEach(F f) {
        gcore::AutoLock hold(m_lock);
        for (Listener* l : m_items) f(l);
    }

private:
    mutable gcore::Mutex m_lock;
    std::vector<Listener*> m_items;
};

using TRMediaPlayerExporterProgressListeners = TRMediaPlayerExporterListenerSet<GlobalCallerCallType_double_Procedure>;
using TRMediaPlayerExporterFrameListeners = TRMediaPlayerExporterListenerSet<GlobalCallerCallType_uint32_t_Procedure>;
using TRMediaPlayerExporterStartListeners = TRMediaPlayerExporterListenerSet<GlobalCallerCallTypeBase>;

class TRMediaPlayerExporterEncoderFileWriterMainThreadData {
public:
    static constexpr int32_t kOutputNone = 0;
    static constexpr int32_t kOutputFile = 1;
    static constexpr int32_t kOutputCadence = 2;

    TRMediaPlayerExporterEncoderFileWriterMainThreadData();
    virtual ~TRMediaPlayerExporterEncoderFileWriterMainThreadData() = default;
    TRMediaPlayerExporterEncoderFileWriterMainThreadData(const TRMediaPlayerExporterEncoderFileWriterMainThreadData&) =
        delete;
    TRMediaPlayerExporterEncoderFileWriterMainThreadData& operator=(
        const TRMediaPlayerExporterEncoderFileWriterMainThreadData&) = delete;

    virtual bool IsValid() const { return valid; }

    // Called by writers while they produce output: every listener of the set
    // gets the value, then is invoked, under the set's lock. 1 when not valid.
    TRStatus NotifyProgress(double progress);
    TRStatus NotifyFrame(uint32_t frame);
    TRStatus NotifyStart();

    // Guarded by mainLock.
    TRMediaPlayerExporter* owningExporter = nullptr;
    std::string fileName;
    std::vector<TRMediaPlayerExporterCadenceNode> cadenceNodes;
    int32_t renderScale = 1;
    int32_t renderRequirements = 8;
    int32_t width = 1920;
    int32_t height = 1080;
    int32_t frameDuration = 1001;
    int32_t timeScale = 30000;
    int32_t audioSampleRate = 48000;
    int32_t renderRequirementsAudible = 4;
    double pictureAspectRatio = 1.0;
    bool swapEyes = false;
    bool hasAudio = true;
    int32_t firstFrame = 0;
    int32_t frameTotal = 1;
    int32_t outputMode = kOutputNone;
    bool started = false;

    TRMediaPlayerExporterProgressListeners progressListeners;
    TRMediaPlayerExporterFrameListeners frameListeners;
    TRMediaPlayerExporterStartListeners startListeners;
    gcore::Mutex mainLock;

private:
    bool valid = false;
};

class TRMediaPlayerExporterEncoderFileWriter {
public:
    static constexpr int32_t kDriveByDriver = 1;
    static constexpr int32_t kDriveByWriter = 2;

    TRMediaPlayerExporterEncoderFileWriter() = default;
    virtual ~TRMediaPlayerExporterEncoderFileWriter() = default;
    TRMediaPlayerExporterEncoderFileWriter(const TRMediaPlayerExporterEncoderFileWriter&) = delete;
    TRMediaPlayerExporterEncoderFileWriter& operator=(const TRMediaPlayerExporterEncoderFileWriter&) = delete;

    // The driver that feeds this writer.
    virtual TRStatus SetExporter(TRMediaPlayerExporter* exporter) = 0;
    // Every frame of the range was handed over: finish the output.
    virtual TRStatus Stop() = 0;
    // The export ends early without an error.
    virtual TRStatus Cancel() = 0;
    // The export ends with an error.
    virtual TRStatus Abort(TRStatus code) = 0;
    // Consumes one rendered frame and its audio block (or none); reserved is
    // always 0. On success the writer takes both: the set's images go back to
    // the driver's image pool and the set (made with new) is deleted, the
    // chunk goes back to the driver's chunk pool. On failure both stay with
    // the caller.
    virtual TRStatus EncodeAndWrite(TRMediaPlayerImageSetAsyncPipeline* set, TRMediaPlayerAudioChunk* chunk,
                                    int32_t reserved) = 0;

    virtual TRStatus GetRenderScale(int32_t* out);
    virtual TRStatus SetRenderRequirements(int32_t bits);
    virtual TRStatus GetRenderRequirements(int32_t* out);
    // 2 for 0.
    virtual TRStatus SetRenderRequirementsAudible(int32_t bits);
    virtual TRStatus GetRenderRequirementsAudible(int32_t* out);
    virtual TRStatus GetSwapEyes(bool* out);
    virtual TRStatus SetFirstFrame(int32_t frame);
    // 2 for 0.
    virtual TRStatus SetFrameTotal(int32_t count);
    virtual TRStatus GetVideoPixelFormat(int32_t* out) = 0;
    virtual TRStatus GetVideoBitDepth(int32_t* out) = 0;
    virtual TRStatus GetAudioBitsPerSample(int32_t* out) = 0;
    virtual TRStatus GetAudioTrackCount(int32_t* out) = 0;
    virtual TRStatus GetAudioChannelCount(int32_t* out) = 0;
    virtual TRStatus GetAudioByteOrder(int32_t* out) = 0;
    // 1: the driver's thread renders and hands over every frame; 2: the
    // writer would produce the output itself (no writer does, and the driver
    // refuses it).
    virtual int32_t GetDriveMode() { return kDriveByDriver; }
    // The output mode; 1 when the writer is not valid.
    virtual int32_t GetOutputMode();
    virtual bool SupportsAudio() = 0;
    // True when EncodeAndWrite also takes 8-bit planar 4:2:0 frames (engine
    // format 11, BT.709 limited range) of the frame size: the driver then
    // lets a frame that is a clip's own picture skip the conversion to BGRA.
    // Asked for export speed (issue 103). The encoder then gets the clip's
    // own planes instead of their round trip through BGRA, so the picture
    // differs only by that round trip's rounding, nearer to the source.
    virtual bool TakesPlanarFrames() { return false; }
    virtual bool IsAttachedTo(const TRMediaPlayerExporter* exporter) { return false; }
    virtual bool IsValid() { return m_valid; }
    // Opens the output.
    virtual TRStatus Start() = 0;

    // One output file: empties the cadence nodes; output mode 1.
    TRStatus SetFileName(const std::string& name);
    // Cadence outputs: empties the file name; output mode 2. Meant for the
    // configuration phase and the driver's end of a cadence export: ignores
    // the started flag.
    TRStatus SetDiscontiguousCadenceExportNodes(const std::vector<TRMediaPlayerExporterCadenceNode>& nodes);
    TRStatus GetDiscontiguousCadenceExportNodes(std::vector<TRMediaPlayerExporterCadenceNode>* out);
    TRStatus GetFileName(std::string* out);
    // 2 when either is 0.
    TRStatus SetFrameSize(int32_t width, int32_t height);
    TRStatus SetFrameRate(int32_t frameDuration, int32_t timeScale);
    TRStatus SetAudioSampleRate(int32_t rate);
    // 2 when not above 0.
    TRStatus SetPictureAspectRatio(double ratio);
    TRStatus SetHasAudio(bool hasAudio);
    // Each set takes the given set's members (none empties it).
    TRStatus SetProgressListeners(const TRMediaPlayerExporterProgressListeners* set);
    TRStatus SetFrameListeners(const TRMediaPlayerExporterFrameListeners* set);
    TRStatus SetStartListeners(const TRMediaPlayerExporterStartListeners* set);
    TRStatus ClearListeners();

    // The shared state, or null (for the driver and tests).
    TRMediaPlayerExporterEncoderFileWriterMainThreadData* sharedState() { return m_shared.get(); }

protected:
    // 1 when the writer or its shared state is not valid, else 0.
    TRStatus checkUsable();
    // Stores under the main lock unless the output started (14).
    template <class Store>
    TRStatus setUnlessStarted(Store store);
    void setStarted(bool started);

    std::unique_ptr<TRMediaPlayerExporterEncoderFileWriterMainThreadData> m_shared;
    bool m_valid = true;
};
