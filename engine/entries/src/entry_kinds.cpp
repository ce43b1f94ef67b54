/*
 * Maps entry kinds and stored class names to the typed operations behind them, through one
 * constant table. Cloning and assigning find a row by family and kind; reading nodes finds it by
 * family and class name. The row's function pointers then do the work on the concrete type. The
 * static functions of the visual and audible classes at the end only fix the family and narrow the
 * pointer type. A new kind needs a row here before any of these paths can handle it.
 */
#include "entry_kinds.h"

#include <string>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/entries/entry_solid_color.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "new_object.h"

using Entry = TRMediaPlayerPlayListEntry;

namespace {

template <typename T>
bool isInstanceOf(const Entry* entry) {
    return dynamic_cast<const T*>(entry) != nullptr;
}

// The qualified call switches off virtual dispatch. A base part must be read by the class its node
// names; a virtual call would land in the concrete kind, whose reader expects a node of its own
// class.
template <typename T>
TRStatus readPartOf(Entry* entry, TRMediaPlayerSerializedObject* node) {
    return static_cast<T*>(entry)->T::deserialize(node);
}

template <typename T>
std::unique_ptr<Entry> makeDefaultOf() {
    return trMakeObject<T>();
}

// The unchecked cast relies on trCloneEntry having tested isInstance on the entry first; assignOf
// relies on trAssignEntry in the same way for both of its arguments.
template <typename T>
std::unique_ptr<Entry> copyOf(const Entry& entry) {
    return trMakeObject<T>(static_cast<const T&>(entry));
}

template <typename T>
void assignOf(Entry& target, const Entry& source) {
    static_cast<T&>(target) = static_cast<const T&>(source);
}

// A base or intermediate class: it only names a node's base part.
template <typename T>
constexpr TREntryClassRow partRow(TREntryFamily family) {
    // Kind 0 keeps the row out of rowOfKind, so the null copy and assign pointers are never
    // reached. trEntryFromNode, which searches by name, tests makeDefault for null instead.
    return {T::getClassName(), family, 0, &isInstanceOf<T>, &readPartOf<T>, nullptr, nullptr, nullptr, kTRFailed};
}

// wrongTarget is what trAssignEntry answers when a target reports this kind but is not an instance
// of T.
template <typename T>
constexpr TREntryClassRow kindRow(TREntryFamily family, int32_t kind, TRStatus wrongTarget = kTRFailed) {
    return {T::getClassName(), family,     kind,         &isInstanceOf<T>, &readPartOf<T>,
            &makeDefaultOf<T>, &copyOf<T>, &assignOf<T>, wrongTarget};
}

constexpr TREntryFamily kVisual = TREntryFamily::VisualEntries;
constexpr TREntryFamily kAudible = TREntryFamily::AudibleEntries;

const TREntryClassRow kEntryClasses[] = {
    partRow<TRMediaPlayerPlayListEntryVisual>(kVisual),
    partRow<TRMediaPlayerPlayListEntryVisualFixedLengthSource>(kVisual),
    partRow<TRMediaPlayerPlayListEntryVisualVariableLengthSource>(kVisual),
    kindRow<TRMediaPlayerPlayListEntryVisualVideo>(kVisual, Entry::kVideo),
    kindRow<TRMediaPlayerPlayListEntryVisualTitle>(kVisual, Entry::kTitle),
    kindRow<TRMediaPlayerPlayListEntryVisualSolidColor>(kVisual, Entry::kSolidColor),
    // Never stored: its reads answer 21, so nodes never make one.
    kindRow<TRMediaPlayerPlayListEntryVisualStillImageSet>(kVisual, Entry::kStillImageSet, kTRBadArgument),
    partRow<TRMediaPlayerPlayListEntryAudible>(kAudible),
    partRow<TRMediaPlayerPlayListEntryAudibleFixedLengthSource>(kAudible),
    partRow<TRMediaPlayerPlayListEntryAudibleVariableLengthSource>(kAudible),
    partRow<TRMediaPlayerPlayListEntryAudibleFileBasedAudio>(kAudible),
    kindRow<TRMediaPlayerPlayListEntryAudibleClipAudio>(kAudible, Entry::kClipAudio),
    kindRow<TRMediaPlayerPlayListEntryAudibleStandaloneAudio>(kAudible, Entry::kStandaloneAudio),
    kindRow<TRMediaPlayerPlayListEntryAudibleSilence>(kAudible, Entry::kSilence),
};

const TREntryClassRow* rowOfKind(TREntryFamily family, int32_t kind) {
    for (const TREntryClassRow& row : kEntryClasses)
        if (row.family == family && row.kind != 0 && row.kind == kind) return &row;
    return nullptr;
}

// Finds part rows as well as kinds, so a caller that wants to build an entry must check
// makeDefault.
const TREntryClassRow* rowOfName(TREntryFamily family, const std::string& name) {
    for (const TREntryClassRow& row : kEntryClasses)
        if (row.family == family && name == row.className) return &row;
    return nullptr;
}

}  // namespace

std::unique_ptr<Entry> trCloneEntry(TREntryFamily family, const Entry* entry) {
    if (!entry || !entry->isValid()) return nullptr;
    const TREntryClassRow* row = rowOfKind(family, entry->getEntryType());
    // getEntryType is only the entry's own claim; the type test backs it up before the copy casts
    // to the concrete class.
    if (!row || !row->isInstance(entry)) return nullptr;
    return row->copy(*entry);
}

// The target's kind selects the row, and the source must be of that same type: assignment never
// converts one kind into another. Both entries must be valid beforehand.
TRStatus trAssignEntry(TREntryFamily family, Entry* target, const Entry* source) {
    if (!target || !source || !target->isValid() || !source->isValid()) return kTRBadArgument;
    const TREntryClassRow* row = rowOfKind(family, target->getEntryType());
    if (!row) return kTRBadArgument;
    if (!row->isInstance(target)) return row->wrongTargetStatus;
    if (!row->isInstance(source)) return kTRBadArgument;
    if (target == source) return kTROk;
    // The index belongs to the target's place in its list, not to its content. A target at index 3
    // that takes over a source at index 7 stays at 3.
    const uint32_t index = target->getEntryIndex();
    row->assign(*target, *source);
    target->setEntryIndex(index);
    return kTROk;
}

std::unique_ptr<Entry> trEntryFromNode(TREntryFamily family, TRMediaPlayerSerializedObject* node) {
    if (!node) return nullptr;
    const TREntryClassRow* row = rowOfName(family, node->getClassName());
    if (!row || !row->makeDefault) return nullptr;
    std::unique_ptr<Entry> entry = row->makeDefault();
    // Only a failing status drops the entry. The file-based audio kinds report unreadable content
    // through their valid flag, so a non-null result can still be invalid.
    if (entry && entry->deserialize(node) != kTROk) entry.reset();
    return entry;
}

// Reads one base layer of an existing entry, as named by the node. For clip audio, readKindNode
// hands this function on as the reader for its BaseClass child, which leads to
// FileBased::deserialize on the same object.
TRStatus trReadEntryPart(TREntryFamily family, Entry* entry, TRMediaPlayerSerializedObject* node) {
    if (!entry || !node) return kTRBadArgument;
    const std::string name = node->getClassName();
    // The root class belongs to both families and has no row in the table, so it is handled before
    // the lookup.
    if (name == Entry::getClassName()) return entry->Entry::deserialize(node);
    const TREntryClassRow* row = rowOfName(family, name);
    if (!row) return kTRBadArgument;
    // A known class that is not a base of this entry gives kTRFailed, unlike an unknown name. The
    // test must precede readPart, whose cast is unchecked.
    if (!row->isInstance(entry)) return kTRFailed;
    return row->readPart(entry, node);
}

// ---- the families' operations

using Visual = TRMediaPlayerPlayListEntryVisual;
using Audible = TRMediaPlayerPlayListEntryAudible;

std::unique_ptr<Visual> Visual::clone(const Entry* entry) {
    // The downcast rests on the table: rows of this family must name only classes derived from
    // Visual. Ownership passes through release, and a null result stays null.
    return std::unique_ptr<Visual>(static_cast<Visual*>(trCloneEntry(kVisual, entry).release()));
}

TRStatus Visual::assignByType(Entry* target, const Entry* source) { return trAssignEntry(kVisual, target, source); }

std::unique_ptr<Visual> Visual::createFromSerialized(TRMediaPlayerSerializedObject* node) {
    return std::unique_ptr<Visual>(static_cast<Visual*>(trEntryFromNode(kVisual, node).release()));
}

TRStatus Visual::deserializeBaseClass(Entry* entry, TRMediaPlayerSerializedObject* node) {
    return trReadEntryPart(kVisual, entry, node);
}

std::unique_ptr<Audible> Audible::clone(const Entry* entry) {
    return std::unique_ptr<Audible>(static_cast<Audible*>(trCloneEntry(kAudible, entry).release()));
}

TRStatus Audible::assignByType(Entry* target, const Entry* source) { return trAssignEntry(kAudible, target, source); }

std::unique_ptr<Audible> Audible::createFromSerialized(TRMediaPlayerSerializedObject* node) {
    // As with the visual family, the cast holds only while audible rows name classes derived from
    // Audible.
    return std::unique_ptr<Audible>(static_cast<Audible*>(trEntryFromNode(kAudible, node).release()));
}

TRStatus Audible::deserializeBaseClass(Entry* entry, TRMediaPlayerSerializedObject* node) {
    return trReadEntryPart(kAudible, entry, node);
}
