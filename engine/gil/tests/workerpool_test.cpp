/*
 * Tests the message queue, the worker pool built for running jobs, and the timer. A pool is
 * started, given a function or a row job, run, and waited on; the wait returns once the workers
 * are idle, which is when results can be read. A job that returns 0 is called again, and 1 ends
 * the run. The job functions receive no test data, so they reach it through globals that must stay
 * set until the workers have been joined.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/gil/gil.h"
#include "sdk-core/platform/gtl_value.h"
#include "gil_test_util.h"

namespace {

TEST(Queue, FirstInFirstOutAndTimeouts)
{
    gil_workerpool_queue* q = gil_workerpool_queue_create();
    ASSERT_NE(q, nullptr);
    int a = 1, b = 2;
    ASSERT_EQ(gil_workerpool_push_job(q, 6, &a), 0);
    ASSERT_EQ(gil_workerpool_push_job(q, 7, &b), 0);
    ASSERT_EQ(gil_workerpool_push_job(q, 1, nullptr), 0);
    int code = 0;
    void* payload = nullptr;
    // Peeking reports the oldest message but leaves it queued, hence the count of 3 afterwards.
    ASSERT_EQ(gil_workerpool_peek(&code, &payload, q), 0);
    EXPECT_EQ(code, 6);
    EXPECT_EQ(gil_workerpool_queue_count(q), 3);
    // The codes are deliberately not in ascending order: a queue sorted by code would give 1, 6,
    // 7.
    int expected[] = {6, 7, 1};
    for (int want : expected) {
        ASSERT_EQ(gil_workerpool_pop_job(-1, &code, &payload, q), 0);
        EXPECT_EQ(code, want);
    }
    // With -1 an empty queue is no error: the call returns 0 with code 0 and a null payload, so a
    // caller has to look at the code. A positive timeout reports GIL_QUEUE_TIMEOUT instead.
    EXPECT_EQ(gil_workerpool_pop_job(-1, &code, &payload, q), 0);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(payload, nullptr);
    EXPECT_EQ(gil_workerpool_pop_job(5, &code, &payload, q), GIL_QUEUE_TIMEOUT);
    EXPECT_EQ(gil_workerpool_pop_job(-1, nullptr, nullptr, q), 1);
    EXPECT_EQ(gil_workerpool_queue_free(q), 0);
    EXPECT_EQ(gil_workerpool_push_job(nullptr, 1, nullptr), 1);
}

// The item list is a typed value of type 12: new messages at the front, the
// oldest at the back; its table counts, prints, shares and copies the items.
TEST(Queue, ItemListIsATypedValue)
{
    gtl_value* list = gil_queue_new();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->type, GTL_QUEUE);
    // The list stores the addresses of these stack objects, so they must outlive it, and clearing
    // or destroying the list must not free them.
    gil_workerpool_message first{6, nullptr}, second{7, nullptr};
    ASSERT_EQ(gil_workerpool_queue_push(list, &first), 0);
    ASSERT_EQ(gil_workerpool_queue_push(list, &second), 0);
    EXPECT_EQ(gil_workerpool_queue_push(nullptr, &first), 1);
    int32_t count = 0;
    ASSERT_EQ(gtl_value_count(list, &count), 0);
    EXPECT_EQ(count, 2);
    // A node's item is itself a typed value, and the message pointer sits inside that.
    auto messageAt = [](gtl_node* n) { return static_cast<gtl_value*>(n->item)->data.p; };
    EXPECT_EQ(messageAt(list->data.list->first), &second) << "new items go to the front";
    EXPECT_EQ(messageAt(list->data.list->last), &first);

    // A shallow copy shares the nodes and frees none of them; a deep copy has its own.
    gtl_value shared{}, copy{};
    ASSERT_EQ(list->copy(list, &shared), 0);
    EXPECT_EQ(shared.data.list, list->data.list);
    ASSERT_EQ(list->deepCopy(list, &copy), 0);
    EXPECT_NE(copy.data.list, list->data.list);
    ASSERT_EQ(gtl_value_count(&copy, &count), 0);
    EXPECT_EQ(count, 2);
    // Deep copying stops at the message pointer: the nodes are new, but both lists refer to the
    // same messages.
    EXPECT_EQ(messageAt(copy.data.list->last), &first);
    EXPECT_EQ(shared.release(&shared), 0);
    ASSERT_EQ(gtl_value_count(list, &count), 0);
    EXPECT_EQ(count, 2) << "releasing the shallow copy left the list whole";
    EXPECT_EQ(copy.release(&copy), 0);

    testing::internal::CaptureStdout();
    EXPECT_EQ(list->dump(list), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(printed.rfind("0: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("\n1: "), std::string::npos) << printed;
    EXPECT_EQ(list->clear(list), 0);
    ASSERT_EQ(gtl_value_count(list, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(gtl_value_destroy(list), 0);
    EXPECT_EQ(gil_queue_ops_init(nullptr), 1);
}

// Shared by the test and the worker threads, hence the atomics. While release is false a job stays
// inside its call; limit sets which calls report the end.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> limit{3};
    std::atomic<bool> release{true};
};

Counter* g_counter = nullptr;

int countingJob(void*, void*)
{
    // Counted before the wait, so a test can tell from calls that the job has been entered.
    int n = ++g_counter->calls;
    while (!g_counter->release.load())
        std::this_thread::yield();
    // With a limit of 3, calls 1 and 2 return 0 and call 3 returns 1; a second run goes on from
    // there and ends at call 6.
    return n % g_counter->limit.load() == 0 ? 1 : 0;
}

class Pool : public ::testing::Test {
protected:
    void SetUp() override { g_counter = &m_counter; }
    void TearDown() override
    {
        // A job still held in its loop would keep the join in gil_workerpool_stop from ever
        // finishing.
        m_counter.release = true;
        // Some tests have stopped the pool already, so a second stop has to be harmless.
        gil_workerpool_stop(&m_pool);
        // Cleared after the join, because a running job still reads the pointer.
        g_counter = nullptr;
    }
    gil_workerpool m_pool{};
    Counter m_counter;
};

TEST_F(Pool, RunsTheJobUntilItReportsTheEnd)
{
    ASSERT_EQ(gil_workerpool_start(&m_pool, 1), 0);
    ASSERT_EQ(gil_workerpool_set_function(&m_pool, countingJob), 0);
    ASSERT_EQ(gil_workerpool_run(&m_pool), 0);
    ASSERT_EQ(gil_workerpool_wait(&m_pool), 0);
    EXPECT_EQ(m_counter.calls.load(), 3);
    // A report-idle request to an idle worker is answered at once.
    ASSERT_EQ(gil_workerpool_wait(&m_pool), 0);
    EXPECT_EQ(m_counter.calls.load(), 3);
}

// A run that arrives while the job runs starts it again after it finished.
TEST_F(Pool, RunDuringAJobWaitsForIt)
{
    m_counter.release = false;
    ASSERT_EQ(gil_workerpool_start(&m_pool, 1), 0);
    gil_workerpool_set_function(&m_pool, countingJob);
    gil_workerpool_run(&m_pool);
    // Waiting for the first call makes sure that the next run request arrives while the job is
    // busy.
    while (m_counter.calls.load() == 0)
        std::this_thread::yield();
    gil_workerpool_run(&m_pool);
    m_counter.release = true;
    ASSERT_EQ(gil_workerpool_wait(&m_pool), 0);
    // Two full runs of 3 calls; had the second request been dropped, the count would be 3.
    EXPECT_EQ(m_counter.calls.load(), 6);
}

// Quit while the job runs: the thread ends without another call.
TEST_F(Pool, QuitMidJobEndsTheThread)
{
    m_counter.release = false;
    // The limit is far out of reach, so the job keeps asking for another call and only the quit
    // can end it.
    m_counter.limit = 1000000;
    ASSERT_EQ(gil_workerpool_start(&m_pool, 1), 0);
    gil_workerpool_set_function(&m_pool, countingJob);
    gil_workerpool_run(&m_pool);
    while (m_counter.calls.load() == 0)
        std::this_thread::yield();
    // Quit is sent while the job is still held. Released first, the worker could begin a second
    // call before the message arrived.
    gil_workerpool_quit(&m_pool);
    m_counter.release = true;
    EXPECT_EQ(gil_workerpool_stop(&m_pool), 0); // joins
    EXPECT_EQ(m_counter.calls.load(), 1);
}

std::mutex g_rowsMutex;
std::vector<int>* g_rows = nullptr;

// Counts the rows from rb up to but not including re. The lock covers the vector shared by the
// eight workers.
int recordRow(gil_filter* f, int rb, int re, int, int)
{
    std::lock_guard<std::mutex> lock(g_rowsMutex);
    for (int r = rb; r < re; ++r)
        (*g_rows)[size_t(r)]++;
    (void)f;
    return 0;
}

TEST_F(Pool, EveryRowRunsExactlyOnceOnEightWorkers)
{
    std::vector<int> rows(1080, 0);
    g_rows = &rows;
    gil_filter* f = gil_filter_create(121);
    f->run_ex = recordRow;
    auto img = giltest::makeImage(4, 1080);
    f->input = img.get();
    pthread_mutex_t m;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m, &attr);
    // The job points to the filter and the mutex, so both must stay alive until the pool has
    // stopped.
    gil_row_job job{f, &m, 0, 1080, 0};
    ASSERT_EQ(gil_workerpool_start(&m_pool, 8), 0);
    ASSERT_EQ(gil_workerpool_set_job(&m_pool, &job), 0);
    for (int round = 0; round < 3; ++round) {
        // Rewinds the row position the workers share. They are idle at this point, so it is
        // written without the mutex.
        job.next_row = 0;
        ASSERT_EQ(gil_workerpool_run(&m_pool), 0);
        ASSERT_EQ(gil_workerpool_wait(&m_pool), 0);
    }
    // Three rounds give exactly 3 per row: a skipped row would show less, a row handed out twice
    // more.
    for (int r = 0; r < 1080; ++r)
        ASSERT_EQ(rows[size_t(r)], 3) << r;
    // TearDown would stop the pool too late, after the mutex, filter and rows are gone, so the
    // workers are joined here.
    gil_workerpool_stop(&m_pool);
    pthread_mutex_destroy(&m);
    gil_filter_destroy(f);
    g_rows = nullptr;
}

TEST(Timer, ReadsAndOverhead)
{
    gil_timer t;
    gil_timer_init(&t);
    gil_timer_sample(&t, GIL_TIMER_CALIBRATE);
    double overhead = gil_timer_sample(&t, GIL_TIMER_OVERHEAD);
    EXPECT_GE(overhead, 0.0);
    EXPECT_LT(overhead, 0.001);
    // Stopping a timer that was not started returns 0 and adds nothing to the total.
    EXPECT_EQ(gil_timer_sample(&t, GIL_TIMER_STOP), 0.0); // not running
    EXPECT_EQ(t.total, 0);
    gil_timer_sample(&t, GIL_TIMER_RESET | GIL_TIMER_START);
    double a = gil_timer_sample(&t, GIL_TIMER_READ);
    // Reading does not stop the timer, so a second reading cannot be smaller than the first.
    double b = gil_timer_sample(&t, GIL_TIMER_READ);
    EXPECT_GE(a, 0.0);
    EXPECT_GE(b, a);
    EXPECT_GE(gil_timer_sample(&t, GIL_TIMER_STOP), 0.0);
    EXPECT_EQ(gil_timer_sample(nullptr, GIL_TIMER_READ), 0.0);
}

} // namespace
