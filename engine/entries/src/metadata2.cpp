/*
 * Evaluates keyframed effect parameters for a frame and copies effect lists between metadata
 * objects. GeometryFx and CdlFx evaluate each of their parameters through AnimatedValue, which
 * maps the frame to a key time and interpolates between the keys around it. copyFrom gives the
 * target its own effects, while shareFrom makes both objects point to the same ones.
 */
#include "engine/entries/metadata2.h"

#include <cmath>

#include "engine/entries/time_mapper.h"

void TRMetaData2::CameraInfo::updateMatrixFlag(const std::array<double, 12>& matrix) {
    static const float kIdentity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    // Compares as float against three rows of four with ones on the diagonal; deviations up to
    // 1e-7 still count as identity.
    sourceMatrixSet = false;
    for (int i = 0; i < 12; ++i)
        if (std::fabs(float(matrix[size_t(i)]) - kIdentity[i]) > 1e-7f) sourceMatrixSet = true;
}

int32_t TRMetaData2::AnimatedValue::count() const {
    // The shorter list decides, so an index below the count is valid in both: three times with two
    // values make two keys.
    const size_t n = keyTimes.size() < keyValues.size() ? keyTimes.size() : keyValues.size();
    return int32_t(n);
}

double TRMetaData2::AnimatedValue::evaluate(uint32_t frame, TRMediaPlayerPlayListRenderInfoTimeMapper& mapper) const {
    // Without keys the constant value applies and the mapper is not asked.
    if (count() == 0) return value;
    return evaluateAt(mapper.mapPosition(frame, keyTimeUnits, basis));
}

double TRMetaData2::AnimatedValue::evaluateAt(double t) const {
    const int32_t n = count();
    if (n == 0) return value;
    int32_t i = 0;
    // Key times must ascend, as the scan stops at the first later one. An exact hit returns its
    // value at once, so below t lies strictly between two keys and the division cannot be by 0.
    for (; i < n; ++i) {
        if (keyTimes[size_t(i)] == t) return keyValues[size_t(i)];
        if (keyTimes[size_t(i)] > t) break;
    }
    if (i == n) return keyValues[size_t(n - 1)];
    if (i == 0) return keyValues[0];
    const double t0 = keyTimes[size_t(i - 1)], t1 = keyTimes[size_t(i)];
    const double e = (t - t0) / (t1 - t0);
    const double d = keyValues[size_t(i - 1)];
    const double f = keyValues[size_t(i)] - d;
    // Holds, linear, cubic ease-in, ease-out and ease-in-out. Halfway from 10 to 18 they give 10,
    // 14, 11, 17 and 14.
    switch (interpolator) {
    case 0: return d;
    case 1: return d + f * e;
    case 2: return d + f * e * e * e;
    case 3: return d + f * ((e - 1) * (e - 1) * (e - 1) + 1);
    case 4: {
        const double u = 2 * e;
        if (u < 1) return d + f / 2 * u * u * u;
        return d + f / 2 * ((u - 2) * (u - 2) * (u - 2) + 2);
    }
    default: return value;
    }
}

TRMetaData2::GeometryFx::Values TRMetaData2::GeometryFx::evaluate(
    uint32_t frame, TRMediaPlayerPlayListRenderInfoTimeMapper& mapper) const {
    return {zoom.evaluate(frame, mapper),  horizontal.evaluate(frame, mapper), horizontal2.evaluate(frame, mapper),
            vertical.evaluate(frame, mapper), rotation.evaluate(frame, mapper), hzoom.evaluate(frame, mapper),
            hdynamic.evaluate(frame, mapper), center.evaluate(frame, mapper)};
}

TRMetaData2::CdlFx::Values TRMetaData2::CdlFx::evaluate(uint32_t frame,
                                                          TRMediaPlayerPlayListRenderInfoTimeMapper& mapper) const {
    return {rgain.evaluate(frame, mapper),  ggain.evaluate(frame, mapper),  bgain.evaluate(frame, mapper),
            rgamma.evaluate(frame, mapper), ggamma.evaluate(frame, mapper), bgamma.evaluate(frame, mapper),
            rlift.evaluate(frame, mapper),  glift.evaluate(frame, mapper),  blift.evaluate(frame, mapper)};
}

std::unique_ptr<TRMetaData2::BaseFx> TRMetaData2::ShaderFx::clone() const {
    auto copy = std::make_unique<ShaderFx>(*this);
    // The copy starts with program 0 instead of holding the same program as its source.
    copy->program = 0;
    return copy;
}

void TRMetaData2::copyFrom(const TRMetaData2& other) {
    if (&other == this) return;
    std::vector<std::shared_ptr<BaseFx>> effects;
    effects.reserve(other.m_effects.size());
    // Empty slots are copied as empty, so an effect keeps its index. The list is built aside and
    // swapped in, so a throwing clone leaves this object unchanged.
    for (const auto& fx : other.m_effects) effects.push_back(fx ? std::shared_ptr<BaseFx>(fx->clone()) : nullptr);
    m_effects.swap(effects);
    camera = other.camera;
    sourceMatrix = other.sourceMatrix;
}

void TRMetaData2::shareFrom(const TRMetaData2& other) {
    if (&other == this) return;
    // Copies only pointers: a change to an effect made through one object shows in the other.
    m_effects = other.m_effects;
    camera = other.camera;
    sourceMatrix = other.sourceMatrix;
}

TRMetaData2::LutFx* TRMetaData2::lutFxAt(int32_t index) const {
    if (index < 0 || size_t(index) >= m_effects.size() || !m_effects[size_t(index)]) return nullptr;
    BaseFx* fx = m_effects[size_t(index)].get();
    return fx->type() == LutFx::kType ? dynamic_cast<LutFx*>(fx) : nullptr;
}
