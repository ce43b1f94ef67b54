// Writing movie files: top-level atoms, movie building rules, and a whole file
// from an H.264 elementary stream, LPCM sound and a timecode checked by ffmpeg.
#include <gtest/gtest.h>

#include "qt_test_util.h"
#include "quicktime/file_io.h"
#include "quicktime/movie_atoms.h"
#include "quicktime/timecode.h"
#include "testsupport/testsupport.h"

using namespace TessarinQuickTime64Atom;
using namespace qttest;

namespace {

// One sample of the video track as accessUnits builds it. The key flag is set when the unit holds
// an IDR slice, and WholeFileReadsBackInFfmpeg turns these flags into the sync sample table.
struct AccessUnit {
    std::string sample;  // length-prefixed NAL units
    bool key = false;
};

// Splits an Annex B stream (with access unit delimiters) into samples and keeps
// the first SPS and PPS for the decoder configuration.
std::vector<AccessUnit> accessUnits(const std::string& es, std::string* sps, std::string* pps) {
    // Offset and length of the NAL units within es, start codes left out; the bytes are copied
    // later, when a unit joins a sample.
    std::vector<std::pair<size_t, size_t>> nals;
    size_t i = 0, start = std::string::npos;
    while (i + 3 <= es.size()) {
        // A start code is 00 00 01. The four-byte form 00 00 00 01 matches from its second byte,
        // so its first zero ends up behind the preceding unit and has to be trimmed there.
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            if (start != std::string::npos) {
                // Zeros ahead of a start code belong to the byte stream: a NAL unit ends in a
                // nonzero byte, so trimming them does not cut into its data.
                size_t end = i;
                while (end > start && es[end - 1] == 0) --end;
                nals.push_back({start, end - start});
            }
            i += 3;
            start = i;
        } else {
            ++i;
        }
    }
    // The last unit has no start code after it and runs to the end of the stream.
    if (start != std::string::npos) nals.push_back({start, es.size() - start});
    std::vector<AccessUnit> out;
    for (auto [pos, len] : nals) {
        // The low five bits of the first byte give the NAL type: 0x67 is 7 (SPS), 0x68 is 8 (PPS),
        // 0x65 is 5 (IDR slice).
        const int type = es[pos] & 0x1F;
        // Type 9 is the access unit delimiter. It opens a new sample and is not stored itself; in
        // a stream without delimiters out stays empty and the slices are dropped below.
        if (type == 9) {
            out.emplace_back();
            continue;
        }
        if (type == 7 && sps->empty()) *sps = es.substr(pos, len);
        if (type == 8 && pps->empty()) *pps = es.substr(pos, len);
        // Parameter sets go to the decoder configuration instead of the samples. Units ahead of
        // the first delimiter are dropped too, since out.back() needs an element.
        if (type == 7 || type == 8 || out.empty()) continue;
        // The four-byte length replaces the start code and has to agree with the length size
        // declared in the avcC record, the 0xFF byte in WholeFileReadsBackInFfmpeg.
        out.back().sample += be32(uint32_t(len)) + es.substr(pos, len);
        if (type == 5) out.back().key = true;
    }
    return out;
}

}  // namespace

TEST(MovieWriter, TopLevelAtoms) {
    FtypAtom ftyp;
    // The 32 bytes are size 4, type 4, major brand 4, version 4, one compatible brand 4 and 12
    // bytes of zeros.
    EXPECT_EQ(written(ftyp), be32(32) + "ftypqt  " + be32(1) + "qt  " + std::string(12, '\0'));
    FreeAtom free(2);
    EXPECT_EQ(written(free), be32(10) + "free" + std::string(2, '\0'));
    // The payload goes in zero blocks of 256: a buffer ending inside the
    // second block keeps the first, and the write answers 5.
    FreeAtom big(600);
    // Room for the 8-byte header and 300 of the 600 payload bytes. The 0xAA fill tells untouched
    // bytes from written zeros.
    std::vector<uint8_t> room(8 + 300, 0xAA);
    MemoryByteWriter bw(room.data(), room.size());
    EXPECT_EQ(big.Write(bw), 5u);
    // 44 bytes stay free: the second block of 256 does not fit and is refused whole, without
    // moving the writer.
    EXPECT_EQ(bw.remaining(), 300u - 256u);
    EXPECT_EQ(std::vector<uint8_t>(room.begin() + 8, room.begin() + 8 + 256), std::vector<uint8_t>(256, 0));
    EXPECT_EQ(room.back(), 0xAA);
    WideAtom wide;
    EXPECT_EQ(written(wide), be32(8) + "wide");
    MdatAtomPrefix mdat;
    uint8_t buf[16];
    MemoryByteWriter w(buf, sizeof buf);
    // The refused write must leave the writer where it was, because the next one needs the full 16
    // bytes of buf.
    EXPECT_EQ(mdat.Write(w), 12u) << "size never set";
    // A size past 32 bits takes the long form: 1 in the 32-bit field, then the type, then the real
    // size in 64 bits.
    mdat.MdatSize = (1ULL << 32) + 16;
    ASSERT_EQ(mdat.Write(w), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), 16), be32(1) + "mdat" + be64((1ULL << 32) + 16));
}

TEST(MovieWriter, BuildingRules) {
    MovieAtom movie;
    EXPECT_EQ(movie.addTimecodeTrack(25, 1, 25, 160, 120, 0), 1u) << "timecode needs a video track";
    // Samples for a video track that does not exist yet answer 2, whereas the timecode track above
    // answers 1 for the same lack.
    EXPECT_EQ(movie.addVideoSamples(0, {1}, 1), 2u);
    EXPECT_EQ(movie.addSoundTrack(2, 2, 16, 48000, fourcc("abcd"), 1), 1u);
    ASSERT_EQ(movie.addVideoTrack(160, 120, 1, 1, 24, fourcc("avc1"), 0, 0, "AVC"), 0u);
    EXPECT_EQ(movie.addVideoTrack(160, 120, 1, 1, 24, fourcc("avc1"), 0, 0, "AVC"), 1u) << "a second video track";
    ASSERT_EQ(movie.addTimecodeTrack(25, 1, 25, 160, 120, 0), 0u);
    EXPECT_EQ(movie.addTimecodeTrack(25, 1, 25, 160, 120, 0), 2u) << "already referenced";
    // Starts at 9 so that the 0 checked below can come from nothing but the call.
    size_t rank = 9;
    ASSERT_EQ(movie.addSoundTrack(1, 2, 16, 48000, fourcc("sowt"), 1, &rank), 0u);
    EXPECT_EQ(rank, 0u);
    ASSERT_EQ(movie.addSoundTrack(1, 2, 16, 48000, fourcc("sowt"), 1), 0u);
    // Video, timecode and two sound tracks: the refused calls above left no track behind and used
    // up no track number.
    EXPECT_EQ(movie.Tracks.size(), 4u);
    EXPECT_EQ(movie.MovieHeader.NextTrackNumber, 5u);

    // Three calls make three chunks of 3, 1 and 1 samples. Equal neighbours share a
    // sample-to-chunk entry, so two entries are left, the second starting at chunk 2. The one
    // offset past 32 bits moves the whole table to co64, including the chunk at 400.
    ASSERT_EQ(movie.addVideoSamples(16, {100, 100, 100}, 1), 0u);
    ASSERT_EQ(movie.addVideoSamples(0x100000000ULL, {120}, 1), 0u);
    ASSERT_EQ(movie.addVideoSamples(400, {120}, 1), 0u);
    const SampleTableAtom& video = *movie.Tracks[0].Media.MediaInformation->SampleTable;
    EXPECT_EQ(video.ChunkOffset.GetType(), fourcc("co64"));
    EXPECT_EQ(video.SampleSize.SampleSizeTable, (std::vector<uint32_t>{100, 100, 100, 120, 120}));
    ASSERT_EQ(video.SampleToChunk.Entries.size(), 2u);
    EXPECT_EQ(video.SampleToChunk.Entries[1].FirstChunk, 2u);

    size_t tcIndex = 0;
    ASSERT_EQ(movie.GetTimecodeTrackIndex(&tcIndex), 0u);
    {
        // The handler is removed from a copy, so the calls below still find it in movie.
        MovieAtom withoutHandler = movie;
        withoutHandler.Tracks[tcIndex].Media.HandlerReference.reset();
        EXPECT_EQ(withoutHandler.setTimecodeDuration(25, 5), 2u) << "a timecode track without handler";
    }
    // The first call fills the timecode track's edit list, which is why the same call is refused
    // right after.
    ASSERT_EQ(movie.setTimecodeDuration(25, 5), 0u);
    EXPECT_EQ(movie.setTimecodeDuration(25, 5), 8u) << "its edit list has content";
    const auto* tcd = movie.Tracks[tcIndex]
                          .Media.MediaInformation->SampleTable->SampleDescription.entry<TimeCodeSampleDescription>();
    ASSERT_NE(tcd, nullptr);
    ASSERT_EQ(movie.setTimecodeDropFrame(), 0u);
    EXPECT_EQ(tcd->Flags & 1, 1u);
    ASSERT_EQ(movie.clearTimecodeDropFrame(), 0u);
    EXPECT_EQ(tcd->Flags & 1, 0u);
    // Samples go to the sound track of rank 0 alone. Conforming then removes the empty one of rank
    // 1, so adding to rank 1 afterwards answers 1.
    ASSERT_EQ(movie.addSoundSamples(0, 1000, 48000), 0u);
    ASSERT_EQ(movie.conformSoundTracks(0), 0u);
    EXPECT_EQ(movie.Tracks.size(), 3u) << "the sound track without samples is taken out";
    EXPECT_EQ(movie.addSoundSamples(1, 0, 10), 1u);

    // The built movie writes and reads back to the same bytes.
    movie.setVideoEditRange(1, 25, 0);
    // Comparing bytes covers the whole tree at once: a field that Read loses or Write alters shows
    // up as a difference.
    std::vector<uint8_t> bytes;
    ASSERT_EQ(movie.writeToBytes(bytes), 0u);
    MovieAtom back;
    MemoryByteReader r(bytes.data(), int64_t(bytes.size()));
    ASSERT_EQ(back.Read(r), kAtomOk);
    std::vector<uint8_t> again;
    ASSERT_EQ(back.writeToBytes(again), 0u);
    EXPECT_TRUE(again == bytes);
}

// Track headers and edit durations count in the movie's time scale, an edit's
// media time in the track's own media time scale.
TEST(MovieWriter, EditUnitsFollowTheirTimeScales) {
    MovieAtom movie;
    ASSERT_EQ(movie.addVideoTrack(160, 120, 1, 1, 24, fourcc("avc1"), 0, 0, "AVC"), 0u);
    // 60 samples of 20 units make 1200 units, which is 2 s at 600.
    ASSERT_EQ(movie.addVideoSamples(0, std::vector<uint32_t>(60, 100), 20), 0u);
    ASSERT_EQ(movie.setVideoEditRange(20, 600, 0), 0u);  // 2 s at 30 fps, movie time scale 600
    size_t rank = 0;
    ASSERT_EQ(movie.addSoundTrack(1, 2, 16, 48000, fourcc("sowt"), 1, &rank), 0u);
    // 96000 frames at 48000 also last 2 s, as long as the video.
    ASSERT_EQ(movie.addSoundSamples(rank, 0, 96000), 0u);
    ASSERT_EQ(movie.addTimecodeTrack(30000, 1001, 30, 160, 120, 0), 0u);

    // Starting 0.5 s in leaves 1.5 s of sound, 900 units at 600, yet the edit and the track header
    // are expected to keep the 1200 of the video range.
    ASSERT_EQ(movie.conformSoundTracks(0.5), 0u);
    const TrackAtom* sound = movie.findTrack(fourcc("soun"));
    ASSERT_TRUE(sound);
    const auto& soundEdit = sound->Edit->EditList->Entries.at(0);
    EXPECT_EQ(soundEdit.MediaTime, 24000) << "0.5 s at the sound's 48000, not the movie's 600";
    EXPECT_EQ(soundEdit.TrackDuration, 1200u);
    EXPECT_EQ(sound->TrackHeader.Duration, 1200u);

    // 60060 / 30000 is 2.002 s, or 1201.2 units at 600, stored as 1201. The media header keeps the
    // exact 60060 in its own scale.
    ASSERT_EQ(movie.setTimecodeDuration(30000, 60060), 0u);  // 60 frames of 1001
    size_t index = 0;
    ASSERT_EQ(movie.GetTimecodeTrackIndex(&index), 0u);
    const TrackAtom& tc = movie.Tracks[index];
    EXPECT_EQ(tc.Edit->EditList->Entries.at(0).TrackDuration, 1201u) << "2.002 s at 600";
    EXPECT_EQ(tc.TrackHeader.Duration, 1201u);
    EXPECT_EQ(tc.Media.MediaHeader.Duration, 60060u);
    EXPECT_EQ(tc.Media.MediaHeader.TimeScale, 30000u);
}

// The start is truncated toward zero into media units; while it lies before the media's
// end, the track runs from it to that end (a start before the media's beginning included).
TEST(MovieWriter, VideoEditRangeStartsAtTheTruncatedStart) {
    // At 600 units a second, 0.9999 s is 599.94 and becomes 599, leaving 1200 - 599 = 601. For
    // -0.9999 truncation gives -599, where rounding down would give -600, and the track grows to
    // 1200 + 599 = 1799. Starts of 2 and 3 s lie at or past the end of the media and keep the full
    // 1200.
    struct Row {
        double start;
        int64_t mediaTime;
        uint64_t trackDuration;
    } rows[] = {
        {0, 0, 1200},           {0.5, 300, 900},  {0.9999, 599, 601}, {-0.9999, -599, 1799},
        {-1, -600, 1800},       {2, 1200, 1200},  {3, 1800, 1200},
    };
    for (const Row& r : rows) {
        // A new movie for each row, so that no edit from the row before is in place.
        MovieAtom movie;
        ASSERT_EQ(movie.addVideoTrack(160, 120, 1, 1, 24, fourcc("avc1"), 0, 0, "AVC"), 0u);
        ASSERT_EQ(movie.addVideoSamples(0, std::vector<uint32_t>(60, 100), 20), 0u);
        ASSERT_EQ(movie.setVideoEditRange(20, 600, r.start), 0u);  // 60 frames of 20 at 600: 1200 units
        const TrackAtom* video = movie.findTrack(fourcc("vide"));
        ASSERT_TRUE(video && video->Edit && video->Edit->EditList);
        const auto& edit = video->Edit->EditList->Entries.at(0);
        EXPECT_EQ(int64_t(edit.MediaTime), r.mediaTime) << r.start;
        EXPECT_EQ(edit.TrackDuration, r.trackDuration) << r.start;
        EXPECT_EQ(video->TrackHeader.Duration, r.trackDuration) << r.start;
    }
}

// A track header's width and height are plain 16.16 values, however wide;
// a metadata edit starts at time scale x start even past 32 bits.
TEST(MovieWriter, WideTracksAndLateMetadataStarts) {
    MovieAtom movie;
    ASSERT_EQ(movie.addVideoTrack(40000, 33000, 1, 1, 24, fourcc("avc1"), 0, 0, "AVC"), 0u);
    // 40000 << 16 is 2621440000, above the signed 32-bit limit of 2147483647, hence the unsigned
    // literals. The height of 33000 crosses that limit as well.
    EXPECT_EQ(movie.Tracks[0].TrackHeader.Width, 40000u << 16);
    EXPECT_EQ(movie.Tracks[0].TrackHeader.Height, 33000u << 16);
    ASSERT_EQ(movie.addTimecodeTrack(25, 1, 25, 40000, 120, 0), 0u);
    size_t tc = 0;
    ASSERT_EQ(movie.GetTimecodeTrackIndex(&tc), 0u);
    EXPECT_EQ(movie.Tracks[tc].TrackHeader.Width, 40000u << 16);

    size_t rank = 0;
    ASSERT_EQ(movie.AddMetadataTrack("Kavex MET", &rank), 0u);
    ASSERT_EQ(movie.addMetadataSample(rank, 0, 16, 1001), 0u);
    ASSERT_EQ(movie.setMetadataEditRange(rank, 1001, 90000, 30000.5), 0u);
    // The rank counts metadata tracks, while Tracks is indexed over the whole movie, so the rank
    // is translated first.
    size_t index = 0;
    ASSERT_EQ(movie.findMetadataTrack(rank, &index), 0u);
    const TrackAtom& meta = movie.Tracks[index];
    ASSERT_TRUE(meta.Edit && meta.Edit->EditList);
    // 90000 x 30000.5 = 2700045000. It would fit 32 unsigned bits, but an edit's media time is
    // signed, so the list has to be in version 1.
    EXPECT_EQ(meta.Edit->EditList->Entries.at(0).MediaTime, 2700045000);
    EXPECT_EQ(meta.Edit->EditList->Version, 1);
}

// An edit atom without a list makes one and takes a single edit; a time
// beyond 32 bits switches the list to its 64-bit form.
TEST(MovieWriter, AddEditMakesTheListAndTakesOneEdit) {
    EditAtom edit;
    // The first argument is the track duration, 2^32 and thus one past the 32-bit range; the
    // second is the media time.
    ASSERT_EQ(edit.addEdit(0x100000000ULL, 30), 0u);
    ASSERT_TRUE(edit.EditList);
    EXPECT_EQ(edit.addEdit(600), 8u) << "the list holds an edit";
    // The refused 600 must neither be appended nor replace the first edit, and the stored count
    // has to agree with the vector.
    ASSERT_EQ(edit.EditList->Entries.size(), 1u);
    EXPECT_EQ(edit.EditList->NumberOfEntries, 1u);
    EXPECT_EQ(edit.EditList->Entries[0].TrackDuration, 0x100000000ULL);
    EXPECT_EQ(edit.EditList->Entries[0].MediaTime, 30);
    // 1.0 in 16.16, normal speed, without the caller passing a rate.
    EXPECT_EQ(edit.EditList->Entries[0].MediaRate, 0x00010000u);
    EXPECT_EQ(edit.EditList->Version, 1);
}

TEST(MovieWriter, WholeFileReadsBackInFfmpeg) {
    if (!kztest::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
    kztest::TempDir dir;
    const std::string es = dir.file("video.h264"), pcm = dir.file("sound.raw"), out = dir.file("out.mov");
    // No B-frames (-bf 0) keeps decode order equal to display order, so samples can be added as
    // they come. aud=insert supplies the delimiters accessUnits splits at, and -g 10 gives several
    // key frames.
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                  "testsrc=size=160x120:rate=25:duration=2", "-c:v", "libx264", "-bf", "0", "-g", "10",
                                  "-pix_fmt", "yuv420p", "-bsf:v", "h264_metadata=aud=insert", "-f", "h264", es})
                  .exitCode,
              0);
    ASSERT_EQ(kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                  "-ar", "48000", "-ac", "1", "-f", "s16le", pcm})
                  .exitCode,
              0);
    std::string sps, pps;
    const std::vector<AccessUnit> frames = accessUnits(fileBytes(es), &sps, &pps);
    // 2 s at 25 frames a second.
    ASSERT_EQ(frames.size(), 50u);
    // The configuration below copies bytes 1 to 3 of the SPS.
    ASSERT_GE(sps.size(), 4u);
    const std::string sound = fileBytes(pcm);

    MovieAtom movie;
    ASSERT_EQ(movie.addVideoTrack(160, 120, 1, 1, 24, fourcc("avc1"), 0, 0, "H.264"), 0u);
    AVCCAtom avcc;
    // The avcC record: version 1, then profile, compatibility and level from the SPS, 0xFF for
    // four-byte NAL lengths, 0xE1 for one SPS, and a count of one PPS, with a 16-bit length before
    // each set.
    const std::string config = std::string("\x01", 1) + sps.substr(1, 3) + "\xFF\xE1" + be16(uint16_t(sps.size())) + sps +
                               "\x01" + be16(uint16_t(pps.size())) + pps;
    avcc.setPayload(std::vector<uint8_t>(config.begin(), config.end()));
    ASSERT_EQ(movie.setVideoConfiguration(avcc), 0u);
    size_t rank = 0;
    ASSERT_EQ(movie.addSoundTrack(1, 2, 16, 48000, fourcc("sowt"), 1, &rank), 0u);
    ASSERT_EQ(movie.addTimecodeTrack(25, 1, 25, 160, 120, 0), 0u);
    ASSERT_EQ(movie.setTimecodeName("tape 1"), 0u);
    size_t metaRank = 9;
    ASSERT_EQ(movie.AddMetadataTrack("Kavex MET", &metaRank), 0u);
    EXPECT_EQ(metaRank, 0u);
    EXPECT_EQ(movie.AddMetadataTrack("Kavex MET"), 1u) << "one track per handler name";

    // Media data: the timecode sample, then each second of video followed by its sound.
    std::string mdat;
    // Sample offsets count from the start of the file, so this sum of 48 has to equal the bytes
    // written ahead of the media data further down.
    const uint64_t base = 32 + 8 + 8;  // ftyp, wide, mdat header
    ASSERT_EQ(movie.addTimecodeSample(base, 4), 0u);
    // 01:00:00:00 at 25 frames a second is frame 90000, stored as four big-endian bytes.
    mdat += be32(uint32_t(timecodeFrameNumber(25, false, 1, 0, 0, 0)));
    for (size_t second = 0; second < 2; ++second) {
        for (size_t f = second * 25; f < second * 25 + 25; ++f) {
            // The offset is taken from mdat.size() before the frame is appended; the other way
            // round it would point behind the sample.
            ASSERT_EQ(movie.addVideoSamples(base + mdat.size(), {uint32_t(frames[f].sample.size())}, 1), 0u);
            mdat += frames[f].sample;
        }
        // 48000 mono frames of two bytes are the 96000 bytes cut from the sound here.
        ASSERT_EQ(movie.addSoundSamples(rank, base + mdat.size(), 48000), 0u);
        mdat += sound.substr(second * 96000, 96000);
        ASSERT_EQ(movie.addMetadataSample(metaRank, base + mdat.size(), 64, 1), 0u);
        mdat += std::string(64, char('a' + second));
    }
    EXPECT_EQ(movie.addMetadataSample(1, 0, 64, 1), 1u) << "no second metadata track";
    // Sync samples are numbered from one, hence f + 1.
    std::vector<uint32_t> keys;
    for (size_t f = 0; f < frames.size(); ++f)
        if (frames[f].key) keys.push_back(uint32_t(f + 1));
    ASSERT_EQ(movie.Tracks[0].Media.MediaInformation->SetSyncSamples(keys), 0u);
    // The video range comes first because the durations set next count in the movie's time scale,
    // 25 here.
    ASSERT_EQ(movie.setVideoEditRange(1, 25, 0), 0u);
    ASSERT_EQ(movie.conformSoundTracks(0), 0u);
    ASSERT_EQ(movie.setTimecodeDuration(25, 50), 0u);
    ASSERT_EQ(movie.setMetadataEditRange(metaRank, 1, 1, 0), 0u);
    EXPECT_EQ(movie.setMetadataEditRange(1, 1, 1, 0), 2u);
    const TrackAtom* meta = movie.findTrack(fourcc("meta"));
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->TrackHeader.Duration, 50u) << "2 s in the movie's time scale of 25";
    EXPECT_EQ(meta->Media.MediaHeader.Duration, 2u);
    uint64_t metaOffset = 0;
    uint32_t metaSize = 0;
    // The sample index counts from zero, so 1 is the second sample, the one filled with 'b'.
    // Subtracting base turns its file offset into a place in mdat.
    ASSERT_EQ(movie.GetMetadataSample(0, 1, &metaOffset, &metaSize), 0u);
    EXPECT_EQ(mdat.substr(metaOffset - base, metaSize), std::string(64, 'b'));

    FtypAtom ftyp;
    WideAtom wide;
    MdatAtomPrefix prefix;
    // The atom's size includes its own 8-byte header.
    prefix.MdatSize = 8 + mdat.size();
    std::vector<uint8_t> moov;
    // The movie atom goes last in the file, so its length has no effect on the offsets stored in
    // it.
    ASSERT_EQ(movie.writeToBytes(moov), 0u);
    SyncFileWriter writer(out);
    for (QuickTimeAtom* a : std::initializer_list<QuickTimeAtom*>{&ftyp, &wide, &prefix}) {
        // 64 bytes are more than any of the three atoms needs; w.position() tells how many to copy
        // to the file.
        std::vector<uint8_t> head(64);
        MemoryByteWriter w(head.data(), head.size());
        ASSERT_EQ(a->Write(w), 0u);
        ASSERT_EQ(writer.Write(head.data(), w.position()), 0u);
    }
    ASSERT_EQ(writer.Write(mdat.data(), mdat.size()), 0u);
    ASSERT_EQ(writer.Write(moov.data(), moov.size()), 0u);
    writer.Close();

    // The video stream shows the timecode too, because its track refers to the timecode track. The
    // frame counts are 50 pictures, 96000 sound frames, one timecode sample and two metadata
    // samples.
    const kztest::CommandResult streams = kztest::runCommand(
        {"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name,nb_frames:stream_tags=timecode",
         "-of", "compact", out});
    ASSERT_EQ(streams.exitCode, 0) << streams.output;
    EXPECT_EQ(streams.output,
              "stream|codec_name=h264|codec_type=video|nb_frames=50|tag:timecode=01:00:00:00\n"
              "stream|codec_name=pcm_s16le|codec_type=audio|nb_frames=96000\n"
              "stream|codec_name=unknown|codec_type=data|nb_frames=1|tag:timecode=01:00:00:00\n"
              "stream|codec_name=unknown|codec_type=data|nb_frames=2\n");
    const kztest::CommandResult decode = kztest::runCommand({"ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"});
    EXPECT_EQ(decode.exitCode, 0);
    EXPECT_EQ(decode.output, "") << "decodes without errors";
    // An exact match with the source PCM shows that the chunk offsets, the sample size and the
    // sound edit neither lose nor shift a frame.
    const kztest::CommandResult audio =
        kztest::runCommand({"ffmpeg", "-v", "error", "-i", out, "-map", "0:a", "-f", "s16le", "-"});
    EXPECT_TRUE(audio.output == sound) << "sound comes back sample for sample";
}
