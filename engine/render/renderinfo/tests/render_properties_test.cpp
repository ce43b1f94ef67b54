/*
 * Checks the import and render records, the visual nodes that fill them and the render info that
 * owns the nodes. Counted objects and raw addresses show whether something was moved, cloned or
 * destroyed. Tests that use a telemetry entry with a data file first build a fake overlay engine,
 * which lives until the end of the test and counts destructions. The later tests follow nodes
 * through adding, lookup by key, copying to another info and conversion into lists of records.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/telemetry_entry.h"
#include "engine/entries/time_mapper.h"
#include "engine/render/renderinfo/render_info_audible.h"
#include "engine/render/renderinfo/render_info_visual.h"
#include "telemetry/gauges/fakes/fake_overlay_engine.h"

namespace {

using Video = TRMediaPlayerPlayListRenderInfoVisualNodeVideo;
using Still = TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSet;
using Solid = TRMediaPlayerPlayListRenderInfoVisualNodeSolidColor;
using Title = TRMediaPlayerPlayListRenderInfoVisualNodeTitle;
using Telemetry = TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlay;
using Generator = TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator;
using Info = TRMediaPlayerPlayListRenderInfoVisual;
using NodePtr = std::unique_ptr<TRMediaPlayerPlayListRenderInfoVisualNode>;

// Counts its destructions, to show each owned object is deleted once.
struct CountedObject : TRMediaPlayerImageAttachment {
    // The counter is borrowed, so it must be declared before, and outlive, whatever owns the
    // object.
    explicit CountedObject(int* counter) : deaths(counter) {}
    ~CountedObject() override { ++*deaths; }
    int* deaths;
};

// Builds an entry with one data file, enough for a clone to be recognised later by its path. Each
// caller here has already constructed its fake engine.
std::unique_ptr<TRMediaPlayerTelemetryEntry> telemetryEntryWithOverlay() {
    auto entry = std::make_unique<TRMediaPlayerTelemetryEntry>();
    int32_t index = -1;
    EXPECT_EQ(kTROk, entry->addDataFile("/data/a.csv", &index));
    return entry;
}

constexpr uint32_t kTRHD = 0x54524844u;

TEST(RenderProperties, FreshRecordsHaveKeysAndTheVideoDumpReadsItsDefaults) {
    Video::ImportProperties video;
    Still::ImportProperties still;
    Solid::RenderProperties solid;
    Title::RenderProperties title;
    Telemetry::RenderProperties telemetry;
    // A GUID in text form has 32 hex digits and 4 hyphens, which makes 36 characters, so an unset
    // key would show up as a different length.
    for (const std::string& key :
         {video.getKey(), still.getKey(), solid.getKey(), title.getKey(), telemetry.getKey()})
        EXPECT_EQ(36u, key.size());
    EXPECT_EQ("FileName:  SrcFrameIndex:0  CodecFourCC:0  DecodeRes:0  Stereo:F  Swap:F  CSpc:6  BD:8",
              video.dumpText());
    // Both dumps go into one capture that must equal the video text alone, so the still dump has
    // to print nothing and the video dump no newline.
    testing::internal::CaptureStdout();
    video.dump();
    still.dump();
    EXPECT_EQ(video.dumpText(), testing::internal::GetCapturedStdout());

    // A long path is cut at the line's size, never written past it.
    video.FileName = std::string(5000, 'p');
    std::string cut = video.dumpText();
    // The line buffer has 256 bytes and the last one holds the terminator.
    EXPECT_EQ(255u, cut.size());
    EXPECT_EQ(0u, cut.find("FileName:ppp"));
}

TEST(RenderProperties, UserDataIsTakenOnceAndMovesWithTheRecord) {
    Video::ImportProperties a;
    auto data = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
    // The address is noted before the move, because data is null afterwards.
    auto* raw = data.get();
    a.setUserData(std::move(data));
    a.FileName = "clip.mov";
    a.setSequence(9);
    Video::ImportProperties b;
    b = std::move(a);
    EXPECT_EQ(raw, b.getUserData());
    // Reading a after the move is deliberate: the move assignment leaves the giver with null user
    // data and its other values intact.
    EXPECT_EQ(nullptr, a.getUserData());
    EXPECT_EQ("clip.mov", b.FileName);
    EXPECT_EQ(9u, b.getSequence());
    b = std::move(b);  // self-assignment keeps everything
    EXPECT_EQ(raw, b.getUserData());

    auto taken = b.takeUserData();
    EXPECT_EQ(raw, taken.get());
    EXPECT_EQ(nullptr, b.takeUserData());

    // CSpc and Stereo get values other than their defaults so that reset() has something to undo.
    // frameNumber is set to show that it is left alone, as is the key.
    b.frameNumber = 4;
    b.Stereo = 1;
    b.CSpc = 12;
    std::string key = b.getKey();
    b.reset();
    EXPECT_EQ(6, b.CSpc);
    EXPECT_EQ(0, b.Stereo);
    EXPECT_EQ(4u, b.frameNumber);
    EXPECT_EQ(key, b.getKey());
}

TEST(RenderProperties, ACopiedTelemetryRecordOwnsItsOwnClone) {
    Kinetrax::FakeOverlayEngine engine;
    // Held by pointer so that the source can be destroyed while the copy is still in use.
    auto source = std::make_unique<Telemetry::RenderProperties>();
    source->setTelemetryEntry(telemetryEntryWithOverlay());
    source->frameNumber = 12;
    // Taken before the copy is made, so the check below covers the copying as well: one
    // destruction in total, caused by source.reset(), while the clone lives on.
    int destroyedBefore = engine.destroyed;
    Telemetry::RenderProperties copy(*source);
    ASSERT_NE(nullptr, copy.getTelemetryEntry());
    EXPECT_NE(source->getTelemetryEntry(), copy.getTelemetryEntry());
    EXPECT_EQ(12u, copy.frameNumber);
    source.reset();
    EXPECT_EQ(destroyedBefore + 1, engine.destroyed);
    std::string path;
    // Reading the path after the source is gone shows that the clone does not lean on the original
    // entry.
    EXPECT_EQ(kTROk, copy.getTelemetryEntry()->getDataFileAt(0, &path));
    EXPECT_EQ("/data/a.csv", path);
}

TEST(RenderInfoVisualNode, ReleaseDeletesEveryOwnedObjectOnceAndKeepsTheIdentity) {
    int deaths = 0;
    {
        Video node;
        // A set drops duplicates, so a size of 3 means the node and its two eyes have different
        // GUIDs.
        std::set<std::string> guids = {guidToString(node.nodeGuid), guidToString(node.leftEyeGuid),
                                       guidToString(node.rightEyeGuid)};
        EXPECT_EQ(3u, guids.size());
        node.attachments.push_back(std::make_unique<CountedObject>(&deaths));
        node.attachments.push_back(std::make_unique<CountedObject>(&deaths));
        node.leftEyeObject = std::make_unique<CountedObject>(&deaths);
        node.rightEyeObject = std::make_unique<CountedObject>(&deaths);
        node.frameNumber = 8;
        node.opacity = 0.5;
        node.releaseResources();
        // Two attachments and two eye objects make 4. A higher count would mean that something was
        // deleted twice.
        EXPECT_EQ(4, deaths);
        EXPECT_TRUE(node.attachments.empty());
        // Release restores the default opacity but keeps frameNumber, which belongs to the node's
        // identity rather than to its resources.
        EXPECT_EQ(1.0, node.opacity);
        EXPECT_EQ(8u, node.frameNumber);
        EXPECT_EQ(guidToString(node.leftEyeGuid), *guids.find(guidToString(node.leftEyeGuid)));
        // A released node can be filled again; this object is left for the destructor to delete.
        node.attachments.push_back(std::make_unique<CountedObject>(&deaths));
    }
    EXPECT_EQ(5, deaths);  // the destructor deletes what was added after

    // A generator clears its kind, position, scale, strength, shutter time
    // and source kind; the shutter samples and the automatic shutter stay.
    TRMediaPlayerPlayListRenderInfoVisualNodePixelGenerator generator;
    generator.generatorKind = 1;
    generator.frameFraction = 0.5f;
    generator.retimeScale = generator.retimeStrength = generator.retimeShutterTime = 2.0f;
    generator.retimeShutterSamples = 3.0f;
    generator.retimeAutoShutterTime = 1;
    generator.sourceKind = kRenderNodeVideo;
    // The generator contains a whole video node, whose values must be released together with its
    // own.
    generator.videoSource.fileName = "/clips/a.mov";
    generator.releaseResources();
    EXPECT_EQ(0, generator.generatorKind);
    EXPECT_EQ(0.0f, generator.frameFraction);
    EXPECT_EQ(0.0f, generator.retimeScale + generator.retimeStrength + generator.retimeShutterTime);
    EXPECT_EQ(0u, generator.sourceKind);
    EXPECT_TRUE(generator.videoSource.fileName.empty());
    EXPECT_EQ(3.0f, generator.retimeShutterSamples);
    EXPECT_EQ(1, generator.retimeAutoShutterTime);
}

TEST(RenderInfoVisualNode, CopiesMoveOwnedObjectsAndClearFromStill) {
    int deaths = 0;
    Video source;
    source.fromStillImage = 1;
    source.fileName = "a.mp4";
    source.attachments.push_back(std::make_unique<CountedObject>(&deaths));
    source.codecUserData = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
    Video copy;
    // Moves the attachments and user data out of the second argument, so after this call source
    // has values but owns neither.
    Video::assignVideoValues(&copy, &source);
    // Only a conversion from a still sets this mark; an assignment from video to video clears it,
    // even where the source had it.
    EXPECT_EQ(0, copy.fromStillImage);
    EXPECT_EQ("a.mp4", copy.fileName);
    EXPECT_EQ(1u, copy.attachments.size());
    EXPECT_TRUE(source.attachments.empty());
    EXPECT_NE(nullptr, copy.codecUserData);
    EXPECT_EQ(nullptr, source.codecUserData);
    // Zero deaths shows that the attachment changed owner instead of being destroyed and replaced.
    EXPECT_EQ(0, deaths);
}

// The code 0x54524844 and its byte-reversed form 0x44485254 both hand the user data over. With
// other codes, 0 included, the node keeps it.
TEST(RenderInfoVisualNode, IntermediateCodecInEitherByteOrderHandsItsUserDataOver) {
    const struct {
        uint32_t code;
        bool handed;
    } cases[] = {{kTRHD, true}, {0x44485254u, true}, {0x61766331u, false}, {0, false}};
    // Each case gets a new node and record, since a hand-over leaves the node without user data.
    for (const auto& c : cases) {
        Video node;
        node.codecFourCC = c.code;
        node.sourceFrameIndex = 77;
        node.codecUserData = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
        Video::ImportProperties p;
        node.fillImportProperties(&p);
        // These two checks are complements: the data is either in the record or still in the node,
        // never in both and never lost. The code is printed on failure to tell the cases apart.
        EXPECT_EQ(c.handed, p.getUserData() != nullptr) << c.code;
        EXPECT_EQ(c.handed, node.codecUserData == nullptr) << c.code;
        // The frame index and the import key are filled in for every case, whether or not the data
        // moves.
        EXPECT_EQ(77u, p.SrcFrameIndex);
        EXPECT_EQ(guidToString(node.importGuid), p.getKey());
    }
}

TEST(RenderInfoVisualNode, StillToVideoAndBackKeepsTheSource) {
    Still still;
    still.fileName = "/p/img.jpg";
    still.fileType = 0x6A706567;  // "jpeg"
    still.imageCount = 3;
    still.frameNumber = 21;
    still.sourceWidth = 4000;
    still.sourceHeight = 3000;
    auto data = std::make_unique<TRMediaPlayerImporterUserDataTRHD>();
    auto* raw = data.get();
    still.importerUserData = std::move(data);
    // Saved as text before the conversions, so the final comparison does not depend on what they
    // leave behind in still.
    const std::string setKey = guidToString(still.imageSetGuid), left = guidToString(still.leftEyeGuid),
                      right = guidToString(still.rightEyeGuid);

    Video video;
    Video::assignFromStillImageSet(&video, &still);
    EXPECT_EQ(1, video.fromStillImage);
    EXPECT_EQ(raw, video.codecUserData.get());
    EXPECT_EQ(nullptr, still.importerUserData);

    Still back;
    // Gives the source back to a still node, user data included, so the video can do this with
    // real effect only once.
    video.moveSourceToStillImageSet(&back);
    // A null target has to be tolerated. Coming after the real call, it also must not disturb what
    // back has received.
    video.moveSourceToStillImageSet(nullptr);
    EXPECT_EQ("/p/img.jpg", back.fileName);
    EXPECT_EQ(0x6A706567u, back.fileType);
    // The image count went through the video's frame count and returns as 3.
    EXPECT_EQ(3u, back.imageCount);
    EXPECT_EQ(setKey, guidToString(back.imageSetGuid));
    EXPECT_EQ(left, guidToString(back.leftEyeGuid));
    EXPECT_EQ(right, guidToString(back.rightEyeGuid));
    EXPECT_EQ(21u, back.frameNumber);
    EXPECT_EQ(4000, back.sourceWidth);
    EXPECT_EQ(3000, back.sourceHeight);
    EXPECT_EQ(raw, back.importerUserData.get());
    EXPECT_EQ(nullptr, video.codecUserData);

    // The Sync video hands its eye images to a Sync still node.
    TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync videoSync;
    videoSync.leftEyeImage = std::make_unique<TRMediaPlayerImage>();
    TRMediaPlayerPlayListRenderInfoVisualNodeStillImageSetSync stillSync;
    // The call below goes through a plain Video pointer, so handing over the eye image has to
    // depend on the object's real class and not on the pointer's type.
    TRMediaPlayerPlayListRenderInfoVisualNode* base = &videoSync;
    static_cast<Video*>(base)->moveSourceToStillImageSet(&stillSync);
    EXPECT_NE(nullptr, stillSync.leftEyeImage);
    EXPECT_EQ(nullptr, videoSync.leftEyeImage);
}

TEST(RenderInfoVisualNode, DumpTexts) {
    Solid solid;
    solid.red = 0.5;
    solid.alpha = 1;
    Title title;
    Telemetry telemetry;
    telemetry.telemetryRenderPoint = 1500;
    TRMediaPlayerPlayListRenderInfoAudibleNode silence;
    silence.numFrames = 1600;
    silence.sampleRate = 48000;
    // The solid colour line has no newline before the eye GUIDs, so the expected text runs on
    // directly after the alpha value. The telemetry text further down does break the line there.
    const std::string eyes = "  Left Eye GUID:" + guidToString(solid.leftEyeGuid) + "\n  Right Eye GUID:" +
                             guidToString(solid.rightEyeGuid) + "\n";
    const std::string telemetryEyes = "  Left Eye GUID:" + guidToString(telemetry.leftEyeGuid) +
                                      "\n  Right Eye GUID:" + guidToString(telemetry.rightEyeGuid) + "\n";
    // Output is captured one dump at a time, because gtest allows a single stdout capture and each
    // must be collected before the next begins.
    testing::internal::CaptureStdout();
    solid.dump();
    std::string solidText = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    title.dump();
    // A title node's dump prints nothing at all, not even its eye GUIDs.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    telemetry.dump();
    std::string telemetryText = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    silence.dump();
    std::string silenceText = testing::internal::GetCapturedStdout();
    EXPECT_EQ("Solid Color - R:0.50  G:0.00  B:0.00  A:1.00" + eyes, solidText);
    EXPECT_EQ("telemetryRenderPointMilliseconds:1500\n" + telemetryEyes, telemetryText);
    EXPECT_EQ("\tSilence - NumFrames:1600  SampleRate:48000\n", silenceText);
}

// ---- render info

NodePtr videoNode(Video** raw = nullptr) {
    // raw gives the test a typed pointer that stays usable after addNode has emptied the NodePtr.
    // It is valid only as long as some info owns the node.
    auto node = std::make_unique<Video>();
    if (raw) *raw = node.get();
    return node;
}

TEST(RenderInfoVisual, BackgroundAcceptsOnlyComponentsWithinZeroAndOne) {
    Info info;
    // The two refused calls lie just above 1 and just below 0. The first one also passes the alpha
    // that must not be stored.
    EXPECT_EQ(2u, info.setBackgroundColor(0, 0, 0, 1.0000001));
    EXPECT_EQ(2u, info.setBackgroundColor(-0.0000001, 0, 0, 1));
    EXPECT_EQ(0.0, info.backgroundAlpha);
    // Both ends of the range are accepted, here with green and alpha at exactly 1.
    EXPECT_EQ(0u, info.setBackgroundColor(0, 1, 0, 1));
    EXPECT_EQ(1.0, info.backgroundGreen);
    EXPECT_EQ(1u, info.initialised);
    // The value is read as microseconds: 13,000,000,000 seconds are about 412 years, which counted
    // from 1601 ends late in 2012.
    EXPECT_GT(info.createdTime, 13000000000000000ull);  // after 2012 on the 1601 base
}

TEST(RenderInfoVisual, KeysFollowStereoAndTheFirstNodeKeepsAKey) {
    Info stereo;
    stereo.stereo = 1;
    Video* raw = nullptr;
    NodePtr node = videoNode(&raw);
    ASSERT_EQ(0u, stereo.addNode(node, true));
    std::set<std::string> keys;
    stereo.collectNodeKeys(&keys);
    // With stereo on, a video node is entered under three keys: left eye, import and right eye.
    EXPECT_EQ((std::set<std::string>{guidToString(raw->leftEyeGuid), guidToString(raw->importGuid),
                                     guidToString(raw->rightEyeGuid)}),
              keys);
    for (const std::string& key : keys) EXPECT_EQ(raw, stereo.findNodeByKey(key));

    Info mono;
    Video* first = nullptr;
    Video* second = nullptr;
    NodePtr a = videoNode(&first), b = videoNode(&second);
    // Forces a clash: both nodes now claim the same left-eye key, while their import keys stay
    // different.
    second->leftEyeGuid = first->leftEyeGuid;
    ASSERT_EQ(0u, mono.addNode(a, true));
    ASSERT_EQ(0u, mono.addNode(b, true));
    keys.clear();
    mono.collectNodeKeys(&keys);
    EXPECT_EQ(3u, keys.size());  // two import keys, one shared left key
    // The earlier node keeps a contested key. The later one is still accepted and just does not
    // take the key over.
    EXPECT_EQ(first, mono.findNodeByKey(guidToString(first->leftEyeGuid)));
    // Dropping the first node leaves the second reachable under its own key.
    ASSERT_EQ(0u, mono.popFrontNode());
    EXPECT_EQ(second, mono.findNodeByKey(guidToString(second->importGuid)));
    ASSERT_EQ(0u, mono.popFrontNode());
    keys.clear();
    mono.collectNodeKeys(&keys);
    // No key may outlive its node, and that includes the shared one, or a lookup would return a
    // destroyed node.
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(0u, mono.getNodeCount(true));
    // Popping from an empty info is reported with 5 rather than ignored.
    EXPECT_EQ(5u, mono.popFrontNode());
}

// A node that claims a kind its class is not.
struct LyingNode : Solid {
    // Code that trusted this kind and cast to the video class would read members that a solid
    // colour node does not have.
    uint32_t getKind() const override { return kRenderNodeVideo; }
};
struct UnknownKindNode : Solid {
    // No node class used here has kind 64, so the info has nothing to match it with.
    uint32_t getKind() const override { return 64; }
};

TEST(RenderInfoVisual, RefusedNodesStayWithTheCaller) {
    Info info;
    NodePtr lying = std::make_unique<LyingNode>();
    NodePtr unknown = std::make_unique<UnknownKindNode>();
    // The two refusals differ: a known kind with the wrong class gives 5, an unknown kind gives 2.
    EXPECT_EQ(5u, info.addNode(lying, true));
    EXPECT_EQ(2u, info.addNode(unknown, true));
    // A refused node is not consumed, so the caller still owns it and can use or destroy it.
    EXPECT_NE(nullptr, lying);
    EXPECT_NE(nullptr, unknown);
    EXPECT_EQ(0u, info.getNodeCount(true));
}

TEST(RenderInfoVisual, ClearKeepsSizeAuxiliaryFormatAndMode) {
    Info info;
    // Each setting gets a distinctive value, so that kept ones can be told from those put back to
    // a default, such as bitDepth going from 16 to 8.
    info.width = 1920;
    info.height = 1080;
    info.auxiliaryFormat = 9;
    info.rendererMode = 1;
    info.bitDepth = 16;
    info.stereo = 1;
    NodePtr node = videoNode();
    info.addNode(node, true);
    info.clear(true);
    // The size, auxiliary format and renderer mode outlast the frame's nodes, so an info that is
    // reused does not need them set again.
    EXPECT_EQ(1920u, info.width);
    EXPECT_EQ(1080u, info.height);
    EXPECT_EQ(9, info.auxiliaryFormat);
    EXPECT_EQ(1, info.rendererMode);
    EXPECT_EQ(8, info.bitDepth);
    EXPECT_EQ(0, info.stereo);
    EXPECT_EQ(0u, info.getNodeCount(true));
}

TEST(RenderInfoVisual, CopyFromTakesPlainNodesAndStopsAtAGenerator) {
    Kinetrax::FakeOverlayEngine engine;
    int deaths = 0;
    TRMediaPlayerPlayListRenderInfoVisualSync source;
    source.frameNumber = 40;
    source.stereo = 1;
    source.rendererMode = 1;
    source.width = 640;
    // A sync node is used on purpose, because the copy is expected to be of the plain class.
    auto video = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeVideoSync>();
    video->leftEyeObject = std::make_unique<CountedObject>(&deaths);
    video->attachments.push_back(std::make_unique<CountedObject>(&deaths));
    video->timeMapper = std::make_unique<TRMediaPlayerPlayListRenderInfoTimeMapper>();
    auto* videoRaw = video.get();
    NodePtr node = std::move(video);
    ASSERT_EQ(0u, source.addNode(node, true));
    auto telemetry = std::make_unique<TRMediaPlayerPlayListRenderInfoVisualNodeTelemetryOverlaySync>();
    telemetry->setTelemetryEntry(telemetryEntryWithOverlay());
    // The pointer was emptied by the successful add above, so it can carry the next node.
    node = std::move(telemetry);
    ASSERT_EQ(0u, source.addNode(node, true));

    Info copy;
    // Despite its name this also takes from the source: eye objects are moved out of its nodes,
    // which is why the source is passed as a non-const pointer.
    ASSERT_EQ(0u, copy.copyFrom(&source, true));
    EXPECT_EQ(40u, copy.frameNumber);
    EXPECT_EQ(640u, copy.width);
    EXPECT_EQ(2, copy.rendererMode);  // not copied
    ASSERT_EQ(2u, copy.getNodeCount(true));
    auto* copiedVideo = dynamic_cast<Video*>(copy.getNodes()[0].get());
    ASSERT_NE(nullptr, copiedVideo);
    // A null cast shows that the copy was built as a plain video node and lost the sync extension.
    EXPECT_EQ(nullptr, dynamic_cast<TRMediaPlayerPlayListRenderInfoVisualNodeSyncExtension*>(copiedVideo));
    // A mono info does not register right-eye keys, so finding this one also proves that the
    // stereo flag was copied before the nodes went in.
    EXPECT_EQ(copiedVideo, copy.findNodeByKey(guidToString(videoRaw->rightEyeGuid)));
    EXPECT_NE(nullptr, copiedVideo->leftEyeObject);
    EXPECT_EQ(nullptr, videoRaw->leftEyeObject);
    EXPECT_TRUE(copiedVideo->attachments.empty());
    EXPECT_EQ(1, deaths);  // the attachment was dropped, the eye object moved
    // The time mapper is treated differently from the eye object: the source keeps one and the
    // copy has one too.
    EXPECT_NE(nullptr, videoRaw->timeMapper);
    EXPECT_NE(nullptr, copiedVideo->timeMapper);
    auto* copiedTelemetry = dynamic_cast<Telemetry*>(copy.getNodes()[1].get());
    ASSERT_NE(nullptr, copiedTelemetry);
    EXPECT_NE(nullptr, copiedTelemetry->telemetryEntry);

    // A pixel generator cannot be copied; the lock is free afterwards.
    Info withGenerator;
    NodePtr generator = std::make_unique<Generator>();
    ASSERT_EQ(0u, withGenerator.addNode(generator, true));
    Info target;
    EXPECT_EQ(2u, target.copyFrom(&withGenerator, true));
    // 99 is not a value the test expects from the lock, so a 0 afterwards must have been written
    // by the thread.
    uint32_t otherThread = 99;
    // The lock is tried from a second thread because a recursive lock would let the thread that
    // already holds it in again and hide a missing unlock. Joining before the check makes the
    // result safe to read.
    std::thread([&] {
        otherThread = target.lockNodes();
        target.unlockNodes();
    }).join();
    EXPECT_EQ(0u, otherThread);
    EXPECT_EQ(2u, target.copyFrom(nullptr, true));
}

TEST(RenderInfoVisual, PropertyListsCarryTheRenderInfoValues) {
    Kinetrax::FakeOverlayEngine engine;
    Info info;
    // Every format and resolution gets its own number, so each value in the records below can be
    // traced to the field it came from.
    info.width = 1280;
    info.height = 720;
    info.decodedPixelFormat = 12;
    info.generatedPixelFormat = 7;
    info.decodeResolution = 2;
    info.stillDecodeResolution = 3;
    info.stereo = 1;
    Video* fromStill = nullptr;
    NodePtr a = videoNode(&fromStill);
    // Marks the first video as coming from a still, which makes it take the still decode
    // resolution, 3, while the second video takes 2.
    fromStill->fromStillImage = 1;
    NodePtr b = videoNode();
    NodePtr solid = std::make_unique<Solid>();
    static_cast<Solid*>(solid.get())->blue = 0.25;
    NodePtr title = std::make_unique<Title>();
    static_cast<Title*>(title.get())->text = "Hi";
    auto telemetry = std::make_unique<Telemetry>();
    telemetry->setTelemetryEntry(telemetryEntryWithOverlay());
    NodePtr tele = std::move(telemetry);
    NodePtr still = std::make_unique<Still>();
    NodePtr generator = std::make_unique<Generator>();
    // The pointers are passed by address because a NodePtr cannot be copied into the list. The
    // order fixes the positions used later: the telemetry node is fifth, at index 4.
    for (NodePtr* n : {&a, &b, &solid, &title, &tele, &still, &generator}) ASSERT_EQ(0u, info.addNode(*n, true));

    Info::VideoImportList videos;
    Info::StillImportList stills;
    Info::SolidColorRenderList solids;
    Info::TitleRenderList titles;
    Info::TelemetryRenderList telemetries;
    // A single missing list is enough for a refusal with 2.
    EXPECT_EQ(2u, info.buildPropertyLists(&videos, nullptr, &solids, &titles, &telemetries));
    // Without the emptying, this extra record would make the video count 3 instead of 2.
    videos.emplace_back();  // emptied by the next call
    ASSERT_EQ(0u, info.buildPropertyLists(&videos, &stills, &solids, &titles, &telemetries));
    ASSERT_EQ(2u, videos.size());
    EXPECT_EQ(3, videos[0].DecodeRes);
    EXPECT_EQ(2, videos[1].DecodeRes);
    // Videos take their CSpc from the decoded pixel format, 12, and stills theirs from the
    // generated one, 7.
    EXPECT_EQ(12, videos[0].CSpc);
    // sourceKey holds the GUID of the node the record was made from, which leads back from a
    // record to its node.
    EXPECT_EQ(guidToString(fromStill->nodeGuid), guidToString(videos[0].sourceKey));
    // Seven nodes yield six records, since the pixel generator goes into none of the lists.
    ASSERT_EQ(1u, stills.size());
    EXPECT_EQ(7, stills[0].CSpc);
    EXPECT_EQ(3, stills[0].DecodeRes);
    ASSERT_EQ(1u, solids.size());
    EXPECT_EQ(0.25, solids[0].blue);
    // The solid node has no size set here; the 1280 comes from the render info, as does the
    // title's height of 720.
    EXPECT_EQ(1280u, solids[0].width);
    ASSERT_EQ(1u, titles.size());
    EXPECT_EQ("Hi", titles[0].text);
    EXPECT_EQ(720u, titles[0].height);
    ASSERT_EQ(1u, telemetries.size());
    EXPECT_EQ(1, telemetries[0].stereo);  // the right-eye overlay is drawn too
    EXPECT_NE(nullptr, telemetries[0].getTelemetryEntry());
    // The record must own an entry of its own, so the node keeps its entry and either one can be
    // destroyed first.
    EXPECT_NE(static_cast<Telemetry*>(info.getNodes()[4].get())->telemetryEntry.get(),
              telemetries[0].getTelemetryEntry());
}

}  // namespace
