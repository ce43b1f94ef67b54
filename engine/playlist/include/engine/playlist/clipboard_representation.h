#pragma once
// What the editor can put on its clipboard, and a play list put there: the
// two interfaces between the serialisation root and the play list. They add
// no operation of their own, so a play list's table still begins with the
// root's serialize and deserialize.
#include "engine/entries/serialized_object.h"

class TRMediaPlayerClipboardRepresentation : public TRMediaPlayerSerializable {
public:
    ~TRMediaPlayerClipboardRepresentation() override = default;
};

class TRMediaPlayerClipboardRepresentationPlayList : public TRMediaPlayerClipboardRepresentation {
public:
    ~TRMediaPlayerClipboardRepresentationPlayList() override = default;
};
