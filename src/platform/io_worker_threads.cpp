// The worker on a thread of its own, started with the signals that come from outside
// blocked: they keep going to the main thread, whose handlers restore the terminal. A
// closed pipe and the faults still reach the thread that met them. When the system gives no
// thread, each task runs when it is started, as without threads.
#include "platform/io_worker.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <exception>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

struct TaskWorkerState {
    std::mutex mutex;
    std::condition_variable changed;
    std::function<void()> task;
    std::exception_ptr failure;  // what the task threw, for finish() to throw again
    // start() has handed over a task the thread has not finished; changed under the mutex,
    // looked at without it while waiting a moment before sleeping.
    std::atomic<bool> task_waiting = false;
    std::atomic<bool> stopping = false;
    std::thread thread;  // none when the system could not start one
};

namespace {

// Tasks side by side come in quick turns: a lane that would wait looks again for this long
// before it sleeps, as waking a sleeping thread costs more than the wait.
constexpr std::chrono::microseconds LOOK_BEFORE_SLEEP{200};

// Whether done() came true within LOOK_BEFORE_SLEEP.
template <typename Done>
bool came_soon(Done done) {
    auto until = std::chrono::steady_clock::now() + LOOK_BEFORE_SLEEP;
    for (unsigned looks = 0;; ++looks) {
        if (done()) return true;
        if (looks % 64 == 63) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::yield();
        }
    }
}

void serve(TaskWorkerState& state) {
    std::unique_lock lock(state.mutex);
    for (;;) {
        if (!state.task_waiting && !state.stopping) {
            lock.unlock();
            (void)came_soon([&] {
                return state.task_waiting.load(std::memory_order_acquire) || state.stopping.load(std::memory_order_acquire);
            });
            lock.lock();
        }
        state.changed.wait(lock, [&] { return state.task_waiting || state.stopping; });
        if (!state.task_waiting) return;
        std::function<void()> task = std::move(state.task);
        lock.unlock();
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        state.failure = failure;
        state.task_waiting = false;
        state.changed.notify_all();
    }
}

// Starts the thread with every signal blocked but a closed pipe and the faults; the caller's
// own mask is as it was afterwards.
std::thread start_thread(TaskWorkerState& state) {
    sigset_t blocked;
    sigset_t old;
    sigfillset(&blocked);
    for (int sig : {SIGPIPE, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigdelset(&blocked, sig);
    pthread_sigmask(SIG_SETMASK, &blocked, &old);
    std::thread thread;
    try {
        thread = std::thread(serve, std::ref(state));
    } catch (const std::exception&) {
        // Out of threads or memory for one: the tasks run in turn instead.
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return thread;
}

}  // namespace

TaskWorker::TaskWorker() : state_(std::make_unique<TaskWorkerState>()) { state_->thread = start_thread(*state_); }

TaskWorker::~TaskWorker() {
    if (!state_->thread.joinable()) return;
    {
        std::unique_lock lock(state_->mutex);
        state_->changed.wait(lock, [&] { return !state_->task_waiting; });
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->thread.join();
}

void TaskWorker::let_go() {
    if (!state_->thread.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
}

void end_together(std::vector<std::unique_ptr<TaskWorker>>& workers) {
    for (std::unique_ptr<TaskWorker>& worker : workers) worker->let_go();
    workers.clear();
}

void TaskWorker::start(std::function<void()> task) {
    if (!state_->thread.joinable()) {
        task();
        return;
    }
    {
        std::lock_guard lock(state_->mutex);
        state_->task = std::move(task);
        state_->task_waiting = true;
    }
    state_->changed.notify_all();
}

void TaskWorker::finish() {
    if (!state_->thread.joinable()) return;
    (void)came_soon([&] { return !state_->task_waiting.load(std::memory_order_acquire); });
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->task_waiting; });
    if (state_->failure) std::rethrow_exception(std::exchange(state_->failure, nullptr));
}

size_t worker_lanes() {
    // Asked of the system once: each asking reads a file of its own.
    static const size_t lanes = [] {
        unsigned count = std::thread::hardware_concurrency();
        return count == 0 ? size_t{1} : std::min<size_t>(count, 16);
    }();
    return lanes;
}

struct ArrivingBytesState {
    std::mutex mutex;
    std::condition_variable changed;
    std::span<const uint8_t> held;
    bool ended = false;
};

ArrivingBytes::ArrivingBytes() : state_(std::make_unique<ArrivingBytesState>()) {}

ArrivingBytes::~ArrivingBytes() = default;

void ArrivingBytes::arrive(std::span<const uint8_t> held) {
    {
        std::lock_guard lock(state_->mutex);
        state_->held = held;
    }
    state_->changed.notify_all();
}

void ArrivingBytes::end() {
    {
        std::lock_guard lock(state_->mutex);
        state_->ended = true;
    }
    state_->changed.notify_all();
}

std::span<const uint8_t> ArrivingBytes::wait_for(size_t count) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return state_->held.size() >= count || state_->ended; });
    return state_->held;
}
