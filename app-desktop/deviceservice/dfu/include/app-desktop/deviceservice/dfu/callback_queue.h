#pragma once
// One thread that runs a firmware manager's requests and reports in the order
// they were posted, holding no lock while a job runs (a callback may call back
// into its manager). Destruction runs what is still queued, then joins.
#include "sdk-core/gcore/task_thread.h"

class DfuCallbackQueue : public gcore::TaskThread {
public:
    DfuCallbackQueue() : gcore::TaskThread("DfuCallbacks") {}
    ~DfuCallbackQueue() { waitIdle(); }
};
