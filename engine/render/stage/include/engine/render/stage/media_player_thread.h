#pragma once
// The engine's thread wrapper: a thread handle and an identifier. Engine
// threads run Mesa, FFmpeg and FreeType, so they get 1 MiB stacks.
// Owned by one controlling thread.
#include <cstddef>
#include <cstdint>

struct gcore_thread;

class TRMediaPlayerThread {
public:
    using Routine = uint32_t (*)(void* argument);
    static constexpr size_t kStackSize = 1024 * 1024;

    TRMediaPlayerThread() = default;
    ~TRMediaPlayerThread();
    TRMediaPlayerThread(const TRMediaPlayerThread&) = delete;
    TRMediaPlayerThread& operator=(const TRMediaPlayerThread&) = delete;

    // 0 when the thread runs routine(argument); 1 otherwise (handle and id
    // stay zero).
    int create(Routine routine, void* argument, const char* name = "trmp_thread");
    // Waits without time-out; 4 when the wait fails (logged, the handle is
    // forgotten).
    int wait();
    // Forgets the handle and zeroes both fields.
    void close();
    // wait, then close.
    int join();

    bool hasHandle() const { return threadHandle != nullptr; }
    uint32_t id() const { return threadId; }

    // Tests only: the next creations fail while set (only those of the given
    // thread name when one is given; the name must outlive the setting).
    static void failCreationForTesting(bool fail, const char* name = nullptr);

private:
    gcore_thread* threadHandle = nullptr;
    uint32_t threadId = 0;
};
