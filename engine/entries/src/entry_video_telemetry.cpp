// The video entry's gauge overlay: each operation holds the entry's telemetry
// lock from its check of the telemetry entry to its return, so the telemetry
// entry cannot be replaced or deleted under it.
#include "engine/entries/entry_video.h"
#include "engine/entries/telemetry_entry.h"
#include "new_object.h"
#include "telemetry/gauges/telemetry_entry.h"

using Video = TRMediaPlayerPlayListEntryVisualVideo;
using Telemetry = TRMediaPlayerTelemetryEntry;
using Overlay = Kinetrax::TelemetryEntry;

// Runs the call on the telemetry entry and passes its status back. An invalid entry and one
// without telemetry both give kTRNotValid, so a caller cannot tell them apart by the status. The
// call must not keep the reference, which is protected only until the lock is released.
template <typename Call>
TRStatus Video::withTelemetry(Call call) {
    if (!isValid()) return kTRNotValid;
    gcore::AutoLock hold(m_telemetryLock);
    if (!m_telemetryEntry) return kTRNotValid;
    return call(*m_telemetryEntry);
}

// The overlay calls also hold the process-wide telemetry lock (after the
// entry's): copies for the renderer share the gauges, and their drawing runs
// under that lock on other threads.
template <typename Call>
TRStatus Video::withOverlay(Call call) {
    // Capturing by reference is sound because the lambda runs before withTelemetry returns. The
    // overlay is looked up under the entry's lock, and a missing one is reported before the
    // process-wide lock is taken.
    return withTelemetry([&](Telemetry& telemetry) {
        Overlay* overlay = telemetry.getOverlayEntry();
        if (!overlay) return kTRNotValid;
        gcore::AutoLock global(Telemetry::telemetryLock());
        return call(*overlay);
    });
}

namespace {

// The overlay reports success as 0. Every other result becomes kTRNotAllowed, so the particular
// error code does not reach the caller.
TRStatus overlayStatus(int result) { return result == 0 ? kTROk : kTRNotAllowed; }

}  // namespace

// Adds a data file, making the telemetry entry on first use. The lock is taken directly instead of
// through withTelemetry, which would refuse an entry that has no telemetry yet.
TRStatus Video::attachTelemetry(const std::string& path, int32_t* index) {
    if (!isValid()) return kTRNotValid;
    gcore::AutoLock hold(m_telemetryLock);
    // Remembers whether this call made the telemetry entry. One that existed before is kept even
    // if adding the file fails.
    bool made = false;
    if (!m_telemetryEntry) {
        m_telemetryEntry = trMakeObject<Telemetry>();
        if (!m_telemetryEntry) return kTROutOfMemory;
        made = true;
    }
    // The status is saved before the telemetry entry may be dropped, so the caller still learns
    // why the file was not added.
    const TRStatus s = m_telemetryEntry->addDataFile(path, index);
    // A telemetry entry that got no overlay could neither draw nor be
    // stored (writing it fails the whole entry): it is not kept.
    if (made && !m_telemetryEntry->getOverlayEntry()) m_telemetryEntry.reset();
    return s;
}

// Gives the entry telemetry with an overlay but no data file. Calling it again does no harm:
// existing telemetry is kept and reported as success.
TRStatus Video::createTelemetry() {
    if (!isValid()) return kTRNotValid;
    gcore::AutoLock hold(m_telemetryLock);
    if (m_telemetryEntry) return kTROk;
    m_telemetryEntry = trMakeObject<Telemetry>();
    if (!m_telemetryEntry) return kTROutOfMemory;
    if (m_telemetryEntry->ensureOverlayEntry() == kTROk) return kTROk;
    // Without an overlay the new telemetry entry is discarded, so a failed call leaves the entry
    // as it was.
    m_telemetryEntry.reset();
    return kTRNotValid;
}

// Removes one data file, and the whole telemetry entry along with the last one. With two files,
// the first removal leaves a count of 1 and keeps the gauges; the second leaves 0 and drops them.
// An entry without telemetry already has nothing to detach, so that is a success.
TRStatus Video::detachTelemetryDataFile(int32_t index) {
    if (!isValid()) return kTRNotValid;
    gcore::AutoLock hold(m_telemetryLock);
    if (!m_telemetryEntry) return kTROk;
    if (TRStatus s = m_telemetryEntry->removeDataFileAt(index); s != kTROk) return s;
    Overlay* overlay = m_telemetryEntry->getOverlayEntry();
    if (!overlay) return kTRNotValid;
    int count = 0;
    if (overlay->GetDataFileCount(&count) != 0) return kTRNotAllowed;
    // From here on, calls through withTelemetry return kTRNotValid until telemetry is attached or
    // created again.
    if (count == 0) m_telemetryEntry.reset();
    return kTROk;
}

// The caller owns the result, which is made under the lock so that the source cannot be replaced
// during the copy. An invalid entry gives null.
std::unique_ptr<Telemetry> Video::cloneTelemetry() {
    if (!isValid()) return nullptr;
    gcore::AutoLock hold(m_telemetryLock);
    return Telemetry::clone(m_telemetryEntry.get(), false, false);
}

// Answers whether there is telemetry to draw, so it is false while rendering is switched off even
// though the telemetry entry and its data remain.
bool Video::hasTelemetry() {
    if (!isValid()) return false;
    gcore::AutoLock hold(m_telemetryLock);
    return m_telemetryEntry && m_telemetryRenderingEnabled;
}

// ---- through the telemetry entry

TRStatus Video::getTelemetryDataFilePath(int32_t index, std::string* path) {
    return withTelemetry([&](Telemetry& t) { return t.getDataFileAt(index, path); });
}

// This and the neighbouring calls go to the telemetry entry, and the process-wide lock is not
// taken for them here.
TRStatus Video::setTelemetryLanguage(const std::string& language) {
    return withTelemetry([&](Telemetry& t) { return t.setLanguage(language); });
}

TRStatus Video::setTelemetryDataFileOffset(int32_t index, double seconds) {
    return withTelemetry([&](Telemetry& t) { return t.setDataFileSyncOffset(index, seconds); });
}

TRStatus Video::setTelemetryResolution(int32_t width, int32_t height) {
    return withTelemetry([&](Telemetry& t) { return t.setResolution(width, height); });
}

TRStatus Video::applyGaugeTemplate(const std::string& name) {
    return withTelemetry([&](Telemetry& t) { return t.applyGaugeTemplate(name); });
}

TRStatus Video::applyGaugeTemplateForUnits(const std::string& baseName, const std::string& units) {
    return withTelemetry([&](Telemetry& t) { return t.applyGaugeTemplateForUnits(baseName, units); });
}

TRStatus Video::getGaugeTemplate(std::string* name) {
    return withTelemetry([&](Telemetry& t) { return t.getGaugeTemplate(name); });
}

// The index and coordinates are passed on as given, with no range check or clamping at this level.
TRStatus Video::setGaugePosition(int32_t index, float x, float y) {
    return withTelemetry([&](Telemetry& t) { return t.setGaugePosition(index, x, y); });
}

TRStatus Video::getGaugePosition(int32_t index, float* x, float* y) {
    return withTelemetry([&](Telemetry& t) { return t.getGaugePosition(index, x, y); });
}

// The export worker reaches this only through the edit-list reader, which
// always asks for an absolute scale, so one form serves every program.
TRStatus Video::setGaugeScale(int32_t index, float scale, bool absolute) {
    return withTelemetry([&](Telemetry& t) { return t.setGaugeScale(index, scale, absolute); });
}

TRStatus Video::getTelemetryJson(std::string* text) {
    return withTelemetry([&](Telemetry& t) { return t.toJson(text); });
}

// ---- straight to the overlay entry

TRStatus Video::getTelemetryDataFileCount(int32_t* count) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.GetDataFileCount(count)); });
}

// The asked file's offset: reading file 0 whatever the index would answer
// another file's offset for every index but 0 (the callers ask for file 0).
TRStatus Video::getTelemetryDataFileOffset(int32_t index, double* seconds) {
    // The index is not checked here: -1 reaches the overlay as 4294967295, and it is the overlay's
    // result that decides the status. The same holds for the other data file calls below.
    return withOverlay([&](Overlay& o) { return overlayStatus(o.GetDataFileSyncOffset(unsigned(index), seconds)); });
}

TRStatus Video::setTelemetryDataFileTime(int32_t index, double seconds) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.SetDataFileTime(unsigned(index), seconds)); });
}

TRStatus Video::getTelemetryDataFileTime(int32_t index, double* seconds) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.GetDataFileTime(unsigned(index), seconds)); });
}

TRStatus Video::getTelemetryDataFileSync(int32_t index, bool* sync) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.GetDataFileSyncSet(unsigned(index), sync)); });
}

TRStatus Video::setTelemetryDataFileSync(int32_t index, bool sync) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.SetDataFileSyncSet(unsigned(index), sync)); });
}

TRStatus Video::getTelemetryDataFileDuration(int32_t index, double* seconds) {
    return withOverlay([&](Overlay& o) {
        // Both start at 0, so if the overlay fails without writing them the duration comes out as
        // 0.
        double first = 0.0, second = 0.0;
        const int r = o.GetDataFileDuration(unsigned(index), &first, &second);
        // The overlay gives two times and the duration is their difference: 12.5 and 72.5 give 60.
        // The value is stored even when the status is a failure, and a null pointer just skips it.
        if (seconds) *seconds = second - first;
        return overlayStatus(r);
    });
}

TRStatus Video::getTelemetryMaxSpeed(double* first, double* maximum, double* third) {
    return withOverlay([&](Overlay& o) {
        // All three pointers are required, and a null one gives kTRNotValid, the same status as
        // having no telemetry.
        if (!first || !maximum || !third) return kTRNotValid;
        return overlayStatus(o.GetMaximumSpeed(first, maximum, third));
    });
}

TRStatus Video::configureGauges() {
    return withOverlay([](Overlay& o) { return overlayStatus(o.ConfigureGauges()); });
}

TRStatus Video::getGaugeIndexAtPoint(float x, float y, int32_t* index) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.GetGaugeIndexAtPoint(x, y, index)); });
}

TRStatus Video::setGaugeSelected(int32_t index, int32_t kind) {
    // Translates the caller's kind into the overlay's state: 1 becomes 2, 2 becomes 3, and
    // anything else, such as 0 or 5, becomes 0. State 1 is never sent.
    const int state = kind == 1 ? 2 : kind == 2 ? 3 : 0;
    return withOverlay([&](Overlay& o) { return overlayStatus(o.SetGaugeSelected(index, state)); });
}

TRStatus Video::getGaugeSelectionBox(int32_t index, float* x, float* y, float* width, float* height) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.GetGaugeSelectionBox(index, x, y, width, height)); });
}

TRStatus Video::findGauge(const std::string& name, int32_t* index) {
    // The overlay takes a C string, so a name with an embedded null character is matched only up
    // to that character.
    return withOverlay([&](Overlay& o) { return overlayStatus(o.GetGaugeIndexByName(name.c_str(), index)); });
}

TRStatus Video::setGaugeVisible(int32_t index, bool visible) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.SetGaugeVisible(index, visible)); });
}

// Switches the overlay's own flag. It is separate from m_telemetryRenderingEnabled, so
// hasTelemetry does not change with it.
TRStatus Video::SetTelemetryEntryEnabled(bool enabled) {
    return withOverlay([&](Overlay& o) { return overlayStatus(o.SetEnabled(enabled)); });
}

TRStatus Video::setGaugeAlpha(int32_t index, double alpha) {
    // The overlay holds a float, so a value may come back slightly altered: 0.1 reads back as
    // about 0.1000000015.
    return withOverlay([&](Overlay& o) { return overlayStatus(o.SetGaugeAlpha(index, float(alpha))); });
}

TRStatus Video::getGaugeAlpha(int32_t index, double* alpha) {
    return withOverlay([&](Overlay& o) {
        if (!alpha) return kTRNotValid;
        // If the overlay fails without writing a value, the caller receives -1 along with the
        // failing status, which tells it apart from a gauge at 0.
        float value = -1.0f;
        const int r = o.GetGaugeTransparency(index, &value);
        *alpha = value;
        return overlayStatus(r);
    });
}
