/*
 * Wraps a telemetry overlay object that holds data files and gauges, draws them into an image and
 * stores itself as XML text. The overlay is created on first need, by adding a data file or by
 * reading a stored entry; until then the calls that need it return kTRNotValid. Most calls go
 * through forward, which turns the overlay's number results into status codes. One mutex shared by
 * all entries is held through cloning, choosing a template by units, moving or scaling gauges and
 * drawing. Changes to data files and settings give the entry a new revision, which a clone takes
 * over.
 */
#include "engine/entries/telemetry_entry.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "engine/render/image/image.h"
#include "new_object.h"
#include "telemetry/gauges/kinetrax_api.h"

using Telemetry = TRMediaPlayerTelemetryEntry;

namespace {

// The overlay's XML text grows its buffer by doubling up to this size: an
// overlay that kept answering "too small" would otherwise allocate without
// end. A text that does not fit even then is refused with 5.
constexpr size_t kFirstXmlBuffer = 1024;
// The JSON text gets this fixed size, terminator included, so at most 4095 characters come back
// from toJson.
constexpr size_t kJsonBuffer = 4096;
constexpr size_t kLargestTextBuffer = size_t(16) << 20;

// TooSmall means the text did not fit even the largest buffer; serialize reports it with another
// status than an overlay failure.
enum class TextCall { Done, TooSmall, Failed };

// Asks an overlay text operation with a growing buffer. On Done the text is
// the buffer's; on Failed it is what the last attempt wrote (empty for
// nothing), never bytes the overlay did not write.
template <typename Ask>
TextCall askGrowing(size_t first, Ask ask, std::string* text) {
    // The size goes 1024, 2048 and so on up to 16777216, which is 15 attempts at most from the
    // first size used here. The first size must be above 0, because doubling 0 would never reach
    // the limit.
    for (size_t size = first;; size *= 2) {
        std::vector<char> buffer(size, '\0');
        const int r = ask(buffer.data(), unsigned(size));
        // Result 0 is success and 2 asks for more room; any other result ends the loop at once,
        // since a larger buffer would not help.
        if (r == 0 || r != 2 || size >= kLargestTextBuffer) {
            // The last byte is forced to zero so that building the string stops inside the buffer
            // even when the overlay filled it completely.
            buffer.back() = '\0';
            *text = buffer.data();
            if (r == 0) return TextCall::Done;
            return r == 2 ? TextCall::TooSmall : TextCall::Failed;
        }
    }
}

// The leading integer of a template name's suffix as strtol reads it; false
// when there is none or it leaves the 32-bit range.
bool readSpeedLimit(const std::string& suffix, int32_t* value) {
    const char* begin = suffix.c_str();
    char* end = nullptr;
    // strtol sets errno on overflow but does not reset it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const long v = std::strtol(begin, &end, 10);
    // "60mph" gives 60, while an empty suffix leaves end at begin and gives false. The explicit
    // range test matters where long has 64 bits and strtol accepts numbers an int32_t cannot hold.
    if (end == begin || errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
    *value = int32_t(v);
    return true;
}

// A text shorter than the prefix compares unequal, and an empty prefix matches any text.
bool startsWith(const std::string& text, const std::string& prefix) { return text.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

gcore::Mutex& Telemetry::telemetryLock() {
    // Never destroyed: render threads may still draw while the process ends.
    static gcore::Mutex* lock = new gcore::Mutex;
    return *lock;
}

// The delete stands here because the overlay's full type is known in this file; deleting through
// an incomplete type would skip its destructor.
void Telemetry::OverlayDeleter::operator()(Kinetrax::TelemetryEntry* entry) const { delete entry; }

// Calling telemetryLock makes sure the shared mutex exists as soon as the first entry does.
Telemetry::TRMediaPlayerTelemetryEntry() { telemetryLock(); }

Telemetry::~TRMediaPlayerTelemetryEntry() = default;

// A clone copies the revision, so it equals its source's until a change to either one comes
// through here.
void Telemetry::renewRevision() { revision = Revision(); }

// Creates the overlay once and keeps an existing one. Precision filtering is switched on for a new
// overlay only. If creation fails, the pointer stays null and the next call tries again.
TRStatus Telemetry::ensureOverlayEntry() {
    if (overlayEntry) return kTROk;
    overlayEntry.reset(KinetraxApi::CreateTelemetryEntry());
    if (!overlayEntry) return kTRNotAllowed;
    overlayEntry->SetGPSPrecisionFiltering(true);
    return kTROk;
}

// Maps a missing overlay to kTRNotValid, result 0 to kTROk and any other result to kTRNotAllowed.
// It takes no lock and leaves the revision alone; callers do both where needed.
template <typename Call>
TRStatus Telemetry::forward(Call call) {
    if (!overlayEntry) return kTRNotValid;
    return call(*overlayEntry) == 0 ? kTROk : kTRNotAllowed;
}

// An entry that has no overlay yet cannot be cloned and gives null, as does any overlay failure.
// The copy is declared after the lock, so a half-made copy is destroyed while the lock is still
// held.
std::unique_ptr<Telemetry> Telemetry::clone(const Telemetry* source, bool deepCopy, bool configureGauges) {
    if (!source) return nullptr;
    gcore::AutoLock hold(telemetryLock());
    std::unique_ptr<Telemetry> copy = trMakeObject<Telemetry>();
    if (!copy) return nullptr;
    copy->revision = source->revision;
    if (!source->overlayEntry) return nullptr;
    copy->overlayEntry.reset(KinetraxApi::CloneTelemetryEntry(source->overlayEntry.get(), deepCopy ? 1 : 0));
    if (!copy->overlayEntry) return nullptr;
    if (configureGauges && copy->overlayEntry->ConfigureGauges() != 0) return nullptr;
    return copy;
}

// Gives either an entry whose deserialize succeeded or null; an entry that failed part way is
// destroyed here.
std::unique_ptr<Telemetry> Telemetry::createFromSerialized(TRMediaPlayerSerializedObject* node) {
    if (!node) return nullptr;
    std::unique_ptr<Telemetry> entry = trMakeObject<Telemetry>();
    if (!entry || entry->deserialize(node) != kTROk) return nullptr;
    return entry;
}

// ---- data files and settings

TRStatus Telemetry::addDataFile(const std::string& path, int32_t* index) {
    if (TRStatus s = ensureOverlayEntry(); s != kTROk) return s;
    int added = -1;
    const int r = overlayEntry->AddDataFile(path.c_str(), &added);
    // The revision changes even when the overlay refuses the file, and index then receives
    // whatever the overlay left in added, -1 if it wrote nothing.
    renewRevision();
    if (index) *index = added;
    return r == 0 ? kTROk : kTRNotAllowed;
}

TRStatus Telemetry::removeDataFileAt(int32_t index) {
    // Checked here although forward checks it again: without an overlay nothing can change, so the
    // revision must stay as it is.
    if (!overlayEntry) return kTRNotValid;
    renewRevision();
    return forward([index](Kinetrax::TelemetryEntry& o) { return o.RemoveDataFileAt(unsigned(index)); });
}

// Returns at most 1023 characters of the path. On failure the caller's string is not touched.
TRStatus Telemetry::getDataFileAt(int32_t index, std::string* path) {
    char buffer[1024] = {};
    const TRStatus s =
        forward([&](Kinetrax::TelemetryEntry& o) { return o.GetDataFileAt(unsigned(index), buffer, sizeof buffer); });
    if (s == kTROk && path) {
        buffer[sizeof buffer - 1] = '\0';
        *path = buffer;
    }
    return s;
}

TRStatus Telemetry::setDataFileSyncOffset(int32_t index, double seconds) {
    if (!overlayEntry) return kTRNotValid;
    renewRevision();
    return forward([&](Kinetrax::TelemetryEntry& o) { return o.SetDataFileSyncOffset(unsigned(index), seconds); });
}

TRStatus Telemetry::setLanguage(const std::string& language) {
    if (!overlayEntry) return kTRNotValid;
    renewRevision();
    return forward([&](Kinetrax::TelemetryEntry& o) { return o.SetLanguage(language.c_str()); });
}

TRStatus Telemetry::setResolution(int32_t width, int32_t height) {
    if (!overlayEntry) return kTRNotValid;
    renewRevision();
    return forward([&](Kinetrax::TelemetryEntry& o) { return o.SetResolution(width, height); });
}

// Applies exactly the template named. The units variant below looks for a fitting name first.
TRStatus Telemetry::applyGaugeTemplate(const std::string& name) {
    if (!overlayEntry) return kTRNotValid;
    renewRevision();
    return applyTemplateNamed(name);
}

// The bare step shared by both template calls. It takes no lock, and applyGaugeTemplateForUnits
// calls it while holding telemetryLock.
TRStatus Telemetry::applyTemplateNamed(const std::string& name) {
    return forward([&](Kinetrax::TelemetryEntry& o) { return o.ApplyGaugeTemplate(name.c_str()); });
}

TRStatus Telemetry::getGaugeTemplate(std::string* name) {
    char buffer[1024] = {};
    const TRStatus s = forward([&](Kinetrax::TelemetryEntry& o) { return o.GetGaugeTemplate(buffer, sizeof buffer); });
    if (s == kTROk && name) {
        buffer[sizeof buffer - 1] = '\0';
        *name = buffer;
    }
    return s;
}

// Narrows the overlay's template list in steps: names starting with baseName, then those
// continuing with "_Metric" or "_Imperial", then a choice by speed limit. One remaining name is
// applied at once, even if a single base match is for the other units. Without a unit match the
// first base match is used.
TRStatus Telemetry::applyGaugeTemplateForUnits(const std::string& baseName, const std::string& units) {
    gcore::AutoLock hold(telemetryLock());
    if (!overlayEntry) return kTRNotValid;
    std::string upper = units;
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    // Letter case does not matter, and anything other than "metric" counts as imperial, an empty
    // string included.
    const bool metric = upper == "METRIC";
    const std::string unitWord = metric ? "Metric" : "Imperial";

    unsigned int n = 0;
    if (KinetraxApi::GetGaugeTemplateListCount(&n) != 0 || n == 0) return kTRNotAllowed;
    // One zero-filled row of 256 characters for each template counted, freed on every return path
    // by the unique_ptr.
    std::unique_ptr<char[][256]> buffers(new char[n][256]());
    unsigned int returned = 0;
    KinetraxApi::GetGaugeTemplateList(buffers.get(), n, &returned);
    std::vector<std::string> candidates;
    // Both bounds are needed: returned may be smaller than n, and a count above n would run past
    // the rows. If the list call writes nothing, returned stays 0 and the search ends with no
    // candidates.
    for (unsigned int i = 0; i < returned && i < n; ++i) {
        buffers[i][255] = '\0';
        if (startsWith(buffers[i], baseName)) candidates.emplace_back(buffers[i]);
    }
    if (candidates.empty()) return kTRNotAllowed;
    if (candidates.size() == 1) return applyTemplateNamed(candidates[0]);

    const std::string prefix = baseName + "_" + unitWord;
    std::vector<std::string> unitMatches;
    for (const std::string& name : candidates)
        if (startsWith(name, prefix)) unitMatches.push_back(name);
    if (unitMatches.empty()) return applyTemplateNamed(candidates[0]);
    if (unitMatches.size() == 1) return applyTemplateNamed(unitMatches[0]);

    double first = 0, maximum = 0, third = 0;
    // The overlay's maximum-speed query, under the name its own interface gives it.
    if (overlayEntry->GetMaximumSpeed(&first, &maximum, &third) != 0) return applyTemplateNamed(unitMatches[0]);
    // Treats the maximum as metres per second: 30 becomes 108 km/h or about 67.1 mph, the unit in
    // which the template limits are compared.
    const double speed = maximum * (metric ? 3.6 : 2.23694);
    const std::string limitPrefix = prefix + "_";
    double best = std::numeric_limits<double>::max();
    int chosen = -1, closest = -1;
    for (size_t i = 0; i < unitMatches.size(); ++i) {
        const std::string& name = unitMatches[i];
        int32_t limit = 0;
        // The length test keeps substr in range: "Car_Metric" is shorter than the prefix
        // "Car_Metric_", and substr would throw for a start past the end. Such a name has no limit
        // and is skipped.
        if (!readSpeedLimit(name.size() > limitPrefix.size() ? name.substr(limitPrefix.size()) : std::string(),
                            &limit))
            continue;
        // A template covers speeds up to 15 % above its nominal limit.
        const double covered = std::trunc(limit * 0.15 + limit);
        // Positive when the template reaches the speed. A limit of 100 covers 115, so a speed of
        // 108 leaves 7 to spare and a speed of 120 gives -5.
        const double w = covered - speed;
        if (std::fabs(w) < best) {
            best = std::fabs(w);
            closest = int(i);
            if (w > 0) chosen = int(i);
        }
    }
    // When no name carried a readable limit, both indexes are still -1 and the first unit match is
    // taken.
    if (chosen == -1) chosen = closest == -1 ? 0 : closest;
    return applyTemplateNamed(unitMatches[size_t(chosen)]);
}

// ---- gauges

TRStatus Telemetry::setGaugePosition(int32_t index, float x, float y) {
    gcore::AutoLock hold(telemetryLock());
    return forward([&](Kinetrax::TelemetryEntry& o) { return o.SetGaugePosition(index, x, y); });
}

TRStatus Telemetry::getGaugePosition(int32_t index, float* x, float* y) {
    gcore::AutoLock hold(telemetryLock());
    return forward([&](Kinetrax::TelemetryEntry& o) { return o.GetGaugePosition(index, x, y); });
}

// The flag selects which of the overlay's two scale calls receives the value; the value itself is
// passed on unchanged.
TRStatus Telemetry::setGaugeScale(int32_t index, float value, bool absolute) {
    gcore::AutoLock hold(telemetryLock());
    return forward([&](Kinetrax::TelemetryEntry& o) {
        return absolute ? o.SetAbsoluteGaugeScale(index, value) : o.SetGaugeScale(index, value);
    });
}

// ---- text forms and drawing

TRStatus Telemetry::toJson(std::string* text) {
    if (!overlayEntry) return kTRNotValid;
    // A second try with a fresh buffer, never a larger one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::vector<char> buffer(kJsonBuffer, '\0');
        const int r = overlayEntry->SerializeJson(buffer.data(), unsigned(buffer.size()));
        buffer.back() = '\0';
        // The text is handed over before the result is checked, so after a failure it holds what
        // the last attempt wrote.
        if (text) *text = buffer.data();
        if (r == 0) return kTROk;
    }
    return kTRNotAllowed;
}

// Checks the image before the overlay, so an unusable image is reported even when there is no
// overlay. Since the lock is shared by all entries, two entries never draw through here at the
// same time.
TRStatus Telemetry::drawGauges(TRMediaPlayerImage* image, uint32_t milliseconds, double offsetX, double offsetY) {
    gcore::AutoLock hold(telemetryLock());
    if (!image) return kTRBadArgument;
    // A steady clock in place of the wall clock: a clock set during the draw
    // would otherwise print a time the draw never took.
    const auto started = std::chrono::steady_clock::now();
    TRStatus status = kTROk;
    int32_t width = 0, height = 0, format = 0, depth = 0, stride = 0;
    void* pixels = nullptr;
    if (image->getWidth(&width) != kTROk || image->getHeight(&height) != kTROk ||
        image->getFormat(&format) != kTROk || image->getBitDepth(&depth) != kTROk ||
        image->getRowBytes(&stride) != kTROk || image->getPixelsForWriting(&pixels, nullptr) != kTROk || !pixels) {
        status = kTRBadArgument;
    } else if (format != 6 || depth != 8) {
        status = kTRNotSupported;
    } else if (!overlayEntry) {
        status = kTRNotValid;
    } else {
        // The overlay wants seconds: 1500 milliseconds become 1.5.
        const double seconds = double(float(milliseconds) / 1000.0f);
        // The overlay logs its own failures; a draw that ran counts as done.
        overlayEntry->DrawGauges(static_cast<unsigned char*>(pixels), width, height, stride, seconds, float(offsetX),
                                 float(offsetY), false);
        status = kTROk;
    }
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started).count();
    // Printed for refused images too, though not for a null one, which returned earlier. Whole
    // milliseconds only: 2500 microseconds print as 2.
    std::printf("Gauge Render Time ms:%d\n", int(elapsed / 1000));
    return status;
}

// Stores the overlay as one "XMLString" property. A missing overlay leaves the node as it was,
// while a failure to get memory or text clears it, so no old content passes for a fresh result.
TRStatus Telemetry::serialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    if (!overlayEntry) return kTRNotValid;
    std::unique_ptr<TRMediaPlayerSerializedObject> text(TRMediaPlayerSerializedObject::create());
    if (!text) {
        node->clear();
        return kTROutOfMemory;
    }
    std::string xml;
    const TextCall r = askGrowing(
        kFirstXmlBuffer, [this](char* b, unsigned size) { return overlayEntry->Serialize(b, size); }, &xml);
    if (r != TextCall::Done) {
        node->clear();
        return r == TextCall::TooSmall ? kTRFailed : kTRNotAllowed;
    }
    text->setString(xml);
    TRSerializedProperties children;
    // release ends the unique_ptr's hold on the text node; from here the node is reachable only
    // through children, which setProperties receives next.
    children.emplace("XMLString", text.release());
    node->setProperties(&children);
    node->setClassName(getClassName());
    node->setVersion(0);
    return kTROk;
}

// The node is checked completely before an overlay is created, so a node without a readable
// "XMLString" leaves the entry unchanged. An overlay that already exists is kept and given the new
// text.
TRStatus Telemetry::deserialize(TRMediaPlayerSerializedObject* node) {
    if (!node) return kTRBadArgument;
    TRSerializedProperties children;
    if (node->getValueType() != kTRValueProperties || node->getProperties(&children) != kTROk) return kTRFailed;
    auto it = children.find("XMLString");
    std::string xml;
    if (it == children.end() || !it->second || it->second->getString(&xml) != kTROk) return kTRFailed;
    if (TRStatus s = ensureOverlayEntry(); s != kTROk) return s;
    // The overlay logs what it cannot read in the text; the entry stays with what it made of it.
    overlayEntry->DeSerialize(xml.c_str());
    return kTROk;
}
