#pragma once
// What the entry classes do alike with their stored form, and the audible and
// visual bases with the transition each owns under its entry lock.
#include <memory>

#include "engine/entries/entry.h"
#include "node_writer.h"
#include "stored_transition.h"

// A copy of other's transition, made under other's lock alone: one entry lock
// at a time.
template <typename Transition>
std::unique_ptr<Transition> trCopyTransitionOf(TRMediaPlayerPlayListEntry* other,
                                               const std::unique_ptr<Transition>& theirs) {
    std::unique_ptr<Transition> copy;
    if (other->lock() == kTROk) {
        copy = Transition::clone(theirs.get());
        other->unlock();
    }
    return copy;
}

// The base's node: "BaseClass" through the play-list entry, the fields
// writeFields adds, and the transition when there is one.
template <typename WriteFields, typename Transition>
TRStatus trWriteEntryBase(TRMediaPlayerPlayListEntry* entry, TRMediaPlayerSerializedObject* node,
                          const char* className, uint32_t version, WriteFields writeFields, gcore::Mutex& lock,
                          const std::unique_ptr<Transition>& transition) {
    TRNodeWriter writer;
    writer.add("BaseClass",
               [entry](TRMediaPlayerSerializedObject* c) { return entry->TRMediaPlayerPlayListEntry::serialize(c); });
    writeFields(writer);
    {
        gcore::AutoLock hold(lock);
        if (transition) writer.addObject("Transition", *transition);
    }
    return writer.finish(node, className, version);
}

// Opens an entry's node (its children numbered in versions below
// numberedBelow; a version above maxVersion fails) and reads its "BaseClass"
// child through readBase.
inline TRStatus trOpenEntryNode(const TRMediaPlayerSerializedObject* node, uint32_t maxVersion, uint32_t numberedBelow,
                                TRNodeChildren* children, TRMediaPlayerPlayListEntry* entry,
                                TRStatus (*readBase)(TRMediaPlayerPlayListEntry*, TRMediaPlayerSerializedObject*)) {
    const uint32_t version = node->getVersion();
    if (version > maxVersion) return kTRFailed;
    if (TRStatus s = children->open(node, version < numberedBelow); s != kTROk) return s;
    TRMediaPlayerSerializedObject* c = children->find("BaseClass", 1);
    if (!c) return kTRFailed;
    return readBase(entry, c);
}

// The optional "Transition" child (number in the older layout) read into
// *slot under the entry lock; sectionSeconds as trReadStoredTransition asks.
template <typename Transition, typename SectionSeconds>
TRStatus trReadEntryTransition(const TRNodeChildren& children, uint64_t number, bool hasTimeBase,
                               SectionSeconds sectionSeconds, gcore::Mutex& lock,
                               std::unique_ptr<Transition>* slot) {
    TRMediaPlayerSerializedObject* c = children.find("Transition", number);
    if (!c) return kTROk;
    std::unique_ptr<Transition> transition;
    if (TRStatus s = trReadStoredTransition(c, hasTimeBase, sectionSeconds, &transition); s != kTROk) return s;
    gcore::AutoLock hold(lock);
    *slot = std::move(transition);
    return kTROk;
}

template <typename Transition>
void trDropTransition(gcore::Mutex& lock, std::unique_ptr<Transition>* slot) {
    gcore::AutoLock hold(lock);
    slot->reset();
}
