#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/entry_title.h"
#include "engine/entries/entry_video.h"
#include "engine/entries/importer_user_data.h"
#include "engine/entries/media_services.h"
#include "engine/import/media_probe.h"
#include "entries_test_util.h"
#include "testsupport/testsupport.h"

namespace {

using Video = TRMediaPlayerPlayListEntryVisualVideo;
using StillSet = TRMediaPlayerPlayListEntryVisualStillImageSet;
using TRHD = TRMediaPlayerImporterUserDataTRHD;

constexpr uint32_t fourCC(const char (&c)[5]) {
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint8_t(c[3]);
}

// Frames of an H.264 MP4 at the rate, as ffmpeg writes them.
std::string makeClip(const kztest::TempDir& dir, const std::string& name, const std::string& rate, int frames) {
    const std::string path = dir.file(name);
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=64x48:rate=" + rate, "-frames:v",
         std::to_string(frames), "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    EXPECT_EQ(0, r.exitCode) << r.output;
    return path;
}

std::string makeJpeg(const kztest::TempDir& dir, const std::string& name) {
    const std::string path = dir.file(name);
    const kztest::CommandResult r = kztest::runCommand(
        {"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i", "testsrc=s=80x60", "-frames:v", "1", path});
    EXPECT_EQ(0, r.exitCode) << r.output;
    return path;
}

std::string ffprobeValue(const std::string& path, const std::string& entry) {
    const kztest::CommandResult r = kztest::runCommand({"ffprobe", "-v", "error", "-count_frames", "-select_streams",
                                                        "v:0", "-show_entries", "stream=" + entry, "-of",
                                                        "default=nw=1:nk=1", path});
    std::string out = r.output;
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class MediaEntries : public ::testing::Test {
protected:
    void SetUp() override {
        if (!kztest::haveProgram("ffmpeg") || !kztest::haveProgram("ffprobe")) GTEST_SKIP() << "ffmpeg missing";
        installEntryMediaServices();
    }
    void TearDown() override { installEntryMediaServices(); }
    kztest::TempDir dir;
};

TEST_F(MediaEntries, CreateMatchesTheProbe) {
    for (const char* rate : {"30000/1001", "25"}) {
        const std::string path = makeClip(dir, "clip.mp4", rate, 40);
        std::unique_ptr<Video> video = Video::create(path);
        ASSERT_NE(nullptr, video) << rate;
        uint32_t frames = 0, frameRate = 0, frameScale = 0, width = 0, height = 0, codec = 0;
        video->getNumFrames(&frames);
        video->getFrameRate(&frameRate, &frameScale);
        video->getFrameSize(&width, &height);
        video->getCodecFourCC(&codec);
        EXPECT_EQ(ffprobeValue(path, "nb_read_frames"), std::to_string(frames)) << rate;
        // ffprobe gives frames per second as scale/rate.
        const std::string fps = ffprobeValue(path, "r_frame_rate");
        const long num = std::strtol(fps.c_str(), nullptr, 10);
        const long den = std::strtol(fps.c_str() + fps.find('/') + 1, nullptr, 10);
        EXPECT_EQ(double(num) / den, double(frameScale) / frameRate) << rate;
        EXPECT_EQ(64u, width);
        EXPECT_EQ(48u, height);
        EXPECT_EQ(fourCC("avc1"), codec);
        double in = -1, out = -1;
        video->getPointIn(&in);
        video->getPointOut(&out);
        EXPECT_EQ(0.0, in);
        EXPECT_EQ(1.0, out);
    }
}

TEST_F(MediaEntries, CreateRefusesWhatCannotPlay) {
    EXPECT_EQ(nullptr, Video::create(makeJpeg(dir, "still.jpg")));
    EXPECT_EQ(nullptr, Video::create(dir.file("missing.mp4")));
    EXPECT_EQ(nullptr, Video::create(""));

    const std::string clip = makeClip(dir, "clip.mp4", "25", 10);
    // A codec the probe does not know, and a decoder that is not there.
    static TRMediaServices wrapped;
    wrapped = *trMediaServices();
    wrapped.getVideoFileProperties = [](const std::string& path, VideoFileProperties* p) {
        const TRStatus s = getVideoFileProperties(path, p);
        p->codec = 0;
        return s;
    };
    trSetMediaServices(&wrapped);
    EXPECT_EQ(nullptr, Video::create(clip));
    installEntryMediaServices();
    wrapped = *trMediaServices();
    wrapped.isCodecDecodable = [](uint32_t) { return false; };
    trSetMediaServices(&wrapped);
    EXPECT_EQ(nullptr, Video::create(clip));
    trSetMediaServices(nullptr);
    EXPECT_EQ(nullptr, Video::create(clip));
}

TEST_F(MediaEntries, ReplacementPlaysTheSameStretch) {
    std::unique_ptr<Video> old = Video::create(makeClip(dir, "old.mp4", "25", 100));
    ASSERT_NE(nullptr, old);
    ASSERT_EQ(kTROk, old->setPointIn(0.25));
    ASSERT_EQ(kTROk, old->setKronosScale(0.7));
    auto userData = TRHD::createFromData("abc", 3);
    ASSERT_EQ(kTROk, old->setImporterUserData(userData.get()));

    EXPECT_EQ(nullptr, Video::createReplacement(makeClip(dir, "short.mp4", "50", 199), old.get()));
    std::unique_ptr<Video> replacement = Video::createReplacement(makeClip(dir, "long.mp4", "50", 250), old.get());
    ASSERT_NE(nullptr, replacement);
    uint32_t frames = 0, rate = 0, scale = 0;
    replacement->getNumFrames(&frames);
    replacement->getFrameRate(&rate, &scale);
    EXPECT_EQ(200u, frames);
    EXPECT_EQ(50.0, double(scale) / rate);
    EXPECT_TRUE(replacement->getGuid() == old->getGuid());
    EXPECT_TRUE(replacement->getFileIdentifier() == old->getFileIdentifier());
    double in = 0, kronos = 0;
    replacement->getPointIn(&in);
    replacement->getKronosScale(&kronos);
    EXPECT_EQ(0.25, in);
    EXPECT_EQ(0.7, kronos);
    uint32_t kind = 0;
    EXPECT_EQ(kTROk, replacement->getImporterUserData(nullptr, &kind));
    EXPECT_EQ(TRHD::kKindCode, kind);
    std::string path;
    replacement->getFilePath(&path);
    EXPECT_EQ(dir.file("long.mp4"), path);

    Video notValid;
    notValid.deserialize(nullptr);
    TRMediaPlayerSerializedObject empty;
    empty.setClassName(Video::getClassName());
    empty.setVersion(2);
    notValid.deserialize(&empty);
    EXPECT_EQ(nullptr, Video::createReplacement(dir.file("long.mp4"), &notValid));
    EXPECT_EQ(kTRNotValid, notValid.printTerminalPoints());
}

// The child under a key anywhere below the node, or null.
TRMediaPlayerSerializedObject* childAt(TRMediaPlayerSerializedObject* node, const std::string& key) {
    TRSerializedProperties children;
    if (node->getProperties(&children) != kTROk) return nullptr;
    for (auto& [name, child] : children) {
        if (name == key) return child;
        if (TRMediaPlayerSerializedObject* found = childAt(child, key)) return found;
    }
    return nullptr;
}

// A document can hold a placement the setters refuse; the replacement takes
// it over as it was stored.
TEST_F(MediaEntries, ReplacementKeepsAStoredPlacement) {
    std::unique_ptr<Video> video = Video::create(makeClip(dir, "old.mp4", "25", 20));
    ASSERT_NE(nullptr, video);
    std::unique_ptr<TRMediaPlayerSerializedObject> node = treeOf(*video);
    for (const auto& [key, value] : {std::pair<const char*, double>{"OriginX", 3.0}, {"Parallax", 0.5},
                                     {"HorzSF", 0.0}, {"VertSF", 2.0}, {"Opacity", -0.5}}) {
        TRMediaPlayerSerializedObject* child = childAt(node.get(), key);
        ASSERT_NE(nullptr, child) << key;
        child->setDouble(value);
    }
    Video old;
    ASSERT_EQ(kTROk, old.deserialize(node.get()));
    ASSERT_TRUE(old.isValid());
    std::unique_ptr<Video> replacement = Video::createReplacement(makeClip(dir, "new.mp4", "25", 20), &old);
    ASSERT_NE(nullptr, replacement);
    double x = 0, y = 9, parallax = 0, horizontal = 1, vertical = 1, opacity = 1;
    replacement->getOrigin(&x, &y);
    replacement->getParallax(&parallax);
    replacement->getScalingFactors(&horizontal, &vertical);
    replacement->getOpacity(&opacity);
    EXPECT_EQ(3.0, x);
    EXPECT_EQ(0.0, y);
    EXPECT_EQ(0.5, parallax);
    EXPECT_EQ(0.0, horizontal);
    EXPECT_EQ(2.0, vertical);
    EXPECT_EQ(-0.5, opacity);
}

TEST_F(MediaEntries, VideoStoredFormRoundTrips) {
    std::unique_ptr<Video> video = Video::create(makeClip(dir, "clip.mp4", "25", 20));
    ASSERT_NE(nullptr, video);
    auto userData = TRHD::createFromData("settings", 8);
    ASSERT_EQ(kTROk, video->setImporterUserData(userData.get()));
    video->setTemplateSourceIgnoresImporterUserData(true);
    video->setEngageKronos(false);
    video->setKronosScale(-3.5);
    video->setKronosStrength(0.5);
    video->setKronosShutterTime(0.25);
    video->setKronosShutterSamples(4);
    video->setKronosAutoShutterTime(true);
    video->setTelemetryRenderingEnabled(false);
    video->setPointIn(0.1);

    std::unique_ptr<TRMediaPlayerSerializedObject> node = treeOf(*video);
    ASSERT_EQ(Video::getClassName(), node->getClassName());
    TRSerializedProperties keys;
    ASSERT_EQ(kTROk, node->getProperties(&keys));
    for (const char* key : {"BaseClass", "FileName", "CodecFourCC", "SwapChannels", "FileNameGUID",
                            "ImporterUserData", "ImporterUserDataIsTrivial", "StartingUniqueFrameNumber",
                            "VideoEncodeFormat", "TemplateSourceIgnoresImporterUserData", "EngageKronos",
                            "KronosScale", "KronosStrength", "KronosShutterTime", "KronosShutterSamples",
                            "KronosAutoShutterTime", "SerializationProperty_TelemetryRenderingEnabled"})
        EXPECT_EQ(1u, keys.count(key)) << key;

    std::unique_ptr<TRMediaPlayerPlayListEntryVisual> back = TRMediaPlayerPlayListEntryVisual::createFromSerialized(
        node.get());
    ASSERT_NE(nullptr, back);
    ASSERT_TRUE(back->isValid());
    std::unique_ptr<TRMediaPlayerSerializedObject> again = treeOf(*back);
    EXPECT_TRUE(sameTree(*node, *again));

    // A node of another class is refused before anything is cleared.
    auto* read = static_cast<Video*>(back.get());
    TRMediaPlayerPlayListEntryVisualTitle title;
    std::unique_ptr<TRMediaPlayerSerializedObject> titleNode = treeOf(title);
    EXPECT_EQ(kTRBadArgument, read->deserialize(titleNode.get()));
    uint32_t kind = 0;
    EXPECT_EQ(kTROk, read->getImporterUserData(nullptr, &kind));
    EXPECT_TRUE(read->isValid());

    // A newer version is not read.
    node->setVersion(2);
    EXPECT_EQ(kTROk, read->deserialize(node.get()));
    EXPECT_FALSE(read->isValid());

    // User data without bytes (an effect chain alone) writes no child, and
    // its absence reads as none.
    Video plain;
    auto chainOnly = TRHD::create(TRHD::kKindCode);
    chainOnly->setChain(std::make_unique<TRMetaData2>());
    ASSERT_EQ(kTROk, plain.setImporterUserData(chainOnly.get()));
    std::unique_ptr<TRMediaPlayerSerializedObject> plainNode = treeOf(plain);
    TRSerializedProperties plainKeys;
    ASSERT_EQ(kTROk, plainNode->getProperties(&plainKeys));
    EXPECT_EQ(0u, plainKeys.count("ImporterUserData"));
    Video plainBack;
    ASSERT_EQ(kTROk, plainBack.deserialize(plainNode.get()));
    EXPECT_TRUE(plainBack.isValid());
    EXPECT_EQ(kTRNotAllowed, plainBack.getImporterUserData(nullptr, &kind));
}

// The effects interface, through the interface alone, on both entries that
// carry it.
TEST_F(MediaEntries, EffectsInterface) {
    std::unique_ptr<Video> video = Video::create(makeClip(dir, "clip.mp4", "25", 10));
    const std::string jpeg = makeJpeg(dir, "a.jpg");
    std::unique_ptr<StillSet> still = StillSet::createFromFiles({jpeg}, 1001, 30000);
    ASSERT_NE(nullptr, video);
    ASSERT_NE(nullptr, still);
    TRMediaPlayerPlayListEntryVisual* owners[] = {video.get(), still.get()};
    TRMediaPlayerPlayListEntryVisualEffectsInterface* effects[] = {video.get(), still.get()};
    for (int i = 0; i < 2; ++i) {
        TRMediaPlayerPlayListEntryVisualEffectsInterface* e = effects[i];
        TRMediaPlayerPlayListEntryVisual* owner = owners[i];
        uint32_t kind = 0;
        EXPECT_EQ(kTRNotAllowed, e->getImporterUserData(nullptr, &kind));
        EXPECT_EQ(kTRBadArgument, e->getImporterUserData(nullptr, nullptr));
        EXPECT_TRUE(e->isImporterUserDataTrivial());

        auto first = TRHD::createFromData("abc", 3);
        ASSERT_EQ(kTROk, e->setImporterUserData(first.get()));
        EXPECT_FALSE(e->isImporterUserDataTrivial());
        // Setting the held object itself changes nothing.
        owner->setImageStale(false);
        ASSERT_EQ(kTROk, e->lockImporterUserData());
        TRMediaPlayerImporterUserData* held = e->peekImporterUserData();
        ASSERT_EQ(kTROk, e->setImporterUserData(held));
        EXPECT_EQ(held, e->peekImporterUserData());
        ASSERT_EQ(kTROk, e->unlockImporterUserData());
        EXPECT_FALSE(owner->isImageStale());
        // Equal bytes in another object are another clip's: replaced.
        auto sameBytes = TRHD::createFromData("abc", 3);
        ASSERT_EQ(kTROk, e->setImporterUserData(sameBytes.get()));
        EXPECT_TRUE(owner->isImageStale());
        EXPECT_NE(sameBytes.get(), e->peekImporterUserData());

        EXPECT_EQ(kTROk, e->getImporterUserData(nullptr, &kind));
        EXPECT_EQ(TRHD::kKindCode, kind);
        TRHD target;
        ASSERT_EQ(kTROk, e->getImporterUserData(&target, nullptr));
        EXPECT_EQ(3u, target.getSize());

        // User data of another codec cannot be copied: 5, and none is left.
        class OtherCodec : public TRMediaPlayerImporterUserData {
        public:
            uint32_t getKindCode() const override { return fourCC("ABCD"); }
        } other;
        EXPECT_EQ(kTRFailed, e->setImporterUserData(&other));
        EXPECT_EQ(kTRNotAllowed, e->getImporterUserData(nullptr, &kind));
        ASSERT_EQ(kTROk, e->setImporterUserData(first.get()));
        ASSERT_EQ(kTROk, e->setImporterUserData(nullptr));
        EXPECT_TRUE(e->isImporterUserDataTrivial());

        double value = 0;
        bool flag = false;
        ASSERT_EQ(kTROk, e->setKronosScale(-3.5));
        ASSERT_EQ(kTROk, e->getKronosScale(&value));
        EXPECT_EQ(-3.5, value);
        EXPECT_EQ(kTRBadArgument, e->getKronosStrength(nullptr));
        ASSERT_EQ(kTROk, e->setKronosAutoShutterTime(true));
        ASSERT_EQ(kTROk, e->getKronosAutoShutterTime(&flag));
        EXPECT_TRUE(flag);
        EXPECT_TRUE(e->getEngageKronos());
        EXPECT_FALSE(e->isUninitialised());
    }
    // An entry that is not valid refuses every setter.
    Video broken;
    TRMediaPlayerSerializedObject node;
    node.setClassName(Video::getClassName());
    node.setVersion(5);
    broken.deserialize(&node);
    ASSERT_FALSE(broken.isValid());
    EXPECT_TRUE(broken.isUninitialised());
    EXPECT_EQ(kTRNotValid, broken.setKronosScale(1));
    EXPECT_EQ(kTRNotValid, broken.setEngageKronos(true));
    EXPECT_FALSE(broken.getEngageKronos());
}

TEST_F(MediaEntries, StillImageSet) {
    const std::vector<std::string> files = {makeJpeg(dir, "1.jpg"), makeJpeg(dir, "2.jpg"), makeJpeg(dir, "3.jpg")};
    EXPECT_EQ(nullptr, StillSet::createFromFiles({}, 1001, 30000));
    EXPECT_EQ(nullptr, StillSet::createFromFiles(files, 0, 30000));
    EXPECT_EQ(nullptr, StillSet::createFromFiles(files, 1001, 0));
    EXPECT_EQ(nullptr, StillSet::createFromFiles({dir.file("none.jpg")}, 1001, 30000));

    std::unique_ptr<StillSet> set = StillSet::createFromFiles(files, 1001, 30000);
    ASSERT_NE(nullptr, set);
    uint32_t frames = 0, width = 0, height = 0;
    set->getNumFrames(&frames);
    set->getFrameSize(&width, &height);
    EXPECT_EQ(3u, frames);
    EXPECT_EQ(80u, width);
    EXPECT_EQ(60u, height);
    EXPECT_FALSE(set->hasScreennail());
    EXPECT_EQ(5, set->getEntryType());

    std::string path;
    uint32_t type = 0;
    EXPECT_EQ(kTRBadArgument, set->getFile(3, &path, &type));
    ASSERT_EQ(kTROk, set->getFile(2, &path, &type));
    EXPECT_EQ(files[2], path);
    EXPECT_EQ(fourCC("jpeg"), type);
    ASSERT_EQ(kTROk, set->getFileForFrame(1, &path, nullptr));
    EXPECT_EQ(files[1], path);

    // The file type comes from the name alone.
    struct NameCase {
        const char* name;
        uint32_t type;
        TRStatus status;
    };
    const NameCase names[] = {
        {"PHOTO.PNG", fourCC("png "), kTROk},
        {"scan.tif", fourCC("unkn"), kTRBadArgument},
        {"clip.mov", fourCC("unkn"), kTROk},
    };
    for (const NameCase& c : names) {
        // Only the list's first file is probed; later names are taken as given.
        auto copy = StillSet::createFromFiles({files[0], dir.file(c.name)}, 1001, 30000);
        ASSERT_NE(nullptr, copy);
        type = 0;
        EXPECT_EQ(c.status, copy->getFile(1, nullptr, &type)) << c.name;
        EXPECT_EQ(c.type, type) << c.name;
        EXPECT_EQ(c.status, copy->getFile(1, &path, nullptr)) << c.name;
    }

    TRMediaPlayerSerializedObject node;
    EXPECT_EQ(kTRNotSupported, set->serialize(&node));
    EXPECT_EQ(kTRNotSupported, set->deserialize(&node));
    EXPECT_EQ(kTRNotSupported, set->prepareImage(16, 16, 6, 8, 1, true));
    PlayListEntryInfo info;
    ASSERT_EQ(kTROk, set->fillEntryInfo(16, 16, 6, 8, 1, true, &info));
    EXPECT_EQ(nullptr, info.thumbnail);

    // Copies through the visual family keep the list.
    std::unique_ptr<TRMediaPlayerPlayListEntryVisual> copy = TRMediaPlayerPlayListEntryVisual::clone(set.get());
    ASSERT_NE(nullptr, copy);
    std::vector<std::string> listed;
    ASSERT_EQ(kTROk, static_cast<StillSet*>(copy.get())->getFilePaths(&listed));
    EXPECT_EQ(files, listed);
}

}  // namespace
