/*
 * Holds a title's text style as maps from a text key to a value, with one key, kWholeText,
 * standing for the whole text, plus a few plain shadow and outline settings. The setters replace a
 * whole map, the comparisons tell a layout change from any other change, and scaled makes a
 * resized copy. A style is written in the named layout only, while reading also takes the older
 * numbered layout and turns version 0 baseline offsets from pixels into multiples of the height.
 * The reader works straight on the style's members in a fixed order and stops at the first
 * failure, so what it read before that point stays in the style.
 */
#include "engine/entries/string_attribute.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/entries/title_fonts.h"
#include "node_writer.h"

using Style = TRMediaPlayerStringAttribute;
using Node = TRMediaPlayerSerializedObject;

namespace {

// The property numbers of the enum-indexed layout (versions 0 and 1).
enum StyleIndex : uint64_t {
    // These numbers are part of stored data: the reader looks a property up by them when the
    // version is 0 or 1, so an existing value must not change. Writing uses names and needs no
    // number here.
    kIndexFontNameMap = 2,
    kIndexColorMap = 3,
    kIndexOutlineColorMap = 4,
    kIndexIndividuallyOutlined = 5,
    kIndexOutlineWidthMap = 6,
    kIndexKerningMap = 7,
    kIndexBaselineOffsetMap = 8,
    kIndexHeightMap = 9,
    kIndexDrawDropShadow = 10,
    kIndexDropShadowColor = 11,
    kIndexDropShadowOffsetX = 12,
    kIndexDropShadowOffsetY = 13,
    kIndexDropShadowBlur = 14,
    kIndexDropShadowParallax = 15,
    kIndexOSSpecificFontTokenMap = 16,
};

// The order matters twice: it matches the red, green, blue, alpha order of the value arrays, and
// the position 0 to 3 is also the part's number in the numbered layout.
const char* const kColorKeys[4] = {"ColorR", "ColorG", "ColorB", "ColorA"};

// A map item's name: the prefix and the key as a signed number ("...Value-1").
std::string styleItemName(const char* prefix, uint32_t key) { return trListKey(prefix, int32_t(key)); }

// Both bounds are exclusive, and NaN gives false for any target.
bool nearly(double value, double target) { return value > target - 1e-9 && value < target + 1e-9; }

// Writes a color as a child node with four named numbers, an empty class name and version 0;
// readColor takes the same four parts back and needs all of them.
TRStatus writeStyleColor(Node* node, const TRStringAttributeColor& c) {
    TRNodeWriter writer;
    const float values[4] = {c.red, c.green, c.blue, c.alpha};
    for (int i = 0; i < 4; ++i) writer.addDouble(kColorKeys[i], values[i]);
    return writer.finish(node, "", 0);
}

// Writes one map as a child node with one item for each entry, named by prefix and key. For
// example, HeightMap with key 3 gives an item "HeightMapValue3". The lambdas hold references to
// this call's parameters, so they are valid only while the call runs.
template <typename V, typename WriteItem>
void addStyleMap(TRNodeWriter& writer, const char* key, const char* prefix, const std::map<uint32_t, V>& map,
                 WriteItem writeItem) {
    // An empty map leaves no key in the node at all. On reading, OSSpecificFontTokenMap is the one
    // map that may be missing; a missing map of another kind ends the read.
    if (map.empty()) return;
    writer.add(key, [&](Node* node) {
        TRNodeWriter items;
        for (const auto& item : map)
            items.add(styleItemName(prefix, item.first), [&](Node* c) { return writeItem(c, item.second); });
        return items.finish(node, "", 0);
    });
}

}  // namespace

// ---- values

Style::TRMediaPlayerStringAttribute() { resetToDefaults(); }

// Empties the maps but then puts back one baseline offset, so a cleared style still has
// BaselineOffsetMap filled while it has no font, color or height. The shadow settings go to their
// defaults here: on, opaque black, 10 by 10, no blur and no parallax.
TRStatus Style::clear() {
    FontNameMap.clear();
    OSSpecificFontTokenMap.clear();
    ColorMap.clear();
    OutlineColorMap.clear();
    OutlineWidthMap.clear();
    KerningMap.clear();
    BaselineOffsetMap.clear();
    HeightMap.clear();
    IndividuallyOutlined = false;
    DrawDropShadow = true;
    DropShadowColor = {0, 0, 0, 1};
    DropShadowOffsetX = DropShadowOffsetY = 10;
    DropShadowBlur = DropShadowParallax = 0;
    BaselineOffsetMap[kWholeText] = 1.1f;
    return kTROk;
}

// Builds on clear, which supplies the baseline offset and the shadow defaults, and adds one
// whole-text entry to each map except the font token map. The result therefore passes isUniform.
TRStatus Style::resetToDefaults() {
    clear();
    FontNameMap[kWholeText] = trDefaultTitleFontFile();
    ColorMap[kWholeText] = {1, 1, 1, 1};
    OutlineColorMap[kWholeText] = {1, 1, 1, 1};
    OutlineWidthMap[kWholeText] = 0;
    KerningMap[kWholeText] = 0;
    HeightMap[kWholeText] = 12;
    return kTROk;
}

// Like the other map setters below, this assigns a new map with a single whole-text entry, so
// entries for other keys are dropped. The font token map is separate and keeps its content.
TRStatus Style::setFontName(const std::string& path) {
    FontNameMap = {{kWholeText, path}};
    return kTROk;
}

// Leaves FontNameMap alone, so a style can carry a font file and a token together.
TRStatus Style::setOSSpecificFontToken(const std::string& name) {
    OSSpecificFontTokenMap = {{kWholeText, name}};
    return kTROk;
}

TRStatus Style::clearOSSpecificFontToken() {
    OSSpecificFontTokenMap.clear();
    return kTROk;
}

TRStatus Style::setColor(float red, float green, float blue, float alpha) {
    ColorMap = {{kWholeText, {red, green, blue, alpha}}};
    return kTROk;
}

TRStatus Style::setOutlineColor(float red, float green, float blue, float alpha) {
    OutlineColorMap = {{kWholeText, {red, green, blue, alpha}}};
    return kTROk;
}

TRStatus Style::setHeight(float value) {
    HeightMap = {{kWholeText, value}};
    return kTROk;
}

TRStatus Style::setOutlineWidth(float value) {
    OutlineWidthMap = {{kWholeText, value}};
    return kTROk;
}

TRStatus Style::setKerning(float value) {
    KerningMap = {{kWholeText, value}};
    return kTROk;
}

// The value is a multiple of the text height, not a pixel count, which is why scaled leaves it as
// it is.
TRStatus Style::setBaselineOffset(float value) {
    BaselineOffsetMap = {{kWholeText, value}};
    return kTROk;
}

TRStatus Style::setIndividuallyOutlined(bool flag) {
    IndividuallyOutlined = flag;
    return kTROk;
}

TRStatus Style::setDrawDropShadow(bool flag) {
    DrawDropShadow = flag;
    return kTROk;
}

TRStatus Style::setDropShadowColor(float red, float green, float blue, float alpha) {
    DropShadowColor = {red, green, blue, alpha};
    return kTROk;
}

// Sets the offsets only; blur and parallax keep their values.
TRStatus Style::setDropShadowOffsets(float x, float y) {
    DropShadowOffsetX = x;
    DropShadowOffsetY = y;
    return kTROk;
}

// Returns a resized copy and leaves this style unchanged. With factor 2 the default height 12
// becomes 24 and the shadow offsets 10 become 20, while the baseline offset stays 1.1 because it
// is relative to the height: 13.2 pixels then become 26.4 without touching it.
Style Style::scaled(double factor) const {
    Style copy(*this);
    // A factor of about 0 gives an unscaled copy, just as 1 does, so a zero factor never wipes out
    // the sizes.
    if (nearly(factor, 0.0) || nearly(factor, 1.0)) return copy;
    for (ValueMap* map : {&copy.OutlineWidthMap, &copy.KerningMap, &copy.HeightMap})
        for (auto& item : *map) item.second = float(item.second * factor);
    for (float* value : {&copy.DropShadowOffsetX, &copy.DropShadowOffsetY, &copy.DropShadowBlur,
                         &copy.DropShadowParallax})
        *value = float(*value * factor);
    return copy;
}

namespace {

// Compares sizes first, which is what lets the loop advance j without checking it against b.end().
// Values are then paired in ascending key order; the keys themselves take no part in the result.
template <typename V, typename Same>
bool styleMapValuesDiffer(const std::map<uint32_t, V>& a, const std::map<uint32_t, V>& b, Same same) {
    if (a.size() != b.size()) return true;
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (!same(i->second, j->second)) return true;
    return false;
}

}  // namespace

// Looks only at fonts, font tokens, outline widths, the outline flag and heights. A change of
// color, kerning, baseline offset or shadow gives false here, so use operator== to find any
// change.
bool Style::layoutDiffers(const Style& other) const {
    const auto sameText = [](const std::string& a, const std::string& b) { return a == b; };
    // NaN compares unequal, as an unordered value must.
    const auto sameFloat = [](float a, float b) { return a == b; };
    return styleMapValuesDiffer(FontNameMap, other.FontNameMap, sameText) ||
           styleMapValuesDiffer(OSSpecificFontTokenMap, other.OSSpecificFontTokenMap, sameText) ||
           styleMapValuesDiffer(OutlineWidthMap, other.OutlineWidthMap, sameFloat) ||
           IndividuallyOutlined != other.IndividuallyOutlined ||
           styleMapValuesDiffer(HeightMap, other.HeightMap, sameFloat);
}

// True when each of the seven maps holds exactly one entry and its key is kWholeText. An empty map
// makes it false, as after clear; the font token map is not asked, since it may be empty.
bool Style::isUniform() const {
    const auto whole = [](const auto& map) { return map.size() == 1 && map.begin()->first == kWholeText; };
    return whole(FontNameMap) && whole(ColorMap) && whole(OutlineColorMap) && whole(OutlineWidthMap) &&
           whole(KerningMap) && whole(BaselineOffsetMap) && whole(HeightMap);
}

// Compares the maps with their keys, unlike layoutDiffers, and covers the shadow settings too. A
// new member has to be added here as well as in serialize and in the reader. Floats are compared
// exactly, so a NaN in a float member makes a style unequal even to its own copy.
bool Style::operator==(const Style& o) const {
    return FontNameMap == o.FontNameMap && OSSpecificFontTokenMap == o.OSSpecificFontTokenMap &&
           ColorMap == o.ColorMap && OutlineColorMap == o.OutlineColorMap &&
           IndividuallyOutlined == o.IndividuallyOutlined && OutlineWidthMap == o.OutlineWidthMap &&
           KerningMap == o.KerningMap && BaselineOffsetMap == o.BaselineOffsetMap &&
           HeightMap == o.HeightMap && DrawDropShadow == o.DrawDropShadow &&
           DropShadowColor == o.DropShadowColor && DropShadowOffsetX == o.DropShadowOffsetX &&
           DropShadowOffsetY == o.DropShadowOffsetY && DropShadowBlur == o.DropShadowBlur &&
           DropShadowParallax == o.DropShadowParallax;
}

// ---- stored form

TRStatus Style::serialize(Node* node) {
    // The null check comes before anything is built; later failures are collected by the writer
    // and come back from finish.
    if (!node) return kTRBadArgument;
    const auto text = [](Node* c, const std::string& v) { return c->setString(v); };
    const auto number = [](Node* c, float v) { return c->setDouble(v); };
    TRNodeWriter writer(TRNodeWriter::OnFailure::KeepNodeWhenAnyNodeIsOutOfMemory);
    addStyleMap(writer, "FontNameMap", "FontNameMapValue", FontNameMap, text);
    addStyleMap(writer, "OSSpecificFontTokenMap", "OSSpecificFontTokenMapValue", OSSpecificFontTokenMap, text);
    addStyleMap(writer, "ColorMap", "ColorMapValue", ColorMap, writeStyleColor);
    addStyleMap(writer, "OutlineColorMap", "OutlineColorMapValue", OutlineColorMap, writeStyleColor);
    addStyleMap(writer, "OutlineWidthMap", "OutlineWidthMapValue", OutlineWidthMap, number);
    addStyleMap(writer, "KerningMap", "KerningMapValue", KerningMap, number);
    addStyleMap(writer, "BaselineOffsetMap", "BaselineOffsetMapValue", BaselineOffsetMap, number);
    addStyleMap(writer, "HeightMap", "HeightMapValue", HeightMap, number);
    writer.addBool("DrawDropShadow", DrawDropShadow);
    writer.add("DropShadowColor", [this](Node* c) { return writeStyleColor(c, DropShadowColor); });
    writer.addDouble("DropShadowOffsetX", DropShadowOffsetX);
    writer.addDouble("DropShadowOffsetY", DropShadowOffsetY);
    writer.addDouble("DropShadowBlur", DropShadowBlur);
    writer.addDouble("DropShadowParallax", DropShadowParallax);
    writer.addBool("IndividuallyOutlined", IndividuallyOutlined);
    // The properties above are written by name, and deserialize takes versions below 2 as
    // numbered, so kVersion has to stay at 2 or more for this form to be read back.
    return writer.finish(node, getClassName(), kVersion);
}

// Reads a stored style in either layout, property by property; the first
// failure stops it.
class TRStringAttributeReader {
public:
    // Keeps a plain pointer to the style, which must outlive the reader. When the node's children
    // cannot be opened, m_open stays false and read changes nothing.
    TRStringAttributeReader(Style* style, const Node* node, bool numbered) : m_style(style), m_numbered(numbered) {
        m_open = m_children.open(node, numbered) == kTROk;
    }

    // Each map is cleared just before it is read, so a failure leaves the earlier properties
    // loaded, the failing map empty or partly filled, and the later ones with the values they had
    // before. A missing map counts as a failure except for the font tokens.
    void read(uint32_t version) {
        if (!m_open) return;
        Style& s = *m_style;
        s.FontNameMap.clear();
        if (!readTextMap(find("FontNameMap", kIndexFontNameMap), "FontNameMapValue", &s.FontNameMap)) return;
        s.OSSpecificFontTokenMap.clear();
        if (const Node* tokens = find("OSSpecificFontTokenMap", kIndexOSSpecificFontTokenMap))
            if (!readTextMap(tokens, "OSSpecificFontTokenMapValue", &s.OSSpecificFontTokenMap)) return;
        s.ColorMap.clear();
        if (!readColorMap(find("ColorMap", kIndexColorMap), "ColorMapValue", &s.ColorMap)) return;
        s.OutlineColorMap.clear();
        if (!readColorMap(find("OutlineColorMap", kIndexOutlineColorMap), "OutlineColorMapValue",
                          &s.OutlineColorMap))
            return;
        s.OutlineWidthMap.clear();
        if (!readValueMap(find("OutlineWidthMap", kIndexOutlineWidthMap), "OutlineWidthMapValue",
                          &s.OutlineWidthMap))
            return;
        s.KerningMap.clear();
        if (!readValueMap(find("KerningMap", kIndexKerningMap), "KerningMapValue", &s.KerningMap)) return;
        s.HeightMap.clear();
        if (!readValueMap(find("HeightMap", kIndexHeightMap), "HeightMapValue", &s.HeightMap)) return;
        s.BaselineOffsetMap.clear();
        // The heights have to be loaded by now: for version 0, readValueMap divides each offset by
        // a height taken from HeightMap.
        const Node* baselines = find("BaselineOffsetMap", kIndexBaselineOffsetMap);
        if (!readValueMap(baselines, "BaselineOffsetMapValue", &s.BaselineOffsetMap, version == 0)) return;
        const Node* c = find("DrawDropShadow", kIndexDrawDropShadow);
        if (!c || c->getBool(&s.DrawDropShadow) != kTROk) return;
        if (!readColor(find("DropShadowColor", kIndexDropShadowColor), &s.DropShadowColor)) return;
        const struct {
            const char* key;
            uint64_t index;
            float* member;
        } shadow[] = {{"DropShadowOffsetX", kIndexDropShadowOffsetX, &s.DropShadowOffsetX},
                      {"DropShadowOffsetY", kIndexDropShadowOffsetY, &s.DropShadowOffsetY},
                      {"DropShadowBlur", kIndexDropShadowBlur, &s.DropShadowBlur},
                      {"DropShadowParallax", kIndexDropShadowParallax, &s.DropShadowParallax}};
        for (const auto& f : shadow)
            if (!readFloat(find(f.key, f.index), f.member)) return;
        // Read last and optional: when it is missing or is not readable as a flag, the local keeps
        // the failure away from the member, which holds its earlier value.
        bool outlined = false;
        c = find("IndividuallyOutlined", kIndexIndividuallyOutlined);
        if (c && c->getBool(&outlined) == kTROk) s.IndividuallyOutlined = outlined;
    }

private:
    const Node* find(const char* key, uint64_t index) const { return m_children.find(key, index); }

    // One child of a stored map, with its key already worked out; the node pointer is borrowed
    // from the map node.
    struct Item {
        uint32_t key;
        const Node* node;
        bool named;  // false for a name of prefix characters only
    };

    // The items of a map node in the node's order with their keys: by number
    // in the indexed layout; by the number after the prefix characters of the
    // name otherwise. A bad name is kept in its place: the items before it
    // are still read.
    bool items(const Node* map, const char* prefix, std::vector<Item>* out) const {
        if (!map) return false;
        if (m_numbered) {
            TRSerializedIndexMap children;
            if (map->getEnumIndexMap(&children) != kTROk) return false;
            for (const auto& c : children) out->push_back({uint32_t(c.first), c.second, true});
            return true;
        }
        TRSerializedProperties children;
        if (map->getProperties(&children) != kTROk) return false;
        for (const auto& c : children) {
            // The prefix is used as a set of characters, not as a whole word: the search stops at
            // the first character that does not occur in it. For "HeightMapValue-1" that is the
            // minus sign, strtol reads -1, and the cast gives key 4294967295, which styleItemName
            // writes as -1 again. No prefix may therefore contain a digit or a minus sign.
            const size_t skip = c.first.find_first_not_of(prefix);
            if (skip == std::string::npos)
                out->push_back({0, c.second, false});
            else
                out->push_back({uint32_t(std::strtol(c.first.c_str() + skip, nullptr, 10)), c.second, true});
        }
        return true;
    }

    // readItem(node, position among the children, child count, value out).
    template <typename V, typename ReadItem>
    bool readMap(const Node* map, const char* prefix, std::map<uint32_t, V>* out, ReadItem readItem) {
        std::vector<Item> list;
        if (!items(map, prefix, &list)) return false;
        for (size_t i = 0; i < list.size(); ++i) {
            const Item& item = list[i];
            V value{};
            // An item without a node, without a number in its name or with an unreadable value
            // ends the map; the entries before it stay in out.
            if (!item.node || !item.named || !readItem(item.node, i, list.size(), &value)) return false;
            // A repeated key is a failure, not an overwrite: names ending in "1" and "01" both
            // give key 1, and the second one stops the read.
            if (!out->emplace(item.key, value).second) return false;
        }
        return true;
    }

    bool readTextMap(const Node* map, const char* prefix, Style::FontMap* out) {
        return readMap(map, prefix, out,
                       [](const Node* n, size_t, size_t, std::string* v) { return n->getString(v) == kTROk; });
    }
    // In pixels (version 0), each baseline offset becomes a multiple of the
    // height as it is read.
    bool readValueMap(const Node* map, const char* prefix, Style::ValueMap* out, bool pixelSpacing = false) {
        return readMap(map, prefix, out, [&](const Node* n, size_t position, size_t count, float* v) {
            if (!readFloat(n, v)) return false;
            if (pixelSpacing) *v = inHeights(*v, position, count);
            return true;
        });
    }
    bool readColorMap(const Node* map, const char* prefix, Style::ColorValueMap* out) {
        return readMap(map, prefix, out,
                       [this](const Node* n, size_t, size_t, TRStringAttributeColor* v) { return readColor(n, v); });
    }

    static bool readFloat(const Node* n, float* v) {
        double d = 0;
        if (!n || n->getDouble(&d) != kTROk) return false;
        *v = float(d);
        return true;
    }

    // Fills out only after all four parts were read, so a color with a missing part leaves the old
    // color whole.
    bool readColor(const Node* n, TRStringAttributeColor* out) const {
        if (!n) return false;
        TRNodeChildren parts;
        if (parts.open(n, m_numbered) != kTROk) return false;
        float values[4] = {};
        for (int i = 0; i < 4; ++i)
            if (!readFloat(parts.find(kColorKeys[i], uint64_t(i)), &values[i])) return false;
        *out = {values[0], values[1], values[2], values[3]};
        return true;
    }

    // A stored spacing in pixels over the height that goes with the child at
    // that position of a map with that many children (heights are read first).
    float inHeights(float stored, size_t position, size_t count) const {
        const Style::ValueMap& heights = m_style->HeightMap;
        float height = 0;
        if (!heights.empty() && heights.size() == count)
            height = std::next(heights.begin(), long(position))->second;
        else if (heights.count(Style::kWholeText))
            height = heights.at(Style::kWholeText);
        else if (!heights.empty())
            height = heights.begin()->second;
        else
            return stored;
        // A height of about 0 cannot be divided by, so the stored number is kept as it is.
        return nearly(height, 0.0) ? stored : stored / height;
    }

    // Borrowed, not owned; inHeights also reads the heights back through it.
    Style* m_style;
    bool m_numbered;
    bool m_open = false;
    TRNodeChildren m_children;
};

// Only a missing node or a different class name is an error. A version above kVersion returns
// kTROk with the style untouched, and a read that stopped half way also returns kTROk, so the
// result does not tell whether all properties were loaded.
TRStatus Style::deserialize(Node* node) {
    if (!node || node->getClassName() != getClassName()) return kTRBadArgument;
    const uint32_t version = node->getVersion();
    if (version > kVersion) return kTROk;
    TRStringAttributeReader reader(this, node, version < 2);
    reader.read(version);
    return kTROk;
}
