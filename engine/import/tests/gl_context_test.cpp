/*
 * Checks when the shared GL context is made, what it shares with a context published by the
 * plug-in, how its lock nests and where its look folder lies. The run mode cases are child roles
 * started by runGlRole, each returning 0 or the number of the step that failed. The lock and
 * folder tests set run mode 1 and build an object directly in this process.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <GLES3/gl3.h>

#include <atomic>
#include <thread>

#include "engine/gil/gil.h"
#include "engine/import/gl_context.h"
#include "sdk-core/platform/file_manager.h"
#include "sdk-core/platform/user_settings.h"
#include "testsupport/log_capture.h"
#include "testsupport/testsupport.h"

namespace {

// -1 means the child did not start and 100 that it did not exit normally; other values are the
// role's own.
int runGlRole(const char* role, const char* mode) {
    const int pid = kztest::spawnChildRole(role, {std::string("KAVEX_GIL_RUNMODE=") + mode});
    if (pid < 0) return -1;
    const int status = kztest::waitChild(pid, 60000);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

}  // namespace

// Each role runs in a process of its own: the run mode and the instance are
// made once per process.
KZTEST_CHILD_ROLE(GlContextCpuMode) {
    TRMediaPlayerGLContext* c = TRMediaPlayerGLContext::getInstance();
    if (c->isGPU() || c->context) return 1;
    if (c->lutFolder.empty() || c->lutFolder.back() != '/') return 2;
    return TRMediaPlayerGLContext::getInstance() == c ? 0 : 3;
}

KZTEST_CHILD_ROLE(GlContextGpuMode) {
    TRMediaPlayerGLContext* c = TRMediaPlayerGLContext::getInstance();
    if (!c->isGPU() || !c->context) return 1;
    c->lock();
    const bool current = gil_opengl_context_make_current(c->context) == 0;
    c->unlock();
    if (!current) return 2;
    // A publication after creation changes nothing.
    gil_context* before = c->context;
    // Neither pointer refers to a real context or display. The publication has to come after the
    // instance exists, which must then keep the context it has.
    publishPluginGLContext(reinterpret_cast<void*>(0x10), reinterpret_cast<void*>(0x20));
    return TRMediaPlayerGLContext::getInstance()->context == before ? 0 : 3;
}

// The order matters: the texture is made and finished, the context published, and only then is the
// instance asked for, since a later publication is ignored.
KZTEST_CHILD_ROLE(GlContextPublishedFirst) {
    // The plug-in's own context, with a texture the engine must see.
    gil_context* host = gil_opengl_create_shared_context(nullptr);
    if (!host || gil_opengl_context_make_current(host) != 0) return 1;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFinish();
    publishPluginGLContext(gil_opengl_get_context(host), gil_opengl_get_display(host));
    TRMediaPlayerGLContext* c = TRMediaPlayerGLContext::getInstance();
    int result = c->isGPU() ? 0 : 2;
    // Runs on a second thread because the plug-in's context is still current on this one. The join
    // comes before result is read, so a plain int is enough.
    if (result == 0) std::thread([&] {
        c->lock();
        if (gil_opengl_context_make_current(c->context) != 0)
            result = 3;
        else if (!glIsTexture(texture))
            result = 4;
        // Unbinds the context before the lock is given up and the thread ends, so that another
        // thread can make it current.
        gil_opengl_context_make_current(nullptr);
        c->unlock();
    }).join();
    gil_opengl_delete_context(host);
    return result;
}

KZTEST_CHILD_ROLE(GlContextBadDisplay) {
    LogCapture log;
    const TRPublishedGLContext bogus{reinterpret_cast<void*>(0x1234), reinterpret_cast<void*>(0x5678)};
    TRMediaPlayerGLContext c(&bogus);
    // Asked twice on purpose: the failure must be logged once, not on every question, and the
    // lines are counted below.
    if (c.isGPU() || c.isGPU() || c.gpu) return 1;
    int lines = 0;
    for (const std::string& m : log.messages()) lines += m.find("TRMediaPlayerGLContext") != std::string::npos;
    return lines == 1 ? 0 : 2;
}

TEST(SharedGLContext, RunModes) {
    EXPECT_EQ(runGlRole("GlContextCpuMode", "cpu"), 0) << "CPU mode makes no context";
    EXPECT_EQ(runGlRole("GlContextGpuMode", "gpu"), 0) << "GPU mode on llvmpipe";
    EXPECT_EQ(runGlRole("GlContextPublishedFirst", "gpu"), 0) << "a context published first is shared";
    EXPECT_EQ(runGlRole("GlContextBadDisplay", "gpu"), 0) << "a failing display falls back to the CPU once";
}

TEST(SharedGLContext, NestedLocksNeedAsManyUnlocks) {
    gil_set_runmode(1);
    TRMediaPlayerGLContext c(nullptr);
    // Tries from another thread, because the thread that holds the lock could take it again and
    // would learn nothing.
    auto otherThreadGetsIn = [&] {
        bool got = false;
        std::thread([&] {
            got = c.tryLock();
            if (got) c.unlock();
        }).join();
        return got;
    };
    c.lock();
    c.lock();
    c.unlock();
    EXPECT_FALSE(otherThreadGetsIn()) << "still held once";
    c.unlock();
    EXPECT_TRUE(otherThreadGetsIn());
}

// The look files come from the installed data's "LUTs" folder; a folder named
// in the user's settings does not move them.
TEST(SharedGLContext, LooksComeFromTheInstalledData) {
    gil_set_runmode(1);
    kztest::TempDir elsewhere;
    ASSERT_TRUE(newUserSettings()->SetValueForKey("LookFolder", elsewhere.path()));
    // Removes the setting however the test ends, so that later tests do not see it.
    struct Restore {
        ~Restore() { newUserSettings()->RemoveValueForKey("LookFolder"); }
    } restore;
    TRMediaPlayerGLContext c(nullptr);
    EXPECT_EQ(c.lutFolder, installDirectory()->getPath() + "/LUTs/");
}
