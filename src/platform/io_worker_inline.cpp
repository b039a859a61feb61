// The worker without a thread: each task runs when it is started, and bytes that arrive have
// all come before anyone waits for them.
#include "platform/io_worker.h"

struct TaskWorkerState {};

TaskWorker::TaskWorker() = default;

TaskWorker::~TaskWorker() = default;

void TaskWorker::start(std::function<void()> task) { task(); }

void TaskWorker::finish() {}

void TaskWorker::let_go() {}

void end_together(std::vector<std::unique_ptr<TaskWorker>>& workers) { workers.clear(); }

size_t worker_lanes() { return 1; }

struct ArrivingBytesState {
    std::span<const uint8_t> held;
};

ArrivingBytes::ArrivingBytes() : state_(std::make_unique<ArrivingBytesState>()) {}

ArrivingBytes::~ArrivingBytes() = default;

void ArrivingBytes::arrive(std::span<const uint8_t> held) { state_->held = held; }

void ArrivingBytes::end() {}

std::span<const uint8_t> ArrivingBytes::wait_for(size_t) const { return state_->held; }
