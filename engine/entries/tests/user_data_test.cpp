#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/entries/importer_user_data.h"
#include "engine/entries/metadata2.h"
#include "engine/entries/time_mapper.h"
#include "entries_test_util.h"

namespace {

using TRHD = TRMediaPlayerImporterUserDataTRHD;

// A data object of another kind than the codec's.
class OtherKindData : public TRMediaPlayerImporterUserData {
public:
    uint32_t getKindCode() const override { return 0x41424344; }
};

std::vector<uint8_t> bytesOf(const TRMediaPlayerData& data) {
    return std::vector<uint8_t>(data.getData(), data.getData() + data.getSize());
}

TEST(EngineData, BlockRules) {
    TRHD data;
    std::vector<uint8_t> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i);
    ASSERT_EQ(kTROk, data.setData(bytes.data(), 100));
    const uint8_t* block = data.getData();
    ASSERT_EQ(kTROk, data.reserve(40));
    EXPECT_EQ(40u, data.getSize());
    EXPECT_EQ(100u, data.getCapacity());
    EXPECT_EQ(block, data.getData());
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 40), bytesOf(data));

    // Writing the reserved 40 bytes writes exactly those.
    TRMediaPlayerSerializedObject node;
    ASSERT_EQ(kTROk, data.serialize(&node));
    TRHD back;
    ASSERT_EQ(kTROk, back.deserialize(&node));
    EXPECT_EQ(bytesOf(data), bytesOf(back));

    ASSERT_EQ(kTROk, data.reserve(200));
    EXPECT_EQ(200u, data.getCapacity());
    EXPECT_EQ(kTROk, data.setData(nullptr, 5));
    EXPECT_EQ(0u, data.getSize());
    data.setData(bytes.data(), 10);
    EXPECT_EQ(kTROk, data.setData(bytes.data(), 0));
    EXPECT_EQ(nullptr, data.getData());
    // Its own block as the source of a replacement.
    data.setData(bytes.data(), 10);
    ASSERT_EQ(kTROk, data.replaceData(data.getData(), data.getSize()));
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 10), bytesOf(data));
}

TEST(EngineData, EmptyObjectCannotBeWritten) {
    TRHD empty;
    TRMediaPlayerSerializedObject node;
    node.setDouble(3);
    EXPECT_EQ(kTRBadArgument, empty.TRMediaPlayerData::serialize(&node));
    EXPECT_EQ(kTRValueNone, node.getValueType());
}

TEST(EngineData, ReadingVersionsAndTags) {
    auto dataNode = [](uint32_t version, const std::string& tag, size_t size) {
        auto node = std::make_unique<TRMediaPlayerSerializedObject>();
        TRSerializedProperties children{{"Data", TRMediaPlayerSerializedObject::create()}};
        std::vector<uint8_t> bytes(size, 7);
        children["Data"]->setData(bytes.data(), size);
        node->setProperties(&children);
        node->setClassName(tag);
        node->setVersion(version);
        return node;
    };
    TRHD data;
    auto v1 = dataNode(1, "TRMediaPlayerData", 12);
    EXPECT_EQ(kTROk, data.TRMediaPlayerData::deserialize(v1.get()));
    EXPECT_TRUE(data.isLoaded());
    EXPECT_EQ(12u, data.getSize());
    auto otherTag = dataNode(1, "TRMediaPlayerImporterUserData", 12);
    EXPECT_EQ(kTRBadArgument, data.TRMediaPlayerData::deserialize(otherTag.get()));
    auto v2 = dataNode(2, "TRMediaPlayerData", 12);
    EXPECT_EQ(kTROk, data.TRMediaPlayerData::deserialize(v2.get()));
    EXPECT_FALSE(data.isLoaded());
}

TEST(EngineData, Equality) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    OtherKindData other;
    other.setData(bytes, 4);
    auto a = TRHD::createFromData(bytes, 4);
    auto b = TRHD::createFromData(bytes, 4);
    // As data objects, codes decide before the bytes.
    EXPECT_FALSE(a->TRMediaPlayerData::isEqual(&other));
    EXPECT_TRUE(a->TRMediaPlayerData::isEqual(b.get()));
    // Codec user data is equal only to itself.
    EXPECT_FALSE(a->isEqual(static_cast<const TRMediaPlayerImporterUserData*>(b.get())));
    EXPECT_TRUE(a->isEqual(static_cast<const TRMediaPlayerImporterUserData*>(a.get())));
    OtherKindData same;
    same.setData(bytes, 4);
    EXPECT_TRUE(other.isEqual(static_cast<const TRMediaPlayerImporterUserData*>(&same)));
}

TEST(CodecUserData, FactoriesAndNestedNodes) {
    EXPECT_EQ(nullptr, TRHD::create(0x61766331));  // 'avc1'
    auto ud = TRHD::create(TRHD::kKindCode);
    ASSERT_NE(nullptr, ud);
    const uint8_t bytes[6] = {9, 8, 7, 6, 5, 4};
    ud->setData(bytes, 6);
    TRMediaPlayerSerializedObject node;
    ASSERT_EQ(kTROk, ud->serialize(&node));
    const char* const chain[] = {"TRMediaPlayerImporterUserDataTRHD", "TRMediaPlayerImporterUserData",
                                 "TRMediaPlayerData"};
    const TRMediaPlayerSerializedObject* n = &node;
    for (const char* tag : chain) {
        EXPECT_EQ(tag, n->getClassName());
        EXPECT_EQ(1u, n->getVersion());
        TRSerializedProperties children;
        ASSERT_EQ(kTROk, n->getProperties(&children));
        ASSERT_EQ(1u, children.size());
        n = children.begin()->second;
        EXPECT_EQ(std::string(tag) == "TRMediaPlayerData" ? "Data" : "BaseClass", children.begin()->first);
    }
    auto back = TRHD::createFromSerialized(&node);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(bytesOf(*ud), bytesOf(*back));
    node.setClassName("TRMediaPlayerImporterUserData");
    EXPECT_EQ(nullptr, TRHD::createFromSerialized(&node));
    EXPECT_EQ(nullptr, TRHD::createFromSerialized(nullptr));
}

TEST(CodecUserData, BaseOfAnotherClassLeavesTheBytes) {
    const uint8_t bytes[3] = {1, 2, 3};
    auto ud = TRHD::createFromData(bytes, 3);
    TRMediaPlayerSerializedObject node;
    ud->serialize(&node);
    TRSerializedProperties children;
    node.getProperties(&children);
    children["BaseClass"]->setClassName("TRMediaPlayerPlayListEntry");
    auto target = TRHD::createFromData("xy", 2);
    EXPECT_EQ(kTROk, target->deserialize(&node));
    EXPECT_EQ((std::vector<uint8_t>{'x', 'y'}), bytesOf(*target));
}

TEST(CodecUserData, CloneCopiesTheChainDeeply) {
    auto source = TRHD::createFromData("abcd", 4);
    auto chain = std::make_unique<TRMetaData2>();
    TRMetaData2::ExposureFx* exposure = chain->addExposureFx();
    exposure->amount.keyTimes = {0, 10};
    exposure->amount.keyValues = {1, 2};
    chain->addShaderFx()->program = 7;
    source->setChain(std::move(chain));
    auto copy = TRHD::clone(source.get());
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(bytesOf(*source), bytesOf(*copy));
    source.reset();  // the copy must not refer to anything of the source (ASan)
    ASSERT_NE(nullptr, copy->getChain());
    const auto& effects = copy->getChain()->effects();
    ASSERT_EQ(2u, effects.size());
    auto* copied = dynamic_cast<TRMetaData2::ExposureFx*>(effects[0].get());
    ASSERT_NE(nullptr, copied);
    EXPECT_EQ((std::vector<double>{1, 2}), copied->amount.keyValues);
    EXPECT_EQ(0, dynamic_cast<TRMetaData2::ShaderFx*>(effects[1].get())->program);

    EXPECT_EQ(nullptr, TRHD::clone(nullptr));
    OtherKindData other;
    EXPECT_EQ(nullptr, TRHD::clone(&other));
    // A read object has no chain: chains are not stored.
    TRMediaPlayerSerializedObject node;
    ASSERT_EQ(kTROk, copy->serialize(&node));
    ASSERT_EQ(kTROk, copy->deserialize(&node));
    EXPECT_EQ(nullptr, copy->getChain());
}

// Taking another object's bytes keeps a block that is large enough.
TEST(CodecUserData, AssignFromKeepsALargeEnoughBlock) {
    auto target = TRHD::createFromData("0123456789abcdef", 16);
    auto source = TRHD::createFromData("wxyz", 4);
    const uint8_t* block = target->getData();
    ASSERT_EQ(kTROk, target->assignFrom(source.get()));
    EXPECT_EQ(bytesOf(*source), bytesOf(*target));
    EXPECT_EQ(16u, target->getCapacity());
    EXPECT_EQ(block, target->getData());
    TRHD empty;
    ASSERT_EQ(kTROk, target->assignFrom(&empty));
    EXPECT_EQ(0u, target->getSize());
    EXPECT_EQ(nullptr, target->getData());
}

// Codec metadata items: tag, 24-bit little-endian size, type, padded data.
void appendItem(std::vector<uint8_t>* block, const char tag[4], const std::vector<uint8_t>& data) {
    block->insert(block->end(), tag, tag + 4);
    block->push_back(uint8_t(data.size()));
    block->push_back(uint8_t(data.size() >> 8));
    block->push_back(uint8_t(data.size() >> 16));
    block->push_back('L');
    block->insert(block->end(), data.begin(), data.end());
    while (block->size() % 4) block->push_back(0);
}

TEST(CodecUserData, DiffersInMoreThanOneItem) {
    auto make = [](uint8_t gain, uint8_t white, std::vector<uint8_t> name) {
        std::vector<uint8_t> block;
        appendItem(&block, "GAIN", {gain, 0, 0, 0});
        appendItem(&block, "WBAL", {white, 1, 2, 3, 4, 5});
        appendItem(&block, "NAME", name);
        appendItem(&block, "LAST", {1, 2, 3, 4});
        return TRHD::createFromData(block.data(), block.size());
    };
    auto base = make(1, 2, {'a', 'b', 'c'});
    auto oneChanged = make(9, 2, {'a', 'b', 'c'});
    auto twoChanged = make(9, 3, {'a', 'b', 'c'});
    auto resized = make(1, 3, {'a', 'b', 'c', 'd', 'e'});
    EXPECT_FALSE(base->differsInMoreThanOneItem(base.get()));
    EXPECT_FALSE(base->differsInMoreThanOneItem(oneChanged.get()));
    EXPECT_TRUE(base->differsInMoreThanOneItem(twoChanged.get()));
    EXPECT_TRUE(base->differsInMoreThanOneItem(resized.get()));
    TRHD empty;
    EXPECT_FALSE(base->differsInMoreThanOneItem(&empty));
    // A size that runs past the block ends the walk instead of reading on.
    std::vector<uint8_t> broken;
    appendItem(&broken, "GAIN", {7, 0, 0, 0});
    appendItem(&broken, "WBAL", {7, 7, 7, 7});
    broken[12 + 4] = 0xff;  // the low size byte of the second item
    auto truncated = TRHD::createFromData(broken.data(), broken.size());
    EXPECT_FALSE(base->differsInMoreThanOneItem(truncated.get()));
}

TEST(EffectChain, AnimatedValueEvaluation) {
    TRMetaData2::AnimatedValue v(0.75);
    TRMediaPlayerPlayListRenderInfoTimeMapper identity;  // unusable: frames map to themselves
    EXPECT_EQ(0.75, v.evaluate(5, identity));
    v.keyTimes = {10, 20, 40};
    v.keyValues = {0, 1, 3};
    const struct {
        uint32_t frame;
        double expected;
    } linear[] = {{0, 0}, {10, 0}, {15, 0.5}, {20, 1}, {30, 2}, {40, 3}, {100, 3}};
    for (const auto& c : linear) EXPECT_DOUBLE_EQ(c.expected, v.evaluate(c.frame, identity)) << c.frame;
    const struct {
        int32_t interpolator;
        double expected;  // at frame 15, halfway from 0 to 1
    } shapes[] = {{0, 0}, {2, 0.125}, {3, 0.875}, {4, 0.5}, {5, 0.75}, {-1, 0.75}};
    for (const auto& s : shapes) {
        v.interpolator = s.interpolator;
        EXPECT_DOUBLE_EQ(s.expected, v.evaluate(15, identity)) << "interpolator " << s.interpolator;
    }
    v.interpolator = 4;
    EXPECT_DOUBLE_EQ(1, v.evaluate(20, identity));
    TRMetaData2::AnimatedValue single(5);
    single.keyTimes = {0};
    single.keyValues = {2};
    for (uint32_t f : {0u, 3u, 1000u}) EXPECT_EQ(2, single.evaluate(f, identity));
}

TEST(EffectChain, KeyTimesComeFromTheMapper) {
    // Seconds of play-list time: frame 60 at 30 frames a second is second 2.
    TRMediaPlayerNormalizedBidirectionalSpeedRamp ramp;
    auto mapper = TRMediaPlayerPlayListRenderInfoTimeMapper::create(1, 30, 0, 300, 0, 1, 30, 300, 0, 1, ramp);
    ASSERT_NE(nullptr, mapper);
    TRMetaData2::GeometryFx geometry;
    geometry.zoom.keyTimes = {0, 4};
    geometry.zoom.keyValues = {1, 3};
    geometry.zoom.keyTimeUnits = 0;
    geometry.zoom.basis = 1;
    const TRMetaData2::GeometryFx::Values values = geometry.evaluate(60, *mapper);
    EXPECT_DOUBLE_EQ(2, values.zoom);
    EXPECT_DOUBLE_EQ(0.5, values.center);
}

TEST(EffectChain, SharedEffectsOutliveTheirFirstChain) {
    auto first = std::make_unique<TRMetaData2>();
    first->addLutFx()->curve = 11;
    first->addSaturationFx()->amount.value = 0.5;
    TRMetaData2 shared, deep;
    shared.shareFrom(*first);
    deep.copyFrom(*first);
    EXPECT_EQ(first->effects()[0].get(), shared.effects()[0].get());
    EXPECT_NE(first->effects()[0].get(), deep.effects()[0].get());
    first.reset();
    ASSERT_NE(nullptr, shared.lutFxAt(0));
    EXPECT_EQ(11, shared.lutFxAt(0)->curve);
    EXPECT_EQ(nullptr, shared.lutFxAt(1));
    EXPECT_EQ(nullptr, shared.lutFxAt(2));
    EXPECT_EQ(nullptr, shared.lutFxAt(-1));
}

TEST(EffectChain, SourceMatrixFlag) {
    TRMetaData2 chain;
    chain.sourceMatrix[0] += 1e-8;
    chain.camera.updateMatrixFlag(chain.sourceMatrix);
    EXPECT_FALSE(chain.camera.sourceMatrixSet);
    chain.sourceMatrix[3] = 1e-3;
    chain.camera.updateMatrixFlag(chain.sourceMatrix);
    EXPECT_TRUE(chain.camera.sourceMatrixSet);
}

}  // namespace
