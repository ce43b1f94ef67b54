#pragma once
// The engine's handle on one telemetry overlay: it owns an overlay entry of
// the overlay engine (Kinetrax::TelemetryEntry, made on first need), forwards
// edits to it with the engine's status codes, keeps a revision identifier by
// which the render pipeline recognises overlays it has drawn, chooses a gauge
// template by units and speed, draws into engine images and stores the
// overlay's XML text in the serialisation tree.
//
// Status codes: 0 done; 1 no overlay entry; 2 a missing node or image, or an
// image query that failed; 4 the overlay engine reported a failure (or made
// no entry, or no template matched); 5 a malformed node, or a key refused; 6
// out of memory; 21 an image that is not 8-bit B, G, R, A.
//
// Locks: one process-wide re-entrant telemetry lock (always the innermost
// engine lock) serialises drawing, copying, gauge placement and template
// choice across all telemetry entries. The other operations take no lock:
// the owning video entry serialises them with its own.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/entries/guid.h"
#include "engine/entries/reference_counted.h"
#include "engine/entries/serialized_object.h"
#include "sdk-core/gcore/thread.h"

class TRMediaPlayerImage;
namespace Kinetrax {
class TelemetryEntry;
}

class TRMediaPlayerTelemetryEntry : public TRMediaPlayerSerializable, public TRMediaPlayerReferenceCountedObject {
public:
    static const char* getClassName() { return "TRMediaPlayerTelemetryEntry"; }

    // No overlay entry yet; a new revision.
    TRMediaPlayerTelemetryEntry();
    ~TRMediaPlayerTelemetryEntry() override;

    // A copy owned by the caller carrying the source's revision; deepCopy
    // gives it gauges of its own. None for a missing source, a source
    // without an overlay entry, or a copy whose ConfigureGauges (when asked
    // for) fails.
    static std::unique_ptr<TRMediaPlayerTelemetryEntry> clone(const TRMediaPlayerTelemetryEntry* source, bool deepCopy,
                                                              bool configureGauges);
    // A new entry read from the node, or none when the read does not answer 0.
    static std::unique_ptr<TRMediaPlayerTelemetryEntry> createFromSerialized(TRMediaPlayerSerializedObject* node);

    // Makes the overlay entry (GPS precision filtering on) when there is
    // none; renews the revision whatever the import gave. index receives -1
    // when the file cannot be added.
    TRStatus addDataFile(const std::string& path, int32_t* index);
    TRStatus removeDataFileAt(int32_t index);
    // The out text is left alone on failure.
    TRStatus getDataFileAt(int32_t index, std::string* path);
    TRStatus setDataFileSyncOffset(int32_t index, double seconds);

    TRStatus setLanguage(const std::string& language);
    TRStatus setResolution(int32_t width, int32_t height);
    TRStatus applyGaugeTemplate(const std::string& name);
    // Picks a template beginning with baseName, preferring baseName + "_Metric"
    // or "_Imperial" by the units word and then the variant whose speed limit
    // best covers the data's top speed.
    TRStatus applyGaugeTemplateForUnits(const std::string& baseName, const std::string& units);
    TRStatus getGaugeTemplate(std::string* name);

    TRStatus setGaugePosition(int32_t index, float x, float y);
    TRStatus getGaugePosition(int32_t index, float* x, float* y);
    TRStatus setGaugeScale(int32_t index, float value, bool absolute);

    // At most 4095 characters: two tries with 4096 bytes, 4 when both fail.
    TRStatus toJson(std::string* text);
    // Draws every gauge over what an 8-bit B, G, R, A image holds, at a time
    // in milliseconds; prints the draw time to standard output. 0 once the
    // overlay has drawn, whatever it answered.
    TRStatus drawGauges(TRMediaPlayerImage* image, uint32_t milliseconds, double offsetX, double offsetY);

    // "TRMediaPlayerTelemetryEntry" version 0, the overlay's XML under "XMLString".
    TRStatus serialize(TRMediaPlayerSerializedObject* node) override;
    // Needs a "Properties" node with a String "XMLString" child (5 otherwise);
    // 4 when no overlay entry can be made. The overlay's own verdict on the
    // text is not reported.
    TRStatus deserialize(TRMediaPlayerSerializedObject* node) override;

    // The overlay entry itself (not a copy), or null; callers hold the
    // owning video entry's telemetry lock while they use it.
    Kinetrax::TelemetryEntry* getOverlayEntry() const { return overlayEntry.get(); }
    // Makes the overlay entry when there is none (the engine's); 4 when the
    // engine gives none. Public for the video entry's createTelemetry: a
    // story's telemetry that names no data file still needs an overlay (the
    // edit-list reader asks for it), which addDataFile only makes with a file.
    TRStatus ensureOverlayEntry();
    const TRMediaPlayerGUID& getRevision() const { return revision.guid; }
    bool isRevisionSet() const { return revision.set; }

    // The process-wide telemetry lock (re-entrant, made once).
    static gcore::Mutex& telemetryLock();

private:
    struct OverlayDeleter {
        void operator()(Kinetrax::TelemetryEntry* entry) const;
    };

    void renewRevision();
    // 1 without an overlay entry; else 0 when the call answers 0, 4 otherwise.
    template <typename Call>
    TRStatus forward(Call call);
    TRStatus applyTemplateNamed(const std::string& name);

    // A GUID and whether it is set; a new one is generated and set at construction.
    struct Revision {
        TRMediaPlayerGUID guid;
        bool set = true;
    };

    std::unique_ptr<Kinetrax::TelemetryEntry, OverlayDeleter> overlayEntry;
    Revision revision;
};
