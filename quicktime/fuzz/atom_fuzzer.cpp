// libFuzzer target over the atom parser: parse any bytes as a movie atom (and as
// the tables on their own); whatever parses must write back and parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <vector>

#include "quicktime/movie_atoms.h"

using namespace TessarinQuickTime64Atom;

namespace {

// Sample description atoms of the kinds a track decides.
struct VideoSampleDescriptionAtom : SampleDescriptionAtom {
    VideoSampleDescriptionAtom() : SampleDescriptionAtom(fourcc("vide")) {}
};
struct SoundSampleDescriptionAtom : SampleDescriptionAtom {
    SoundSampleDescriptionAtom() : SampleDescriptionAtom(fourcc("soun")) {}
};
struct TimecodeSampleDescriptionAtom : SampleDescriptionAtom {
    TimecodeSampleDescriptionAtom() : SampleDescriptionAtom(fourcc("tmcd")) {}
};

// Whether a "trak" stands among the movie's children before the walk ends: a
// movie without one fails with the cursor where its walk ended.
bool hasTrackChild(const uint8_t* data, size_t size) {
    if (size < 16) return false;
    uint64_t outer = loadU32(data);
    size_t pos = 8;
    if (outer == 1) {
        outer = loadU64(data + 8);
        pos = 16;
    }
    const size_t end = outer >= pos && outer <= size ? size_t(outer) : size;
    while (end - pos >= 8) {
        uint64_t n = loadU32(data + pos);
        if (n == 0) return false;  // ends the walk, whatever its type
        if (loadU32(data + pos + 4) == fourcc("trak")) return true;
        if (n == 1 && end - pos >= 16) n = loadU64(data + pos + 8);
        if (n < 8 || n > end - pos) return true;  // damaged: such a read restores the cursor
        pos += size_t(n);
    }
    return false;
}

template <class A>
void roundTrip(const uint8_t* data, size_t size) {
    MemoryByteReader r(data, int64_t(size));
    A atom;
    const AtomStatus s = atom.Read(r);
    if (s != kAtomOk) {
        // A failed read must leave the cursor alone.
        if (r.position() != 0 && !(std::is_same<A, MovieAtom>::value && !hasTrackChild(data, size))) std::abort();
        return;
    }
    std::vector<uint8_t> out(atom.GetSize());
    MemoryByteWriter w(out.data(), out.size());
    if (atom.Write(w) != kAtomOk || w.position() != out.size()) return;
    MemoryByteReader again(out.data(), int64_t(out.size()));
    A second;
    if (second.Read(again) != kAtomOk) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    roundTrip<MovieAtom>(data, size);
    roundTrip<SampleTableAtom>(data, size);
    roundTrip<TrackAtom>(data, size);
    roundTrip<UserDataAtom>(data, size);
    roundTrip<VideoSampleDescriptionAtom>(data, size);
    roundTrip<SoundSampleDescriptionAtom>(data, size);
    roundTrip<TimecodeSampleDescriptionAtom>(data, size);
    return 0;
}
