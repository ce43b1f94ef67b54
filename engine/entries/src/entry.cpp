#include "engine/entries/entry.h"

#include <cmath>
#include <cstdio>

#include "node_writer.h"

namespace {

bool isUnit(double x) { return x >= 0.0 && x <= 1.0; }
bool restricts(int32_t restriction) {
    return restriction == 1 || restriction == 2 || restriction == 4;
}

}  // namespace

using Entry = TRMediaPlayerPlayListEntry;
using SpeedRamp = TRMediaPlayerNormalizedBidirectionalSpeedRamp;

Entry::TRMediaPlayerPlayListEntry() = default;

Entry::TRMediaPlayerPlayListEntry(const Entry& other) : TRMediaPlayerSerializable() {
    m_valid = false;
    if (other.m_valid) {
        copyMembers(other);
        m_valid = true;
    }
}

Entry& Entry::operator=(const Entry& other) {
    if (&other == this) return *this;
    copyMembers(other);
    m_valid = other.m_valid;
    return *this;
}

Entry::~TRMediaPlayerPlayListEntry() = default;

void Entry::copyMembers(const Entry& other) {
    m_entryIndex = other.m_entryIndex;
    m_pointIn = other.m_pointIn;
    m_pointOut = other.m_pointOut;
    pointInNonStoryboardStyleTransitionAbstracted = other.pointInNonStoryboardStyleTransitionAbstracted;
    pointOutNonStoryboardStyleTransitionAbstracted = other.pointOutNonStoryboardStyleTransitionAbstracted;
    pointInOrg = other.pointInOrg;
    m_numFrames = other.m_numFrames;
    m_rampedSpeed = other.m_rampedSpeed;
    m_rampedSpeedTemplateAlternate = other.m_rampedSpeedTemplateAlternate;
    m_templateRestriction = other.m_templateRestriction;
    templateSourceIgnoresSpeed = other.templateSourceIgnoresSpeed;
    templateEntryOptionalReplaceIgnoresSpeedRamp = other.templateEntryOptionalReplaceIgnoresSpeedRamp;
    rampedSpeedCachedPointIn = other.rampedSpeedCachedPointIn;
    rampedSpeedCachedPointOut = other.rampedSpeedCachedPointOut;
}

const char* Entry::restrictionName(int32_t value) {
    static const char* const kNames[] = {"None", "ReplacementInvalid", "ReplacementRequired", "ReplacementOptional",
                                         "ReplacementOptionalTemplateSource"};
    return value >= 0 && value <= 4 ? kNames[value] : "unknown";
}

TRStatus Entry::getTimeSource(uint32_t*, uint32_t*, uint32_t*) const { return kTRFailed; }

TRStatus Entry::getWholeSourceFrames(uint32_t* count) {
    *count = 0;
    return kTROk;
}

TRStatus Entry::makeContext(uint32_t outputRate, uint32_t outputScale, TRTimeContext* context) const {
    uint32_t rate = 0, scale = 0, frames = 0;
    if (TRStatus s = getTimeSource(&rate, &scale, &frames); s != kTROk) return s;
    *context = {rate, scale, outputRate, outputScale, double(frames)};
    return kTROk;
}

bool Entry::templateSourceIgnoresSpeedApplies() const {
    return m_valid && templateSourceIgnoresSpeed && restricts(m_templateRestriction);
}

bool Entry::usesAlternateSpeedRamp() const {
    return m_valid && (templateSourceIgnoresSpeedApplies() ||
                       (templateEntryOptionalReplaceIgnoresSpeedRamp &&
                        m_templateRestriction == kReplacementOptional));
}

const SpeedRamp& Entry::activeRamp() const {
    return usesAlternateSpeedRamp() ? m_rampedSpeedTemplateAlternate : m_rampedSpeed;
}

SpeedRamp& Entry::activeRamp() { return usesAlternateSpeedRamp() ? m_rampedSpeedTemplateAlternate : m_rampedSpeed; }

// ---- points

TRStatus Entry::setPointIn(double position) {
    if (!m_valid) return kTRNotValid;
    if (position > m_pointOut) return kTRNotAllowed;
    m_pointIn = position;
    return kTROk;
}

TRStatus Entry::getPointIn(double* position) const {
    if (!m_valid) return kTRNotValid;
    if (!position) return kTRBadArgument;
    *position = m_pointIn;
    return kTROk;
}

TRStatus Entry::setPointOut(double position) {
    if (!m_valid) return kTRNotValid;
    if (position < m_pointIn) return kTRNotAllowed;
    m_pointOut = position;
    return kTROk;
}

TRStatus Entry::getPointOut(double* position) const {
    if (!m_valid) return kTRNotValid;
    if (!position) return kTRBadArgument;
    *position = m_pointOut;
    return kTROk;
}

TRStatus Entry::setPointInOrg(double position) {
    if (!m_valid) return kTRNotValid;
    if (!isUnit(position)) return kTRBadArgument;
    pointInOrg = position;
    return kTROk;
}

TRStatus Entry::getPointInOrg(double* position) const {
    if (!m_valid) return kTRNotValid;
    if (!position) return kTRBadArgument;
    *position = pointInOrg;
    return kTROk;
}

TRStatus Entry::setPointFrame(bool out, uint32_t frame) {
    if (!m_valid) return kTRNotValid;
    if (frame >= m_numFrames) return kTRBadArgument;
    uint32_t count = 0;
    if (TRStatus s = getWholeSourceFrames(&count); s != kTROk) return s;
    const double position = count ? double(frame) / count : 0.0;
    return out ? setPointOut(position) : setPointIn(position);
}

TRStatus Entry::pointFrame(bool out, uint32_t* frame) {
    if (!m_valid) return kTRNotValid;
    if (!frame) return kTRBadArgument;
    uint32_t count = 0;
    if (TRStatus s = getWholeSourceFrames(&count); s != kTROk) return s;
    double p = 0;
    if (TRStatus s = out ? getPointOut(&p) : getPointIn(&p); s != kTROk) return s;
    const double v = std::trunc(double(count) * p);
    *frame = v > 0 ? (v < 4294967295.0 ? uint32_t(v) : UINT32_MAX) : 0;
    return kTROk;
}

TRStatus Entry::setPointInFrame(uint32_t frame) { return setPointFrame(false, frame); }
TRStatus Entry::getPointInFrame(uint32_t* frame) { return pointFrame(false, frame); }
TRStatus Entry::setPointOutFrame(uint32_t frame) { return setPointFrame(true, frame); }
TRStatus Entry::getPointOutFrame(uint32_t* frame) { return pointFrame(true, frame); }

TRStatus Entry::reversePoints() {
    if (!m_valid) return kTRNotValid;
    const double in = m_pointIn;
    m_pointIn = 1 - m_pointOut;
    m_pointOut = 1 - in;
    return kTROk;
}

// ---- the own speed ramp

TRStatus Entry::insertSpeedNodeAfter(uint32_t index) {
    return m_valid ? m_rampedSpeed.insertNodeAfter(index) : kTRNotValid;
}

TRStatus Entry::setSpeedNodePosition(uint32_t index, double position) {
    return m_valid ? m_rampedSpeed.setNodePosition(index, position) : kTRNotValid;
}

TRStatus Entry::setSpeedNodeSpeed(uint32_t index, double speed) {
    return m_valid ? m_rampedSpeed.setNodeSpeed(index, speed) : kTRNotValid;
}

TRStatus Entry::setSpeedNode(uint32_t index, double position, double speed) {
    return m_valid ? m_rampedSpeed.setNode(index, position, speed) : kTRNotValid;
}

TRStatus Entry::getSpeedNode(uint32_t index, double* position, double* speed) const {
    return m_valid ? m_rampedSpeed.getNode(index, position, speed) : kTRNotValid;
}

TRStatus Entry::removeSpeedNode(uint32_t index) {
    return m_valid ? m_rampedSpeed.removeNode(index) : kTRNotValid;
}

TRStatus Entry::getSpeedNodeCount(uint32_t* count) const {
    if (!m_valid || !m_rampedSpeed.isUsable()) return kTRNotValid;
    return m_rampedSpeed.getNodeCount(count);
}

TRStatus Entry::resetSpeedRamp() {
    if (!m_valid) return kTRNotValid;
    return m_rampedSpeed.resetToForward();
}

TRStatus Entry::setSpeedRamps(const SpeedRamp& ramp, const SpeedRamp& alternate, double cachedPointIn,
                              double cachedPointOut, bool ignoresSpeed, bool optionalReplaceIgnoresSpeedRamp) {
    if (!m_valid) return kTRNotValid;
    m_rampedSpeed = ramp;
    m_rampedSpeedTemplateAlternate = alternate;
    rampedSpeedCachedPointIn = cachedPointIn;
    rampedSpeedCachedPointOut = cachedPointOut;
    templateSourceIgnoresSpeed = ignoresSpeed;
    templateEntryOptionalReplaceIgnoresSpeedRamp = optionalReplaceIgnoresSpeedRamp;
    return kTROk;
}

bool Entry::hasVaryingSpeed() const { return m_valid && activeRamp().hasVaryingSpeed(); }
bool Entry::hasConstantSpeed() const { return m_valid && activeRamp().hasConstantSpeed(); }
bool Entry::isPlainForward() const { return m_valid && activeRamp().isPlainForward(); }
bool Entry::rampedSpeedHasConstantSpeed() const { return m_valid && m_rampedSpeed.hasConstantSpeed(); }
bool Entry::rampedSpeedIsPlainForward() const { return m_valid && m_rampedSpeed.isPlainForward(); }

bool Entry::isConstantNormalSpeed() const {
    if (!m_valid) return false;
    const SpeedRamp& ramp = activeRamp();
    uint32_t count = 0;
    double multiplier = 1.0;
    if (ramp.getNodeCount(&count) != kTROk || ramp.getSpeedMultiplier(&multiplier) != kTROk) return false;
    for (uint32_t i = 0; i < count; ++i) {
        double position = 0, speed = 0;
        if (ramp.getNode(i, &position, &speed) != kTROk || std::fabs(speed * multiplier - 1.0) > 1e-9) return false;
    }
    return true;
}

TRStatus Entry::setConstantSpeed(double speed) {
    if (!m_valid) return kTRNotValid;
    if (!(speed > 0) || std::fabs(speed) <= 1e-9) return kTRBadArgument;
    if (!m_rampedSpeed.isUsable()) return kTRNotValid;
    double position = 0;
    if (m_rampedSpeed.getNode(0, &position, nullptr) != kTROk) return kTRBadArgument;
    m_rampedSpeed.resetToForward();
    return m_rampedSpeed.setNode(0, position, speed);
}

TRStatus Entry::getConstantSpeed(double* speed) const {
    if (!m_valid || !m_rampedSpeed.isUsable()) return kTRNotValid;
    if (!speed) return kTRBadArgument;
    m_rampedSpeed.lock();
    uint32_t count = 0;
    m_rampedSpeed.getNodeCount(&count);
    TRStatus s = count > 1 ? kTRNotAllowed : count == 0 ? kTRBadArgument : m_rampedSpeed.getNode(0, nullptr, speed);
    m_rampedSpeed.unlock();
    return s;
}

TRStatus Entry::setSpeedMultiplier(double multiplier) {
    if (!m_valid) return kTRNotValid;
    if (templateSourceIgnoresSpeedApplies()) return m_rampedSpeed.setSpeedMultiplier(multiplier);
    const TRStatus own = m_rampedSpeed.setSpeedMultiplier(multiplier);
    const TRStatus alternate = m_rampedSpeedTemplateAlternate.setSpeedMultiplier(multiplier);
    return usesAlternateSpeedRamp() ? alternate : own;
}

TRStatus Entry::getSpeedMultiplier(double* multiplier) const {
    if (!m_valid) return kTRNotValid;
    if (usesAlternateSpeedRamp() && !templateSourceIgnoresSpeedApplies())
        return m_rampedSpeedTemplateAlternate.getSpeedMultiplier(multiplier);
    return m_rampedSpeed.getSpeedMultiplier(multiplier);
}

TRStatus Entry::reverseSpeedRamps() {
    if (!m_valid) return kTRNotValid;
    m_rampedSpeed.reverse();
    m_rampedSpeedTemplateAlternate.reverse();
    return kTROk;
}

TRStatus Entry::getRampedSpeed(SpeedRamp* ramp) const {
    if (!m_valid) return kTRNotValid;
    if (!ramp) return kTRBadArgument;
    *ramp = m_rampedSpeed;
    return kTROk;
}

TRStatus Entry::makeSectionNodes(uint32_t outputRate, uint32_t outputScale, bool create, int32_t* low,
                                 int32_t* high) {
    if (!m_valid) return kTRNotValid;
    TRTimeContext context;
    if (makeContext(outputRate, outputScale, &context) != kTROk) return kTRFailed;
    return activeRamp().makeWindowNodes(context, m_pointIn, m_pointOut, create, low, high);
}

TRStatus Entry::getSpeedNodeRangeExtent(uint32_t, uint32_t, uint32_t first, double last, double* lowest,
                                        double* highest) {
    if (!m_valid) return kTRNotValid;
    if (getFamily() == Family::None) return kTRFailed;
    // A last index that is no 32-bit node index (negative, NaN, too large)
    // cannot be converted to one.
    if (!(last >= 0 && last < 4294967296.0)) return kTRBadArgument;
    return activeRamp().getNodeRangeExtent(first, uint32_t(last), lowest, highest);
}

TRStatus Entry::getConstantSpeedSection(uint32_t outputRate, uint32_t outputScale, double* start, double* end) {
    if (!m_valid) return kTRNotValid;
    TRTimeContext context;
    if (makeContext(outputRate, outputScale, &context) != kTROk) return kTRFailed;
    return activeRamp().getConstantSpeedRange(context, m_pointIn, m_pointOut, start, end);
}

template <typename Op>
TRStatus Entry::withRampContext(uint32_t outputRate, uint32_t outputScale, Op op) {
    if (!m_valid) return kTRNotValid;
    TRTimeContext context;
    if (makeContext(outputRate, outputScale, &context) != kTROk) return kTRFailed;
    return op(context);
}

TRStatus Entry::addSpeedNodeAtSourcePosition(uint32_t outputRate, uint32_t outputScale, double position,
                                             double speed) {
    return withRampContext(outputRate, outputScale, [&](const TRTimeContext& c) {
        return m_rampedSpeed.addNodeAtSourcePosition(c, position, speed);
    });
}

TRStatus Entry::getSpeedAtSourcePosition(uint32_t outputRate, uint32_t outputScale, double position, double* speed) {
    return withRampContext(outputRate, outputScale, [&](const TRTimeContext& c) {
        return m_rampedSpeed.getSpeedAtSourcePosition(c, position, speed);
    });
}

TRStatus Entry::removeSpeedNodeAtSourcePosition(uint32_t outputRate, uint32_t outputScale, double position) {
    return withRampContext(outputRate, outputScale, [&](const TRTimeContext& c) {
        return m_rampedSpeed.removeNodeAtSourcePosition(c, position);
    });
}

TRStatus Entry::getAdjacentSpeedNodePosition(uint32_t outputRate, uint32_t outputScale, double position,
                                             int32_t direction, double* out) {
    return withRampContext(outputRate, outputScale, [&](const TRTimeContext& c) {
        return m_rampedSpeed.getAdjacentNodePosition(c, position, direction, out);
    });
}

TRStatus Entry::addSpeedNodeAtOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction,
                                             double speed) {
    return withRampContext(outputRate, outputScale, [&](const TRTimeContext& c) {
        return m_rampedSpeed.addNodeAtOutputPosition(c, fraction, speed);
    });
}

TRStatus Entry::getSpeedAtOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction, double* speed) {
    return withRampContext(outputRate, outputScale, [&](const TRTimeContext& c) {
        return m_rampedSpeed.getSpeedAtOutputPosition(c, fraction, speed);
    });
}

TRStatus Entry::removeSpeedNodeAtOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction) {
    return withRampContext(outputRate, outputScale, [&](const TRTimeContext& c) {
        return m_rampedSpeed.removeNodeAtOutputPosition(c, fraction);
    });
}

TRStatus Entry::getAdjacentSpeedNodeOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction,
                                                   int32_t direction, double* out) {
    return withRampContext(outputRate, outputScale, [&](const TRTimeContext& c) {
        return m_rampedSpeed.getAdjacentNodeOutputPosition(c, fraction, direction, out);
    });
}

bool Entry::isSpeedNodeAtSourcePosition(uint32_t outputRate, uint32_t outputScale, double position) {
    TRTimeContext context;
    return m_valid && makeContext(outputRate, outputScale, &context) == kTROk &&
           m_rampedSpeed.isNodeAtSourcePosition(context, position);
}

bool Entry::isSpeedNodeAtOutputPosition(uint32_t outputRate, uint32_t outputScale, double fraction) {
    TRTimeContext context;
    return m_valid && makeContext(outputRate, outputScale, &context) == kTROk &&
           m_rampedSpeed.isNodeAtOutputPosition(context, fraction);
}

// ---- template state

TRStatus Entry::setTemplateRestriction(int32_t value) {
    if (!m_valid) return kTRNotValid;
    m_templateRestriction = value;
    if (!restricts(value)) templateSourceIgnoresSpeed = false;
    return kTROk;
}

TRStatus Entry::getTemplateRestriction(int32_t* value) const {
    if (!m_valid) return kTRNotValid;
    if (!value) return kTRBadArgument;
    *value = m_templateRestriction;
    return kTROk;
}

bool Entry::isTemplateRestricted() const { return m_valid && restricts(m_templateRestriction); }

TRStatus Entry::setTemplateSourceIgnoresSpeed(bool flag) {
    if (!m_valid) return kTRNotValid;
    if (!restricts(m_templateRestriction)) return kTRNotAllowed;
    m_rampedSpeedTemplateAlternate.resetKeepingDirection();
    templateSourceIgnoresSpeed = flag;
    return kTROk;
}

TRStatus Entry::setRampedSpeedCachedPointIn(double position) {
    if (!m_valid) return kTRNotValid;
    if (!isUnit(position)) return kTRBadArgument;
    if (position > rampedSpeedCachedPointOut) return kTRNotAllowed;
    rampedSpeedCachedPointIn = position;
    return kTROk;
}

TRStatus Entry::getRampedSpeedCachedPointIn(double* position) const {
    if (!m_valid) return kTRNotValid;
    if (!position) return kTRBadArgument;
    *position = rampedSpeedCachedPointIn;
    return kTROk;
}

TRStatus Entry::setRampedSpeedCachedPointOut(double position) {
    if (!m_valid) return kTRNotValid;
    if (!isUnit(position)) return kTRBadArgument;
    if (position < rampedSpeedCachedPointIn) return kTRNotAllowed;
    rampedSpeedCachedPointOut = position;
    return kTROk;
}

TRStatus Entry::getRampedSpeedCachedPointOut(double* position) const {
    if (!m_valid) return kTRNotValid;
    if (!position) return kTRBadArgument;
    *position = rampedSpeedCachedPointOut;
    return kTROk;
}

// ---- the rest

TRStatus Entry::fillEntryInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool, PlayListEntryInfo* info) {
    if (!m_valid) return kTRNotValid;
    if (!info) return kTRBadArgument;
    resetPlayListEntryInfo(info);
    info->entry = this;
    info->templateRestriction = uint32_t(m_templateRestriction);
    return kTROk;
}

TRStatus Entry::recycleImage(PlayListEntryInfo*) { return m_valid ? kTROk : kTRNotValid; }

TRStatus Entry::lock() {
    if (!m_valid) return kTRNotValid;
    m_entryLock.lock();
    return kTROk;
}

TRStatus Entry::unlock() {
    if (!m_valid) return kTRNotValid;
    m_entryLock.unlock();
    return kTROk;
}

TRStatus Entry::printTerminalPoints() {
    if (!m_valid) return kTRNotValid;
    std::printf("TerminalPoints: ***\n");
    std::printf("In:%f  Out:%f", m_pointIn, m_pointOut);
    std::fflush(stdout);
    return kTROk;
}

TRStatus Entry::getNumFrames(uint32_t* count) const {
    if (!m_valid) return kTRNotValid;
    if (!count) return kTRBadArgument;
    *count = m_numFrames;
    return kTROk;
}

// ---- stored form

TRStatus Entry::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer;
    writer.addUInt32("EntryIndex", m_entryIndex);
    writer.addDouble("PointIn", m_pointIn);
    writer.addDouble("PointOut", m_pointOut);
    writer.addUInt32("NumFrames", m_numFrames);
    writer.addGUID("GUID", m_guid);
    writer.addObject("RampedSpeed", m_rampedSpeed);
    writer.addObject("RampedSpeedTemplateAlternate", m_rampedSpeedTemplateAlternate);
    writer.addEnum("TemplateRestriction", m_templateRestriction);
    writer.addBool("TemplateSourceIgnoresSpeed", templateSourceIgnoresSpeed);
    writer.addBool("TemplateEntryOptionalReplaceIgnoresSpeedRamp", templateEntryOptionalReplaceIgnoresSpeedRamp);
    writer.addDouble("RampedSpeedCachedPointIn", rampedSpeedCachedPointIn);
    writer.addDouble("RampedSpeedCachedPointOut", rampedSpeedCachedPointOut);
    writer.addDouble("PointInOrg", pointInOrg);
    return writer.finish(node, getClassName(), kVersion);
}

TRStatus Entry::readStored(const TRMediaPlayerSerializedObject* node) {
    const uint32_t version = node->getVersion();
    if (version > kVersion) return kTRFailed;
    TRNodeChildren children;
    if (TRStatus s = children.open(node, version < 3); s != kTROk) return s;
    auto required = [&](const char* key, uint64_t number) { return children.find(key, number); };
    const TRMediaPlayerSerializedObject* c = nullptr;

    if (!(c = required("EntryIndex", 1025))) return kTRFailed;
    if (TRStatus s = c->getUInt32(&m_entryIndex); s != kTROk) return s;
    if (!(c = required("PointIn", 1026))) return kTRFailed;
    if (TRStatus s = c->getDouble(&m_pointIn); s != kTROk) return s;
    if (!(c = required("PointOut", 1027))) return kTRFailed;
    if (TRStatus s = c->getDouble(&m_pointOut); s != kTROk) return s;
    if (version <= 1) {
        if (!(c = required("PointInNonStoryboardStyleTransitionAbstracted", 1028))) return kTRFailed;
        if (TRStatus s = c->getDouble(&pointInNonStoryboardStyleTransitionAbstracted); s != kTROk) return s;
        if (!(c = required("PointOutNonStoryboardStyleTransitionAbstracted", 1029))) return kTRFailed;
        if (TRStatus s = c->getDouble(&pointOutNonStoryboardStyleTransitionAbstracted); s != kTROk) return s;
    }
    if (!(c = required("NumFrames", 1030))) return kTRFailed;
    if (TRStatus s = c->getUInt32(&m_numFrames); s != kTROk) return s;
    if (!(c = required("GUID", 1031))) return kTRFailed;
    if (TRStatus s = c->getGUID(&m_guid); s != kTROk) return s;
    TRMediaPlayerSerializedObject* ramp = children.find("RampedSpeed", 1032);
    if (!ramp) return kTRFailed;
    if (TRStatus s = m_rampedSpeed.deserialize(ramp); s != kTROk) return s;

    if ((c = children.find("TemplateRestriction", 1033))) {
        if (TRStatus s = c->getEnum(&m_templateRestriction); s != kTROk) return s;
    } else {
        m_templateRestriction = kRestrictionNone;
    }
    templateSourceIgnoresSpeed = false;
    if ((c = children.find("TemplateSourceIgnoresSpeed", 1034)))
        if (TRStatus s = c->getBool(&templateSourceIgnoresSpeed); s != kTROk) return s;
    templateEntryOptionalReplaceIgnoresSpeedRamp = false;
    if ((c = children.find("TemplateEntryOptionalReplaceIgnoresSpeedRamp", 1035)))
        if (TRStatus s = c->getBool(&templateEntryOptionalReplaceIgnoresSpeedRamp); s != kTROk) return s;
    m_rampedSpeedTemplateAlternate.resetToForward();
    if (TRMediaPlayerSerializedObject* alternate = children.find("RampedSpeedTemplateAlternate", 1036))
        if (TRStatus s = m_rampedSpeedTemplateAlternate.deserialize(alternate); s != kTROk) return s;
    if ((c = children.find("RampedSpeedCachedPointIn", 1037)))
        if (TRStatus s = c->getDouble(&rampedSpeedCachedPointIn); s != kTROk) return s;
    if ((c = children.find("RampedSpeedCachedPointOut", 1038)))
        if (TRStatus s = c->getDouble(&rampedSpeedCachedPointOut); s != kTROk) return s;
    pointInOrg = 0.0;
    if ((c = children.find("PointInOrg", 1039)))
        if (TRStatus s = c->getDouble(&pointInOrg); s != kTROk) return s;
    return kTROk;
}

TRStatus Entry::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    // What was read before a failure stays; the flag tells the owner.
    m_valid = readStored(node) == kTROk;
    return kTROk;
}
