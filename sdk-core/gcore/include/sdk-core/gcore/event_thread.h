#pragma once
// A thread that takes events from a priority queue and a normal queue and
// handles them one at a time. Post operations may come from any thread; the
// state, both flags and both queues are guarded by the thread's one recursive
// mutex. handleEvent() runs on the event thread without that mutex held.
#include <cassert>

#include "sdk-core/gcore/logger.h"
#include "sdk-core/gcore/thread.h"

namespace TCList {

// Doubly linked FIFO of owned item pointers. Not thread-safe on its own.
template <typename T>
class FIFOList {
public:
    FIFOList() = default;
    virtual ~FIFOList() { clear(); }
    FIFOList(const FIFOList&) = delete;
    FIFOList& operator=(const FIFOList&) = delete;

    // Deletes every remaining item (array delete when arrayItems is set).
    virtual void clear() {
        while (m_head) {
            Node* n = m_head;
            m_head = n->next;
            if (m_arrayItems)
                delete[] n->item;
            else
                delete n->item;
            delete n;
        }
        m_tail = m_cursor = nullptr;
        m_count = 0;
    }

    virtual void pushBack(T* item) {
        Node* n = new Node{item, nullptr, m_tail};
        if (m_tail)
            m_tail->next = n;
        else
            m_head = n;
        m_tail = n;
        m_cursor = n;
        ++m_count;
    }

    virtual void pushFront(T* item) {
        Node* n = new Node{item, m_head, nullptr};
        if (m_head)
            m_head->prev = n;
        else
            m_tail = n;
        m_head = n;
        m_cursor = n;
        ++m_count;
    }

    // Adds by the list's insertion rule; the plain list appends. The event
    // thread posts through this, so that the ordered lists of the share
    // service rank their items on the same post operations; pushBack and
    // pushFront are virtual for those lists to keep their floor.
    virtual void add(T* item) { pushBack(item); }

    // Unlinks item without deleting it; false when it is not in the list. The
    // cursor moves to a neighbour, where the next search starts; it only
    // speeds up finding and changes nothing a caller sees.
    bool remove(T* item) {
        Node* n = find(item);
        if (!n)
            return false;
        if (n->prev)
            n->prev->next = n->next;
        else
            m_head = n->next;
        if (n->next)
            n->next->prev = n->prev;
        else
            m_tail = n->prev;
        m_cursor = n->next ? n->next : n->prev;
        delete n;
        --m_count;
        return true;
    }

    // The first item, from the head, for which pred holds; null when none.
    template <typename Pred>
    T* findFirst(Pred pred) const {
        for (Node* n = m_head; n; n = n->next)
            if (pred(n->item))
                return n->item;
        return nullptr;
    }

    // The head item, taken out of the list; null when empty.
    T* popFront() {
        if (!m_head)
            return nullptr;
        Node* n = m_head;
        m_head = n->next;
        if (m_head)
            m_head->prev = nullptr;
        else
            m_tail = nullptr;
        if (m_cursor == n)
            m_cursor = nullptr;
        T* item = n->item;
        delete n;
        --m_count;
        return item;
    }

    int count() const { return m_count; }
    void setArrayItems(bool arrayItems) { m_arrayItems = arrayItems; }

protected:
    // Walks from the head and links item in before the first item for which
    // stopHere holds (at the tail when none does).
    template <typename Pred>
    void insertBeforeFirst(T* item, Pred stopHere) {
        Node* at = m_head;
        while (at && !stopHere(at->item))
            at = at->next;
        if (!at) {
            pushBack(item);
            return;
        }
        Node* n = new Node{item, at, at->prev};
        if (at->prev)
            at->prev->next = n;
        else
            m_head = n;
        at->prev = n;
        m_cursor = n;
        ++m_count;
    }

private:
    struct Node {
        T* item;
        Node* next;
        Node* prev;
    };

    // The cursor (the node last visited) and its neighbours first: removals
    // usually touch the item just added or taken.
    Node* find(T* item) const {
        if (m_cursor) {
            if (m_cursor->item == item)
                return m_cursor;
            if (m_cursor->prev && m_cursor->prev->item == item)
                return m_cursor->prev;
            if (m_cursor->next && m_cursor->next->item == item)
                return m_cursor->next;
        }
        for (Node* n = m_head; n; n = n->next)
            if (n->item == item)
                return n;
        return nullptr;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    Node* m_cursor = nullptr;
    int m_count = 0;
    bool m_arrayItems = false;
};

// A FIFO ordered by rank, larger first: add() walks from the head past every
// item that keeps its place (rank at least the new one's) and inserts before
// the first that does not, so equal ranks stay in arrival order. An item's
// rank must not change while it is listed.
template <typename T>
class OrderedFIFOList : public FIFOList<T> {
public:
    void add(T* item) override {
        const int incoming = rank(item);
        // No listed item ranks below the floor: when the new one does not
        // rank above it, the walk would end at the tail anyway.
        if (this->count() == 0 || m_floor >= incoming) {
            pushBack(item);
            return;
        }
        this->insertBeforeFirst(item, [&](const T* queued) { return !compare(queued, item); });
    }
    void pushBack(T* item) override {
        lowerFloor(item);
        FIFOList<T>::pushBack(item);
    }
    void pushFront(T* item) override {
        lowerFloor(item);
        FIFOList<T>::pushFront(item);
    }

protected:
    virtual int rank(const T* item) const = 0;
    // Whether a listed item keeps its place before a new one; the walk of add() asks it. A list that
    // overrides it keeps rank consistent with it: the floor above is a rank, kept so that appending
    // below every listed item needs no walk.
    virtual bool compare(const T* existing, const T* incoming) const { return rank(existing) >= rank(incoming); }

private:
    // Removals leave the floor low, which keeps it a lower bound.
    void lowerFloor(const T* item) {
        const int r = rank(item);
        if (this->count() == 0 || r < m_floor)
            m_floor = r;
    }

    int m_floor = 0;
};

}  // namespace TCList

namespace gcore {

enum EventThreadState : int {
    kEventThreadIdle = 0,
    kEventThreadRunning = 1,
    kEventThreadPaused = 2,
    kEventThreadStopped = 3,
};

template <typename Event, typename List = TCList::FIFOList<Event>>
class EventThreadBase : public Thread {
public:
    EventThreadBase() = default;

    // The owner stops the thread before destroying it; a live thread here is a
    // programming error (it could call handleEvent on a destroyed subclass).
    // It is logged too: release builds drop the assertion.
    ~EventThreadBase() override {
        assert(!this->isAlive());
        if (isAlive())
            KX_LOG_ERROR("EventThreadBase::~EventThreadBase destroyed while its thread is alive\n");
        stop();
        AutoLock lock(mutex());
        m_normal.clear();
        m_priority.clear();
    }

    // 0 when the thread now runs; -1 when not idle or the thread cannot be made.
    int start(void* arg) override {
        AutoLock lock(mutex());
        if (m_state != kEventThreadIdle)
            return -1;
        if (Thread::start(arg) != 0)
            return -1;
        while (m_state == kEventThreadIdle)
            m_startedCond.wait(mutex());
        return 0;
    }

    bool isRunning() override {
        AutoLock lock(mutex());
        return m_state == kEventThreadRunning;
    }

    virtual void pause(bool async) {
        AutoLock lock(mutex());
        if (m_state != kEventThreadRunning)
            return;
        m_pauseRequested = true;
        m_eventCond.signal();
        // On its own thread the acknowledgement could never come.
        if (async || isCurrentThread())
            return;
        while (m_pauseRequested && m_state == kEventThreadRunning)
            m_pausedCond.wait(mutex());
    }

    virtual void resume() {
        AutoLock lock(mutex());
        m_pauseRequested = false;
        if (m_state == kEventThreadPaused) {
            m_state = kEventThreadRunning;
            m_resumeCond.signal();
        }
    }

    // Final: the thread never runs again. Called on the event thread itself it
    // only requests the stop; the loop ends after the current handler, and the
    // next stop from another thread joins it, so that its thread is reclaimed.
    virtual void stop() {
        {
            AutoLock lock(mutex());
            if (m_state == kEventThreadIdle)
                return;
            if (m_state != kEventThreadStopped) {
                m_stopRequested = true;
                m_resumeCond.signal();
                m_eventCond.signal();
                if (isCurrentThread())
                    return;
                while (m_state != kEventThreadStopped)
                    m_stoppedCond.wait(mutex());
            } else if (isCurrentThread()) {
                return;
            }
        }
        join();
    }

    // The post operations take ownership; a stopped thread deletes the event.
    virtual void postEvent(Event* event) { post(event, false, false); }
    virtual void postEventFront(Event* event) { post(event, true, false); }
    virtual void postPriorityEvent(Event* event) { post(event, false, true); }

    virtual bool isPaused() {
        AutoLock lock(mutex());
        return m_state == kEventThreadPaused;
    }

    virtual bool isAlive() {
        AutoLock lock(mutex());
        return isRunning() || isPaused();
    }

    int state() {
        AutoLock lock(mutex());
        return m_state;
    }

    // Events posted and not yet taken by the thread, both queues together.
    int pendingEvents() {
        AutoLock lock(mutex());
        return m_normal.count() + m_priority.count();
    }

protected:
    // The normal list, for subclasses that search or edit it under mutex().
    List& normalList() { return m_normal; }

    // The requests a handler may look at while it runs.
    bool pauseRequested() {
        AutoLock lock(mutex());
        return m_pauseRequested;
    }
    bool stopRequested() {
        AutoLock lock(mutex());
        return m_stopRequested;
    }

    // Handles and disposes of the event.
    virtual void handleEvent(Event* event) = 0;

    virtual Event* nextEvent() {
        AutoLock lock(mutex());
        if (Event* e = m_priority.popFront())
            return e;
        return m_normal.popFront();
    }

    int run(void*) override {
        {
            AutoLock lock(mutex());
            m_state = kEventThreadRunning;
            m_startedCond.broadcast();
        }
        for (;;) {
            mutex().lock();
            if (m_stopRequested) {
                m_state = kEventThreadStopped;
                m_stoppedCond.broadcast();
                mutex().unlock();
                return 0;
            }
            if (m_pauseRequested) {
                m_pauseRequested = false;
                m_state = kEventThreadPaused;
                m_pausedCond.broadcast();
                while (m_state == kEventThreadPaused && !m_stopRequested)
                    m_resumeCond.wait(mutex());
                m_state = kEventThreadRunning;
                mutex().unlock();
                continue;
            }
            Event* e = nextEvent();
            if (!e && m_normal.count() == 0 && m_priority.count() == 0)
                m_eventCond.wait(mutex());
            mutex().unlock();
            if (e)
                handleEvent(e);
        }
    }

private:
    void post(Event* event, bool front, bool priority) {
        if (!event)
            return;
        AutoLock lock(mutex());
        // Refused from the stop request on: the loop takes no event after it,
        // so one queued then would only wait for the destructor.
        if (m_stopRequested || m_state == kEventThreadStopped) {
            delete event;
            return;
        }
        if (priority)
            m_priority.add(event);
        else if (front)
            m_normal.pushFront(event);
        else
            m_normal.add(event);
        m_eventCond.signal();
    }

    bool m_pauseRequested = false;
    bool m_stopRequested = false;
    int m_state = kEventThreadIdle;
    Condition m_eventCond;
    Condition m_pausedCond;
    Condition m_resumeCond;
    Condition m_stoppedCond;
    Condition m_startedCond;
    List m_normal;
    List m_priority;
};

// The bus clients' base: an EventThreadBase over FIFO lists, nothing added.
template <typename Event>
class EventThread : public EventThreadBase<Event, TCList::FIFOList<Event>> {};

}  // namespace gcore
