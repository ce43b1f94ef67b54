#pragma once
// The play-list entry of a title: UTF-8 text (lines split by line feeds)
// drawn with a title text style over a transparent picture or a plain colour
// backplate. Its length is its owner's choice. The entry itself draws only
// its prepared picture: a preview of the whole text, scaled to fill three
// quarters of the picture's width or height and centred.
//
// The title has no lock of its own: the setters that change what the preview
// shows hold the visual base's image lock; the getters, the text and
// setRenderBackplate take none.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/entries/entry_visual.h"
#include "engine/entries/string_attribute.h"

class TRMediaPlayerPlayListEntryVisualTitle : public TRMediaPlayerPlayListEntryVisualVariableLengthSource {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryVisualTitle"; }
    static constexpr uint32_t kVersion = 1;

    // 300 frames at 30000/1001, transparent black backplate (not drawn).
    TRMediaPlayerPlayListEntryVisualTitle();
    // The title name is not copied: a copy's is empty.
    TRMediaPlayerPlayListEntryVisualTitle(const TRMediaPlayerPlayListEntryVisualTitle& other);
    // The target keeps its title name.
    TRMediaPlayerPlayListEntryVisualTitle& operator=(const TRMediaPlayerPlayListEntryVisualTitle& other);
    ~TRMediaPlayerPlayListEntryVisualTitle() override = default;

    // None without a style; the title takes the text and a copy of the style.
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisualTitle> create(const std::string& text,
                                                                         const TRMediaPlayerStringAttribute* style);

    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Versions 0 and 1; 2 for a missing node or another class, otherwise 0
    // with the outcome in the valid flag (the frame baselines are optional).
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;
    int32_t getEntryType() const override { return kTitle; }
    // Kind 3, named by the title name or else the text's first line.
    TRStatus fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitsPerComponent,
                           uint32_t extraChannels, bool wantImage, PlayListEntryInfo* info) override;
    TRStatus drawImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth, uint32_t alphaChannels,
                       TRMediaPlayerImage* image, bool lock) override;

    TRStatus getTitleString(std::string* text) const;
    // The style into the output; marks the preview stale, as callers edit
    // and set it back.
    TRStatus getStringAttribute(TRMediaPlayerStringAttribute* style);
    // Takes the style; a style that lays the text out differently moves the
    // origin so that the text box keeps its centre.
    TRStatus setStringAttribute(const TRMediaPlayerStringAttribute* style);
    // 2 for an empty name.
    TRStatus setTitleName(const std::string& name);
    const std::string& getTitleName() const { return m_titleName; }
    // 2 (nothing stored) when a channel lies outside 0..1; does not switch
    // the backplate on.
    TRStatus setBackplateColor(double red, double green, double blue, double alpha);
    TRStatus getBackplateColor(double* red, double* green, double* blue, double* alpha) const;
    TRStatus setRenderBackplate(bool flag);
    bool getRenderBackplate() const { return m_renderBackplate; }
    TRStatus setFrameBaselines(uint32_t width, uint32_t height);
    TRStatus getFrameBaselines(uint32_t* width, uint32_t* height) const;

private:
    void copyTitleValues(const TRMediaPlayerPlayListEntryVisualTitle& other);
    // The name shown for the title: its name, or the text's first line.
    std::string displayName() const;

    std::string m_titleString;
    TRMediaPlayerStringAttribute m_stringAttribute;
    std::string m_titleName;
    double m_backplate[4] = {0.0, 0.0, 0.0, 1.0};
    bool m_renderBackplate = false;
    uint32_t m_frameWidthBaseline = 0;
    uint32_t m_frameHeightBaseline = 0;
};
