#pragma once
// Transitions: how an entry hands over to the next entry of its track over a
// region of time. For every normalised position in the region (0 at its
// start, 1 at its end) a transition says how strongly the earlier (front) and
// the later (back) entry take part. Visual entries carry the dissolve; audible
// entries a dissolve (crossfade), a J/L split (the sound changes over at one
// point) or an overlap (both at full level).
//
// A transition has no lock and is not thread-safe: it is read and replaced
// only under the lock of the entry that owns it. While it is not valid (after
// a failed read) the setters, convertLegacyTiming, assign, evaluate and the
// J/L split's own operations answer 1 and change nothing.
//
// Status codes: 0 success; 1 not valid; 2 a missing pointer, a value out of
// range, a parameter index other than 0, a node of another class; 4 not
// supported by this kind; 5 the object is not of the class a node names; 6 out
// of memory.
#include <cstdint>
#include <memory>

#include "engine/entries/serialized_object.h"

class TRMediaPlayerPlayListEntryTransition : public TRMediaPlayerSerializable {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryTransition"; }
    enum Type : int32_t { kDissolve = 1, kJLSplit = 2, kOverlap = 3 };

    ~TRMediaPlayerPlayListEntryTransition() override = 0;

    // "TRMediaPlayerPlayListEntryTransition" version 2 with "DurationSeconds".
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Versions 0 (older timing form), 1 and 2; 2 for a missing node or
    // another tag, otherwise 0 with the outcome in the valid flag.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    // Placeholders that no kind implements: 4, or 1 when not valid.
    virtual TRStatus reservedOperation1();
    virtual TRStatus reservedOperation2();
    // The J/L split's split point (index 0); 4 for every other kind.
    virtual TRStatus setParameter(uint32_t index, double value);
    virtual TRStatus getParameter(uint32_t index, double* value) const;
    virtual TRStatus setSplitFromEntryLengths(uint32_t frontLength, uint32_t backLength);
    // Turns the older timing form into a duration: the region is taken as
    // symmetric about the cut, 2 x (1 - start) x frontEntrySeconds.
    virtual TRStatus convertLegacyTiming(double frontEntrySeconds);
    // 1 for both dissolves, 2 J/L split, 3 overlap; answers when not valid too.
    virtual int32_t getTransitionType() const = 0;
    // Copies the timing (both older-form fields and the duration) from any kind.
    virtual TRStatus assign(const TRMediaPlayerPlayListEntryTransition* other);

    // 2 for seconds not above 0.
    TRStatus setDurationSeconds(double seconds);
    // Answers when not valid too.
    TRStatus getDurationSeconds(double* seconds) const;
    // Whether the transition still carries the older timing form (its start
    // lies in 0..1); only such a transition has a duration to convert.
    bool hasLegacyTiming() const;
    double getFrontEntryNormalizedTransitionStart() const { return frontEntryNormalizedTransitionStart; }
    double getBackEntryNormalizedTransitionEnd() const { return backEntryNormalizedTransitionEnd; }
    bool isValid() const { return valid; }

protected:
    TRMediaPlayerPlayListEntryTransition() = default;
    TRMediaPlayerPlayListEntryTransition(const TRMediaPlayerPlayListEntryTransition&) = default;
    TRMediaPlayerPlayListEntryTransition& operator=(const TRMediaPlayerPlayListEntryTransition&) = default;

    void setValid(bool flag) { valid = flag; }
    using BaseReader = TRStatus (*)(TRMediaPlayerPlayListEntryTransition*, TRMediaPlayerSerializedObject*);
    // A concrete kind's node: its base part under "BaseClass" (read through
    // readBase, its family's deserializeBaseClass) and, for the J/L split,
    // the split point under "NormalizedSplitPoint".
    TRStatus writeKindNode(TRMediaPlayerSerializedObject* node, const char* className, const double* splitPoint);
    TRStatus readKindNode(TRMediaPlayerSerializedObject* node, const char* className, BaseReader readBase,
                          double* splitPoint);

private:
    void readStored(const TRMediaPlayerSerializedObject* node);

    double frontEntryNormalizedTransitionStart = 1.0;
    double backEntryNormalizedTransitionEnd = 0.0;
    double durationSeconds = 0.0;
    bool valid = true;
};

// Visual transitions: the dissolve is the one kind.
class TRMediaPlayerPlayListEntryTransitionVisual : public TRMediaPlayerPlayListEntryTransition {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryTransitionVisual"; }

    // At position 0..1 of the region: the factors of the front and back
    // entries' opacity and a flag. The two reserved outputs are for other
    // kinds and may be null. 2 for a missing front, back or flag output or a
    // position outside 0..1.
    virtual TRStatus evaluate(double position, double* frontOpacity, double* backOpacity, double* reserved1,
                              double* reserved2, bool* flag) const = 0;

    // A private copy (valid flag included); null for null, another kind or
    // no memory.
    static std::unique_ptr<TRMediaPlayerPlayListEntryTransitionVisual> clone(
        const TRMediaPlayerPlayListEntryTransition* transition);
    // A dissolve read from a node tagged as one, or null (another tag, a
    // failing status). A dissolve that read badly comes back not valid.
    static std::unique_ptr<TRMediaPlayerPlayListEntryTransitionVisual> createFromSerialized(
        TRMediaPlayerSerializedObject* node);
    // Reads a "BaseClass" node by its tag into the transition: 2 for null or
    // a tag of no visual class, 5 for a kind's tag the transition is not.
    static TRStatus deserializeBaseClass(TRMediaPlayerPlayListEntryTransition* transition,
                                         TRMediaPlayerSerializedObject* node);
};

class TRMediaPlayerPlayListEntryTransitionVisualDissolve : public TRMediaPlayerPlayListEntryTransitionVisual {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryTransitionVisualDissolve"; }
    TRMediaPlayerPlayListEntryTransitionVisualDissolve() = default;
    TRMediaPlayerPlayListEntryTransitionVisualDissolve(const TRMediaPlayerPlayListEntryTransitionVisualDissolve&) =
        default;
    ~TRMediaPlayerPlayListEntryTransitionVisualDissolve() override = default;

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getTransitionType() const override { return kDissolve; }
    // The dissolve's blend query, under the name the visual transitions
    // declare it by. The back entry fades in over a front entry that keeps
    // its opacity: front 1, back position, flag false.
    TRStatus evaluate(double position, double* frontOpacity, double* backOpacity, double* reserved1, double* reserved2,
                      bool* flag) const override;
};

// Audible transitions.
class TRMediaPlayerPlayListEntryTransitionAudible : public TRMediaPlayerPlayListEntryTransition {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryTransitionAudible"; }

    // The linear gains of the front and back entries at position 0..1 of the
    // region. 2 for a missing output or a position outside 0..1. The play list's
    // audio code calls this getGains; the transition's own evaluate holds.
    virtual TRStatus evaluate(double position, double* frontLevel, double* backLevel) const = 0;

    // A private copy of the same kind; null for null, an object whose class
    // is not the one its type names, or no memory.
    static std::unique_ptr<TRMediaPlayerPlayListEntryTransitionAudible> clone(
        const TRMediaPlayerPlayListEntryTransition* transition);
    static std::unique_ptr<TRMediaPlayerPlayListEntryTransitionAudible> createFromSerialized(
        TRMediaPlayerSerializedObject* node);
    static TRStatus deserializeBaseClass(TRMediaPlayerPlayListEntryTransition* transition,
                                         TRMediaPlayerSerializedObject* node);
};

// Linear crossfade: the gains always add up to 1.
class TRMediaPlayerPlayListEntryTransitionAudibleDissolve : public TRMediaPlayerPlayListEntryTransitionAudible {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryTransitionAudibleDissolve"; }
    TRMediaPlayerPlayListEntryTransitionAudibleDissolve() = default;
    TRMediaPlayerPlayListEntryTransitionAudibleDissolve(const TRMediaPlayerPlayListEntryTransitionAudibleDissolve&) =
        default;
    ~TRMediaPlayerPlayListEntryTransitionAudibleDissolve() override = default;
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getTransitionType() const override { return kDissolve; }
    TRStatus evaluate(double position, double* frontLevel, double* backLevel) const override;
};

// No fade: the front entry's sound up to and including the split point, the
// back entry's after it.
class TRMediaPlayerPlayListEntryTransitionAudibleJLSplit : public TRMediaPlayerPlayListEntryTransitionAudible {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryTransitionAudibleJLSplit"; }
    TRMediaPlayerPlayListEntryTransitionAudibleJLSplit() = default;
    TRMediaPlayerPlayListEntryTransitionAudibleJLSplit(const TRMediaPlayerPlayListEntryTransitionAudibleJLSplit&) =
        default;
    ~TRMediaPlayerPlayListEntryTransitionAudibleJLSplit() override = default;
    // Adds "NormalizedSplitPoint" beside "BaseClass".
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getTransitionType() const override { return kJLSplit; }
    TRStatus evaluate(double position, double* frontLevel, double* backLevel) const override;
    // Index 0 only; the split point lies in 0..1.
    TRStatus setParameter(uint32_t index, double value) override;
    TRStatus getParameter(uint32_t index, double* value) const override;
    // The split point where the two entries met in the older timing form:
    // front x (1 - start) over that plus back x end (0 when both are 0).
    TRStatus setSplitFromEntryLengths(uint32_t frontLength, uint32_t backLength) override;

private:
    double normalizedSplitPoint = 0.5;
};

// Both sounds at full level over the whole region.
class TRMediaPlayerPlayListEntryTransitionAudibleOverlap : public TRMediaPlayerPlayListEntryTransitionAudible {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryTransitionAudibleOverlap"; }
    TRMediaPlayerPlayListEntryTransitionAudibleOverlap() = default;
    TRMediaPlayerPlayListEntryTransitionAudibleOverlap(const TRMediaPlayerPlayListEntryTransitionAudibleOverlap&) =
        default;
    ~TRMediaPlayerPlayListEntryTransitionAudibleOverlap() override = default;
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getTransitionType() const override { return kOverlap; }
    TRStatus evaluate(double position, double* frontLevel, double* backLevel) const override;
};
