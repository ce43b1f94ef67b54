// Chunk layouts, uncompressed-sound chunks, table appends and the movie-level
// getters and setters of the video track's tables and description.
#include <gtest/gtest.h>

#include <set>

#include <functional>

#include <cstring>

#include "qt_test_util.h"
#include "quicktime/movie_atoms.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

SoundMediaInformationAtom soundWith(const std::string& entryBytes) {
    SoundMediaInformationAtom info;
    info.SampleTable.reset(new SampleTableAtom(fourcc("soun")));
    const std::string stsd = atom("stsd", full() + be32(1) + entryBytes);
    MemoryByteReader r = reader(stsd);
    EXPECT_EQ(info.SampleTable->SampleDescription.Read(r), kAtomOk);
    return info;
}

using Ctts = CompositionOffsetsAtom::CompositionOffsetsTableEntry;

}  // namespace

TEST(ChunkLayouts, CachedLayoutsMatchTheTablesInAnyOrderAndFollowAppends) {
    // Chunks of 3, 3, 2, 2 packets; packet s is 10 + s bytes.
    SoundMediaInformationAtom info = soundWith(entry("mp4a", soundFields(0)));
    SampleTableAtom& t = *info.SampleTable;
    for (uint32_t s = 0; s < 10; ++s) t.SampleSize.addSample(10 + s);
    t.SampleToChunk.Entries = {{1, 3, 1}, {3, 2, 1}};
    t.SampleToChunk.NumberOfEntries = 2;
    for (uint64_t o : {1000, 2000, 3000, 4000}) t.ChunkOffset.addChunkOffset(o);

    struct Want {
        uint32_t chunk, first;
        uint64_t bytes;
    };
    const Want wants[] = {{3, 8, 18 + 19}, {0, 0, 10 + 11 + 12}, {1, 3, 13 + 14 + 15}, {2, 6, 16 + 17}};
    for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the cache
        for (const Want& w : wants) {
            uint64_t offset = 0, bytes = 0;
            uint32_t first = 99, count = 99;
            std::vector<uint32_t> sizes;
            ASSERT_EQ(info.ReadChunkLayout(w.chunk, &offset, &bytes, &count, &sizes), 0u) << w.chunk;
            ASSERT_EQ(info.ReadChunkLayoutFrom(w.chunk, nullptr, nullptr, &first, nullptr), 0u) << w.chunk;
            EXPECT_EQ(offset, 1000u * (w.chunk + 1));
            EXPECT_EQ(count, w.chunk < 2 ? 3u : 2u) << w.chunk;
            EXPECT_EQ(sizes.size(), count) << w.chunk;
            EXPECT_EQ(first, w.first) << w.chunk;
            EXPECT_EQ(bytes, w.bytes) << w.chunk;
            ASSERT_FALSE(sizes.empty());
            EXPECT_EQ(sizes.front(), 10 + w.first);
        }
        EXPECT_EQ(t.cachedChunkCount(), 4u);
    }
    EXPECT_EQ(info.ReadChunkLayout(4, nullptr, nullptr, nullptr, nullptr), 1u);
    // A copy starts without the cache, made or assigned: its layouts are its own to find.
    SampleTableAtom copy(t);
    EXPECT_EQ(copy.cachedChunkCount(), 0u);
    uint32_t status = 9;
    ASSERT_NE(copy.chunkLayout(2, &status), nullptr);
    EXPECT_EQ(copy.cachedChunkCount(), 1u);
    copy = t;
    EXPECT_EQ(copy.cachedChunkCount(), 0u);
    EXPECT_EQ(copy.chunkLayout(3, &status)->bytes, 18u + 19u);

    // Packet lookups go through the layouts and agree with the plain table walk.
    for (uint32_t s = 0; s < 10; ++s) {
        uint64_t viaChunk = 0, direct = 0;
        uint32_t a = 0, b = 0;
        ASSERT_EQ(info.LookupSoundSample(s, &viaChunk, &a), 0u) << s;
        ASSERT_EQ(t.LookupSample(s, &direct, &b), 0u) << s;
        EXPECT_EQ(viaChunk, direct) << s;
        EXPECT_EQ(a, b) << s;
    }
    EXPECT_EQ(info.LookupSoundSample(10, nullptr, nullptr), 1u) << "past the last chunk";

    // A chunk appended after caching is seen, and the old chunks still answer right.
    ASSERT_EQ(t.AddChunk(5000, std::vector<uint32_t>{7, 8}, 1024), 0u);
    uint64_t bytes = 0;
    uint32_t first = 0;
    ASSERT_EQ(info.ReadChunkLayoutFrom(4, nullptr, &bytes, &first, nullptr), 0u);
    EXPECT_EQ(first, 10u);
    EXPECT_EQ(bytes, 15u);
    ASSERT_EQ(info.ReadChunkLayoutFrom(3, nullptr, &bytes, &first, nullptr), 0u);
    EXPECT_EQ(first, 8u);

    // A size table that ends inside a chunk fails rather than reading past it.
    t.SampleSize.SampleSizeTable.pop_back();
    t.SampleSize.NumberOfEntries--;
    EXPECT_EQ(info.ReadChunkLayout(4, nullptr, &bytes, nullptr, nullptr), 1u);
}

// The first sound description hands out its unrecognised extension atoms; other media
// and recognised children do not answer.
TEST(SoundExtension, OnlyUnrecognisedAtomsOfSound) {
    SoundMediaInformationAtom info = soundWith(entry("mp4a", soundFields(0) + atom("esds", "abcdef")));
    uint64_t length = 0;
    ASSERT_EQ(info.GetSoundExtensionPayload(fourcc("esds"), nullptr, 0, &length), 0u);
    EXPECT_EQ(length, 6u);
    uint8_t bytes[6] = {};
    ASSERT_EQ(info.GetSoundExtensionPayload(fourcc("esds"), bytes, sizeof bytes, &length), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 6), "abcdef");
    EXPECT_EQ(info.GetSoundExtensionPayload(fourcc("wave"), nullptr, 0, &length), 1u) << "none of that type";
    VideoMediaInformationAtom video;
    EXPECT_EQ(video.GetSoundExtensionPayload(fourcc("esds"), nullptr, 0, &length), 2u) << "not sound";
}

TEST(ChunkLayouts, UncompressedSoundChunksComeFromTheFrameSize) {
    // Version 1 "sowt": 4 bytes per frame, the size table counts frames of size 1.
    SoundMediaInformationAtom info = soundWith(entry("sowt", soundFields(1)));
    SampleTableAtom& t = *info.SampleTable;
    t.SampleSize.addSamples(1, 1500);
    t.SampleToChunk.Entries = {{1, 1000, 1}, {2, 500, 1}};
    t.SampleToChunk.NumberOfEntries = 2;
    t.ChunkOffset.addChunkOffset(48);
    t.ChunkOffset.addChunkOffset(9000);

    uint64_t chunkOffset = 0, chunkBytes = 0, inChunk = 0, bytes = 0;
    uint32_t perFrame = 0;
    ASSERT_EQ(info.LookupPcmSampleChunk(1200, &chunkOffset, &chunkBytes, &inChunk, &perFrame), 0u);
    EXPECT_EQ(chunkOffset, 9000u);
    EXPECT_EQ(chunkBytes, 2000u);
    EXPECT_EQ(inChunk, 800u);
    EXPECT_EQ(perFrame, 4u);
    uint32_t count = 99;
    ASSERT_EQ(info.ReadChunkLayout(0, nullptr, &bytes, &count, nullptr), 0u);
    EXPECT_EQ(bytes, 4000u);
    EXPECT_EQ(count, 0u) << "frames are no samples of their own";
    // Uncompressed sound of another description version is not located this way.
    SoundMediaInformationAtom v2 = soundWith(entry("twos", soundFields(2)));
    v2.SampleTable->ChunkOffset.addChunkOffset(48);
    EXPECT_EQ(v2.ReadChunkLayout(0, nullptr, &bytes, nullptr, nullptr), 2u);
    EXPECT_EQ(info.LookupPcmSampleChunk(2000, nullptr, nullptr, nullptr, nullptr), 1u) << "beyond the chunks";
    EXPECT_EQ(info.LookupSoundSample(0, nullptr, nullptr), 8u);

    MovieAtom movie;
    movie.Tracks.emplace_back();
    movie.Tracks[0].Media.HandlerReference.reset(new HandlerReferenceAtom());
    movie.Tracks[0].Media.HandlerReference->ComponentSubtype = fourcc("soun");
    EXPECT_EQ(movie.LookupSoundPcmSampleChunk(0, 0, nullptr, nullptr, nullptr, nullptr), 2u) << "no media information";
    movie.Tracks[0].Media.MediaInformation.reset(new SoundMediaInformationAtom(info));
    ASSERT_EQ(movie.LookupSoundPcmSampleChunk(0, 1200, &chunkOffset, nullptr, &inChunk, nullptr), 0u);
    EXPECT_EQ(chunkOffset + inChunk, 9800u);
    EXPECT_EQ(movie.LookupSoundPcmSampleChunk(1, 0, nullptr, nullptr, nullptr, nullptr), 1u) << "no second sound track";

    // Version 0 has no frame size field: channels x bytes of the sample size,
    // for uncompressed formats only.
    SoundMediaInformationAtom v0 = soundWith(entry("sowt", soundFields(0)));
    SampleTableAtom& t0 = *v0.SampleTable;
    t0.SampleSize.addSamples(1, 1500);
    t0.SampleToChunk.Entries = t.SampleToChunk.Entries;
    t0.SampleToChunk.NumberOfEntries = 2;
    t0.ChunkOffset.addChunkOffset(48);
    t0.ChunkOffset.addChunkOffset(9000);
    ASSERT_EQ(v0.LookupPcmSampleChunk(1200, nullptr, nullptr, &inChunk, &perFrame), 0u);
    EXPECT_EQ(perFrame, 4u) << "two 16-bit channels";
    EXPECT_EQ(inChunk, 800u);
    SoundMediaInformationAtom aac = soundWith(entry("mp4a", soundFields(0)));
    EXPECT_EQ(aac.LookupPcmSampleChunk(0, nullptr, nullptr, nullptr, nullptr), 2u);
}

TEST(TableAppends, CompositionOffsetsAndDependencies) {
    VideoMediaInformationAtom info;
    EXPECT_EQ(info.AddCompositionOffsets({{1, 2}}), 0u) << "no sample table: nothing done";
    info.SampleTable.reset(new SampleTableAtom(fourcc("vide")));
    EXPECT_EQ(info.AddCompositionOffsets({{1, 2}}), 3u);
    EXPECT_EQ(info.AddSampleDependencies({0x20}), 3u);

    ASSERT_EQ(info.SetCompositionOffsets({{2, 1024}, {1, 0}}), 0u);
    ASSERT_EQ(info.AddCompositionOffsets(info.SampleTable->CompositionOffsets->Entries), 0u) << "appending to itself";
    std::vector<Ctts> got;
    ASSERT_EQ(info.GetCompositionOffsets(&got), 0u);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[2].SampleCount, 2u);
    EXPECT_EQ(got[3].SampleDelta, 0u);
    EXPECT_EQ(info.SampleTable->CompositionOffsets->NumberOfEntries, 4u);

    ASSERT_EQ(info.SetSampleDependencies({0x20, 0x10}), 0u);
    ASSERT_EQ(info.AddSampleDependencies(info.SampleTable->SampleDependencies->Entries), 0u);
    std::vector<uint8_t> deps;
    ASSERT_EQ(info.GetSampleDependencies(&deps), 0u);
    EXPECT_EQ(deps, (std::vector<uint8_t>{0x20, 0x10, 0x20, 0x10}));
}

// Chunks are numbered by the table itself, from 1, and a table read from a file
// numbers on after its own chunks; the stbl's set operations take no missing input.
TEST(TableAppends, ChunkNumbersAndTableSetters) {
    SampleTableAtom t(fourcc("vide"));
    t.SampleToChunk.addChunk(4);
    t.SampleToChunk.addChunk(4);
    t.SampleToChunk.addChunk(2);
    ASSERT_EQ(t.SampleToChunk.Entries.size(), 2u);
    EXPECT_EQ(t.SampleToChunk.Entries[0].FirstChunk, 1u);
    EXPECT_EQ(t.SampleToChunk.Entries[1].FirstChunk, 3u);
    EXPECT_EQ(t.SampleToChunk.Entries[1].SamplesPerChunk, 2u);

    const std::string read = atom("stbl", atom("stsc", full() + be32(1) + be32(1) + be32(3) + be32(1)) +
                                              atom("stsz", full() + be32(5) + be32(6)) +
                                              atom("stco", full() + be32(2) + be32(100) + be32(200)));
    SampleTableAtom back(fourcc("vide"));
    MemoryByteReader r = reader(read);
    ASSERT_EQ(back.Read(r), kAtomOk);
    ASSERT_EQ(back.AddChunk(300, std::vector<uint32_t>{5}, 1), 0u);
    ASSERT_EQ(back.SampleToChunk.Entries.size(), 2u);
    EXPECT_EQ(back.SampleToChunk.Entries[1].FirstChunk, 3u) << "after the file's two chunks";

    EXPECT_EQ(t.setSyncSamples(nullptr), 1u);
    EXPECT_EQ(t.setTimeToSample(nullptr), 1u);
    const std::vector<uint32_t> repeated{1, 3, 3};
    EXPECT_EQ(t.setSyncSamples(&repeated), 10u);
    EXPECT_FALSE(t.SyncSample) << "a refused set makes no table";
    const std::vector<uint32_t> sync{7, 1};
    ASSERT_EQ(t.setSyncSamples(&sync), 0u);
    EXPECT_EQ(t.SyncSample->Entries, (std::set<uint32_t>{1, 7}));
    EXPECT_EQ(t.SyncSample->NumberOfEntries, 2u);
}

// A codec configuration finds or makes what it goes into; a media of the other kind refuses it.
TEST(TableAppends, CodecConfigurationsMakeWhatIsMissing) {
    MediaAtom video;
    AVCCAtom avcc;
    ASSERT_EQ(video.SetAVCConfiguration(avcc), 0u);
    ASSERT_NE(dynamic_cast<VideoMediaInformationAtom*>(video.MediaInformation.get()), nullptr);
    auto* d = video.MediaInformation->SampleTable->SampleDescription.entry<VideoSampleDescription>();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->AVCC);
    EXPECT_EQ(video.SetSoundCompression(GenericSoundCompressionAtom()), 2u) << "video media takes no sound";

    MediaAtom sound;
    sound.MediaInformation.reset(new SoundMediaInformationAtom());
    EXPECT_EQ(sound.SetAVCConfiguration(avcc), 2u);
    ASSERT_EQ(sound.SetSoundCompression(GenericSoundCompressionAtom()), 0u);
    auto* s = sound.MediaInformation->SampleTable->SampleDescription.entry<SoundSampleDescription>();
    ASSERT_NE(s, nullptr);
    ASSERT_TRUE(s->SoundCompression);
    EXPECT_EQ(s->SoundCompression->GetType(), fourcc("esds"));
}

// A new configuration replaces every one the description was read with: none of
// the old ones is written beside it.
TEST(TableAppends, ACodecConfigurationReplacesEveryReadOne) {
    const auto count = [](const std::string& bytes, const std::string& what) {
        size_t n = 0;
        for (size_t at = bytes.find(what); at != std::string::npos; at = bytes.find(what, at + 1)) ++n;
        return n;
    };
    const std::string soundEntry = entry("mp4a", soundFields(0) + atom("esds", full() + "old1") + atom("esds", full() + "old2"));
    MediaAtom sound;
    auto* info = new SoundMediaInformationAtom();
    info->SampleTable.reset(new SampleTableAtom(fourcc("soun")));
    const std::string stsd = atom("stsd", full() + be32(1) + soundEntry);
    MemoryByteReader r = reader(stsd);
    ASSERT_EQ(info->SampleTable->SampleDescription.Read(r), kAtomOk);
    sound.MediaInformation.reset(info);
    GenericSoundCompressionAtom esds;
    esds.setPayload({'n', 'e', 'w', '!'});
    ASSERT_EQ(sound.SetSoundCompression(esds), 0u);
    const std::string soundOut = written(info->SampleTable->SampleDescription);
    EXPECT_EQ(count(soundOut, "esds"), 1u);
    EXPECT_EQ(count(soundOut, "new!"), 1u);

    SampleDescriptionAtom video(fourcc("vide"));
    const std::string videoStsd =
        atom("stsd", full() + be32(1) + entry("avc1", videoFields() + atom("avcC", "old1") + atom("avcC", "old2")));
    MemoryByteReader rv = reader(videoStsd);
    ASSERT_EQ(video.Read(rv), kAtomOk);
    AVCCAtom avcc;
    avcc.setPayload({'n', 'e', 'w', '!'});
    ASSERT_EQ(video.entry<VideoSampleDescription>()->SetAVCConfiguration(avcc), 0u);
    const std::string videoOut = written(video);
    EXPECT_EQ(count(videoOut, "avcC"), 1u);
    EXPECT_EQ(count(videoOut, "new!"), 1u);
}

TEST(TableAppends, ExpandCompositionOffsets) {
    CompositionOffsetsAtom source, destination;
    source.Entries = {{2, 512}, {1, 0xFFFFFC00}};
    source.NumberOfEntries = 2;
    destination.Entries = {{9, 9}};
    ASSERT_EQ(expandCompositionOffsets(source, &destination), 0u);
    ASSERT_EQ(destination.Entries.size(), 3u);
    EXPECT_EQ(destination.NumberOfEntries, 3u);
    for (const Ctts& e : destination.Entries) EXPECT_EQ(e.SampleCount, 1u);
    EXPECT_EQ(destination.Entries[1].SampleDelta, 512u);
    EXPECT_EQ(destination.Entries[2].SampleDelta, 0xFFFFFC00u) << "negative offsets carried bit for bit";

    EXPECT_EQ(expandCompositionOffsets(source, nullptr), 4u);
    EXPECT_EQ(expandCompositionOffsets(source, &source), 4u);
    source.Entries = {{0xFFFFFFFF, 1}, {2, 1}};
    EXPECT_EQ(expandCompositionOffsets(source, &destination), 12u) << "more samples than a count holds";
    EXPECT_EQ(destination.Entries.size(), 3u) << "destination untouched";
}

TEST(MovieVideoQueries, GettersSettersAndTheirMissingTrackAnswers) {
    MovieAtom movie;
    std::set<uint32_t> sync;
    std::vector<Ctts> ctts;
    uint32_t value = 0;
    uint16_t small = 0;
    char name[32];
    // Without a video track the table copies and replaces do nothing; the rest answer 2.
    EXPECT_EQ(movie.GetVideoSyncSamples(&sync), 0u);
    EXPECT_EQ(movie.SetVideoCompositionOffsets({{1, 1}}), 0u);
    EXPECT_EQ(movie.GetVideoColorParameterType(&value), 2u);
    EXPECT_EQ(movie.SetVideoColorParameterType(fourcc("nclx")), 2u);
    EXPECT_EQ(movie.GetVideoSampleCount(&value), 2u);
    EXPECT_EQ(movie.GetVideoVendor(&value), 2u);
    EXPECT_EQ(movie.GetVideoCompressorName(name), 2u);

    ASSERT_EQ(movie.addVideoTrack(1920, 1080, 4, 3, 24, fourcc("avc1"), fourcc("kvxz"), 0,
                                  "An encoder name longer than thirty-one characters"),
              0u);
    ASSERT_EQ(movie.addVideoSamples(48, {100, 200, 300}, 1001), 0u);
    ASSERT_EQ(movie.GetVideoColorParameterType(&value), 0u);
    EXPECT_EQ(value, fourcc("nclc"));
    ASSERT_EQ(movie.SetVideoColorParameterType(fourcc("nclx")), 0u);
    ASSERT_EQ(movie.SetVideoSyncSamples({1, 3}), 0u);
    ASSERT_EQ(movie.SetVideoCompositionOffsets({{1, 2002}, {2, 0}}), 0u);
    ASSERT_EQ(movie.SetVideoSampleDependencies({0x20, 0x18, 0x18}), 0u);
    ASSERT_EQ(movie.SetVideoTimeToSample({{3, 1001}}), 0u);

    // Everything set survives writing and reading the movie atom.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(movie.writeToBytes(bytes), 0u);
    MovieAtom back;
    MemoryByteReader r(bytes.data(), int64_t(bytes.size()));
    ASSERT_EQ(back.Read(r), kAtomOk);
    ASSERT_EQ(back.GetVideoColorParameterType(&value), 0u);
    EXPECT_EQ(value, fourcc("nclx"));
    ASSERT_EQ(back.GetVideoSyncSamples(&sync), 0u);
    EXPECT_EQ(sync, (std::set<uint32_t>{1, 3}));
    ASSERT_EQ(back.GetVideoCompositionOffsets(&ctts), 0u);
    ASSERT_EQ(ctts.size(), 2u);
    EXPECT_EQ(ctts[0].SampleDelta, 2002u);
    std::vector<uint8_t> deps;
    ASSERT_EQ(back.GetVideoSampleDependencies(&deps), 0u);
    EXPECT_EQ(deps, (std::vector<uint8_t>{0x20, 0x18, 0x18}));
    std::vector<TimeToSampleAtom::TimeToSampleTableEntry> stts;
    ASSERT_EQ(back.GetVideoTimeToSample(&stts), 0u);
    ASSERT_EQ(stts.size(), 1u);
    EXPECT_EQ(stts[0].SampleCount, 3u);
    ASSERT_EQ(back.GetVideoSampleCount(&value), 0u);
    EXPECT_EQ(value, 3u);
    uint32_t h = 0, v = 0;
    ASSERT_EQ(back.GetVideoPixelAspect(&h, &v), 0u);
    EXPECT_EQ(h, 4u);
    EXPECT_EQ(v, 3u);
    ASSERT_EQ(back.GetVideoVendor(&value), 0u);
    EXPECT_EQ(value, fourcc("kvxz"));
    ASSERT_EQ(back.GetVideoDescriptionVersion(&small), 0u);
    EXPECT_EQ(small, 0u);
    ASSERT_EQ(back.GetVideoDepth(&small), 0u);
    EXPECT_EQ(small, 24u);
    std::memset(name, 'x', sizeof name);
    ASSERT_EQ(back.GetVideoCompressorName(name), 0u);
    EXPECT_EQ(std::string(name), "An encoder name longer than thi");
    EXPECT_EQ(name[31], '\0');

    // A description without "colr": 8 for both colour-type calls.
    back.findTrack(fourcc("vide"))->Media.MediaInformation->SampleTable->SampleDescription
        .entry<VideoSampleDescription>()
        ->Color.reset();
    EXPECT_EQ(back.GetVideoColorParameterType(&value), 8u);
    EXPECT_EQ(back.SetVideoColorParameterType(fourcc("nclc")), 8u);

    // A "vide" track whose media information is of another form: 10.
    back.findTrack(fourcc("vide"))->Media.MediaInformation.reset(new BaseMediaInformationAtom());
    EXPECT_EQ(back.GetVideoDepth(&small), 10u);
    uint32_t width = 0, height = 0;
    EXPECT_EQ(back.GetVideoDimensions(&width, &height), 10u);
}

TEST(FreeAtomDump, PayloadShownAsBlankLinesOfTwentyFive) {
    FreeAtom free(30);
    std::string text;
    free.Dump(text, 0);
    const std::string t = "|\t";
    EXPECT_EQ(text, "***** FreeAtom Begin\r\n" + t + "Size: 0\r\n" + t + "Type: free\r\n" + t +
                        "Free Payload Size: 30\r\n" + t + t + std::string(25, ' ') + "\r\n" + t + t +
                        std::string(5, ' ') + "\r\n***** FreeAtom End\r\n");
}

TEST(MediaQueries, ChunkFormWithChunkBytesAndTimecodeFields) {
    VideoMediaInformationAtom info;
    info.SampleTable.reset(new SampleTableAtom(fourcc("vide")));
    SampleTableAtom& t = *info.SampleTable;
    t.SampleSize.addSamples(100, 30);
    t.SampleToChunk.Entries = {{1, 10, 1}};
    t.SampleToChunk.NumberOfEntries = 1;
    for (uint64_t o : {0, 5000, 9000}) t.ChunkOffset.addChunkOffset(o);

    uint64_t chunkOffset = 0, chunkBytes = 0, inChunk = 0;
    uint32_t size = 0;
    EXPECT_EQ(info.LookupSampleChunkAtTime(0, &chunkOffset, nullptr, nullptr, nullptr), 2u) << "no time table";
    t.TimeToSample.reset(new TimeToSampleAtom());
    t.TimeToSample->addSamples(30, 2);
    ASSERT_EQ(info.LookupSampleChunkAtTime(51, &chunkOffset, &chunkBytes, &inChunk, &size), 0u);
    EXPECT_EQ(chunkOffset, 9000u) << "sample 25: chunk 3, position 5";
    EXPECT_EQ(chunkBytes, 1000u);
    EXPECT_EQ(inChunk, 500u);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(info.LookupSampleChunkAtTime(60, &chunkOffset, nullptr, nullptr, nullptr), 1u) << "at the end";
    EXPECT_EQ(info.LookupFirstSampleChunk(&chunkOffset, nullptr, &inChunk, nullptr), 2u) << "a base track's query";

    // A per-sample table has no chunk length, and must cover the whole chunk.
    t.SampleSize = SampleSizeAtom();
    for (uint32_t s = 0; s < 25; ++s) t.SampleSize.addSample(s == 0 ? 7 : 100);
    ASSERT_EQ(info.LookupSampleChunk(3, &chunkOffset, &chunkBytes, &inChunk, &size), 0u);
    EXPECT_EQ(chunkBytes, 0u);
    EXPECT_EQ(inChunk, 207u);
    EXPECT_EQ(info.LookupSampleChunk(21, &chunkOffset, &chunkBytes, &inChunk, &size), 1u) << "chunk 3 ends past the table";

    // Timecode fields of the first description.
    BaseMediaInformationAtom tc(fourcc("tmcd"));
    uint32_t value = 0;
    uint8_t frames = 0;
    EXPECT_EQ(tc.GetTimecodeTimeScale(&value), 10u);
    tc.SampleTable.reset(new SampleTableAtom(fourcc("tmcd")));
    auto* d = new TimeCodeSampleDescription();
    d->TimeScale = 30000;
    d->FrameDuration = 1001;
    d->NumberOfFrames = 30;
    tc.SampleTable->SampleDescription.Entries.emplace_back(d);
    ASSERT_EQ(tc.GetTimecodeTimeScale(&value), 0u);
    EXPECT_EQ(value, 30000u);
    ASSERT_EQ(tc.GetTimecodeFrameDuration(&value), 0u);
    EXPECT_EQ(value, 1001u);
    ASSERT_EQ(tc.GetTimecodeFrameCount(&frames), 0u);
    EXPECT_EQ(frames, 30u);
    EXPECT_EQ(tc.GetTimecodeFrameCount(nullptr), 1u);
    EXPECT_EQ(info.GetTimecodeTimeScale(&value), 2u) << "a video description";

    // All three in one call, and the name into a zero-filled buffer of the
    // caller's capacity: no terminator when the name fills it.
    d->Name.reset(new TimeCodeSampleDescription::NameAtom());
    d->Name->setText("Tape1");
    struct NameCase {
        size_t capacity;
        std::string expected;  // the whole buffer
    } names[] = {{8, std::string("Tape1\0\0\0", 8)}, {5, "Tape1"}, {3, "Tap"}};
    for (const NameCase& c : names) {
        std::string buffer(c.capacity, 'x');
        value = 0;
        uint32_t duration = 0;
        frames = 0;
        ASSERT_EQ(tc.GetTimecodeInfo(&value, &duration, &frames, &buffer[0], c.capacity), 0u);
        EXPECT_EQ(buffer, c.expected) << c.capacity;
        EXPECT_EQ(value, 30000u);
        EXPECT_EQ(duration, 1001u);
        EXPECT_EQ(frames, 30u);
    }
    BaseMediaInformationAtom noTable(fourcc("tmcd"));
    EXPECT_EQ(noTable.GetTimecodeInfo(&value, nullptr, nullptr, nullptr, 0), 10u) << "a single query failed";
    EXPECT_EQ(info.GetTimecodeInfo(nullptr, nullptr, nullptr, nullptr, 0), 2u) << "not a base track";
}

// Each kind of media information answers its own queries; another kind's gives
// 2, and a video table's query or mutator asked of a sound track gives 9.
TEST(MediaQueries, EachKindAnswersItsOwnQueries) {
    VideoMediaInformationAtom video;
    SoundMediaInformationAtom sound;
    BaseMediaInformationAtom base(fourcc("meta"));
    MediaInformationAtom* kinds[] = {&video, &sound, &base};
    const uint32_t types[] = {fourcc("vide"), fourcc("soun"), fourcc("meta")};
    for (int k = 0; k < 3; ++k) {
        MediaInformationAtom& m = *kinds[k];
        m.SampleTable.reset(new SampleTableAtom(types[k]));
        m.SampleTable->AddChunk(4096, std::vector<uint32_t>{10, 20, 30}, 512);
        m.SampleTable->SyncSample.reset(new SyncSampleAtom());
        m.SampleTable->SampleDescription.Entries.emplace_back(m.SampleTable->SampleDescription.makeEntry().release());
        m.SampleTable->SampleDescription.NumberOfEntries = 1;
    }
    uint64_t offset = 0, bytes = 0;
    uint32_t size = 0, value = 0, sample = 0, first = 0;
    std::set<uint32_t> sync;
    std::vector<uint8_t> deps;
    std::vector<TimeToSampleAtom::TimeToSampleTableEntry> times;
    std::vector<uint32_t> sizes;
    struct Row {
        const char* query;
        std::function<uint32_t(MediaInformationAtom&)> ask;
        uint32_t video, sound, base;
    };
    const Row rows[] = {
        {"ReservedQuery", [&](MediaInformationAtom& m) { return m.ReservedQuery(); }, 0, 0, 2},
        {"LookupSample", [&](MediaInformationAtom& m) { return m.LookupSample(1, &offset, &size); }, 0, 2, 0},
        {"LookupSampleAtTime", [&](MediaInformationAtom& m) { return m.LookupSampleAtTime(600, &offset, &size); }, 0, 2, 2},
        {"LookupFirstSampleChunk", [&](MediaInformationAtom& m) { return m.LookupFirstSampleChunk(&offset, &bytes, nullptr, &size); }, 2, 2, 0},
        {"ReadChunkLayout", [&](MediaInformationAtom& m) { return m.ReadChunkLayout(0, &offset, &bytes, &first, &sizes); }, 2, 0, 2},
        {"LookupSoundSample", [&](MediaInformationAtom& m) { return m.LookupSoundSample(2, &offset, &size); }, 2, 0, 2},
        {"GetSyncSamples", [&](MediaInformationAtom& m) { return m.GetSyncSamples(&sync); }, 0, 9, 2},
        {"SetSampleDependencies", [&](MediaInformationAtom& m) { return m.SetSampleDependencies({1, 2, 3}); }, 0, 9, 2},
        {"AddSampleDependencies", [&](MediaInformationAtom& m) { return m.AddSampleDependencies({4}); }, 0, 2, 2},
        {"GetTimeToSample", [&](MediaInformationAtom& m) { return m.GetTimeToSample(&times); }, 0, 0, 2},
        {"SetTimeToSample", [&](MediaInformationAtom& m) { return m.SetTimeToSample(times); }, 0, 9, 2},
        {"GetSampleAtTime", [&](MediaInformationAtom& m) { return m.GetSampleAtTime(600, &sample); }, 0, 0, 2},
        {"GetSampleSize", [&](MediaInformationAtom& m) { return m.GetSampleSize(0, &size); }, 0, 2, 2},
        {"GetSampleCount", [&](MediaInformationAtom& m) { return m.GetSampleCount(&value); }, 0, 0, 0},
        {"GetChunkCount", [&](MediaInformationAtom& m) { return m.GetChunkCount(&value); }, 0, 0, 0},
        {"GetDataFormat", [&](MediaInformationAtom& m) { return m.GetDataFormat(&value); }, 0, 0, 2},
        {"GetChannelCount", [&](MediaInformationAtom& m) { return m.GetChannelCount(&value); }, 2, 0, 2},
        {"GetPixelAspect", [&](MediaInformationAtom& m) { return m.GetPixelAspect(&value, &value); }, 0, 2, 2},
        {"GetTimecodeTimeScale", [&](MediaInformationAtom& m) { return m.GetTimecodeTimeScale(&value); }, 2, 2, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.query);
        EXPECT_EQ(r.ask(video), r.video) << "video";
        EXPECT_EQ(r.ask(sound), r.sound) << "sound";
        EXPECT_EQ(r.ask(base), r.base) << "base";
    }
    bool sync1 = false;
    EXPECT_EQ(base.IsSyncSample(1, &sync1), 2u);
    ASSERT_EQ(video.IsSyncSample(1, &sync1), 0u);
    EXPECT_FALSE(sync1) << "an empty sync-sample table";
    EXPECT_EQ(video.IsSyncSample(1, nullptr), 1u);
    ASSERT_EQ(video.GetSampleDependencies(&deps), 0u);
    EXPECT_EQ(deps, (std::vector<uint8_t>{1, 2, 3, 4}));
    ASSERT_EQ(sound.LookupSoundSample(2, &offset, &size), 0u);
    EXPECT_EQ(offset, 4096u + 30);
    EXPECT_EQ(size, 30u);
}
