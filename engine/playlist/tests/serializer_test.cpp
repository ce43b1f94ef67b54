/*
 * Tests how a play list is written to a tree of serialized nodes and read back. The usual path is
 * to build a list, serialize it, deserialize the tree into a second list, serialize that one too
 * and compare the two trees with expectSameTree. Other tests edit a copy of a good tree, through
 * copyTree, copyWithout or numberedLayout, to get damaged nodes or the version-0 layout.
 * SerializerMedia adds real clips, which are removed, renamed or swapped between the write and the
 * read to exercise the relink callbacks.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "engine/entries/entry_audio_file.h"
#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/media_services.h"
#include "engine/import/media_probe.h"
#include "render_test_util.h"

namespace {

using Node = TRMediaPlayerSerializedObject;
using NodeHolder = std::unique_ptr<Node>;

// Two trees are equal when headers, kinds and values agree all the way down.
// Every key is compared but one: a read inserts copies of the entries it
// builds, and a copy of a video entry gets a new file identifier
// ("FileNameGUID"), so that key changes on every read.
void expectSameTree(const Node* a, const Node* b, const std::string& path = "") {
    // An ASSERT here returns from this level only; the caller's loop goes on to the next sibling,
    // so one run can report several differing paths.
    ASSERT_TRUE(a && b) << path;
    EXPECT_EQ(a->getClassName(), b->getClassName()) << path;
    EXPECT_EQ(a->getVersion(), b->getVersion()) << path;
    // The kinds have to agree before the switch, because both nodes are read with the getter that
    // fits a's kind.
    ASSERT_EQ(a->getValueType(), b->getValueType()) << path;
    switch (a->getValueType()) {
    case kTRValueProperties: {
        TRSerializedProperties ca, cb;
        a->getProperties(&ca);
        b->getProperties(&cb);
        std::vector<std::string> ka, kb;
        for (auto& kv : ca) ka.push_back(kv.first);
        for (auto& kv : cb) kb.push_back(kv.first);
        // Comparing the key lists first names a missing child in the failure and makes sure that
        // cb[kv.first] below finds an existing node.
        ASSERT_EQ(ka, kb) << path;
        // FileNameGUID is skipped only for its value; as part of the key lists above it still has
        // to be present on both sides.
        for (auto& kv : ca)
            if (kv.first != "FileNameGUID") expectSameTree(kv.second, cb[kv.first], path + "/" + kv.first);
        break;
    }
    case kTRValueEnumIndexMap: {
        TRSerializedIndexMap ca, cb;
        a->getEnumIndexMap(&ca);
        b->getEnumIndexMap(&cb);
        // Only the sizes are compared here. A key that is in one map alone makes cb[kv.first]
        // insert a null pointer, which the first assertion of the recursive call reports.
        ASSERT_EQ(ca.size(), cb.size()) << path;
        for (auto& kv : ca) expectSameTree(kv.second, cb[kv.first], path + "/" + std::to_string(kv.first));
        break;
    }
    case kTRValueDouble: {
        double x = 0, y = 0;
        a->getDouble(&x);
        b->getDouble(&y);
        // Compared exactly, without a tolerance: a value that is stored and read back must not
        // change at all.
        EXPECT_EQ(x, y) << path;
        break;
    }
    case kTRValueGUID: {
        TRMediaPlayerGUID x, y;
        a->getGUID(&x);
        b->getGUID(&y);
        EXPECT_EQ(x.toString(), y.toString()) << path;
        break;
    }
    case kTRValueString: {
        std::string x, y;
        a->getString(&x);
        b->getString(&y);
        EXPECT_EQ(x, y) << path;
        break;
    }
    case kTRValueData: {
        uint64_t la = 0, lb = 0;
        // A null buffer asks for the length alone; the second pair of calls fills buffers of that
        // size.
        a->getData(nullptr, &la);
        b->getData(nullptr, &lb);
        ASSERT_EQ(la, lb) << path;
        std::vector<unsigned char> x(la), y(lb);
        a->getData(x.data(), &la);
        b->getData(y.data(), &lb);
        EXPECT_EQ(x, y) << path;
        break;
    }
    case kTRValueBOOL: {
        bool x = false, y = false;
        a->getBool(&x);
        b->getBool(&y);
        EXPECT_EQ(x, y) << path;
        break;
    }
    case kTRValueUInt32: {
        uint32_t x = 0, y = 0;
        a->getUInt32(&x);
        b->getUInt32(&y);
        EXPECT_EQ(x, y) << path;
        break;
    }
    case kTRValueEnum:
    case kTRValueInt32: {
        int32_t x = 0, y = 0;
        a->getValueType() == kTRValueEnum ? (a->getEnum(&x), b->getEnum(&y)) : (a->getInt32(&x), b->getInt32(&y));
        EXPECT_EQ(x, y) << path;
        break;
    }
    // A node of a kind not listed, such as one that holds no value, is compared by class name,
    // version and kind only.
    default:
        break;
    }
}

// The caller owns the tree. A failed write is recorded but the node is returned all the same, so a
// test that expects a failure calls serialize itself.
NodeHolder serialized(TRMediaPlayerPlayList* p) {
    NodeHolder n(Node::create());
    EXPECT_EQ(kTROk, p->serialize(n.get()));
    return n;
}

// The child at a path of names in a Properties tree, or null.
Node* childAt(Node* node, std::initializer_list<const char*> names) {
    // The map is a local copy, but the nodes it points to belong to the tree. The result therefore
    // outlives this function, and a setter called on it changes the tree in place. An empty path
    // gives the node itself.
    for (const char* name : names) {
        TRSerializedProperties children;
        // A node that is not a Properties map fails getProperties, so a path through a plain value
        // gives null, as an unknown name does.
        if (!node || node->getProperties(&children) != kTROk) return nullptr;
        auto it = children.find(name);
        node = it == children.end() ? nullptr : it->second;
    }
    return node;
}

// A deep copy in which each key of a Properties map is renamed by `rename`
// (an empty name drops the child).
NodeHolder copyTree(const Node* n, const std::function<std::string(const std::string&)>& rename = {}) {
    // Class name and version are copied for each node, since the reader decides by them how to
    // treat it.
    NodeHolder out(Node::create());
    out->setClassName(n->getClassName());
    out->setVersion(n->getVersion());
    switch (n->getValueType()) {
    case kTRValueProperties: {
        TRSerializedProperties in, copied;
        n->getProperties(&in);
        for (auto& kv : in) {
            const std::string key = rename ? rename(kv.first) : kv.first;
            // The raw pointer passes to the new parent through setProperties. Two siblings must
            // not be renamed to the same key, because the later one would replace the earlier in
            // this map.
            if (!key.empty()) copied[key] = copyTree(kv.second, rename).release();
        }
        out->setProperties(&copied);
        break;
    }
    case kTRValueEnumIndexMap: {
        TRSerializedIndexMap in, copied;
        n->getEnumIndexMap(&in);
        // Numbers are never renamed, but the function is passed on, so names further down are
        // still changed.
        for (auto& kv : in) copied[kv.first] = copyTree(kv.second, rename).release();
        out->setEnumIndexMap(&copied);
        break;
    }
    case kTRValueDouble: { double v; n->getDouble(&v); out->setDouble(v); break; }
    case kTRValueGUID: { TRMediaPlayerGUID v; n->getGUID(&v); out->setGUID(v); break; }
    case kTRValueString: { std::string v; n->getString(&v); out->setString(v); break; }
    case kTRValueBOOL: { bool v; n->getBool(&v); out->setBool(v); break; }
    case kTRValueUInt32: { uint32_t v; n->getUInt32(&v); out->setUInt32(v); break; }
    case kTRValueEnum: { int32_t v; n->getEnum(&v); out->setEnum(v); break; }
    case kTRValueInt32: { int32_t v; n->getInt32(&v); out->setInt32(v); break; }
    case kTRValueData: {
        uint64_t len = 0;
        n->getData(nullptr, &len);
        // The length comes from a first call without a buffer, and setData then gets exactly that
        // many bytes.
        std::vector<unsigned char> bytes(len);
        n->getData(bytes.data(), &len);
        out->setData(bytes.data(), len);
        break;
    }
    default:
        break;
    }
    return out;
}

// Drops the key at every depth, with all that lies under it: dropping TrackEntries empties each
// track on both sides, not just the first.
NodeHolder copyWithout(const Node* n, const std::string& dropped) {
    return copyTree(n, [&](const std::string& k) { return k == dropped ? std::string() : k; });
}

// The play list's part of a version-1 tree in the numbered version-0 layout
// (entries keep their own nodes).
NodeHolder numberedLayout(const Node* root) {
    // The position in this table is the number in the old layout, counted from 1025: FrameWidth is
    // 1025, TrackEntries 1040 and OpticallyFlowConform 1045. Changing the order or inserting a
    // name in the middle would renumber the keys after it.
    static const std::vector<std::string> keys = {
        "FrameWidth", "FrameHeight", "AudioSampleRate", "PixelAspecRatio", "PlayRate", "PlayScale",
        "PlayHeadLocation", "PointIn", "PointOut", "NormalizedBackgroundColorR", "NormalizedBackgroundColorG",
        "NormalizedBackgroundColorB", "NormalizedBackgroundColorA", "TracksVisual", "TracksAudible", "TrackEntries",
        "AttachmentMap", "AttachmentMapEntryVisual", "AttachmentMapEntryAudible", "TemplateLockState",
        "OpticallyFlowConform"};
    // std::find returns the end for an unknown name, which gives 1025 + 21 = 1046, a number no key
    // in the table has.
    auto id = [&](const std::string& k) { return uint64_t(1025 + (std::find(keys.begin(), keys.end(), k) - keys.begin())); };
    // Wraps a map of numbered children in a new node, which takes the children over.
    auto numbered = [](TRSerializedIndexMap* m) {
        NodeHolder n(Node::create());
        n->setEnumIndexMap(m);
        return n;
    };
    TRSerializedProperties top;
    root->getProperties(&top);
    TRSerializedIndexMap out;
    for (auto& kv : top) {
        if (kv.first == "TracksVisual" || kv.first == "TracksAudible") {
            TRSerializedProperties tracks;
            kv.second->getProperties(&tracks);
            TRSerializedIndexMap byNumber;
            for (auto& track : tracks) {
                TRSerializedProperties entries;
                childAt(track.second, {"TrackEntries"})->getProperties(&entries);
                TRSerializedIndexMap byIndex;
                // Both Entry and Track are five letters long, so substr(5) leaves the number:
                // Entry12 becomes 12 and, below, Track10 becomes 10. std::stoull throws if no
                // digits follow.
                for (auto& e : entries) byIndex[std::stoull(e.first.substr(5))] = copyTree(e.second).release();
                // 1040 is the number of TrackEntries in the table above; 1042 and 1043 further
                // down are the two sides of an attachment.
                TRSerializedIndexMap holder{{1040, numbered(&byIndex).release()}};
                byNumber[std::stoull(track.first.substr(5))] = numbered(&holder).release();
            }
            out[id(kv.first)] = numbered(&byNumber).release();
        } else if (kv.first == "AttachmentMap") {
            TRSerializedProperties pairs;
            kv.second->getProperties(&pairs);
            TRSerializedIndexMap byCount;
            // The pairs are numbered in the order they are walked, not by the number in their
            // name. That is enough because each pair identifies its two entries itself.
            uint64_t i = 0;
            for (auto& pair : pairs) {
                TRSerializedIndexMap two{{1042, copyTree(childAt(pair.second, {"AttachmentMapEntryVisual"})).release()},
                                         {1043, copyTree(childAt(pair.second, {"AttachmentMapEntryAudible"})).release()}};
                byCount[i++] = numbered(&two).release();
            }
            out[id(kv.first)] = numbered(&byCount).release();
        } else {
            out[id(kv.first)] = copyTree(kv.second).release();
        }
    }
    NodeHolder n = numbered(&out);
    n->setClassName("TRMediaPlayerPlayList");
    // Version 0 has to go with the numbers: it is what makes the reader look for numbered
    // children, as the refused case with named ones shows.
    n->setVersion(0);
    return n;
}

// Gives 0 for a track that cannot be read as well as for an empty one, so a test can ask for a
// track that may not exist.
uint32_t entryCount(TRMediaPlayerPlayList* p, bool visual, uint32_t track) {
    uint32_t n = 0;
    if (visual ? p->GetVisualTrackNumEntries(track, &n) : p->GetAudibleTrackNumEntries(track, &n)) return 0;
    return n;
}

class SerializerMedia : public ::testing::Test {
protected:
    // The two clips are made once for the whole suite. Without ffmpeg the paths stay empty, and
    // SetUp then skips each test.
    static void SetUpTestSuite() {
        if (!kztest::haveProgram("ffmpeg")) return;
        installEntryMediaServices();
        s_dir = new kztest::TempDir;
        // Both clips last 2 s, 50 frames at 25 fps and 100 at 50 fps, so the second can stand in
        // for the first at twice the frame rate.
        s_clip25 = makeClip(s_dir->file("clip25.mp4"), "25/1", "160x90", 50);
        s_clip50 = makeClip(s_dir->file("clip50.mp4"), "50/1", "160x90", 100);
    }
    static void TearDownTestSuite() {
        // Deleting a null pointer does nothing, so this also works when the suite never made its
        // folder.
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (s_clip25.empty() || s_clip50.empty()) {
            kztest::reportMissingTool("ffmpeg");
            GTEST_SKIP() << "no clip";
        }
    }
    // A copy of the 25 fps clip that the test may delete or rename.
    std::string ownClip(const std::string& name) {
        const std::string path = dir.file(name);
        std::filesystem::copy_file(s_clip25, path);
        return path;
    }
    static std::unique_ptr<TestPlayList> pal() {
        auto p = std::make_unique<TestPlayList>();
        // Rate 1 and scale 25 make a frame last 1/25 s, the same as in the 25 fps clip, so list
        // frames and source frames match one to one at normal speed.
        TRMediaPlayerPlayList::setFormat(p.get(), 160, 90, 1, 25, 48000, 1.0);
        return p;
    }
    // A video and its sound on track 0 of each side, attached.
    static void addClip(TRMediaPlayerPlayList* p, const std::string& path, uint32_t index) {
        auto v = TRMediaPlayerPlayListEntryVisualVideo::create(path);
        auto a = TRMediaPlayerPlayListEntryAudibleClipAudio::create(path, 0);
        // A failure here leaves this helper only; the calling test goes on, so it has to check the
        // entries it relies on.
        ASSERT_TRUE(v && a);
        TRMediaPlayerPlayListEntryVisual* pv = nullptr;
        TRMediaPlayerPlayListEntryAudible* pa = nullptr;
        ASSERT_EQ(0u, p->InsertVisualEntry(v.get(), 0, index, true, &pv));
        ASSERT_EQ(0u, p->InsertAudibleEntry(a.get(), 0, index, true, &pa));
        // AttachEntries gets the pointers handed out by the inserts, since the attachment joins
        // the entries in the list and not the local ones.
        ASSERT_EQ(0u, p->AttachEntries(pv, pa));
    }

    std::string stillImage() {
        const std::string path = dir.file("still.jpg");
        const kztest::CommandResult r = kztest::runCommand(
            {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x36", "-frames:v", "1", path});
        // An empty string stands for a failed ffmpeg run.
        return r.exitCode == 0 ? path : std::string();
    }

    // One folder for each test, unlike s_dir, which lives as long as the suite.
    kztest::TempDir dir;
    static kztest::TempDir* s_dir;
    static std::string s_clip25, s_clip50;
};

kztest::TempDir* SerializerMedia::s_dir = nullptr;
std::string SerializerMedia::s_clip25;
std::string SerializerMedia::s_clip50;

TEST_F(SerializerMedia, EveryEntryKindSurvivesARoundTrip) {
    auto p = pal();
    addClip(p.get(), s_clip25, 0);
    TRMediaPlayerPlayListEntryVisual* video = p->GetPlayListEntryVisual(0, 0);
    ASSERT_NE(nullptr, video);
    // Speed 2 brings the clip's 50 frames down to 25 list frames. The entry in the list is changed
    // directly, so the track has to be laid out again afterwards.
    ASSERT_EQ(kTROk, video->setConstantSpeed(2.0));
    p->UpdateTrackLayout(0, uint32_t(-1), true);

    auto t = title("Hello", 25);
    ASSERT_EQ(0u, p->InsertVisualEntry(t.get(), 0, 1, true, nullptr));
    ASSERT_EQ(0u, p->InsertVisualEntry(TRMediaPlayerPlayListEntryVisualSolidColor::create(0.1, 0.2, 0.3, 1.0, 25, 1, 25)
                                           .get(),
                                       0, 2, true, nullptr));
    // Still image sets cannot be written (they answer 21), so a list with
    // one cannot be either.
    {
        auto stills = TRMediaPlayerPlayListEntryVisualStillImageSet::createFromFiles({stillImage()}, 1, 25);
        ASSERT_NE(nullptr, stills);
        auto withStills = pal();
        ASSERT_EQ(0u, withStills->InsertVisualEntry(stills.get(), 0, 0, true, nullptr));
        // The refused write must leave its target as new, without a class name or a value, so no
        // half-written tree can be taken for a good one.
        NodeHolder untouched(Node::create());
        EXPECT_EQ(21u, uint32_t(withStills->serialize(untouched.get())));
        EXPECT_EQ(uint32_t(kTRValueNone), untouched->getValueType());
        EXPECT_EQ("", untouched->getClassName());
    }
    ASSERT_EQ(0u, p->InsertVisualEntry(TRMediaPlayerPlayListEntryVisualSolidColor::create(0, 0, 0, 0, 10, 1, 25).get(),
                                       1, 0, true, nullptr));
    auto music = TRMediaPlayerPlayListEntryAudibleStandaloneAudio::create(s_clip50, 0);
    ASSERT_NE(nullptr, music);
    ASSERT_EQ(0u, p->InsertAudibleEntry(music.get(), 1, 0, true, nullptr));
    TRMediaPlayerPlayListEntryAudible* quiet = nullptr;
    ASSERT_EQ(0u, p->InsertAudibleEntry(TRMediaPlayerPlayListEntryAudibleSilence::createForDuration(1, 25, 25, 48000)
                                            .get(),
                                        0, 1, true, &quiet));
    ASSERT_EQ(0u, p->AttachEntries(p->GetPlayListEntryVisual(0, 2), quiet));  // same time base
    // At 25 frames a second, 0.4 s is a dissolve of 10 frames between the clip and the title.
    ASSERT_EQ(0u, p->SetVisualEntryTransitionAt(0, 0, dissolve(0.4).get()));
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    // From here on settings get values other than the plain ones, so that a key lost on the way
    // would show up in the reader.
    p->SetTemplateLockState(1);
    p->SetOpticallyFlowConform(true);
    p->SetFrameIndexPlayheadLocation(7, false);
    p->SetNormalizedPointIn(0.125);
    p->SetNormalizedPointOut(0.75);
    p->SetNormalizedBackgroundColor(0.2, 0.4, 0.6, 1.0);

    NodeHolder first = serialized(p.get());
    EXPECT_EQ("TRMediaPlayerPlayList", first->getClassName());
    EXPECT_EQ(1u, first->getVersion());

    auto back = std::make_unique<TestPlayList>();
    ASSERT_EQ(kTROk, back->deserialize(first.get()));
    EXPECT_TRUE(back->IsValid());
    EXPECT_EQ(3u, entryCount(back.get(), true, 0));
    EXPECT_EQ(2u, entryCount(back.get(), false, 0));
    TRMediaPlayerPlayListEntry* partner = nullptr;
    ASSERT_EQ(0u, back->GetAttachedEntry(back->GetPlayListEntryVisual(0, 0), &partner));
    EXPECT_EQ(back->GetPlayListEntryAudible(0, 0), partner);
    // Entries keep their identifiers across the read, which is what allows attachments to be found
    // again.
    EXPECT_EQ(video->getGuid(), back->GetPlayListEntryVisual(0, 0)->getGuid());
    // The playhead's normalised position is the frame over the length, exactly.
    uint32_t frames = 0;
    ASSERT_EQ(0u, back->GetNumPlayableFrames(&frames));
    double playhead = -1;
    ASSERT_EQ(0u, back->GetNormalizedPlayheadLocation(&playhead));
    // Compared exactly: the playhead is expected to be the very quotient computed here, not a
    // rounded one that was stored.
    EXPECT_EQ(7.0 / frames, playhead);
    NodeHolder second = serialized(back.get());
    // The second tree is written from the list that was read, so a difference here covers values
    // the checks above do not look at.
    expectSameTree(first.get(), second.get());
}

// A long list reads back placement for placement and attachment for
// attachment, its tracks laid out once each after they are read.
TEST(Serializer, ALongListReadsBackPlacementForPlacement) {
    auto p = longStory(120);
    NodeHolder n = serialized(p.get());
    TestPlayList back;
    ASSERT_EQ(kTROk, back.deserialize(n.get()));
    // No layout may be left over for later, since the placements are compared straight away.
    EXPECT_FALSE(back.HasPendingTrackLayout());
    EXPECT_EQ(allPlacements(p.get()), allPlacements(&back));
    TRMediaPlayerPlayListEntry* partner = nullptr;
    ASSERT_EQ(0u, back.GetAttachedEntry(back.GetPlayListEntryVisual(0, 77), &partner));
    EXPECT_EQ(back.GetPlayListEntryAudible(0, 77), partner);
    // The temporary tree lives until the end of the whole expression, so the pointer taken from it
    // is valid during the comparison.
    expectSameTree(n.get(), serialized(&back).get());
}

TEST(Serializer, EmptyListAndItsProperties) {
    auto p = makePlayList();
    p->SetNormalizedBackgroundColor(0.25, 0.5, 0.75, 1.0);
    NodeHolder n = serialized(p.get());
    for (const char* key : {"TracksVisual", "TracksAudible", "AttachmentMap"}) {
        Node* child = childAt(n.get(), {key});
        ASSERT_NE(nullptr, child) << key;
        // An empty list still writes its three maps as Properties nodes without children; they are
        // not left out.
        EXPECT_EQ(uint32_t(kTRValueProperties), child->getValueType()) << key;
    }
    // Alpha is stored as written, not forced to 1 as the setter does.
    childAt(n.get(), {"NormalizedBackgroundColorA"})->setDouble(0.5);
    // A node without the lock state keeps the reader's; conform reads false.
    NodeHolder trimmed = copyWithout(copyWithout(n.get(), "TemplateLockState").get(), "OpticallyFlowConform");
    auto back = std::make_unique<TestPlayList>();
    // Both settings start at the value that shows the difference: the lock state is kept when its
    // key is absent, while the conform switch is reset to false.
    back->SetTemplateLockState(1);
    back->SetOpticallyFlowConform(true);
    ASSERT_EQ(kTROk, back->deserialize(trimmed.get()));
    EXPECT_TRUE(back->IsTemplateLocked());
    bool conform = true;
    back->GetOpticallyFlowConform(&conform);
    EXPECT_FALSE(conform);
    uint32_t w = 0, h = 0, rate = 0, scale = 0;
    back->GetFrameDimensions(&w, &h);
    back->GetFrameRateAndScale(&rate, &scale);
    // The reader was never given a format, so these four values can only have come from the node.
    EXPECT_EQ(std::vector<uint32_t>({320, 180, kRate, kScale}), std::vector<uint32_t>({w, h, rate, scale}));
    double r, g, b, a;
    back->GetNormalizedBackgroundColor(&r, &g, &b, &a);
    EXPECT_EQ(0.75, b);
    EXPECT_EQ(0.5, a);
    int32_t tracks = -1;
    back->GetNumVisualTracks(&tracks);
    EXPECT_EQ(0, tracks);
}

// Colours on visual tracks 0, 2 and 10, silences on audible track 0, the
// first colour and the first silence attached.
std::unique_ptr<TestPlayList> colourList() {
    auto p = makePlayList();
    // The lengths add up to 30, 5 and 15 frames on tracks 0, 2 and 10. The gaps in the track
    // numbers matter: a reader that placed tracks in the order it met them would put them wrong.
    fillTrack(p.get(), {10, 20});
    fillTrack(p.get(), {5}, 2);
    fillTrack(p.get(), {7, 8}, 10);
    TRMediaPlayerPlayListEntryAudible* quiet = nullptr;
    p->InsertAudibleEntry(silence(10).get(), 0, 0, true, &quiet);
    p->InsertAudibleEntry(silence(20).get(), 0, 1, true, nullptr);
    p->AttachEntries(p->GetPlayListEntryVisual(0, 0), quiet);
    p->UpdateTrackLayout(0, uint32_t(-1), true);
    return p;
}

uint32_t trackFrames(TRMediaPlayerPlayList* p, uint32_t track) {
    uint32_t frames = 0;
    // An error gives 0, so a track that was not read shows up as a wrong length.
    return p->GetVisualTrackNumFrames(track, &frames, true) == 0 ? frames : 0;
}

TEST(Serializer, TracksLandByNumberAndTheOldLayoutReadsAlike) {
    auto p = colourList();
    NodeHolder n = serialized(p.get());
    // Keys are walked as text: Track10 comes before Track2.
    TRSerializedProperties tracks;
    childAt(n.get(), {"TracksVisual"})->getProperties(&tracks);
    ASSERT_EQ(3u, tracks.size());
    // Text order is Track0, Track10, Track2, so the reader meets track 10 before track 2 and has
    // to go by the number in the name.
    EXPECT_EQ("Track10", std::next(tracks.begin())->first);

    NodeHolder old = numberedLayout(n.get());
    for (Node* source : {n.get(), old.get()}) {
        auto back = std::make_unique<TestPlayList>();
        ASSERT_EQ(kTROk, back->deserialize(source));
        EXPECT_EQ(30u, trackFrames(back.get(), 0));
        EXPECT_EQ(5u, trackFrames(back.get(), 2));
        EXPECT_EQ(15u, trackFrames(back.get(), 10));
        TRMediaPlayerPlayListEntry* partner = nullptr;
        ASSERT_EQ(0u, back->GetAttachedEntry(back->GetPlayListEntryVisual(0, 0), &partner));
        EXPECT_EQ(back->GetPlayListEntryAudible(0, 0), partner);
        NodeHolder again = serialized(back.get());
        // Both sources are compared with the version-1 tree: a list read from the old layout is
        // written back in the new one.
        expectSameTree(n.get(), again.get());
    }
}

TEST(Serializer, RefusedNodes) {
    // The spoil function gets the list and its good tree and returns the node to be refused. The
    // last two fields are the expected status and whether the reader is still valid after it.
    struct Case {
        const char* name;
        std::function<NodeHolder(TRMediaPlayerPlayList*, Node*)> spoil;
        uint32_t code;
        bool validAfter;
    };
    // Only a foreign class name leaves the reader valid. The codes follow the kind of damage: 4
    // for a value of the wrong kind, 5 for a bad version, an absent required key or identifiers
    // that do not resolve, and 2 for a wrong class or a track whose entries cannot be found.
    const std::vector<Case> cases = {
        {"another class", [](TRMediaPlayerPlayList*, Node* n) {
             NodeHolder c = copyTree(n);
             c->setClassName("TRMediaPlayerPlayListStoryboard");
             return c;
         }, 2, true},
        {"version 2", [](TRMediaPlayerPlayList*, Node* n) {
             NodeHolder c = copyTree(n);
             c->setVersion(2);
             return c;
         }, 5, false},
        {"version 0 with named children", [](TRMediaPlayerPlayList*, Node* n) {
             NodeHolder c = copyTree(n);
             c->setVersion(0);  // the old layout is numbered: the first required key is not found
             return c;
         }, 5, false},
        {"Entry1 missing", [](TRMediaPlayerPlayList*, Node* n) {
             // The track then holds Entry0 and Entry3: the number of entries is still 2, but the
             // name that should follow Entry0 is not there.
             return copyTree(n, [](const std::string& k) { return k == "Entry1" ? std::string("Entry3") : k; });
         }, 2, false},
        {"no TrackEntries", [](TRMediaPlayerPlayList*, Node* n) { return copyWithout(n, "TrackEntries"); }, 2, false},
        {"TrackEntries of another kind", [](TRMediaPlayerPlayList*, Node* n) {
             NodeHolder c = copyTree(n);
             // Setting a double replaces the map in the copied node, so the key is present but has
             // the wrong kind.
             childAt(c.get(), {"TracksVisual", "Track0", "TrackEntries"})->setDouble(1);
             return c;
         }, 4, false},
        {"required key missing", [](TRMediaPlayerPlayList*, Node* n) { return copyWithout(n, "PlayScale"); }, 5,
         false},
        {"wrong kind", [](TRMediaPlayerPlayList*, Node* n) {
             NodeHolder c = copyTree(n);
             childAt(c.get(), {"FrameWidth"})->setDouble(320);
             return c;
         }, 4, false},
        {"duplicate identifier", [](TRMediaPlayerPlayList* p, Node*) {
             // The identifier is duplicated in the list itself, which is then written again. This
             // works only because the good tree was taken before.
             p->GetPlayListEntryVisual(2, 0)->setGuid(p->GetPlayListEntryVisual(0, 1)->getGuid());
             return serialized(p);
         }, 5, false},
        {"attachment to nothing", [](TRMediaPlayerPlayList*, Node* n) {
             NodeHolder c = copyTree(n);
             childAt(c.get(), {"AttachmentMap", "Attachment0", "AttachmentMapEntryAudible"})
                 ->setGUID(TRMediaPlayerGUID());
             return c;
         }, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = colourList();
        // Has to be written before spoil runs, because one case changes the list and this tree is
        // used again further down.
        NodeHolder good = serialized(p.get());
        NodeHolder bad = c.spoil(p.get(), good.get());
        // The reader starts out with content of its own, so the test also sees what a refused read
        // does to entries already there.
        auto back = colourList();
        EXPECT_EQ(c.code, uint32_t(back->deserialize(bad.get())));
        EXPECT_EQ(c.validAfter, back->IsValid());
        if (c.validAfter) {
            int32_t count = -1;
            back->GetNumVisualTracks(&count);
            // The reader had tracks before the call, so 0 shows that even the refusal of a foreign
            // class empties the list while keeping it valid.
            EXPECT_EQ(0, count);
        } else {
            // The list stays unusable; reading into it again fails as soon as
            // it inserts an entry.
            EXPECT_EQ(1u, uint32_t(back->deserialize(good.get())));
        }
    }
    auto p = makePlayList();
    EXPECT_EQ(2u, uint32_t(p->serialize(nullptr)));
    EXPECT_EQ(2u, uint32_t(p->deserialize(nullptr)));
}

TEST(Serializer, ClassTagDispatch) {
    auto p = colourList();
    NodeHolder n = serialized(p.get());
    auto back = std::make_unique<TestPlayList>();
    // The static function picks the reader by the class name in the node, and for this plain tag
    // it gives the same result as calling deserialize directly.
    EXPECT_EQ(0u, TRMediaPlayerPlayList::deserializeByClassTag(back.get(), n.get()));
    EXPECT_EQ(30u, trackFrames(back.get(), 0));
    EXPECT_EQ(2u, TRMediaPlayerPlayList::deserializeByClassTag(nullptr, n.get()));
    EXPECT_EQ(2u, TRMediaPlayerPlayList::deserializeByClassTag(back.get(), nullptr));

    NodeHolder other(Node::create());
    other->setClassName("TRMediaPlayerPlayListSomethingElse");
    // An unknown class name answers 2, like a null argument. A known tag that does not fit the
    // list passed in answers 5.
    EXPECT_EQ(2u, TRMediaPlayerPlayList::deserializeByClassTag(back.get(), other.get()));
    // Tags of classes no object here can be of.
    for (const std::string& tag : {StandardPlayListClassTag(), AudioAgainstBackgroundSourceBinClassTag(),
                                   VisualVideoSourceBinClassTag(), TitleAgainstBackgroundSourceBinClassTag()}) {
        other->setClassName(tag);
        EXPECT_EQ(5u, TRMediaPlayerPlayList::deserializeByClassTag(back.get(), other.get())) << tag;
    }
    other->setClassName(StoryboardPlayListClassTag());
    EXPECT_EQ(5u, TRMediaPlayerPlayList::deserializeByClassTag(back.get(), other.get()));  // not a storyboard
}

TEST_F(SerializerMedia, AMissingClipIsLeftOutWithItsSound) {
    const std::string gone = ownClip("gone.mp4");
    auto p = pal();
    auto v = TRMediaPlayerPlayListEntryVisualVideo::create(gone);
    // The sound uses a file that stays, so if it is missing after the read the reason is its
    // attachment to the absent picture.
    auto a = TRMediaPlayerPlayListEntryAudibleClipAudio::create(s_clip25, 0);  // its own file stays
    ASSERT_TRUE(v && a);
    TRMediaPlayerPlayListEntryVisual* pv = nullptr;
    TRMediaPlayerPlayListEntryAudible* pa = nullptr;
    ASSERT_EQ(0u, p->InsertVisualEntry(v.get(), 0, 0, true, &pv));
    ASSERT_EQ(0u, p->InsertAudibleEntry(a.get(), 0, 0, true, &pa));
    ASSERT_EQ(0u, p->AttachEntries(pv, pa));
    ASSERT_EQ(0u, p->InsertVisualEntry(title("After", 25).get(), 0, 1, true, nullptr));
    NodeHolder n = serialized(p.get());
    // Removed only after the write, because the entry needed the file when it was created.
    std::filesystem::remove(gone);

    auto back = pal();
    ASSERT_EQ(kTROk, back->deserialize(n.get()));
    EXPECT_EQ(1u, entryCount(back.get(), true, 0));
    // The title moved up to index 0, as the entry before it was left out. Type 3 is the title's.
    EXPECT_EQ(3, back->GetPlayListEntryVisual(0, 0)->getEntryType());
    EXPECT_EQ(0u, entryCount(back.get(), false, 0));
}

TEST_F(SerializerMedia, TheCallbackRelinksMovedClipsAndFonts) {
    const std::string moved = ownClip("before.mp4");
    const std::string fontCopy = dir.file("font.ttf");
    std::filesystem::copy_file(dejaVuPath(), fontCopy);
    auto p = pal();
    addClip(p.get(), moved, 0);
    TRMediaPlayerStringAttribute style;
    style.setFontName(fontCopy);
    style.setOSSpecificFontToken("Old Token");
    auto t = TRMediaPlayerPlayListEntryVisualTitle::create("Hi", &style);
    t->setNumFrames(25);
    ASSERT_EQ(0u, p->InsertVisualEntry(t.get(), 0, 1, true, nullptr));
    // Taken while the original file is still in place, to check later that relinking does not
    // change the track's length.
    const uint32_t length = trackFrames(p.get(), 0);
    NodeHolder n = serialized(p.get());
    const std::string renamed = dir.file("after.mp4");
    std::filesystem::rename(moved, renamed);
    std::filesystem::remove(fontCopy);

    // Without callbacks both are left out, with the clip's sound.
    auto bare = pal();
    ASSERT_EQ(kTROk, bare->deserialize(n.get()));
    EXPECT_EQ(0u, entryCount(bare.get(), true, 0));
    EXPECT_EQ(0u, entryCount(bare.get(), false, 0));

    std::vector<std::string> asked;
    // The answer goes back through the untyped pointer, which has to be treated as a std::string.
    // The paths asked for are collected to check how often and in what order the reader asks.
    GlobalCallerSourceNotFoundCallback notFound([&](const std::string& path, void* data) {
        asked.push_back(path);
        *static_cast<std::string*>(data) = path == moved ? renamed : std::string();
    });
    // The font callback gets the stored path and token and answers with both, the path through a
    // typed pointer and the token through an untyped one.
    GlobalCallerSourceRelinkCallback relink(
        [&](const std::string& path, const std::string& token, std::string* newPath, void* newToken) {
            EXPECT_EQ(fontCopy, path);
            EXPECT_EQ("Old Token", token);
            *newPath = dejaVuPath();
            *static_cast<std::string*>(newToken) = "DejaVu Sans";
        });
    auto back = pal();
    // The list is given the address of the callback, which is declared before it and so outlives
    // it.
    back->SetSourceNotFoundCallback(&notFound);
    back->SetSourceRelinkCallback(&relink);
    ASSERT_EQ(kTROk, back->deserialize(n.get()));
    EXPECT_EQ(std::vector<std::string>({moved, moved}), asked);  // the picture, then the sound
    auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(back->GetPlayListEntryVisual(0, 0));
    ASSERT_NE(nullptr, video);
    std::string path;
    video->getFilePath(&path);
    EXPECT_EQ(renamed, path);
    TRMediaPlayerPlayListEntry* partner = nullptr;
    // The picture and the sound were relinked separately, so their attachment is checked as well
    // as their paths.
    ASSERT_EQ(0u, back->GetAttachedEntry(video, &partner));
    auto* sound = dynamic_cast<TRMediaPlayerPlayListEntryAudibleClipAudio*>(partner);
    ASSERT_NE(nullptr, sound);
    sound->getFileName(&path);
    EXPECT_EQ(renamed, path);
    auto* relinked = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(back->GetPlayListEntryVisual(0, 1));
    ASSERT_NE(nullptr, relinked);
    TRMediaPlayerStringAttribute after;
    relinked->getStringAttribute(&after);
    // at throws when the key is absent, so a font stored under another range fails the test
    // instead of adding an empty name.
    EXPECT_EQ(dejaVuPath(), after.fontNameMap().at(TRMediaPlayerStringAttribute::kWholeText));
    EXPECT_EQ("DejaVu Sans", after.osSpecificFontTokenMap().at(TRMediaPlayerStringAttribute::kWholeText));
    EXPECT_EQ(length, trackFrames(back.get(), 0));

    // A font relinked without a token keeps none (not an empty one).
    GlobalCallerSourceRelinkCallback noToken(
        [&](const std::string&, const std::string&, std::string* newPath, void*) { *newPath = dejaVuPath(); });
    auto again = pal();
    again->SetSourceNotFoundCallback(&notFound);
    // The clip callback is set again because the clip would otherwise be left out and the title
    // would not be at index 1.
    again->SetSourceRelinkCallback(&noToken);
    ASSERT_EQ(kTROk, again->deserialize(n.get()));
    auto* tokenless = dynamic_cast<TRMediaPlayerPlayListEntryVisualTitle*>(again->GetPlayListEntryVisual(0, 1));
    ASSERT_NE(nullptr, tokenless);
    tokenless->getStringAttribute(&after);
    EXPECT_EQ(dejaVuPath(), after.fontNameMap().at(TRMediaPlayerStringAttribute::kWholeText));
    EXPECT_TRUE(after.osSpecificFontTokenMap().empty());
}

TEST_F(SerializerMedia, AFasterVariantKeepsTheClipsTime) {
    const std::string gone = ownClip("pal.mp4");
    auto p = pal();
    auto v = TRMediaPlayerPlayListEntryVisualVideo::create(gone);
    ASSERT_NE(nullptr, v);
    // In the 25 fps file, frames 10 and 30 are 0.4 s and 1.2 s into the clip.
    ASSERT_EQ(kTROk, v->setPointInFrame(10));
    ASSERT_EQ(kTROk, v->setPointOutFrame(30));
    ASSERT_EQ(0u, p->InsertVisualEntry(v.get(), 0, 0, true, nullptr));
    const uint32_t length = trackFrames(p.get(), 0);
    NodeHolder n = serialized(p.get());
    std::filesystem::remove(gone);

    GlobalCallerSourceNotFoundCallback notFound(
        [&](const std::string&, void* data) { *static_cast<std::string*>(data) = s_clip50; });
    auto back = pal();
    back->SetSourceNotFoundCallback(&notFound);
    ASSERT_EQ(kTROk, back->deserialize(n.get()));
    TRMediaPlayerPlayListEntryVisual* relinked = back->GetPlayListEntryVisual(0, 0);
    ASSERT_NE(nullptr, relinked);
    uint32_t in = 0, out = 0;
    relinked->getPointInFrame(&in);
    relinked->getPointOutFrame(&out);
    // 0.4 s is frame 20 at 50 fps, and 1.2 s is frame 60. The points keep their time, not their
    // frame number, which is why the track keeps its length.
    EXPECT_EQ(20u, in);  // frames of the 50 fps file
    EXPECT_NEAR(60.0, double(out), 1.0);
    EXPECT_EQ(length, trackFrames(back.get(), 0));
}

TEST_F(SerializerMedia, TheDataFormatFollowsTheFilesTrack) {
    const std::string two = dir.file("two.mov");
    // The file gets two sound tracks in different codecs, AAC first and PCM second. The map
    // options fix that order.
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=160x90:rate=25", "-f", "lavfi", "-i",
         "sine=f=440", "-f", "lavfi", "-i", "sine=f=880", "-map", "0:v", "-map", "1:a", "-map", "2:a", "-t", "1",
         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-ar", "48000", "-c:a:0", "aac", "-c:a:1", "pcm_s16le",
         two});
    ASSERT_EQ(0, r.exitCode) << r.output;
    std::vector<AudioTrackInfo> streams;
    ASSERT_EQ(kTROk, trMediaServices()->probeAudioTracks(two, &streams));
    ASSERT_EQ(2u, streams.size());
    // With equal codecs the test could not tell the stale format from the right one.
    ASSERT_NE(streams[0].codec, streams[1].codec);

    auto p = pal();
    auto a = TRMediaPlayerPlayListEntryAudibleClipAudio::create(two, 1);
    ASSERT_NE(nullptr, a);
    // The entry uses track 1 but is given the codec of track 0, so the value in the entry
    // disagrees with the file.
    a->setDataFormat(streams[0].codec);  // stale
    ASSERT_EQ(0u, p->InsertAudibleEntry(a.get(), 0, 0, true, nullptr));
    NodeHolder n = serialized(p.get());
    auto back = pal();
    ASSERT_EQ(kTROk, back->deserialize(n.get()));
    auto* sound = dynamic_cast<TRMediaPlayerPlayListEntryAudibleClipAudio*>(back->GetPlayListEntryAudible(0, 0));
    ASSERT_NE(nullptr, sound);
    uint32_t format = 0;
    sound->getDataFormat(&format);
    // The reader has to end up with the codec probed from the entry's own track, not with the one
    // set above.
    EXPECT_EQ(streams[1].codec, format);
}

}  // namespace
