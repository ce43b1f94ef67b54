/*
 * Feeds small JSON effect descriptions to the metadata parser and checks the result code, the
 * effect objects built and the exact text printed. Most tests go through parseChain, which calls
 * the parser directly. The later ones read or edit a whole playlist and look at what reached the
 * clip, copying its user data out under the board's locks. The global operator new is replaced so
 * that one test can make an allocation of a chosen size fail. That size sits in a shared atomic,
 * which has to be back at zero before other code allocates.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "engine/entries/entry_video.h"
#include "engine/entries/importer_user_data.h"
#include "engine/playlist/play_list_storyboard.h"
#include "engine/story/codec_metadata_block.h"
#include "engine/story/effect_reader.h"
#include "story_test_util.h"

// While a test sets it, every allocation of this many bytes fails, as when memory runs out.
namespace {
// Zero means that no failure is set. It is atomic because operator new may be called from several
// threads at once.
std::atomic<size_t> g_failingAllocationSize{0};
}  // namespace

// Replaces the allocator for the whole test program, and the standard new[] ends up here too.
// Memory comes from malloc, so both deletes below must hand it to free. A request for zero bytes
// asks malloc for one, so that a null return can only mean failure.
void* operator new(std::size_t size) {
    // Without the test for zero, an empty request would match the idle value 0 and throw. Relaxed
    // order is enough because no other data is published through this number.
    if (size != 0 && size == g_failingAllocationSize.load(std::memory_order_relaxed)) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
// Compilers may call the sized form for complete types, so it has to free in the same way as the
// plain one.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace storytest;
using kz::story::parseMetaData2Effect;
using Chain = TRMetaData2;

// Owns the chain, so raw effect pointers taken from it die when the Parsed is assigned again.
struct Parsed {
    // 9 is neither of the results the tests expect, 0 for success and 1 for failure.
    uint32_t result = 9;
    std::unique_ptr<Chain> chain = std::make_unique<Chain>();
    std::string printed;
};

// Uses EXPECT and not ASSERT because gtest's ASSERT macros work only in functions that return
// void.
Parsed parseChain(const std::string& effect) {
    Json doc = parse(effect);
    EXPECT_NE(nullptr, doc) << effect;
    Parsed p;
    // Capturing starts after the JSON is parsed, so printed holds what the effect parser wrote.
    // gtest allows one capture at a time, so each must be closed before the next begins.
    testing::internal::CaptureStdout();
    p.result = parseMetaData2Effect(p.chain.get(), doc.get(), true);
    p.printed = testing::internal::GetCapturedStdout();
    return p;
}

TEST(EffectReader, ChainsFollowFxorderAndStopWhereEnableIsMissing) {
    // The order entry "A" finds the node "a", so node names match whatever their case. Node b has
    // enable 0 and is passed over without an error, which leaves one effect.
    Parsed p = parseChain(R"({"version":1,"type":"kavex_metadata_2","fxorder":["A","b"],
        "a":{"fx":"exposure","enable":1,"amount":0.5},"b":{"fx":"geometry","enable":0}})");
    ASSERT_EQ(0u, p.result) << p.printed;
    ASSERT_EQ(1u, p.chain->effects().size());
    auto* exposure = dynamic_cast<Chain::ExposureFx*>(p.chain->effects()[0].get());
    ASSERT_NE(nullptr, exposure);
    // A bare number becomes a single keyframe at time 0.
    EXPECT_EQ(std::vector<double>{0.0}, exposure->amount.keyTimes);
    EXPECT_EQ(std::vector<double>{0.5}, exposure->amount.keyValues);

    // Node b has no enable, which ends the walk with a message but still with result 0. The
    // unknown fx in c and the bad lens in camera would print more if they were reached, so the
    // exact match on the text proves that they are not.
    p = parseChain(R"({"fxorder":["a","b","c"],"a":{"fx":"exposure","enable":true,"amount":0.5},
        "b":{"fx":"geometry"},"c":{"fx":"nonsense","enable":1},"camera":{"lensKavex":"nope"}})");
    EXPECT_EQ(0u, p.result);
    EXPECT_EQ(1u, p.chain->effects().size());
    EXPECT_EQ("Error - parseMetaData2Effect:cannot find enable - b effectType:kavex_metadata_2\n", p.printed);

    // Unlike node names, fx names are compared with their case: "exposure" works above, "Exposure"
    // fails.
    p = parseChain(R"({"fxorder":["a"],"a":{"fx":"Exposure","enable":1}})");
    EXPECT_EQ(1u, p.result);
    EXPECT_EQ("Error - parseMetaData2Effect:fx node 'a' has invalid fx type attribute 'Exposure'\n", p.printed);
}

TEST(EffectReader, EveryFxKindMakesItsClass) {
    // The position in this list is the number that type() must return, so a new kind has to go in
    // at its own number and the loop's 17 has to grow with it.
    const char* kinds[] = {"geometry", "lut",     "lutRGB",   "whiteBalance", "exposure", "shadows",
                           "brightness", "vibrance", "saturation", "contrast", "colormatrix", "cdl",
                           "lut3d",    "sharpen", "vignette", "mask",         "shader"};
    for (int type = 0; type < 17; ++type) {
        // The shader, number 16, is given source text. The other kinds parse with nothing but fx
        // and enable.
        std::string node = std::string(R"({"fx":")") + kinds[type] + R"(","enable":1)" +
                           (type == 16 ? R"(,"fragmentShader":"void main(){}"})" : "}");
        Parsed p = parseChain(R"({"fxorder":["n"],"n":)" + node + "}");
        ASSERT_EQ(0u, p.result) << kinds[type] << p.printed;
        ASSERT_EQ(1u, p.chain->effects().size());
        EXPECT_EQ(type, p.chain->effects()[0]->type()) << kinds[type];
    }
    // The defaults stay where the node gives nothing.
    Parsed p = parseChain(R"({"fxorder":["w","v"],"w":{"fx":"whiteBalance","enable":1,"tint":0.25},
        "v":{"fx":"vignette","enable":1}})");
    auto* wb = dynamic_cast<Chain::WhiteBalanceFx*>(p.chain->effects()[0].get());
    auto* vignette = dynamic_cast<Chain::VignetteFx*>(p.chain->effects()[1].get());
    ASSERT_TRUE(wb && vignette);
    // A parameter the node leaves out keeps its default in value and has no keys. One that is
    // written, like tint, gets a key, so empty keyTimes tells the two apart.
    EXPECT_EQ(6500.0, wb->temp.value);
    EXPECT_TRUE(wb->temp.keyTimes.empty());
    EXPECT_EQ(std::vector<double>{0.25}, wb->tint.keyValues);
    EXPECT_EQ(0.3, vignette->width.value);
}

TEST(EffectReader, KeyframedValues) {
    Parsed p = parseChain(R"({"fxorder":["g"],"g":{"fx":"geometry","enable":1,
        "zoom":{"keys":[2,0],"values":[1.5,1],"interpolator":"easein","keyTimeUnits":"frames","origin":3}}})");
    ASSERT_EQ(0u, p.result) << p.printed;
    auto* g = dynamic_cast<Chain::GeometryFx*>(p.chain->effects()[0].get());
    ASSERT_NE(nullptr, g);
    EXPECT_EQ((std::vector<double>{2, 0}), g->zoom.keyTimes);  // kept in the order given
    EXPECT_EQ((std::vector<double>{1.5, 1}), g->zoom.keyValues);
    // The names are stored as numbers: "easein" as 2 and "frames" as 1. The node gives no basis,
    // so the 2 there is the default.
    EXPECT_EQ(2, g->zoom.interpolator);
    EXPECT_EQ(1, g->zoom.keyTimeUnits);
    EXPECT_EQ(2, g->zoom.basis);
    EXPECT_EQ(3.0, g->zoom.origin);

    // Every parameter is read before the node fails.
    p = parseChain(R"({"fxorder":["g"],"g":{"fx":"geometry","enable":1,"zoom":{"keys":[0,2],"values":[1]},
        "rotation":{"keys":[0],"values":[9],"basis":"sideways"},"center":0.25}})");
    // zoom has two keys but one value, and rotation names an unknown basis. Both messages appear,
    // in this order, and center after them is still read.
    EXPECT_EQ(1u, p.result);
    EXPECT_EQ("Error - parseMetaData2Effect:keys and values array do not match - zoom effectType:kavex_metadata_2\n"
              "Error - parseMetaData2Effect:invalid basis for - rotation effectType:kavex_metadata_2\n",
              p.printed);
    // The failed node is still in the chain. The pointer is fetched again because assigning p
    // destroyed the earlier chain.
    g = dynamic_cast<Chain::GeometryFx*>(p.chain->effects()[0].get());
    // A mismatch leaves zoom without keys; the pair that did match, key 0 with value 1, is not
    // kept.
    EXPECT_TRUE(g->zoom.keyTimes.empty());
    EXPECT_EQ(std::vector<double>{0.25}, g->center.keyValues);
}

TEST(EffectReader, NodesWithBoundedFields) {
    const std::string longName(256, 'x');
    // The rows sit on both sides of a limit where there is one: a lut3d name of 255 characters
    // passes and 256 fails, and 65537 characters of shader text are too many. Others break a
    // shape: a uniform name that is a number, a four-part uniform without w, a colour matrix of
    // three numbers. The lut kind accepts "s-log" but not "s-log3", while lut3d takes a name of
    // nothing but x.
    struct Case {
        std::string node;
        bool ok;
    } cases[] = {
        {R"({"fx":"lut3d","enable":1,"lutname":")" + std::string(255, 'x') + "\"}", true},
        {R"({"fx":"lut3d","enable":1,"lutname":")" + longName + "\"}", false},
        {R"({"fx":"shader","enable":1,"fragmentShader":")" + std::string(64 * 1024 + 1, ' ') + "\"}", false},
        {R"({"fx":"shader","enable":1,"fragmentShader":7})", false},
        {R"({"fx":"shader","enable":1,"fragmentShader":"","uniforms1f":[{"name":5,"value":1}]})", false},
        {R"({"fx":"shader","enable":1,"fragmentShader":"","uniforms4f":[{"name":"c","x":1,"y":2,"z":3}]})", false},
        {R"({"fx":"colormatrix","enable":1,"custom":[1,2,3]})", false},
        {R"({"fx":"mask","enable":1,"type":"16:9","custom":[0.5,0.25]})", true},
        {R"({"fx":"lut","enable":1,"lutname":"s-log"})", true},
        {R"({"fx":"lut","enable":1,"lutname":"s-log3"})", false},
    };
    for (const Case& c : cases) {
        Parsed p = parseChain(R"({"fxorder":["n"],"n":)" + c.node + "}");
        // The node is cut to 80 characters so that a failure does not print the whole shader text.
        EXPECT_EQ(c.ok ? 0u : 1u, p.result) << c.node.substr(0, 80);
        // Success must be silent, and a failure must say something.
        EXPECT_EQ(c.ok, p.printed.empty()) << p.printed;
    }
    // An entry of fxorder has to be a string; a number fails the whole parse.
    EXPECT_EQ(1u, parseChain(R"({"fxorder":[3]})").result);

    Parsed p = parseChain(R"({"fxorder":["s"],"s":{"fx":"shader","enable":1,"fragmentShader":"f",
        "uniforms4f":[{"name":"c","x":1,"y":2,"z":3,"w":4},{"name":"c","x":5,"y":6,"z":7,"w":8}],
        "uniforms1i":[{"name":"n","value":3}]}})");
    ASSERT_EQ(0u, p.result) << p.printed;
    auto* shader = dynamic_cast<Chain::ShaderFx*>(p.chain->effects()[0].get());
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ((std::array<float, 4>{5, 6, 7, 8}), shader->uniforms4f.at("c"));  // the later one counts
    EXPECT_EQ(3, shader->uniforms1i.at("n"));
    // The row above shows that 255 characters are accepted; this shows that they are also stored
    // uncut.
    p = parseChain(R"({"fxorder":["l"],"l":{"fx":"lut3d","enable":1,"lutname":")" + std::string(255, 'y') + "\"}}");
    EXPECT_EQ(std::string(255, 'y'), dynamic_cast<Chain::Lut3DFx*>(p.chain->effects()[0].get())->lookName);
}

TEST(EffectReader, Camera) {
    // An empty fxorder is valid, and the camera is read all the same. The matrix needs twelve
    // numbers.
    Parsed p = parseChain(R"({"fxorder":[],"camera":{"lensKavex":"fisheye","srcLens":"viro4","fill":true,
        "sensorCrop":1.5,"sourceColorMatrix":[1,0,0,0,0,1,0,0,0,0,1.5,0]}})");
    ASSERT_EQ(0u, p.result) << p.printed;
    EXPECT_EQ(1, p.chain->camera.lensKavex);
    EXPECT_EQ(4, p.chain->camera.srcLens);
    EXPECT_TRUE(p.chain->camera.fill);
    EXPECT_EQ(1.5, p.chain->camera.sensorCrop);
    EXPECT_TRUE(p.chain->camera.sourceMatrixSet);

    p = parseChain(R"({"fxorder":[],"camera":{"lensKavex":"fisheye","sourceColorMatrix":[1,0,0,0,0,1,0,0,0,0,1]}})");
    EXPECT_EQ(1u, p.result);
    // With eleven numbers the matrix fails. The lens is then 4 and not the 1 that "fisheye" gives
    // above, so the bad matrix also costs the node its lens.
    EXPECT_EQ(4, p.chain->camera.lensKavex);
    EXPECT_FALSE(p.chain->camera.sourceMatrixSet);
    EXPECT_EQ("Error - parseCameraMetaData2 sourceColorMatrix attribute, wrong dimensions  effectType:kavex_metadata_2\n",
              p.printed);
}

TEST(CodecMetadataBlock, FlipAndLookItemsByteForByte) {
    // The flags 0x21 are the first number, 1, plus the third, 2, moved up four bits: 1 + 32 = 33.
    // They are stored low byte first.
    const std::vector<uint8_t> flip = kz::story::enumeratedMetadataBlock(kz::story::flipFlags({1, 0, 2}), false);
    EXPECT_EQ((std::vector<uint8_t>{'C', 'H', 'F', 'P', 4, 0, 0, 'H', 0x21, 0, 0, 0}), flip);
    const std::vector<uint8_t> look = kz::story::enumeratedMetadataBlock(std::nullopt, true);
    // An item is a four-character tag, a data length with its low byte first, a letter and then
    // the data. The name "ClariskLook" has 11 characters and a closing zero, hence the length 12.
    const std::vector<uint8_t> expected = {
        'P', 'R', 'C', 'S', 4,  0,   0,   'L', 0xFF, 0xFF, 0, 0,                                      //
        'L', 'O', 'O', 'K', 12, 0,   0,   'c', 'C',  'l',  'a', 'r', 'i', 's', 'k', 'L', 'o', 'o', 'k', 0,  //
        'L', 'C', 'R', 'C', 4,  0,   0,   'H', 0x88, 0x57, 0x6F, 0x3F};
    EXPECT_EQ(expected, look);
    // The look items take 12 + 20 + 12 = 44 bytes and the flip item 12 more. Flags of 0 still
    // write a flip item; only nullopt leaves it out.
    EXPECT_EQ(56u, kz::story::enumeratedMetadataBlock(0u, true).size());
}

// The user data bytes and the optical-flow switch of the clip a document's effects gave.
struct EffectOutcome {
    std::vector<uint8_t> bytes;
    // Starts true so that a clip that was never reached cannot pass for one with the switch off.
    bool engaged = true;
    bool hasChain = false;
};

// Reads a full document with one video clip. An empty string leaves the effects key out
// altogether.
EffectOutcome effectsOf(const std::string& effects) {
    Reading r = readDocument(videoTrackDocument(
        R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,"playback_duration_seconds":1)" +
        (effects.empty() ? std::string() : ",\"effects\":" + effects) + "}"));
    EffectOutcome o;
    EXPECT_NE(nullptr, r.board) << r.printed;
    if (!r.board) return o;
    // The track lock is held from fetching the entry until its last use, with the user data lock
    // nested inside it. The bytes are copied, so the outcome outlives the board.
    r.board->LockVisualTracks();
    auto* video = dynamic_cast<TRMediaPlayerPlayListEntryVisualVideo*>(r.board->GetPlayListEntryVisual(0, 0));
    if (video) {
        o.engaged = video->getEngageKronos();
        video->lockImporterUserData();
        if (auto* data = dynamic_cast<TRMediaPlayerImporterUserDataTRHD*>(video->peekImporterUserData())) {
            o.bytes.assign(data->getData(), data->getData() + data->getSize());
            o.hasChain = data->getChain() != nullptr;
        }
        video->unlockImporterUserData();
    }
    r.board->UnlockVisualTracks();
    return o;
}

TEST(EffectReader, EffectsReachTheClipsUserData) {
    REQUIRE_STORY_MEDIA();
    EffectOutcome o = effectsOf(R"([{"version":1,"type":"kavex_tessarin_metadata_enumerated",
        "flip":["horizontal","none","vertical"],"look":"ClariskLook"}])");
    ASSERT_EQ(56u, o.bytes.size());
    // horizontal, none and vertical stand for 1, 0 and 2, which gives the flags 0x21.
    EXPECT_EQ(kz::story::enumeratedMetadataBlock(0x21u, true), o.bytes);
    EXPECT_FALSE(o.engaged);

    o = effectsOf(R"([{"version":1,"type":"kavex_tessarin_metadata_raw","data":[256,1,-1]}])");
    // Raw numbers keep their low eight bits: 256 becomes 0x00 and -1 becomes 0xFF.
    EXPECT_EQ((std::vector<uint8_t>{0x00, 0x01, 0xFF}), o.bytes);

    o = effectsOf(R"([{"version":1,"type":"kavex_metadata_2","fxorder":["e"],"e":{"fx":"exposure","enable":1}}])");
    EXPECT_TRUE(o.hasChain);

    o = effectsOf(R"([{"version":1,"type":"kronos_optical_flow"}])");
    EXPECT_TRUE(o.engaged);
    EXPECT_FALSE(effectsOf("").engaged);
}

TEST(EffectReader, RunningOutOfMemoryEndsTheReadingWithItsMessage) {
    REQUIRE_STORY_MEDIA();
    // Builds 3001 sevens with 3000 commas between them. The odd count gives the data buffer a size
    // that other allocations are unlikely to share.
    std::string data(3001 * 2 - 1, ',');
    for (size_t i = 0; i < data.size(); i += 2) data[i] = '7';
    // 1237 ones, used for both keys and values, so that each array needs 1237 doubles.
    std::string keys(1237 * 2 - 1, ',');
    for (size_t i = 0; i < keys.size(); i += 2) keys[i] = '1';
    const struct Case {
        std::string effects;
        size_t failingSize;
        const char* printed;
    } cases[] = {
        {R"([{"version":1,"type":"kavex_tessarin_metadata_raw","data":[)" + data + "]}]", 3001,
         "Error allocating buffer of size:3001 for VideoTracks::Track::0 entryIndex:0 effectIndex:0 "
         "effectType:kavex_tessarin_metadata_raw\n"},
        {R"([{"version":1,"type":"kavex_tessarin_metadata_enumerated","flip":["vertical"]}])",
         kz::story::kEnumeratedBlockStartBytes,
         "Error creating memory TRMediaPlayerImporterUserDataTRHD object for VideoTracks::Track::0 entryIndex:0 "
         "effectIndex:0 effectType:kavex_tessarin_metadata_enumerated\n"},
        {R"([{"version":1,"type":"kavex_metadata_2","fxorder":["g"],"g":{"fx":"geometry","enable":1,
            "zoom":{"keys":[)" + keys + "],\"values\":[" + keys + "]}}}]",
         1237 * sizeof(double),
         "Error - parseMetaData2Effect:cannot allocate keyframes - zoom effectType:kavex_metadata_2\n"},
    };
    for (const Case& c : cases) {
        Json doc = parse(withMedia(videoTrackDocument(
            R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,"playback_duration_seconds":1,)"
            R"("effects":)" + c.effects + "}")));
        ASSERT_NE(nullptr, doc);
        testing::internal::CaptureStdout();
        // Set only after the JSON is parsed and the capture has begun, so that the failure strikes
        // inside CreatePlayList.
        g_failingAllocationSize = c.failingSize;
        std::unique_ptr<TRMediaPlayerPlayListStoryboard> board;
        try {
            const Format f;
            board = kz::story::CreatePlayList(cJSON_GetObjectItem(doc.get(), "playlist"), nullptr, "template_edl_user",
                                              f.width, f.height, f.rate, f.scale, f.sampleRate, 1.0, true);
        } catch (const std::bad_alloc&) {
            ADD_FAILURE() << "out of memory left the reader: " << c.printed;
        }
        // Cleared before the text is fetched and checked, since those steps allocate too. The
        // catch above makes sure this line is reached even if the exception escapes.
        g_failingAllocationSize = 0;
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(nullptr, board);
        // Searches for the message instead of comparing the whole text, because other lines may be
        // printed around it.
        EXPECT_NE(std::string::npos, printed.find(c.printed)) << printed;
    }
}

TEST(EffectReader, APreviewsMetadataChangeParsesThroughTheReader) {
    REQUIRE_STORY_MEDIA();
    Reading r = readDocument(videoTrackDocument(
        R"({"version":1,"type":"video","file_path":"$CLIP10","point_in_seconds":0,"playback_duration_seconds":1})"));
    ASSERT_NE(nullptr, r.board);
    testing::internal::CaptureStdout();
    // A good edit returns 0 and an unknown fx returns something else. The parser's own message
    // shows that the edit went through the same reader.
    EXPECT_EQ(0u, r.board->SetPlayListEntryVisualMetaData(
                      0, 0, R"({"effects":{"fxorder":["s"],"s":{"fx":"saturation","enable":1,"amount":0}}})"));
    EXPECT_NE(0u, r.board->SetPlayListEntryVisualMetaData(0, 0, R"({"effects":{"fxorder":["s"],"s":{"fx":"x","enable":1}}})"));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStdout().find("fx node 's' has invalid fx type attribute 'x'"));
}

}  // namespace
