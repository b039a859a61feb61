// The worker without a thread: each job runs when it is started.
#include "platform/io_worker.h"

struct IoWorkerState {
    IoResult result;
};

IoWorker::IoWorker() : state_(std::make_unique<IoWorkerState>()) {}

IoWorker::~IoWorker() = default;

void IoWorker::start(const IoJob& job) { state_->result = run_io_job(job); }

IoResult IoWorker::finish() { return state_->result; }
