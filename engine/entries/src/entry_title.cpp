/*
 * Implements a play-list entry that draws a text title, with its style, an optional coloured
 * backplate and a name for display. The setters for style, name and backplate colour work under
 * the image mutex and mark the image stale. drawImage lays the text out, fits it to the requested
 * frame and renders it centred. create builds an entry from text and a style, while deserialize
 * fills an existing entry and leaves the outcome in its validity flag, which drawImage and several
 * setters check first.
 */
#include "engine/entries/entry_title.h"

#include "engine/entries/title_renderer.h"
#include "engine/render/image/image.h"
#include "entry_stored_form.h"
#include "new_object.h"

using Title = TRMediaPlayerPlayListEntryVisualTitle;

namespace {

// Both bounds are included. A NaN fails both comparisons, so it is refused along with values
// outside 0 to 1.
bool isBackplateChannel(double x) { return x >= 0.0 && x <= 1.0; }

}  // namespace

// A new title lasts 300 frames of 1001/30000 s, which is 10.01 s, and its section covers the whole
// of it. Frame width and height are set to 0 because a title has no source picture; drawImage gets
// its size from the caller.
Title::TRMediaPlayerPlayListEntryVisualTitle() {
    // If the base class failed to set itself up, the defaults are skipped and the entry stays
    // invalid, which create turns into a null result.
    if (!isValid()) return;
    setFrameValues(1001, 30000, 0, 0);
    TRMediaPlayerPlayListEntry::setNumFrames(300);
    setSection(0.0, 1.0);
    setUseImplicitAlphaForCompositing(true);
}

Title::TRMediaPlayerPlayListEntryVisualTitle(const Title& other)
    : TRMediaPlayerPlayListEntryVisualVariableLengthSource(other) {
    copyTitleValues(other);
}

Title& Title::operator=(const Title& other) {
    if (this == &other) return *this;
    TRMediaPlayerPlayListEntryVisualVariableLengthSource::operator=(other);
    copyTitleValues(other);
    return *this;
}

void Title::copyTitleValues(const Title& other) {
    m_titleString = other.m_titleString;
    m_stringAttribute.assign(other.m_stringAttribute);
    for (int i = 0; i < 4; ++i) m_backplate[i] = other.m_backplate[i];
    m_renderBackplate = other.m_renderBackplate;
    m_frameWidthBaseline = other.m_frameWidthBaseline;
    m_frameHeightBaseline = other.m_frameHeightBaseline;
}

// The style is required, but empty text is accepted. Null also covers a failed allocation and an
// entry that came out invalid, so a caller has one result to test. The style is copied into the
// entry with assign.
std::unique_ptr<Title> Title::create(const std::string& text, const TRMediaPlayerStringAttribute* style) {
    if (!style) return nullptr;
    std::unique_ptr<Title> title = trMakeObject<Title>();
    if (!title || !title->isValid()) return nullptr;
    title->m_titleString = text;
    title->m_stringAttribute.assign(*style);
    return title;
}

TRStatus Title::getTitleString(std::string* text) const {
    if (!text) return kTRBadArgument;
    *text = m_titleString;
    return kTROk;
}

TRStatus Title::getStringAttribute(TRMediaPlayerStringAttribute* style) {
    if (!style) return kTRBadArgument;
    style->assign(m_stringAttribute);
    setImageStale(true);
    return kTROk;
}

// Replaces the style and, where the layout changes, moves the origin so that the text box keeps
// its centre instead of its corner.
TRStatus Title::setStringAttribute(const TRMediaPlayerStringAttribute* style) {
    if (!isValid()) return kTRNotValid;
    if (!style) return kTRBadArgument;
    gcore::AutoLock hold(imageMutex());
    // The renderer for the old style and the comparison both need m_stringAttribute as it was, so
    // they must come before the assign below.
    TRMediaPlayerTitleRenderer before(m_stringAttribute);
    TRMediaPlayerTitleRenderer after(*style);
    const bool changed = m_stringAttribute.layoutDiffers(*style);
    m_stringAttribute.assign(*style);
    setImageStale(true);
    if (changed) {
        int32_t w0 = 0, h0 = 0, w1 = 0, h1 = 0;
        const char* text = m_titleString.c_str();
        // Both layouts have to succeed before the origin moves. If one fails, the new style is
        // still in place, the origin stays where it was and the call reports success.
        if (before.layoutText(text, &w0, &h0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == kTROk &&
            after.layoutText(text, &w1, &h1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) == kTROk) {
            double x = 0, y = 0;
            getOrigin(&x, &y);
            // Half the old size is added and half the new size taken away. With x = 100, an old
            // width of 400 and a new width of 600, x becomes 100 + 200 - 300 = 0, and the centre
            // is at 300 both before and after.
            setOrigin(x + w0 * 0.5 - w1 * 0.5, y + h0 * 0.5 - h1 * 0.5);
        }
    }
    return kTROk;
}

TRStatus Title::setTitleName(const std::string& name) {
    if (!isValid()) return kTRNotValid;
    // An empty name is refused, so this call cannot clear a name once it is set. displayName uses
    // the title text as long as the name is empty.
    if (name.empty()) return kTRBadArgument;
    gcore::AutoLock hold(imageMutex());
    m_titleName = name;
    setImageStale(true);
    return kTROk;
}

TRStatus Title::setBackplateColor(double red, double green, double blue, double alpha) {
    if (!isValid()) return kTRNotValid;
    // The four channels are checked before the first one is stored, so a refused colour leaves the
    // old backplate complete.
    for (double c : {red, green, blue, alpha})
        if (!isBackplateChannel(c)) return kTRBadArgument;
    gcore::AutoLock hold(imageMutex());
    m_backplate[0] = red;
    m_backplate[1] = green;
    m_backplate[2] = blue;
    m_backplate[3] = alpha;
    setImageStale(true);
    return kTROk;
}

// Each pointer may be null, which lets a caller ask for some of the channels.
TRStatus Title::getBackplateColor(double* red, double* green, double* blue, double* alpha) const {
    double* out[] = {red, green, blue, alpha};
    for (int i = 0; i < 4; ++i)
        if (out[i]) *out[i] = m_backplate[i];
    return kTROk;
}

TRStatus Title::setRenderBackplate(bool flag) {
    m_renderBackplate = flag;
    return kTROk;
}

// The baselines are kept for copies and for the stored form; drawImage does not read them.
TRStatus Title::setFrameBaselines(uint32_t width, uint32_t height) {
    m_frameWidthBaseline = width;
    m_frameHeightBaseline = height;
    return kTROk;
}

TRStatus Title::getFrameBaselines(uint32_t* width, uint32_t* height) const {
    if (width) *width = m_frameWidthBaseline;
    if (height) *height = m_frameHeightBaseline;
    return kTROk;
}

// An explicit name wins. Otherwise the result is the first line of the text that holds more than
// spaces: "\n  Hello\nWorld" gives "Hello". Spaces at the end of that line are kept, and a text of
// nothing but spaces and newlines gives an empty string.
std::string Title::displayName() const {
    if (!m_titleName.empty()) return m_titleName;
    const std::string& text = m_titleString;
    const size_t first = text.find_first_not_of("\n ");
    if (first == std::string::npos) return {};
    const size_t end = text.find('\n', first);
    return text.substr(first, end == std::string::npos ? std::string::npos : end - first);
}

TRStatus Title::fillEntryInfo(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                              uint32_t alphaChannels, bool wantImage, PlayListEntryInfo* info) {
    return fillEntryInfoWithImage(width, height, pixelFormat, bitDepth, alphaChannels, wantImage,
                                  {kTitle, displayName(), getNumStreams(), true}, info);
}

// Works in two layout passes: the first measures the text at its stored style to find the scale,
// the second measures it again at the scaled style to find the position. The image is not
// allocated until both have succeeded, so a layout failure leaves the caller's image untouched.
TRStatus Title::drawImage(uint32_t width, uint32_t height, uint32_t pixelFormat, uint32_t bitDepth,
                          uint32_t alphaChannels, TRMediaPlayerImage* image, bool lock) {
    if (!isValid()) return kTRNotValid;
    if (!image) return kTRBadArgument;
    // With lock false no mutex is taken here, so excluding concurrent changes to the title is up
    // to the caller.
    gcore::AutoLock hold(lock ? &imageMutex() : nullptr);
    TRMediaPlayerTitleRenderer renderer(m_stringAttribute);
    const char* text = m_titleString.c_str();
    int32_t boxWidth = 0, boxHeight = 0;
    if (TRStatus s = renderer.layoutText(text, &boxWidth, &boxHeight, nullptr, nullptr, nullptr, nullptr, nullptr,
                                         nullptr);
        s != kTROk)
        return s;
    // An empty box leaves nothing to fit: the text is drawn at its own size.
    double factor = 1.0;
    // The box is fitted into three quarters of the frame in both directions, and the tighter one
    // decides. A 960x90 box in a 1920x1080 frame gives min(1440/960, 810/90) = min(1.5, 9) = 1.5.
    // Small text is enlarged by the same rule.
    if (boxWidth > 0 && boxHeight > 0)
        factor = std::min(width * 0.75 / boxWidth, height * 0.75 / boxHeight);
    // The scaled style goes to the local renderer alone; m_stringAttribute keeps its size, so
    // drawing at another frame size starts from the same values.
    if (TRStatus s = renderer.setStyle(m_stringAttribute.scaled(factor)); s != kTROk) return s;
    int32_t widest = 0, lineTotal = 0, ascent = 0;
    if (TRStatus s = renderer.layoutText(text, nullptr, nullptr, &widest, &lineTotal, nullptr, &ascent, nullptr,
                                         nullptr);
        s != kTROk)
        return s;
    if (TRStatus s = image->allocate(width, height, pixelFormat, bitDepth, alphaChannels, 1.0, 1.0); s != kTROk)
        return s;
    // Without a backplate the image is still cleared, so the text is not drawn over whatever the
    // allocated memory holds.
    TRStatus s = m_renderBackplate ? image->fill(m_backplate[0], m_backplate[1], m_backplate[2], m_backplate[3])
                                   : image->clear();
    if (s != kTROk) return s;
    // Width becomes a double before the subtraction, as an unsigned one would wrap when the text
    // is wider than the frame. The cast then drops the fraction: 1920 and 1441 give 239.5, drawn
    // at 239.
    const double x = double(int32_t((double(width) - widest) * 0.5));
    // Centres the block of lines, then adds the ascent to get from the top of the block down to
    // the first baseline.
    const double y = double(int32_t((double(height) - lineTotal) * 0.5 + ascent));
    return renderer.renderText(text, image, x, y);
}

// The keys here must match those in deserialize. The base part is written by the general visual
// entry class, named explicitly so that the call does not come back to this override.
TRStatus Title::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRNodeWriter writer(TRNodeWriter::OnFailure::ClearNode);
    writer.add("BaseClass",
               [this](TRMediaPlayerSerializedObject* c) { return TRMediaPlayerPlayListEntryVisual::serialize(c); });
    writer.add("TitleString", [this](TRMediaPlayerSerializedObject* c) { return c->setString(m_titleString); });
    writer.addObject("StringAttribute", m_stringAttribute);
    writer.add("TitleName", [this](TRMediaPlayerSerializedObject* c) { return c->setString(m_titleName); });
    writer.addDouble("ExplicitColorBackplateColorR", m_backplate[0]);
    writer.addDouble("ExplicitColorBackplateColorG", m_backplate[1]);
    writer.addDouble("ExplicitColorBackplateColorB", m_backplate[2]);
    writer.addDouble("ExplicitColorBackplateColorA", m_backplate[3]);
    writer.addBool("RenderExplicitColorBackplate", m_renderBackplate);
    writer.addUInt32("FrameWidthBaseline", m_frameWidthBaseline);
    writer.addUInt32("FrameHeightBaseline", m_frameHeightBaseline);
    return writer.finish(node, getClassName(), kVersion);
}

// A null node or one of another class is refused with an error. After that the call returns kTROk
// even when reading fails, so callers must test isValid() to learn the result.
TRStatus Title::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    // The fields are split into two tables because the style, number 1026, is an object with its
    // own reader and sits between them.
    const TRStoredField before[] = {{"TitleString", 1025, &m_titleString}};
    const TRStoredField after[] = {
        {"TitleName", 1027, &m_titleName},
        {"ExplicitColorBackplateColorR", 1028, &m_backplate[0]},
        {"ExplicitColorBackplateColorG", 1029, &m_backplate[1]},
        {"ExplicitColorBackplateColorB", 1030, &m_backplate[2]},
        {"ExplicitColorBackplateColorA", 1031, &m_backplate[3]},
        {"RenderExplicitColorBackplate", 1032, &m_renderBackplate},
        {"FrameWidthBaseline", 1033, &m_frameWidthBaseline, false},
        {"FrameHeightBaseline", 1034, &m_frameHeightBaseline, false},
    };
    TRNodeChildren children;
    // Each step runs only if the one before succeeded. A failure part way leaves the members
    // already read with their new values, and the entry is marked invalid below.
    bool ok = trOpenEntryNode(node, kVersion, 1, &children, this, &deserializeBaseClass) == kTROk;
    ok = ok && trReadFields(children, before, 1) == kTROk;
    TRMediaPlayerSerializedObject* style = ok ? children.find("StringAttribute", 1026) : nullptr;
    ok = style && m_stringAttribute.deserialize(style) == kTROk;
    ok = ok && trReadFields(children, after, sizeof after / sizeof after[0]) == kTROk;
    setValid(ok);
    return kTROk;
}
