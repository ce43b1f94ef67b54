#pragma once
// A visual entry whose source is a list of still image files, file i being
// source frame i: one photo, or a numbered image sequence. It carries importer
// user data and retiming settings through the effects interface, keeps no
// prepared picture and is never stored in the serialisation tree (21).
// The list does not change after creation except through assignment.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/entries/effects_interface.h"
#include "engine/entries/entry_visual.h"

class TRMediaPlayerPlayListEntryVisualStillImageSet : public TRMediaPlayerPlayListEntryVisual,
                                                      public TRMediaPlayerPlayListEntryVisualEffects {
public:
    static const char* getClassName() { return "TRMediaPlayerPlayListEntryVisualStillImageSet"; }

    // None for an empty list, a zero rate or scale, or a first file that the
    // media probe cannot read. The frame size and the embedded preview's size
    // come from the first file; each file lasts one frame of (rate, scale).
    static std::unique_ptr<TRMediaPlayerPlayListEntryVisualStillImageSet> createFromFiles(
        const std::vector<std::string>& filePaths, uint32_t rate, uint32_t scale);

    TRMediaPlayerPlayListEntryVisualStillImageSet() = default;
    TRMediaPlayerPlayListEntryVisualStillImageSet(const TRMediaPlayerPlayListEntryVisualStillImageSet& other);
    TRMediaPlayerPlayListEntryVisualStillImageSet& operator=(const TRMediaPlayerPlayListEntryVisualStillImageSet& other);
    ~TRMediaPlayerPlayListEntryVisualStillImageSet() override = default;

    TRStatus serialize(TRMediaPlayerSerializedObject*) override { return kTRNotSupported; }
    TRStatus deserialize(TRMediaPlayerSerializedObject*) override { return kTRNotSupported; }
    int32_t getEntryType() const override { return kStillImageSet; }
    TRStatus prepareImage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool) override {
        return isValid() ? kTRNotSupported : kTRNotValid;
    }
    TRStatus drawImage(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, TRMediaPlayerImage*, bool) override {
        return isValid() ? kTRNotSupported : kTRNotValid;
    }

    // The set's own operations, after the visual entry's.
    // 2 unless both are non-zero.
    virtual TRStatus setFrameRate(uint32_t rate, uint32_t scale);
    // The play list's readers call these two GetImageAttributes and
    // HasImageAttributes; the set's own names for its screennail size hold.
    virtual TRStatus getScreennailSize(uint32_t* width, uint32_t* height) const;
    virtual bool hasScreennail() const { return m_screennailWidth != 0 && m_screennailHeight != 0; }
    // File index and its type code ('jpeg', 'png ', else 'unkn'); 2 for an
    // index past the list and for a name of no known media type.
    virtual TRStatus getFile(uint32_t index, std::string* path, uint32_t* typeCode) const;
    // The file shown at an output frame of the entry's own time base over
    // [pointIn, pointOut]; the mapping's failure (44 past the end) as it is.
    virtual TRStatus getFileForFrame(uint32_t outputFrame, std::string* path, uint32_t* typeCode);
    virtual TRStatus getFilePaths(std::vector<std::string>* paths) const;

protected:
    bool effectsOwnerValid() const override { return isValid(); }
    void effectsUserDataChanged() override { setImageStale(true); }

private:
    std::vector<std::string> m_filePaths;
    uint32_t m_screennailWidth = 0;
    uint32_t m_screennailHeight = 0;
};
