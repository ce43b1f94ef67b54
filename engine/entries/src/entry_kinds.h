#pragma once
// The classes of the entry families as rows: what the family operations
// (clone, assignByType, createFromSerialized, deserializeBaseClass) need of
// each. A new kind of entry is a new row in entry_kinds.cpp; the dispatch
// below never changes for it.
#include <cstdint>
#include <memory>

#include "engine/entries/entry.h"

enum class TREntryFamily { VisualEntries, AudibleEntries };

struct TREntryClassRow {
    const char* className;
    TREntryFamily family;
    // The entry kind of a concrete class; 0 for a base or intermediate class,
    // which only names the "BaseClass" part of a node.
    int32_t kind;
    bool (*isInstance)(const TRMediaPlayerPlayListEntry* entry);
    // Runs this class's own deserialize (not the overriding one).
    TRStatus (*readPart)(TRMediaPlayerPlayListEntry* entry, TRMediaPlayerSerializedObject* node);
    // A default entry to read a node into; null when nodes never make one.
    std::unique_ptr<TRMediaPlayerPlayListEntry> (*makeDefault)();
    std::unique_ptr<TRMediaPlayerPlayListEntry> (*copy)(const TRMediaPlayerPlayListEntry& entry);
    void (*assign)(TRMediaPlayerPlayListEntry& target, const TRMediaPlayerPlayListEntry& source);
    // What assignByType answers for a target not of this class.
    TRStatus wrongTargetStatus;
};

std::unique_ptr<TRMediaPlayerPlayListEntry> trCloneEntry(TREntryFamily family, const TRMediaPlayerPlayListEntry* entry);
TRStatus trAssignEntry(TREntryFamily family, TRMediaPlayerPlayListEntry* target,
                       const TRMediaPlayerPlayListEntry* source);
std::unique_ptr<TRMediaPlayerPlayListEntry> trEntryFromNode(TREntryFamily family, TRMediaPlayerSerializedObject* node);
TRStatus trReadEntryPart(TREntryFamily family, TRMediaPlayerPlayListEntry* entry, TRMediaPlayerSerializedObject* node);
