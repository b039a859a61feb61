/*
 * Cuts weighted items into consecutive runs, and runs numbered tasks on kept workers and the
 * calling lane. The cut is one greedy pass; the runner starts the workers, does the last task
 * itself, then waits for each worker it started, holding back the first exception it meets.
 */
#include "insert/side_by_side.h"

#include <algorithm>
#include <exception>

std::vector<size_t> runs_of_equal_weight(std::span<const size_t> weights, size_t lanes) {
    size_t total = 0;
    for (size_t weight : weights) total += weight;
    lanes = std::max<size_t>(std::min(lanes, weights.size()), 1);
    std::vector<size_t> starts{0};
    size_t to = 0;
    size_t done = 0;
    for (size_t lane = 0; lane + 1 < lanes && to < weights.size(); ++lane) {
        // The target is taken anew from what is left: weights 5, 1, 1, 1 in two lanes aim at 4,
        // the first run takes the 5 alone, and the starts are 0, 1, 4.
        size_t wanted = (total - done) / (lanes - lane);
        size_t share = 0;
        size_t first = to;
        // At least one item a run, and one left for each run after it.
        size_t last = weights.size() - (lanes - lane - 1);
        while (to < last && (to == first || share < wanted)) share += weights[to++];
        done += share;
        starts.push_back(to);
    }
    if (starts.back() < weights.size()) starts.push_back(weights.size());
    return starts;
}

void run_side_by_side(std::vector<std::unique_ptr<TaskWorker>>& workers, size_t count,
                      const std::function<void(size_t)>& task, const std::function<void()>& before_own) {
    if (count == 0) return;
    while (workers.size() + 1 < count) workers.push_back(std::make_unique<TaskWorker>());
    std::exception_ptr failure;
    size_t started = 0;
    for (size_t i = 0; i + 1 < count && !failure; ++i) {
        try {
            // i is copied, as the loop moves on while the worker runs.
            workers[i]->start([&task, i] { task(i); });
            ++started;
        } catch (...) {
            failure = std::current_exception();
        }
    }
    try {
        if (!failure && before_own) before_own();
        if (!failure) task(count - 1);
    } catch (...) {
        failure = std::current_exception();
    }
    // Needed after a failure too: started tasks still refer to the caller's task.
    for (size_t i = 0; i < started; ++i) {
        try {
            workers[i]->finish();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    }
    if (failure) std::rethrow_exception(failure);
}
