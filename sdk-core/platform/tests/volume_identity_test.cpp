/*
 * Checks the path helpers on plain strings, then the search for the mounted volume that holds a
 * path. The search runs on a hand-written mount table and a made-up UUID lookup, so no real mounts
 * are needed; only the folders and the link are real. The test ends by deleting the table, after
 * which both queries must fail.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "sdk-core/platform/volume_identity.h"
#include "testsupport/testsupport.h"

namespace {

// A root matches whole path components, so /media/cards is not under /media/card although the text
// begins the same. "/" holds any absolute path, and an empty root holds nothing.
TEST(VolumeIdentityPaths, WholeComponentsAndRebasing) {
    struct Case {
        const char* path;
        const char* root;
        bool under;
    } cases[] = {
        {"/media/card/DCIM", "/media/card", true}, {"/media/card", "/media/card", true},
        {"/media/cards", "/media/card", false},    {"/media/card/x", "/", true},
        {"/media", "/media/card", false},          {"/a", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(pathLiesUnder(c.path, c.root), c.under) << c.path << " under " << c.root;

    EXPECT_EQ(rebasePath("/media/a/DCIM/100", "/media/a", "/run/b"), "/run/b/DCIM/100");
    EXPECT_EQ(rebasePath("/media/a", "/media/a", "/run/b"), "/run/b");
    // A new root of "/" must not give "//x", and in the next line an old root of "/" must not lose
    // the slash after /mnt.
    EXPECT_EQ(rebasePath("/media/a/x", "/media/a", "/"), "/x");
    EXPECT_EQ(rebasePath("/x/y", "/", "/mnt"), "/mnt/x/y");
}

// A table over real folders: the deepest mount wins, a later mount on one root
// hides the earlier, links are followed, and UUIDs come from the lookup.
TEST(VolumeIdentity, FindsTheMountHoldingAPath) {
    kztest::TempDir dir;
    char resolved[PATH_MAX];
    // The temporary folder may itself be reached through a link. Volume lookups follow links, so
    // the table and the expected roots have to use the resolved path.
    ASSERT_NE(realpath(dir.path().c_str(), resolved), nullptr);
    const std::string base = resolved;
    ASSERT_EQ(mkdir((base + "/card").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((base + "/card/inner").c_str(), 0755), 0);
    ASSERT_EQ(symlink((base + "/card").c_str(), (base + "/link").c_str()), 0);
    const std::string table = base + "/mountinfo";
    // In each row the third field is the device as major:minor and the fifth is the mount point.
    // Rows 41 and 42 share one mount point on purpose.
    ASSERT_TRUE(kztest::writeFile(table, "1 0 254:0 / / rw - ext4 /dev/vda rw\n"
                                         "40 1 8:17 / " + base + "/card rw - vfat /dev/sdb1 rw\n"
                                         "41 1 8:33 / " + base + "/card/inner rw - vfat /dev/sdc1 rw\n"
                                         "42 1 8:49 / " + base + "/card/inner rw - exfat /dev/sdd1 rw\n"
                                         "43 1 0:60 / " + base + "/ram rw - tmpfs tmpfs rw\n"));
    MountEventOptions options;
    options.table = newMountInfoSource(table);
    // Builds the UUID from the device numbers, so a result names the row it came from: 8:49 gives
    // "U8-49".
    options.uuid = [](unsigned maj, unsigned min) { return "U" + std::to_string(maj) + "-" + std::to_string(min); };
    VolumeIdentity ids(std::move(options));

    struct Case {
        std::string path, root, uuid;
    } cases[] = {
        {base + "/card/DCIM/not-yet", base + "/card", "U8-17"},
        {base + "/link/x", base + "/card", "U8-17"},
        {base + "/card/inner/y", base + "/card/inner", "U8-49"},
        {base + "/ram/z", base + "/ram", ""},
        {base + "/elsewhere", "/", "U254-0"},
    };
    // card/inner/y must give U8-49 from the later row, not U8-17 or U8-33. DCIM/not-yet does not
    // exist, yet it is still placed on the card.
    for (const Case& c : cases) {
        MountedVolume v;
        ASSERT_TRUE(ids.volumeOf(c.path, &v)) << c.path;
        EXPECT_EQ(v.root + " " + v.uuid, c.root + " " + c.uuid) << c.path;
    }
    MountedVolume v;
    EXPECT_FALSE(ids.volumeOf("relative/path", &v));
    std::vector<MountedVolume> all;
    ASSERT_TRUE(ids.mountedVolumes(&all));
    // All five rows are listed, including the one hidden by the later mount on card/inner.
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[4].uuid, "") << "no UUID is looked up for a virtual file system";

    // The object was built while the table existed and has already answered from it. Failing now
    // shows that a query needs the table at the time of the call.
    unlink(table.c_str());
    EXPECT_FALSE(ids.volumeOf(base + "/card", &v));
    EXPECT_FALSE(ids.mountedVolumes(&all));
}

}  // namespace
