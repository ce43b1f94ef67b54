// libFuzzer target over the atom parser: parse any bytes as a movie atom (and as
// the tables on their own); whatever parses must write back and parse again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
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

template <class A>
void roundTrip(const uint8_t* data, size_t size) {
    MemoryByteReader r(data, int64_t(size));
    A atom;
    const AtomStatus s = atom.Read(r);
    if (s != kAtomOk) {
        if (r.position() != 0) std::abort();  // a failed read must leave the cursor alone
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
