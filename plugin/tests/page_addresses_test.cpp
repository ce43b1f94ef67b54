// The pages' addresses from the installed file: only https addresses with a host pass.
#include <gtest/gtest.h>

#include <rapidjson/document.h>

#include <cstdio>
#include <fstream>

#include "plugin/page_addresses.h"

TEST(PageAddressesTest, OnlyHttpsAddressesOfTheAskedPagePass) {
    const std::string path = testing::TempDir() + "/pages_test.json";
    std::ofstream(path) << R"J({"settings": {"support": "https://help.example.test/z", "feedback": "http://x.test/",
        "a": "javascript:alert(1)", "b": "https:///nohost", "c": "HTTPS://Up.example.test/", "d": 5,
        "e": "https://x.test/a b", "f": "https://@x.test"}, "login": {"terms": "https://t.test/"}})J";
    rapidjson::Document d;
    const std::string json = PageAddresses::pageJson(path, "settings");
    d.Parse(json.c_str());
    ASSERT_TRUE(d.IsObject()) << json;
    EXPECT_EQ(d.MemberCount(), 2u) << json;
    EXPECT_STREQ(d["support"].GetString(), "https://help.example.test/z");
    EXPECT_STREQ(d["c"].GetString(), "HTTPS://Up.example.test/");
    EXPECT_EQ(PageAddresses::pageJson(path, "devices"), "{}");
    EXPECT_EQ(PageAddresses::pageJson(path + ".missing", "settings"), "{}");
    std::ofstream(path) << "not json";
    EXPECT_EQ(PageAddresses::pageJson(path, "settings"), "{}");
    std::remove(path.c_str());
}
