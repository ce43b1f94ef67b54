#pragma once
// The common level of the story editor's asset-editing play lists: a small
// play list that holds copies of one storyboard slot (the source and its
// attached audio) alone on track 0 and writes every edit to the copy and to
// the source in the parent storyboard.
//
// Locks (see the base): the editing lock is left before the parent is
// marked changed or its playhead is moved.
#include <cstdint>
#include <string>

#include "engine/playlist/asset_editing.h"

class TRMediaPlayerPlayListExtractable;
class TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual;

class TRMediaPlayerPlayListAssetEditingStoryboard : public TRMediaPlayerPlayListAssetEditing {
public:
    // Family answers besides the play list's codes.
    enum : uint32_t {
        kRefused = 4,
        kFailed = 5,
        kAdjusted = 38,
        kAdjustedOther = 39,
        kTemplateLocked = 40,
    };

    virtual bool reservedFlag() { return false; }
    // Kind and the source's place in the parent (0, 0 without parent); 4
    // without source. It behaves the same in every kind, so it is made once
    // here.
    virtual uint32_t getSourcePosition(int32_t* kind, uint32_t* track, uint32_t* index, bool lock);

    // What bindSource takes; the outer neighbours only matter to the creators.
    struct BindArguments {
        TRMediaPlayerPlayListEntry* twoBeforeVisual = nullptr;
        TRMediaPlayerPlayListEntry* twoBeforeAudible = nullptr;
        TRMediaPlayerPlayListEntry* previousVisual = nullptr;
        TRMediaPlayerPlayListEntry* previousAudible = nullptr;
        TRMediaPlayerPlayListEntry* source = nullptr;
        TRMediaPlayerPlayListEntry* sourceAudible = nullptr;
        TRMediaPlayerPlayListEntry* nextVisual = nullptr;
        TRMediaPlayerPlayListEntry* nextAudible = nullptr;
        uint32_t width = 0, height = 0;
    };
    // Clears the list and fills it with whole copies of the source and its
    // audible, the list's points selecting the part the story uses, and
    // records the visual list's source table: 2 for a list not valid or no
    // source, 5 for sources that cannot be bound (format unknown, audio of
    // another length, transitions apart).
    static uint32_t bindSource(TRMediaPlayerPlayListAssetEditingStoryboardSourceVisual* list,
                               const BindArguments& arguments);

    // An entry of the parent a list edits (not owned) and its key; each kind
    // keeps the references it needs.
    struct SourceReference {
        TRMediaPlayerPlayListEntry* entry = nullptr;
        std::string guid;
        void set(TRMediaPlayerPlayListEntry* e);
    };

protected:
    // The parent as the storyboard it is in practice; none without parent.
    TRMediaPlayerPlayListExtractable* extractableParent() const;
    // Marks the parent changed, leaving the editing lock meanwhile.
    void markParentChanged();
    // The parent's linked playhead set (notified, not carried back to this
    // list), made with the editing lock left.
    void setParentPlayheadFrame(TRMediaPlayerPlayListExtractable* board, uint32_t frame);
    // 40 when the parent is template-locked and the source is restricted.
    uint32_t restrictedSourceCheck();
    // Looks, levels and contents may change (see the class comment).
    bool isEditableCheck(bool lock);
    bool isSourceRestrictedCheck(bool lock);
    // The list's in and out points become the source's.
    uint32_t takeSourcePoints(const TRMediaPlayerPlayListEntry* source);
    // The local copies on track 0.
    TRMediaPlayerPlayListEntry* localVisual() const;
    TRMediaPlayerPlayListEntry* localAudible() const;
};
