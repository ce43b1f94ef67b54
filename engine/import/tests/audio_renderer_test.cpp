// The audio renderer and its importer stage on real files and a real play
// list; waveforms against numpy.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <fstream>
#include <set>

#include "audio_test_util.h"
#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_silence.h"
#include "engine/import/audio_renderer.h"
#include "engine/import/audio_spatializer.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/play_list.h"
#include "testsupport/media/media_fixtures.h"

namespace {

using Node = TRMediaPlayerPlayListRenderInfoAudibleNode;
using Info = TRMediaPlayerPlayListRenderInfoAudible;

class RendererPlayList : public TRMediaPlayerPlayList {
public:
    // The base class fills info first and only its status is replaced, so a caller that sees the
    // failure still finds the block's nodes and frame count in place. With failAfterGeneration at
    // 0 the base status passes through unchanged.
    uint32_t GetPlayListType() const override { return 98; }
    // Set: the generation reports this failure after it filled the block.
    uint32_t failAfterGeneration = 0;
    uint32_t GetRenderInfoAudible(uint32_t frame, TRMediaPlayerPlayListRenderInfoAudible* info) override {
        const uint32_t s = TRMediaPlayerPlayList::GetRenderInfoAudible(frame, info);
        return failAfterGeneration ? failAfterGeneration : s;
    }
};

// Each test gets a fresh fixture, so counts of created objects and of chunks in use belong to that
// test alone. The renderer is declared after the directory and is therefore destroyed before it.
class AudioRenderer : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_FFMPEG();
        installEntryMediaServices();
        // The two files differ in codec and in rate: PCM at 48000 Hz and AAC at 44100 Hz. Tests
        // that use both therefore cover two kinds of importer and a source whose rate is not the
        // play list's.
        sowt = makeToneFile(dir, "clip.mov", 48000, 5.0, {"-c:a", "pcm_s16le"});
        song = makeToneFile(dir, "song.m4a", 44100, 5.0, {"-c:a", "aac"});
    }
    // A play list with both files starting at frame 0. A frame lasts 1001/30000 s, which is 1601.6
    // samples at 48000 Hz, so blocks hold 1601 or 1602 frames.
    std::unique_ptr<RendererPlayList> playListWithTwoSounds() {
        auto p = std::make_unique<RendererPlayList>();
        TRMediaPlayerPlayList::setFormat(p.get(), 320, 180, 1001, 30000, 48000, 1.0);
        auto clip = TRMediaPlayerPlayListEntryAudibleStandaloneAudio::create(sowt, 0);
        auto music = TRMediaPlayerPlayListEntryAudibleStandaloneAudio::create(song, 0);
        // Fatal gtest assertions return without a value, which a function returning a pointer
        // cannot do. Failures are therefore recorded with EXPECT, null is returned by hand, and
        // each caller asserts on the result.
        EXPECT_NE(nullptr, clip);
        EXPECT_NE(nullptr, music);
        if (!clip || !music) return nullptr;
        EXPECT_EQ(0u, p->InsertAudibleEntry(clip.get(), 0, 0, true, nullptr));
        EXPECT_EQ(0u, p->InsertAudibleEntry(music.get(), 1, 0, true, nullptr));
        return p;
    }
    kztest::TempDir dir;
    std::string sowt, song;
    TRMediaPlayerRendererAudible renderer;
};

// The importer follows from the node's codec: sowt and an unset code give the LPCM importer, mp4a
// gives the decoding one. The second half counts which importers survive from import to import.
TEST_F(AudioRenderer, ImporterChoiceSharingAndAgeing) {
    TRMediaPlayerRendererAudibleImporters& stage = *renderer.getImporters();
    auto lpcm = audioNode(sowt, 0, 100, audioCode("sowt"));
    auto unset = audioNode(sowt, 0, 100, 0);
    auto decoded = audioNode(song, 0, 100, audioCode("mp4a"));
    for (Node* n : {lpcm.get(), unset.get(), decoded.get()}) {
        ASSERT_EQ(kTROk, stage.importAudibleNode(n, false));
        // The nodes are imported again further down, and a node must arrive without a chunk.
        // Releasing alone would leave the old pointer in the node, so it is cleared as well.
        renderer.getChunkPool()->releaseChunk(n->chunk);
        n->chunk = nullptr;
        TRMediaPlayerImporterAudible* made = stage.findImporter(guidToString(n->entryGuid));
        if (n == decoded.get())
            EXPECT_NE(nullptr, dynamic_cast<TRMediaPlayerImporterAudibleDefaultMediaFoundationSupport*>(made));
        else
            EXPECT_NE(nullptr, dynamic_cast<TRMediaPlayerImporterAudibleLPCM*>(made));
    }

    // Retention 1: the source in every import stays, one left out for two
    // imports of others goes; one GUID shares its importer.
    ASSERT_EQ(kTROk, stage.closeAll());
    // The created count runs on across closeAll, so later checks are made relative to this value
    // and not to zero.
    const uint64_t made = stage.createdCount();
    auto again = audioNode(sowt, 0, 100, audioCode("sowt"));
    // audioNode gives each node a GUID of its own; copying it makes two separate nodes count as
    // one source.
    again->entryGuid = lpcm->entryGuid;
    for (int i = 0; i < 2; ++i) {
        for (Node* n : {lpcm.get(), again.get()}) {
            ASSERT_EQ(kTROk, stage.importAudibleNode(n, false));
            renderer.getChunkPool()->releaseChunk(n->chunk);
            n->chunk = nullptr;
        }
    }
    // Four imports under one GUID make a single importer. That one is new because closeAll had
    // dropped the importer made for the same GUID above.
    EXPECT_EQ(made + 1, stage.createdCount());
    // The ageing runs in three steps. This import leaves the PCM source out once, so both
    // importers stay. The next one uses the PCM source again and leaves the song out once, still
    // 2. The last leaves the song out a second time, so its importer goes and 1 remains.
    ASSERT_EQ(kTROk, stage.importAudibleNode(decoded.get(), false));
    EXPECT_EQ(2u, stage.importerCount());
    ASSERT_EQ(kTROk, stage.importAudibleNode(lpcm.get(), false));
    EXPECT_EQ(2u, stage.importerCount());
    ASSERT_EQ(kTROk, stage.importAudibleNode(lpcm.get(), false));
    EXPECT_EQ(1u, stage.importerCount());
    EXPECT_NE(nullptr, stage.findImporter(guidToString(lpcm->entryGuid)));
}

// Three kinds of node in one block: one without a file, one with a file but no set GUID, and an
// ordinary one. Each must end up with a chunk, whether or not an importer worked for it.
TEST_F(AudioRenderer, RenderInfoNodesEachGetOnePooledChunk) {
    Info info;
    auto silent = std::make_unique<Node>();
    silent->numFrames = 1601;
    silent->sampleRate = 48000;
    auto noGuid = audioNode(sowt, 0, 1601, 0);
    noGuid->entryGuid.isSet = 0;
    info.addNode(std::move(silent));
    info.addNode(std::move(noGuid));
    info.addNode(audioNode(sowt, 4800, 1601, audioCode("sowt")));
    const uint64_t before = renderer.getImporters()->createdCount();
    // The node without a GUID is refused with 42 when imported alone, as checked below, yet the
    // block as a whole still succeeds.
    EXPECT_EQ(kTROk, renderer.getImporters()->importRenderInfoNodes(&info));

    // A set of the pointers shows two things at once: three entries mean no two nodes share a
    // chunk, and the count of null shows that no node went without.
    std::set<TRMediaPlayerAudioChunk*> chunks;
    for (const auto& n : info.getNodes()) chunks.insert(n->chunk);
    EXPECT_EQ(3u, chunks.size());
    EXPECT_EQ(0u, chunks.count(nullptr));
    EXPECT_EQ(3u, renderer.getChunkPool()->inUseCount());
    // The node without a file gets a chunk of its full length, in mono and 32 bits, although the
    // other nodes ask for 16.
    const TRMediaPlayerAudioChunk* s = info.getNodes()[0]->chunk;
    EXPECT_EQ(1601u, s->frameCount);
    EXPECT_EQ(32, s->bitsPerSample);
    EXPECT_EQ(kTRAudioLayoutMono, s->layout);
    EXPECT_EQ(0u, info.getNodes()[1]->chunk->frameCount);  // 42: nothing imported
    EXPECT_EQ(1601u, info.getNodes()[2]->chunk->frameCount);
    // Just the third node made an importer; neither the silent node nor the one without a GUID
    // adds to the count.
    EXPECT_EQ(before + 1, renderer.getImporters()->createdCount());
    auto unset = audioNode(sowt, 0, 10);
    unset->entryGuid.isSet = 0;
    EXPECT_EQ(42, renderer.getImporters()->importAudibleNode(unset.get(), false));
    // The nodes hold plain pointers to pooled chunks, so the test hands each one back itself.
    for (const auto& n : info.getNodes()) renderer.getChunkPool()->releaseChunk(n->chunk);
}

// Refusals before an import touch nothing: a node that holds a chunk ends
// the block with the pool's 2, and an import refused for a missing renderer
// ages no importer.
TEST_F(AudioRenderer, RefusedImportsLeaveChunksAndImportersAlone) {
    Info info;
    info.addNode(audioNode(sowt, 0, 1601, audioCode("sowt")));
    TRMediaPlayerAudioChunk* held = nullptr;
    ASSERT_EQ(kTROk, renderer.getChunkPool()->acquireChunk(&held));
    info.getNodes()[0]->chunk = held;
    // Besides the status, the test checks that the node keeps the very chunk it came with, and
    // that no importer was made, so the refusal comes before an importer is chosen.
    EXPECT_EQ(kTRBadArgument, renderer.getImporters()->importRenderInfoNodes(&info));
    EXPECT_EQ(held, info.getNodes()[0]->chunk);
    EXPECT_EQ(0u, renderer.getImporters()->importerCount());
    renderer.getChunkPool()->releaseChunk(held);

    // This stage is built without a renderer, so an import finds its importer but cannot go on.
    TRMediaPlayerRendererAudibleImporters orphan(nullptr);
    std::vector<std::unique_ptr<Node>> nodes;
    for (int i = 0; i < 3; ++i) {
        // Every node has its own GUID. If refused imports aged the others, the first importer
        // would be left out by the second and third calls and dropped, leaving 2 and not 3.
        nodes.push_back(audioNode(sowt, 0, 100, audioCode("sowt")));
        EXPECT_EQ(kTRNotValid, orphan.importAudibleNode(nodes.back().get(), false));
    }
    EXPECT_EQ(3u, orphan.importerCount());
}

// A source that cannot be spatialized stays out; the sources after it go on.
TEST_F(AudioRenderer, SpatializingGoesOnAfterAFailingSource) {
    Info info;
    info.addNode(audioNode(sowt, 0, 1601, audioCode("sowt")));
    info.addNode(audioNode(sowt, 0, 1601, audioCode("sowt")));
    ASSERT_EQ(kTROk, renderer.getImporters()->importRenderInfoNodes(&info));
    TRMediaPlayerAudioChunk* empty = info.getNodes()[0]->chunk;  // as an import that took nothing leaves it
    // Reconfiguring the first node's chunk to 0 frames leaves the spatializer nothing to encode,
    // while the second node keeps its 1601 imported frames.
    ASSERT_EQ(kTROk, empty->configure(0, 2, 48000, 16, 1, kTRAudioLayoutStereo, true));
    // The failure of the first node is still reported for the whole call, even though the second
    // node has been encoded.
    EXPECT_EQ(kTRNoSamples, renderer.getSpatializers()->spatializeAll(&info));
    // The failed node keeps its own chunk, so the loop at the end can release one chunk for each
    // node.
    EXPECT_EQ(empty, info.getNodes()[0]->chunk);
    EXPECT_EQ(kTRAudioLayoutAmbisonic3, info.getNodes()[1]->chunk->layout);
    EXPECT_EQ(1601u, info.getNodes()[1]->chunk->frameCount);
    for (const auto& n : info.getNodes()) renderer.getChunkPool()->releaseChunk(n->chunk);
}

// One renderer and one chunk set go through success and failure in turn, so each step also shows
// that nothing carries over from the step before.
TEST_F(AudioRenderer, BlocksOfAPlayListAndTheirFailures) {
    TRMediaPlayerAudioChunkSet set;
    // The argument is a sum of layout bits: 131077 is 131072 + 4 + 1. Bits 4 and 131072 become
    // output layouts, while 1 gives none, which is why setting 1 alone leaves the list empty.
    EXPECT_EQ(kTROk, renderer.setOutputChannels(131077));
    EXPECT_EQ((std::set<int32_t>{4, 131072}), renderer.getOutputLayouts());
    EXPECT_EQ(kTROk, renderer.setOutputChannels(1));
    EXPECT_TRUE(renderer.getOutputLayouts().empty());
    ASSERT_EQ(kTROk, renderer.setOutputChannels(4));

    // No play list: 5, and the set keeps the unconfigured pooled chunk.
    EXPECT_EQ(kTRFailed, renderer.renderBlock(0, &set));
    // Chunks in a set are looked up by output layout, here the 4 that was set above.
    ASSERT_NE(nullptr, set.findChunk(4));
    EXPECT_EQ(0u, set.findChunk(4)->frameCount);
    EXPECT_EQ(kTRBadArgument, renderer.renderBlock(0, &set));  // not empty
    // The refused second call left the set as it was, so the chunk is still the one from the first
    // call. It has to go back to the pool before clear() drops the pointer to it.
    renderer.getChunkPool()->releaseChunk(set.findChunk(4));
    set.chunks.clear();

    auto list = playListWithTwoSounds();
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(kTROk, renderer.setPlayList(list.get()));
    // Blocks begin at the whole part of block × 1601.6. Block 30 runs from 48048 to 49649 and has
    // 1601 frames; block 31 runs from 49649 to 51251 and has 1602.
    ASSERT_EQ(kTROk, renderer.renderBlock(30, &set));
    const TRMediaPlayerAudioChunk* out = set.findChunk(4);
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(1, set.chunks.size());
    EXPECT_EQ(1601u, out->frameCount);  // block 30 at 29.97
    EXPECT_TRUE(out->interleaved);
    EXPECT_EQ(16, out->bitsPerSample);
    // The limit only tells sound from silence: a single half-scale sine has a root mean square of
    // about 11585.
    EXPECT_GT(channelRms(samples16(*out), out->frameCount, 2, 0), 500.0);
    // Both sounds count with the block's 1601 frames, the 44100 Hz song included, and the failed
    // calls before add nothing.
    EXPECT_EQ(uint64_t(2 * 1601), renderer.framesImported);
    // The pool is given a heap copy, as the set itself is a local. The copy holds the same chunk
    // pointers, so the local set is then cleared without releasing them a second time.
    renderer.getChunkPool()->releaseChunkSet(new TRMediaPlayerAudioChunkSet(set));
    set.chunks.clear();

    // A generation that fails once the frame count is known: a silent chunk.
    list->failAfterGeneration = 5;
    EXPECT_EQ(kTRFailed, renderer.renderBlock(31, &set));
    out = set.findChunk(4);
    ASSERT_NE(nullptr, out);
    // Block 31 gets its proper length of 1602 frames even though the generation failed, so the
    // failed block still takes up its full time.
    EXPECT_EQ(1602u, out->frameCount);
    EXPECT_EQ(16, out->bitsPerSample);
    EXPECT_EQ(2, out->channelCount);
    EXPECT_TRUE(std::all_of(samples16(*out), samples16(*out) + 2 * 1602, [](int16_t v) { return v == 0; }));
    renderer.getChunkPool()->releaseChunk(set.findChunk(4));
    set.chunks.clear();
    // All chunks handed out so far are back, including those the renderer used for the nodes of
    // the failed block.
    EXPECT_EQ(0u, renderer.getChunkPool()->inUseCount());

    // A recycled chunk of a failed block holds nothing of earlier blocks.
    ASSERT_EQ(kTROk, renderer.setPlayList(nullptr));
    // Without a play list no frame count is known, so the chunk must show 0 frames and not the
    // 1602 of the block before.
    EXPECT_EQ(kTRFailed, renderer.renderBlock(32, &set));
    ASSERT_NE(nullptr, set.findChunk(4));
    EXPECT_EQ(0u, set.findChunk(4)->frameCount);
    renderer.getChunkPool()->releaseChunk(set.findChunk(4));
}

// Once the first blocks are through, rendering has to live off what is already there: the created
// counts may not rise over the next hundred blocks.
TEST_F(AudioRenderer, SteadyBlocksMakeNothingNew) {
    auto list = playListWithTwoSounds();
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(kTROk, renderer.setPlayList(list.get()));
    ASSERT_EQ(kTROk, renderer.setOutputChannels(4));
    // Each block gets a new, empty set, since renderBlock refuses a filled one. The assertions
    // inside the lambda leave only the lambda, so a failing block does not stop the loop.
    auto renderOne = [&](uint32_t block) {
        TRMediaPlayerAudioChunkSet set;
        ASSERT_EQ(kTROk, renderer.renderBlock(block, &set)) << block;
        ASSERT_NE(nullptr, set.findChunk(4));
        // Without this release the pool would have to make another chunk for the next block, and
        // the count below would rise.
        ASSERT_EQ(kTROk, renderer.getChunkPool()->releaseChunk(set.findChunk(4)));
    };
    for (uint32_t block = 0; block < 3; ++block) renderOne(block);
    const uint64_t chunks = renderer.getChunkPool()->createdCount();
    const uint64_t importers = renderer.getImporters()->createdCount();
    const uint64_t spatializers = renderer.getSpatializers()->createdCount();
    const uint64_t finishers = renderer.getFinishers()->createdCount();
    // The hundred blocks include lengths of both 1601 and 1602 frames. The last one ends at 103 ×
    // 1001/30000, about 3.44 s, inside the 5 s files, so both sounds play throughout.
    for (uint32_t block = 3; block < 103; ++block) renderOne(block);
    EXPECT_EQ(chunks, renderer.getChunkPool()->createdCount());
    EXPECT_EQ(importers, renderer.getImporters()->createdCount());
    EXPECT_EQ(spatializers, renderer.getSpatializers()->createdCount());
    EXPECT_EQ(finishers, renderer.getFinishers()->createdCount());
    // One importer for each of the two sounds, still in use after 103 blocks.
    EXPECT_EQ(2u, renderer.getImporters()->importerCount());
    EXPECT_EQ(kTROk, renderer.closeAllFiles());
    EXPECT_EQ(0u, renderer.getImporters()->importerCount());
}

// The controller's command thread closes files and changes settings while
// the audio thread renders.
TEST_F(AudioRenderer, ControlFromAnotherThreadWhileRendering) {
    auto list = playListWithTwoSounds();
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(kTROk, renderer.setPlayList(list.get()));
    ASSERT_EQ(kTROk, renderer.setOutputChannels(4));
    std::atomic<bool> done{false};
    // The thread uses the list, the flag and the renderer by reference, so it must be joined
    // before any of them goes away.
    std::thread control([&] {
        while (!done) {
            renderer.closeAllFiles();
            renderer.setOutputChannels(4);
            // The same list is set again each time, so there is a play list at every moment and
            // each block is still expected to succeed.
            renderer.setPlayList(list.get());
            renderer.setByteOrder(1);
        }
    });
    for (uint32_t block = 0; block < 40; ++block) {
        TRMediaPlayerAudioChunkSet set;
        // EXPECT and not ASSERT: a fatal assertion would return from the test with the thread
        // still running, and destroying a joinable std::thread ends the program.
        EXPECT_EQ(kTROk, renderer.renderBlock(block, &set)) << block;
        if (TRMediaPlayerAudioChunk* out = set.findChunk(4)) renderer.getChunkPool()->releaseChunk(out);
    }
    done = true;
    control.join();
}

// A ramp from 0 to 1 over a long 16-bit block and over a single float frame. The short block is
// the edge case, as a ramp has no length between its first and last frame there.
TEST(AudioGainRamps, RampEndsAndOneFrameBlocks) {
    TRMediaPlayerRendererAudible renderer;
    for (uint32_t frames : {1601u, 1u}) {
        Info info;
        auto node = std::make_unique<Node>();
        node->transitionGainStart = 0.0;
        node->transitionGainEnd = 1.0;
        TRMediaPlayerAudioChunk chunk;
        ASSERT_EQ(kTROk, chunk.configure(frames, 2, 48000, frames == 1 ? 32 : 16, 1, kTRAudioLayoutStereo, true));
        if (frames == 1) {
            reinterpret_cast<float*>(chunk.data())[0] = 0.5f;
            reinterpret_cast<float*>(chunk.data())[1] = 0.5f;
        } else {
            for (uint32_t i = 0; i < 2 * frames; ++i) reinterpret_cast<int16_t*>(chunk.data())[i] = 10000;
        }
        node->chunk = &chunk;
        info.addNode(std::move(node));
        renderer.applyGainRamps(&info);
        if (frames == 1) {
            const float v = reinterpret_cast<float*>(chunk.data())[0];
            // With one frame, a position computed as frame / (frames - 1) would be 0 / 0 and turn
            // the sample into NaN.
            EXPECT_FALSE(std::isnan(v));
            EXPECT_EQ(0.0f, v);  // the start gain
        } else {
            EXPECT_EQ(0, samples16(chunk)[0]);
            EXPECT_EQ(0, samples16(chunk)[1]);
            // The end gain is reached exactly on the last frame, number 1600, so the ramp spans
            // frames - 1 steps. Frame 800 is then at 800 / 1600, half the gain, which gives the
            // 5000 below.
            EXPECT_EQ(10000, samples16(chunk)[2 * (frames - 1)]);
            EXPECT_EQ(10000, samples16(chunk)[2 * (frames - 1) + 1]);
            EXPECT_NEAR(5000, samples16(chunk)[2 * 800], 2);
        }
        // The chunk lives on the stack and is destroyed before info, so the node must let go of it
        // first.
        info.getNodes()[0]->chunk = nullptr;
    }
}

// ------------------------------------------------------------ waveforms

TEST_F(AudioRenderer, WaveformEqualsNumpysEnergies) {
    // The two channels differ in frequency and the right one grows with time, so a mistake in
    // combining channels or in placing frames would show. The clip is cut to 4801 frames, a count
    // that does not divide evenly into the 7 buckets used below.
    const std::string clip = dir.file("odd.mov");
    makeMedia({"-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*300*t)|0.3*sin(2*PI*700*t)*t:s=48000:d=0.2", "-af",
               "atrim=end_sample=4801", "-c:a", "pcm_s16le", clip});
    const std::vector<double> expected = kzmedia::numpyWaveform(clip);
    ASSERT_EQ(4801u, expected.size());
    // Starting from -1 makes a value that is never written stand out.
    std::vector<float> values(4801, -1.0f);
    // As many values as frames means one frame for each value, so every frame is compared on its
    // own.
    ASSERT_EQ(kTROk, renderer.computeWaveform(clip, 4801, values.data()));
    for (size_t i = 0; i < values.size(); ++i) ASSERT_NEAR(expected[i], values[i], 1e-6) << i;
    EXPECT_EQ(1u, renderer.waveformImportCount());

    // Buckets of whole frames; asking again imports nothing new.
    std::vector<float> buckets(7);
    // 4801 / 7 gives runs of 685 frames, 4795 in all; the last 6 frames belong to no bucket.
    ASSERT_EQ(kTROk, renderer.computeWaveform(clip, 7, buckets.data()));
    EXPECT_EQ(1u, renderer.waveformImportCount());
    EXPECT_FLOAT_EQ(1.0f, *std::max_element(buckets.begin(), buckets.end()));
    // More values than frames: zeros.
    std::vector<float> many(5000, -1.0f);
    ASSERT_EQ(kTROk, renderer.computeWaveform(clip, 5000, many.data()));
    EXPECT_TRUE(std::all_of(many.begin(), many.end(), [](float v) { return v == 0.0f; }));

    // A compressed song through the decoding importer, at its own rate.
    std::vector<float> songValues(10000);
    // This call takes no count, so the caller must bring a buffer that is large enough.
    ASSERT_EQ(kTROk, renderer.renderFileWaveform(song, songValues.data()));
    // The count goes from 1 to 2 for the second file; the three requests for the first file shared
    // one import.
    EXPECT_EQ(2u, renderer.waveformImportCount());
    EXPECT_FLOAT_EQ(1.0f, *std::max_element(songValues.begin(), songValues.end()));
}

TEST_F(AudioRenderer, WaveformJsonAndFilesWithoutSound) {
    const std::string json = renderer.writeAudioWaveformJson(sowt, 10);
    const std::string file = dir.file("w.json");
    std::ofstream(file) << json;
    // jq -e exits with 0 only if its last result is neither false nor null, so one exit code
    // covers every condition in the expression.
    const kztest::CommandResult r = kztest::runCommand(
        {"jq", "-e",
         ".version == 1 and .waveform.version == 1 and .waveform.size == 10 and (.waveform.values | length) == 10 "
         "and (.waveform.values | max) == 1",
         file});
    EXPECT_EQ(0, r.exitCode) << json << r.output;
    // The JSON call has no status to return; zero values and, below, a file without usable sound
    // both give this empty object.
    EXPECT_EQ("{ }", renderer.writeAudioWaveformJson(sowt, 0));

    const std::string silent = dir.file("video.mov");
    makeMedia({"-f", "lavfi", "-i", "color=black:s=16x16:d=0.2", "-c:v", "mjpeg", silent});
    std::vector<float> values(10);
    EXPECT_EQ(kTRCannotOpen, renderer.computeWaveform(silent, 10, values.data()));
    // Big-endian PCM is refused with the same code as a file that has no sound at all.
    const std::string twos = makeToneFile(dir, "twos.mov", 48000, 0.2, {"-c:a", "pcm_s16be"});
    EXPECT_EQ(kTRCannotOpen, renderer.computeWaveform(twos, 10, values.data()));
    EXPECT_EQ("{ }", renderer.writeAudioWaveformJson(silent, 10));
    EXPECT_EQ(kTRBadArgument, renderer.computeWaveform(sowt, 0, values.data()));
    EXPECT_EQ(kTRBadArgument, renderer.renderFileWaveform(sowt, nullptr));
}

// Channel envelopes scale their channel only; without a source length they
// are read at position 0.
TEST(AudioGainRamps, ChannelEnvelopes) {
    TRMediaPlayerRendererAudible renderer;
    Info info;
    auto node = std::make_unique<Node>();
    node->channelGainRamps.lock();
    // Channel 0 falls from gain 0.5 at position 0 to 0.1 at position 1, and channel 1 has no
    // envelope.
    ASSERT_EQ(kTROk, node->channelGainRamps.setGainNode(0, 0.0, 0.5));
    ASSERT_EQ(kTROk, node->channelGainRamps.setGainNode(0, 1.0, 0.1));
    node->channelGainRamps.unlock();
    // With a length of 0, frame 40000 cannot be turned into a position between 0 and 1. Reading at
    // 0 gives gain 0.5, so the left samples become 5000 and the right ones stay at 10000.
    node->entrySampleCount = 0;
    node->frameIndex = 40000;
    TRMediaPlayerAudioChunk chunk;
    ASSERT_EQ(kTROk, chunk.configure(100, 2, 48000, 16, 1, kTRAudioLayoutStereo, true));
    for (uint32_t i = 0; i < 200; ++i) reinterpret_cast<int16_t*>(chunk.data())[i] = 10000;
    node->chunk = &chunk;
    info.addNode(std::move(node));
    renderer.applyGainRamps(&info);
    for (uint32_t f = 0; f < 100; ++f) {
        ASSERT_EQ(5000, samples16(chunk)[2 * f]) << f;
        ASSERT_EQ(10000, samples16(chunk)[2 * f + 1]) << f;
    }
    info.getNodes()[0]->chunk = nullptr;
}

TEST(AudioNormalize, ScalesByTheMaximumAboveTheFloor) {
    float values[5] = {1, 2, 4, 8, 3};
    normalizeByMaximum(5, values, 8.0f);
    EXPECT_FLOAT_EQ(0.5f, values[2]);
    EXPECT_FLOAT_EQ(1.0f, values[3]);
    // Dividing by this maximum would lift both values to 1. Being below the floor, they must stay
    // as they are.
    float tiny[2] = {1e-8f, 1e-8f};
    normalizeByMaximum(2, tiny, 1e-8f);
    EXPECT_FLOAT_EQ(1e-8f, tiny[0]);
}

// In place: each bin the sum of its whole run, the remainder dropped; more
// bins than values give zeros; no bins is refused.
TEST(AudioReduceToBins, SumsRunsInPlace) {
    // In the first case 7 / 3 gives runs of 2: 1 + 2, 3 + 4 and 5 + 6, while the 100 is dropped
    // and does not count towards the maximum. In the third case 2 / 5 gives runs of 0, and the
    // buffer needs room for all 5 bins although just 2 values are read.
    struct Case {
        std::vector<float> values;
        uint32_t sourceCount, bins;
        std::vector<float> expected;
        float maximum;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 100}, 7, 3, {3, 7, 11}, 11},
        {{1, 9, 3}, 3, 3, {1, 9, 3}, 9},
        {{4, 5, 6, 7, 8}, 2, 5, {0, 0, 0, 0, 0}, 0},
        {{2, 2, 2, 2}, 4, 1, {8}, 8},
    };
    for (Case& c : cases) {
        float maximum = -1.0f;
        ASSERT_EQ(kTROk, reduceToBins(c.sourceCount, c.bins, c.values.data(), &maximum));
        // Only the first bins entries are results; what remains behind them in the buffer is not
        // checked.
        EXPECT_EQ(c.expected, std::vector<float>(c.values.begin(), c.values.begin() + c.bins));
        EXPECT_EQ(c.maximum, maximum);
    }
    float values[2] = {1, 2}, maximum = 0;
    EXPECT_EQ(kTRBadArgument, reduceToBins(2, 0, values, &maximum));
    EXPECT_EQ(kTRBadArgument, reduceToBins(2, 1, nullptr, &maximum));
}

}  // namespace
