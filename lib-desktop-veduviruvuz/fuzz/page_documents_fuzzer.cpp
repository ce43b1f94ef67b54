// libFuzzer target: arbitrary edit-list documents as the pages hand them to
// the engine plug-ins: loaded by the player bridge into its main and
// frame-extraction play lists, and built as a thumbnail play list. Their
// messages (standard output, Qt's) are dropped.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/entries/entry_video.h"
#include "engine/playlist/play_list_storyboard.h"
#include "kavex_edit_qt_player_loader.h"
#include "lib-desktop-veduviruvuz/thumbnail_playlist.h"
#include "testsupport/fuzz_qt.h"

// The thumbnail play lists' render controller brings up Mesa, whose JIT keeps
// a block it points to only from generated code: the check at exit would
// count it. Leaks of an input are still found as it runs, with whole stacks:
// Mesa's EGL loses a block now and then, and its frames carry no frame
// pointers, so only a whole stack shows the library the suppressions name.
extern "C" const char* __lsan_default_options() { return "leak_check_at_exit=0:fast_unwind_on_malloc=0"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    kztest::startFuzzApplication(argc, argv);
    if (!std::freopen("/dev/null", "w", stdout)) return 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (kztest::qtJsonReaderLeaksOn(data, size)) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    kz::vdv::PlayerLoadSettings settings;
    settings.eighthSize = size % 2 == 0;
    settings.swapAspect = size % 3 == 0;
    kz::vdv::PlayerLists lists;
    kz::vdv::loadPlayerDocument(text, settings, &lists);
    (void)ThumbnailPlaylist::fromDocument(text, 64, 36);
    return 0;
}
