#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sdk-core/platform/base64.h"

TEST(Base64, Rfc4648Vectors) {
    struct {
        const char* plain;
        const char* encoded;
    } vectors[] = {{"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                   {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    for (const auto& v : vectors) {
        EXPECT_EQ(base64Encode(v.plain), v.encoded);
        std::vector<uint8_t> out;
        ASSERT_TRUE(base64Decode(v.encoded, &out)) << v.encoded;
        EXPECT_EQ(std::string(out.begin(), out.end()), v.plain);
    }
}

TEST(Base64, AllByteValuesOnOneLine) {
    std::vector<unsigned char> bytes(100);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 37 + 250);
    std::string text = base64Encode(bytes.data(), bytes.size());
    EXPECT_EQ(text.size(), 136u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(text.substr(134), "==");
    std::vector<uint8_t> back;
    ASSERT_TRUE(base64Decode(text, &back));
    EXPECT_EQ(back, std::vector<uint8_t>(bytes.begin(), bytes.end()));
}

TEST(Base64, DecodeNeverWritesPastTheBuffer) {
    unsigned char buf[8];
    std::memset(buf, 0xEE, sizeof buf);
    EXPECT_FALSE(base64Decode("Zm9v", buf, 2));
    for (unsigned char b : buf) EXPECT_EQ(b, 0xEE);
    EXPECT_TRUE(base64Decode("Zm9v", buf, 3));
    EXPECT_EQ(std::memcmp(buf, "foo", 3), 0);
    EXPECT_EQ(buf[3], 0xEE);  // no terminator is added
}

TEST(Base64, RefusesMalformedTextWithoutWriting) {
    const char* bad[] = {
        "Zm9",      // length not a multiple of 4
        "Zm9vY",    // ditto
        "Zm9v\n",   // line break
        "Zm 9v",    // blank
        "Zm-v",     // URL-safe alphabet is not ours
        "Z===",     // three pads
        "====",     // only pads
        "Zg=a",     // pad before a data character
        "Zg==Zm9v", // pad in the middle
        "Zm9\xC3",  // non-ASCII byte
        "=",        // pads only, shorter than a group: the length rule would go below zero
        "==",
    };
    for (const char* text : bad) {
        unsigned char buf[16];
        std::memset(buf, 0xEE, sizeof buf);
        EXPECT_FALSE(base64Decode(text, buf, sizeof buf)) << text;
        EXPECT_EQ(buf[0], 0xEE) << text;
        std::vector<uint8_t> out{0xEE};
        EXPECT_FALSE(base64Decode(text, &out)) << text;
        EXPECT_EQ(out, std::vector<uint8_t>{0xEE}) << text;
    }
}
