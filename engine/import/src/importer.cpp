/*
 * Gives importers their shared base: the source they decode, access to the image and sample buffer
 * pools, fallback answers for some operations, and the arithmetic that trades decode resolution
 * against scale. An importer works either through a renderer, asked for its managers at each
 * lookup, or through two pool pointers given at construction; the pool getters hide which of the
 * two applies. The resolution functions change resolution and scale together, so a picture decoded
 * at half size gets twice the scale and still covers the same area.
 */
#include "engine/import/importer.h"

#include "engine/render/renderinfo/render_info_visual_node.h"

TRMediaPlayerImporter::TRMediaPlayerImporter(TRMediaPlayerRendererVisualInterface* owner, const std::string& key,
                                             const std::string& file, int32_t modeValue, int32_t directionValue)
    : TRMediaPlayerRendererVisualMember(owner),
      fileName(file),
      sourceKey(key),
      mode(modeValue),
      direction(directionValue),
      initialized(true) {}

// Leaves the renderer null and stores the pools in the body, because a delegating constructor
// cannot also initialise members in its list. The null renderer is what makes the pool getters use
// these pointers.
TRMediaPlayerImporter::TRMediaPlayerImporter(TRMediaPlayerImageManager* images,
                                             TRMediaPlayerSampleBufferManager* sampleBuffers, const std::string& key,
                                             const std::string& file, int32_t modeValue, int32_t directionValue)
    : TRMediaPlayerImporter(static_cast<TRMediaPlayerRendererVisualInterface*>(nullptr), key, file, modeValue,
                            directionValue) {
    imageManager = images;
    sampleBufferManager = sampleBuffers;
}

TRMediaPlayerImporter::~TRMediaPlayerImporter() = default;

// A renderer takes precedence over the stored pool. Until it is set up the answer is kTRNotValid;
// kTRNotAllowed means that there is no manager to give. In both cases *out is null.
TRStatus TRMediaPlayerImporter::imagePool(TRMediaPlayerImageManager** out) const {
    if (!out) return kTRBadArgument;
    *out = nullptr;
    if (renderer) {
        if (!renderer->isSetUp()) return kTRNotValid;
        *out = renderer->getImageManager();
    } else {
        *out = imageManager;
    }
    return *out ? kTROk : kTRNotAllowed;
}

TRStatus TRMediaPlayerImporter::sampleBufferPool(TRMediaPlayerSampleBufferManager** out) const {
    if (!out) return kTRBadArgument;
    *out = nullptr;
    if (renderer) {
        if (!renderer->isSetUp()) return kTRNotValid;
        *out = renderer->getSampleBufferManager();
    } else {
        *out = sampleBufferManager;
    }
    return *out ? kTROk : kTRNotAllowed;
}

// The class has its own initialized field, which hides the base's, so the value is copied once the
// base constructor has run.
TRMediaPlayerImporterPseudoSync::TRMediaPlayerImporterPseudoSync(TRMediaPlayerRendererVisualInterface* owner,
                                                                 const std::string& key, const std::string& file,
                                                                 int32_t modeValue, int32_t directionValue)
    : TRMediaPlayerImporter(owner, key, file, modeValue, directionValue),
      initialized(TRMediaPlayerImporter::initialized) {}

TRMediaPlayerImporterPseudoSync::TRMediaPlayerImporterPseudoSync(TRMediaPlayerImageManager* images,
                                                                 TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                                 const std::string& key, const std::string& file,
                                                                 int32_t modeValue, int32_t directionValue)
    : TRMediaPlayerImporter(images, sampleBuffers, key, file, modeValue, directionValue),
      initialized(TRMediaPlayerImporter::initialized) {}

// Succeeds without doing anything, so an importer that cannot prefetch does not make the manager's
// prepareImporters report an error.
TRStatus TRMediaPlayerImporterPseudoSync::prefetchFrame(uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, bool) {
    return kTROk;
}

// The manager calls this for stills when supportsReducedDecode is true and passes the error on, so
// a class that reports reduced decoding needs its own version.
TRStatus TRMediaPlayerImporterPseudoSync::reducedSourceScale(uint32_t, double, double, double*, double*) {
    return kTRNotSupported;
}

TRMediaPlayerImporterAsync::TRMediaPlayerImporterAsync(TRMediaPlayerRendererVisualInterface* owner,
                                                       const std::string& key, const std::string& file)
    : TRMediaPlayerImporter(owner, key, file, 1, 0), initialized(TRMediaPlayerImporter::initialized) {}

TRMediaPlayerImporterAsync::TRMediaPlayerImporterAsync(TRMediaPlayerImageManager* images,
                                                       TRMediaPlayerSampleBufferManager* sampleBuffers,
                                                       const std::string& key, const std::string& file)
    : TRMediaPlayerImporter(images, sampleBuffers, key, file, 1, 0),
      initialized(TRMediaPlayerImporter::initialized) {}

TRStatus TRMediaPlayerImporterAsync::reducedSourceScale(uint32_t, double, double, double*, double*) {
    return kTRNotSupported;
}

TRStatus TRMediaPlayerImporterAsync::wakeDecoder(int32_t) { return kTRNotSupported; }

TRStatus chooseDecodeResolution(uint32_t decodeResolution, double scaleX, double scaleY, bool allowReduced,
                                uint32_t* outResolution, double* outScaleX, double* outScaleY) {
    // The negated comparisons refuse NaN as well as zero and negative scales.
    if (!(scaleX > 0.0) || !(scaleY > 0.0) || !outResolution || !outScaleX || !outScaleY) return kTRBadArgument;
    // Judging by the larger scale keeps both results below 1 when the resolution is lowered.
    // Scales 0.2 and 0.1 at resolution 1 give resolution 3 and scales 0.8 and 0.4.
    const double largest = scaleX > scaleY ? scaleX : scaleY;
    uint32_t resolution = decodeResolution;
    double factor = 1.0;
    if (allowReduced) {
        if (decodeResolution == 1) {
            if (largest < 0.25) {
                resolution = 3;
                factor = 4.0;
            } else if (largest < 0.5) {
                resolution = 2;
                factor = 2.0;
            }
        } else if (decodeResolution == 2 && largest < 0.5) {
            resolution = 3;
            factor = 2.0;
        }
    } else {
        // Without reduced decoding the picture arrives at full size, so the scale shrinks instead:
        // a request for 2 at scale 0.8 becomes resolution 1 at scale 0.4.
        resolution = 1;
        if (decodeResolution == 2) factor = 0.5;
        else if (decodeResolution == 3) factor = 0.25;
        else if (decodeResolution == 4) factor = 0.125;
    }
    *outResolution = resolution;
    *outScaleX = scaleX * factor;
    *outScaleY = scaleY * factor;
    return kTROk;
}

TRStatus chooseDecodeResolution(TRMediaPlayerPlayListRenderInfoVisualNode* node, uint32_t requested,
                                bool allowReduced) {
    if (!node) return kTRBadArgument;
    // Stored before the choice is made, so if the scales are refused the node keeps the requested
    // resolution and its old scales.
    node->decodeResolution = int32_t(requested);
    uint32_t resolution = 0;
    double x = 0, y = 0;
    const TRStatus s =
        chooseDecodeResolution(requested, node->horizontalScale, node->verticalScale, allowReduced, &resolution, &x, &y);
    if (s != kTROk) return s;
    node->decodeResolution = int32_t(resolution);
    node->horizontalScale = x;
    node->verticalScale = y;
    return kTROk;
}
