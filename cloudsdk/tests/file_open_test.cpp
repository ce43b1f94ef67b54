// The SDK's file-open function: modes, appending, and its refusals.
#include <gtest/gtest.h>
#include <unistd.h>

#include "cloudsdk/kxsdk.h"
#include "cloudsdk/kxsdk_file.h"
#include "testsupport/testsupport.h"

namespace {

TEST(SdkFileOpen, AppendingWritesLandAtTheEndAndRefusalsHaveTheirCodes) {
    kztest::TempDir dir;
    const std::string path = dir.file("part.bin");
    for (const char* piece : {"abc", "def"}) {
        kxsdk_file* file = nullptr;
        ASSERT_EQ(0, kxsdk_open_file(path.c_str(), KXSDK_FILE_WRITE | KXSDK_FILE_APPEND, &file));
        // Even a write after a seek to the start goes to the end.
        ASSERT_EQ(0, ::lseek(file->fd, 0, SEEK_SET));
        ASSERT_EQ(3, ::write(file->fd, piece, 3));
        EXPECT_EQ(0, kxsdk_close_file(file));
    }
    EXPECT_EQ("abcdef", kztest::readFile(path));

    kxsdk_file* file = nullptr;
    ASSERT_EQ(0, kxsdk_open_file(path.c_str(), KXSDK_FILE_WRITE | KXSDK_FILE_CREATE, &file));
    EXPECT_EQ(0, kxsdk_close_file(file));
    EXPECT_EQ("", kztest::readFile(path)) << "create truncates";

    testing::internal::CaptureStdout();
    EXPECT_EQ(1, kxsdk_open_file(dir.file("missing/part.bin").c_str(), KXSDK_FILE_WRITE | KXSDK_FILE_APPEND, &file));
    // Write-only, created and appended, with the caller's flags and ENOENT.
    EXPECT_EQ("Open failed, access:00000001, share:00000000, disposition:00000440, flags:00000012 error:2\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, file);
    EXPECT_EQ(1, kxsdk_open_file(dir.file("absent.bin").c_str(), KXSDK_FILE_READ, &file));
    EXPECT_EQ(KXSDK_ERR_PARAM, kxsdk_open_file(nullptr, KXSDK_FILE_READ, &file));
    EXPECT_EQ(KXSDK_ERR_PARAM, kxsdk_open_file(path.c_str(), KXSDK_FILE_READ, nullptr));
    EXPECT_EQ(0, kxsdk_close_file(nullptr));
}

}  // namespace
