#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

// Service programs link the proxies, so neither may bring in Qt. This test
// program links the proxies itself, which makes it the first witness.
namespace {

// The NEEDED entries of an ELF file, as "readelf -d" names them.
bool neededLibraries(const std::string& path, std::vector<std::string>* out, std::string* error) {
    // LC_ALL=C keeps readelf's words as parsed here.
    kztest::CommandResult r = kztest::runCommand({"env", "LC_ALL=C", "readelf", "-d", path});
    if (r.exitCode != 0) {
        *error = r.output;
        return false;
    }
    size_t pos = 0;
    while ((pos = r.output.find("(NEEDED)", pos)) != std::string::npos) {
        const size_t open = r.output.find('[', pos), close = r.output.find(']', open);
        const size_t eol = r.output.find('\n', pos);
        if (open == std::string::npos || close == std::string::npos || open > eol)
            break;
        out->push_back(r.output.substr(open + 1, close - open - 1));
        pos = close;
    }
    return true;
}

}  // namespace

TEST(QtFree, TheProxiesAndTheMediaServiceNeedNoQtLibrary) {
    ASSERT_TRUE(kztest::haveProgram("readelf")) << "readelf is missing: install binutils";
    struct Row {
        const char* what;
        std::string path;
        bool qt;
    } rows[] = {
        {"the proxies' test program", "/proc/self/exe", false},
        {"KavexMediaService", MEDIA_SERVICE_PROGRAM, false},
        // A Qt library itself shows that Qt names are recognised.
        {"Qt widgets", QT_WIDGETS_LIBRARY, true},
    };
    for (const Row& row : rows) {
        std::vector<std::string> needed;
        std::string error;
        ASSERT_TRUE(neededLibraries(row.path, &needed, &error)) << row.what << " (" << row.path << "): " << error;
        ASSERT_FALSE(needed.empty()) << row.what << ": no NEEDED entries read";
        std::string qt;
        for (const std::string& lib : needed)
            if (lib.rfind("libQt5", 0) == 0)
                qt += " " + lib;
        EXPECT_EQ(row.qt, !qt.empty()) << row.what << " needs:" << qt;
    }
}
