/*
 * Checks that curve tables and looks are made once and shared by pointer, and that look files with
 * a bad header or a name leading out of the folder give null. The LookCpuHolder tests build a
 * holder directly in this process and point its look folder at a temporary directory, then watch
 * the tablesMade and filesOpened counters to tell a cached answer from a fresh one. The GPU check
 * runs as a child role instead, because it needs its own run mode and the per-process instance;
 * its exit code tells which step failed.
 */
#include <gtest/gtest.h>

#include <EGL/egl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "engine/gil/gil.h"
#include "engine/import/colour_tables.h"
#include "engine/import/gl_context.h"
#include "look_fixtures.h"
#include "testsupport/testsupport.h"

namespace {

// Gives the role's own exit code, where 0 is success. -1 means the child could not be started and
// 100 that it did not exit normally, for example on a signal; both lie outside the codes the role
// returns itself.
int runColourRole(const char* role, const char* mode) {
    const int pid = kztest::spawnChildRole(role, {std::string("KAVEX_GIL_RUNMODE=") + mode});
    if (pid < 0) return -1;
    const int status = kztest::waitChild(pid, 120000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// Members are destroyed in reverse order, so the holder goes before the temporary folder it reads
// from. Keep dir declared first.
class LookCpuHolder : public ::testing::Test {
protected:
    void SetUp() override {
        gil_set_runmode(1);
        holder.reset(new TRMediaPlayerGLContext(nullptr));
        // The folder carries its closing slash, the same form the holder gives it by itself.
        holder->lutFolder = dir.path() + "/";
    }
    kztest::TempDir dir;
    std::unique_ptr<TRMediaPlayerGLContext> holder;
};

}  // namespace

TEST_F(LookCpuHolder, CurveTablesAreMadeOncePerCodeAndDirection) {
    gil_curve_table* cineon = holder->getCurveTable(2, nullptr);
    ASSERT_NE(cineon, nullptr);
    // The second request must return the same pointer and leave the count at 1, so callers share
    // the table and must not destroy it.
    EXPECT_EQ(holder->getCurveTable(2, nullptr), cineon);
    EXPECT_EQ(holder->curveTables().tablesMade(), 1u);
    // The table is the filter library's curve of the code's type.
    gil_curve_table* expected = gil_curve_table_create(8, 0.0);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(std::memcmp(cineon->table, expected->table, 256), 0);
    gil_curve_table_destroy(expected);

    gil_curve_table* inverse = holder->getInverseCurveTable(2, nullptr);
    ASSERT_NE(inverse, nullptr);
    EXPECT_NE(inverse, cineon);
    EXPECT_EQ(curveTableType(2, true), 7);
    // Nine codes asked for in both directions must leave the count at 2, which stands for code 2
    // forward and code 2 inverse.
    for (int32_t code : {4, 5, 6, 7, 8, 9, 11, 14, -1}) {
        EXPECT_EQ(holder->getCurveTable(code, nullptr), nullptr) << code;
        EXPECT_EQ(holder->getInverseCurveTable(code, nullptr), nullptr) << code;
    }
    EXPECT_EQ(holder->curveTables().tablesMade(), 2u) << "codes without a table cache nothing";
}

KZTEST_CHILD_ROLE(CurveTableGpuUpload) {
    TRMediaPlayerGLContext* holder = TRMediaPlayerGLContext::getInstance();
    if (!holder->isGPU()) return 1;
    gil_intrinsics desc;
    gil_intrinsics_default(&desc, 16, 16);
    gil_pipeline* caller = gil_pipeline_initialize(GIL_RUNMODE_GPU, &desc, &desc, holder->context);
    if (!caller || gil_pipeline_context_set(caller) != 0) return 2;
    // Remembered before the table request, because the upload may switch contexts and the caller's
    // has to be current again afterwards.
    const EGLContext callerContext = eglGetCurrentContext();
    gil_curve_table* table = holder->getCurveTable(2, caller);
    int result = 0;
    if (!table || table->texture == 0)
        result = 3;
    else if (eglGetCurrentContext() != callerContext)
        result = 4;  // the caller's pipeline context is current again
    else if (holder->getCurveTable(2, caller) != table || holder->curveTables().tablesMade() != 1)
        result = 5;
    // The caller's context is released first, so that a context found current after the next
    // request can only have been left by that request. Code 13 inverse has not been asked for yet,
    // so a new table has to be made there.
    gil_pipeline_context_clear(caller);
    // Without a caller nothing is left current.
    if (result == 0 && (!holder->getInverseCurveTable(13, nullptr) || eglGetCurrentContext() != EGL_NO_CONTEXT))
        result = 6;
    gil_pipeline_destroy(caller);
    return result;
}

TEST(ColourTablesGpu, CurveTableUploadedOnceAndCallerContextRestored) {
    EXPECT_EQ(runColourRole("CurveTableGpuUpload", "gpu"), 0);
}

TEST(LookFiles, ByteOrderAndCubeSizeBounds) {
    kztest::TempDir dir;
    const std::string folder = dir.path() + "/";
    struct Case {
        const char* name;
        LookFileShape shape;
        bool readable;
    };
    // The sizes 8 and 65 are the smallest and largest cubes accepted, with 7 and 66 just outside.
    // The last two rows spoil an otherwise good file of size 33.
    const Case cases[] = {
        {"little", {33, 64, false, nullptr, 0}, true},
        {"big", {33, 64, true, nullptr, 0}, true},
        {"later offset", {33, 200, false, nullptr, 0}, true},
        {"n8", {8, 64, false, nullptr, 0}, true},
        {"n65", {65, 64, true, nullptr, 0}, true},
        {"n7", {7, 64, false, nullptr, 0}, false},
        {"n66", {66, 64, false, nullptr, 0}, false},
        {"short cube", {33, 64, false, nullptr, 4}, false},
        {"wrong magic", {33, 64, false, "TRLX", 0}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> lattice = testLattice(c.shape.n);
        writeLookFile(folder + c.name + ".look", c.shape, lattice);
        gil_lut3d* lut = readLookFile(folder, c.name);
        ASSERT_EQ(lut != nullptr, c.readable);
        if (!lut) continue;
        EXPECT_EQ(lut->width, int(c.shape.n));
        EXPECT_EQ(lut->height, int(c.shape.n));
        EXPECT_EQ(lut->depth, int(c.shape.n));
        // The comparison is with floats as they lie in memory, so of the little and big files the
        // one not in the machine's byte order passes only if its words were swapped.
        EXPECT_EQ(std::memcmp(lut->data, lattice.data(), lattice.size() * 4), 0);
        gil_lut3d_destroy(lut);
    }
    // A header alone, and an offset beyond the file.
    writeLookFile(folder + "header.look", {8, 64, false, nullptr, 8 * 8 * 8 * 12}, testLattice(8));
    // 8 * 8 * 8 points of three 4-byte floats make 6144 bytes, the whole lattice, so nothing but
    // the header is left.
    EXPECT_EQ(readLookFile(folder, "header"), nullptr);
    writeLookFile(folder + "far.look", {8, 64, false, nullptr, 0}, testLattice(8));
    {
        // Opened for reading and writing together, since writing alone would empty the file. The
        // block closes the stream, and so flushes the patch, before the file is read.
        std::fstream patch(folder + "far.look", std::ios::in | std::ios::out | std::ios::binary);
        unsigned char word[4];
        // The offset sits just below 2^32. Adding the 6144 lattice bytes in 32 bits would wrap to
        // 6128 and seem to lie inside the file, so the bound has to hold without wrapping.
        lookPutWord(word, 0xFFFFFFF0u, false);
        patch.seekp(8);
        patch.write(reinterpret_cast<const char*>(word), 4);
    }
    EXPECT_EQ(readLookFile(folder, "far"), nullptr);
}

TEST_F(LookCpuHolder, LooksAreCachedAndMissingOnesTriedAgain) {
    // A miss is neither remembered nor counted as an opened file.
    EXPECT_EQ(holder->getLook("later", nullptr), nullptr);
    EXPECT_EQ(holder->looks().filesOpened(), 0u);
    writeLookFile(dir.file("later.look"), {}, testLattice(33));
    gil_lut3d* look = holder->getLook("later", nullptr);
    ASSERT_NE(look, nullptr) << "a missing look is looked for again";
    EXPECT_EQ(holder->getLook("later", nullptr), look);
    EXPECT_EQ(holder->looks().filesOpened(), 1u);
}

TEST_F(LookCpuHolder, LookNamesStayInsideTheFolder) {
    kztest::TempDir outside;
    writeLookFile(outside.file("x.look"), {8}, testLattice(8));
    writeLookFile(dir.file("fine name_1.2-b.look"), {8}, testLattice(8));
    std::filesystem::create_directory(dir.file("a"));
    writeLookFile(dir.file("a/b.look"), {8}, testLattice(8));
    // The link's target and a/b.look are both valid look files, so a null for "out" or "a/b" comes
    // from the name or the link, not from the contents.
    ASSERT_EQ(::symlink(outside.file("x.look").c_str(), dir.file("out.look").c_str()), 0);

    // Non-blocking, so that the read below fails at once when no event is waiting instead of
    // hanging. The watch is added after the files are written, which keeps the set-up's own opens
    // out of it.
    const int watch = inotify_init1(IN_NONBLOCK);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, outside.file("x.look").c_str(), IN_OPEN | IN_ACCESS), 0);
    for (const char* name : {"../x", "a/b", "out", ".", "..", "x..y", "", "semi;colon", "nul\n"})
        EXPECT_EQ(holder->getLook(name, nullptr), nullptr) << name;
    EXPECT_EQ(holder->getLook(std::string(256, 'a'), nullptr), nullptr);
    char events[4096];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the target outside was opened";
    ::close(watch);
    EXPECT_EQ(holder->looks().filesOpened(), 0u);
    // Spaces, dots, digits, underscores and hyphens are allowed, and the refusals above did not
    // come from a holder that refuses everything.
    EXPECT_NE(holder->getLook("fine name_1.2-b", nullptr), nullptr);
}

TEST_F(LookCpuHolder, ThreadsShareOneTablePerCodeAndLook) {
    writeLookFile(dir.file("shared.look"), {8}, testLattice(8));
    std::vector<gil_curve_table*> tables(8);
    std::vector<gil_lut3d*> looks(8);
    std::vector<std::thread> threads;
    // Both vectors have their full size before the threads start and each thread writes only its
    // own slot, so the results need no lock.
    for (size_t t = 0; t < tables.size(); ++t)
        threads.emplace_back([&, t] {
            tables[t] = holder->getCurveTable(13, nullptr);
            looks[t] = holder->getLook("shared", nullptr);
        });
    for (std::thread& t : threads) t.join();
    for (size_t t = 0; t < tables.size(); ++t) {
        EXPECT_EQ(tables[t], tables[0]);
        EXPECT_EQ(looks[t], looks[0]);
    }
    // Equal pointers would also be found if every request had failed, hence this check; for the
    // tables the count of 1 does the same.
    EXPECT_NE(looks[0], nullptr);
    EXPECT_EQ(holder->curveTables().tablesMade(), 1u);
    EXPECT_EQ(holder->looks().filesOpened(), 1u);
}
