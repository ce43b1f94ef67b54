#pragma once
// How a clip is retimed: speed nodes over the normalised source position
// 0..1, played forwards (first node at 0) or in reverse (first node at 1),
// and a multiplier that scales every node. The ramp integrates its speeds
// into a table of output segments for a time context and maps between output
// time and source position in both directions; it also edits the template
// window of a story slot.
//
// Thread-safe: every public operation holds the ramp's re-entrant lock for
// its whole duration, integration included; callers may hold lock() across
// several calls. An assignment copies the source under the source's lock and
// then installs it under the target's, so no two ramp locks are ever held
// together.
//
// Status codes: 0 ok; 1 unusable ramp or stored child missing; 2 bad argument
// or time context, wrong class name; 3 no window; 4 stored child of the wrong
// type, or positions not monotonic where needed; 5 failure (no nodes, a time
// or position outside the ramp, malformed stored data); 21 mode not
// supported; 38 amount limited; 39 multiplier differs from the speed asked
// for; 40 copied window does not fit; 44 output time past the last unit.
#include <cstdint>
#include <vector>

#include "engine/entries/serialized_object.h"
#include "sdk-core/gcore/thread.h"

// Source time base, output time base (one unit lasts rate / scale seconds)
// and the source's length in source units. All must be non-zero.
struct TRTimeContext {
    uint32_t sourceRate = 0;
    uint32_t sourceScale = 0;
    uint32_t outputRate = 0;
    uint32_t outputScale = 0;
    double sourceLength = 0;
};

class TRMediaPlayerNormalizedBidirectionalSpeedRamp : public TRMediaPlayerSerializable {
public:
    static const char* getClassName() { return "TRMediaPlayerNormalizedBidirectionalSpeedRamp"; }

    // One node (0.0, 1.0), multiplier 1, no window, version 2.
    TRMediaPlayerNormalizedBidirectionalSpeedRamp();
    // A default ramp assigned from the other.
    TRMediaPlayerNormalizedBidirectionalSpeedRamp(const TRMediaPlayerNormalizedBidirectionalSpeedRamp& other);
    // Copies nodes, multiplier, window and version; nothing happens when
    // either ramp is unusable.
    TRMediaPlayerNormalizedBidirectionalSpeedRamp& operator=(
        const TRMediaPlayerNormalizedBidirectionalSpeedRamp& other);
    ~TRMediaPlayerNormalizedBidirectionalSpeedRamp() override;

    void lock() const { m_lock.lock(); }
    void unlock() const { m_lock.unlock(); }
    bool isUsable() const;

    // The same copy without the version, as a backup; 2 for an unusable source.
    TRStatus copyFrom(const TRMediaPlayerNormalizedBidirectionalSpeedRamp& other);

    // Node editing; every edit discards the segment table.
    TRStatus insertNodeAfter(uint32_t index);
    // Node 0 must lie exactly at 0.0 or 1.0, every other node in 0..1 and
    // apart from its neighbours (5 when equal to one).
    TRStatus setNodePosition(uint32_t index, double position);
    // Speed above 0 and finite.
    TRStatus setNodeSpeed(uint32_t index, double speed);
    TRStatus setNode(uint32_t index, double position, double speed);
    // The stored speed (without the multiplier).
    TRStatus getNode(uint32_t index, double* position, double* speed) const;
    TRStatus removeNode(uint32_t index);
    TRStatus getNodeCount(uint32_t* count) const;
    TRStatus reverse();
    TRStatus clear();
    TRStatus resetToForward();
    TRStatus resetKeepingDirection();
    TRStatus setSpeedMultiplier(double factor);
    TRStatus getSpeedMultiplier(double* factor) const;
    TRStatus invalidate();
    int32_t getVersion() const;

    bool hasVaryingSpeed() const;
    bool hasConstantSpeed() const;
    bool isMonotonic() const;
    bool isPlainForward() const;

    // Integration and mapping. Ranges are output fractions 0 <= start <= end <= 1.
    TRStatus prepare(const TRTimeContext& context);
    // Output units the range covers, at least 1.
    TRStatus map(const TRTimeContext& context, double start, double end, uint32_t* frames);
    // (end - start) x total output length, at least 1.
    TRStatus getRangeDuration(const TRTimeContext& context, double start, double end, double* duration);
    // Source position (source units) that plays offset output units after start.
    TRStatus mapOutputToSourcePosition(const TRTimeContext& context, double start, double end, double offset,
                                       double* position);
    TRStatus mapOutputToSourceFrame(const TRTimeContext& context, double start, double end, double offset,
                                    uint32_t* frame);
    TRStatus mapOutputFractionToSourceFrame(const TRTimeContext& context, double fraction, uint32_t* frame);
    TRStatus mapOutputFractionToSourceFraction(const TRTimeContext& context, double fraction, double* out);
    TRStatus mapSourceFractionToOutputFraction(const TRTimeContext& context, double fraction, double* out);
    TRStatus mapSourceFrameToOutputFraction(const TRTimeContext& context, uint32_t frame, double* out);
    TRStatus getSpeedAtSourcePosition(const TRTimeContext& context, double position, double* speed);
    TRStatus getSpeedAtOutputPosition(const TRTimeContext& context, double fraction, double* speed);
    TRStatus addNodeAtSourcePosition(const TRTimeContext& context, double position, double speed);
    TRStatus addNodeAtOutputPosition(const TRTimeContext& context, double fraction, double speed);
    TRStatus removeNodeAtSourcePosition(const TRTimeContext& context, double position);
    TRStatus removeNodeAtOutputPosition(const TRTimeContext& context, double fraction);
    TRStatus getAdjacentNodePosition(const TRTimeContext& context, double position, int32_t direction, double* out);
    TRStatus getAdjacentNodeOutputPosition(const TRTimeContext& context, double fraction, int32_t direction,
                                           double* out);
    bool isNodeAtSourcePosition(const TRTimeContext& context, double position);
    bool isNodeAtOutputPosition(const TRTimeContext& context, double fraction);
    // The range unchanged when the speed is constant, 4 otherwise.
    TRStatus getConstantSpeedRange(const TRTimeContext& context, double start, double end, double* startOut,
                                   double* endOut);

    // Template window and range edits. Modes: 0 applies, 1 and 2 give 21,
    // any other value only reports the window's range.
    TRStatus getNodeRangeExtent(uint32_t first, uint32_t last, double* lowest, double* highest) const;
    TRStatus makeWindowNodes(const TRTimeContext& context, double start, double end, bool create, int32_t* low,
                             int32_t* high);
    TRStatus closeWindow(const TRTimeContext& context, int32_t low, int32_t high, int32_t* lowOut, int32_t* highOut);
    // A failed rebuild leaves the ramp as it was.
    TRStatus shiftWindow(const TRTimeContext& context, double start, double end, double shift, int32_t mode,
                         double* startOut, double* endOut);
    TRStatus scaleWindow(const TRTimeContext& context, double start, double end, double factor, int32_t mode,
                         double* startOut, double* endOut);
    TRStatus setWindowSpeed(const TRTimeContext& context, double start, double end, double speed, int32_t mode,
                            double* startOut, double* endOut);
    // Rebuilds this ramp so that it carries the template ramp's window at the
    // target start; this ramp changes only when everything succeeded.
    TRStatus copyWindowFrom(const TRMediaPlayerNormalizedBidirectionalSpeedRamp& templateRamp, uint32_t targetRate,
                            uint32_t targetScale, double targetLength, double targetStart, double targetEnd,
                            uint32_t templateRate, uint32_t templateScale, double templateLength,
                            double templateStart, double templateEnd, uint32_t outputRate, uint32_t outputScale,
                            double* startOut, double* endOut);
    TRStatus getWindow(int32_t* low, int32_t* high) const;

    // "TRMediaPlayerNormalizedBidirectionalSpeedRamp" with the ramp's own
    // version, nodes under "RampVector", "SpeedMultiplier" and the window.
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Stored data in error (missing keys, wrong types, speeds not above 0,
    // positions outside 0..1, versions above 2) leaves the ramp unusable.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    struct Node {
        double position;
        double speed;
    };
    struct Segment {
        double startTime;
        double duration;
        double startPosition;
        double startSpeed;
        double acceleration;
        int32_t direction;  // +1, -1 or 0 (two nodes at one position)
    };

private:
    // Everything below runs with m_lock held.
    TRStatus checkTime(const TRTimeContext& context) const;
    TRStatus beginTimeOperation(const TRTimeContext& context, bool needTotal = true);
    TRStatus prepareUnlocked(const TRTimeContext& context);
    void invalidateUnlocked();
    bool varyingUnlocked() const;
    bool monotonicUnlocked() const;
    bool forwardUnlocked() const;
    int32_t findSegment(double t) const;
    double segmentSourcePosition(const Segment& s, double t, bool exactStart) const;
    double rangeDurationUnlocked(double start, double end, bool raise) const;
    TRStatus insertNodeAfterUnlocked(uint32_t index);
    TRStatus setNodePositionUnlocked(uint32_t index, double position);
    TRStatus setNodeSpeedUnlocked(uint32_t index, double speed);
    TRStatus setNodeUnlocked(uint32_t index, double position, double speed);
    void resetUnlocked(double position);
    TRStatus mapOutputToSourcePositionUnlocked(const TRTimeContext& context, double start, double offset,
                                               double* position);
    TRStatus outputFractionToSourceUnits(const TRTimeContext& context, double fraction, bool forFraction,
                                         double* units);
    TRStatus sourceFractionToOutputFractionUnlocked(double fraction, double* out) const;
    double timeIntoSegment(const Segment& segment, double position, double end) const;
    int32_t walkToSourcePosition(double position) const;
    TRStatus nodeExtentUnlocked(uint32_t first, uint32_t last, double* lowest, double* highest) const;
    TRStatus makeWindowNodesUnlocked(const TRTimeContext& context, double start, double end, bool create,
                                     int32_t* low, int32_t* high);
    TRStatus closeWindowUnlocked(const TRTimeContext& context, int32_t low, int32_t high, int32_t* lowOut,
                                 int32_t* highOut);
    TRStatus findWindow(const TRTimeContext& context, double start, double end, int32_t* low, int32_t* high);
    TRStatus rebuildWindow(const TRTimeContext& context, int32_t low, int32_t high, double pivot, double factor,
                           double shift, double multiplier, int32_t* newLow, int32_t* newHigh);
    TRStatus windowFractions(int32_t low, int32_t high, double* start, double* end) const;
    // How a window edit moves the window's nodes: x -> pivot + (x - pivot) x
    // factor + shift under the multiplier; a positive duration is the output
    // duration the window keeps.
    struct WindowEdit {
        double pivot, factor, shift, multiplier, duration;
    };
    TRStatus locateWindow(const TRTimeContext& context, double start, double end, int32_t* low, int32_t* high,
                          double* lowest, double* highest);
    TRStatus finishWindowEdit(const TRTimeContext& context, int32_t mode, const WindowEdit& edit, int32_t low,
                              int32_t high, double* startOut, double* endOut);
    TRStatus readStored(const TRMediaPlayerSerializedObject* node);
    void copyStateFrom(const TRMediaPlayerNormalizedBidirectionalSpeedRamp& other, bool withVersion);

    mutable gcore::Mutex m_lock;
    std::vector<Node> m_nodes;
    double m_speedMultiplier = 1.0;
    // Segments in node order; their start times strictly increase, so the
    // table is searched by output time.
    std::vector<Segment> m_segments;
    double m_totalOutputLength = 0;
    TRTimeContext m_cachedContext;
    bool m_hasCachedContext = false;
    double m_r = 0;  // output units per source unit of the cached context
    double m_l = 0;  // source units per output unit
    int32_t m_lowWindowNode = -1;
    int32_t m_highWindowNode = -1;
    int32_t m_version = 2;
    bool m_usable = true;
};
