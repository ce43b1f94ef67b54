/*
 * Turns effect settings into the plain numbers that filters take: colour matrices, FIR kernels,
 * crop fractions and geometry parameters. The functions keep no state and can be called in any
 * order, except that gpuGeometryData needs the id chosen by gpuGeometryFilterId. Several return
 * false to say that there is nothing to apply, and their output is then not to be used.
 */
#include "colour_effect_math.h"

#include <cmath>
#include <cstring>

namespace {

// These weights add up to 1, as does each row of kBoost, so a neutral grey keeps its level at any
// saturation.
constexpr float kGrayRow[3] = {0.309f, 0.609f, 0.082f};
constexpr float kBoost[9] = {4.042f, -2.681f, -0.361f, -1.358f, 2.719f, -0.361f, -1.358f, -2.681f, 5.039f};
constexpr float kViro3Silver[9] = {1.946f, -0.783f, -0.163f, -0.333f, 1.295f, 0.038f, -0.072f, -0.927f, 2.0f};
constexpr float kViro3Black[9] = {1.375f, -0.29f, -0.085f, -0.224f, 1.415f, 0.191f, 0.083f, -0.509f, 1.426f};

double clampColourGain(double g) { return g < 0.4 ? 0.4 : g > 10 ? 10 : g; }

// Sharpen levels as (u, t, w): the kernel is u t w t u.
constexpr float kSharpenLevels[6][3] = {{0, 0, 1},       {-0.0625f, 0.25f, 0.625f}, {-0.125f, 0.25f, 0.75f},
                                        {-0.25f, 0.25f, 1}, {-0.5f, 0.5f, 1},        {-0.5f, 0, 2}};

// Writes five of the nine coefficients and leaves the rest alone; sharpenKernel clears the kernel
// beforehand. Each tap count has its own pair of filter ids: 111/107 for 5, 112/108 for 7, 113/109
// for 9.
void setFiveTapKernel(TRFirKernel* out, float u, float t, float w) {
    out->taps = 5;
    const float k[5] = {u, t, w, t, u};
    std::memcpy(out->k, k, sizeof k);
    out->horizontalId = 111;
    out->verticalId = 107;
}

}  // namespace

bool nearlyEqualSingle(double value, double neutral) {
    // Both sides are rounded to float before subtracting, so double differences too fine for
    // single precision vanish. A NaN compares as not equal.
    return std::fabs(float(value) - float(neutral)) <= 1e-7f;
}

TRColourMatrix colourMatrixFromState(const TRMediaPlayerEffectTRHDNullCodec::ColourState& state) {
    TRColourMatrix m{};
    const double s = state.saturation;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const double identity = r == c ? 1 : 0;
            // Below 1 the identity is blended with the grey row, reaching pure grey at 0; above 1
            // it is blended with kBoost, reached in full at 4. The two weights add up to 1:
            // saturation 2.5 gives 0.5 each, so the first entry is 0.5 * 4.042 + 0.5 = 2.521.
            double v = identity;
            if (s < 1)
                v = (1 - s) * kGrayRow[c] + s * identity;
            else if (s > 1)
                v = (s - 1) / 3 * kBoost[r * 3 + c] + (4 - s) / 3 * identity;
            m.matrix[r * 3 + c] = float(v);
        }
    if (std::fabs(state.exposure - 1) > 1e-7)
        for (float& v : m.matrix) v = float(v * state.exposure);
    const double gains[3] = {clampColourGain(state.red), clampColourGain(state.green), clampColourGain(state.blue)};
    // Column c holds the weights of input channel c, so a gain acts on that input before the
    // channels are mixed.
    if (gains[0] != 1 || gains[1] != 1 || gains[2] != 1)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) m.matrix[r * 3 + c] = float(m.matrix[r * 3 + c] * gains[c]);
    return m;
}

bool colourMatrixForKind(const TRMetaData2::ColorMatrixFx& fx, const TRMetaData2::CameraInfo& camera,
                         const std::array<double, 12>& sourceMatrix, TRColourMatrix* out) {
    *out = TRColourMatrix{};
    const std::array<double, 12>* m = nullptr;
    switch (fx.kind) {
    case 1:
        if (!camera.sourceMatrixSet) return false;
        m = &sourceMatrix;
        break;
    case 2: std::memcpy(out->matrix, kViro3Silver, sizeof kViro3Silver); return true;
    case 3: std::memcpy(out->matrix, kViro3Black, sizeof kViro3Black); return true;
    case 4: m = &fx.custom; break;
    default: return false;
    }
    // The source holds three rows of four, the fourth being the offset: entries 4 to 6 go to
    // matrix[3..5] and entry 7 to vector[1].
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) out->matrix[r * 3 + c] = float((*m)[size_t(r * 4 + c)]);
        out->vector[r] = float((*m)[size_t(r * 4 + 3)]);
    }
    return true;
}

// The coefficients of a kernel made here add up to 1 apart from rounding, so flat areas keep their
// brightness. Any change to a formula or table row has to preserve that.
bool sharpenKernel(double a, int32_t mapperState, TRFirKernel* out) {
    *out = TRFirKernel{};
    if (nearlyEqualSingle(a, 0)) return false;
    if (a > 0) {
        // Amounts 0 to 1 span the six levels in five steps. For 0.5, x is 2.5, and levels 2 and 3
        // mix evenly into u -0.1875, t 0.25, w 0.875.
        const double x = 5 * a;
        int n = int(x);
        const double h = x - n, v = 1 - h;
        if (n >= 6) n = 0;
        const float* lo = kSharpenLevels[n];
        // Level 5 is the last row, so there is no next one to blend with.
        const float* hi = n == 5 ? kSharpenLevels[5] : kSharpenLevels[n + 1];
        if (n == 5) {
            setFiveTapKernel(out, lo[0], lo[1], lo[2]);
        } else {
            setFiveTapKernel(out, float(v * lo[0] + h * hi[0]), float(v * lo[1] + h * hi[1]), float(v * lo[2] + h * hi[2]));
        }
        return true;
    }
    const double m = std::fabs(a);
    if (mapperState == 2) {
        setFiveTapKernel(out, float(m / 8), float(m / 4), float(1 - 3 * m / 4));
        return true;
    }
    if (mapperState != 1) return false;
    // The blur widens in quarter steps of m, from a single tap towards nine equal ones at m = 1.
    // Neighbouring cases meet at their ends: case 2 starts as five equal taps and ends as seven.
    const double x = 4 * m;
    int n = int(x);
    const double w = x - n;
    if (n >= 5) n = 0;
    switch (n) {
    case 0: setFiveTapKernel(out, 0, float(w / 4), float(1 - w / 2)); break;
    case 1: setFiveTapKernel(out, float(w / 8), 0.25f, float(0.5 - w / 4)); break;
    case 2: {
        // The outer taps fade in while the inner ones share the rest. For a = -0.625, w is 0.5, d
        // about 0.071 and e about 0.171.
        const double d = w / 7, e = (1 - 2 * d) / 5;
        out->taps = 7;
        for (int i = 0; i < 7; ++i) out->k[i] = float(i == 0 || i == 6 ? d : e);
        out->horizontalId = 112;
        out->verticalId = 108;
        break;
    }
    default: {
        const double d = n == 3 ? w / 9 : 1.0 / 9, e = n == 3 ? (1 - 2 * d) / 7 : 1.0 / 9;
        out->taps = 9;
        for (int i = 0; i < 9; ++i) out->k[i] = float(i == 0 || i == 8 ? d : e);
        out->horizontalId = 113;
        out->verticalId = 109;
        break;
    }
    }
    return true;
}

bool maskCrop(int32_t maskType, double customWidth, double customHeight, double width, double height,
              double frameRatio, float crop[4]) {
    double ratio = 1;
    switch (maskType) {
    case 0: return false;
    case 1: ratio = 4.0 / 3.0; break;
    case 2: ratio = 1.5; break;
    case 3: ratio = 16.0 / 9.0; break;
    case 4: ratio = 1.85; break;
    case 5: ratio = 2.39; break;
    case 6: ratio = customHeight != 0 ? customWidth / customHeight : 1; break;
    default: ratio = 1; break;
    }
    double a = 0, c = 0;
    // A mask wider than the frame trims top and bottom, otherwise the sides. On 1920x1080, 4:3
    // keeps 1440 columns, so c is 0.125 and the crop runs from 0.125 to 0.875.
    if (ratio > frameRatio)
        a = std::fabs((height - width / ratio) / (2 * height));
    else
        c = std::fabs((width - height * ratio) / (2 * width));
    if (nearlyEqualSingle(a, 0) && nearlyEqualSingle(c, 0)) return false;
    crop[0] = float(c);
    crop[1] = float(1 - c);
    crop[2] = float(a);
    crop[3] = float(1 - a);
    return true;
}

int32_t gpuGeometryFilterId(const TRMetaData2::CameraInfo& camera) {
    if (!camera.spherical) return 70;
    if (camera.srcLens < 0 || camera.srcLens > 6) return -1;
    int32_t base = -1;
    switch (camera.lensKavex) {
    case 0: base = 71; break;
    case 4: base = 78; break;
    case 6: base = 85; break;
    case 2: base = 92; break;
    default: return -1;  // 1 and 3 have no projection; 5 would reach ids the pipeline does not build
    }
    // Each supported lensKavex value owns seven consecutive ids, one per srcLens 0 to 6; lensKavex
    // 6 with srcLens 3 gives 88.
    return base + camera.srcLens;
}

void gpuGeometryData(int32_t filterId, const TRMetaData2::GeometryFx::Values& v, bool flipH, bool flipV,
                     double sensorCrop, float data[9]) {
    // A flip is expressed as a negative zoom on its axis; hzoom affects the vertical factor alone.
    const double zoomX = flipH ? -v.zoom : v.zoom;
    const double zoomY = flipV ? -(v.hzoom * v.zoom) : v.hzoom * v.zoom;
    const double values[9] = {v.rotation, zoomX,        zoomY,        v.horizontal, v.vertical,
                              sensorCrop, v.horizontal, v.vertical, v.horizontal2};
    for (int i = 0; i < 9; ++i) data[i] = float(values[i]);
    // Id 91 is lensKavex 6 with srcLens 6. Its second copy of the angles is turned by pi and pi/2,
    // while data[3] and data[4] keep the plain values.
    if (filterId == 91) {
        data[6] = float(data[6] + 3.14159265359);
        data[7] = float(data[7] + 1.5707963268);
    }
}
