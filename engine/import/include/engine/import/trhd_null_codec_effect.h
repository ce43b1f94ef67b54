#pragma once
// The intermediate codec's colour effect on frames that another decoder
// produced. Without an effect chain in the clip's user data the codec's image
// developer processes the frame with the clip's active metadata; with one,
// the chain becomes a filter pipeline of the filter library, kept between
// frames while the planned filters stay the same, configured for each frame
// and run on the GPU or the CPU as the shared graphics context decides.
// One thread uses an effect at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "engine/entries/metadata2.h"
#include "engine/import/effect.h"

class TRMediaPlayerImporterUserData;
class TRMediaPlayerImporterUserDataTRHD;
class TRMetaData2;
struct TRHD_DecoderObject;
struct TRHD_MetadataObject;
struct gil_image;
struct gil_pipeline;

class TRMediaPlayerEffectPropertyTRHDNullCodec : public TRMediaPlayerEffectProperty {
public:
    static constexpr uint32_t kTypeTag = 0x54524844;  // "TRHD"

    // A property holding a copy of the user data (with a deep copy of its
    // chain); null for missing or other user data, or when the copy fails.
    static std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> create(const TRMediaPlayerImporterUserData* userData);
    static std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> clone(
        const TRMediaPlayerEffectPropertyTRHDNullCodec* property);
    ~TRMediaPlayerEffectPropertyTRHDNullCodec() override;

    uint32_t getTypeTag() const override { return kTypeTag; }
    TRMediaPlayerImporterUserDataTRHD* userData() const { return m_userData.get(); }

private:
    TRMediaPlayerEffectPropertyTRHDNullCodec() = default;
    std::unique_ptr<TRMediaPlayerImporterUserDataTRHD> m_userData;
};

// Registers TRMediaPlayerEffectPropertyTRHDNullCodec::create as the render
// store's null-codec effect factory.
void installNullCodecEffectFactory();

class TRMediaPlayerEffectTRHDNullCodec : public TRMediaPlayerEffect {
public:
    static constexpr uint32_t kTypeTag = TRMediaPlayerEffectPropertyTRHDNullCodec::kTypeTag;
    // Shader texts and uniform maps larger than these are refused before
    // compiling: the text comes unchecked from the edit list, and handing any
    // size to the GL compiler lets a damaged or hostile project stall or
    // exhaust the driver.
    static constexpr size_t kMaxShaderText = 64 * 1024;
    static constexpr size_t kMaxUniforms = 256;

    // An effect for images of that size and format (pixel type 6 at 8 bits,
    // or 2 at 16 bits); null without a property, for a zero size, another
    // format or a failure of the codec library.
    static std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> create(
        uint32_t width, uint32_t height, int32_t pixelType, int32_t bits,
        const TRMediaPlayerEffectPropertyTRHDNullCodec* property);
    static std::unique_ptr<TRMediaPlayerEffectTRHDNullCodec> createForImage(
        const TRMediaPlayerImage* image, const TRMediaPlayerEffectPropertyTRHDNullCodec* property);
    ~TRMediaPlayerEffectTRHDNullCodec() override;
    TRMediaPlayerEffectTRHDNullCodec(const TRMediaPlayerEffectTRHDNullCodec&) = delete;
    TRMediaPlayerEffectTRHDNullCodec& operator=(const TRMediaPlayerEffectTRHDNullCodec&) = delete;

    TRStatus apply(TRMediaPlayerImage* source, TRMediaPlayerImage* destination,
                   TRMediaPlayerPlayListRenderInfoTimeMapper* mapper) override;
    // Always false: the effect stage refreshes the effect every time.
    bool matchesProperty(const TRMediaPlayerImage*, const TRMediaPlayerEffectProperty*) override { return false; }
    bool isCompatible(uint32_t, uint32_t, int32_t, int32_t) override { return false; }
    bool updateProperty(const TRMediaPlayerImage* image, const TRMediaPlayerEffectProperty* property) override;
    // Shares the user data's chain effects (and takes its camera record and
    // source matrix); false, with a message on standard error, for other
    // user data or a missing chain on either side.
    bool updateUserData(const TRMediaPlayerImporterUserData* userData);
    uint32_t getTypeTag() const override { return kTypeTag; }
    bool isReady() const override { return m_ready; }

    // Pipelines built so far (each plan change builds one).
    uint64_t pipelinesBuilt() const { return m_builds; }
    // The planned filter ids of the last frame.
    const std::vector<int32_t>& plannedFilters() const { return m_planIds; }
    TRHD_DecoderObject* decoder() const { return m_decoder; }
    const TRMediaPlayerEffectPropertyTRHDNullCodec* property() const { return m_property.get(); }

    // What white balance, exposure and saturation leave for the colour
    // matrices that follow them.
    struct ColourState {
        double saturation = 1, exposure = 1, red = 1, green = 1, blue = 1;
    };

private:
    enum class Phase { kPlan, kPush, kConfigure };

    TRMediaPlayerEffectTRHDNullCodec() = default;
    TRStatus developWithoutChain(TRMediaPlayerImage* source, TRMediaPlayerImage* destination);
    int runPhase(Phase phase, const TRMetaData2& chain, uint32_t frame, TRMediaPlayerPlayListRenderInfoTimeMapper& mapper,
                 bool gpu, const TRMediaPlayerImage& destination);
    void destroyPipeline();
    void logOnce(int32_t index, const char* what);

    TRHD_DecoderObject* m_decoder = nullptr;
    TRHD_MetadataObject* m_metadata = nullptr;
    uint32_t m_width = 0;
    uint32_t m_height = 0;
    int32_t m_pixelType = 0;
    int32_t m_bits = 0;
    std::unique_ptr<TRMediaPlayerEffectPropertyTRHDNullCodec> m_property;
    bool m_ready = false;
    gil_pipeline* m_pipeline = nullptr;
    bool m_pipelineGpu = false;
    // The plan: the filter ids, the effects that contribute and their chain
    // indexes (the effects are the chain's, not owned).
    std::vector<int32_t> m_planIds;
    std::vector<const TRMetaData2::BaseFx*> m_plannedEffects;
    std::vector<int32_t> m_planIndexes;
    std::map<int32_t, bool> m_contributes;
    std::map<int32_t, int32_t> m_secondHandle;
    std::vector<int32_t> m_handles;
    ColourState m_colour;
    // CPU displacement maps in use, by chain index: the filters read the
    // slots, and holding the maps keeps an eviction from freeing them.
    std::map<int32_t, std::shared_ptr<gil_image>> m_maps;
    std::map<int32_t, gil_image*> m_mapSlots;
    // Compiled shader programs by chain index, kept here rather than in the
    // chain's ShaderFx::program: the chain's effects are shared between colour
    // effects (updateUserData), and each pipeline compiles its own program.
    std::map<int32_t, int32_t> m_programs;
    std::set<std::pair<int32_t, const char*>> m_logged;
    uint64_t m_builds = 0;
};
