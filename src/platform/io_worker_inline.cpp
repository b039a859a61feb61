// The worker without a thread: each job runs when it is started.
#include "platform/io_worker.h"

struct IoWorkerState {
    long result = 0;
};

IoWorker::IoWorker() : state_(std::make_unique<IoWorkerState>()) {}

IoWorker::~IoWorker() = default;

void IoWorker::start(const IoJob& job) { state_->result = run_io_job(job); }

long IoWorker::finish() { return state_->result; }
