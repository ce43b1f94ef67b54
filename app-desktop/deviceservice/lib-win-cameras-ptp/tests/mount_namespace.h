#pragma once
// Runs one test of this executable again as root of its own mount namespace
// ("unshare -rm", no real root needed), with KZ_MOUNT_FOLDER naming a folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "testsupport/testsupport.h"

namespace camtest {

inline std::string selfPath() {
    char self[4096] = {};
    return readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : "";
}

// False (the reason printed) when this machine refuses mount namespaces.
inline bool runInMountNamespace(const std::string& test, const std::string& folder) {
    const kztest::CommandResult probe = kztest::runCommand({"unshare", "-rm", "true"});
    if (probe.exitCode != 0) {
        std::printf("mount namespaces refused here: %s\n", probe.output.c_str());
        return false;
    }
    const kztest::CommandResult r = kztest::runCommand(
        {"env", "KZ_MOUNT_FOLDER=" + folder, "unshare", "-rm", selfPath(), "--gtest_filter=" + test});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    return true;
}

}  // namespace camtest
