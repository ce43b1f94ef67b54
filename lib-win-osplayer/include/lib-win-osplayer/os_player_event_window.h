#pragma once
// The session's event target: a queue that any thread posts to and one thread
// pumps with its own GMainContext and GMainLoop, handing each event to a handler
// in the order posted. Thread-safe; run() is called by one thread at a time.
#include <deque>
#include <functional>

#include "lib-win-osplayer/os_player_event.h"
#include "sdk-core/gcore/thread.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

class OSPlayerEventWindow {
public:
    using Handler = std::function<void(OSPlayerEventPtr)>;

    OSPlayerEventWindow();
    ~OSPlayerEventWindow();  // releases the events nobody pumped
    OSPlayerEventWindow(const OSPlayerEventWindow&) = delete;
    OSPlayerEventWindow& operator=(const OSPlayerEventWindow&) = delete;

    // False when GLib could not make the context or loop to pump.
    bool isValid() const { return m_context && m_loop; }
    // Queues the event for the pump; events posted after the quit are released unhandled.
    void postEvent(OSPlayerEventPtr event);
    // The pump ends once it has handled every event posted before the quit.
    void postQuit();
    // Pumps on the calling thread until the quit.
    void run(const Handler& handler);

private:
    struct Item {
        OSPlayerEventPtr event;  // null: the quit
    };
    void post(Item item);
    static int dispatchOne(void* self);

    GMainContext* m_context;
    GMainLoop* m_loop;
    gcore::Mutex m_mutex;  // guards m_items, m_quitPosted and m_handler's use
    std::deque<Item> m_items;
    bool m_quitPosted = false;
    const Handler* m_handler = nullptr;  // set while run() pumps; only the pump thread reads it
};
