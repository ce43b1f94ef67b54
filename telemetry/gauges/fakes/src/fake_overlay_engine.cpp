/*
 * Answers the overlay API from plain memory, so that callers can be tested without drawing or
 * reading telemetry files. Constructing the engine puts a table of four functions behind
 * KinetraxApi; they reach it through one global pointer, while each entry keeps its own pointer to
 * it. Apart from Reserved, entry calls note themselves first, even when they are then refused, and
 * only afterwards check arguments and touch state. Result 0 means success, 1 a failed operation
 * and 2 a refused argument, index or buffer. The engine must outlive its entries.
 */
#include "telemetry/gauges/fakes/fake_overlay_engine.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <sstream>

#include "telemetry/gauges/kinetrax_api.h"

namespace Kinetrax {

namespace {

// The engine now installed, or null. It is changed without a lock, so engines have to come and go
// while no other thread uses the API.
FakeOverlayEngine* g_engine = nullptr;

// Builds the text kept in `calls`: the name "SetDataFileTime" with 1 and 2.5 gives
// "SetDataFileTime(1, 2.5)". Stream defaults apply, so a bool reads 1 or 0 and a double has six
// significant digits. Callers replace null strings first, because a null char pointer must not be
// streamed.
template <typename... Args>
std::string callText(const char* name, const Args&... args) {
    std::ostringstream out;
    out << name << '(';
    // Empty for the first argument only; the fold below switches it to a comma after each one.
    const char* separator = "";
    ((out << separator << args, separator = ", "), ...);
    out << ')';
    return out.str();
}

// A text result: copied with its zero only when it fits.
int copyText(const std::string& text, char* buffer, unsigned int capacity) {
    if (!buffer) return 2;
    // The ending zero counts too: "speed" needs a capacity of 6. When the text does not fit, the
    // buffer stays as it was.
    if (text.size() + 1 > capacity) return 2;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

TelemetryEntry* createFake() {
    if (!g_engine || g_engine->refuseCreate) return nullptr;
    return new FakeTelemetryEntry(g_engine);
}

// The cast gives null for a null source and for an entry of another type, and the answer is then
// null. The new entry takes its engine from the source, not from g_engine.
TelemetryEntry* cloneFake(TelemetryEntry* source, int deep) {
    auto* fake = dynamic_cast<FakeTelemetryEntry*>(source);
    return fake ? new FakeTelemetryEntry(*fake, deep != 0) : nullptr;
}

// Fills slots of 256 bytes and reports how many were written, also when it stops early. With two
// templates and a capacity of 1, the first name is copied, the count is 1 and the result is 2.
int templateList(char (*names)[256], unsigned int capacity, unsigned int* count) {
    if (!names || !count || !g_engine) return 2;
    unsigned int i = 0;
    for (const std::string& name : g_engine->templates) {
        // Tested only while a name is left, so a list that exactly fills the capacity succeeds.
        if (i >= capacity) {
            *count = capacity;
            return 2;
        }
        // The longest name that fits has 255 characters plus its zero.
        if (name.size() + 1 > 256) {
            *count = i;
            return 2;
        }
        std::memcpy(names[i++], name.c_str(), name.size() + 1);
    }
    *count = i;
    return 0;
}

int templateListCount(unsigned int* count) {
    if (!g_engine || g_engine->failTemplateCount) return 1;
    *count = unsigned(g_engine->templates.size());
    return 0;
}

// The order has to match the members of EngineOverride. The table is static because the API is
// given its address, not a copy made here.
const KinetraxApi::EngineOverride kFakeEngine = {&createFake, &cloneFake, &templateList, &templateListCount};

}  // namespace

FakeOverlayEngine::FakeOverlayEngine() {
    // Set before the table goes in, so that a call arriving through the table finds an engine.
    g_engine = this;
    KinetraxApi::SetEngineOverride(&kFakeEngine);
}

FakeOverlayEngine::~FakeOverlayEngine() {
    // Undone in the opposite order: the table goes first, then the pointer its functions use.
    KinetraxApi::SetEngineOverride(nullptr);
    g_engine = nullptr;
}

// Counts fresh entries only. Copies have their own counter and `destroyed` counts both kinds, so
// once all entries are gone it equals created plus copied.
FakeTelemetryEntry::FakeTelemetryEntry(FakeOverlayEngine* engine) : m_engine(engine) { ++m_engine->created; }

// Neither `calls` nor `draws` is copied, so a copy's record begins with what is asked of the copy
// itself.
FakeTelemetryEntry::FakeTelemetryEntry(const FakeTelemetryEntry& other, bool deep)
    : language(other.language), templateName(other.templateName), width(other.width), height(other.height),
      enabled(other.enabled), files(other.files), xml(other.xml), json(other.json),
      maximumSpeed(other.maximumSpeed), failConfigure(other.failConfigure), failDraw(other.failDraw),
      failDeserialize(other.failDeserialize), failRemove(other.failRemove), m_engine(other.m_engine) {
    // A shallow copy holds the same gauge objects, so moving a gauge in one entry moves it in the
    // other; a deep copy gets its own. The data files are copied by value either way.
    for (const auto& g : other.gauges) gauges.push_back(deep ? std::make_shared<FakeGauge>(*g) : g);
    ++m_engine->copied;
}

// Writes to the engine, which is why an entry must not live longer than it.
FakeTelemetryEntry::~FakeTelemetryEntry() { ++m_engine->destroyed; }

// The sign is tested before the cast, since a negative index would turn into a huge size_t. The
// pointer is only borrowed, and the null result is what the callers turn into 2.
FakeGauge* FakeTelemetryEntry::gauge(int index) {
    return index >= 0 && size_t(index) < gauges.size() ? gauges[size_t(index)].get() : nullptr;
}

std::string FakeTelemetryEntry::xmlText() const {
    // A text set by a test or stored by DeSerialize goes out unchanged; otherwise one is made from
    // the template, the language and the file paths.
    if (!xml.empty()) return xml;
    std::ostringstream out;
    out << "<TelemetryEntry template=\"" << templateName << "\" language=\"" << language << "\">";
    for (const FakeDataFile& f : files) out << "<DataFile path=\"" << f.path << "\"/>";
    out << "</TelemetryEntry>";
    return out.str();
}

int FakeTelemetryEntry::GetLanguage(std::string* out) {
    record("GetLanguage()");
    if (!out) return 2;
    *out = language;
    return 0;
}

int FakeTelemetryEntry::SetLanguage(const char* text) {
    // A null language is recorded and stored as an empty string.
    record(callText("SetLanguage", text ? text : ""));
    language = text ? text : "";
    return 0;
}

// Recorded but not kept: the getter answers true whatever was set.
int FakeTelemetryEntry::SetGPSPrecisionFiltering(bool on) {
    record(callText("SetGPSPrecisionFiltering", on));
    return 0;
}

int FakeTelemetryEntry::GetGPSPrecisionFiltering(bool* on) {
    record("GetGPSPrecisionFiltering()");
    if (!on) return 2;
    *on = true;
    return 0;
}

// Recorded but not kept: the getter answers 1000 whatever was set.
int FakeTelemetryEntry::SetGPSPrecisionThreshold(double value) {
    record(callText("SetGPSPrecisionThreshold", value));
    return 0;
}

int FakeTelemetryEntry::GetGPSPrecisionThreshold(double* value) {
    record("GetGPSPrecisionThreshold()");
    if (!value) return 2;
    *value = 1000;
    return 0;
}

int FakeTelemetryEntry::AddDataFile(const char* path, int* index) {
    record(callText("AddDataFile", path ? path : ""));
    // Written before the checks, so a failed import leaves -1 and not an old value.
    if (index) *index = -1;
    // The null test comes first because the lookup builds a std::string from the path.
    if (!path || m_engine->unreadableFiles.count(path)) return 1;
    // Only the path is given; the other fields keep their defaults, such as a duration from 0 to
    // 10. Adding the same path again makes a second file.
    files.push_back(FakeDataFile{path});
    if (index) *index = int(files.size()) - 1;
    return 0;
}

int FakeTelemetryEntry::GetDataFileCount(int* count) {
    record("GetDataFileCount()");
    if (!count) return 2;
    *count = int(files.size());
    return 0;
}

int FakeTelemetryEntry::GetDataFileAt(unsigned int index, char* buffer, unsigned int capacity) {
    record(callText("GetDataFileAt", index, capacity));
    if (!buffer || !hasFile(index)) return 2;
    return copyText(files[index].path, buffer, capacity);
}

int FakeTelemetryEntry::RemoveDataFileAt(unsigned int index) {
    record(callText("RemoveDataFileAt", index));
    if (!hasFile(index)) return 2;
    // The index is checked first, so a bad one gives 2 even when removal is set to fail.
    if (failRemove) return 1;
    // Later files move down by one, so indexes a caller holds beyond this one now name other
    // files.
    files.erase(files.begin() + index);
    return 0;
}

int FakeTelemetryEntry::ClearDataFiles() {
    record("ClearDataFiles()");
    files.clear();
    return 0;
}

// The result is zeroed before the index check: after a bad index the caller reads 0, not leftover
// memory. The offset, duration and time getters do the same.
int FakeTelemetryEntry::GetDataFileGPSPrecisionRatio(unsigned int index, double* ratio) {
    record(callText("GetDataFileGPSPrecisionRatio", index));
    if (!ratio) return 2;
    *ratio = 0;
    if (!hasFile(index)) return 2;
    *ratio = 1.0;
    return 0;
}

int FakeTelemetryEntry::GetDataFileSyncOffset(unsigned int index, double* seconds) {
    record(callText("GetDataFileSyncOffset", index));
    if (!seconds) return 2;
    *seconds = 0;
    if (!hasFile(index)) return 2;
    *seconds = files[index].syncOffset;
    return 0;
}

// Leaves the `syncSet` flag alone; a caller changes that through its own setter.
int FakeTelemetryEntry::SetDataFileSyncOffset(unsigned int index, double seconds) {
    record(callText("SetDataFileSyncOffset", index, seconds));
    if (!hasFile(index)) return 2;
    files[index].syncOffset = seconds;
    return 0;
}

int FakeTelemetryEntry::GetDataFileSyncSet(unsigned int index, bool* set) {
    record(callText("GetDataFileSyncSet", index));
    // Unlike the offset getter, this one leaves the caller's variable untouched after a bad index.
    if (!set || !hasFile(index)) return 2;
    *set = files[index].syncSet;
    return 0;
}

int FakeTelemetryEntry::SetDataFileSyncSet(unsigned int index, bool set) {
    record(callText("SetDataFileSyncSet", index, set));
    if (!hasFile(index)) return 2;
    files[index].syncSet = set;
    return 0;
}

int FakeTelemetryEntry::GetDataFileDuration(unsigned int index, double* start, double* end) {
    record(callText("GetDataFileDuration", index));
    if (!start || !end) return 2;
    *start = *end = 0;
    if (!hasFile(index)) return 2;
    *start = files[index].start;
    *end = files[index].end;
    return 0;
}

int FakeTelemetryEntry::SetDataFileTime(unsigned int index, double value) {
    record(callText("SetDataFileTime", index, value));
    if (!hasFile(index)) return 2;
    files[index].time = value;
    return 0;
}

int FakeTelemetryEntry::GetDataFileTime(unsigned int index, double* value) {
    record(callText("GetDataFileTime", index));
    if (!value) return 2;
    *value = 0;
    if (!hasFile(index)) return 2;
    *value = files[index].time;
    return 0;
}

// Only the index is checked and the position is not stored; the finish line works the same way.
int FakeTelemetryEntry::SetDataFileStartLinePosition(unsigned int index, double seconds) {
    record(callText("SetDataFileStartLinePosition", index, seconds));
    return hasFile(index) ? 0 : 2;
}

int FakeTelemetryEntry::SetDataFileFinishLinePosition(unsigned int index, double seconds) {
    record(callText("SetDataFileFinishLinePosition", index, seconds));
    return hasFile(index) ? 0 : 2;
}

// The flag is not stored either, and its getter answers false for any existing file.
int FakeTelemetryEntry::SetDataFileClosedCourse(unsigned int index, bool closed) {
    record(callText("SetDataFileClosedCourse", index, closed));
    return hasFile(index) ? 0 : 2;
}

int FakeTelemetryEntry::GetDataFileClosedCourse(unsigned int index, bool* closed) {
    record(callText("GetDataFileClosedCourse", index));
    if (!closed || !hasFile(index)) return 2;
    *closed = false;
    return 0;
}

int FakeTelemetryEntry::SetResolution(int w, int h) {
    record(callText("SetResolution", w, h));
    if (w <= 0 || h <= 0) return 2;
    // Leaves two records. From the default size, SetResolution(1280, 720) is followed by
    // ScaleGauges(1920, 1080, 1280, 720). The old size is passed by value before the call
    // overwrites it.
    return ScaleGauges(width, height, w, h);
}

int FakeTelemetryEntry::GetResolution(int* w, int* h) {
    record("GetResolution()");
    if (!w || !h) return 2;
    *w = width;
    *h = height;
    return 0;
}

int FakeTelemetryEntry::ApplyGaugeTemplate(const char* name) {
    record(callText("ApplyGaugeTemplate", name ? name : ""));
    bool known = false;
    for (const std::string& t : m_engine->templates) known = known || (name && t == name);
    // An unknown or null name leaves the gauges and the template name as they were.
    if (!known) return 2;
    // Drops only this entry's pointers; a shallow copy made earlier keeps the old gauges.
    gauges.clear();
    float x = 0;
    for (const std::string& g : m_engine->gaugeNames) {
        auto made = std::make_shared<FakeGauge>();
        made->name = g;
        made->x = x;
        // Gauges stand at x 0, 200, 400 and so on. With the default width of 100 they do not
        // overlap, so a point hits one at most.
        x += 200;
        gauges.push_back(made);
    }
    templateName = name;
    return 0;
}

int FakeTelemetryEntry::GetGaugeTemplate(char* buffer, unsigned int capacity) {
    record(callText("GetGaugeTemplate", capacity));
    return copyText(templateName, buffer, capacity);
}

int FakeTelemetryEntry::GetLocalizedGaugeTemplate(char* buffer, unsigned int capacity) {
    record(callText("GetLocalizedGaugeTemplate", capacity));
    return copyText(templateName, buffer, capacity);
}

int FakeTelemetryEntry::ConfigureGauges() {
    record("ConfigureGauges()");
    return failConfigure ? 1 : 0;
}

int FakeTelemetryEntry::DrawGauges(int target, int w, int h, double seconds, float offsetX, float offsetY,
                                   bool clear) {
    record(callText("DrawGauges", target, w, h, seconds, offsetX, offsetY, clear));
    // Draws nothing and counts nothing; only the target -1 is refused.
    return target == -1 ? 2 : 0;
}

int FakeTelemetryEntry::DrawGauges(unsigned char* pixels, int w, int h, int stride, double seconds, float offsetX,
                                   float offsetY, bool clear) {
    // The pixel pointer stays out of the text, since its value would differ from run to run.
    record(callText("DrawGauges", w, h, stride, seconds, offsetX, offsetY, clear));
    if (!pixels) return 2;
    if (failDraw) return 1;
    // Counted after the checks, so refused and failed draws do not appear in either counter.
    ++draws;
    ++m_engine->pixelDraws;
    m_engine->lastDrawWidth = w;
    m_engine->lastDrawHeight = h;
    if (m_engine->stampDrawTime && w > 0 && h > 0) {
        // 1.5 seconds are 1500 ms, or 5 x 256 + 220, so the first pixel gets B 220, G 5 and R 0.
        // The gauges are marked afterwards, so one that lands on that pixel covers the stamp.
        const long ms = std::lround(seconds * 1000.0);
        pixels[0] = uint8_t(ms), pixels[1] = uint8_t(ms >> 8), pixels[2] = uint8_t(ms >> 16), pixels[3] = 255;
    }
    // Each visible gauge marks the pixel at its position opaque red, so a
    // test sees where the gauges were when they were drawn.
    for (const auto& g : gauges) {
        if (!g->visible) continue;
        // The cast cuts towards zero, so a position of -0.5 still lands in column 0.
        const int x = int(g->x + offsetX), y = int(g->y + offsetY);
        // Gauges whose corner lies outside the picture are skipped, which keeps the write below
        // within its rows and columns.
        if (x < 0 || y < 0 || x >= w || y >= h) continue;
        // `stride` is the length of a row in bytes and a pixel takes four: with a stride of 400,
        // column 3 of row 2 starts at byte 812.
        unsigned char* p = pixels + size_t(y) * size_t(stride) + size_t(x) * 4;
        p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 255;
    }
    return 0;
}

int FakeTelemetryEntry::DrawGauges(int index, unsigned char* pixels, int stride, int w, int h, double seconds,
                                   bool clear) {
    record(callText("DrawGauges", index, stride, w, h, seconds, clear));
    // Only checks that the gauge and the buffer exist; no pixel is written and no draw counter
    // moves.
    return gauge(index) && pixels ? 0 : 2;
}

int FakeTelemetryEntry::Serialize(char* buffer, unsigned int capacity) {
    record(callText("Serialize", capacity));
    return copyText(xmlText(), buffer, capacity);
}

int FakeTelemetryEntry::SerializeJson(char* buffer, unsigned int capacity) {
    record(callText("SerializeJson", capacity));
    const std::string text =
        json.empty() ? "{\"telemetry_entry\":{\"version\":1,\"template_name\":\"" + templateName + "\"}}" : json;
    return copyText(text, buffer, capacity);
}

int FakeTelemetryEntry::DeSerialize(const char* text) {
    // Records the length instead of the document, which keeps the call list readable.
    record(callText("DeSerialize", text ? std::strlen(text) : 0));
    // The first character is the whole syntax check: any text beginning with '<' is accepted.
    if (failDeserialize || !text || text[0] != '<') return 1;
    // Kept as it is for the next Serialize. The language, files and gauges do not change to match
    // it.
    xml = text;
    return 0;
}

int FakeTelemetryEntry::GetLapTimeRange(int, double* first, double* second) {
    record("GetLapTimeRange()");
    if (!first || !second) return 2;
    *first = *second = 0;
    return 0;
}

int FakeTelemetryEntry::GetTelemetryCollection(std::shared_ptr<TelemetryCollection>* collection) {
    record("GetTelemetryCollection()");
    if (!collection) return 2;
    // Succeeds with an empty pointer, so callers have to cope with a missing collection.
    collection->reset();
    return 0;
}

int FakeTelemetryEntry::GetGaugeIndexAtPoint(float x, float y, int* index) {
    record(callText("GetGaugeIndexAtPoint", x, y));
    if (!index) return 2;
    *index = -1;
    for (size_t i = 0; i < gauges.size(); ++i) {
        const FakeGauge& g = *gauges[i];
        // The loop runs on after a hit, so the last of several overlapping gauges wins. Edges
        // count as inside: a default gauge at 0, 0 is hit at 100, 50. Scale and rotation are
        // ignored, and a miss still returns 0, with the index -1.
        if (g.visible && g.x <= x && x <= g.x + g.width && g.y <= y && y <= g.y + g.height) *index = int(i);
    }
    return 0;
}

int FakeTelemetryEntry::SetGaugeSelected(int index, int style) {
    record(callText("SetGaugeSelected", index, style));
    FakeGauge* g = gauge(index);
    if (!g) return 2;
    g->selection = style;
    return 0;
}

int FakeTelemetryEntry::SetGaugePosition(int index, float x, float y) {
    record(callText("SetGaugePosition", index, x, y));
    FakeGauge* g = gauge(index);
    if (!g) return 2;
    g->x = x;
    g->y = y;
    return 0;
}

int FakeTelemetryEntry::GetGaugePosition(int index, float* x, float* y) {
    record(callText("GetGaugePosition", index));
    FakeGauge* g = gauge(index);
    if (!g || !x || !y) return 2;
    *x = g->x;
    *y = g->y;
    return 0;
}

int FakeTelemetryEntry::GetGaugeSelectionBox(int index, float* x, float* y, float* w, float* h) {
    record(callText("GetGaugeSelectionBox", index));
    FakeGauge* g = gauge(index);
    if (!g || !x || !y || !w || !h) return 2;
    *x = g->x, *y = g->y, *w = g->width, *h = g->height;
    return 0;
}

int FakeTelemetryEntry::SetAbsoluteGaugeScale(int index, float scale) {
    record(callText("SetAbsoluteGaugeScale", index, scale));
    FakeGauge* g = gauge(index);
    if (!g) return 2;
    // Replaces the scale, whereas SetGaugeScale multiplies it: from 2, a factor of 1.5 gives 3.
    g->scale = scale;
    return 0;
}

int FakeTelemetryEntry::SetGaugeSize(int index, double w, double h) {
    record(callText("SetGaugeSize", index, w, h));
    FakeGauge* g = gauge(index);
    if (!g) return 2;
    g->width = float(w);
    g->height = float(h);
    return 0;
}

int FakeTelemetryEntry::SetGaugeScale(int index, float factor) {
    record(callText("SetGaugeScale", index, factor));
    FakeGauge* g = gauge(index);
    if (!g) return 2;
    g->scale *= factor;
    return 0;
}

int FakeTelemetryEntry::GetGaugeScale(int index, float* scale) {
    record(callText("GetGaugeScale", index));
    FakeGauge* g = gauge(index);
    if (!g || !scale) return 2;
    *scale = g->scale;
    return 0;
}

int FakeTelemetryEntry::GetGaugeName(int index, char* buffer) {
    record(callText("GetGaugeName", index));
    FakeGauge* g = gauge(index);
    // The call has no capacity, so the caller's buffer must hold 256 bytes.
    return g ? copyText(g->name, buffer, 256) : 2;
}

int FakeTelemetryEntry::GetLocalizedGaugeName(int index, char* buffer) {
    record(callText("GetLocalizedGaugeName", index));
    FakeGauge* g = gauge(index);
    return g ? copyText(g->name, buffer, 256) : 2;
}

int FakeTelemetryEntry::GetGaugeIndexByName(const char* name, int* index) {
    record(callText("GetGaugeIndexByName", name ? name : ""));
    if (!index) return 2;
    *index = -1;
    // Of gauges with the same name the last one is reported. An unknown or null name is no error:
    // the result is 0 and the index -1.
    for (size_t i = 0; i < gauges.size(); ++i)
        if (name && gauges[i]->name == name) *index = int(i);
    return 0;
}

int FakeTelemetryEntry::SetGaugeVisible(int index, bool visible) {
    record(callText("SetGaugeVisible", index, visible));
    FakeGauge* g = gauge(index);
    if (!g) return 2;
    g->visible = visible;
    return 0;
}

int FakeTelemetryEntry::GetGaugeVisible(int index, bool* visible) {
    record(callText("GetGaugeVisible", index));
    FakeGauge* g = gauge(index);
    if (!g || !visible) return 2;
    *visible = g->visible;
    return 0;
}

// Reads the value that SetGaugeAlpha stores, under another name.
int FakeTelemetryEntry::GetGaugeTransparency(int index, float* alpha) {
    record(callText("GetGaugeTransparency", index));
    FakeGauge* g = gauge(index);
    if (!g || !alpha) return 2;
    *alpha = g->alpha;
    return 0;
}

int FakeTelemetryEntry::SetGaugeAlpha(int index, float alpha) {
    record(callText("SetGaugeAlpha", index, alpha));
    FakeGauge* g = gauge(index);
    if (!g) return 2;
    g->alpha = alpha;
    return 0;
}

int FakeTelemetryEntry::GetGaugeRotation(int index, float* degrees) {
    record(callText("GetGaugeRotation", index));
    FakeGauge* g = gauge(index);
    if (!g || !degrees) return 2;
    *degrees = g->rotation;
    return 0;
}

int FakeTelemetryEntry::SetGaugeRotation(int index, float degrees) {
    record(callText("SetGaugeRotation", index, degrees));
    FakeGauge* g = gauge(index);
    if (!g) return 2;
    g->rotation = degrees;
    return 0;
}

int FakeTelemetryEntry::GetGaugeCount(int* count) {
    record("GetGaugeCount()");
    if (!count) return 2;
    *count = int(gauges.size());
    return 0;
}

int FakeTelemetryEntry::SetEnabled(bool on) {
    record(callText("SetEnabled", on));
    enabled = on;
    return 0;
}

int FakeTelemetryEntry::GetEnabled(bool* on) {
    record("GetEnabled()");
    if (!on) return 2;
    *on = enabled;
    return 0;
}

// Empty even when the entry has gauges, because a FakeGauge is not a Gauge; GetGaugeCount gives
// their number.
std::vector<std::shared_ptr<Gauge>> FakeTelemetryEntry::GetGauges() {
    record("GetGauges()");
    return {};
}

int FakeTelemetryEntry::GetMaximumSpeed(double* first, double* maximum, double* third) {
    record("GetMaximumSpeed()");
    if (!first || !maximum || !third) return 2;
    // A negative knob stands for no speed column: only `maximum` is written, and the result is 1.
    if (maximumSpeed < 0) {
        *maximum = -1.0;
        return 1;
    }
    *first = *third = -1.0;
    *maximum = maximumSpeed;
    return 0;
}

// The one entry call that leaves no record.
int FakeTelemetryEntry::Reserved() { return 0; }

// Stores the new size but neither moves nor resizes a gauge; the old size appears only in the
// record.
int FakeTelemetryEntry::ScaleGauges(int oldWidth, int oldHeight, int newWidth, int newHeight) {
    record(callText("ScaleGauges", oldWidth, oldHeight, newWidth, newHeight));
    width = newWidth;
    height = newHeight;
    return 0;
}

int FakeTelemetryEntry::GetGaugeInputCount(int index, int64_t* count) {
    record(callText("GetGaugeInputCount", index));
    // Each existing gauge claims exactly one input.
    if (!gauge(index) || !count) return 2;
    *count = 1;
    return 0;
}

}  // namespace Kinetrax
