#include "lib-win-osplayer/os_player_event_window.h"

#include <glib.h>
#include <gst/gst.h>

OSPlayerEvent::OSPlayerEvent(GstMessage* message_, uint32_t generation_, int hint_, OSPlayerBusReport report_)
    : message(message_), generation(generation_), hint(hint_), report(std::move(report_)) {}

OSPlayerEvent::~OSPlayerEvent() {
    if (message)
        gst_message_unref(message);
}

OSPlayerEventWindow::OSPlayerEventWindow()
    : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {}

OSPlayerEventWindow::~OSPlayerEventWindow() {
    // Pending idle sources hold only this object's address; the items go with the deque.
    if (m_loop)
        g_main_loop_unref(m_loop);
    if (m_context)
        g_main_context_unref(m_context);
}

void OSPlayerEventWindow::postEvent(OSPlayerEventPtr event) { post(Item{std::move(event)}); }

void OSPlayerEventWindow::postQuit() { post(Item{}); }

void OSPlayerEventWindow::post(Item item) {
    {
        gcore::AutoLock lock(m_mutex);
        if (m_quitPosted)
            return;
        if (!item.event)
            m_quitPosted = true;
        m_items.push_back(std::move(item));
    }
    // One idle source per item, each taking the oldest item: the order stays the
    // order posted whatever order GLib dispatches sources of one priority in. An
    // idle source rather than g_main_context_invoke, which would run the handler
    // at once (inside the poster's call) when the pump's own thread posts.
    GSource* source = g_idle_source_new();
    g_source_set_callback(source, &OSPlayerEventWindow::dispatchOne, this, nullptr);
    g_source_attach(source, m_context);
    g_source_unref(source);
}

int OSPlayerEventWindow::dispatchOne(void* self_) {
    auto* self = static_cast<OSPlayerEventWindow*>(self_);
    Item item;
    {
        gcore::AutoLock lock(self->m_mutex);
        if (self->m_items.empty())
            return G_SOURCE_REMOVE;
        item = std::move(self->m_items.front());
        self->m_items.pop_front();
    }
    if (!item.event)
        g_main_loop_quit(self->m_loop);
    else if (self->m_handler)
        (*self->m_handler)(std::move(item.event));
    return G_SOURCE_REMOVE;
}

void OSPlayerEventWindow::run(const Handler& handler) {
    g_main_context_push_thread_default(m_context);
    m_handler = &handler;
    // A quit posted before the pump started is an item like any other, so it is
    // not lost as g_main_loop_quit before g_main_loop_run would be.
    g_main_loop_run(m_loop);
    m_handler = nullptr;
    g_main_context_pop_thread_default(m_context);
}
