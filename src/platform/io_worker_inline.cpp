// The worker without a thread: each task runs when it is started.
#include "platform/io_worker.h"

struct TaskWorkerState {};

TaskWorker::TaskWorker() = default;

TaskWorker::~TaskWorker() = default;

void TaskWorker::start(std::function<void()> task) { task(); }

void TaskWorker::finish() {}
