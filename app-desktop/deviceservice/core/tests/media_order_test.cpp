// The offload order of a camera's files. This file is also built on its own
// with _GLIBCXX_DEBUG (see CMakeLists.txt), where the library checks the
// sort's comparator and bounds.
#include <gtest/gtest.h>

#include <random>

#include "app-desktop/deviceservice/core/media_kind.h"
#include "app-desktop/deviceservice/core/media_order.h"

using namespace KavexDeviceService;

namespace {

struct NamedFiles {
    std::vector<std::unique_ptr<KavexDevice::KXCameraFileWin>> items;
    KXCameraFileList records;
    explicit NamedFiles(const std::vector<std::string>& names) {
        for (const auto& n : names) {
            items.push_back(std::make_unique<KavexDevice::KXCameraFileWin>());
            items.back()->SetName(n);
            records.push_back(std::make_unique<KXCameraFileDTO>(items.back().get()));
        }
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& r : records) out.push_back(r->item ? r->item->GetName() : "(none)");
        return out;
    }
};

TEST(MediaOrder, SortsTheCameraNamingCases) {
    const struct {
        std::vector<std::string> input;
        std::vector<std::string> expected;
    } cases[] = {
        {{"KAVX0001.JPG", "KAVX0001.MP4", "KX010001.MP4", "KAVX0002.MP4", "KY010003.MP4"},
         {"KAVX0001.JPG", "KY010003.MP4", "KAVX0001.MP4", "KX010001.MP4", "KAVX0002.MP4"}},
        {{"KX010003.MP4", "KAVX0002.MP4"}, {"KAVX0002.MP4", "KX010003.MP4"}},
        {{"KX010002.MP4", "KAVX0002.MP4"}, {"KAVX0002.MP4", "KX010002.MP4"}},
        {{"KX020005.MP4", "KX010005.MP4"}, {"KX010005.MP4", "KX020005.MP4"}},
        {{"KAVX0013.MP4", "KX020012.MP4", "KAVX0012.MP4", "KX010012.MP4"},
         {"KAVX0012.MP4", "KX010012.MP4", "KX020012.MP4", "KAVX0013.MP4"}},
        {{"K0020001.MP4", "K0010002.MP4", "K0010001.MP4"}, {"K0010001.MP4", "K0010002.MP4", "K0020001.MP4"}},
        {{"KAVX0002.LRV", "KAVX0001.LRV"}, {"KAVX0001.LRV", "KAVX0002.LRV"}},
        {{"KH010009.MP4", "KAVX0001.MP4", "kavx0001.jpg", "KL010001.MP4"},
         {"kavx0001.jpg", "KH010009.MP4", "KL010001.MP4", "KAVX0001.MP4"}},
        // Classified on the upper-cased name: lower-case chapters follow their first chapter.
        {{"kx010001.MP4", "KX020001.MP4", "kavx0001.MP4"}, {"kavx0001.MP4", "kx010001.MP4", "KX020001.MP4"}},
    };
    for (const auto& c : cases) {
        NamedFiles files(c.input);
        SortMediaFiles(files.records);
        EXPECT_EQ(files.names(), c.expected);
    }
}

TEST(MediaOrder, TheRelationAnswersThePairCases) {
    const struct {
        const char* a;
        const char* b;
        bool aFirst;
        bool bFirst;
    } pairs[] = {
        {"KAVX0002.MP4", "KX010003.MP4", true, false},
        {"KAVX0002.MP4", "KX010002.MP4", true, false},
        {"KX010005.MP4", "KX020005.MP4", true, false},
        {"KAVX0001.LRV", "KAVX0002.LRV", true, false},
        {"KAVX0001.LRV", "KAVX0001.THM", false, false},  // two other extensions: unordered
        {"KAVX0009.JPG", "KAVX0001.MP4", true, false},
        {"KY010001.MP4", "KAVX0001.MP4", true, false},
        {"Kavx0001.mp4", "KAVX0001.MP4", false, false},  // same tail: neither first
    };
    for (const auto& p : pairs) {
        NamedFiles files({p.a, p.b});
        EXPECT_EQ(CompareMediaFiles(files.records[0].get(), files.records[1].get()), p.aFirst) << p.a << " " << p.b;
        EXPECT_EQ(CompareMediaFiles(files.records[1].get(), files.records[0].get()), p.bFirst) << p.b << " " << p.a;
    }
    KXCameraFileDTO empty;
    EXPECT_FALSE(CompareMediaFiles(&empty, &empty));
    NamedFiles one({"KAVX0001.MP4"});
    EXPECT_TRUE(CompareMediaFiles(one.records[0].get(), &empty));
    EXPECT_FALSE(CompareMediaFiles(&empty, one.records[0].get()));
}

std::string randomCameraName(std::mt19937& rng) {
    static const char* const kPrefixes[] = {"KAVX", "KX01", "KX02", "K001", "K002", "KY01", "KH02", "KL03",
                                            "kavx", "kx01", "GOOD", "K0",   "",     "KX",   "KAV"};
    static const char* const kExtensions[] = {".MP4", ".mp4", ".JPG", ".jpg", ".LRV", ".THM", ".SES", ".KXR", ""};
    std::uniform_int_distribution<int> digit(0, 9);
    std::string name = kPrefixes[rng() % (sizeof kPrefixes / sizeof *kPrefixes)];
    const int digits = static_cast<int>(rng() % 6);
    for (int i = 0; i < digits; ++i) name += static_cast<char>('0' + digit(rng));
    return name + kExtensions[rng() % (sizeof kExtensions / sizeof *kExtensions)];
}

TEST(MediaOrder, RandomListsSortToOneOrderThatKeepsEveryRecord) {
    std::mt19937 rng(2024);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::string> names;
        const int n = static_cast<int>(rng() % 60);
        for (int i = 0; i < n; ++i) names.push_back(randomCameraName(rng));
        NamedFiles once(names);
        once.records.push_back(std::make_unique<KXCameraFileDTO>());  // a record without an item goes last
        SortMediaFiles(once.records);
        std::vector<std::string> first = once.names();
        ASSERT_EQ(first.back(), "(none)");
        SortMediaFiles(once.records);
        EXPECT_EQ(once.names(), first);

        std::shuffle(names.begin(), names.end(), rng);
        NamedFiles shuffled(names);
        shuffled.records.push_back(std::make_unique<KXCameraFileDTO>());
        SortMediaFiles(shuffled.records);
        std::vector<std::string> a = first, b = shuffled.names();
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        EXPECT_EQ(a, b);  // the same records, none lost or doubled
        // No file goes before the one in front of it.
        for (size_t i = 0; i + 1 < once.records.size(); ++i) {
            const KXCameraFileDTO* x = once.records[i].get();
            const KXCameraFileDTO* y = once.records[i + 1].get();
            EXPECT_FALSE(CompareMediaFiles(y, x)) << (x->item ? x->item->GetName() : "(none)") << " before "
                                                  << (y->item ? y->item->GetName() : "(none)");
        }
    }
}

TEST(MediaKind, ClassifiesCameraNames) {
    const struct {
        const char* name;
        int32_t kind;
    } cases[] = {
        {"KH010042.MP4", MediaKind::Video},        {"KH020042.MP4", MediaKind::Chapter},
        {"KX010042.MP4", MediaKind::Chapter},      {"KHAB0042.MP4", MediaKind::GroupedVideo},
        {"K0010042.MP4", MediaKind::GroupedVideo}, {"clip.mp4", MediaKind::Video},
        {"KAVX0001.LRV", MediaKind::LowResVideo},  {"K0010001.JPG", MediaKind::MultiShot},
        {"kavx0001.jpg", MediaKind::Photo},        {"IMG_0001.JPG", MediaKind::NotMedia},
        {"KAVX0001.THM", MediaKind::Thumbnail},    {"KAVX0001.SES", MediaKind::SesFile},
        {"KAVX0001.KXR", MediaKind::RawPhoto},     {"KAVX0001.WAV", MediaKind::Audio},
        {"readme.txt", MediaKind::NotMedia},       {"DCIM/100KAVX/KAVX0001.MP4", MediaKind::Video},
        {"noextension", MediaKind::NotMedia},
    };
    for (const auto& c : cases) EXPECT_EQ(GetMediaKind(makeFileURI(c.name)), c.kind) << c.name;
    EXPECT_TRUE(IsNumeric(""));
    EXPECT_TRUE(IsNumeric(" -12"));
    EXPECT_FALSE(IsNumeric("12a"));
}

}  // namespace
