/*
 * Blends a front playlist entry into a back one, with one visual kind that answers opacities and
 * three audible kinds that answer a level per side. A stored kind is a node with the shared timing
 * nested under "BaseClass", so a read runs from createFromSerialized through deserialize and
 * readKindNode to deserializeBaseClass and readStored. The read methods answer kTROk once the
 * class name fits and leave the verdict on the content in the shared valid flag, so callers check
 * validity separately. Timing from the oldest layout has no duration until convertLegacyTiming is
 * given the front entry's length.
 */
#include "engine/entries/transition.h"

#include "new_object.h"
#include "node_writer.h"

namespace {

bool inTransitionRange(double x) { return x >= 0.0 && x <= 1.0; }

}  // namespace

using Transition = TRMediaPlayerPlayListEntryTransition;
using VisualTransition = TRMediaPlayerPlayListEntryTransitionVisual;
using VisualDissolve = TRMediaPlayerPlayListEntryTransitionVisualDissolve;
using AudibleTransition = TRMediaPlayerPlayListEntryTransitionAudible;
using AudibleDissolve = TRMediaPlayerPlayListEntryTransitionAudibleDissolve;
using JLSplit = TRMediaPlayerPlayListEntryTransitionAudibleJLSplit;
using Overlap = TRMediaPlayerPlayListEntryTransitionAudibleOverlap;

Transition::~TRMediaPlayerPlayListEntryTransition() = default;

// The base refuses these operations, but an invalid object answers kTRNotValid first, so a caller
// can tell a broken transition from an unsupported request.
TRStatus Transition::reservedOperation1() { return valid ? kTRNotAllowed : kTRNotValid; }
TRStatus Transition::reservedOperation2() { return valid ? kTRNotAllowed : kTRNotValid; }
// JLSplit has its own version of this setter, of the getter and of setSplitFromEntryLengths; the
// other kinds here define none.
TRStatus Transition::setParameter(uint32_t, double) { return valid ? kTRNotAllowed : kTRNotValid; }
TRStatus Transition::getParameter(uint32_t, double*) const { return valid ? kTRNotAllowed : kTRNotValid; }
TRStatus Transition::setSplitFromEntryLengths(uint32_t, uint32_t) { return valid ? kTRNotAllowed : kTRNotValid; }

TRStatus Transition::setDurationSeconds(double seconds) {
    if (!valid) return kTRNotValid;
    // Written as a negated comparison so that NaN is refused along with zero and negative values.
    if (!(seconds > 0)) return kTRBadArgument;
    durationSeconds = seconds;
    return kTROk;
}

// Unlike the setter this does not ask for validity. After a version 0 read it gives 0 until
// convertLegacyTiming has run.
TRStatus Transition::getDurationSeconds(double* seconds) const {
    if (!seconds) return kTRBadArgument;
    *seconds = durationSeconds;
    return kTROk;
}

// The start alone decides: a value from 0 to 1 means legacy timing is waiting for conversion, and
// -1.0 means there is none.
bool Transition::hasLegacyTiming() const { return inTransitionRange(frontEntryNormalizedTransitionStart); }

// The region is taken as twice what remains of the front entry after the start: a start of 0.75 in
// a 4 second entry gives 2 x 0.25 x 4 = 2 seconds. The stored end plays no part. Ask
// hasLegacyTiming first, because the start is used here without a range check.
TRStatus Transition::convertLegacyTiming(double frontEntrySeconds) {
    if (!valid) return kTRNotValid;
    if (!(frontEntrySeconds > 0)) return kTRBadArgument;
    durationSeconds = 2.0 * (1.0 - frontEntryNormalizedTransitionStart) * frontEntrySeconds;
    // Both marks are cleared so that hasLegacyTiming turns false and the duration is not worked
    // out a second time.
    frontEntryNormalizedTransitionStart = -1.0;
    backEntryNormalizedTransitionEnd = -1.0;
    return kTROk;
}

// Copies the timing values and nothing else. The validity of the other transition is neither
// consulted nor taken over, and a kind's own data, such as a split point, stays as it was.
TRStatus Transition::assign(const Transition* other) {
    if (!valid) return kTRNotValid;
    if (!other) return kTRBadArgument;
    frontEntryNormalizedTransitionStart = other->frontEntryNormalizedTransitionStart;
    backEntryNormalizedTransitionEnd = other->backEntryNormalizedTransitionEnd;
    durationSeconds = other->durationSeconds;
    return kTROk;
}

// Writes the newest layout readStored accepts, which holds the duration alone. Legacy timing has
// to be converted before this call if it is to survive in the stored form.
TRStatus Transition::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    writer.addDouble("DurationSeconds", durationSeconds);
    return writer.finish(node, Transition::getClassName(), 2);
}

// Version 0 stores a start and an end, versions 1 and 2 a duration. The result goes into valid,
// and nothing is returned.
void Transition::readStored(const TRMediaPlayerSerializedObject* node) {
    const uint32_t version = node->getVersion();
    // What the version says is set first, so that a node of the wrong layout
    // leaves the same values behind as one that lacks its keys.
    if (version == 0) {
        durationSeconds = 0.0;
    } else if (version <= 2) {
        frontEntryNormalizedTransitionStart = -1.0;
        backEntryNormalizedTransitionEnd = -1.0;
    }
    TRNodeChildren children;
    // A version above 2 is refused before the node is opened and leaves the timing fields
    // untouched. The second argument is true for versions 0 and 1, whose children are kept by
    // number; version 2 keeps them by name. That is why each lookup below passes both a name and a
    // number.
    if (version > 2 || children.open(node, version < 2) != kTROk) {
        valid = false;
        return;
    }
    if (version == 0) {
        const TRMediaPlayerSerializedObject* start = children.find("FrontEntryNormalizedTransitionStart", 1025);
        const TRMediaPlayerSerializedObject* end = children.find("BackEntryNormalizedTransitionEnd", 1026);
        // The start is kept even when the end is missing.
        const bool haveStart = start && start->getDouble(&frontEntryNormalizedTransitionStart) == kTROk;
        // Both values are required. With a start of 0.75 and no end, the object keeps 0.75 but
        // becomes invalid.
        valid = haveStart && end && end->getDouble(&backEntryNormalizedTransitionEnd) == kTROk;
        return;
    }
    const TRMediaPlayerSerializedObject* duration = children.find("DurationSeconds", 1027);
    // A stored duration of 0 is accepted here, although setDurationSeconds refuses it.
    valid = duration && duration->getDouble(&durationSeconds) == kTROk;
}

// kTROk means that the node had the right class name. Whether its content could be used is found
// in valid.
TRStatus Transition::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != Transition::getClassName()) return kTRBadArgument;
    readStored(node);
    return kTROk;
}

// Shared by the kinds' serialize methods. A null splitPoint means the kind has none, and the key
// is then left out.
TRStatus Transition::writeKindNode(TRMediaPlayerSerializedObject* node, const char* className,
                                   const double* splitPoint) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    // The qualified call keeps to the base's own method. A virtual call would return to the kind's
    // serialize and from there to this function, without end.
    writer.add("BaseClass", [this](TRMediaPlayerSerializedObject* c) { return Transition::serialize(c); });
    if (splitPoint) writer.addDouble("NormalizedSplitPoint", *splitPoint);
    return writer.finish(node, className, 1);
}

// The readBase argument lets the visual and audible families each accept their own class names for
// the nested part. Failures in the content end up in valid, while the answer stays kTROk.
TRStatus Transition::readKindNode(TRMediaPlayerSerializedObject* node, const char* className, BaseReader readBase,
                                  double* splitPoint) {
    if (!node || node->getClassName() != className) return kTRBadArgument;
    const uint32_t version = node->getVersion();
    TRNodeChildren children;
    bool ok = version <= 1 && children.open(node, version == 0) == kTROk;
    // If the version is too new or the node cannot be opened, base stays null and the next step
    // turns that into a failure.
    TRMediaPlayerSerializedObject* base = ok ? children.find("BaseClass", 1) : nullptr;
    // A base part that records its failure only in the flag does not fail the
    // kind: this level's outcome replaces it.
    ok = base && readBase(this, base) == kTROk;
    // The split point is read whatever the base part gave.
    if (splitPoint) {
        const TRMediaPlayerSerializedObject* split = children.find("NormalizedSplitPoint", 1025);
        const bool haveSplit = split && split->getDouble(splitPoint) == kTROk;
        ok = ok && haveSplit;
    }
    valid = ok;
    return kTROk;
}

// ---- visual

// A failed write answers its own status, not that of clearing the node: an
// emptied node must not pass for one written whole.
TRStatus VisualDissolve::serialize(TRMediaPlayerSerializedObject* node) {
    return writeKindNode(node, getClassName(), nullptr);
}

TRStatus VisualDissolve::deserialize(TRMediaPlayerSerializedObject* node) {
    return readKindNode(node, getClassName(), &VisualTransition::deserializeBaseClass, nullptr);
}

// The front stays fully opaque and the back's opacity follows the position: at 0.25 the answers
// are 1.0 and 0.25. The two unnamed outputs are never written and may be null.
TRStatus VisualDissolve::evaluate(double position, double* frontOpacity, double* backOpacity, double*, double*,
                                  bool* flag) const {
    if (!isValid()) return kTRNotValid;
    // The checks come before the first write, so a refused call leaves the outputs as they were.
    if (!frontOpacity || !backOpacity || !flag || !inTransitionRange(position)) return kTRBadArgument;
    *frontOpacity = 1.0;
    *backOpacity = position;
    *flag = false;
    return kTROk;
}

std::unique_ptr<VisualTransition> VisualTransition::clone(const Transition* transition) {
    if (!transition || transition->getTransitionType() != kDissolve) return nullptr;
    // The type number is not enough, because the audible dissolve is listed under kDissolve too.
    // The cast tells the two apart, and an audible one gives null.
    const auto* dissolve = dynamic_cast<const VisualDissolve*>(transition);
    if (!dissolve) return nullptr;
    return trMakeObject<VisualDissolve>(*dissolve);
}

// Null means a missing node, a foreign class name or no object made. A node with bad content still
// gives an object, an invalid one.
std::unique_ptr<VisualTransition> VisualTransition::createFromSerialized(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != VisualDissolve::getClassName()) return nullptr;
    std::unique_ptr<VisualTransition> made = trMakeObject<VisualDissolve>();
    if (made && made->deserialize(node) != kTROk) made.reset();
    return made;
}

TRStatus VisualTransition::deserializeBaseClass(Transition* transition, TRMediaPlayerSerializedObject* node) {
    if (!transition || !node) return kTRBadArgument;
    const std::string name = node->getClassName();
    // The calls below are qualified because the object is the very kind being read. A virtual call
    // would hand the nested node to the kind's own deserialize, which refuses its class name.
    if (name == Transition::getClassName() || name == VisualTransition::getClassName())
        return transition->Transition::deserialize(node);
    // The nested part may itself be a whole dissolve. It is then read at that level, provided the
    // object really is one; otherwise the answer is kTRFailed.
    if (name == VisualDissolve::getClassName()) {
        auto* dissolve = dynamic_cast<VisualDissolve*>(transition);
        return dissolve ? dissolve->VisualDissolve::deserialize(node) : kTRFailed;
    }
    return kTRBadArgument;
}

// ---- audible

TRStatus AudibleDissolve::serialize(TRMediaPlayerSerializedObject* node) {
    // A failing base part is reported with the node cleared, not answered
    // with 0: a project would otherwise be saved without its transition.
    return writeKindNode(node, getClassName(), nullptr);
}

TRStatus AudibleDissolve::deserialize(TRMediaPlayerSerializedObject* node) {
    return readKindNode(node, getClassName(), &AudibleTransition::deserializeBaseClass, nullptr);
}

TRStatus AudibleDissolve::evaluate(double position, double* frontLevel, double* backLevel) const {
    if (!isValid()) return kTRNotValid;
    if (!frontLevel || !backLevel || !inTransitionRange(position)) return kTRBadArgument;
    *frontLevel = 1.0 - position;
    *backLevel = position;
    return kTROk;
}

TRStatus JLSplit::serialize(TRMediaPlayerSerializedObject* node) {
    return writeKindNode(node, getClassName(), &normalizedSplitPoint);
}

// The split point is a required key: without it the object becomes invalid even if the base part
// was read.
TRStatus JLSplit::deserialize(TRMediaPlayerSerializedObject* node) {
    return readKindNode(node, getClassName(), &AudibleTransition::deserializeBaseClass, &normalizedSplitPoint);
}

// A hard cut instead of a fade. The split itself still belongs to the front: with a split of 0.4,
// position 0.4 plays the front alone and 0.41 the back alone.
TRStatus JLSplit::evaluate(double position, double* frontLevel, double* backLevel) const {
    if (!isValid()) return kTRNotValid;
    if (!frontLevel || !backLevel || !inTransitionRange(position)) return kTRBadArgument;
    const bool front = position <= normalizedSplitPoint;
    *frontLevel = front ? 1.0 : 0.0;
    *backLevel = front ? 0.0 : 1.0;
    return kTROk;
}

// Index 0, the split point, is the one parameter this kind has.
TRStatus JLSplit::setParameter(uint32_t index, double value) {
    if (!isValid()) return kTRNotValid;
    if (index != 0 || !inTransitionRange(value)) return kTRBadArgument;
    normalizedSplitPoint = value;
    return kTROk;
}

TRStatus JLSplit::getParameter(uint32_t index, double* value) const {
    if (!isValid()) return kTRNotValid;
    if (index != 0 || !value) return kTRBadArgument;
    *value = normalizedSplitPoint;
    return kTROk;
}

// Weighs the part of the region in each entry by the legacy start and end, so it must run before
// convertLegacyTiming replaces them with -1. Lengths 100 and 60 with start 0.8 and end 0.5 give
// parts of 20 and 30, hence a split of 0.4. The lengths may be in any unit as long as both use the
// same one.
TRStatus JLSplit::setSplitFromEntryLengths(uint32_t frontLength, uint32_t backLength) {
    if (!isValid()) return kTRNotValid;
    if (frontLength == 0 || backLength == 0) return kTRBadArgument;
    const double front = frontLength * (1.0 - getFrontEntryNormalizedTransitionStart());
    const double back = backLength * getBackEntryNormalizedTransitionEnd();
    const double total = front + back;
    // A start of 1 with an end of 0 leaves no region, and dividing would give NaN; the split is
    // then put at 0.
    normalizedSplitPoint = total == 0.0 ? 0.0 : front / total;
    return kTROk;
}

TRStatus Overlap::serialize(TRMediaPlayerSerializedObject* node) {
    return writeKindNode(node, getClassName(), nullptr);
}

TRStatus Overlap::deserialize(TRMediaPlayerSerializedObject* node) {
    return readKindNode(node, getClassName(), &AudibleTransition::deserializeBaseClass, nullptr);
}

// Both sides play at full level throughout, so the levels add up to 2. The position has no
// influence but is still range-checked.
TRStatus Overlap::evaluate(double position, double* frontLevel, double* backLevel) const {
    if (!isValid()) return kTRNotValid;
    if (!frontLevel || !backLevel || !inTransitionRange(position)) return kTRBadArgument;
    *frontLevel = 1.0;
    *backLevel = 1.0;
    return kTROk;
}

namespace {

// The audible kinds by type and tag.
struct AudibleTransitionKind {
    int32_t type;
    const char* className;
    std::unique_ptr<AudibleTransition> (*make)();
    // Gives null when the object is not of this row's class, whatever its type number says.
    std::unique_ptr<AudibleTransition> (*copy)(const Transition&);
};

// Returns a base pointer so that the functions for all kinds fit the single pointer type in the
// table.
template <typename T>
std::unique_ptr<AudibleTransition> makeAudibleTransition() {
    return trMakeObject<T>();
}

template <typename T>
std::unique_ptr<AudibleTransition> copyAudibleTransition(const Transition& from) {
    const auto* same = dynamic_cast<const T*>(&from);
    return same ? trMakeObject<T>(*same) : nullptr;
}

// A new audible kind needs a row here for clone and createFromSerialized, and a branch of its own
// in deserializeBaseClass, which does not use this table.
const AudibleTransitionKind kAudibleTransitionKinds[] = {
    {Transition::kDissolve, AudibleDissolve::getClassName(), &makeAudibleTransition<AudibleDissolve>,
     &copyAudibleTransition<AudibleDissolve>},
    {Transition::kJLSplit, JLSplit::getClassName(), &makeAudibleTransition<JLSplit>, &copyAudibleTransition<JLSplit>},
    {Transition::kOverlap, Overlap::getClassName(), &makeAudibleTransition<Overlap>, &copyAudibleTransition<Overlap>},
};

}  // namespace

// The row is chosen by type number, and its copy function then checks the class, so a visual
// dissolve finds the dissolve row but still gives null.
std::unique_ptr<AudibleTransition> AudibleTransition::clone(const Transition* transition) {
    if (!transition) return nullptr;
    for (const AudibleTransitionKind& kind : kAudibleTransitionKinds)
        if (kind.type == transition->getTransitionType()) return kind.copy(*transition);
    return nullptr;
}

std::unique_ptr<AudibleTransition> AudibleTransition::createFromSerialized(TRMediaPlayerSerializedObject* node) {
    if (!node) return nullptr;
    const std::string name = node->getClassName();
    for (const AudibleTransitionKind& kind : kAudibleTransitionKinds) {
        if (name != kind.className) continue;
        std::unique_ptr<AudibleTransition> made = kind.make();
        // As on the visual side, bad content does not discard the object; it comes back invalid.
        if (made && made->deserialize(node) != kTROk) made.reset();
        return made;
    }
    return nullptr;
}

// Follows the same scheme as the visual version, with qualified calls, and kTRFailed when the node
// names a different kind than the object is.
TRStatus AudibleTransition::deserializeBaseClass(Transition* transition, TRMediaPlayerSerializedObject* node) {
    if (!transition || !node) return kTRBadArgument;
    const std::string name = node->getClassName();
    if (name == Transition::getClassName() || name == AudibleTransition::getClassName())
        return transition->Transition::deserialize(node);
    if (name == AudibleDissolve::getClassName()) {
        auto* t = dynamic_cast<AudibleDissolve*>(transition);
        return t ? t->AudibleDissolve::deserialize(node) : kTRFailed;
    }
    if (name == JLSplit::getClassName()) {
        auto* t = dynamic_cast<JLSplit*>(transition);
        return t ? t->JLSplit::deserialize(node) : kTRFailed;
    }
    if (name == Overlap::getClassName()) {
        auto* t = dynamic_cast<Overlap*>(transition);
        return t ? t->Overlap::deserialize(node) : kTRFailed;
    }
    return kTRBadArgument;
}
