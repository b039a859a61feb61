// The worker on a thread of its own, started with the signals that come from outside
// blocked: they keep going to the main thread, whose handlers restore the terminal. A
// closed pipe and the faults still reach the thread that met them. When the system gives no
// thread, each job runs when it is started, as without threads.
#include "platform/io_worker.h"

#include <condition_variable>
#include <csignal>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <thread>

struct IoWorkerState {
    std::mutex mutex;
    std::condition_variable changed;
    IoJob job{IoDirection::Read, -1, nullptr, 0};
    bool job_waiting = false;  // start() has handed over a job the thread has not finished
    bool stopping = false;
    IoResult result;
    std::thread thread;  // none when the system could not start one
};

namespace {

void serve(IoWorkerState& state) {
    std::unique_lock lock(state.mutex);
    for (;;) {
        state.changed.wait(lock, [&] { return state.job_waiting || state.stopping; });
        if (!state.job_waiting) return;
        IoJob job = state.job;
        lock.unlock();
        IoResult result = run_io_job(job);
        lock.lock();
        state.result = result;
        state.job_waiting = false;
        state.changed.notify_all();
    }
}

// Starts the thread with every signal blocked but a closed pipe and the faults; the caller's
// own mask is as it was afterwards.
std::thread start_thread(IoWorkerState& state) {
    sigset_t blocked;
    sigset_t old;
    sigfillset(&blocked);
    for (int sig : {SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&blocked, sig);
    pthread_sigmask(SIG_SETMASK, &blocked, &old);
    std::thread thread;
    try {
        thread = std::thread(serve, std::ref(state));
    } catch (const std::exception&) {
        // Out of threads or memory for one: the jobs run in turn instead.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

}  // namespace

IoWorker::IoWorker() : state_(std::make_unique<IoWorkerState>()) { state_->thread = start_thread(*state_); }

IoWorker::~IoWorker() {
    if (!state_->thread.joinable()) return;
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->job_waiting; });
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
}

void IoWorker::start(const IoJob& job) {
    if (!state_->thread.joinable()) {
        state_->result = run_io_job(job);
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->job = job;
        state_->job_waiting = true;
    }
    state_->changed.notify_all();
}

IoResult IoWorker::finish() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->job_waiting; });
    return state_->result;
}
