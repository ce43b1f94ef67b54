#pragma once
// The numbers the codec colour effect hands its filters: colour matrices,
// sharpen and blur kernels, mask crops and geometry filter ids and data.
#include <cstdint>

#include "engine/entries/metadata2.h"
#include "engine/import/trhd_null_codec_effect.h"

struct TRColourMatrix {
    float matrix[9];  // 3x3, row by row
    float vector[3];  // offset column
};

// Neutral parameters: a difference of at most 1e-7 in single precision.
bool nearlyEqualSingle(double value, double neutral);

// The ccmatrix of a colour state: saturation s (neutral 1), then exposure,
// then the gains clamped to 0.4..10 on the columns.
TRColourMatrix colourMatrixFromState(const TRMediaPlayerEffectTRHDNullCodec::ColourState& state);
// The matrix of a colour-matrix effect (kinds 1 to 4); false for a kind that
// leaves the picture unchanged (0, or 1 without a source matrix).
bool colourMatrixForKind(const TRMetaData2::ColorMatrixFx& fx, const TRMetaData2::CameraInfo& camera,
                         const std::array<double, 12>& sourceMatrix, TRColourMatrix* out);

struct TRFirKernel {
    int32_t taps = 0;  // 5, 7 or 9
    float k[9] = {};
    int32_t horizontalId = 0;  // pushed first
    int32_t verticalId = 0;
};
// The sharpen (a > 0) or blur (a < 0) kernel; false when nothing is done
// (a equal to 0, or a blur under a mapper state other than 1 and 2).
bool sharpenKernel(double amount, int32_t mapperState, TRFirKernel* out);

// The crop fractions left, right, top, bottom of a mask; false when the
// mask leaves the frame whole.
bool maskCrop(int32_t maskType, double customWidth, double customHeight, double width, double height,
              double frameRatio, float crop[4]);

// The GPU geometry filter of a camera record: 70 flat, the lens projection
// ids 71..98 for spherical footage; -1 where the pipeline has none.
int32_t gpuGeometryFilterId(const TRMetaData2::CameraInfo& camera);
// The nine "data" floats of a GPU geometry filter.
void gpuGeometryData(int32_t filterId, const TRMetaData2::GeometryFx::Values& v, bool flipH, bool flipV,
                     double sensorCrop, float data[9]);
