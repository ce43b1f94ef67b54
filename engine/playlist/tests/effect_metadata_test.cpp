/*
 * Tests SetPlayListEntryVisualMetaData, which reads a JSON text and leaves an effect chain in the
 * TRHD user data of a visual entry. The suite makes one clip and one still with ffmpeg; each test
 * then registers scriptedParser and gets a new list with a video, a still image set, a title and a
 * colour at indices 0 to 3. call runs the method while capturing both output streams, and
 * chainLength and firstEffect read the outcome under the user data lock. The registered parser
 * outlives a test's list, so TearDown takes it out again.
 */
#include <gtest/gtest.h>

#include <cjson/cJSON.h>

#include "engine/entries/entry_still_image_set.h"
#include "engine/entries/metadata2.h"
#include "engine/import/media_probe.h"
#include "engine/playlist/effect_metadata.h"
#include "render_test_util.h"

namespace {

// Stands in for the story editor's reader: one exposure per "fxorder" name.
uint32_t scriptedParser(TRMetaData2* list, const cJSON* effects, bool messages) {
    // A missing name gives a null pointer, for which cJSON_IsArray is false, so an absent fxorder
    // and one that is not an array fail alike.
    const cJSON* order = cJSON_GetObjectItem(effects, "fxorder");
    if (!cJSON_IsArray(order)) {
        if (messages) printf("Error - parseMetaData2Effect:cannot find fxorder attribute\n");
        return 1;
    }
    const cJSON* name = nullptr;
    // The names themselves are not read: ["a","b"] adds two effects, and an empty array adds none
    // and still succeeds.
    cJSON_ArrayForEach(name, order) list->addExposureFx();
    return 0;
}

class EffectMetadata : public ::testing::Test {
protected:
    // s_clip doubles as the sign that the media are usable. It stays empty without ffmpeg and is
    // cleared when the still cannot be made, and SetUp then skips the test.
    static void SetUpTestSuite() {
        if (!kztest::haveProgram("ffmpeg")) return;
        installEntryMediaServices();
        s_dir = new kztest::TempDir;
        s_clip = makeClip(s_dir->file("clip.mp4"), "25/1", "160x90", 25);
        const kztest::CommandResult r = kztest::runCommand({"ffmpeg", "-y", "-v", "error", "-f", "lavfi", "-i",
                                                            "testsrc=s=64x36", "-frames:v", "1", s_dir->file("s.jpg")});
        if (r.exitCode != 0) s_clip.clear();
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (s_clip.empty()) {
            kztest::reportMissingTool("ffmpeg");
            GTEST_SKIP() << "no clip";
        }
        registerMetaData2Parser(scriptedParser);
        list = std::make_unique<TestPlayList>();
        TRMediaPlayerPlayList::setFormat(list.get(), 160, 90, 1, 25, 48000, 1.0);
        list->InsertVisualEntry(TRMediaPlayerPlayListEntryVisualVideo::create(s_clip).get(), 0, 0, true, nullptr);
        list->InsertVisualEntry(
            TRMediaPlayerPlayListEntryVisualStillImageSet::createFromFiles({s_dir->file("s.jpg")}, 1, 25).get(), 0, 1,
            true, nullptr);
        list->InsertVisualEntry(title("T", 10).get(), 0, 2, true, nullptr);
        list->InsertVisualEntry(colour(10).get(), 0, 3, true, nullptr);
        list->UpdateTrackLayout(0, uint32_t(-1), true);
    }
    // Runs after a skipped SetUp too, when no parser was registered; setting null again does no
    // harm.
    void TearDown() override { registerMetaData2Parser(nullptr); }

    // The effects of the entry's chain: -1 without TRHD user data, -2
    // without a chain.
    int chainLength(uint32_t index) {
        // The cast gives null both for an index without an entry and for an entry without the
        // effects interface; -3 covers the two.
        auto* fx = dynamic_cast<TRMediaPlayerPlayListEntryVisualEffectsInterface*>(list->GetPlayListEntryVisual(0, index));
        if (!fx) return -3;
        fx->lockImporterUserData();
        auto* trhd = dynamic_cast<TRMediaPlayerImporterUserDataTRHD*>(fx->peekImporterUserData());
        // The number is worked out before the unlock, as the peeked object is read only while the
        // lock is held.
        const int n = !trhd ? -1 : !trhd->getChain() ? -2 : int(trhd->getChain()->effects().size());
        fx->unlockImporterUserData();
        return n;
    }
    // Needs an entry whose chain has at least one effect: the casts are not checked, and at(0)
    // throws on an empty chain. The returned pointer shares ownership, so it stays usable after
    // the unlock.
    std::shared_ptr<TRMetaData2::BaseFx> firstEffect(uint32_t index) {
        auto* fx = dynamic_cast<TRMediaPlayerPlayListEntryVisualEffectsInterface*>(list->GetPlayListEntryVisual(0, index));
        fx->lockImporterUserData();
        auto* trhd = dynamic_cast<TRMediaPlayerImporterUserDataTRHD*>(fx->peekImporterUserData());
        std::shared_ptr<TRMetaData2::BaseFx> first = trhd->getChain()->effects().at(0);
        fx->unlockImporterUserData();
        return first;
    }
    // The call's result with what it printed on stderr and stdout.
    uint32_t call(uint32_t index, const char* text, std::string* err, std::string* out = nullptr) {
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        const uint32_t rc = list->SetPlayListEntryVisualMetaData(0, index, text);
        // stdout is fetched even when out is null, since a capture left open would abort the next
        // call.
        std::string o = testing::internal::GetCapturedStdout();
        *err = testing::internal::GetCapturedStderr();
        if (out) *out = o;
        return rc;
    }

    std::unique_ptr<TestPlayList> list;
    static kztest::TempDir* s_dir;
    static std::string s_clip;
};

kztest::TempDir* EffectMetadata::s_dir = nullptr;
std::string EffectMetadata::s_clip;

TEST_F(EffectMetadata, VideoAndStillsTakeTheChainOthersAreRefused) {
    std::string err;
    EXPECT_EQ(-1, chainLength(0));  // no user data yet
    EXPECT_EQ(0u, call(0, R"({"effects":{"fxorder":["a","b"]},"other":1})", &err));
    EXPECT_EQ("", err);
    EXPECT_EQ(2, chainLength(0));
    EXPECT_EQ(0u, call(1, R"({"Effects":{"fxorder":["a"]}})", &err));  // any case
    EXPECT_EQ(1, chainLength(1));
    // Indices 2 and 3 are the title and the colour, and 4 is past the end. The JSON is well
    // formed, so the refusal comes from the entry, and a missing entry gets the same message as an
    // unsuitable one.
    for (uint32_t index : {2u, 3u, 4u}) {
        EXPECT_EQ(1u, call(index, R"({"effects":{"fxorder":[]}})", &err)) << index;
        EXPECT_EQ("videoEntry and stillImageSetEntry dynamic cast failed\n", err);
    }
    EXPECT_EQ(1u, list->SetPlayListEntryVisualMetaData(5, 0, "{}"));
}

TEST_F(EffectMetadata, FailuresKeepTheOldChain) {
    std::string err, out;
    // No user data yet: a broken text leaves an empty TRHD object behind.
    EXPECT_EQ(1u, call(0, R"({"effects":{}})", &err, &out));
    EXPECT_EQ("Error - parseMetaData2Effect:cannot find fxorder attribute\n", out);
    EXPECT_EQ("parseMetaData2 failed\n", err);
    EXPECT_EQ(-2, chainLength(0));

    // This chain of three is what the failing calls below must leave in place.
    ASSERT_EQ(0u, call(0, R"({"effects":{"fxorder":["a","b","c"]}})", &err));
    EXPECT_EQ(1u, call(0, "not json", &err));
    // Text that does not parse has a null root, which glibc prints as (nil). Text that parses but
    // lacks effects has a real address, so the next check compares only the beginning of the
    // message.
    EXPECT_EQ("effects cannot be found in JSON\nroot (nil)\n", err);
    EXPECT_EQ(1u, call(0, R"({"fx":{}})", &err));
    EXPECT_EQ(0u, err.find("effects cannot be found in JSON\nroot 0x"));
    EXPECT_EQ(1u, call(0, R"({"effects":{"nofxorder":[]}})", &err));
    EXPECT_EQ(3, chainLength(0));

    registerMetaData2Parser(nullptr);  // nobody reads chains: rejected alike
    EXPECT_EQ(1u, call(0, R"({"effects":{"fxorder":["a"]}})", &err));
    EXPECT_EQ("parseMetaData2 failed\n", err);
    EXPECT_EQ(3, chainLength(0));
}

TEST_F(EffectMetadata, ASecondChainReplacesTheFirstWhole) {
    std::string err;
    ASSERT_EQ(0u, call(0, R"({"effects":{"fxorder":["a","b"]}})", &err));
    // A weak pointer does not keep the effect alive, so expired() below shows that the old chain
    // was really released and not just hidden behind the new one.
    std::weak_ptr<TRMetaData2::BaseFx> first = firstEffect(0);
    ASSERT_EQ(0u, call(0, R"({"effects":{"fxorder":["z"]}})", &err));
    EXPECT_EQ(1, chainLength(0));
    EXPECT_TRUE(first.expired());
}

TEST_F(EffectMetadata, APendingLayoutFindsNoEntry) {
    // The video is still at index 0, but with the layout pending the call answers as if there were
    // no entry.
    list->InsertVisualEntry(colour(5).get(), 0, 4, false, nullptr);
    std::string err;
    EXPECT_EQ(1u, call(0, R"({"effects":{"fxorder":["a"]}})", &err));
    EXPECT_EQ("videoEntry and stillImageSetEntry dynamic cast failed\n", err);

    TestPlayList broken;
    // A list that is not valid answers 1 without a message, unlike the pending one above.
    makeNotValid(&broken);
    testing::internal::CaptureStderr();
    EXPECT_EQ(1u, broken.SetPlayListEntryVisualMetaData(0, 0, "{}"));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

}  // namespace
