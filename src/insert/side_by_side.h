// Work shared out among lanes: runs of items of about as much work each, one run a lane, the
// last on the calling lane. Where the build has no threads, every run is done in turn.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "platform/io_worker.h"

// Where each of at most lanes runs of items begins, and after the last where the last ends:
// runs in order, each of about as much of the weights' total, none empty.
std::vector<size_t> runs_of_equal_weight(std::span<const size_t> weights, size_t lanes);

// Runs task(0) to task(count - 1) side by side: each but the last on a worker of its own,
// made as needed and kept for the next call; the last on the caller, after before_own (when
// given) once the others have started. Every task started has ended before this returns,
// whatever one of them threw; then the first that was thrown is thrown again.
void run_side_by_side(std::vector<std::unique_ptr<TaskWorker>>& workers, size_t count,
                      const std::function<void(size_t)>& task, const std::function<void()>& before_own = {});
