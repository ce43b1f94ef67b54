#pragma once
// A clip's metadata effect chain as data: colour and geometry effects in
// order, the camera record and the source colour matrix. Built once by the
// edit-list reader and not changed afterwards; effects are shared by the
// chains that refer to them (a refreshed codec colour effect shares its user
// data's effects) and freed with the last of them. A chain has no lock: its
// holder guards it.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TRMediaPlayerPlayListRenderInfoTimeMapper;

class TRMetaData2 {
public:
    struct CameraInfo {
        bool fill = false;
        int32_t lensKavex = 4;  // lens codes: 0 rectilinear, 1 fisheye, 2 viro3black,
        bool spherical = false;  // 3 viro3plusblack, 4 viro4, 5 hyperhemi, 6 equirect
        double sensorCrop = 1.0;
        int32_t srcLens = 6;
        bool sourceMatrixSet = false;
        // sourceMatrixSet: any of the twelve values differs from identity by
        // more than 1e-7 (compared in single precision).
        void updateMatrixFlag(const std::array<double, 12>& matrix);
    };

    // A keyframed parameter. Key times are ascending, in keyTimeUnits
    // (0 seconds, 1 frames, 2 normalized) measured against basis
    // (0 playlist_relative, 1 playlist_absolute, 2 source). The effect reader
    // calls it KeyframedValue; the record's own name holds.
    struct AnimatedValue {
        AnimatedValue() = default;
        explicit AnimatedValue(double staticValue) : value(staticValue) {}

        // The owned key arrays with their count: vectors carry their own
        // length, so count() (the shorter of the two) can never run past
        // either array, and copyFrom copies them whole.
        std::vector<double> keyTimes;
        std::vector<double> keyValues;
        int32_t keyTimeUnits = 0;
        int32_t interpolator = 1;  // 0 constant, 1 linear, 2 easein, 3 easeout, 4 easeinout
        int32_t basis = 2;
        int32_t originTimeUnits = 2;  // carried, not used in evaluation
        double origin = 0.0;          // carried, not used in evaluation
        double value = 0.0;           // the value while there are no keys

        // Number of complete keys (a time with its value).
        int32_t count() const;
        void copyFrom(const AnimatedValue& other) { *this = other; }
        // The value at a play-list frame; the key time is the mapper's
        // conversion of the frame into keyTimeUnits against basis.
        double evaluate(uint32_t frame, TRMediaPlayerPlayListRenderInfoTimeMapper& mapper) const;
        // The value at a key time already in the keys' units.
        double evaluateAt(double keyTime) const;
    };

    class BaseFx {
    public:
        explicit BaseFx(int32_t type) : m_type(type) {}
        virtual ~BaseFx() = default;
        // A new effect of the same class with every parameter copied.
        virtual std::unique_ptr<BaseFx> clone() const = 0;
        int32_t type() const { return m_type; }

    protected:
        BaseFx(const BaseFx&) = default;
        BaseFx& operator=(const BaseFx&) = default;

    private:
        int32_t m_type;
    };

    template <typename Self, int32_t Type>
    class Fx : public BaseFx {
    public:
        static constexpr int32_t kType = Type;
        Fx() : BaseFx(Type) {}
        std::unique_ptr<BaseFx> clone() const override {
            return std::make_unique<Self>(static_cast<const Self&>(*this));
        }
    };

    class GeometryFx : public Fx<GeometryFx, 0> {
    public:
        struct Values {
            double zoom, horizontal, horizontal2, vertical, rotation, hzoom, hdynamic, center;
        };
        AnimatedValue zoom{1.0}, horizontal{0.0}, horizontal2{0.0}, vertical{0.0}, rotation{0.0}, hzoom{1.0},
            hdynamic{1.0}, center{0.5};
        bool flipVertical = false;
        bool flipHorizontal = false;
        Values evaluate(uint32_t frame, TRMediaPlayerPlayListRenderInfoTimeMapper& mapper) const;
    };

    // Curve codes: 0 videoGamma, 1 clarisk, 2 cineon95-685, 3 cineon95-985,
    // 4 linearLight, 5 customLog, 6 customGamma, 7 customCineon,
    // 8 customCineon985, 9 si2klog, 10 r-space, 11 dlsr-log, 12 s-log, 13 log-c.
    class LutFx : public Fx<LutFx, 1> {
    public:
        int32_t curve = 4;
        double custom = 1.0;
    };
    class LutRgbFx : public Fx<LutRgbFx, 2> {
    public:
        int32_t curve = 4;
        double custom = 1.0;
    };
    class WhiteBalanceFx : public Fx<WhiteBalanceFx, 3> {
    public:
        AnimatedValue temp{6500.0}, tint{0.0}, red{1.0}, green{1.0}, blue{1.0};
    };
    class ExposureFx : public Fx<ExposureFx, 4> {
    public:
        AnimatedValue amount{1.0};
    };
    class ShadowsFx : public Fx<ShadowsFx, 5> {
    public:
        AnimatedValue amount{1.0};
    };
    class BrightnessFx : public Fx<BrightnessFx, 6> {
    public:
        AnimatedValue amount{1.0};
    };
    class VibranceFx : public Fx<VibranceFx, 7> {
    public:
        AnimatedValue amount{1.0};
    };
    class SaturationFx : public Fx<SaturationFx, 8> {
    public:
        AnimatedValue amount{1.0};
    };
    class ContrastFx : public Fx<ContrastFx, 9> {
    public:
        AnimatedValue amount{1.0};
    };
    // Kinds: 0 neutral, 1 source, 2 viro3silver, 3 viro3black, 4 custom.
    class ColorMatrixFx : public Fx<ColorMatrixFx, 10> {
    public:
        int32_t kind = 0;
        std::array<double, 12> custom = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    };
    class CdlFx : public Fx<CdlFx, 11> {
    public:
        struct Values {
            double rgain, ggain, bgain, rgamma, ggamma, bgamma, rlift, glift, blift;
        };
        AnimatedValue rgain{1.0}, ggain{1.0}, bgain{1.0}, rgamma{1.0}, ggamma{1.0}, bgamma{1.0}, rlift{0.0},
            glift{0.0}, blift{0.0};
        Values evaluate(uint32_t frame, TRMediaPlayerPlayListRenderInfoTimeMapper& mapper) const;
    };
    class Lut3DFx : public Fx<Lut3DFx, 12> {
    public:
        // At most 255 characters; longer names are cut.
        void setLookName(const std::string& name) { lookName = name.substr(0, 255); }
        std::string lookName = "none";
    };
    class SharpenFx : public Fx<SharpenFx, 13> {
    public:
        AnimatedValue amount{0.0};  // positive sharpens, negative blurs
    };
    class VignetteFx : public Fx<VignetteFx, 14> {
    public:
        AnimatedValue vignette{0.0}, width{0.3}, level{0.0};
    };
    // Types: 0 none, 1 4:3, 2 3:2, 3 16:9, 4 1.85:1, 5 2.39:1, 6 custom.
    class MaskFx : public Fx<MaskFx, 15> {
    public:
        int32_t maskType = 0;
        double customWidth = 1.0;
        double customHeight = 1.0;
    };
    class ShaderFx : public Fx<ShaderFx, 16> {
    public:
        // A copy starts without a compiled program.
        std::unique_ptr<BaseFx> clone() const override;
        std::string fragmentShader;
        std::map<std::string, float> uniforms1f;
        std::map<std::string, int32_t> uniforms1i;
        std::map<std::string, std::array<float, 2>> uniforms2f;
        std::map<std::string, std::array<float, 3>> uniforms3f;
        std::map<std::string, std::array<float, 4>> uniforms4f;
        int32_t program = 0;  // GL program id once the filter pipeline compiled the shader
    };

    TRMetaData2() = default;
    TRMetaData2(const TRMetaData2&) = delete;
    TRMetaData2& operator=(const TRMetaData2&) = delete;
    // Deep copy: every effect cloned; camera and matrix copied.
    void copyFrom(const TRMetaData2& other);
    // Refers to the other chain's very effect objects (shared, not cloned).
    void shareFrom(const TRMetaData2& other);

    GeometryFx* addGeometryFx() { return add<GeometryFx>(); }
    LutFx* addLutFx() { return add<LutFx>(); }
    LutRgbFx* addLutRgbFx() { return add<LutRgbFx>(); }
    WhiteBalanceFx* addWhiteBalanceFx() { return add<WhiteBalanceFx>(); }
    ExposureFx* addExposureFx() { return add<ExposureFx>(); }
    ShadowsFx* addShadowsFx() { return add<ShadowsFx>(); }
    BrightnessFx* addBrightnessFx() { return add<BrightnessFx>(); }
    VibranceFx* addVibranceFx() { return add<VibranceFx>(); }
    SaturationFx* addSaturationFx() { return add<SaturationFx>(); }
    ContrastFx* addContrastFx() { return add<ContrastFx>(); }
    ColorMatrixFx* addColorMatrixFx() { return add<ColorMatrixFx>(); }
    CdlFx* addCdlFx() { return add<CdlFx>(); }
    Lut3DFx* addLut3DFx() { return add<Lut3DFx>(); }
    SharpenFx* addSharpenFx() { return add<SharpenFx>(); }
    VignetteFx* addVignetteFx() { return add<VignetteFx>(); }
    MaskFx* addMaskFx() { return add<MaskFx>(); }
    ShaderFx* addShaderFx() { return add<ShaderFx>(); }

    // The effect at index as a LutFx when it is one; null otherwise.
    LutFx* lutFxAt(int32_t index) const;

    const std::vector<std::shared_ptr<BaseFx>>& effects() const { return m_effects; }
    CameraInfo camera;
    std::array<double, 12> sourceMatrix = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

private:
    template <typename T>
    T* add() {
        auto fx = std::make_shared<T>();
        m_effects.push_back(fx);
        return fx.get();
    }

    std::vector<std::shared_ptr<BaseFx>> m_effects;
};
